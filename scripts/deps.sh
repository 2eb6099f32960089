#!/usr/bin/env bash
# Installs the Debian packages one task needs, once. Only packages that are
# missing are installed, so a ready machine pays nothing.
# Usage: scripts/deps.sh [run|package|test|bench]   (default: test)
#        scripts/deps.sh --list run|package|test|bench   (prints the names only)
# Each task takes only what it uses: ./run (build and start her) gets no
# desktop, test framework or checker it never runs.
set -euo pipefail

# Compiling her and her tools, and the files the install rules make.
build=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  libwayland-dev wayland-protocols libwayland-bin libxcb1-dev libxcb-screensaver0-dev
  librsvg2-bin
)
# Her window as a user sees it: a font with Japanese in it, and Qt's Wayland
# platform so she runs as a Wayland program on a Wayland desktop.
run=("${build[@]}" fonts-ipafont-gothic qt6-wayland)
# scripts/package.sh: CPack's Debian generator reads the binaries with file
# and dpkg-shlibdeps.
package=("${build[@]}" dpkg-dev file)
# Everything ./test runs beyond that: the test frameworks, the desktops and
# display servers she is tried on, the accessibility bus, the sanitiser and
# fuzzer runtimes, the package checkers and the source of a Japanese locale.
test=(
  "${run[@]}" dpkg-dev file
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  locales
  xvfb xauth x11-utils xdotool desktop-file-utils
  mutter xwayland dbus dbus-bin dbus-daemon openbox util-linux xtrace
  at-spi2-core python3-pyatspi
  ibus python3-dbus
  clang libclang-rt-14-dev
  lintian appstream
)
# bench/compare: the programs it races against and measures with.
bench=("${test[@]}" hyperfine skkdic jq time)

list=0
if [ "${1:-}" = "--list" ]; then list=1; shift; fi
case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${test[@]}") ;;
  bench|--bench) packages=("${bench[@]}") ;;
  *) echo "usage: $0 [--list] run|package|test|bench" >&2; exit 2 ;;
esac
if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  # One name once, however many sets it came from.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  # Wait for another package manager's lock rather than fail at once.
  lock=(-o DPkg::Lock::Timeout=300)
  "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
