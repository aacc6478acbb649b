#!/usr/bin/env bash
# Stands in for the benchmarker in the run that scripts/measure-run.sh makes through bench-run.sh: starts the
# benchmarker (MEASURE_BENCHMARKER), pinned to MEASURE_TOOL_CPUS, with its report in MEASURE_REPORT, and the
# sampler on it; once it ends, keeps its counters file (BENCH_COUNTERS, which bench-run.sh removes with its
# folder) in MEASURE_DIR. The sampler shares the tool's cores; the tool never waits for it, so its CPU is not
# counted as the tool's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
taskset -c "$MEASURE_TOOL_CPUS" env BENCH_REPORT="$MEASURE_REPORT" "$MEASURE_BENCHMARKER" &
tool=$!
trap 'kill "$tool" 2>/dev/null' TERM INT
taskset -c "$MEASURE_TOOL_CPUS" python3 "$here/measure_run.py" sample --pid "$tool" --port "$TARGET_PORT" \
  --out "$MEASURE_DIR" </dev/null >/dev/null 2>"$MEASURE_DIR/sampler.log" &
status=0
wait "$tool" || status=$?
[ -z "${BENCH_COUNTERS:-}" ] || cp "$BENCH_COUNTERS" "$MEASURE_DIR/counters" 2>/dev/null || true
exit "$status"
