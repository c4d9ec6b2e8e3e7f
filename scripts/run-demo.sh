#!/usr/bin/env bash
# Builds kebabia (installing what it needs, and no test tools) and runs it; arguments go to kebabia, e.g.
# `bash scripts/run-demo.sh --window`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
echo "== building kebabia"
cmake --preset release -DKEBABIA_TESTS=OFF -DKEBABIA_BENCH=OFF >/dev/null
cmake --build --preset release --target kebabia kebabia-capture
echo "== build/release/programs/kebabia $*"
exec build/release/programs/kebabia "$@"
