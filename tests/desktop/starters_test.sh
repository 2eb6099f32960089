#!/bin/sh
# The committed starter files and derived pictures are exactly what their
# sources make, and the starter files are what she can read whole.
# Usage: starters_test.sh SOURCE_DIR
set -eu
export LC_ALL=C
root=$1
res=$root/resources
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

"$res/make-starters.sh" "$tmp"
for f in data.txt hitori.txt; do
  cmp -s "$tmp/$f" "$res/$f" || bad "$f differs from what make-starters.sh makes of its UTF-8 source"
done

"$res/pictures/make-derived.sh" "$tmp"
cmp -s "$tmp/face-open.svg" "$res/pictures/face-open.svg" ||
  bad "face-open.svg differs from what make-derived.sh makes of face-closed.svg"
cmp -s "$tmp/io.github.mirufe.Mirufe.svg" "$res/icons/io.github.mirufe.Mirufe.svg" ||
  bad "the icon differs from what make-derived.sh makes of face-closed.svg"
# Only the mouth may differ between the two faces.
[ "$(diff "$res/pictures/face-closed.svg" "$res/pictures/face-open.svg" | grep -c '^[<>]')" = 2 ] ||
  bad "face-closed.svg and face-open.svg differ in more than the mouth line"

for f in data.txt hitori.txt; do
  # Every line ends in CR LF: no LF without its CR, no CR without its LF.
  lf=$(tr -cd '\n' <"$res/$f" | wc -c)
  crlf=$(grep -c "$(printf '\r')\$" "$res/$f" || true)
  cr=$(tr -cd '\r' <"$res/$f" | wc -c)
  [ "$lf" = "$crlf" ] && [ "$cr" = "$lf" ] || bad "$f: not every line ends in CR LF"
  [ "$(tail -c 2 "$res/$f" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || bad "$f: no final CR LF"
  # An empty line would end the live lines there.
  if grep -n "^$(printf '\r')\$" "$res/$f" >/dev/null; then bad "$f: holds an empty line"; fi
  # Round trip: CP932 all the way through.
  iconv -f CP932 -t UTF-8 "$res/$f" >/dev/null || bad "$f: not valid CP932"
done
[ $(( $(grep -c '' "$res/data.txt") % 2 )) = 0 ] || bad "data.txt: odd line count, its last prompt has no reply"
# No starter reply is out of reach: a prompt is answered by the first prompt
# equal to it or to it followed by 。, ！ or ？, so a later prompt that an
# earlier one catches that way never gets its own reply.
hidden=$(awk -v m1="$(printf '\201B')" -v m2="$(printf '\201I')" -v m3="$(printf '\201H')" '
  { sub(/\r$/, "") }
  NR % 2 == 1 {
    if ($0 in seen || ($0 m1) in seen || ($0 m2) in seen || ($0 m3) in seen) printf " %d", NR
    seen[$0] = 1
  }' "$res/data.txt")
[ -z "$hidden" ] || bad "data.txt: the prompts on lines$hidden are answered by an earlier prompt"

# The three departure lines, byte for byte, each on a line of its own.
for line in "ちょっとトイレに行ってくるね。" "ちょっとシャワー浴びてくるね。" "もう、限界。少し寝かせてもらうわ。"; do
  want=$(printf '%s\r' "$line" | iconv -f UTF-8 -t CP932)
  grep -Fxq "$want" "$res/hitori.txt" || bad "hitori.txt lacks the departure line $line"
done
exit $fail
