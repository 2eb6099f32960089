#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh DIR [cmake args...]
# A new folder is configured with the arguments given; an existing one is
# configured again only when a -DNAME=VALUE given differs from its cache, so
# ./test turns the tests on in a folder ./run made without them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure=0
if [ ! -f "$dir/build.ninja" ]; then
  configure=1
else
  for arg in "$@"; do
    case $arg in
      -D*=*)
        name=${arg#-D}; name=${name%%=*}; name=${name%%:*}
        value=${arg#*=}
        grep -qx "$name:[A-Z]*=$value" "$dir/CMakeCache.txt" || configure=1 ;;
    esac
  done
fi
if [ "$configure" = 1 ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
