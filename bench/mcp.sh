#!/usr/bin/env bash
# The assistant server's round trip: 1000 tools/call requests of hash-generator on a small file
# through one `brindle mcp` process, beside 1000 sha256sum processes on the same file, in one
# hyperfine run. Prints hyperfine's table and calls per second for each.
#
#   bench/mcp.sh [path/to/brindle] [calls, 1000 by default]
#
# Needs hyperfine and coreutils.
set -euo pipefail

. "$(dirname "$0")/common.sh"
calls=${2:-1000}
bench_start mcp.sh "${1:-}" sha256sum

mkdir "$work/A"
head -c 4096 /dev/urandom >"$work/A/small.bin"
{
  printf '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}}\n'
  for i in $(seq "$calls"); do
    printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"brindle_hash-generator","arguments":{"files":["small.bin"]}}}\n' "$i"
  done
} >"$work/requests.jsonl"
# The same answers every time: check once that every call came back without an error.
answers=$(cd "$work/A" && "$brindle" mcp --allow . <"$work/requests.jsonl")
ok=$(grep -c '"isError":false' <<<"$answers" || true)
if [ "$ok" -ne "$calls" ]; then
  echo "bench/mcp.sh: only $ok of $calls calls succeeded" >&2
  exit 1
fi
printf '#!/bin/sh\nfor i in $(seq %d); do sha256sum small.bin; done >/dev/null\n' "$calls" >"$work/processes.sh"

cd "$work/A"
hyperfine --warmup 1 --runs 5 --export-csv "$work/mcp.csv" \
  -n "brindle mcp: $calls calls in one process" "'$brindle' mcp --allow . <'$work/requests.jsonl' >/dev/null" \
  -n "sha256sum: $calls processes" "sh '$work/processes.sh'"
echo
awk -F, -v calls="$calls" 'NR > 1 {
  gsub(/"/, "", $1)
  printf "  %-50s %8.0f calls/s\n", $1, calls / $2
}' "$work/mcp.csv"
echo
uptime
