#!/usr/bin/env bash
# kebabia beside the text-mode demos it is measured against (cacademo and cacafire from caca-utils, aafire
# from libaa-bin), each alone in the same set-up: an 80 x 50 pane of a private tmux server, with neither a
# graphical display nor a sound card (SDL's dummy driver where kebabia has sound). Per 20 s of show: the
# program's CPU (kebabia's in its plasma and in its fire), the tmux server's, and the bytes written (a frame
# a synchronized update, for kebabia: the peers mark none, and some write without a pause); then each one's
# first byte in a fresh pseudo-terminal, in turn (first_screen_bench --first-byte).
# Usage: peers_show_cpu.sh BUILD_DIR [PATH/TO/kebabia]...
# BUILD_DIR: a release build with KEBABIA_BENCH=ON, whose kebabia is measured; any other kebabia given (an
# older build, say) is measured the same way in the same run. Run by hand: about 4 minutes, 2 more for each.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [PATH/TO/kebabia]...}")
shift
kebabias=("$build/programs/kebabia")
for other in "$@"; do kebabias+=("$(realpath "$other")"); done
for p in cacademo cacafire aafire; do
  command -v "$p" >/dev/null || { echo "$0: $p is missing (bash scripts/setup.sh test installs it)" >&2; exit 2; }
done
work=$(mktemp -d)
socket="kebabia-peers-$$"
tmux_() { env -u TMUX tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" '{ sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null || echo 0; }
size_of() { stat -c %s "$work/output" 2>/dev/null || echo 0; }

# Starts COMMAND in a fresh pane; its process's pid in $pid.
start() {
  rm -f "$work/pid" "$work/output"
  cat >"$work/run.sh" <<SCRIPT
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
echo \$\$ > '$work/pid'
exec $1
SCRIPT
  tmux_ new-session -d -s peers -x 80 -y 50 "sleep 0.3; sh '$work/run.sh'"
  tmux_ pipe-pane -t peers -o "cat > '$work/output'"
  server=$(tmux_ display-message -p '#{pid}')
  for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
  pid=$(cat "$work/pid")
}
stop() { tmux_ kill-server 2>/dev/null || true; sleep 0.3; }

# The CPU of the program and of tmux, and the bytes written, from FROM to TO seconds after the start, scaled to
# 20 s; frames counted in what was written (kebabia) unless a count is given.
window() {
  local from=$1 to=$2 start_time=$3
  sleep "$(echo "$start_time + $from - $(date +%s.%N)" | bc)"
  local c0 s0 b0 c1 s1 b1
  c0=$(cpu_of "$pid") s0=$(cpu_of "$server") b0=$(size_of)
  sleep "$(echo "$to - $from" | bc)"
  c1=$(cpu_of "$pid") s1=$(cpu_of "$server") b1=$(size_of)
  local frames
  frames=$(set +o pipefail; tail -c +"$((b0 + 1))" "$work/output" | head -c "$((b1 - b0))" | grep -ao $'\e\[?2026h' | wc -l)
  awk -v c="$(echo "$c1 - $c0" | bc)" -v s="$(echo "$s1 - $s0" | bc)" -v b="$((b1 - b0))" -v f="$frames" \
    -v d="$(echo "$to - $from" | bc)" 'BEGIN {
      printf "CPU %.2f s, tmux %.2f s, %.0f KB written per 20 s", c * 20 / d, s * 20 / d, b * 20 / d / 1000
      if (f > 0) printf "; %.0f bytes a frame, %.1f frames a second", b / f, f / d
      printf "\n" }'
}

echo "kebabia and its peers, each alone in an 80 x 50 tmux pane, per 20 s of show"
for kebabia in "${kebabias[@]}"; do
  echo "$kebabia:"
  for variant in "--mute" ""; do
    start "'$kebabia' $variant"
    begin=$(date +%s.%N)
    printf '  kebabia %-7s plasma: ' "${variant:-(sound)}"
    window 1.5 13.0 "$begin"
    printf '  kebabia %-7s fire:   ' "${variant:-(sound)}"
    window 27.0 51.0 "$begin"
    stop
  done
done
for peer in cacademo cacafire aafire; do
  start "$(command -v $peer)"
  printf '%-24s ' "$peer:"
  window 2 22 "$(date +%s.%N)"
  stop
done
commands=()
for kebabia in "${kebabias[@]}"; do commands+=("$kebabia --mute" "$kebabia"); done
"$build/bench/terminal/first_screen_bench" --first-byte --runs 40 "${commands[@]}" \
  "$(command -v cacademo)" "$(command -v cacafire)" "$(command -v aafire)"
