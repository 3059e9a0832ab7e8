#!/usr/bin/env bash
# File tools side by side with the tools people reach for instead, on one generated tree:
#   `brindle dupes` beside jdupes -r (and fdupes -r, rdfind when present),
#   `brindle du --json` beside du -ab | sort -n (the biggest folders),
#   `brindle split` and `split --join` beside split(1) with sha256sum, and cat with sha256sum.
#
#   bench/files.sh [path/to/brindle] [number of files]
#
# Needs hyperfine; jdupes, fdupes and rdfind are used when present, and /usr/bin/time for the
# peak memory of the duplicate finders (`bench/files.sh build/brindle 200000` for a large tree).
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-4000}
bench_start files.sh "${1:-}"
tree=$work/tree
mkdir -p "$tree"

# Files of a few hundred sizes over nested folders: every fourth file is a copy of an earlier one,
# and a set of 2 MiB files shares its size but differs in the first or the last byte.
awk -v n="$count" -v root="$tree" 'BEGIN {
  srand(11)
  for (i = 0; i < n; i++) {
    dir = root "/d" (i % 16) "/e" (i % 5)
    if (!(dir in made)) { system("mkdir -p \"" dir "\""); made[dir] = 1 }
    size[i] = 200 + int(rand() * 300) * 37
    from = (i % 4 == 3) ? i - 3 : i
    file = dir "/f" i
    s = ""
    while (length(s) < size[from]) s = s sprintf("%07d", from)
    printf "%s", substr(s, 1, size[from]) > file; close(file)
  }
}'
head -c 2097152 /dev/urandom >"$work/blob"
for i in 1 2 3 4 5 6; do
  cp "$work/blob" "$tree/big$i"
done
printf 'A' | dd of="$tree/big5" bs=1 seek=0 conv=notrunc status=none
printf 'Z' | dd of="$tree/big6" bs=1 seek=2097151 conv=notrunc status=none
echo "input: $count small files and 6 files of 2 MiB, $(du -sh "$tree" | cut -f1)"
echo

dupes=(-n "brindle dupes" "'$brindle' dupes '$tree' >/dev/null")
have jdupes && dupes+=(-n "jdupes -r" "jdupes -r -q '$tree' >/dev/null")
have fdupes && dupes+=(-n "fdupes -r" "fdupes -r -q '$tree' >/dev/null")
have rdfind && dupes+=(-n "rdfind -dryrun true" "rdfind -dryrun true -outputname '$work/rd.txt' '$tree' >/dev/null")
hyperfine --warmup 2 "${dupes[@]}"
echo
# Peak memory of one run each (maximum resident set size).
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1; }
if [ -x /usr/bin/time ]; then
  echo "peak memory: brindle dupes $(peak "$brindle" dupes "$tree") KB"
  have jdupes && echo "peak memory: jdupes -r $(peak jdupes -r -q "$tree") KB"
  echo
fi

hyperfine --warmup 2 \
  -n "brindle du --json" "'$brindle' du --json '$tree' >/dev/null" \
  -n "brindle du --files" "'$brindle' du --files '$tree' >/dev/null" \
  -n "du -ab | sort -n" "du -ab '$tree' | sort -n | tail -15 >/dev/null"
echo

head -c 268435456 /dev/urandom >"$work/big.bin"
mkdir -p "$work/parts" "$work/gnu"
hyperfine --warmup 1 --runs 5 \
  --prepare "rm -f '$work'/parts/* '$work'/gnu/*" \
  -n "brindle split --size 32MB" "'$brindle' split '$work/big.bin' --size 32MB -o '$work/parts' >/dev/null" \
  -n "split -b 32M + sha256sum" "split -b 32M -d -a 3 '$work/big.bin' '$work/gnu/big.bin.' && sha256sum '$work/big.bin' >/dev/null"
echo
"$brindle" split "$work/big.bin" --size 32MB -o "$work/parts" >/dev/null
hyperfine --warmup 1 --runs 5 \
  --prepare "rm -f '$work/joined.bin' '$work/cat.bin'" \
  -n "brindle split --join" "'$brindle' split --join '$work/parts/big.bin.001' -o '$work/joined.bin' >/dev/null" \
  -n "cat + sha256sum" "cat '$work'/parts/big.bin.0* >'$work/cat.bin' && sha256sum '$work/cat.bin' >/dev/null"
