#!/usr/bin/env bash
# How soon the screensaver's hack ends after SIGTERM, which is how xscreensaver ends it: kebabia --root on a
# private Xvfb (the root window, as with no XSCREENSAVER_WINDOW), SIGTERM at moments spread over its first
# seconds, the time until the process has ended; silent, and with --sound on SDL's dummy audio driver.
# Usage: screensaver_sigterm.sh PATH/TO/kebabia [RUNS, default 10]
set -euo pipefail
program=${1:?usage: $0 PATH/TO/kebabia [RUNS]}
runs=${2:-10}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

for sound in "" --sound; do
  times=()
  for run in $(seq "$runs"); do
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$program" --root $sound >/dev/null 2>"$work/stderr" &
    hack=$!
    sleep "$(awk -v r="$run" 'BEGIN { printf "%.2f", 0.5 + 0.37 * r }')"
    start=$(date +%s%N)
    kill -TERM "$hack"
    status=0
    wait "$hack" || status=$?
    end=$(date +%s%N)
    [ "$status" -eq 0 ] || { echo "run $run ended with status $status:"; cat "$work/stderr"; }
    times+=($(( (end - start) / 1000 )))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(sed -n "$(( (runs + 1) / 2 ))p" <<<"$sorted")
  worst=$(tail -n 1 <<<"$sorted")
  printf 'kebabia --root %-8s SIGTERM to the end: median %.1f ms, worst %.1f ms of %d\n' "$sound" \
    "$(bc -l <<<"$median / 1000")" "$(bc -l <<<"$worst / 1000")" "$runs"
done
