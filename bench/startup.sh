#!/usr/bin/env bash
# Start-up time: `brindle uuid` beside uuidgen, and `brindle hash` of a 1 KB file beside
# sha256sum, side by side in one run; then the shared libraries the loader has to resolve.
# The goal is brindle's start within 1.5 times uuidgen's.
#
#   bench/startup.sh [path/to/brindle]
#
# Needs hyperfine, uuidgen (uuid-runtime) and coreutils.
#
# Measured on 2026-12-31, 15 cores at a load of 13 (a machine shared with other builds, so the
# figures are noisy; one hyperfine run, 500 runs each, side by side), `brindle uuid`:
#   uuidgen -r                                         1.23 ms wall  1.11 ms cpu
#   brindle, Debian's shared libraries (the package)   3.37 ms       3.23 ms   2.7x uuidgen
#     the same, linked with -z now                     3.49 ms       3.34 ms
#     the same, libcrypto linked rather than opened    5.05 ms       4.84 ms   4.1x
#   brindle, static archives (-DBRINDLE_STATIC_LIBS=ON)  1.24 ms  1.10 ms   1.0x
# At a load of 18: uuidgen 1.17 ms, the package 3.98 ms (3.4x), the static build 1.78 ms.
# The goal of 1.5x is met by the static build only. The package's floor is the picture libraries
# it must take from the system: a C++ program that does nothing, linked to libjpeg, libpng,
# libtiff, libwebp and zlib, starts in 2.3 ms (load 9), as libtiff brings libLerc, libjbig, libzstd,
# liblzma, libdeflate and the shared C++ runtime (the loader's own count, LD_DEBUG=statistics,
# median of 61 starts: 633,000 cycles for that program, 639,000 for brindle, 162,000 for the
# static build). What was cut: libcrypto, opened by the first digest (data/digest.cpp), which
# took 600,000 of those cycles. Not worth cutting: re2, qrcodegencpp, giflib, libwebpdemux and
# utf8proc, together within the noise of the loader's count; -Wl,--as-needed (every library is
# used) and -Wl,-O1 (no change). Lazy binding stays: -z now costs 0.1 ms.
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
