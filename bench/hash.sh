#!/usr/bin/env bash
# Checksums and base64 throughput: `brindle hash` beside sha256sum / md5sum / sha512sum on a
# generated file (1 GB by default), `brindle b64` beside coreutils base64 (encoding and decoding),
# and `brindle dedupe` beside the usual awk one-liner.
#
#   bench/hash.sh [path/to/brindle] [size in MB for the checksum file]
#
# Needs hyperfine, coreutils and awk. Prints hyperfine's tables and MB/s per command.
set -euo pipefail

. "$(dirname "$0")/common.sh"
size_mb=${2:-1024}
bench_start hash.sh "${1:-}"

# Incompressible bytes: 8 MB from the random source, repeated up to the wanted size.
head -c 8388608 /dev/urandom >"$work/seed.bin"
copies=$(( (size_mb + 7) / 8 ))
for _ in $(seq "$copies"); do cat "$work/seed.bin"; done | head -c $(( size_mb * 1048576 )) >"$work/big.bin"

# A smaller input for base64 and dedupe, which hold their whole input in memory (256 MB at most).
small_mb=$(( size_mb < 256 ? size_mb : 256 ))
head -c $(( small_mb * 1048576 )) "$work/big.bin" >"$work/mid.bin"
base64 -w0 "$work/mid.bin" >"$work/mid.b64"
base64 "$work/mid.bin" >"$work/mid.wrapped"
# Lines with many repeats: 2 million lines out of 200,000 distinct ones.
awk 'BEGIN { srand(7); for (i = 0; i < 2000000; i++) printf "user%06d@example.com\n", int(rand() * 200000) }' \
  >"$work/lines.txt"

run() { bench_rate "$1" "$2" 60 "${@:3}"; }  # name, bytes, then hyperfine commands

big=$(wc -c <"$work/big.bin")
mid=$(wc -c <"$work/mid.bin")
echo "checksum input: $big bytes; base64 input: $mid bytes"
echo

run sha256 "$big" \
  "$brindle hash --algo sha256 $work/big.bin" \
  "sha256sum $work/big.bin"

run md5 "$big" \
  "$brindle hash --algo md5 $work/big.bin" \
  "md5sum $work/big.bin"

run sha512 "$big" \
  "$brindle hash --algo sha512 $work/big.bin" \
  "sha512sum $work/big.bin"

# Four digests from one read against four tools reading the file four times.
run all "$big" \
  "$brindle hash --all $work/big.bin" \
  "md5sum $work/big.bin; sha1sum $work/big.bin; sha256sum $work/big.bin; sha512sum $work/big.bin"

run b64-encode "$mid" \
  "$brindle b64 $work/mid.bin >/dev/null" \
  "base64 -w0 $work/mid.bin >/dev/null"

run b64-decode "$mid" \
  "$brindle b64 -d $work/mid.b64 >/dev/null" \
  "base64 -d $work/mid.b64 >/dev/null" \
  "$brindle b64 -d $work/mid.wrapped >/dev/null" \
  "base64 -d $work/mid.wrapped >/dev/null"

lines=$(wc -c <"$work/lines.txt")
run dedupe "$lines" \
  "$brindle dedupe $work/lines.txt >/dev/null 2>&1" \
  "awk '!seen[\$0]++' $work/lines.txt >/dev/null"
