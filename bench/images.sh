#!/usr/bin/env bash
# Picture commands beside the tools people reach for instead, on generated pictures:
#   - `brindle resize --width 1200` of a 12-megapixel JPEG (4000 x 3000) beside ImageMagick's
#     Catmull-Rom resize (`convert -filter Catrom -resize 1200`) and `vipsthumbnail -s 1200`;
#   - `brindle convert --to gif` of a 1000 x 750 PNG photo beside `convert x.png x.gif`.
# All JPEG outputs at quality 90.
#
#   bench/images.sh [path/to/brindle]
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, also used to make the pictures);
# vipsthumbnail (libvips-tools) is compared when present. Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start images.sh "${1:-}"
im=/usr/bin/convert
[ -x "$im" ] || { echo "bench/images.sh: ImageMagick (/usr/bin/convert) is not installed" >&2; exit 1; }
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

bench "$brindle convert pic.png --to gif -o b.gif --force" \
      "$im pic.png im.gif"
ls -l b.jpg im.jpg b.gif im.gif 2>/dev/null | awk '{print $5, $9}'
