#!/usr/bin/env bash
# Builds kebabia (installing what it needs) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kebabia
exec build/release/programs/kebabia
