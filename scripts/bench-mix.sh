#!/usr/bin/env bash
# What receiving a run's answers costs a client, decoding aside: the HTTP agent's load harness and wrk each
# replay the mix of answers that a full run of a 600-home catalogue receives (by count and size: photos and
# other tiny answers are three in five requests; searches and reservation listings carry the bytes) against
# the reference target, 53 connections each. Prints each client's CPU per request and per MB of answers, to
# set beside scripts/bench-run.sh --homes 600 and the decoding benchmark.
#   scripts/bench-mix.sh [seconds=20]           BUILD=build/release by default; needs wrk (bench-agent.sh --install)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/target.sh
. "$root/scripts/lib/target.sh"
# shellcheck source=lib/measure.sh
. "$root/scripts/lib/measure.sh"

seconds=${1:-20}
harness=${BUILD:-$root/build/release}/bench/agent_load
command -v wrk >/dev/null || { echo "bench-mix: missing wrk (scripts/bench-agent.sh --install)" >&2; exit 1; }
[ -x "$harness" ] || { echo "bench-mix: missing $harness (cmake --build build/release --target agent_load)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-mix.XXXXXX")
target_pid=""
cleanup() {
  [ -n "$target_pid" ] && { kill "$target_pid" 2>/dev/null || true; wait "$target_pid" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT

python3 "$root/tools/gen_catalogue.py" --seed 1 --homes 600 --out "$scratch/data" >/dev/null
start_target "$scratch" bench-mix
base="http://127.0.0.1:$port"
python3 -c "import urllib.request; urllib.request.urlopen(urllib.request.Request('$base/api/v1/initialize', method='POST'))"

# One hundred requests in the proportions of a 600-home run (its report's operations table: 43 photos, 12
# posts and deletes, 18 home searches of 121 KB on average, 11 reservation listings of 305 KB, 11 activity
# answers of 40 KB, 4 calendars): 56 photos (standing in for the posts and deletes too), 16 searches of 95 KB,
# 12 answers of 338 KB (for the listings and the larger searches), 11 activity answers of 40 KB on average,
# 5 calendars. About 60 KB per request, as in the run.
python3 - "$base" >"$scratch/mix.txt" <<'EOF'
import sys
from urllib.parse import quote
base = sys.argv[1]
tokyo = quote("東京都")
mix = ([f"/api/v1/home/{h}/image/{k}" for h in range(1, 13) for k in range(1, 6)][:56]
       + [f"/api/v1/homes?location={tokyo}"] * 16 + ["/api/v1/homes"] * 12
       + [f"/api/v1/activities?location={tokyo}"] * 5 + ["/api/v1/activities"] * 6
       + [f"/api/v1/home/{h}/calendar" for h in range(1, 6)])
# Spread each kind over the cycle, as visits interleave them.
mix = [p for _, p in sorted(enumerate(mix), key=lambda e: e[0] * 7919 % len(mix))]
for path in mix:
    print(base + path)
EOF
sed "s|^$base||" "$scratch/mix.txt" >"$scratch/paths.txt"
cat >"$scratch/mix.lua" <<EOF
local paths = {}
for line in io.lines("$scratch/paths.txt") do paths[#paths + 1] = line end
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
EOF

# The agent in both shapes: a blocking thread per connection (loops=0) and fibers on loop threads (loops=N).
loops=${LOOPS:-"0 $(nproc)"}
printf '%-8s %10s %12s %12s %14s %8s\n' tool requests MB cpu_us/req cpu_ms/MB csw/req
for tool in $loops wrk; do
  if [ "$tool" != wrk ]; then
    read -r n bytes cpu csw < <(measure "$harness" "@$scratch/mix.txt" "$seconds" 53 8 "$tool")
    tool=loops=$tool
  else
    read -r n bytes cpu csw < <(measure wrk -t2 -c53 -d"${seconds}s" -s "$scratch/mix.lua" "$base")
  fi
  python3 -c "import sys; t,n,b,c,w=sys.argv[1],*map(float,sys.argv[2:]); \
print('%-8s %10.0f %12.1f %12.1f %14.3f %8.2f' % (t, n, b/1e6, c*1e6/n, c*1e3/(b/1e6), w/n))" \
    "$tool" "$n" "$bytes" "$cpu" "$csw"
done
