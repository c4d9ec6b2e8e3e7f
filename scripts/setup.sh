#!/usr/bin/env bash
# Installs the Debian packages that kebabia needs, when any is missing, saying which and showing apt's work.
#   setup.sh run    what building and running the programs needs
#   setup.sh test   that, and what building and running every test and benchmark needs
set -euo pipefail

# The compiler and build tools; SDL for the window and the sound (with Xlib and XCB, which the window asks
# the X server through), zlib for console fonts named at run time and PNG files, terminfo for the terminal's
# colours, FFmpeg's libraries and libwebp for kebabia-capture's videos; console-data only for building: the
# build reads its fonts and builds them into the programs.
run_packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libxcb1-dev zlib1g-dev libncurses-dev
  libavformat-dev libavcodec-dev libavutil-dev libwebp-dev
  console-data
)
# GoogleTest and Google Benchmark; clang with libFuzzer for the fuzz targets; tmux for the terminal tests; an
# X server, a window manager and X tools for the window tests, and xscreensaver for the screensaver's;
# ImageMagick and SoX for pictures and sound; kitty (drawing with Mesa's software OpenGL, in DejaVu) and
# xterm for the terminal pictures' tests; lintian, desktop-file-utils, man-db and dpkg-dev for the install
# and the Debian package; Python for the check of the tree's layout, with PIL to read back kebabia-capture's
# animated pictures, and asciinema to play its casts; Emscripten and Chromium for the web page and its
# tests, which run under node with npm's packages (a node that came without npm, Debian's, gets it); the
# text-mode demos measured beside kebabia (bench/terminal/peers_show_cpu.sh): cacademo and cacafire,
# aafire.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  tmux screen xvfb evilwm xdotool x11-apps x11-utils xscreensaver xscreensaver-data imagemagick sox time bc
  kitty xterm libgl1-mesa-dri fonts-dejavu-core
  lintian desktop-file-utils man-db file dpkg-dev python3 python3-pil asciinema
  emscripten chromium
  caca-utils libaa-bin
)
command -v npm >/dev/null 2>&1 || test_packages+=(nodejs npm)

case "${1:-}" in
run)
  wanted=("${run_packages[@]}")
  purpose="building and running kebabia"
  ;;
test)
  wanted=("${run_packages[@]}" "${test_packages[@]}")
  purpose="building kebabia and running its tests"
  ;;
*)
  echo "usage: setup.sh run|test" >&2
  exit 2
  ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all that $purpose needs is installed"
  exit 0
fi

echo "setup: installing for $purpose: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
