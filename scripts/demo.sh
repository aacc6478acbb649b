#!/usr/bin/env bash
# Builds the benchmarker and bench-compare and runs the benchmarker once against the reference target on a free
# loopback port. Arguments are the benchmarker's switches, passed on (for example -i -s11 for a development run).
# Environment: SEED (catalogue seed, default 1), TARGET_ARGS (extra target options, e.g. "--bots refuse"),
# SLOW_ROUTE (one route the target answers later, e.g. 'GET /api/v1/home/{id}/calendar=20'),
# SKIP_BUILD=1 (use the existing build), BENCHMARKER (another benchmarker binary), BENCH_REPORT (where the run
# report goes; default: the scratch folder's report/, which stays after the demo like the rest of it),
# BENCH_BASELINE (an earlier run's report.json or report folder: the run also writes compare.html against it),
# RUNS=N (N runs, each against a freshly started target, their reports in BENCH_REPORT/1 ... BENCH_REPORT/N: a side
# of repeats that bench-compare takes as the folder BENCH_REPORT).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: ./scripts/demo.sh [benchmarker switches]
Builds benchmarker and bench-compare (build/release), starts the reference target on a free loopback port and
runs the benchmarker against it: the normal run, or with development switches a development run.
Switches: -i (reset), -c (compatibility check), -s11 -s12 -s13 -s14 -s21 -s22 -s23 -s41 -s42 (one scenario each),
  -skipInit (the normal run without the reset; its score is 0), -h (this text).
Environment: SEED, TARGET_ARGS, SLOW_ROUTE, SKIP_BUILD=1, BENCHMARKER, BENCH_REPORT, BENCH_BASELINE, RUNS
  (see README.md).
USAGE
}

# The benchmarker's own switches, checked before the build so that a typo costs no build and no run. Like the
# benchmarker: one or two dashes, an optional =true or =false; the switches end at "--" or a plain argument.
for arg in "$@"; do
  case $arg in
    --) break ;;
    -h | --h | -help | --help) usage; exit 0 ;;
    -* ) name=${arg#-}; name=${name#-}; name=${name%%=*} ;;
    *) break ;;
  esac
  case $arg in *=*) value=${arg#*=}; [ "$value" = true ] || [ "$value" = false ] || name="" ;; esac
  case $name in
    i | c | s11 | s12 | s13 | s14 | s21 | s22 | s23 | s41 | s42 | skipInit) ;;
    *) echo "demo: unknown switch $arg" >&2; usage >&2; exit 2 ;;
  esac
done
# Before the cd below, so that a relative path is the caller's.
report=${BENCH_REPORT:+$(realpath -m "$BENCH_REPORT")}
baseline=${BENCH_BASELINE:+$(realpath -m "$BENCH_BASELINE")}
# shellcheck source=lib/target.sh
. "$root/scripts/lib/target.sh"
cd "$root"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh
  cmake --preset release
  # The two programs a contestant uses: the suite and the microbenchmarks are test.sh's.
  cmake --build --preset release --target benchmarker bench-compare
fi
benchmarker=${BENCHMARKER:-$root/build/release/benchmarker}

runs=${RUNS:-1}
if [ "$runs" != 1 ]; then
  if ! [ "$runs" -ge 1 ] 2>/dev/null || [ -z "$report" ]; then
    echo "demo: RUNS=$runs needs a whole number of runs and BENCH_REPORT, the folder that keeps them" >&2
    exit 2
  fi
  status=0
  for i in $(seq "$runs"); do
    echo "demo: run $i of $runs into $report/$i"
    RUNS=1 SKIP_BUILD=1 BENCH_REPORT="$report/$i" BENCH_BASELINE="$baseline" "$root/scripts/demo.sh" "$@" || status=$?
  done
  echo "demo: $runs runs in $report; compare them as one side: build/release/bench-compare <other side> $report"
  exit "$status"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/benchmarker-demo.XXXXXX")
target_pid=""
bench_pid=""
stop_children() {
  for pid in $bench_pid $target_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_children EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

python3 "$root/tools/gen_catalogue.py" --seed "${SEED:-1}" --out "$scratch/data"

start_target "$scratch" demo
echo "demo: target listening on 127.0.0.1:$port (log: $scratch/target.log)"

# "../bench.log" is relative to the working directory, so run one level below the scratch folder.
mkdir -p "$scratch/run"
report=${report:-$scratch/report}
echo "demo: run report, rewritten every 2 s while the run goes: $report/report.html"
# In the background, so that a signal to this script is handled at once rather than after the run.
(cd "$scratch/run" && exec env TARGET_IP_ADDR=127.0.0.1 TARGET_PORT="$port" DATA_PATH="$scratch/data" \
  BENCH_REPORT="$report" ${baseline:+BENCH_BASELINE="$baseline"} "$benchmarker" "$@") &
bench_pid=$!
status=0
wait "$bench_pid" || status=$?
bench_pid=""

if [ -f "$scratch/bench.log" ]; then
  echo "demo: benchmarker exited with status $status; result record: $scratch/bench.log"
else
  echo "demo: benchmarker exited with status $status without a result record"
fi
if [ -f "$report/report.html" ]; then
  echo "demo: run report: $report/report.html"
fi
if [ -n "$baseline" ]; then
  if [ -f "$report/compare.html" ]; then
    echo "demo: compared with $baseline: $report/compare.html"
  else
    echo "demo: no comparison with $baseline was written (the benchmarker's output says why)"
  fi
fi
exit "$status"
