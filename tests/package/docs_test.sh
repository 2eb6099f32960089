#!/bin/sh
# No recipe in the READMEs or the manual pages writes one of her files
# through a shell redirection: the shell empties the file before the command
# runs, so a command that stops part-way (iconv on one character it cannot
# convert) leaves her dictionary cut short. mirufe-dict import checks the
# whole text first and replaces the file only once the new one is complete.
# Usage: docs_test.sh SOURCE_DIR
set -eu
cd "$1"
found=$(grep -rnE '>>?[[:space:]]*[^[:space:]|;&]*(data|hitori|guest)\.txt' \
  README*.md docs --include='*.md' --include='*.1' || true)
if [ -n "$found" ]; then
  echo "FAIL: a redirection writes one of her files:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
