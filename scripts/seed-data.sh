#!/usr/bin/env bash
# Prepares her data folder: creates it and copies in the starter files that are
# missing. A file the user already has is never touched.
# Usage: seed-data.sh STARTER_DIR DATA_DIR
set -euo pipefail
starter=$1
data=$2
mkdir -p -- "$data"
for f in data.txt hitori.txt; do
  if [ ! -e "$data/$f" ] && [ ! -L "$data/$f" ]; then
    cp -- "$starter/$f" "$data/$f.seeding.$$"
    # -n: a file that appeared meanwhile wins over the starter copy.
    mv -n -- "$data/$f.seeding.$$" "$data/$f"
    rm -f -- "$data/$f.seeding.$$"
  fi
done
