#!/usr/bin/env bash
# Photo metadata removal: `brindle strip` beside exiftool doing the same job (drop every tag but
# keep the orientation: `exiftool -all= -tagsFromFile @ -Orientation`), on generated phone-like
# JPEGs (12 megapixels, EXIF with GPS, XMP, IPTC and an appended "motion photo" trailer), and
# `brindle img2pdf` of upright 12-megapixel JPEGs and of the phone photos (orientation 6): both
# passed through without decoding, the phone photos' pages turned.
#
#   bench/strip.sh [path/to/brindle] [number of photos]
#
# Needs hyperfine, exiftool and ImageMagick (/usr/bin/convert, to make the photos). Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-20}
bench_start strip.sh "${1:-}" exiftool /usr/bin/convert
cd "$work"
mkdir photos pages

/usr/bin/convert -size 1000x750 -seed 7 plasma:fractal -blur 0x1 -resize 4000x3000! -quality 92 base.jpg
cp base.jpg upright.jpg
exiftool -q -overwrite_original -Make=Apple -Model="iPhone 15 Pro" -Orientation#=6 \
  -DateTimeOriginal="2024:05:01 12:00:00" -GPSLatitude=48.8583 -GPSLatitudeRef=N \
  -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35 -XMP:GPSLatitude=48.8583 \
  -XMP:GPSLongitude=2.2945 -IPTC:City=Paris base.jpg
head -c 3000000 /dev/urandom >trailer.bin
for i in $(seq -w 1 "$count"); do
  cat base.jpg trailer.bin >"photos/IMG_$i.jpg"
  cp upright.jpg "pages/page_$i.jpg"
done
echo "$count photos of $(stat -c %s photos/IMG_01.jpg) bytes (4000 x 3000 with a 3 MB trailer)"
echo

bench() { hyperfine --warmup 1 --runs "${RUNS:-5}" "$@"; echo; }

bench --prepare 'rm -rf b e; mkdir b e' \
  "$brindle strip -o b/ photos/*.jpg" \
  "exiftool -q -all= -tagsFromFile @ -Orientation -o e/ photos/*.jpg"

rm -rf b e && mkdir b e
"$brindle" strip -o b/ photos/*.jpg >/dev/null
exiftool -q -all= -tagsFromFile @ -Orientation -o e/ photos/*.jpg
ls -l b/IMG_01.jpg e/IMG_01.jpg | awk '{print $5, $9}'
echo

bench --prepare 'rm -f a.pdf b.pdf' "$brindle img2pdf pages/*.jpg -o a.pdf" "$brindle img2pdf photos/*.jpg -o b.pdf"
"$brindle" img2pdf pages/*.jpg -o a.pdf --force >/dev/null
"$brindle" img2pdf photos/*.jpg -o b.pdf --force >/dev/null
ls -l base.jpg a.pdf b.pdf | awk '{print $5, $9}'
