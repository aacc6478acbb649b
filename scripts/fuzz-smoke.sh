#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs each fuzz target for a while, one at a
# time on one core, starting from its committed seed corpus. Any crash, leak, sanitizer report or broken
# property fails the script and leaves the input under build/fuzz/artifacts/.
#   FUZZ_SECONDS  time per target (default 30)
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
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  work="$out/corpus-work/$name"
  mkdir -p "$work"
  opts=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$out/artifacts/$t-")
  case $name in
    json_records) opts+=(-dict=fuzz/dict/json_records.dict) ;;
    http_headers|http_response) opts+=(-dict=fuzz/dict/http_response.dict) ;;
  esac
  case $name in
    content_decoding|http_response) opts+=(-max_len=16384) ;;
  esac
  log="$out/logs/$t.log"
  echo "== $t (${seconds}s)"
  if "$out/fuzz/$t" "${opts[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    grep -E '#[0-9]+.*(pulse|NEW|REDUCE|DONE).*cov:' "$log" | tail -1
  else
    status=1
    echo "FAILED: see $log"
    grep -E 'ERROR|runtime error|property broken|SUMMARY|Test unit written' "$log" | head -8
  fi
done
exit $status
