#!/usr/bin/env bash
# Builds the fast target into build/fast-target/fast-target when the binary is missing or older than its
# sources, and prints the binary's path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$root/build/fast-target/fast-target
if [ ! -x "$binary" ] || [ -n "$(find "$here" \( -name '*.go' -o -name go.mod \) -newer "$binary" | head -n 1)" ]; then
  if ! command -v go >/dev/null; then
    echo "fast target: no Go toolchain; scripts/install-deps.sh installs golang-go" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$binary")"
  # Built beside the binary and moved in place, so that two builds at once never leave half a file.
  partial=$(mktemp "$binary.XXXXXX")
  trap 'rm -f "$partial"' EXIT
  (cd "$here" && go build -o "$partial" .)
  mv "$partial" "$binary"
fi
echo "$binary"
