#!/usr/bin/env bash
# Compares the HTTP agent with wrk on the same static server: a 2 KB and a 100 KB JSON file served by nginx on
# a free loopback port, and a 600 KB reservation listing sent chunked in one long chunk (as fast targets send
# their lists), 53 connections each. Prints requests/s, client CPU-seconds per 100k requests, the ratio.
#   scripts/bench-agent.sh [seconds=10] [rounds=1]       BUILD=build/release by default
#   scripts/bench-agent.sh --install [seconds] [rounds]  first installs nginx-light and wrk (optional, not a build need)
# With several rounds the two clients alternate and the lines marked ~ give medians (the ratio's is the median of
# each round's ratio): on a shared machine one round's ratio moves by a quarter.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--install" ]; then
  shift
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nginx-light wrk </dev/null
fi

seconds=${1:-10}
rounds=${2:-1}
build=${BUILD:-build/release}
harness=$build/bench/agent_load
for tool in nginx wrk python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run with --install)"; exit 1; }
done
[ -x "$harness" ] || { echo "missing $harness: cmake --build $build --target agent_load"; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
python3 - "$work/www" <<'EOF'
import json, sys
def doc(size):
    items, n = [], 0
    while len(json.dumps({"homes": items})) < size:
        items.append({"id": n, "name": "home%05d" % n, "location": "東京都", "price": 10000 + n})
        n += 1
    return json.dumps({"homes": items}, ensure_ascii=False)
for name, size in (("small.json", 2 * 1024), ("large.json", 100 * 1024)):
    open(f"{sys.argv[1]}/{name}", "w").write(doc(size))
listing = [{"reserve_id": "%08d" % n, "start_date": "2021-10-01", "end_date": "2021-10-03", "number_of_people": 2,
            "reserve_home": {"id": str(n), "name": "home%05d" % n, "location": "東京都", "price": 10000 + n}}
           for n in range(3000)]
import os
os.makedirs(f"{sys.argv[1]}/chunked", exist_ok=True)
open(f"{sys.argv[1]}/chunked/listing.json", "w").write(json.dumps({"reservations": listing}, ensure_ascii=False))
EOF

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/json;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  # Without validators the agent never sends conditional requests (a 304 would end its run).
  etag off;
  if_modified_since off;
  client_body_temp_path $work; proxy_temp_path $work; fastcgi_temp_path $work; uwsgi_temp_path $work; scgi_temp_path $work;
  server {
    listen 127.0.0.1:$port; root $work/www;
    # A filter that changes nothing makes the length unknown in advance: the answer goes out chunked, in one
    # chunk as long as the output buffer.
    location /chunked/ { sub_filter 'no-such-text' ''; sub_filter_types application/json; output_buffers 1 1m; }
  }
}
EOF
nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.1)" 2>/dev/null && break
  sleep 0.1
done

# shellcheck source=lib/measure.sh
. scripts/lib/measure.sh

# The agent in both shapes: a blocking thread per connection (loops=0) and fibers on loop threads (loops=N).
loops=${LOOPS:-"0 $(nproc)"}
printf '%-6s %-9s %10s %10s %16s %8s\n' size tool req/s ratio cpu_s/100k csw/req
for file in small.json large.json chunked/listing.json; do
  url="http://127.0.0.1:$port/$file"
  runs=()
  for _ in $(seq "$rounds"); do
    for l in $loops; do
      read -r agent_n _ agent_cpu agent_csw < <(measure "$harness" "$url" "$seconds" 53 10 "$l")
      runs+=("loops=$l" "$agent_n" "$agent_cpu" "$agent_csw")
    done
    read -r wrk_n _ wrk_cpu wrk_csw < <(measure wrk -t2 -c53 -d"${seconds}s" "$url")
    runs+=("wrk" "$wrk_n" "$wrk_cpu" "$wrk_csw")
  done
  python3 - "$file" "$seconds" "$(echo $loops | wc -w)" "${runs[@]}" <<'EOF'
import statistics, sys
f, s, variants, items = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
label = "2KB" if f.startswith("small") else "100KB" if f.startswith("large") else "600KBc"
per = 4 * (variants + 1)
rounds = [[(items[i + k], *map(float, items[i + k + 1:i + k + 4])) for k in range(0, per, 4)]
          for i in range(0, len(items), per)]
def show(tool, rate, ratio, cpu, csw):
    print("%-6s %-9s %10.0f %10.2f %16.2f %8.2f" % (label, tool, rate, ratio, cpu, csw))
for r in rounds:
    wn = r[-1][1]
    for tool, n, cpu, csw in r:
        show(tool, n / s, n / wn, cpu * 1e5 / n, csw / n)
if len(rounds) > 1:
    # Each ratio pairs runs made back to back, so the machine's drift between rounds cancels in it.
    med = statistics.median
    for k in range(variants + 1):
        show(rounds[0][k][0] + "~", med(r[k][1] / s for r in rounds), med(r[k][1] / r[-1][1] for r in rounds),
             med(r[k][2] * 1e5 / r[k][1] for r in rounds), med(r[k][3] / r[k][1] for r in rounds))
EOF
done
