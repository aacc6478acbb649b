#!/usr/bin/env bash
# How fine a comparison is, measured as a contestant would: full runs against the reference target, plain ones
# alternated with runs whose one route answers DELAY ms later, then runs with every route slowed; every pair
# is compared and the verdicts are tallied.
#   scripts/compare-study.sh [--runs N] [--delay MS] [--route 'METHOD /route'] [--all-ms MS] [--out DIR]
# Defaults: 4 runs of each kind, a 3 ms delay on GET /api/v1/user/{id}/reservation_home, every route +10 ms.
# Each run takes about 2.5 minutes; the reports stay in DIR (default: a new temporary folder). SKIP_BUILD=1 uses
# the existing release build; BENCHMARKER and BENCH_COMPARE name other binaries (a copy, so that a build during
# the study does not change what is measured).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=4 delay=3 route='GET /api/v1/user/{id}/reservation_home' all_ms=10 out=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --route) route=$2; shift 2 ;;
    --all-ms) all_ms=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "compare-study: unknown argument $1" >&2; exit 2 ;;
  esac
done
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/compare-study.XXXXXX")}
mkdir -p "$out"
cd "$root"
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target benchmarker bench-compare
fi
compare=${BENCH_COMPARE:-$root/build/release/bench-compare}

one_run() {  # one_run NAME SLOW_ROUTE
  echo "compare-study: $(date -u +%H:%M:%S) run $1 ${2:+(slow route $2)}"
  mkdir -p "$(dirname "$out/$1")"
  SKIP_BUILD=1 BENCH_REPORT="$out/$1" SLOW_ROUTE="$2" ./scripts/demo.sh >"$out/$1.log" 2>&1 ||
    echo "compare-study: run $1 ended with status $? (see $out/$1.log)"
}

# Alternated, so that a machine that drifts during the sitting weighs on both kinds alike.
for i in $(seq "$runs"); do
  one_run "plain/$i" ""
  one_run "delayed/$i" "$route=$delay"
done
for i in $(seq "$runs"); do
  one_run "slowed/$i" "*=$all_ms"
done

pairs=$out/pairs
mkdir -p "$pairs"
for a in $(seq "$runs"); do
  for b in $(seq "$runs"); do
    [ "$a" -lt "$b" ] && "$compare" "$out/plain/$a" "$out/plain/$b" --out "$pairs/plain-$a-plain-$b" >/dev/null
    "$compare" "$out/plain/$a" "$out/delayed/$b" --out "$pairs/plain-$a-delayed-$b" >/dev/null
  done
  "$compare" "$out/plain/$a" "$out/slowed/$a" --out "$pairs/plain-$a-slowed-$a" >/dev/null
done
"$compare" "$out/plain" "$out/slowed" --out "$pairs/plain-all-slowed-all" >/dev/null

python3 - "$pairs" "$route" "$delay" <<'EOF'
import json, os, sys
pairs, route, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
def load(name):
    with open(os.path.join(pairs, name, "compare.json"), encoding="utf-8") as f:
        return json.load(f)
names = sorted(os.listdir(pairs))
calls = lambda doc: [(o["name"], o["verdict"], o.get("against_rest", {}).get("estimate"))
                     for o in doc["operations"] if o["verdict"] in ("slower", "faster")]
print("\nplain pairs (every call is a false one):")
false_calls = 0
for n in (n for n in names if n.count("plain") == 2):
    doc = load(n); c = calls(doc); false_calls += len(c)
    print(f"  {n}: {len(c)} called {c if c else ''}; whole target {doc['whole_target']['verdict']}")
print(f"  in all: {false_calls} operation(s) called changed")
print(f"\ndelayed pairs ({route} +{delay} ms):")
hits, first, estimates, others = 0, 0, [], 0
for n in (n for n in names if "delayed" in n):
    doc = load(n)
    mine = next(o for o in doc["operations"] if o["name"] == route)
    a = mine.get("against_rest", {})
    regs = [r["name"] for r in doc["look_here_first"]["regressions"]]
    hits += mine["verdict"] == "slower"; first += bool(regs) and regs[0] == route
    estimates.append(a.get("estimate")); others += len([c for c in calls(doc) if c[0] != route])
    print(f"  {n}: {mine['verdict']}, {a.get('estimate')} ms (± {a.get('half_width')}), first regression: "
          f"{regs[0] if regs else '-'}; other calls: {[c for c in calls(doc) if c[0] != route]}")
print(f"  in all: slower in {hits} of {len(estimates)}, first in {first}; estimates {sorted(e for e in estimates if e is not None)}; "
      f"other operations called: {others}")
print("\nsmallest change each operation could show (plain pairs, median over pairs, ms):")
small = {}
for n in (n for n in names if n.count("plain") == 2):
    for o in load(n)["operations"]:
        v = o.get("against_rest", {}).get("smallest_detectable")
        if v is not None: small.setdefault(o["name"], []).append(v)
for name, v in sorted(small.items()):
    v.sort(); print(f"  {name}: {v[len(v) // 2]}")
print("\nevery route slowed:")
for n in (n for n in names if "slowed" in n):
    doc = load(n); w = doc["whole_target"]
    m = {x["key"]: (x["verdict"], x.get("relative"), x.get("change")) for x in w["measures"]}
    print(f"  {n}: whole target {w['verdict']} {w.get('settle', '')}; {m}")
EOF
echo "compare-study: reports and comparisons in $out"
