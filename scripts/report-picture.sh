#!/usr/bin/env bash
# Makes a README picture of a page: report-picture.sh PAGE.html [OUT.png] [SECTION], for a run's report.html
# (default docs/report.png) or a comparison's compare.html (default docs/compare.png). The top of the page
# (verdict, tables) as headless Chromium draws it, PICTURE_HEIGHT pixels tall (default 1900); with SECTION, the
# element of that id alone (report.html's load curve: load-curve).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
page=$(realpath "$1")
out=${2:-$root/docs/$(basename "$page" .html).png}
if [ -n "${3:-}" ]; then
  timeout 60 python3 "$root/scripts/lib/section_picture.py" "$page" "$3" "$(realpath -m "$out")" 1100
  echo "report-picture: $out ($(stat -c %s "$out") bytes)"
  exit 0
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)  # Chromium refuses to start as root with its sandbox
mkdir -p "$(dirname "$out")"
timeout 60 chromium --headless --disable-gpu "${sandbox[@]}" --user-data-dir="$profile" --no-first-run \
  --host-resolver-rules="MAP * ~NOTFOUND" --proxy-server=127.0.0.1:9 --disable-background-networking \
  --hide-scrollbars --window-size="1100,${PICTURE_HEIGHT:-1900}" --screenshot="$(realpath -m "$out")" \
  "file://$page" 2>/dev/null
echo "report-picture: $out ($(stat -c %s "$out") bytes)"
