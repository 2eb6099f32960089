#!/bin/sh
# Writes the pictures derived from face-closed.svg, so they never differ from
# it in anything but what they are for:
#   face-open.svg                  the same face with only the mouth opened,
#                                  so the flap reads as speech;
#   ../icons/io.github.mirufe.Mirufe.svg
#                                  the desktop icon, her face cropped into a
#                                  rounded square.
# Run after any change to face-closed.svg; a test checks the committed files
# agree. Usage: make-derived.sh [OUTPUT_DIR]   (default: write in place)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$here/face-closed.svg
open_out=${1:+$1/face-open.svg}
icon_out=${1:+$1/io.github.mirufe.Mirufe.svg}
open_out=${open_out:-$here/face-open.svg}
icon_out=${icon_out:-$here/../icons/io.github.mirufe.Mirufe.svg}

[ "$(grep -c 'id="mouth"' "$src")" = 1 ] || {
  echo "face-closed.svg must hold exactly one line with id=\"mouth\"" >&2
  exit 1
}
open='  <g id="mouth"><path d="M45.6 69.6 Q50 71.2 54.4 69.6 Q53.6 76.4 50 76.4 Q46.4 76.4 45.6 69.6 Z" fill="#9c2f3d" stroke="#7a2430" stroke-width="0.6" stroke-linejoin="round"/><path d="M47.2 74.4 Q50 72.6 52.8 74.4 Q51.6 76 50 76 Q48.4 76 47.2 74.4 Z" fill="#ff8c9b"/></g>'
awk -v open="$open" '/id="mouth"/ { print open; next } { print }' "$src" >"$open_out.tmp"
mv "$open_out.tmp" "$open_out"

# The icon: everything inside the face's <svg> element, clipped and cropped.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="10 4 80 80">'
  echo '  <defs><clipPath id="icon-corner"><rect x="10" y="4" width="80" height="80" rx="14"/></clipPath></defs>'
  echo '  <g clip-path="url(#icon-corner)">'
  awk '/^<svg / { inside = 1; next } /^<\/svg>/ { inside = 0 } inside { print }' "$src"
  echo '  </g>'
  echo '</svg>'
} >"$icon_out.tmp"
mv "$icon_out.tmp" "$icon_out"
