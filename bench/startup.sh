#!/usr/bin/env bash
# Start-up time: `brindle uuid` beside uuidgen, and `brindle hash` of a 1 KB file beside
# sha256sum, side by side in one run; then the shared libraries the loader has to resolve.
# The goal is brindle's start within 1.5 times uuidgen's.
#
#   bench/startup.sh [path/to/brindle]
#
# Needs hyperfine, uuidgen (uuid-runtime) and coreutils.
#
# Measured on 2026-12-31, 15 cores at a load of 11 (a machine shared with other builds; one
# hyperfine run, 500 runs each, side by side), mean wall time of a start:
#   uuidgen -r                                                         0.97 ms
#   brindle uuid, Debian's shared libraries (the package)              2.80 ms   2.9x uuidgen
#   brindle uuid, static archives (-DBRINDLE_STATIC_LIBS=ON)           1.06 ms   1.1x
#   a C++ program that does nothing, shared C++ runtime                1.36 ms   1.4x
#     the same, linked to libjpeg, libpng, libtiff, libwebp and zlib   2.20 ms   2.3x
#     the same, linked to every library brindle links                  2.51 ms   2.6x
# and this script at that load: the package 3.30 ms against uuidgen's 0.97 (3.4x; hash of 1 KB
# 4.45 ms against sha256sum's 0.96), the static build 1.11 ms (1.13x; hash 1.13 ms).
# At a load of 13, before libcrypto was opened on first use: 5.05 ms against 3.37 ms after.
# The goal of 1.5x is met by the static build only. The package's floor is the picture libraries
# it must take from the system: libtiff alone brings libLerc, libjbig, libzstd, liblzma,
# libdeflate and the shared C++ runtime (LD_DEBUG=statistics, the loader's own count, median of
# 61 starts: 633,000 cycles for the do-nothing program with the picture libraries, 639,000 for
# brindle, 162,000 for the static build). What was cut: libcrypto, opened by the first digest
# (data/digest.cpp), which took 600,000 of those cycles. Left linked: re2, qrcodegencpp, giflib,
# libwebpdemux and utf8proc, 0.3 ms together (2.51 against 2.20 ms), re2 and qrcodegencpp with C++
# interfaces that dlopen cannot take. -Wl,--as-needed changes nothing (every library is used),
# nor does -Wl,-O1; lazy binding stays, as -z now costs 0.1 ms (3.49 against 3.37 ms at load 13).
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
