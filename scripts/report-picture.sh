#!/usr/bin/env bash
# Makes the README picture of a run report: report-picture.sh REPORT.html [OUT.png, default docs/report.png].
# The top of the page (verdict, tables, first chart) as headless Chromium draws it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
page=$(realpath "$1")
out=${2:-$root/docs/report.png}
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)  # Chromium refuses to start as root with its sandbox
mkdir -p "$(dirname "$out")"
timeout 60 chromium --headless --disable-gpu "${sandbox[@]}" --user-data-dir="$profile" --no-first-run \
  --host-resolver-rules="MAP * ~NOTFOUND" --proxy-server=127.0.0.1:9 --disable-background-networking \
  --hide-scrollbars --window-size=1100,1900 --screenshot="$(realpath -m "$out")" "file://$page" 2>/dev/null
echo "report-picture: $out ($(stat -c %s "$out") bytes)"
