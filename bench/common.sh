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
