#!/usr/bin/env bash
# The input method's candidate list sits under her input line on GNOME with
# IBus, its own Japanese input: she runs there as she chooses to, and tells
# IBus where her cursor is on the screen. Runs GNOME's compositor (mutter)
# headless, IBus on a private address and, in place of GNOME Shell's panel,
# a stand-in that records where the list would be drawn.
# Usage: ime_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$2" && pwd)/tests/desktop

if [ -z "${MIRUFE_DESK_INSIDE:-}" ]; then
  export MIRUFE_DESK_INSIDE=1
  ns=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --mount --propagation private)
  exec "${ns[@]}" dbus-run-session -- "$0" "$@"
fi
# A machine that never ran an X server has no such folder to mount on.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

tmp=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
fail() {
  echo "FAIL: $*"
  echo "---- the panel"; cat "$tmp/panel.out" 2>/dev/null || true
  echo "---- her stderr"; cat "$tmp/her.log" 2>/dev/null || true
  exit 1
}
wait_for() {
  local deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mutter --headless --wayland --wayland-display mirufe-test --virtual-monitor 1280x800 \
  >"$tmp/mutter.log" 2>&1 &
pids+=($!)
wait_for 60 grep -q "Using public X11 display" "$tmp/mutter.log" || fail "mutter did not start"
export WAYLAND_DISPLAY=mirufe-test
DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$tmp/mutter.log")
XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
export DISPLAY XAUTHORITY
# A GNOME session, as Qt sees one when it chooses how to run.
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
unset QT_QPA_PLATFORM

export IBUS_ADDRESS=unix:path=$tmp/ibus
ibus-daemon --panel=disable --config=disable --address="$IBUS_ADDRESS" >"$tmp/ibus.log" 2>&1 &
pids+=($!)
wait_for 60 test -S "$tmp/ibus" || fail "IBus did not start"
/usr/bin/python3 "$here/ime_panel.py" "$IBUS_ADDRESS" >"$tmp/panel.out" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^ready' "$tmp/panel.out" || fail "the panel did not start"

home=$tmp/home
mkdir -p "$home"
printf '%s\r\n' "おはよう" "おはようございます。" | iconv -f UTF-8 -t CP932 >"$home/data.txt"
printf '%s\r\n' "ひまだなぁ。" | iconv -f UTF-8 -t CP932 >"$home/hitori.txt"
(cd "$home" && QT_IM_MODULE=ibus exec "$build/mirufe") >"$tmp/her.log" 2>&1 &
pids+=($!)

# Her managed window, if she runs as an X11 program.
her_window() {
  local w
  for w in $(xdotool search --name '^ミルフェ$' 2>/dev/null); do
    if xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state'; then echo "$w"; return; fi
  done
}
wait_for 30 grep -q '^cursor\|^relative' "$tmp/panel.out" || fail "she told IBus nothing"
w=$(her_window)
[ -n "$w" ] || fail "she runs as a Wayland program: the compositor alone knows where she is"
read -r x y < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
# Her input line: 641 x 20 at (16, 144) in her window; the cursor's box may
# reach a few pixels past its edge.
read -r _ cx cy _ < <(grep '^cursor' "$tmp/panel.out" | tail -1)
echo "her window at $x,$y; the list is drawn at $cx,$cy"
[ "$cx" -ge $(( x + 16 - 8 )) ] && [ "$cx" -lt $(( x + 16 + 641 )) ] &&
  [ "$cy" -ge $(( y + 144 - 8 )) ] && [ "$cy" -lt $(( y + 144 + 20 )) ] ||
  fail "the candidate list would be drawn at $cx,$cy, not on her input line (her window at $x,$y)"
echo "PASS: the candidate list sits under her input line"
