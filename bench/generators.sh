#!/usr/bin/env bash
# Generators side by side with the tools people reach for instead: `brindle uuid` beside uuidgen
# and Python's uuid module, `brindle pw` beside pwgen, `brindle qr` beside qrencode (PNG and SVG).
#
#   bench/generators.sh [path/to/brindle]
#
# Needs hyperfine; uuidgen (uuid-runtime), pwgen, qrencode and python3 are used when present.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start generators.sh "${1:-}"
cd "$work"

bench() { hyperfine --warmup 2 --runs 20 -N "$@" 2>/dev/null || hyperfine --warmup 2 --runs 20 "$@"; echo; }

# One UUID per start: what a script pays per call.
one=("$brindle uuid")
have uuidgen && one+=("uuidgen -r")
bench "${one[@]}"

# 100000 UUIDs in one run.
bulk=("$brindle uuid --count 100000" "$brindle uuid --v7 --count 100000")
have python3 && bulk+=("python3 -c 'import uuid, sys; sys.stdout.write(\"\".join(f\"{uuid.uuid4()}\\n\" for _ in range(100000)))'")
hyperfine --warmup 1 --runs 10 --output=pipe "${bulk[@]}"
echo

# 1000 passwords of 32 characters from all four sets.
pw=("$brindle pw --length 32 --count 1000")
have pwgen && pw+=("pwgen -s -y -c -n 32 1000")
bench "${pw[@]}"

url=https://brindle.tools/qr-code-generator
qr=("$brindle qr -q --force -o code.png $url" "$brindle qr -q --force -o code.svg $url")
have qrencode && qr+=("qrencode -l M -s 17 -o ref.png $url" "qrencode -l M -t SVG -o ref.svg $url")
bench "${qr[@]}"
