#!/usr/bin/env bash
# The CPU seconds of the whole show in a window on a private Xvfb: the program's own (user and system), its
# peak RSS, and the X server's CPU, with the show's wall time. Sound goes to SDL's dummy driver, as on a
# machine without a sound card.
# Usage: window_show_cpu.sh [--each] PATH/TO/kebabia [XVFB_SCREEN, default 1280x1024x24] [OPTIONS]
# Options after the screen go to kebabia (--mute, say); then the CPU and wakeups thread by thread follow.
# SDL variables in the environment pass through: SDL_RENDER_DRIVER=opengl, opengles2 or software draws
# through that renderer; SDL_FRAMEBUFFER_ACCELERATION=1 backs the window's surface with SDL's texture.
# --each runs the show once for the default way of drawing and once for each of those, one after another.
set -euo pipefail
if [ "${1:-}" = "--each" ]; then
  shift
  for way in "" SDL_FRAMEBUFFER_ACCELERATION=1 SDL_RENDER_DRIVER=opengl SDL_RENDER_DRIVER=opengles2 \
    SDL_RENDER_DRIVER=software; do
    env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION $way bash "$0" "$@"
  done
  exit 0
fi
program=${1:?usage: $0 [--each] PATH/TO/kebabia [XVFB_SCREEN]}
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
here=$(cd "$(dirname "$0")" && pwd)
DISPLAY=$display SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
  python3 "$here/../show_threads.py" --out "$work/threads" -- "$program" "${@:3}" >/dev/null 2>"$work/stderr" ||
  { echo "the show failed:"; cat "$work/stderr"; exit 1; }
after=$(server_cpu)
way="default"
[ -n "${SDL_FRAMEBUFFER_ACCELERATION:-}" ] && way="SDL_FRAMEBUFFER_ACCELERATION=$SDL_FRAMEBUFFER_ACCELERATION"
[ -n "${SDL_RENDER_DRIVER:-}" ] && way="SDL_RENDER_DRIVER=$SDL_RENDER_DRIVER"
printf 'show in a window (%s Xvfb, SDL dummy audio, drawing: %s)\n' "$screen" "$way"
printf '  Xvfb meanwhile: %.2f s CPU\n' "$(echo "$after - $before" | bc)"
sed 's/^/  /' "$work/threads"
