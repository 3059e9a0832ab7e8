#!/usr/bin/env bash
# Text throughput: `brindle wc` beside GNU wc, `brindle case --to upper` beside tr, and
# `brindle b64` beside coreutils base64 (both ways), on about 100 MB of generated prose (mostly English, with accented words, Chinese, Japanese, Thai, emoji
# and blank-line paragraphs).
#
#   bench/text.sh [path/to/brindle] [size in MB]
#
# Needs hyperfine and awk. Prints hyperfine's tables and MB/s per command.
set -euo pipefail

. "$(dirname "$0")/common.sh"
size_mb=${2:-100}
bench_start text.sh "${1:-}"
prose=$work/prose.txt

# About 1 MB of varied sentences, then copies of it up to the wanted size.
awk 'BEGIN {
  srand(42)
  n = split("the of and to in is was that for it with as his on be at by had not are but from " \
    "or have an they which one you were all we her she there would their will when who him been " \
    "has more if no out so said what up its about into than them can only other new some could " \
    "time these two may then do first any my now such like our over man me even most made after " \
    "also did many before must through back years where much your way well-known don'\''t " \
    "rock-and-roll naïve café résumé façade Zürich São Paulo déjà vu 3.14 e.g. 2026 42", w, " ")
  m = split("東京に住んでいます 你好世界 漢字かな交じり文 สวัสดีครับ ภาษาไทย 👍🏽 👨‍👩‍👧 🇫🇷", x, " ")
  bytes = 0
  while (bytes < 1048576) {
    words = 8 + int(rand() * 14)
    s = ""
    for (i = 0; i < words; i++) {
      t = (rand() < 0.03) ? x[1 + int(rand() * m)] : w[1 + int(rand() * n)]
      s = s (i ? " " : "") t
    }
    s = toupper(substr(s, 1, 1)) substr(s, 2)
    r = rand()
    s = s ((r < 0.8) ? ". " : (r < 0.9) ? "? " : "! ")
    if (rand() < 0.12) s = s "\n\n"
    printf "%s", s
    bytes += length(s)
  }
  printf "\n"
}' >"$work/seed.txt"

seed_bytes=$(wc -c <"$work/seed.txt")
copies=$(( size_mb * 1048576 / seed_bytes + 1 ))
for _ in $(seq "$copies"); do cat "$work/seed.txt"; done >"$prose"
bytes=$(wc -c <"$prose")
echo "input: $prose, $bytes bytes"
echo

export LC_ALL=C.UTF-8
run() { bench_rate "$1" "$bytes" 52 "${@:2}"; }  # name, then hyperfine commands

run wc \
  "$brindle wc $prose" \
  "wc $prose" \
  "wc -m -w $prose"

run case \
  "$brindle case --to upper $prose >/dev/null" \
  "tr a-z A-Z <$prose >/dev/null"

base64 -w0 "$prose" >"$work/prose.b64"
run b64 \
  "$brindle b64 $prose >/dev/null" \
  "base64 -w0 $prose >/dev/null" \
  "$brindle b64 -d $work/prose.b64 >/dev/null" \
  "base64 -d $work/prose.b64 >/dev/null"
