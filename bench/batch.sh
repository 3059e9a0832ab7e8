#!/usr/bin/env bash
# Picture batches on every core: 200 photos (1600 x 1200 JPEGs with GPS in their EXIF) through
# compress, resize and strip, with `--jobs 1` and with the default (one worker per core), beside
# ImageMagick's mogrify (one thread, and its own threads) and libvips (vips / vipsthumbnail) when
# present, and exiftool for strip.
#
#   bench/batch.sh [path/to/brindle] [number of photos]
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, also used to make the photos); exiftool and
# vips are compared when present. Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-200}
bench_start batch.sh "${1:-}"
bench_need_imagemagick batch.sh
cd "$work"

mkdir -p in out
"$im" -size 400x300 -seed 5 plasma:fractal -blur 0x1 -resize 1600x1200! -quality 92 base.jpg
if have exiftool; then
  exiftool -q -overwrite_original -GPSLatitude=52.5 -GPSLatitudeRef=N -GPSLongitude=13.4 \
    -GPSLongitudeRef=E -Make=Phone -Model=Camera base.jpg
fi
for i in $(seq -w 1 "$count"); do cp base.jpg "in/photo$i.jpg"; done
echo "input: $count photos of $(stat -c %s base.jpg) bytes, 1600 x 1200, on $(nproc) cores"
echo

run() { hyperfine --warmup 1 --runs "${RUNS:-3}" --prepare "rm -rf out && mkdir out" "$@"; echo; }

compress=(-n "brindle compress --jobs 1" "$brindle compress in/*.jpg -q 60 -o out/ --jobs 1 >/dev/null"
          -n "brindle compress" "$brindle compress in/*.jpg -q 60 -o out/ >/dev/null"
          -n "mogrify, one thread" "mogrify -limit thread 1 -path out -quality 60 in/*.jpg"
          -n "mogrify" "mogrify -path out -quality 60 in/*.jpg")
have vips && compress+=(-n "vips copy (a loop)" "for f in in/*.jpg; do vips copy \$f out/\${f#in/}[Q=60]; done")
run "${compress[@]}"

resize=(-n "brindle resize --jobs 1" "$brindle resize in/*.jpg --width 800 -q 90 -o out/ --jobs 1 >/dev/null"
        -n "brindle resize" "$brindle resize in/*.jpg --width 800 -q 90 -o out/ >/dev/null"
        -n "mogrify, one thread" "mogrify -limit thread 1 -path out -filter Catrom -resize 800 -quality 90 in/*.jpg"
        -n "mogrify" "mogrify -path out -filter Catrom -resize 800 -quality 90 in/*.jpg")
have vipsthumbnail && resize+=(-n "vipsthumbnail" "vipsthumbnail in/*.jpg -s 800 -o '$PWD/out/%s.jpg[Q=90]'")
run "${resize[@]}"

strip=(-n "brindle strip --jobs 1" "$brindle strip in/*.jpg -o out/ --jobs 1 >/dev/null"
       -n "brindle strip" "$brindle strip in/*.jpg -o out/ >/dev/null"
       -n "mogrify -strip" "mogrify -path out -strip in/*.jpg")
have exiftool && strip+=(-n "exiftool -all=" "exiftool -q -all= -o out/ in/*.jpg")
run "${strip[@]}"
