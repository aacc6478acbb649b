#!/usr/bin/env bash
# One full normal run of the benchmarker against the reference target on a free loopback port, then one block
# of figures: what the client spent (CPU, peak memory) next to what the target spent, per visit and per MB of
# answers. The benchmarker's own output is kept in the scratch folder and shown only when the run fails.
#   scripts/bench-run.sh [--homes N] [--seed S] [--heap] [--slow [RPS]]
#     --homes N     homes in home1.csv (the generator's default: 200)
#     --seed S      catalogue seed (default 1)
#     --heap        also count the client's heap allocation calls (a preloaded counter; adds a little CPU)
#     --slow [RPS]  the target lets at most RPS answers a second leave (default 200), as a slow target does
# Environment: BENCHMARKER (the binary to measure, default build/release/benchmarker; an older saved binary
# works too, without the byte and request counts), TARGET_ARGS (extra target options).
# Figures from one run on a shared machine are indicative: compare runs made back to back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/target.sh
. "$root/scripts/lib/target.sh"

homes=""
seed=1
heap=0
slow=""
while [ $# -gt 0 ]; do
  case "$1" in
    --homes) homes=${2:?--homes needs a number}; shift 2 ;;
    --seed) seed=${2:?--seed needs a number}; shift 2 ;;
    --heap) heap=1; shift ;;
    --slow)
      if [[ ${2:-} =~ ^[0-9]+([.][0-9]+)?$ ]]; then slow=$2; shift 2; else slow=200; shift; fi
      [ "$slow" != 0 ] || { echo "bench-run: --slow needs a rate above 0" >&2; exit 2; } ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-run: unknown option $1" >&2; exit 2 ;;
  esac
done

benchmarker=${BENCHMARKER:-$root/build/release/benchmarker}
case "$benchmarker" in /*) ;; *) benchmarker=$PWD/$benchmarker ;; esac
[ -x "$benchmarker" ] || { echo "bench-run: no benchmarker at $benchmarker (cmake --build build/release)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-run.XXXXXX")
target_pid=""
bench_pid=""
cleanup() {
  for pid in $bench_pid $target_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

gen_args=(--seed "$seed" --out "$scratch/data")
[ -n "$homes" ] && gen_args+=(--homes "$homes")
python3 "$root/tools/gen_catalogue.py" "${gen_args[@]}" >/dev/null

preload=()
if [ "$heap" = 1 ]; then
  cc -O2 -shared -fPIC -o "$scratch/alloc_count.so" "$root/bench/alloc_count.c"
  preload=(LD_PRELOAD="$scratch/alloc_count.so" BENCH_ALLOC_COUNTS="$scratch/alloc_counts")
fi

if [ -n "$slow" ]; then TARGET_ARGS="${TARGET_ARGS:-} --rate $slow"; fi
start_target "$scratch" bench-run

# User+system CPU seconds of a live process, its threads included (exited ones too).
cpu_of() {
  python3 -c '
import os, sys
with open(f"/proc/{sys.argv[1]}/stat") as f:
    fields = f.read().rsplit(")", 1)[1].split()
print((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))' "$1"
}

# Runs the benchmarker as a child and writes its rusage and the most threads it was seen with: "user sys
# maxrss_kb minor_faults status voluntary_switches involuntary_switches peak_threads". A signal to the wrapper
# goes on to the child, so stopping this script stops the run.
measure_py='
import os, signal, subprocess, sys, threading
out, cmd = sys.argv[1], sys.argv[2:]
child = subprocess.Popen(cmd, stdout=open("bench.out", "wb"), stderr=open("bench.err", "wb"))
def forward(sig, _):
    child.send_signal(sig)
signal.signal(signal.SIGTERM, forward)
signal.signal(signal.SIGINT, forward)
peak, ended = [0], threading.Event()
def sample():
    # Threads come and go as the run changes its parallelism: look ten times a second and keep the most.
    while not ended.wait(0.1):
        try:
            with open(f"/proc/{child.pid}/status") as f:
                peak[0] = max(peak[0], next(int(l.split()[1]) for l in f if l.startswith("Threads:")))
        except (OSError, StopIteration, ValueError):
            return
threading.Thread(target=sample, daemon=True).start()
_, status, ru = os.wait4(child.pid, 0)
ended.set()
code = os.waitstatus_to_exitcode(status)
with open(out, "w") as f:
    f.write("%.3f %.3f %d %d %d %d %d %d\n" % (ru.ru_utime, ru.ru_stime, ru.ru_maxrss, ru.ru_minflt, code,
                                           ru.ru_nvcsw, ru.ru_nivcsw, peak[0]))
'

target_cpu_before=$(cpu_of "$target_pid")
# "../bench.log" is relative to the working directory, so run one level below the scratch folder.
mkdir -p "$scratch/run"
(cd "$scratch/run" && exec python3 -c "$measure_py" "$scratch/rusage" env TARGET_IP_ADDR=127.0.0.1 \
  TARGET_PORT="$port" DATA_PATH="$scratch/data" BENCH_COUNTERS="$scratch/counters" "${preload[@]}" \
  "$benchmarker") &
bench_pid=$!
wait "$bench_pid" || true
bench_pid=""
target_cpu_after=$(cpu_of "$target_pid")
kill "$target_pid" 2>/dev/null || true
wait "$target_pid" 2>/dev/null || true
target_pid=""

if [ ! -s "$scratch/rusage" ]; then
  echo "bench-run: the run did not finish" >&2
  exit 1
fi
read -r user sys maxrss faults status nvcsw nivcsw peak_threads <"$scratch/rusage"
if [ "$status" != 0 ] || [ ! -s "$scratch/bench.log" ]; then
  echo "bench-run: the benchmarker exited with status $status; the end of its output:" >&2
  tail -n 20 "$scratch/run/bench.err" "$scratch/run/bench.out" >&2 || true
  exit 1
fi

python3 - "$scratch" "$benchmarker" "${homes:-200}" "$seed" "$heap" "$user" "$sys" "$maxrss" "$faults" \
  "$target_cpu_before" "$target_cpu_after" "$slow" "$nvcsw" "$nivcsw" "$peak_threads" <<'EOF'
import json, os, sys
scratch, binary, homes, seed, heap = sys.argv[1:6]
user, sys_, maxrss_kb, faults, t0, t1 = map(float, sys.argv[6:12])
slow = sys.argv[12]
voluntary, involuntary, peak_threads = map(int, sys.argv[13:16])

def counters(name):
    path = os.path.join(scratch, name)
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {k: int(v) for k, v in (line.split() for line in f if line.strip())}

record = json.loads(open(os.path.join(scratch, "bench.log")).read().strip().splitlines()[-1])
visits = record["success_count"] + record["failure_count"]
client = user + sys_
target = t1 - t0
received = counters("counters").get("bytes_received")
requests = counters("counters").get("requests_sent")
allocations = counters("alloc_counts").get("heap_allocations")

def ratio(a, b, fmt):
    return fmt % (a / b) if a is not None and b else "n/a"

rows = [
    ("binary", binary),
    ("catalogue", f"{homes} homes, seed {seed}"),
    ("client CPU", f"user {user:.2f} s, sys {sys_:.2f} s, total {client:.2f} CPU-s"),
    ("target CPU", f"{target:.2f} CPU-s (user+sys over the run)"),
    ("visits", f"{visits} ({record['success_count']} success + {record['failure_count']} failure)"),
    ("pass", "true" if record["pass"] else f"false ({record['failure_reason']})"),
    ("bytes received", f"{received} (raw, header blocks included)" if received is not None else "n/a"),
    ("requests sent", f"{requests} ({ratio(requests, visits, '%.2f')} per visit)" if requests is not None else "n/a"),
    ("client ms/visit", ratio(client * 1e3, visits, "%.3f")),
    ("client us/request", ratio(client * 1e6, requests, "%.1f")),
    ("client ms/MB", ratio(client * 1e3, received / 1e6 if received else None, "%.3f (MB = 10^6 bytes)")),
    ("client/target CPU", ratio(client, target, "%.3f")),
    ("client peak RSS", f"{maxrss_kb / 1024:.1f} MiB"),
    ("body budget peak", f"{counters('counters')['body_budget_peak'] / 2**20:.1f} MiB of bodies held at once (of "
                         f"{counters('counters')['body_budget_limit'] / 2**20:.0f} MiB)"
                         if "body_budget_peak" in counters("counters") else "n/a"),
    ("client page faults", f"{faults:.0f} minor ({ratio(faults, visits, '%.0f')} per visit; each a fresh page touched)"),
]
if heap == "1":
    rows.append(("heap allocations", "n/a" if allocations is None else
                 f"{allocations} calls ({ratio(allocations, visits, '%.0f')} per visit; "
                 "the CPU figures above include the counter)"))
switches = voluntary + involuntary
rows += [
    ("target pacing", f"at most {slow} answers/s (--slow)" if slow else "none"),
    ("client csw/request", ratio(switches, requests, "%.2f") +
     f" ({voluntary} voluntary + {involuntary} involuntary context switches)"),
    ("client peak threads", f"{peak_threads} (Threads: of its /proc status, looked at ten times a second)"),
]
width = max(len(k) for k, _ in rows)
for key, value in rows:
    print(f"{key:<{width}}  {value}")
EOF
