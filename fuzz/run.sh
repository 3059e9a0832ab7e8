#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 600), starting from
# the seeds in fuzz/seeds/<target>. Prints one line per target with its executions per second.
# Usage: bash fuzz/run.sh [SECONDS] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
build=${BUILD:-build-fuzz}
bash scripts/setup --fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBRINDLE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" .cpp); targets+=("${n%_fuzz}"); done
fi
mkdir -p fuzz/corpus-work fuzz/out
for t in "${targets[@]}"; do
  work=fuzz/corpus-work/$t
  mkdir -p "$work"
  [ -d "fuzz/seeds/$t" ] && cp -n fuzz/seeds/"$t"/* "$work"/ 2>/dev/null || true
  log=fuzz/out/$t.log
  if LSAN_OPTIONS=suppressions=fuzz/lsan-suppressions.txt "$build/${t}_fuzz" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix=fuzz/out/"$t"- "$work" >"$log" 2>&1; then status=ok; else status=FOUND; fi
  runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$t: $status, ${runs:-?} runs in ${secs}s, $(( ${runs:-0} / secs )) exec/s"
done
