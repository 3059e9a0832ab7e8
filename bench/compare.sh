#!/usr/bin/env bash
# Two builds of brindle side by side on the same generated inputs, one hyperfine run per command,
# to show that a restructuring left the speed alone:
#
#   bench/compare.sh OLD_BRINDLE NEW_BRINDLE      (RUNS=8 by default)
#
# Needs hyperfine and python3. Prints the mean wall time of each build and the change.
set -euo pipefail

. "$(dirname "$0")/common.sh"
[ -x "${1:-}" ] || { echo "bench/compare.sh: no old brindle binary at ${1:-(none given)}" >&2; exit 1; }
old=$(realpath "$1")
bench_start compare.sh "${2:-}" python3
new=$brindle
cd "$work"
head -c $((128<<20)) /dev/urandom > big.bin
python3 - <<'PY'
import random, json
random.seed(7)
words = ["alpha","beta","gamma","delta","photo","file","text","brindle","über","naïve","日本"]
with open("text.txt","w") as f:
    for i in range(400000):
        f.write(" ".join(random.choice(words) for _ in range(12)) + (". " if i%3 else "\n"))
rows = [{"id": i, "name": "n%d" % i, "v": random.random(), "ok": i%2==0, "tags": ["a","b"]} for i in range(200000)]
json.dump(rows, open("data.json","w"))
with open("table.csv","w") as f:
    f.write("id,name,value,flag\n")
    for i in range(300000): f.write("%d,name %d,%f,%s\n" % (i, i, random.random(), "true" if i%2 else "false"))
PY
mkdir tree; for d in $(seq 1 40); do mkdir -p tree/d$d/e; for f in $(seq 1 100); do head -c $((f*37)) big.bin > tree/d$d/e/f$f; done; done
cp -r tree/d1 tree/copy1
"$new" convert-image --help >/dev/null
python3 -c "
import zlib,struct
def png(w,h,path):
    raw=b''.join(b'\x00'+bytes(v for x in range(w) for v in ((x*7+y*3)%256,(x*y)%256,(x+y)%256)) for y in range(h))
    def ch(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
    open(path,'wb').write(b'\x89PNG\r\n\x1a\n'+ch(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))+ch(b'IDAT',zlib.compress(raw,6))+ch(b'IEND',b''))
png(1600,1200,'pic.png')"
"$new" convert-image --to jpg pic.png -o pic.jpg >/dev/null
run() { local name=$1; shift; hyperfine -N --warmup 1 --runs ${RUNS:-8} --export-csv "$name.csv" \
  -n "before $name" "$old $*" -n "after $name" "$new $*" >/dev/null 2>&1 || echo "failed: $name";
  awk -F, -v n="$name" 'FNR==2{b=$2} FNR==3{a=$2} END{printf "  %-12s before %8.1f ms  after %8.1f ms  (%+.1f%%)\n", n, b*1000, a*1000, (a-b)/b*100}' "$name.csv"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
run sha256 hash big.bin
run wc word-counter text.txt
run case case-converter --to snake text.txt
run dedupe remove-duplicate-lines text.txt
run b64 base64-encode-decode big.bin
run json json-formatter data.json
run csv2json csv-to-json table.csv
run dupes find-duplicate-files tree
run du folder-size-analyzer tree
run filetype file-type-checker -r tree
run compress compress-image --force -o out.jpg pic.jpg
run resize resize-image --force --width 800 -o small.png pic.png
run strip remove-photo-location --check pic.jpg
run uuid uuid-generator
RUNS=100 run uuid100 uuid-generator
