#!/usr/bin/env bash
# Builds the line-file fuzz target with clang (libFuzzer, ASan, UBSan) in its
# own build folder and runs it from the committed corpus for a bounded time.
# Fails on any crash or broken invariant; the failing input is kept in
# DIR/artifacts. Usage: scripts/fuzz.sh [DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
seconds=${2:-60}
# Absolute: the fuzz target works in a scratch folder of its own.
dir=$(realpath -m "$dir")
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRUFE_FUZZ=ON "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
cmake --build "$dir" --target mirufe_linefile_fuzz
# New inputs go to a scratch corpus; the committed one stays as it is.
work="$dir/corpus"
mkdir -p "$work" "$dir/artifacts"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$dir/fuzz/mirufe_linefile_fuzz" "$work" "$root/fuzz/corpus" \
  -max_total_time="$seconds" -max_len=12000 -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$dir/artifacts/" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
