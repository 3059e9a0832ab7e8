#!/usr/bin/env bash
# Peak memory of `brindle filetype -r` over a very large tree, in table and --json form, beside
# file(1) over the same files: 200,000 small text files in 20 folders by default. The tree is made
# with split(1), one line a file, so making it takes seconds, not minutes.
#
#   bench/filetype_memory.sh [path/to/brindle] [number of files]
#
# Needs hyperfine, file and GNU time (/usr/bin/time). Prints the peak resident size of each run
# (the "Maximum resident set size" of time -v) and the wall times.
set -euo pipefail

. "$(dirname "$0")/common.sh"
count=${2:-200000}
bench_start filetype_memory.sh "${1:-}" file /usr/bin/time
tree=$work/tree
folders=20
per=$(((count + folders - 1) / folders))
for f in $(seq 1 $folders); do
  mkdir -p "$tree/folder$f"
  seq 1 "$per" | sed "s/^/line of text number /" |
    (cd "$tree/folder$f" && split -l 1 -a 6 -d --additional-suffix=.txt - note-)
done
echo "input: $(find "$tree" -type f | wc -l) files in $folders folders, $(du -sh "$tree" | cut -f1)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The command's own output goes to /dev/null; time -v writes its report to a file.
peak_run() {
  local name=$1
  shift
  local log=$work/time.log
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  awk -F': ' -v n="$name" '/Maximum resident set size/ { kb = $2 } /Elapsed \(wall clock\)/ { wall = $2 }
    END { printf "%-34s peak %7.1f MB  (%s wall)\n", n, kb / 1024, wall }' "$log"
}
peak_run "brindle filetype -r" "$brindle" filetype -r "$tree"
peak_run "brindle filetype -r --json" "$brindle" filetype -r --json "$tree"
peak_run "file --mime-type (find | xargs)" sh -c "find '$tree' -type f -print0 | xargs -0 file --mime-type"
echo

hyperfine --warmup 1 --runs "${RUNS:-3}" --ignore-failure \
  -n "brindle filetype -r" "'$brindle' filetype -r '$tree' >/dev/null" \
  -n "brindle filetype -r --json" "'$brindle' filetype -r --json '$tree' >/dev/null 2>&1"
