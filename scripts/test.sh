#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite under each preset: the sanitizer builds and a
# short fuzzing smoke first, the release build last, so the output ends with the release suite's ctest summary.
# PRESETS="release" ./scripts/test.sh runs one preset only ("fuzz" is the fuzzing smoke).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

presets=${PRESETS:-"asan tsan fuzz release"}
jobs=$(nproc)
for preset in $presets; do
  echo "=== preset $preset ==="
  if [ "$preset" = fuzz ]; then
    ./scripts/fuzz-smoke.sh
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
