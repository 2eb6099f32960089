#!/bin/sh
# Installs the build into a scratch prefix and runs the installed launcher with
# the program swapped for a stub that records where and how it was started.
# The launcher must seed a fresh data folder, never overwrite what is there,
# start her in that folder and pass her arguments on; --help and --version
# reach her without a data folder being made.
# Usage: launcher_test.sh BUILD_DIR
set -eu
export LC_ALL=C
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
launcher=$prefix/bin/mirufe
starters=$prefix/share/mirufe
[ -x "$launcher" ] || { echo "FAIL: no launcher at bin/mirufe" >&2; exit 1; }
for f in share/mirufe/data.txt share/mirufe/hitori.txt share/mirufe/persona-pack.tsv \
         share/applications/io.github.mirufe.Mirufe.desktop \
         share/icons/hicolor/scalable/apps/io.github.mirufe.Mirufe.svg \
         libexec/mirufe/seed-data.sh; do
  [ -f "$prefix/$f" ] || bad "not installed: $f"
done

# The stub stands in for the window: it notes its folder and arguments.
stub=$prefix/libexec/mirufe/mirufe
cat >"$stub" <<'STUB'
#!/bin/sh
{ pwd; echo "args=$#"; for a in "$@"; do echo "arg=$a"; done; } >"$STUB_LOG"
STUB
chmod +x "$stub"
export STUB_LOG=$tmp/stub.log

run() {  # run HOME XDG_DATA_HOME(or -unset)
  rm -f "$STUB_LOG"
  if [ "$2" = -unset ]; then
    env -u XDG_DATA_HOME HOME="$1" "$launcher"
  else
    env HOME="$1" XDG_DATA_HOME="$2" "$launcher"
  fi
}

# 1. A fresh folder under XDG_DATA_HOME, which does not exist yet.
run "$tmp/home1" "$tmp/xdg/share"
data=$tmp/xdg/share/mirufe
for f in data.txt hitori.txt; do
  cmp -s "$data/$f" "$starters/$f" || bad "fresh folder: $f is not the starter copy"
done
[ ! -e "$data/guest.txt" ] || bad "fresh folder: guest.txt was made"
[ "$(ls -A "$data" | wc -l)" = 2 ] || bad "fresh folder: left more than the two files: $(ls -A "$data")"
[ "$(sed -n 1p "$STUB_LOG")" = "$(cd "$data" && pwd -P)" ] || bad "not started in the data folder: $(sed -n 1p "$STUB_LOG")"
[ "$(sed -n 2p "$STUB_LOG")" = args=0 ] || bad "the program got arguments"

# 2. What the user has is kept: her own data.txt, an empty hitori.txt and a
#    dangling link stay exactly as they are; only missing files are seeded.
for case in keep-data keep-empty-hitori keep-link; do
  data=$tmp/$case/mirufe
  mkdir -p "$data"
  case $case in
    keep-data) printf 'mine\r\nyes\r\n' >"$data/data.txt"; keep=data.txt; seeded=hitori.txt ;;
    keep-empty-hitori) : >"$data/hitori.txt"; keep=hitori.txt; seeded=data.txt ;;
    keep-link) ln -s nowhere "$data/data.txt"; keep=data.txt; seeded=hitori.txt ;;
  esac
  if [ -L "$data/$keep" ]; then before=link:$(readlink "$data/$keep"); else before=$(od -An -tx1 "$data/$keep"); fi
  run "$tmp/home2" "$tmp/$case"
  if [ -L "$data/$keep" ]; then after=link:$(readlink "$data/$keep"); else after=$(od -An -tx1 "$data/$keep"); fi
  [ "$before" = "$after" ] || bad "$case: $keep was changed"
  cmp -s "$data/$seeded" "$starters/$seeded" || bad "$case: missing $seeded was not seeded"
  [ -s "$STUB_LOG" ] || bad "$case: the program was not started"
done

# 3. Without XDG_DATA_HOME (or with it empty) the folder is ~/.local/share/mirufe.
run "$tmp/home3" -unset
[ -f "$tmp/home3/.local/share/mirufe/data.txt" ] || bad "XDG_DATA_HOME unset: ~/.local/share/mirufe not seeded"
run "$tmp/home4" ""
[ -f "$tmp/home4/.local/share/mirufe/hitori.txt" ] || bad "XDG_DATA_HOME empty: ~/.local/share/mirufe not seeded"

# 4. Started through a symbolic link (as from another bin folder) it still
#    finds its own tree.
ln -s "$launcher" "$tmp/mirufe-link"
rm -f "$STUB_LOG"
env HOME="$tmp/home5" XDG_DATA_HOME="$tmp/xdg5" "$tmp/mirufe-link"
[ -f "$tmp/xdg5/mirufe/data.txt" ] && [ -s "$STUB_LOG" ] || bad "started through a link: folder not seeded or program not started"

# 5. XDG_DATA_HOME is used only when it is an absolute path; a relative one
#    (even one that looks like an option) is ignored, as the XDG rules say,
#    and nothing is made in the folder she was started from.
for value in rel/share -x --help; do
  rm -rf "$tmp/cwd"
  mkdir "$tmp/cwd"
  home=$tmp/home-rel
  rm -rf "$home"
  (cd "$tmp/cwd" && run "$home" "$value") || bad "XDG_DATA_HOME=$value: the launcher failed"
  [ -f "$home/.local/share/mirufe/data.txt" ] || bad "XDG_DATA_HOME=$value: ~/.local/share/mirufe not seeded"
  [ "$(sed -n 1p "$STUB_LOG" 2>/dev/null)" = "$(cd "$home/.local/share/mirufe" 2>/dev/null && pwd -P)" ] ||
    bad "XDG_DATA_HOME=$value: not started in ~/.local/share/mirufe"
  [ -z "$(ls -A "$tmp/cwd")" ] || bad "XDG_DATA_HOME=$value: made $(ls -A "$tmp/cwd") in the current folder"
done

# 6. Where the data folder cannot be made (a file stands in its place, or in
#    the place of a folder above it), she does not start, and a user who
#    started her from the menu is told why: a message box, shown by a helper
#    stubbed here, and a line in the journal with her desktop entry's name.
notice=$prefix/libexec/mirufe/notice
[ -x "$notice" ] || bad "not installed: libexec/mirufe/notice"
cat >"$notice" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >"$NOTICE_LOG"
STUB
chmod +x "$notice"
mkdir -p "$tmp/fakebin"
cat >"$tmp/fakebin/logger" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >"$LOGGER_LOG"
STUB
chmod +x "$tmp/fakebin/logger"
export NOTICE_LOG=$tmp/notice.log LOGGER_LOG=$tmp/logger.log
mkdir -p "$tmp/file-in-place"
printf 'mine' >"$tmp/file-in-place/mirufe"
printf 'mine' >"$tmp/file-above"
for case in file-in-place file-above; do
  rm -f "$STUB_LOG" "$NOTICE_LOG" "$LOGGER_LOG"
  folder=$tmp/$case/mirufe
  [ "$case" = file-above ] && folder=$tmp/file-above/mirufe
  xdg=${folder%/mirufe}
  status=0
  env PATH="$tmp/fakebin:$PATH" DISPLAY=:99 HOME="$tmp/home6" XDG_DATA_HOME="$xdg" "$launcher" \
    2>"$tmp/stderr.log" || status=$?
  [ "$status" != 0 ] || bad "$case: the launcher succeeded"
  [ ! -e "$STUB_LOG" ] || bad "$case: the program was started"
  grep -qF "$folder" "$NOTICE_LOG" 2>/dev/null || bad "$case: no message box naming $folder"
  grep -qF "io.github.mirufe.Mirufe" "$LOGGER_LOG" 2>/dev/null && grep -qF "$folder" "$LOGGER_LOG" ||
    bad "$case: the journal line does not name the desktop entry and the folder"
  grep -qF "$folder" "$tmp/stderr.log" || bad "$case: nothing on stderr names $folder"
  [ "$(cat "$tmp/$case/mirufe" 2>/dev/null || cat "$tmp/file-above")" = mine ] || bad "$case: the file was changed"
done
# Without a display there is no box to show: the journal and stderr still tell.
rm -f "$NOTICE_LOG" "$LOGGER_LOG"
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$tmp/fakebin:$PATH" HOME="$tmp/home6" \
  XDG_DATA_HOME="$tmp/file-in-place" "$launcher" 2>/dev/null && bad "no display: the launcher succeeded"
[ ! -e "$NOTICE_LOG" ] || bad "no display: a message box was tried"
[ -s "$LOGGER_LOG" ] || bad "no display: nothing went to the journal"

# 7. Arguments go on as they are; --help and --version seed nothing.
env HOME="$tmp/home9" XDG_DATA_HOME="$tmp/xdg9" "$launcher" -style fusion 'two words'
[ "$(sed -n '2,$p' "$STUB_LOG")" = "$(printf 'args=3\narg=-style\narg=fusion\narg=two words')" ] ||
  bad "arguments not passed on: $(cat "$STUB_LOG")"
for args in --help -h --version "-style fusion --version"; do
  rm -f "$STUB_LOG"
  # shellcheck disable=SC2086
  (cd "$tmp" && env HOME="$tmp/home10" XDG_DATA_HOME="$tmp/xdg10" "$launcher" $args)
  [ ! -e "$tmp/xdg10" ] && [ ! -e "$tmp/home10" ] || bad "$args: a data folder was made"
  [ "$(sed -n 1p "$STUB_LOG")" = "$(cd "$tmp" && pwd -P)" ] || bad "$args: not started where the command ran"
  [ "$(sed -n 2p "$STUB_LOG")" = "args=$(echo $args | wc -w)" ] || bad "$args: not passed on: $(cat "$STUB_LOG")"
done


exit $fail
