#!/usr/bin/env bash
# Builds kebabia and every test (installing what they need), runs the tests, then runs them again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the web page and runs its tests in
# headless Chromium; last, each fuzz target over its corpus and then for a few seconds (KEBABIA_FUZZ_SECONDS
# in the fuzz build's cache).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for preset in release sanitize; do
  echo "== $preset build"
  # The run command builds the release folder without tests: switch them back on.
  options=(-DKEBABIA_TESTS=ON)
  [ "$preset" = release ] && options+=(-DKEBABIA_BENCH=ON)
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  # Two for each processor: a test counts as one or two of them (tests/CMakeLists.txt says which).
  ctest --preset "$preset" -j $((2 * $(nproc)))
done

echo "== web build"
cmake --preset web >/dev/null
cmake --build --preset web
echo "== web tests"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
ctest --preset web -j "$(nproc)"

# The fuzz targets: a clang build of their own, without the tests.
echo "== fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
echo "== fuzz targets: each corpus, then each for a few seconds"
ctest --preset fuzz -j "$(nproc)"
