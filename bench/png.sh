#!/usr/bin/env bash
# PNG encoding: `brindle compress` of PNG pictures (lossless) beside ImageMagick's default PNG
# writer and optipng (its default -o2), time and bytes, on two generated pictures:
#   - smooth.png: a 2.4-megapixel (1920 x 1250) photo-like picture (a blurred fractal plasma);
#   - screen.png: a 1600 x 1000 screenshot-like picture (flat panels, lines and a gradient bar).
#
#   bench/png.sh [path/to/brindle]
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, also used to make the pictures); optipng is
# compared when present. Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start png.sh "${1:-}"
bench_need_imagemagick png.sh
cd "$work"

"$im" -size 480x312 -seed 11 plasma:fractal -blur 0x2 -resize 1920x1250! -depth 8 smooth.png
"$im" -size 1600x1000 xc:'#f3f3f3' \
  -fill '#2b2b2b' -draw 'rectangle 0,0 1600,48' \
  -fill '#ffffff' -draw 'rectangle 40,90 760,960' -draw 'rectangle 800,90 1560,520' \
  -fill '#1f6feb' -draw 'rectangle 60,120 300,160' -fill '#e5534b' -draw 'rectangle 820,560 1560,600' \
  -stroke '#d0d7de' -draw 'line 60,200 740,200' -draw 'line 60,240 740,240' -draw 'line 60,280 740,280' \
  -stroke none -fill '#57ab5a' -draw 'circle 1180,300 1180,420' \
  \( -size 720x40 gradient:'#ff8800'-'#0088ff' \) -geometry +820+640 -composite \
  -depth 8 screen.png
for p in smooth.png screen.png; do
  echo "$p: $(stat -c %s "$p") bytes, $(identify -format '%w x %h' "$p")"
done
echo

for p in smooth screen; do
  cmds=(-n "brindle compress" "$brindle compress $p.png -o b-$p.png --force"
        -n "ImageMagick convert" "$im $p.png im-$p.png")
  have optipng && cmds+=(-n "optipng" "optipng -quiet -clobber -out o-$p.png $p.png")
  hyperfine --warmup 1 --runs "${RUNS:-5}" "${cmds[@]}"
  echo
  for f in b-$p.png im-$p.png o-$p.png; do
    [ -f "$f" ] && printf '  %-16s %10d bytes\n' "$f" "$(stat -c %s "$f")"
  done
  # Lossless: every output must hold the same pixels as the input.
  for f in b-$p.png; do
    [ "$(compare -metric AE $p.png "$f" null: 2>&1)" = 0 ] || echo "  $f: pixels differ!" >&2
  done
  echo
done
