#!/bin/sh
# What each task installs: ./run and scripts/package.sh take their own sets
# from scripts/deps.sh, and neither set brings in, directly or through the
# packages it depends on, anything only the tests use (a desktop, a display
# server, a test framework, a checker). A build without the tests, as ./run
# and scripts/package.sh make it, configures without the test frameworks.
# Usage: deps_test.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

grep -q 'scripts/deps.sh" run$' "$src/run" || bad "./run does not install the run set"
grep -q 'scripts/deps.sh" package ' "$src/scripts/package.sh" || bad "scripts/package.sh does not install the package set"
grep -q 'scripts/deps.sh" test$' "$src/test" || bad "./test does not install the test set"

deps=$src/scripts/deps.sh
"$deps" --list run >"$tmp/run"
"$deps" --list package >"$tmp/package"
"$deps" --list test >"$tmp/test"
# Test-only: what the tests add to the other two sets.
sort -u "$tmp/run" "$tmp/package" >"$tmp/others"
comm -23 "$tmp/test" "$tmp/others" >"$tmp/test-only"
[ -s "$tmp/test-only" ] || bad "the test set adds nothing"
comm -23 "$tmp/run" "$tmp/test" | sed 's/^/  /' >"$tmp/lost"
[ ! -s "$tmp/lost" ] || bad "the test set lacks what ./run needs: $(cat "$tmp/lost")"

if ! apt-cache show cmake >/dev/null 2>&1; then
  echo "apt has no package lists: the dependency check is skipped"
  exit 77
fi
for set in run package; do
  # Every package the set pulls in, through Depends and Pre-Depends (both
  # sides of an alternative: a superset of what apt would choose).
  # shellcheck disable=SC2046
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $(cat "$tmp/$set") |
    grep -v '^ ' | sort -u >"$tmp/$set.closure"
  comm -12 "$tmp/$set.closure" "$tmp/test-only" >"$tmp/$set.leak"
  [ ! -s "$tmp/$set.leak" ] || bad "the $set set brings in test-only packages: $(tr '\n' ' ' <"$tmp/$set.leak")"
done

cmake -S "$src" -B "$tmp/build" -G Ninja -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$tmp/cmake.log" 2>&1 || bad "a build without the tests does not configure without GoogleTest and Google Benchmark: $(tail -20 "$tmp/cmake.log")"
exit $fail
