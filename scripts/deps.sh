#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need, once.
# Only packages that are missing are installed, so a ready machine pays nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic locales
  xvfb xauth x11-utils desktop-file-utils librsvg2-bin
  libwayland-dev wayland-protocols libwayland-bin libxcb1-dev libxcb-screensaver0-dev qt6-wayland
  mutter xwayland dbus-bin dbus-daemon openbox xdotool util-linux
  clang libclang-rt-14-dev
  dpkg-dev file lintian appstream
  at-spi2-core python3-pyatspi dbus xdotool
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(hyperfine skkdic jq time)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  # Wait for another package manager's lock rather than fail at once.
  lock=(-o DPkg::Lock::Timeout=300)
  "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
