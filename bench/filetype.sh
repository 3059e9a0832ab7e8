#!/usr/bin/env bash
# Content type detection: `brindle filetype -r` beside file(1) (`file --mime-type` over the same
# files through find and xargs), on a generated tree of mixed files: pictures, archives,
# compressed streams, PDFs, databases, executables, scripts, JSON, CSV and plain text.
#
#   bench/filetype.sh [path/to/brindle] [number of files]
#
# Needs hyperfine and file; uses convert, zip, gzip, xz, sqlite3 and qpdf when present.
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-3000}
bench_start filetype.sh "${1:-}" file
seeds=$work/seeds
tree=$work/tree
mkdir -p "$seeds" "$tree"

# One sample of each kind; a missing tool just leaves its kind out.
(
  cd "$seeds"
  awk 'BEGIN { srand(7); for (i = 0; i < 3000; i++) printf "%s%s", (i % 12 ? " " : "\n"), \
    substr("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod", 1 + int(rand() * 50), 8) }' >notes.txt
  awk 'BEGIN { print "id,name,count"; for (i = 0; i < 2000; i++) printf "%d,item %d,%d\n", i, i, i * 7 }' >table.csv
  awk 'BEGIN { printf "{\n  \"items\": ["; for (i = 0; i < 3000; i++) printf "%s\n    {\"id\": %d, \"name\": \"item %d\"}", (i ? "," : ""), i, i; print "\n  ]\n}" }' >data.json
  printf '#!/usr/bin/env python3\nprint("hello")\n' >tool.py
  printf '#!/bin/sh\necho hello\n' >run.sh
  printf '<!DOCTYPE html>\n<html><body>hello</body></html>\n' >page.html
  cp /bin/true true.bin
  if command -v convert >/dev/null; then
    convert -size 64x64 plasma:fractal -write photo.jpg -write anim.gif -write pic.webp pic.png 2>/dev/null || true
  fi
  command -v gzip >/dev/null && gzip -c notes.txt >notes.txt.gz
  command -v xz >/dev/null && xz -c notes.txt >notes.txt.xz
  command -v zip >/dev/null && zip -q bundle.zip notes.txt table.csv
  command -v sqlite3 >/dev/null && sqlite3 store.db 'create table t(a); insert into t values(1);'
  command -v qpdf >/dev/null && qpdf --empty doc.pdf
  # A file named as something it is not.
  cp notes.txt report.pdf
) >/dev/null 2>&1 || true

# Copies of the samples spread over 20 folders, then measured.
mapfile -t samples < <(ls "$seeds")
for i in $(seq 0 $((count - 1))); do
  dir=$tree/d$((i % 20))
  mkdir -p "$dir"
  s=${samples[$((i % ${#samples[@]}))]}
  cp "$seeds/$s" "$dir/$i-$s"
done
echo "input: $count files of ${#samples[@]} kinds, $(du -sh "$tree" | cut -f1) in $tree"
echo

hyperfine --warmup 2 --ignore-failure \
  -n "brindle filetype -r" "'$brindle' filetype -r '$tree' >/dev/null" \
  -n "brindle filetype -r --json" "'$brindle' filetype -r --json '$tree' >/dev/null 2>&1" \
  -n "file --mime-type (find | xargs)" "find '$tree' -type f -print0 | xargs -0 file --mime-type >/dev/null"
