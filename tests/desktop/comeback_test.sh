#!/usr/bin/env bash
# She comes back by herself, shown, while the user works in another program:
# from the toilet scene (she leaves at the first idle line and is due back
# about 14 s later) or from hiding (「隠れろ」, due back 120 s later). Runs her
# on a real desktop, headless: GNOME's compositor (mutter), with her as she
# chooses to run there (through XWayland) or made a native Wayland client, or
# openbox on Xvfb (X11); by hand also KWin and the whole GNOME Shell.
#
# Before she leaves, the user moves her away from where she opened. While she
# is away the user's own program has the focus and gets keys, typed through
# the desktop's keyboard, and the typing goes on while she comes back. Where
# she runs as an X11 program she must come back where the user put her,
# shown, marked as wanting attention, and leave the keyboard to the user's
# program: every key typed reaches it. As a native Wayland client the
# compositor decides who gets the keyboard and where she appears; there she
# passes when she is shown again, focused or marked. Brought forward by the
# user, she has the keyboard, and the desktop's close key ends her process.
#
# What the desktop did is read from its own records: mutter's debug log
# (MUTTER_DEBUG=focus,window-state,window-ops) and, on X11, the window's
# WM_STATE and _NET_WM_STATE properties.
#
# Usage: comeback_test.sh DESKTOP CASE BUILD_DIR
#   DESKTOP  mutter (she chooses how to run; the user's program is a Wayland
#            client, as GNOME's own are) | mutter-wayland (she is made a
#            Wayland client) |
#            mutter-xwayland (she and the user's program are X11 clients) |
#            openbox, or by hand (not in ./test): kwin-wayland |
#            kwin-xwayland (package kwin-wayland) | gnome-shell |
#            gnome-shell-wayland (the whole GNOME Shell rather than its
#            window manager alone, as mutter and mutter-wayland; package
#            gnome-shell)
#   CASE     toilet | hiding | quiet (the toilet, but the user's program is
#            never shown and nobody types: nothing else has the keyboard, so
#            she takes it when she comes back) | again (the user minimises
#            her and starts her once more: that start ends at once, with
#            success, and she is shown where she was, one window still;
#            X11 only) | covered (the toilet, with the user's program, an
#            X11 client, moved over her place: at her return she must be
#            marked as wanting attention in her window's _NET_WM_STATE,
#            where mutter, which places her under the window typed into,
#            marks her without a line in its log; mutter-xwayland, openbox),
#            or close: no test, but how long her process
#            takes to end after the desktop's close key (for
#            bench/desktop-exit.sh; prints "exit-ms N")
# MIRUFE_DESK_LOGS=DIR keeps the desktop's, her and the user's program's logs.
set -euo pipefail
desktop=$1
case=$2
build=$(cd "$3" && pwd)
covered=0
if [ "$case" = covered ]; then covered=1; case=toilet; fi

# A mount namespace of our own: the X servers' socket folder is private (no
# clash with another display on the machine, and the sticky, world-writable
# mode that mutter insists on); mutter also gets a D-Bus session of its own.
if [ -z "${MIRUFE_DESK_INSIDE:-}" ]; then
  export MIRUFE_DESK_INSIDE=1
  ns=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --mount --propagation private)
  case $desktop in
    mutter* | kwin-*) exec "${ns[@]}" dbus-run-session -- "$0" "$@" ;;
    # GNOME Shell's session bus is made inside, once its home is.
    *) exec "${ns[@]}" "$0" "$@" ;;
  esac
fi
# A machine that never ran an X server has no such folder to mount on.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

tmp=$(mktemp -d)
pids=()
cleanup() {
  local p
  local kids=
  if [ -n "${compositor_pid:-}" ]; then kids=$(pgrep -P "$compositor_pid" || true); fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A compositor ends on SIGTERM from its main loop: one stuck in a call
  # of its own is ended after a while, with what it started.
  local deadline=$(( $(date +%s) + 10 ))
  for p in "${pids[@]}" $kids; do
    while kill -0 "$p" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
    kill -9 "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
    if [ -n "${MIRUFE_DESK_LOGS:-}" ]; then
    mkdir -p "$MIRUFE_DESK_LOGS"
    cp "$tmp"/*.log "$tmp"/user.out "$tmp"/her.xtrace "$MIRUFE_DESK_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8

log() { printf '%6s ms  %s\n' "$(elapsed)" "$*"; }
fail() {
  log "FAIL: $*"
  echo "---- her stderr"; cat "$tmp/her.log" 2>/dev/null || true
  echo "---- the user's program"; grep -v '^got\|^done' "$tmp/user.out" 2>/dev/null || true
  if declare -F user_keys >/dev/null; then echo "keys it got: $(user_keys)"; fi
  local f
  for f in xvfb openbox kwin system-bus; do
    [ -s "$tmp/$f.log" ] && { echo "---- $f"; tail -20 "$tmp/$f.log"; }
  done
  if [ -f "${mutter_log:-}" ]; then
    echo "---- $compositor"; grep -v 'FOCUS: \|WINDOW_[A-Z]*: ' "$mutter_log" | tail -20
    echo "---- mutter, her window"; her_events | tail -40
  fi
  exit 1
}
start_ms=$(date +%s%3N)
elapsed() { echo $(( $(date +%s%3N) - start_ms )); }
# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false at the deadline.
wait_for() {
  local deadline=$(( $(date +%s%3N) + $1 * 1000 ))
  shift
  until "$@"; do
    [ "$(date +%s%3N)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# ---- Her folder: the monologue list decides what she does first.
home=$tmp/home
mkdir -p "$home"
cp_cp932() { printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP932; }
cp_cp932 "おはよう" "おはようございます。" >"$home/data.txt"
case $case in
  toilet | quiet) cp_cp932 "ちょっとトイレに行ってくるね。" >"$home/hitori.txt"; away_ms=14000 ;;
  hiding | close | again) cp_cp932 "ひまだなぁ。" >"$home/hitori.txt"; away_ms=120000 ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

# ---- The desktop.
case $desktop in
  mutter | mutter-wayland | mutter-xwayland | gnome-shell | gnome-shell-wayland)
    export XDG_RUNTIME_DIR=$tmp/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    compositor=mutter
    if [ "${desktop%-wayland}" = gnome-shell ]; then
      compositor=gnome-shell
      # GNOME Shell and the services its session bus starts write settings,
      # caches and data: into a home of their own.
      export HOME=$tmp/desktop-home
      mkdir -p "$HOME"
      unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
      # It also wants a system bus: an empty one, so that it reaches none of
      # the machine's services (logind, accounts, network).
      cat >"$tmp/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$tmp/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
      dbus-daemon --config-file="$tmp/system-bus.conf" --nofork \
        --print-address=7 7>"$tmp/system-bus.address" >"$tmp/system-bus.log" 2>&1 &
      pids+=($!)
      dbus-daemon --session --nofork --print-address=7 7>"$tmp/session-bus.address" \
        >"$tmp/session-bus.log" 2>&1 &
      pids+=($!)
      wait_for 60 test -s "$tmp/system-bus.address" -a -s "$tmp/session-bus.address" ||
        fail "no D-Bus for GNOME Shell"
      DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$tmp/system-bus.address")
      DBUS_SESSION_BUS_ADDRESS=$(head -1 "$tmp/session-bus.address")
      export DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
    fi
    # GNOME Shell is mutter's library with the shell around it: the same
    # debug log.
    mutter_log=$tmp/$compositor.log
    # Without systemd, GNOME Shell 43 starts the input method's daemon itself
    # and runs JavaScript in the forked child before its exec; now and then
    # that child deadlocks, and GNOME Shell waits for it for ever, before it
    # has said that it started. It is then ended and started again.
    for try in 1 2 3; do
      MUTTER_DEBUG=focus,window-state,window-ops $compositor --headless --wayland \
        --wayland-display mirufe-test --virtual-monitor 1280x800 >"$mutter_log" 2>&1 &
      compositor_pid=$!
      pids+=($!)
      wait_for 60 grep -qs "Using public X11 display" "$mutter_log" || fail "$compositor did not start"
      [ "$compositor" = gnome-shell ] || break
      wait_for 60 grep -qs "GNOME Shell started at" "$mutter_log" && break
      [ "$try" -lt 3 ] || fail "GNOME Shell hung as it started, three times"
      log "GNOME Shell hung as it started; it is started again"
      # Its stuck child first: it would outlive it.
      kill -9 $(pgrep -P "$compositor_pid") "$compositor_pid" 2>/dev/null || true
      wait "$compositor_pid" 2>/dev/null || true
      mv "$mutter_log" "$tmp/gnome-shell-hung-$try.log"
      rm -f "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*  # the next Xwayland writes its own
    done
    export WAYLAND_DISPLAY=mirufe-test
    wait_for 60 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "no Wayland socket"
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$mutter_log")
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
    export DISPLAY XAUTHORITY
    # A GNOME session, as Qt sees one when it chooses how to run.
    export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
    case $desktop in
      mutter-wayland | gnome-shell-wayland) her_qpa=wayland; user_qpa=wayland ;;
      mutter-xwayland) her_qpa=xcb; user_qpa=xcb ;;
      *) her_qpa=; user_qpa=wayland ;;
    esac
    user_args=(--mutter-keyboard)
    ;;
  openbox)
    export XDG_RUNTIME_DIR=$tmp/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    exec 5>"$tmp/display"
    # -noreset: a server that resets as its last client leaves refuses the
    # clients that connect meanwhile, such as openbox starting while the
    # wait below polls with xprop.
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 60 test -s "$tmp/display" || fail "Xvfb did not start"
    export DISPLAY=:$(head -1 "$tmp/display")
    openbox >"$tmp/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
      fail "openbox did not start"
    unset WAYLAND_DISPLAY
    her_qpa=
    user_qpa=xcb
    user_args=()
    ;;
  kwin-wayland | kwin-xwayland)
    [ "$case" = toilet ] || { echo "on KWin only the toilet case runs" >&2; exit 2; }
    export XDG_RUNTIME_DIR=$tmp/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    # A copy: the installed binary carries a file capability that some
    # containers refuse at exec; KWin insists on its own name.
    mkdir "$tmp/kwin"
    cp "$(command -v kwin_wayland)" "$tmp/kwin/kwin_wayland"
    "$tmp/kwin/kwin_wayland" --virtual --width 1280 --height 800 --socket mirufe-test \
      --xwayland >"$tmp/kwin.log" 2>&1 &
    pids+=($!)
    wait_for 60 test -S "$XDG_RUNTIME_DIR/mirufe-test" || fail "KWin did not start"
    wait_for 60 sh -c 'ls /tmp/.X11-unix | grep -q "^X"' || fail "KWin started no Xwayland"
    export WAYLAND_DISPLAY=mirufe-test
    export DISPLAY=:$(ls /tmp/.X11-unix | sed -n 's/^X//p' | head -1)
    if [ "$desktop" = kwin-wayland ]; then her_qpa=wayland; else her_qpa=xcb; fi
    user_qpa=xcb
    user_args=()
    ;;
  *) echo "unknown desktop $desktop" >&2; exit 2 ;;
esac
unset QT_QPA_PLATFORM

# ---- What mutter did with her window(s). A native window that is mapped
# anew gets a new id; hers are the ones with her fixed size (680 wide, min
# and max the same).
her_events() {
  awk '
    /WINDOW_OPS: Window .* min size 680x[0-9]+ max size 680x[0-9]+/ {
      lo = $0; sub(/.*min size 680x/, "", lo); sub(/ .*/, "", lo)
      hi = $0; sub(/.*max size 680x/, "", hi); sub(/ .*/, "", hi)
      if (lo == hi) { for (i = 1; i <= NF; i++) if ($i == "Window") her[$(i + 1)] = 1 }
    }
    /WINDOW_STATE: Showing window .*placed: 1/ {
      id = $0; sub(/.*Showing window /, "", id); sub(/,.*/, "", id)
      if (id in her) print "shown", id
    }
    /WINDOW_STATE: Hiding window / {
      id = $0; sub(/.*Hiding window /, "", id); sub(/ .*/, "", id)
      if (id in her) print "hidden", id
    }
    /FOCUS: \* Focus --> / {
      id = $0; sub(/.*Focus --> /, "", id); sub(/ .*/, "", id)
      print ((id in her) ? "focused" : "unfocused"), id
    }
    # Marked, or not marked because she is in full view: the desktop has
    # judged that the user can see her.
    /needing attention/ && (!/Not marking/ || /in full view/) {
      for (i = 1; i <= NF; i++) if ($i in her) print "attention", $i
    }
  ' "$mutter_log"
}
# Her state as the desktop has it: shown, hidden (the last of the two).
mutter_state() { her_events | awk '$1 == "shown" || $1 == "hidden" { s = $1 } END { print s }'; }
# Her managed window: Qt's client leader window carries her title too, but
# only the window the window manager manages has a WM_STATE.
x11_window() {
  local w
  for w in $(xdotool search --name '^ミルフェ$' 2>/dev/null); do
    if xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state'; then echo "$w"; return; fi
  done
}
x11_state() {
  local w
  w=$(x11_window)
  [ -n "$w" ] || { echo none; return; }
  case "$(xprop -id "$w" WM_STATE 2>/dev/null)" in
    *Iconic*) echo hidden ;;
    *Normal*) xwininfo -id "$w" | grep -q IsViewable && echo shown || echo hidden ;;
    *) echo none ;;
  esac
}
# KWin's view of her window, "active minimized demandsAttention", through its
# scripting interface: a script prints one line into KWin's log per query.
kwin_her() {
  local name js id
  name=q$(date +%s%N)  # run in a subshell: no counter would survive
  js=$tmp/$name.js
  cat >"$js" <<JS
workspace.clientList().forEach(function (c) {
  if (c.caption == "ミルフェ") print("KWSTATE $name " + c.active + " " + c.minimized + " " + c.demandsAttention);
});
JS
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
         --method org.kde.kwin.Scripting.loadScript "$js" "$name" | tr -dc '0-9')
  gdbus call --session --dest org.kde.KWin --object-path "/$id" \
    --method org.kde.kwin.Script.run >/dev/null 2>&1 || true
  wait_for 2 grep -q "KWSTATE $name " "$tmp/kwin.log" || true
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$name" >/dev/null 2>&1 || true
  sed -n "s/.*KWSTATE $name //p" "$tmp/kwin.log" | tail -1
}
kwin_state() {
  case "$(kwin_her)" in
    *" false "*) echo shown ;;
    *" true "*) echo hidden ;;
    *) echo none ;;
  esac
}
her_state() {
  case $desktop in
    mutter* | gnome-shell*) mutter_state ;;
    openbox) x11_state ;;
    kwin-*) kwin_state ;;
  esac
}
is_state() { [ "$(her_state)" = "$1" ]; }
focused_now() { [ "$(her_focus)" = focused ]; }
# She has the focus, or the desktop marks her as wanting attention.
her_focus() {
  case $desktop in
    mutter* | gnome-shell*)
      her_events | awk '$1 == "focused" || $1 == "unfocused" { f = $1 } $1 == "attention" { a = 1 }
                        END { print (f == "focused") ? "focused" : (a ? "attention" : "none") }' ;;
    openbox)
      local w
      w=$(x11_window)
      if [ "$(xdotool getactivewindow 2>/dev/null)" = "$w" ]; then echo focused
      elif xprop -id "$w" _NET_WM_STATE | grep -q DEMANDS_ATTENTION; then echo attention
      else echo none; fi ;;
    kwin-*)
      case "$(kwin_her)" in
        "true "*) echo focused ;;
        *" true") echo attention ;;
        *) echo none ;;
      esac ;;
  esac
}

# ---- The user's other program (also the user's keyboard under mutter).
mkfifo "$tmp/user.in"
QT_QPA_PLATFORM=$user_qpa "$build/tests/desktop/mirufe_desk_user" "${user_args[@]}" \
  <"$tmp/user.in" >"$tmp/user.out" 2>&1 &
pids+=($!)
exec 6>"$tmp/user.in"
user() { echo "$*" >&6; }
wait_for 60 grep -q '^ready' "$tmp/user.out" || fail "the user's program did not start"
# GNOME Shell opens on its overview, which holds the keyboard for its search
# and shows windows as thumbnails only; the user leaves it (Escape) first.
overview_active() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null |
    grep -q true
}
leave_overview() {
  overview_active || return 0
  user "key Escape"
  sleep 1
  ! overview_active
}
case $desktop in
  gnome-shell*)
    wait_for 60 overview_active || fail "GNOME Shell did not open on its overview"
    wait_for 30 leave_overview || fail "the user could not leave GNOME Shell's overview"
    log "the user left GNOME Shell's overview" ;;
esac
user_keys() { grep -c '^got' "$tmp/user.out" || true; }
focus_ins() { grep -c '^focus-in' "$tmp/user.out" || true; }
# The user's program is shown and has the keyboard: its next focus-in.
show_user_program() {
  local before
  before=$(focus_ins)
  user "show"
  wait_for 10 sh -c "[ \$(grep -c '^focus-in' '$tmp/user.out') -gt $before ]" ||
    fail "the user's program got no focus"
}
typed=0
# The user types into whatever has the focus (under KWin into the user's
# program alone, an X11 client: xdotool types through Xwayland).
type_keys() {
  typed=$(( typed + ${#1} ))
  case $desktop in
    mutter* | gnome-shell*) user "type $1" ;;
    openbox | kwin-*) xdotool type --delay 30 "$1" ;;
  esac
}
press() {  # Return, ctrl+v, alt+F4
  case $desktop in
    mutter* | gnome-shell*) user "key $1" ;;
    openbox) xdotool key "$1" ;;
    kwin-*)  # KWin's shortcuts take no keys from Xwayland: close through its script
      [ "$1" = alt+F4 ] || fail "no $1 on KWin"
      printf 'workspace.clientList().forEach(function (c) { if (c.caption == "ミルフェ") c.closeWindow(); });\n' >"$tmp/close.js"
      local id
      id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
             --method org.kde.kwin.Scripting.loadScript "$tmp/close.js" close | tr -dc '0-9')
      gdbus call --session --dest org.kde.KWin --object-path "/$id" \
        --method org.kde.kwin.Script.run >/dev/null 2>&1 || true ;;
  esac
}

# For each time she withdrew her window, how the map request that followed
# found it: "without-keyboard" (user time 0 and no input hint), else the last
# values she wrote before it ("unset": never). She alone writes both.
maps_after_withdraw() {
  awk -v w="$(printf '0x%08x' "$1")" '
    BEGIN { hint = time = "unset" }
    { line = tolower($0) }
    index(line, "unmapwindow window=" w) { armed = 1; next }
    index(line, "changeproperty") && index(line, "window=" w) && index(line, "(\"wm_hints\")") {
      d = line; sub(/.*data=/, "", d); split(d, f, ","); hint = f[2]
    }
    index(line, "changeproperty") && index(line, "(\"_net_wm_user_time\")") {
      d = line; sub(/.*data=/, "", d); sub(/;.*/, "", d); time = d
    }
    armed && index(line, "request(8): mapwindow window=" w) {
      print (hint == "0x00000000" && time == "0x00000000") ? "without-keyboard" : "input=" hint ",time=" time
      armed = 0
    }
  ' "$tmp/her.xtrace"
}

# ---- She starts. On openbox her X requests are recorded (xtrace): whether
# a window manager may focus her is read from her window when she asks to be
# mapped, so what was written before that request is what counts. (xtrace
# cannot pass on the shared-memory segments Qt draws through.)
her_wrap=()
if [ "$desktop" = openbox ]; then her_wrap=(env QT_XCB_NO_MITSHM=1 xtrace -n -o "$tmp/her.xtrace" --); fi
if [ -n "$her_qpa" ]; then
  (cd "$home" && QT_QPA_PLATFORM=$her_qpa exec "${her_wrap[@]}" "$build/mirufe") >"$tmp/her.log" 2>&1 &
else
  (cd "$home" && exec "${her_wrap[@]}" "$build/mirufe") >"$tmp/her.log" 2>&1 &
fi
her_pid=$!
pids+=($her_pid)
wait_for 20 is_state shown || fail "her window was never shown"
# How she runs: an X11 client has a window on the X server.
if [ -n "$(x11_window)" ]; then platform=xcb; else platform=wayland; fi
if [ "$platform" = xcb ]; then kind="an X11"; else kind="a Wayland"; fi
log "desktop $desktop; she is shown, as $kind client"
case $desktop in
  mutter | gnome-shell | openbox)
    [ "$platform" = xcb ] || fail "on $desktop she should run as an X11 client" ;;
esac

# Where she stands on the screen, on X11 (a Wayland client is placed by the
# compositor and cannot know). The user moves her out of the middle, where
# the desktop put her, before she leaves (she does so at her first idle
# line, a few seconds after start; a window out of sight moves just the
# same, only later to be seen).
x11_place() { xwininfo -id "$(x11_window)" | awk '/Absolute upper-left/ { printf "%s ", $NF }'; }
if [ "$platform" = xcb ]; then
  opened_at=$(x11_place)
  xdotool windowmove "$(x11_window)" 37 61
  wait_for 10 sh -c "[ \"\$(xwininfo -id $(x11_window) | awk '/Absolute upper-left/ { printf \"%s \", \$NF }')\" != '$opened_at' ]" ||
    fail "the user could not move her from $opened_at"
  place_before=$(x11_place)
  log "the user moved her from $opened_at to $place_before"
fi

if [ "$case" = close ]; then
  wait_for 10 focused_now || fail "she did not get the focus"
  sleep 1
  press alt+F4
  closed_ms=$(date +%s%3N)
  wait "$her_pid" || true
  echo "exit-ms $(( $(date +%s%3N) - closed_ms ))"
  exit 0
fi

if [ "$case" = again ]; then
  [ "$platform" = xcb ] || fail "the again case needs her as an X11 client"
  xdotool windowminimize "$(x11_window)"
  wait_for 20 is_state hidden || fail "the user could not minimise her"
  log "the user minimised her and starts her again"
  second=0
  if [ -n "$her_qpa" ]; then
    (cd "$home" && QT_QPA_PLATFORM=$her_qpa exec timeout 60 "$build/mirufe") >"$tmp/second.log" 2>&1 || second=$?
  else
    (cd "$home" && exec timeout 60 "$build/mirufe") >"$tmp/second.log" 2>&1 || second=$?
  fi
  [ "$second" = 0 ] || fail "the second start ended with $second: $(cat "$tmp/second.log")"
  kill -0 "$her_pid" 2>/dev/null || fail "the first of her ended when she was started again"
  wait_for 20 is_state shown || fail "started again, she was not shown"
  windows=0
  for w in $(xdotool search --name '^ミルフェ$' 2>/dev/null); do
    if xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state'; then windows=$(( windows + 1 )); fi
  done
  [ "$windows" = 1 ] || fail "$windows windows of hers after the second start"
  place_after=$(x11_place)
  [ "$place_after" = "$place_before" ] || fail "started again, she came back at $place_after, not where the user put her ($place_before)"
  settled_again() { case "$(her_focus)" in focused | attention) ;; *) return 1 ;; esac; }
  wait_for 10 settled_again || fail "started again, she is neither focused nor marked as wanting attention"
  log "started again: one window, shown where she was, $(her_focus)"
  echo "PASS: $desktop $case"
  exit 0
fi

if [ "$case" = hiding ]; then
  # 「隠れろ」 comes through the clipboard: the desktop's keyboard types no
  # kanji. The user's program puts it there (it must hold the focus to do
  # so) and steps aside; she has the focus again and takes a paste.
  wait_for 10 focused_now || true
  show_user_program
  user "clip 隠れろ"
  sleep 0.5
  user "hide"
  wait_for 10 focused_now || fail "she did not get the focus back to be told to hide"
  press ctrl+v
  sleep 0.3
  press Return
fi

wait_for 20 is_state hidden || fail "she never left (her window was not minimised)"
left=$(elapsed)
log "she is away (minimised)"

due=$(( left + away_ms ))
if [ "$case" = quiet ]; then
  wait_for $(( away_ms / 1000 + 15 )) is_state shown || fail "she did not come back (due at $due ms)"
  log "she is back"
  wait_for 10 focused_now || fail "back with nothing else to take the keyboard, she did not take it (her focus: $(her_focus))"
  log "she has the keyboard"
  press alt+F4
  wait_for 10 sh -c "! kill -0 $her_pid 2>/dev/null" || fail "her process did not end after the close key"
  echo "PASS: $desktop $case"
  exit 0
fi

# ---- Meanwhile the user works in another window, typing, until her return.
show_user_program
if [ "$covered" = 1 ]; then
  [ "$platform" = xcb ] && [ "$user_qpa" = xcb ] || fail "the covered case needs her and the user's program as X11 clients"
  user_window=$(xdotool search --name '^desk-user$' | tail -1)
  xdotool windowmove "$user_window" 100 120
  log "the user's program moved over her place"
fi

# In a scene the user may bring her back by hand, here as a task bar does
# (X11 only: a headless mutter has no task bar or switcher, and no other
# program may activate a Wayland window); she sees the scene out and is
# minimised again at its next step. Her steps come faster towards the end of
# the scene; on a machine too busy to reach her in its first half, this part
# is left out.
if [ "$case" = toilet ] && [ "$platform" = xcb ]; then
  for _ in 1 2; do type_keys abc; sleep 0.5; done
fi
if [ "$case" = toilet ] && [ "$platform" = xcb ] && [ "$(elapsed)" -lt $(( left + 6000 )) ]; then
  # Her WM_STATE as it changes: she may be shown for a moment only.
  w=$(x11_window)
  : >"$tmp/by-hand"
  xprop -spy -id "$w" WM_STATE >"$tmp/by-hand" 2>/dev/null &
  spy=$!
  pids+=($spy)
  wait_for 20 grep -q 'window state' "$tmp/by-hand" || fail "her window state could not be followed"
  xdotool windowactivate "$w"
  states() { awk '/window state:/ { print $NF }' "$tmp/by-hand" | tr '\n' ' '; }
  wait_for 20 sh -c "awk '/window state:/ { print \$NF }' '$tmp/by-hand' | grep -q Normal" ||
    fail "the user could not bring her back by hand (her states: $(states))"
  log "the user brought her back by hand"
  wait_for 30 sh -c "awk '/window state:/ { s = s \" \" \$NF } END { exit !(s ~ /Normal.* Iconic/) }' '$tmp/by-hand'" ||
    fail "brought back by hand, she was not minimised again by her scene (her states: $(states))"
  kill "$spy"
  log "her scene minimised her again"
  user "show"
fi

while is_state hidden; do
  type_keys abc
  sleep 0.5
  [ "$(elapsed)" -lt $(( due + 15000 )) ] || fail "she did not come back (due at $due ms)"
done
back=$(elapsed)
log "she is back; the user's program got $(user_keys) keys while she was away"
[ "$(user_keys)" -ge 3 ] || fail "the user's program got no keys while she was away: no user activity"
[ "$back" -gt $(( due - 6000 )) ] || fail "she came back at $back ms, long before she was due ($due ms)"

# ---- Shown is shown: focused, or the desktop asks the user to look. The
# user types on meanwhile, as someone who has not looked up yet would.
settled() { type_keys abc; case "$(her_focus)" in focused | attention) ;; *) return 1 ;; esac; }
wait_for 10 settled || fail "back, but neither focused nor marked as wanting attention"
type_keys abc
focus=$(her_focus)
log "after her return: $focus"
all_keys_reached() { [ "$(user_keys)" -ge "$typed" ]; }
if [ "$platform" = xcb ]; then
  w=$(x11_window)
  xprop -id "$w" WM_STATE | grep -q Normal || fail "WM_STATE is not Normal"
  if xprop -id "$w" _NET_WM_STATE | grep -q HIDDEN; then fail "_NET_WM_STATE still says hidden"; fi
  place_after=$(x11_place)
  [ "$place_after" = "$place_before" ] || fail "she came back at $place_after, not where the user put her ($place_before)"
  if [ "$desktop" = openbox ]; then
    maps=$(maps_after_withdraw "$w" | tr '\n' ' ')
    [ -n "$maps" ] || fail "her X requests show no map after a withdraw"
    for m in $maps; do
      [ "$m" = without-keyboard ] ||
        fail "she asked to be mapped in a state that lets the window manager give her the keyboard (maps after withdraws: $maps)"
    done
    log "she asked to be mapped without the keyboard: $maps"
  fi
  [ "$focus" = attention ] || fail "she took the keyboard from the user's program"
  if [ "$covered" = 1 ]; then
    xprop -id "$w" _NET_WM_STATE | grep -q DEMANDS_ATTENTION ||
      fail "under the window typed into, she is not marked as wanting attention"
    log "under the window typed into, she is marked as wanting attention"
  fi
  # On top where the desktop allows it: openbox does; mutter keeps a window
  # that did not get the keyboard below the one that has it.
  if [ "$desktop" = openbox ]; then
    top=$(xprop -root -notype _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ',' '\n' | tail -1 | tr -d ' ')
    [ "$(( top ))" = "$w" ] || fail "she is not on top of the window typed into"
    log "she is on top"
  fi
  wait_for 30 all_keys_reached || fail "$(( typed - $(user_keys) )) of the $typed keys typed did not reach the user's program"
  log "all $typed keys typed reached the user's program"
else
  wait_for 5 all_keys_reached || true
  log "the user's program got $(user_keys) of the $typed keys typed"
fi

# ---- Brought forward by the user (a click on her task-bar entry; X11 only,
# as above), she has the keyboard; the desktop's close key ends her.
if [ "$focus" = attention ] && [ "$platform" = xcb ]; then
  xdotool windowactivate "$w"
  wait_for 10 focused_now || fail "brought forward by the user, she did not get the keyboard"
  focus=focused
fi
if [ "$focus" = focused ]; then
  press alt+F4
  wait_for 10 sh -c "! kill -0 $her_pid 2>/dev/null" || fail "her process did not end after the close key"
  log "closed; her process has ended"
fi
echo "PASS: $desktop $case"
