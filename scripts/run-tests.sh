#!/usr/bin/env bash
# Builds kebabia and every test (installing what they need), runs the tests, then runs them again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the web page and runs its tests in
# headless Chromium; last, each fuzz target over its corpus and then for a few seconds (KEBABIA_FUZZ_SECONDS
# in the fuzz build's cache).
#
# The web page's and the fuzz targets' builds need nothing from the others: they are made meanwhile, at the
# lowest priority, out of what the tests leave idle (most of the tests wait on real time), and shown when
# their turn comes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The builds made meanwhile: each writes build/NAME.log, then build/NAME.status (its exit status).
background_builds() {
  for preset in web fuzz; do
    status=0
    { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } >"build/$preset.log" 2>&1 || status=$?
    echo "$status" >"build/$preset.status"
  done
}
# Waits for one of them, shows what it wrote, and fails as it failed.
await_build() {
  while [ ! -e "build/$1.status" ]; do sleep 1; done
  cat "build/$1.log"
  return "$(cat "build/$1.status")"
}
background=
stop_background() { [ -z "$background" ] || kill -CONT -- "-$background" 2>/dev/null || true
  [ -z "$background" ] || kill -- "-$background" 2>/dev/null || true; }
trap stop_background EXIT

for preset in release sanitize; do
  echo "== $preset build"
  # The run command builds the release folder without tests: switch them back on.
  options=(-DKEBABIA_TESTS=ON)
  [ "$preset" = release ] && options+=(-DKEBABIA_BENCH=ON)
  cmake --preset "$preset" "${options[@]}" >/dev/null
  # A build leaves nothing idle: what is made meanwhile waits (it slowed this one down all the same); its
  # compiles under way end first.
  [ -z "$background" ] || kill -STOP -- "-$background" 2>/dev/null || true
  cmake --build --preset "$preset"
  [ -z "$background" ] || kill -CONT -- "-$background" 2>/dev/null || true
  if [ "$preset" = release ]; then
    # In a session of its own, whose scheduling group (when the kernel groups by session) is given the
    # lowest weight too: else that group would take its even share from the tests' own sessions (tmux, Xvfb).
    rm -f build/web.status build/fuzz.status
    export -f background_builds
    setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 bash -c background_builds' \
      </dev/null >/dev/null 2>&1 &
    background=$!
  fi
  echo "== $preset tests"
  # Two for each processor: a test counts as one or two of them (tests/CMakeLists.txt says which).
  ctest --preset "$preset" -j $((2 * $(nproc)))
done

echo "== web build"
await_build web
echo "== web tests"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
ctest --preset web -j "$(nproc)"

# The fuzz targets: a clang build of their own, without the tests.
echo "== fuzz build"
await_build fuzz
background=
echo "== fuzz targets: each corpus, then each for a few seconds"
ctest --preset fuzz -j "$(nproc)"
