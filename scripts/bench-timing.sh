#!/usr/bin/env bash
# Are the agent's answer times honest while its visitors are busy? Runs the answer_timing harness (a target in
# the same process that answers every GET 10 ms after reading it and times itself) in both shapes, alternated:
# a blocking thread per visitor (loops=0), and fibers on loop threads (loops=N). Prints, per run and as medians
# over the rounds: requests/s, the agent's p50 and p99 next to the target's own for the same requests, their
# differences, how long requests took to reach the target and how late answers were seen after they were
# written, and the client's wait for a core.
#   scripts/bench-timing.sh [seconds=10] [rounds=3]
# Environment: BUILD (default build/release), LOOPS (default nproc), VISITORS (53), LISTING_KB (the listing
# each visitor decodes after each answer, 300), DELAY_MS (10), CLIENT_RT=1 (the client's threads real-time
# too, below the target: no other process can then delay them, which shows what the client itself adds).
# Aim: in the fiber shape, the agent's p50 and p99 within 1 ms of the target's own. On a machine shared with
# other work the client's threads also wait for a core (runq ms/req): that shows as lateness in both shapes.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
rounds=${2:-3}
build=${BUILD:-build/release}
harness=$build/bench/answer_timing
[ -x "$harness" ] || { echo "missing $harness: cmake --build --preset release --target answer_timing" >&2; exit 1; }
loops=${LOOPS:-$(nproc)}
args=("$seconds" "" "${VISITORS:-53}" "${LISTING_KB:-300}" "${DELAY_MS:-10}" 1 "${CLIENT_RT:-0}")

lines=()
for round in $(seq "$rounds"); do
  for l in 0 "$loops"; do
    args[1]=$l
    out=$("$harness" "${args[@]}") || { echo "$out" >&2; echo "bench-timing: the harness failed" >&2; exit 1; }
    [ "$round" = 1 ] && [ "$l" = 0 ] && grep '^#' <<<"$out" | sed 's/^# a blocking thread each, //'
    lines+=("$(grep '^shape=' <<<"$out")")
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (after the runs)"

python3 - "${lines[@]}" <<'EOF'
import statistics, sys
runs = [dict(kv.split("=", 1) for kv in line.split()) for line in sys.argv[1:]]
cols = [("req/s", "rps", "%.0f"), ("meas p50", "measured_p50", "%.3f"), ("meas p99", "measured_p99", "%.3f"),
        ("own p50", "target_p50", "%.3f"), ("own p99", "target_p99", "%.3f"), ("diff p50", "diff_p50", "%+.3f"),
        ("diff p99", "diff_p99", "%+.3f"), ("reach p99", "reach_p99", "%.3f"), ("late p50", "late_p50", "%.3f"),
        ("late p99", "late_p99", "%.3f"),
        ("runq ms/req", "runq_ms_per_request", "%.3f"), ("cores", "client_cores", "%.2f")]
print("times in ms; diff = agent's percentile − target's own; reach = start → request read by the target;")
print("late = answer written → seen; runq = client threads' wait for a core; cores = client CPU")
print("%-12s" % "shape" + "".join("%12s" % c[0] for c in cols))
def row(name, get):
    print("%-12s" % name + "".join("%12s" % (fmt % get(key)) for _, key, fmt in cols))
for r in runs:
    row("%s/%s" % (r["shape"], r["loops"]), lambda k: float(r[k]))
if len(runs) > 2:
    for shape in ("threads", "fibers"):
        mine = [r for r in runs if r["shape"] == shape]
        row(shape + "~", lambda k: statistics.median(float(r[k]) for r in mine))
fib = [r for r in runs if r["shape"] == "fibers"]
worst = max(max(abs(float(r["diff_p50"])), abs(float(r["diff_p99"]))) for r in fib)
print("fibers: worst |diff| over the rounds %.3f ms: %s" % (worst, "within 1 ms" if worst <= 1 else "NOT within 1 ms"))
EOF
