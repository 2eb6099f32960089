#!/bin/sh
# Makes the Debian package of this build folder, unpacks it into a scratch
# root and checks what a user gets: the control fields, the files, the manual
# pages, the desktop entry and metainfo, and that the installed launcher
# starts her from a fresh home with the starter files seeded. An error or
# a warning from lintian fails the test; everything it says is shown.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
export LC_ALL=C.UTF-8
build=$1
src=$2
version=$3
tmp=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

id=io.github.mirufe.Mirufe
arch=$(dpkg --print-architecture)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$tmp/out/mirufe_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); made: $(ls "$tmp/out")" >&2; exit 1; }

# Control fields. Depends holds what the binaries link (found by
# dpkg-shlibdeps) and a Japanese font: without one every word she shows is
# an empty box, and a font is only a recommendation of Qt's own.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = mirufe ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || bad "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || bad "Architecture: $(field Architecture)"
for f in Maintainer Section Priority Homepage; do
  [ -n "$(field $f)" ] || bad "no $f field"
done
field Description | sed 1d | grep -q Japanese || bad "the long description does not say she speaks Japanese"
field Description | sed 1d | grep -q 'ミルフェは' || bad "the long description has no Japanese paragraph"
depends=$(field Depends)
for d in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6svg6; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -Fxq "$d" || bad "Depends lacks $d: $depends"
done
printf '%s\n' "$depends" | tr ',' '\n' | tr '|' '\n' | sed 's/^ *//; s/ .*//' | grep -Fxq fonts-japanese-gothic ||
  bad "Depends has no Japanese font: $depends"

# Everything under /usr, owned by root.
dpkg-deb -c "$deb" >"$tmp/list"
awk '$2 != "root/root" || $6 !~ /^\.\/usr\// && $6 != "./" { print }' "$tmp/list" >"$tmp/odd"
[ ! -s "$tmp/odd" ] || bad "entries outside /usr or not owned by root: $(cat "$tmp/odd")"

root=$tmp/root
dpkg -x "$deb" "$root"
for f in usr/bin/mirufe usr/bin/mirufe-talk usr/libexec/mirufe/mirufe usr/libexec/mirufe/notice \
         usr/libexec/mirufe/seed-data.sh; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || bad "no program $f"
done
for f in usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/doc/mirufe/copyright usr/share/doc/mirufe/changelog.gz; do
  [ -f "$root/$f" ] || bad "not packaged: $f"
done
for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
  file -b "$png" 2>/dev/null | grep -q "PNG image data, $size x $size," || bad "no ${size}x$size PNG icon"
done
for f in data.txt hitori.txt persona-pack.tsv; do
  cmp -s "$root/usr/share/mirufe/$f" "$src/resources/$f" || bad "the packaged starter $f is not resources/$f"
done
file -b "$root/usr/libexec/mirufe/mirufe" | grep -q ', stripped' || bad "the program is not stripped"

# The copyright file is machine-readable and grants the project's own licence,
# word for word, from the same holders.
copyright=$root/usr/share/doc/mirufe/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  bad "the copyright file is not in the machine-readable form"
words() { tr -s ' \n' '  '; }
granted=$(awk '/^License: MIT$/ { n++ } n == 2 && !/^License:/' "$copyright" | sed 's/^ \.$//; s/^ //' | words)
licence=$(sed -n '/^Permission/,$p' "$src/LICENSE" | words)
[ -n "$licence" ] && [ "$granted" = "$licence" ] || bad "the copyright file's MIT text is not LICENSE's"
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
grep -qx "Copyright: $holder" "$copyright" || bad "the copyright file does not name LICENSE's holder: $holder"
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/$id.metainfo.xml" ||
  bad "the metainfo does not state the MIT licence"

# A manual page in English and in Japanese for every program on the PATH;
# groff finds nothing wrong in it (in Japanese: a line it cannot break), it is
# dated, and it points to the pages of the other programs.
programs=$(cd "$root/usr/bin" && ls)
for p in $programs; do
  for dir in man1 ja/man1; do
    page=$root/usr/share/man/$dir/$p.1.gz
    if [ ! -f "$page" ]; then bad "no manual page $dir/$p.1"; continue; fi
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || bad "man fails on $page"
    [ -z "$warnings" ] || bad "$dir/$p.1: $warnings"
    zcat "$page" | grep -Eq '^\.TH [^ ]+ 1 "?[0-9]{4}-[0-9]{2}-[0-9]{2}' || bad "$dir/$p.1 has no date"
    see_also=$(zcat "$page" | sed -n '/^\.SH \(SEE ALSO\|関連項目\)/,/^\.SH/p' | sed 's/\\-/-/g')
    for other in $programs; do
      [ "$other" = "$p" ] || printf '%s\n' "$see_also" | grep -q "^\.BR $other (1)" ||
        bad "$dir/$p.1 does not point to $other(1)"
    done
  done
done

# The desktop entry and the metainfo as installed: valid, and pointing at
# each other, at the icon and at pictures the project has.
out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) && [ -z "$out" ] ||
  bad "desktop-file-validate: $out"
meta=$root/usr/share/metainfo/$id.metainfo.xml
# validate-tree also reads the desktop entry the metainfo launches.
appstreamcli validate-tree --no-net "$root" >"$tmp/as.log" 2>&1 || bad "appstreamcli validate-tree: $(cat "$tmp/as.log")"
grep -q "<id>$id</id>" "$meta" || bad "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || bad "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$meta" || bad "metainfo has no release $version"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || bad "the desktop entry's icon is not $id"
shots=$(grep -o 'https://github.com/mirufe/mirufe/raw/main/[^<]*' "$meta" || true)
[ -n "$shots" ] || bad "metainfo has no screenshots"
for url in $shots; do
  [ -f "$src/${url#https://github.com/mirufe/mirufe/raw/main/}" ] || bad "screenshot not in the project: $url"
done

# The installed launcher, from a home that has nothing yet, starts the real
# program in her new data folder with the packaged starters.
home=$tmp/home
mkdir "$home"
env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/mirufe" >"$tmp/her.log" 2>&1 &
pid=$!
program=$(cd "$root/usr/libexec/mirufe" && pwd -P)/mirufe
tries=0
until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || [ $tries -ge 100 ]; do
  sleep 0.1; tries=$((tries + 1))
done
sleep 2
if kill -0 "$pid" 2>/dev/null; then
  [ "$(readlink "/proc/$pid/exe")" = "$program" ] || bad "the launcher did not start $program"
  data=$(cd "$home" && pwd -P)/.local/share/mirufe
  [ "$(readlink "/proc/$pid/cwd")" = "$data" ] || bad "she was not started in $data: $(readlink "/proc/$pid/cwd")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
else
  rc=0; wait "$pid" || rc=$?
  bad "she did not keep running (status $rc): $(cat "$tmp/her.log")"
fi
pid=
for f in data.txt hitori.txt; do
  cmp -s "$home/.local/share/mirufe/$f" "$root/usr/share/mirufe/$f" ||
    bad "a fresh home's $f is not the packaged starter"
done

# Lintian last: it is the slowest part.
rc=0; lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || rc=$?
echo "lintian:"; cat "$tmp/lintian.log"
[ $rc = 0 ] || bad "lintian reports errors or warnings"
exit $fail
