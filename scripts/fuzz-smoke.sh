#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs each fuzz target for a while on one core,
# as many at once as there are cores, starting from its committed seed corpus. Any crash, leak, sanitizer
# report or broken property fails the script and leaves the input under build/fuzz/artifacts/.
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_JOBS     targets at once (default: the number of cores)
#   arguments     target names to run (default: all), e.g. fuzz_csv
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
all=(fuzz_json_records fuzz_csv fuzz_content_decoding fuzz_http_headers fuzz_http_response)
[ $# -gt 0 ] && targets=("$@") || targets=("${all[@]}")

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${targets[@]}" -j "${FUZZ_BUILD_JOBS:-2}"

out=build/fuzz
mkdir -p "$out/artifacts" "$out/logs"
# One target's run; its lines go to its summary file, printed in the targets' order once all have ended.
fuzz_one() {
  local t=$1 name=${1#fuzz_}
  local work="$out/corpus-work/$name" log="$out/logs/$1.log" summary="$out/logs/$1.summary"
  mkdir -p "$work"
  local opts=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$out/artifacts/$t-")
  case $name in
    json_records) opts+=(-dict=fuzz/dict/json_records.dict) ;;
    http_headers|http_response) opts+=(-dict=fuzz/dict/http_response.dict) ;;
  esac
  case $name in
    content_decoding|http_response) opts+=(-max_len=16384) ;;
  esac
  {
    echo "== $t (${seconds}s)"
    if "$out/fuzz/$t" "${opts[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
      grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
      grep -E '#[0-9]+.*(pulse|NEW|REDUCE|DONE).*cov:' "$log" | tail -1
    else
      echo "FAILED: see $log"
      grep -E 'ERROR|runtime error|property broken|SUMMARY|Test unit written' "$log" | head -8
      return 1
    fi
  } >"$summary"
}

jobs=${FUZZ_JOBS:-$(nproc)}
rm -f "$out"/logs/*.summary
for t in "${targets[@]}"; do
  # Wait for a free core before starting the next.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait
# A target failed when its summary says so, or when it has none (its run never ended cleanly).
status=0
for t in "${targets[@]}"; do
  summary="$out/logs/$t.summary"
  if [ -s "$summary" ]; then cat "$summary"; else echo "== $t: no summary; see $out/logs/$t.log"; status=1; fi
  if grep -q '^FAILED:' "$summary" 2>/dev/null; then status=1; fi
done
exit $status
