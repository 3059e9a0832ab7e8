#!/usr/bin/env bash
# GIF palettes of photos: `brindle convert --to gif` beside ImageMagick's default
# `convert x.png x.gif`, on the colour photos python3-skimage ships (astronaut, coffee, chelsea,
# ...). Prints a table of PSNR against the original (ImageMagick's `compare -metric PSNR`) and
# hyperfine's times of each photo, and fails when brindle's PSNR is below ImageMagick's or its
# mean time above ImageMagick's on any photo.
# A second brindle (BEFORE, for example a build of an earlier commit) gets a column of its own.
#
#   bench/gif.sh [path/to/brindle [path/to/before/brindle]]
#
# Needs hyperfine, ImageMagick (/usr/bin/convert, compare) and python3-skimage (scripts/setup
# --test). Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start gif.sh "${1:-}"
bench_need_imagemagick gif.sh
before=${2:-}
[ -z "$before" ] || before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
data=/usr/lib/python3/dist-packages/skimage/data
[ -d "$data" ] || { echo "bench/gif.sh: python3-skimage is not installed" >&2; exit 1; }
cd "$work"

photos=()
for f in astronaut.png coffee.png chelsea.png rocket.jpg motorcycle_left.png hubble_deep_field.jpg ihc.png; do
  [ -e "$data/$f" ] || continue
  # Without its profile, so that every tool reads the same colours.
  "$im" "$data/$f" -alpha off -strip -type TrueColor "${f%.*}.png"
  photos+=("${f%.*}")
done

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }
printf '%-30s %10s %10s %12s\n' photo brindle before ImageMagick
worse=0
for p in "${photos[@]}"; do
  "$brindle" convert "$p.png" --to gif -o "$p-b.gif" --force >/dev/null
  "$im" "$p.png" "$p-im.gif"
  b=$(psnr "$p.png" "$p-b.gif"); m=$(psnr "$p.png" "$p-im.gif"); o=-
  if [ -n "$before" ]; then
    "$before" convert "$p.png" --to gif -o "$p-o.gif" --force >/dev/null
    o=$(printf %.2f "$(psnr "$p.png" "$p-o.gif")")
  fi
  printf '%-30s %10.2f %10s %12.2f\n' "$p ($("$im" "$p.png" -format %wx%h info:))" "$b" "$o" "$m"
  awk -v b="$b" -v m="$m" 'BEGIN { exit !(b < m) }' && worse=1
done
echo

slower=0
for p in "${photos[@]}"; do
  cmds=("$brindle convert $p.png --to gif -o b.gif --force" "$im $p.png im.gif")
  [ -z "$before" ] || cmds+=("$before convert $p.png --to gif -o o.gif --force")
  hyperfine --warmup 1 --runs "${RUNS:-10}" -N --export-csv "$work/gif.csv" "${cmds[@]}"
  echo
  # The first row is brindle's, the second ImageMagick's: mean seconds in the second column.
  awk -F, 'NR == 2 { b = $2 } NR == 3 { m = $2 } END { exit !(b > m) }' "$work/gif.csv" && slower=1
done
[ "$worse" = 0 ] || { echo "bench/gif.sh: brindle's PSNR is below ImageMagick's on some photo" >&2; exit 1; }
[ "$slower" = 0 ] || { echo "bench/gif.sh: brindle is slower than ImageMagick on some photo" >&2; exit 1; }
