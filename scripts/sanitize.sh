#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own and runs the whole test suite there.
# Usage: scripts/sanitize.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-asan}
"$root/scripts/build.sh" "$dir" -DMIRUFE_SANITIZE=ON
# Leaks inside Qt's and fontconfig's own caches are theirs, not ours; the
# suppressions name only those libraries (see the file).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
# The tests that run her on real desktops and display servers (labels
# compositor and display) are left out: they test the desktops' handling of
# her window, not memory errors, and the desktops' own libraries are not
# built for the sanitisers.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j "$(nproc)" -LE 'compositor|display'
