# The shared start of the benchmark scripts (sourced by them, not run).
#
#   bench_start NAME BRINDLE [TOOL...]
#
# Makes $brindle the absolute path of a built binary (BRINDLE, or build/brindle when empty),
# stops with a message when it or hyperfine or a TOOL is missing, and makes a scratch folder
# $work that goes away when the script ends.

have() { command -v "$1" >/dev/null; }

bench_start() {
  local name=$1 tool
  brindle=${2:-build/brindle}
  shift 2
  if [ ! -x "$brindle" ]; then
    echo "bench/$name: no brindle binary at $brindle (build with -DCMAKE_BUILD_TYPE=Release)" >&2
    exit 1
  fi
  brindle=$(cd "$(dirname "$brindle")" && pwd)/$(basename "$brindle")
  for tool in hyperfine "$@"; do
    have "$tool" || { echo "bench/$name: $tool is not installed" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# Makes $im ImageMagick's convert, which the picture scripts use to make their inputs, and stops
# with a message when it is missing.
bench_need_imagemagick() {
  im=/usr/bin/convert
  [ -x "$im" ] || { echo "bench/$1: ImageMagick (/usr/bin/convert) is not installed" >&2; exit 1; }
}

# Runs hyperfine on the commands and prints each one's throughput over BYTES of input.
#
#   bench_rate NAME BYTES WIDTH COMMAND...
#
# NAME names the CSV kept in $work; WIDTH is the width of the command column.
bench_rate() {
  local name=$1 bytes=$2 width=$3
  shift 3
  hyperfine --warmup 1 --runs 5 --export-csv "$work/$name.csv" "$@"
  echo
  awk -F, -v bytes="$bytes" -v width="$width" 'NR > 1 {
    gsub(/"/, "", $1)
    printf "  %-*s %8.1f MB/s\n", width, $1, bytes / 1048576 / $2
  }' "$work/$name.csv"
  echo
}
