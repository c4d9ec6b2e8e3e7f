#!/usr/bin/env bash
# Makes the pictures of the show that the README shows, with kebabia-capture: the opening (the plasma and
# its scroll line, 14 s) as an animated WebP, exact and played over and over, and a still of each part at 4:3
# with square pixels.
#   usage: bash scripts/readme-pictures.sh [KEBABIA-CAPTURE [FOLDER]]
# KEBABIA-CAPTURE is build/release/programs/kebabia-capture unless given, FOLDER doc/pictures. The tests make
# them into a folder of their own and compare them with the ones in doc/pictures, byte for byte: after a
# change to the show, run this and commit what it makes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
capture=${1:-$root/build/release/programs/kebabia-capture}
folder=${2:-$root/doc/pictures}
mkdir -p "$folder"
# 720 x 400, the dots as they are; the README shows it at 4:3.
"$capture" --key-at 14s --video "$folder/show.webp" >/dev/null
# A moment of the plasma, the tunnel and each fire, at 1440 x 1080.
"$capture" --square --scale 2 --png-at 8.6s "$folder/plasma.png" --png-at 20.6s "$folder/tunnel.png" \
  --png-at 34.3s "$folder/fire.png" --png-at 48.1s "$folder/fire-again.png" >/dev/null
