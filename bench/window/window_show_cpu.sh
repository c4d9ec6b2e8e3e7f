#!/usr/bin/env bash
# The CPU seconds of the whole show in a window on a private Xvfb: the program's own (user and system) and
# the X server's, with the show's wall time. Sound goes to SDL's dummy driver, as on a machine without a
# sound card. Usage: window_show_cpu.sh PATH/TO/kebabia [XVFB_SCREEN, default 1280x1024x24]; SDL variables
# in the environment pass through (SDL_RENDER_DRIVER=software, say).
set -euo pipefail
program=${1:?usage: $0 PATH/TO/kebabia [XVFB_SCREEN]}
screen=${2:-1280x1024x24}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$xvfb/stat"; }
before=$(server_cpu)
TIMEFORMAT='%R %U %S'
{ time DISPLAY=$display SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$program" >/dev/null 2>"$work/stderr"; } \
  2>"$work/time" || { echo "the show failed:"; cat "$work/stderr"; exit 1; }
read -r wall user sys <"$work/time"
after=$(server_cpu)
printf 'show in a window (%s Xvfb, SDL dummy audio): %.1f s wall\n' "$screen" "$wall"
awk -v w="$wall" -v u="$user" -v s="$sys" -v b="$before" -v a="$after" 'BEGIN {
  printf "  kebabia: %.2f s user + %.2f s system = %.1f%% of one core\n", u, s, (u + s) * 100 / w
  printf "  Xvfb:    %.2f s\n", a - b
}'
