#!/usr/bin/env bash
# Picture commands beside the tools people reach for instead, on generated pictures:
#   - `brindle resize --width 1200` of a 12-megapixel JPEG (4000 x 3000) beside ImageMagick's
#     Catmull-Rom resize (`convert -filter Catrom -resize 1200`) and `vipsthumbnail -s 1200`;
#   - the same resize of a 16-bit PNG (2000 x 1500), which stays 16-bit, beside ImageMagick's;
#   - `brindle resize --width 100` of a 48-megapixel JPEG (8000 x 6000) beside `vipsthumbnail -s
#     100`, with the peak memory of each (/usr/bin/time, when present);
#   - `brindle convert --to gif` of a 1000 x 750 PNG photo beside `convert x.png x.gif`;
#   - the same for a flat 43-colour logo, where both must keep every colour exactly; the script
#     fails when brindle's GIF is not exact or is larger than ImageMagick's;
#   - a 12-megapixel HEIC turned into a JPEG, and a 12-megapixel AVIF resized to 1200 pixels
#     wide, beside ImageMagick and vips (both read them through the same libheif), when
#     heif-enc (libheif-examples) is there to make them.
# All JPEG outputs at quality 90.
#
#   bench/images.sh [path/to/brindle]
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, also used to make the pictures, and compare);
# vipsthumbnail (libvips-tools) is compared when present. Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start images.sh "${1:-}"
bench_need_imagemagick images.sh
cd "$work"

# A photo-like 12-megapixel JPEG: a fractal plasma, blurred a little like a real lens.
"$im" -size 1000x750 -seed 7 plasma:fractal -blur 0x1 -resize 4000x3000! -quality 92 photo.jpg
"$im" photo.jpg -resize 1000x750 pic.png
echo "photo.jpg: $(stat -c %s photo.jpg) bytes, 4000 x 3000; pic.png: $(stat -c %s pic.png) bytes, 1000 x 750"
echo

bench() { hyperfine --warmup 1 --runs "${RUNS:-10}" -N "$@" 2>/dev/null || hyperfine --warmup 1 --runs "${RUNS:-10}" "$@"; echo; }

resize=("$brindle resize photo.jpg --width 1200 -q 90 -o b.jpg --force"
        "$im photo.jpg -filter Catrom -resize 1200 -quality 90 im.jpg")
command -v vipsthumbnail >/dev/null && resize+=("vipsthumbnail photo.jpg -s 1200 -o v.jpg[Q=90]")
bench "${resize[@]}"

# A 16-bit PNG: both keep the depth; the script fails when brindle's output is not 16-bit.
"$im" photo.jpg -resize 2000x1500 -depth 16 deep.png
bench "$brindle resize deep.png --width 1200 -o b-deep.png --force" \
      "$im deep.png -filter Catrom -resize 1200 im-deep.png"
[ "$("$im" b-deep.png -format '%z' info:)" = 16 ] || { echo "bench/images.sh: brindle's deep PNG is not 16-bit" >&2; exit 1; }
# A thumbnail of a 48-megapixel JPEG (8000 x 6000 to 100 pixels wide): time, and the peak memory
# of one run of each (/usr/bin/time), where brindle and vipsthumbnail decode at 1/8 of the size.
"$im" photo.jpg -resize 8000x6000! -quality 92 huge.jpg
thumb=("$brindle resize huge.jpg --width 100 -q 90 -o t.jpg --force")
command -v vipsthumbnail >/dev/null && thumb+=("vipsthumbnail huge.jpg -s 100 -o tv.jpg[Q=90]")
bench "${thumb[@]}"
if [ -x /usr/bin/time ]; then
  for c in "${thumb[@]}"; do
    # shellcheck disable=SC2086  # each command is a plain word list
    peak=$(/usr/bin/time -f %M $c 2>&1 >/dev/null | tail -1)
    echo "  peak memory $((peak / 1024)) MB: $c"
  done
  echo
fi

bench "$brindle convert pic.png --to gif -o b.gif --force" \
      "$im pic.png im.gif"
ls -l b.jpg im.jpg b.gif im.gif 2>/dev/null | awk '{print $5, $9}'
echo

# A flat logo: white and 42 other colours (#ff8800 among them) in hard-edged bands and discs.
draw=()
for i in $(seq 0 41); do
  colour=$(printf '#%02x%02x%02x' $(( (i * 37 + 11) % 256 )) $(( (i * 91 + 7) % 256 )) $(( (i * 53 + 3) % 256 )))
  [ "$i" -eq 0 ] && colour='#ff8800'
  x=$(( (i % 7) * 110 + 20 )); y=$(( (i / 7) * 95 + 15 ))
  draw+=(-fill "$colour" -draw "rectangle $x,$y $((x + 90)),$((y + 30))" -draw "circle $((x + 45)),$((y + 60)) $((x + 45)),$((y + 80))")
done
"$im" -size 800x600 xc:white +antialias "${draw[@]}" logo.png
echo "logo.png: $(stat -c %s logo.png) bytes, 800 x 600, $("$im" logo.png -format %k info:) colours"
echo
bench "$brindle convert logo.png --to gif -o b-logo.gif --force" \
      "$im logo.png im-logo.gif"
b=$(stat -c %s b-logo.gif); m=$(stat -c %s im-logo.gif)
diff=$(compare -metric AE logo.png b-logo.gif null: 2>&1 || true)
echo "logo GIF: brindle $b bytes ($diff pixels differ), ImageMagick $m bytes"
[ "$diff" = 0 ] || { echo "bench/images.sh: brindle's logo GIF is not exact" >&2; exit 1; }
[ "$b" -le "$m" ] || { echo "bench/images.sh: brindle's logo GIF is larger than ImageMagick's" >&2; exit 1; }

# HEIC and AVIF: the phone formats, made from the same photo by libheif's own encoder.
if command -v heif-enc >/dev/null; then
  "$im" photo.jpg photo.png
  heif-enc -q 80 -o photo.heic photo.png >/dev/null
  heif-enc -A -q 70 -o photo.avif photo.png >/dev/null
  echo "photo.heic: $(stat -c %s photo.heic) bytes; photo.avif: $(stat -c %s photo.avif) bytes; both 4000 x 3000"
  echo
  heic=("$brindle convert photo.heic --to jpg -q 90 -o b-heic.jpg --force"
        "$im photo.heic -quality 90 im-heic.jpg")
  command -v vips >/dev/null && heic+=("vips copy photo.heic v-heic.jpg[Q=90]")
  bench "${heic[@]}"
  avif=("$brindle resize photo.avif --width 1200 -q 90 -o b-avif.png --force"
        "$im photo.avif -filter Catrom -resize 1200 im-avif.png")
  command -v vipsthumbnail >/dev/null && avif+=("vipsthumbnail photo.avif -s 1200 -o v-avif.png")
  bench "${avif[@]}"
else
  echo "heif-enc (libheif-examples) is not installed: HEIC and AVIF are not measured"
fi
