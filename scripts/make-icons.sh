#!/usr/bin/env bash
# Regenerates every icon file from icons/source.svg. The outputs are committed,
# so building never needs this; run it after changing the source image.
set -euo pipefail
cd "$(dirname "$0")/../icons"
for tool in rsvg-convert convert png2icns; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install librsvg2-bin imagemagick icnsutils)" >&2; exit 1; }
done
mkdir -p hicolor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" source.svg -o "$work/$size.png"
done
cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 128x128@2x.png
png2icns icon.icns "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
# The desktop's icon theme: every size a launcher or dock asks for.
for size in 16 24 32 48 64 128 256 512; do
  cp "$work/$size.png" "hicolor/${size}.png"
done
# Six 32-bit images, as the executable's icon group holds them.
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" \
  -compress none icon.ico
