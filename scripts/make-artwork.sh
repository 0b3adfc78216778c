#!/usr/bin/env bash
# Redraws the plug-in's three images under resources/images/ with ImageMagick:
#   wordmark.png     292 x 32  the product's name, shown at half size in the header
#   maker-logo.png    86 x 64  the maker's logo, shown at half size in the header
#   clear-icon.png    32 x 32  the clear button's icon, shown at 16 x 16
# All are 8-bit RGBA PNG, not interlaced, on a transparent ground, drawn for the editor's
# 0xFF2E2E33 background. Shapes are drawn at 8x and averaged down so that they stay
# smooth and symmetric at their small sizes; text is rendered at its final size, where
# the font rasteriser places it best. The text uses the embedded fonts (resources/fonts,
# made by scripts/make-fonts.py). The build never runs this: its output is committed.
#
#   scripts/make-artwork.sh [output-dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
fonts="$root/resources/fonts"
out="${1:-$root/resources/images}"
mkdir -p "$out"

light='#E3E3E6'   # the labels' text colour
soft='#D4D4D6'    # the headings' text colour
accent='#2080EB'  # the look-and-feel's accent blue
grey='#808080'

# 8-bit RGBA, not interlaced, and no time stamps, so that a redraw gives the same bytes.
png() {
  convert "$@" -strip -interlace none -define png:exclude-chunks=date,time "PNG32:$out/$name"
}

# Draws the shapes given as ImageMagick draw primitives in 8x coordinates onto a
# transparent canvas of the final size W x H; writes the result to stdout as MIFF.
shapes() {
  local w="$1" h="$2"
  shift 2
  convert -size "$((w * 8))x$((h * 8))" xc:none "$@" -scale "${w}x${h}" miff:-
}

# The product's wordmark: a level-meter mark in a blue rounded square, then the name in
# Share-Tech with a hairline stroke so that it keeps its weight at half size.
name=wordmark.png
shapes 292 32 \
  -fill "$accent" -draw 'roundrectangle 0,0 255,255 56,56' \
  -fill white \
  -draw 'roundrectangle 48,96 75,159 12,12' \
  -draw 'roundrectangle 96,48 123,207 12,12' \
  -draw 'roundrectangle 144,72 171,183 12,12' \
  -draw 'roundrectangle 192,104 219,151 12,12' |
  png - -font "$fonts/ShareTech-Regular.ttf" -pointsize 42 -kerning 3 \
    -fill "$light" -stroke "$light" -strokewidth 0.8 \
    -gravity NorthWest -annotate +42-9 'Quorvel'

# The maker's logo: a mountain lake in a ring, the maker's name below in Assistant Bold.
name=maker-logo.png
shapes 86 64 \
  -fill none -stroke "$soft" -strokewidth 24 -draw 'circle 344,168 344,24' \
  -stroke none -fill "$soft" -draw 'polygon 232,224 312,104 352,160 384,120 456,224' \
  -fill none -stroke "$accent" -strokewidth 20 \
  -draw 'bezier 232,256 288,224 288,288 344,256' \
  -draw 'bezier 344,256 400,224 400,288 456,256' |
  png - -stroke none -font "$fonts/Assistant-Bold.ttf" -pointsize 20 -fill "$soft" \
    -gravity North -annotate +0+43 'Tarnwick'

# The clear icon: a grey ring with a diagonal cross, symmetric about both axes.
name=clear-icon.png
shapes 32 32 \
  -fill none -stroke "$grey" -strokewidth 24 \
  -draw 'circle 127.5,127.5 127.5,19.5' \
  -draw 'stroke-linecap round line 81.5,81.5 173.5,173.5' \
  -draw 'stroke-linecap round line 173.5,81.5 81.5,173.5' |
  png -

identify -format '%f %wx%h %[channels] %z-bit %[interlace] %b\n' \
  "$out/wordmark.png" "$out/maker-logo.png" "$out/clear-icon.png"
