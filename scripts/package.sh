#!/usr/bin/env bash
# Builds the Debian package in a build folder of its own, with Debian's
# compiler flags (hardening included) and without the tests, and prints the
# path of the .deb. Usage: scripts/package.sh [DIR]   (default: build-pkg)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-pkg}")
"$root/scripts/deps.sh" package >&2
# The flags map the source folder to "." in the debug paths; they are taken
# from the folder they are used in.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "${launcher[@]}" >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
rm -f "$dir"/mirufe_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/mirufe_*.deb
