#!/usr/bin/env bash
# Seconds that kebabia-capture takes to write the whole show as a WAV, as a .y4m video, and as .mp4 and
# .webm videos with sound, how many times faster than the recording plays, the file's size and the peak
# memory. Figures only, never a verdict.
#   usage: bash bench/recording/capture_speed.sh build/release/programs/kebabia-capture [FOLDER]
# FOLDER (default: a temporary one) must hold about 2 GB for the .y4m. Pinned to two cores, as on CI:
#   taskset -c 0,1 bash bench/recording/capture_speed.sh build/release/programs/kebabia-capture
set -euo pipefail
capture=$(realpath "$1")
if [ $# -ge 2 ]; then folder=$(mktemp -d "$2/kebabia-capture-speed.XXXXXX"); else folder=$(mktemp -d -t kebabia-capture-speed.XXXXXX); fi
trap 'rm -rf "$folder"' EXIT
cd "$folder"

"$capture" --wav length.wav >/dev/null
# The recording's length: the show and its 2 s hold, from the WAV's samples (16-bit mono at 48 kHz).
seconds=$(awk -v bytes="$(stat -c %s length.wav)" 'BEGIN { printf "%.3f", (bytes - 44) / 2 / 48000 }')
rm length.wav
echo "the recording lasts $seconds s; cores: $(nproc)"
printf '%-10s %9s %10s %10s %10s\n' output seconds 'x real' 'size MB' 'peak MB'
for output in "--wav show.wav" "--video show.y4m" "--video show.mp4" "--video show.webm"; do
  file=${output#* }
  if ! /usr/bin/time -f '%e %M' -o time.txt "$capture" $output >/dev/null 2>error.txt; then
    echo "$file: $(cat error.txt)"
    continue
  fi
  read -r elapsed peak <time.txt
  awk -v f="$file" -v e="$elapsed" -v s="$seconds" -v b="$(stat -c %s "$file")" -v p="$peak" \
    'BEGIN { printf "%-10s %9.2f %10.1f %10.1f %10.0f\n", f, e, s / e, b / 1e6, p / 1024 }'
  rm -f "$file"
done
