#!/usr/bin/env bash
# A picture batch through the assistant server beside the same batch on the command line: 30
# photos (1600 x 1200 JPEGs) compressed in one tools/call, and by one `brindle compress` run. Both
# use one worker per core.
#
#   bench/mcp_pictures.sh [path/to/brindle] [number of photos, 30 by default]
#
# Needs hyperfine and ImageMagick (/usr/bin/convert, to make the photos).
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-30}
bench_start mcp_pictures.sh "${1:-}"
bench_need_imagemagick mcp_pictures.sh

mkdir -p "$work/A/in" "$work/A/out"
cd "$work/A"
"$im" -size 400x300 -seed 5 plasma:fractal -blur 0x1 -resize 1600x1200! -quality 92 base.jpg
files=""
for i in $(seq -w 1 "$count"); do
  cp base.jpg "in/photo$i.jpg"
  files+="${files:+,}\"in/photo$i.jpg\""
done
printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brindle_compress-image","arguments":{"files":[%s],"quality":60,"output":"out/"}}}\n' \
  "$files" >"$work/call.jsonl"
answer=$("$brindle" mcp --allow . --overwrite <"$work/call.jsonl")
grep -q '"isError":false' <<<"$answer" || { echo "bench/mcp_pictures.sh: the call failed: ${answer:0:300}" >&2; exit 1; }
echo "input: $count photos of $(stat -c %s base.jpg) bytes, 1600 x 1200, on $(nproc) cores"

hyperfine --warmup 1 --runs 5 \
  -n "brindle mcp: one tools/call" "'$brindle' mcp --allow . --overwrite <'$work/call.jsonl' >/dev/null" \
  -n "brindle compress" "'$brindle' compress in/*.jpg -q 60 -o out/ --force >/dev/null"
echo
uptime
