#!/usr/bin/env bash
# Stands in for the benchmarker in the run that scripts/measure-run.sh makes through bench-run.sh: starts the
# sampler on this process, then becomes the benchmarker (MEASURE_BENCHMARKER), pinned to MEASURE_TOOL_CPUS, with
# its report in MEASURE_REPORT. The sampler shares the tool's cores; the tool never waits for it, so its CPU
# is not counted as the tool's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
taskset -c "$MEASURE_TOOL_CPUS" python3 "$here/measure_run.py" sample --pid $$ --port "$TARGET_PORT" \
  --out "$MEASURE_DIR" </dev/null >/dev/null 2>"$MEASURE_DIR/sampler.log" &
exec taskset -c "$MEASURE_TOOL_CPUS" env BENCH_REPORT="$MEASURE_REPORT" "$MEASURE_BENCHMARKER"
