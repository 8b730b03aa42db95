#!/usr/bin/env bash
# Regenerates the raster icons from icon.svg (ImageMagick; its own SVG renderer suffices).
set -euo pipefail
cd "$(dirname "$0")"
convert=$(command -v convert-im6.q16 || command -v magick || command -v convert)
# Render large once, then scale down, so small sizes get clean anti-aliased edges.
"$convert" -background none icon.svg -resize 128x128 -depth 8 -strip PNG32:128x128.png
"$convert" -background none icon.svg -resize 32x32 -depth 8 -strip PNG32:32x32.png
"$convert" -background none icon.svg -depth 8 -define icon:auto-resize=256,128,64,48,32,24,16 icon.ico
