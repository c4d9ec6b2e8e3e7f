#!/usr/bin/env bash
# The whole show in an 80 x 50 tmux pane on a private server: kebabia's own CPU seconds (user + system), its
# peak RSS, the bytes it wrote to the terminal, and the tmux server's CPU meanwhile; then, thread by thread,
# CPU and wakeups (bench/show_threads.py). Sound goes to SDL's dummy driver and no window is opened, as on a
# machine without a sound card or a display; options after the program go to it (--mute, --colours 16).
# Usage: terminal_show_cpu.sh PATH/TO/kebabia [OPTIONS]
set -euo pipefail
program=$(realpath "${1:?usage: $0 PATH/TO/kebabia [OPTIONS]}")
shift
options=""
[ $# -gt 0 ] && options=$(printf ' %q' "$@")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
socket="kebabia-bench-$$"
tmux_() { env -u TMUX tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

cat >"$work/run.sh" <<SCRIPT
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=none
/usr/bin/time -o '$work/time' -f '%e %U %S %M' python3 '$here/../show_threads.py' --out '$work/threads' \
  -- '$program' $options
echo done > '$work/done'
exec sleep 600
SCRIPT
tmux_ new-session -d -s bench -x 80 -y 50 "sleep 0.5; sh '$work/run.sh'"
tmux_ pipe-pane -t bench -o "cat > '$work/output'"
server=$(tmux_ display-message -p '#{pid}')
ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$server/stat"; }
before=$(server_cpu)

for _ in $(seq 1200); do [ -e "$work/done" ] && break; sleep 0.1; done
[ -e "$work/done" ] || { echo "the show did not end"; exit 1; }
after=$(server_cpu)
read -r wall _ _ _ <"$work/time"
bytes=$(stat -c %s "$work/output")

printf 'show in an 80 x 50 tmux pane (SDL dummy audio)%s: %.1f s wall\n' "$options" "$wall"
printf '  written to the terminal: %.2f MB, %.1f KB a frame over 1024 frames, %.0f KB/s\n' \
  "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$bytes / 1024 / 1024" | bc -l)" "$(echo "$bytes / 1024 / $wall" | bc -l)"
printf '  tmux server meanwhile: %.2f s CPU\n' "$(echo "$after - $before" | bc)"
sed 's/^/  /' "$work/threads"
