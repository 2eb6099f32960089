#!/bin/sh
# Makes the starter data.txt and hitori.txt from their UTF-8 sources: CP932
# with CR LF, as she reads and writes them. An empty line would end the live
# lines early, so a source holding one is refused.
# The pairs people say first stand at the top of data.utf8.txt: in the default
# mode every pair her lookup walks past is a small chance that she answers
# with that one instead, so the early pairs come out most reliably.
# Run after editing data.utf8.txt or hitori.utf8.txt; a test checks the
# committed files agree. Usage: make-starters.sh [OUTPUT_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
for name in data hitori; do
  src=$here/$name.utf8.txt
  if grep -n '^\r\{0,1\}$' "$src" >&2; then
    echo "$src: empty line (shown above) would end the live lines" >&2
    exit 1
  fi
  # iconv fails on any character CP932 cannot store, rather than dropping it.
  tr -d '\r' <"$src" | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$out/$name.txt.tmp"
  mv "$out/$name.txt.tmp" "$out/$name.txt"
done
