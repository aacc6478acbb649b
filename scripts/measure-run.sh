#!/usr/bin/env bash
# One full normal run against a reference target, the two pinned to cores of their own, and what it cost the
# tool: bench-run.sh's figures (client and target CPU, per request and per MB, peak memory), then visits, levels,
# score, the tool's CPU per visit and its split into a part per answer and a part per MB (least squares over the
# run's seconds), bytes per visit, the home reservation list's bytes per answer over the run, peak RSS,
# report.json's size, the gap between levels and the saturation watch's verdict.
#   scripts/measure-run.sh [bench-run.sh options, e.g. --seed S]
# Environment: TARGET (python, the default, or fast), TARGET_CORES (default 4) and TOOL_CORES (default 2): how
# many CPUs each gets, the target's first; on a machine with fewer the tool gets at most half of them and the
# target the rest (on one CPU they share it). BENCHMARKER (default build/release/benchmarker), TARGET_ARGS,
# BENCH_REPORT (a folder that keeps the run's report and the sampler's seconds, measure-samples.json; by default
# they go with the scratch folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

benchmarker=${BENCHMARKER:-$root/build/release/benchmarker}
case "$benchmarker" in /*) ;; *) benchmarker=$PWD/$benchmarker ;; esac
[ -x "$benchmarker" ] || { echo "measure-run: no benchmarker at $benchmarker (cmake --build build/release)" >&2; exit 1; }
case "${TARGET:-python}" in python | fast) ;; *)
  echo "measure-run: TARGET=$TARGET is no target: python (the default) or fast" >&2
  exit 1
  ;;
esac
target_cores=${TARGET_CORES:-4}
tool_cores=${TOOL_CORES:-2}
for n in "$target_cores" "$tool_cores"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "measure-run: TARGET_CORES and TOOL_CORES are numbers from 1" >&2; exit 2; }
done

# The CPUs this script may use, split: the target's first, then the tool's.
read -r -a cpus <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
have=${#cpus[@]}
if [ $((target_cores + tool_cores)) -gt "$have" ]; then
  asked="$target_cores for the target and $tool_cores for the tool"
  if [ "$have" -ge 2 ]; then
    tool_cores=$((tool_cores < have / 2 ? tool_cores : have / 2))
    target_cores=$((have - tool_cores))
    echo "measure-run: asked for $asked, but there are $have CPUs: the target gets $target_cores, the tool $tool_cores"
  else
    echo "measure-run: asked for $asked, but there is 1 CPU: the two share it"
  fi
fi
join() { local IFS=,; echo "$*"; }
if [ "$have" -ge 2 ]; then
  target_cpus=$(join "${cpus[@]:0:target_cores}")
  tool_cpus=$(join "${cpus[@]:target_cores:tool_cores}")
else
  target_cpus=${cpus[0]} tool_cpus=${cpus[0]}
fi
echo "measure-run: target ${TARGET:-python} on CPU $target_cpus, the tool on CPU $tool_cpus"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/measure-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
report=$scratch/report
[ -z "${BENCH_REPORT:-}" ] || report=$(realpath -m "$BENCH_REPORT")
export TARGET_WRAPPER="taskset -c $target_cpus"
export MEASURE_BENCHMARKER=$benchmarker
MEASURE_DIR=$scratch MEASURE_REPORT=$report MEASURE_TOOL_CPUS=$tool_cpus \
  BENCHMARKER=$root/scripts/lib/measured-tool.sh "$root/scripts/bench-run.sh" "$@"

# The sampler writes its figures once it has seen the benchmarker end.
for _ in $(seq 300); do
  [ -s "$scratch/samples.json" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/samples.json" ]; then
  echo "measure-run: the sampler wrote nothing:" >&2
  cat "$scratch/sampler.log" >&2
  exit 1
fi
# Kept with a report that stays, for a second look at the seconds.
[ -z "${BENCH_REPORT:-}" ] || cp "$scratch/samples.json" "$report/measure-samples.json"
echo
python3 "$root/scripts/lib/measure_run.py" summarize "$scratch" "$report"
