#!/usr/bin/env bash
# The assistant server, in one hyperfine run per job:
#  1. 1000 tools/call requests of hash-generator on a small file through one `brindle mcp` process,
#     beside 1000 sha256sum processes on the same file;
#  2. the jobs brindle and the reference filesystem server (@modelcontextprotocol/server-filesystem,
#     pinned in bench/mcp-peers) both do, 200 calls each through one server process: listing a
#     folder (folder-size-analyzer / list_directory), reading a text file (remove-duplicate-lines of
#     a file of distinct lines / read_text_file) and writing a file (base64-encode-decode with an
#     output / write_file);
#  3. 30 photos compressed in one tools/call beside the same command on the command line.
# Prints hyperfine's tables, calls per second for the first two, and the machine's load.
#
#   bench/mcp.sh [path/to/brindle] [calls for job 1, 1000 by default]
#
# Needs hyperfine, coreutils, Node.js with npm (the filesystem server is installed into a cache
# folder from the npm registry on the first run) and ImageMagick for the photos.
set -euo pipefail

. "$(dirname "$0")/common.sh"
peers_src=$(cd "$(dirname "$0")/mcp-peers" && pwd)
calls=${2:-1000}
bench_start mcp.sh "${1:-}" sha256sum node npm
bench_need_imagemagick mcp.sh

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
initialized='{"jsonrpc":"2.0","method":"notifications/initialized"}'
# requests FILE COUNT NAME ARGUMENTS: an initialize, then COUNT calls of tool NAME; @N@ in
# ARGUMENTS becomes the number of the call.
requests() {
  { echo "$init"; echo "$initialized"
    for i in $(seq "$2"); do
      printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' "$i" "$3" "${4//@N@/$i}"
    done
  } >"$1"
}
# expect_ok ANSWERS COUNT: every call came back without an error.
expect_ok() {
  local ok
  ok=$(grep -c '"id":[1-9]' <<<"$1" || true)
  local bad
  bad=$(grep -c '"isError":true' <<<"$1" || true)
  if [ "$ok" -ne "$2" ] || [ "$bad" -ne 0 ]; then
    echo "bench/mcp.sh: $ok of $2 calls answered, $bad with an error" >&2
    head -c 600 <<<"$1" >&2
    exit 1
  fi
}

# --- 1. Round trips against processes ---------------------------------------------------------
mkdir "$work/A"
head -c 4096 /dev/urandom >"$work/A/small.bin"
requests "$work/hash.jsonl" "$calls" brindle_hash-generator '{"files":["small.bin"]}'
expect_ok "$(cd "$work/A" && "$brindle" mcp --allow . <"$work/hash.jsonl")" "$calls"
printf '#!/bin/sh\nfor i in $(seq %d); do sha256sum small.bin; done >/dev/null\n' "$calls" >"$work/processes.sh"
(cd "$work/A" && hyperfine --warmup 1 --runs 5 --export-csv "$work/mcp.csv" \
  -n "brindle mcp: $calls calls in one process" "'$brindle' mcp --allow . <'$work/hash.jsonl' >/dev/null" \
  -n "sha256sum: $calls processes" "sh '$work/processes.sh'")
echo
awk -F, -v calls="$calls" 'NR > 1 { gsub(/"/, "", $1); printf "  %-50s %8.0f calls/s\n", $1, calls / $2 }' "$work/mcp.csv"
echo

# --- 2. Beside the reference filesystem server -----------------------------------------------
cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/brindle-bench/mcp-peers
if ! cmp -s "$peers_src/package-lock.json" "$cache/package-lock.json" || [ ! -d "$cache/node_modules" ]; then
  rm -rf "$cache" && mkdir -p "$cache"
  cp "$peers_src/package.json" "$peers_src/package-lock.json" "$cache/"
  (cd "$cache" && npm ci --no-audit --no-fund --silent)
fi
fs_server="$cache/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js"
peer_calls=200
F="$work/F"
mkdir "$F"
for i in $(seq 1 100); do echo "entry $i" >"$F/file$i.txt"; done
seq 1 2000 | sed 's/^/line /' >"$F/notes.txt"
requests "$work/b-list.jsonl" $peer_calls brindle_folder-size-analyzer '{"folder":"."}'
requests "$work/f-list.jsonl" $peer_calls list_directory "{\"path\":\"$F\"}"
requests "$work/b-read.jsonl" $peer_calls brindle_remove-duplicate-lines '{"files":["notes.txt"]}'
requests "$work/f-read.jsonl" $peer_calls read_text_file "{\"path\":\"$F/notes.txt\"}"
requests "$work/b-write.jsonl" $peer_calls brindle_base64-encode-decode '{"files":["file1.txt"],"output":"out/@N@.b64"}'
requests "$work/f-write.jsonl" $peer_calls write_file "{\"path\":\"$F/out/@N@.b64\",\"content\":\"ZW50cnkgMQo=\\n\"}"
# Each written file is new: the output folder is emptied before every run.
for job in list read write; do
  rm -rf "$F/out" && mkdir "$F/out"
  expect_ok "$(cd "$F" && "$brindle" mcp --allow . <"$work/b-$job.jsonl")" $peer_calls
  rm -rf "$F/out" && mkdir "$F/out"
  expect_ok "$(node "$fs_server" "$F" <"$work/f-$job.jsonl" 2>/dev/null)" $peer_calls
done
for job in list read write; do
  (cd "$F" && hyperfine --warmup 1 --runs 5 --export-csv "$work/$job.csv" --prepare "rm -rf out && mkdir out" \
    -n "brindle mcp: $peer_calls ${job} calls" "'$brindle' mcp --allow . <'$work/b-$job.jsonl' >/dev/null" \
    -n "server-filesystem: $peer_calls ${job} calls" "node '$fs_server' '$F' <'$work/f-$job.jsonl' >/dev/null 2>&1")
  awk -F, -v calls=$peer_calls 'NR > 1 { gsub(/"/, "", $1); printf "  %-50s %8.0f calls/s\n", $1, calls / $2 }' "$work/$job.csv"
  echo
done

# --- 3. Thirty photos in one call ------------------------------------------------------------
P="$work/P"
mkdir "$P"
(cd "$P" && "$im" -size 400x300 -seed 5 plasma:fractal -blur 0x1 -resize 2000x1500! -quality 92 base.jpg)
names=()
for i in $(seq -w 1 30); do cp "$P/base.jpg" "$P/photo$i.jpg"; names+=("\"photo$i.jpg\""); done
rm "$P/base.jpg"
list=$(IFS=,; echo "${names[*]}")
requests "$work/photos.jsonl" 1 brindle_compress-image "{\"files\":[$list],\"quality\":60,\"output\":\"out/\"}"
expect_ok "$(cd "$P" && "$brindle" mcp --allow . <"$work/photos.jsonl")" 1
(cd "$P" && hyperfine --warmup 1 --runs 5 --prepare "rm -rf '$P/out'" \
  -n "brindle mcp: 30 photos in one tools/call" "'$brindle' mcp --allow . <'$work/photos.jsonl' >/dev/null" \
  -n "brindle compress: 30 photos on the command line" "'$brindle' compress photo*.jpg -q 60 -o out/ >/dev/null")
echo
uptime
