#!/usr/bin/env bash
# The cost of replacing outputs: `brindle strip` of 200 small photos (1000 x 750 with GPS) into new
# names, and the same with --force over the outputs of an earlier run. A replaced file is flushed
# to disk (fsync) before it takes the old one's place, so a power loss cannot leave an empty file;
# new names are not waited for. The photos sit in a scratch folder on the disk of $TMPDIR (fsync
# costs nothing on a tmpfs, so point TMPDIR at a real disk if /tmp is one).
#
#   bench/replace.sh [path/to/brindle] [number of photos]
#
# Needs hyperfine, exiftool and ImageMagick (/usr/bin/convert or convert).
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-200}
magick=$(command -v /usr/bin/convert || command -v convert)
bench_start replace.sh "${1:-}" exiftool "$magick"
cd "$work"
echo "scratch folder: $work on $(df --output=fstype "$work" | tail -n 1)"
mkdir small
"$magick" -size 1000x750 -seed 9 plasma:fractal -quality 90 small.jpg
exiftool -q -overwrite_original -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
  -GPSLongitudeRef=E small.jpg
for i in $(seq -w 1 "$count"); do cp small.jpg "small/IMG_$i.jpg"; done
"$brindle" strip -o before/ small/*.jpg >/dev/null
echo "$count photos of $(stat -c %s small.jpg) bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

hyperfine --warmup 1 --runs "${RUNS:-5}" \
  -n "strip into new names" --prepare 'rm -rf out' "$brindle strip -o out/ small/*.jpg" \
  -n "strip --force over existing files" --prepare 'rm -rf out && cp -r before out' \
  "$brindle strip -o out/ --force small/*.jpg"
