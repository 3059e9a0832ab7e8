#!/usr/bin/env bash
# What the progress line and the per-input flushing cost: the same runs with the line drawn (under
# `script`, a pseudo-terminal with TERM=xterm-256color), under `script` with TERM=dumb (the same
# terminal, no line), and plainly into a pipe. `brindle hash` of a generated file (1 GiB by
# default) and `brindle strip` of generated phone photos (200 by default), one hyperfine run each.
#
#   bench/progress.sh [path/to/brindle] [size in MB for the checksum file] [number of photos]
#
# Needs hyperfine, script (util-linux), exiftool and ImageMagick (/usr/bin/convert). Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
size_mb=${2:-1024}
count=${3:-200}
bench_start progress.sh "${1:-}" script exiftool /usr/bin/convert
cd "$work"

head -c 8388608 /dev/urandom >seed.bin
for _ in $(seq $(( (size_mb + 7) / 8 ))); do cat seed.bin; done | head -c $(( size_mb * 1048576 )) >big.bin

# Phone-like photos with a location: 1600 x 1200, EXIF with GPS.
mkdir photos
/usr/bin/convert -size 400x300 -seed 7 plasma:fractal -resize 1600x1200! -quality 90 base.jpg
exiftool -q -overwrite_original -Make=Apple -Model="iPhone 15 Pro" -GPSLatitude=48.8583 \
  -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E base.jpg
for i in $(seq -w 1 "$count"); do cp base.jpg "photos/IMG_$i.jpg"; done
echo "checksum input: $(stat -c %s big.bin) bytes; $count photos of $(stat -c %s base.jpg) bytes"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# hyperfine runs each command through sh; the quoted command runs inside script's terminal.
onterm() { echo "TERM=xterm-256color script -qec '$1' /dev/null >/dev/null"; }
dumbterm() { echo "TERM=dumb script -qec '$1' /dev/null >/dev/null"; }

hash="$brindle hash big.bin"
hyperfine --warmup 1 --runs "${RUNS:-5}" \
  -n "hash, progress line" "$(onterm "$hash")" \
  -n "hash, terminal without line" "$(dumbterm "$hash")" \
  -n "hash, into a pipe" "$hash | cat >/dev/null"
echo

strip="$brindle strip -o out/ photos/*.jpg"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare 'rm -rf out; mkdir out' \
  -n "strip, progress line" "$(onterm "$strip")" \
  -n "strip, terminal without line" "$(dumbterm "$strip")" \
  -n "strip, into a pipe" "$strip | cat >/dev/null"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
