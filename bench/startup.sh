#!/usr/bin/env bash
# Start-up time: `brindle uuid` beside uuidgen, and `brindle hash` of a 1 KB file beside
# sha256sum, side by side in one run; then the shared libraries the loader has to resolve.
# The goal is brindle's start within 1.5 times uuidgen's.
#
#   bench/startup.sh [path/to/brindle]
#
# Needs hyperfine, uuidgen (uuid-runtime) and coreutils.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start startup.sh "${1:-}" uuidgen sha256sum
cd "$work"
head -c 1024 /dev/urandom >one-kb.bin

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# -N: no shell in between, so the figures are the programs' own.
hyperfine -N --warmup 20 --runs 300 --export-csv uuid.csv "$brindle uuid" "uuidgen -r"
hyperfine -N --warmup 20 --runs 300 --export-csv hash.csv "$brindle hash one-kb.bin" "sha256sum one-kb.bin"
echo
awk -F, 'FNR > 1 { gsub(/"/, "", $1); printf "  %-50s %6.2f ms\n", $1, $2 * 1000 }' uuid.csv hash.csv
ratio=$(awk -F, 'FNR == 2 { b = $2 } FNR == 3 { u = $2 } END { printf "%.2f", b / u }' uuid.csv)
echo "  brindle uuid / uuidgen: ${ratio}x (goal: at most 1.5x)"
echo
echo "shared libraries of $brindle:"
ldd "$brindle" | sed 's/ (0x[0-9a-f]*)$//; s/^/  /'
