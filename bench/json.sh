#!/usr/bin/env bash
# JSON and CSV throughput: `brindle json --minify` beside `jq -c .`, `brindle json` beside `jq .`,
# and `brindle csv2json` beside Python's csv and json modules, on generated files (about 50 MB of JSON
# by default, a CSV of the same records).
#
#   bench/json.sh [path/to/brindle] [size in MB]
#
# Needs hyperfine, jq and awk; python3 for the CSV comparison. Prints hyperfine's tables and MB/s for brindle.
set -euo pipefail

. "$(dirname "$0")/common.sh"
size_mb=${2:-50}
bench_start json.sh "${1:-}" jq awk

# Records of mixed shapes, indented as editors write them; about 235 bytes each.
records=$((size_mb * 1024 * 1024 / 235))
awk -v n="$records" 'BEGIN {
  srand(42); print "[";
  for (i = 0; i < n; i++) {
    printf "  {\n    \"id\": %d,\n    \"name\": \"user %d \\u00e9t\\u00e9\",\n", i, i;
    printf "    \"email\": \"u%d@example.com\",\n    \"score\": %.3f,\n", i, rand() * 100;
    printf "    \"tags\": [\"alpha\", \"beta\", \"gamma\"],\n    \"active\": %s,\n", (i % 2 ? "true" : "false");
    printf "    \"nested\": {\"x\": 1.50, \"y\": null, \"z\": [1, 2, 3]}\n  }%s\n", (i + 1 < n ? "," : "");
  }
  print "]" }' >"$work/big.json"
awk -v n="$records" 'BEGIN {
  srand(42); print "id,name,email,score,active,note";
  for (i = 0; i < n; i++)
    printf "%d,user %d,u%d@example.com,%.3f,%s,\"said \"\"hi\"\", then left\"\n", i, i, i, rand() * 100, (i % 2 ? "true" : "false");
  }' >"$work/big.csv"

json_mb=$(awk -v b="$(wc -c <"$work/big.json")" 'BEGIN { printf "%.1f", b / 1048576 }')
csv_mb=$(awk -v b="$(wc -c <"$work/big.csv")" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "JSON file: $json_mb MB, CSV file: $csv_mb MB"

hyperfine --warmup 1 --runs 5 --export-json "$work/min.json" \
  -n "brindle json --minify" "$brindle json --minify $work/big.json >/dev/null" \
  -n "jq -c ." "jq -c . $work/big.json >/dev/null"
hyperfine --warmup 1 --runs 5 --export-json "$work/fmt.json" \
  -n "brindle json" "$brindle json $work/big.json >/dev/null" \
  -n "brindle json --sort-keys" "$brindle json --sort-keys $work/big.json >/dev/null" \
  -n "jq ." "jq . $work/big.json >/dev/null"
csv_runs=(-n "brindle csv2json" "$brindle csv2json $work/big.csv >/dev/null")
if command -v python3 >/dev/null; then
  cat >"$work/csv2json.py" <<'PY'
import csv, json, sys
with open(sys.argv[1], newline="") as f:
    json.dump(list(csv.DictReader(f)), sys.stdout, indent=2, ensure_ascii=False)
PY
  csv_runs+=(-n "python3 csv.DictReader + json.dump" "python3 $work/csv2json.py $work/big.csv >/dev/null")
fi
hyperfine --warmup 1 --runs 5 --export-json "$work/csv.json" "${csv_runs[@]}"

# Throughput by wall time and by CPU time (user + system): on a busy machine the second is the
# steadier figure.
rate() {
  jq -r --arg mb "$2" '.results[] | "\(.command): \(($mb | tonumber) / .mean | . * 10 | round / 10) MB/s wall, \(($mb | tonumber) / (.user + .system) | . * 10 | round / 10) MB/s CPU"' "$1"
}
rate "$work/min.json" "$json_mb"
rate "$work/fmt.json" "$json_mb"
rate "$work/csv.json" "$csv_mb"
