#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite under each preset: the sanitizer builds first,
# the release build last, so the output ends with the release suite's ctest summary.
# PRESETS="release" ./scripts/test.sh runs one preset only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

presets=${PRESETS:-"asan tsan release"}
jobs=$(nproc)
for preset in $presets; do
  echo "=== preset $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
