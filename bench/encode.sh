#!/usr/bin/env bash
# Encoding speed: `brindle convert --to jpg -q 90` and `--to png` of a 2048 x 1536 and a
# 12-megapixel (4000 x 3000) photo-like picture, beside cjpeg (libjpeg-turbo, -quality 90) and
# ImageMagick. The inputs are BMP files, whose reading is a copy, so the times are mostly the
# encoder's. A second brindle (BEFORE, for example a build of an earlier commit) runs beside the
# first, and each of its times is shown as a ratio of the first's.
#
#   bench/encode.sh [path/to/brindle [path/to/before/brindle]]
#
# brindle's own JPEG encoder (trellis quantisation, progressive scans) against the libjpeg
# encoder it replaced, at quality 90 on the 15-core machine at a load of about 7 (10 runs):
# 2048 x 1536 0.063 s against 0.047 s (252 KB against 279 KB), 4000 x 3000 0.169 s against
# 0.124 s (590 KB against 689 KB): 1.35 times the time, for 10-14 % fewer bytes. At a load of
# about 1 the ratios were 1.45 and 1.38, at about 10 1.49 and 1.63: up to eight threads do the
# transform and the trellis, and libjpeg's write of the progressive scans (about 15 and 50 ms)
# is the serial part that is left.
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, also used to make the pictures); cjpeg
# (libjpeg-turbo-progs) is compared when present. Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start encode.sh "${1:-}"
bench_need_imagemagick encode.sh
before=${2:-}
[ -z "$before" ] || before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
cd "$work"

# Photo-like: a fractal plasma, blurred a little like a real lens, at the two sizes.
"$im" -size 1000x750 -seed 7 plasma:fractal -blur 0x1 plasma.png
for size in 2048x1536 4000x3000; do
  "$im" plasma.png -resize "$size!" -type TrueColor "BMP3:photo-$size.bmp"
done

# Runs hyperfine on the commands; with a second brindle, prints its mean over the first's.
measure() {
  hyperfine --warmup 1 --runs "${RUNS:-10}" -N --export-csv "$work/last.csv" "$@"
  if [ -n "$before" ]; then
    awk -F, 'NR == 2 { first = $2 } /before/ { printf "  before / this: %.2f\n", $2 / first }' "$work/last.csv"
  fi
  echo
}

for size in 2048x1536 4000x3000; do
  p=photo-$size
  echo "$p.bmp: $(stat -c %s "$p.bmp") bytes"
  echo
  jpeg=("$brindle convert $p.bmp --to jpg -q 90 -o b.jpg --force")
  [ -z "$before" ] || jpeg+=("$before convert $p.bmp --to jpg -q 90 -o before.jpg --force")
  have cjpeg && jpeg+=("cjpeg -quality 90 -outfile c.jpg $p.bmp")
  jpeg+=("$im $p.bmp -quality 90 im.jpg")
  measure "${jpeg[@]}"
  png=("$brindle convert $p.bmp --to png -o b.png --force")
  [ -z "$before" ] || png+=("$before convert $p.bmp --to png -o before.png --force")
  png+=("$im $p.bmp im.png")
  measure "${png[@]}"
  for f in b.jpg before.jpg c.jpg im.jpg b.png before.png im.png; do
    [ -f "$f" ] && printf '  %-12s %10d bytes\n' "$f" "$(stat -c %s "$f")"
  done
  rm -f b.jpg before.jpg c.jpg im.jpg b.png before.png im.png
  echo
done
