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
# Wall time, and user + system time, which a busy machine disturbs less.
awk -F, 'FNR > 1 { gsub(/"/, "", $1); printf "  %-50s %6.2f ms wall %6.2f ms cpu\n", $1, $2 * 1000, ($5 + $6) * 1000 }' \
  uuid.csv hash.csv
awk -F, 'FNR == 2 { bw = $2; bc = $5 + $6 } FNR == 3 { uw = $2; uc = $5 + $6 }
  END { printf "  brindle uuid / uuidgen: %.2fx wall, %.2fx cpu (goal: at most 1.5x)\n", bw / uw, bc / uc }' uuid.csv
echo
echo "shared libraries of $brindle:"
ldd "$brindle" | sed 's/ (0x[0-9a-f]*)$//; s/^/  /'
