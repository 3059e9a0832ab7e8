#!/usr/bin/env bash
# How far `brindle resize --percent 25` lands from a reduction in linear light: the 99th
# percentile of CIEDE2000 against ImageMagick's `-colorspace RGB -filter Catrom -resize 25%
# -colorspace sRGB` on the colour photos python3-skimage ships (scaled to 2048 pixels wide first).
# A second brindle (BEFORE, for example a build of an earlier commit) gets a column of its own.
#
#   bench/resize_light.sh [path/to/brindle [path/to/before/brindle]]
#
# Needs ImageMagick (/usr/bin/convert) and python3-skimage (scripts/setup --test). Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start resize_light.sh "${1:-}"
bench_need_imagemagick resize_light.sh
before=${2:-}
[ -z "$before" ] || before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
data=/usr/lib/python3/dist-packages/skimage/data
[ -d "$data" ] || { echo "bench/resize_light.sh: python3-skimage is not installed" >&2; exit 1; }
cd "$work"

de() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import numpy as np
from skimage import color, io
a = io.imread(sys.argv[1])[..., :3] / 255.0
b = io.imread(sys.argv[2])[..., :3] / 255.0
d = color.deltaE_ciede2000(color.rgb2lab(a), color.rgb2lab(b))
print("%.2f" % np.percentile(d, 99))
PY
}

printf '%-20s %10s %10s\n' photo brindle before
for f in astronaut.png coffee.png chelsea.png rocket.jpg motorcycle_left.png; do
  [ -e "$data/$f" ] || continue
  p=${f%.*}
  "$im" "$data/$f" -alpha off -strip -resize 2048x "$p.png"
  "$im" "$p.png" -colorspace RGB -filter Catrom -resize 25% -colorspace sRGB "$p-ref.png"
  "$brindle" resize "$p.png" --percent 25 -o "$p-b.png" --force >/dev/null
  o=-
  if [ -n "$before" ]; then
    "$before" resize "$p.png" --percent 25 -o "$p-o.png" --force >/dev/null
    o=$(de "$p-ref.png" "$p-o.png")
  fi
  printf '%-20s %10s %10s\n' "$p" "$(de "$p-ref.png" "$p-b.png")" "$o"
done
