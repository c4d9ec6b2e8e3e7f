#!/usr/bin/env bash
# The whole show in a real terminal on a private Xvfb, as pictures (80 x 24: kitty graphics in kitty, sixel
# in xterm -ti vt340) and as text (80 x 50) in the same terminal: the terminal's own CPU seconds over the
# show (user + system, the terminal's less kebabia's) and kebabia's. Sound goes to SDL's dummy driver. Each run
# takes the show's minute; they run one after another. (Bytes per frame: picture_bench, terminal_bytes_bench.)
# Usage: terminal_pictures_cpu.sh PATH/TO/kebabia [kitty|xterm]...
set -euo pipefail
program=$(realpath "${1:?usage: $0 PATH/TO/kebabia [kitty|xterm]...}")
shift
terminals=("${@:-kitty}")
[ $# -eq 0 ] && terminals=(kitty xterm)
work=$(mktemp -d)
Xvfb_pid=""
trap '[ -n "$Xvfb_pid" ] && kill "$Xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
Xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

run() {  # terminal, what, geometry...
  local terminal=$1 what=$2
  rm -f "$work/time" "$work/terminal-time"
  cat >"$work/run.sh" <<SCRIPT
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
/usr/bin/time -o '$work/time' -f '%U %S' '$program'
SCRIPT
  if [ "$terminal" = kitty ]; then
    local width=640 height=400
    [ "$what" = text ] && width=720 height=900
    /usr/bin/time -o "$work/terminal-time" -f '%U %S' kitty --config NONE -o initial_window_width=$width \
      -o initial_window_height=$height -o window_padding_width=0 -o remember_window_size=no sh "$work/run.sh" \
      2>/dev/null
  else
    local rows=24
    [ "$what" = text ] && rows=50
    /usr/bin/time -o "$work/terminal-time" -f '%U %S' xterm -ti vt340 -geometry "80x$rows+0+0" \
      -e sh "$work/run.sh" 2>/dev/null
  fi
  read -r pu ps <"$work/time"
  read -r tu ts <"$work/terminal-time"
  printf '%-6s %-8s terminal %5.2f s CPU, kebabia %5.2f s\n' "$terminal" "$what" \
    "$(echo "$tu + $ts - $pu - $ps" | bc)" "$(echo "$pu + $ps" | bc)"
}

for terminal in "${terminals[@]}"; do
  run "$terminal" pictures
  run "$terminal" text
done
