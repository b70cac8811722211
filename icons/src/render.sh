#!/usr/bin/env bash
# Renders the committed artwork from these sources. Needs rsvg-convert
# (librsvg2-bin), png2icns (icnsutils), ImageMagick and python3; not part
# of the build.
set -euo pipefail
cd "$(dirname "$0")"
pages=../../pages/public

cp car-mark.svg "$pages/tarnel.svg"
rsvg-convert -w 960 -h 306 logo-white.svg -o /tmp/corvane-logo.png
# 8-bit grey with alpha, as the main page expects.
convert /tmp/corvane-logo.png -strip -colorspace Gray -define png:color-type=4 -define png:bit-depth=8 "$pages/Tarnel-logos_white.png"

tmp=$(mktemp -d)
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" app-icon.svg -o "$tmp/$size.png"
  convert "$tmp/$size.png" -strip -define png:color-type=6 -define png:bit-depth=8 "$tmp/$size.png"
done
cp "$tmp/32.png" ../32x32.png
cp "$tmp/128.png" ../128x128.png
cp "$tmp/256.png" ../128x128@2x.png
png2icns ../icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/128.png" "$tmp/256.png" "$tmp/512.png" >/dev/null
# Every image PNG-compressed, 32-bit RGBA.
python3 make-ico.py ../icon.ico "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png"
rm -r "$tmp"
