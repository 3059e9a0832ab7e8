#!/usr/bin/env bash
# The installed layout of the manual pages (cmake/install_man_pages.cmake) on small fixtures:
# pages compressed without a name or time inside, an alias page turned into a link, a short name
# without a page linked from the program's help, and a broken alias page refused.
#
#   install_man_pages_test.sh <cmake> <install_man_pages.cmake>
set -euo pipefail
cmake=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A stand-in for the program: its help lists two commands with their short names.
cat >"$work/brindle" <<'HELP'
#!/bin/sh
printf 'Usage:\n  brindle <command>\n\nText\n  word-counter   (wc)     Count words\n  hash-generator (hash)   Print checksums\n\n  mcp            Serve these tools\n'
HELP
chmod +x "$work/brindle"
mkdir "$work/man"
for page in brindle brindle-word-counter brindle-hash-generator brindle-mcp; do
  printf '.TH %s 1\n.SH NAME\n%s \\- a page\n' "$page" "$page" >"$work/man/$page.1"
done
printf '.so man1/brindle-word-counter.1\n' >"$work/man/brindle-wc.1"  # an alias page

layout() { "$cmake" -DMAN_DIR="$work/man" -DOUT_DIR="$work/$1" -DBRINDLE="$work/brindle" -P "$script"; }
layout out >/dev/null

# file, and what it must be: a page (compressed copy of the source) or a link to a page.
cases=(
  "brindle.1.gz page"
  "brindle-word-counter.1.gz page"
  "brindle-mcp.1.gz page"
  "brindle-wc.1.gz link:brindle-word-counter.1.gz"
  "brindle-hash.1.gz link:brindle-hash-generator.1.gz"
)
for c in "${cases[@]}"; do
  read -r file want <<<"$c"
  path="$work/out/$file"
  case "$want" in
    page)
      [ -f "$path" ] && [ ! -L "$path" ] || fail "$file is not a page"
      cmp -s <(gzip -dc "$path") "$work/man/${file%.gz}" || fail "$file does not hold its page"
      # gzip -n: no file name (flag byte 0) and no time stamp (bytes 4 to 7) in the header.
      [ "$(od -An -tx1 -j3 -N5 "$path" | tr -d ' \n')" = 0000000000 ] || fail "$file has a name or a time inside"
      ;;
    link:*)
      [ "$(readlink "$path")" = "${want#link:}" ] || fail "$file links to '$(readlink "$path")', not ${want#link:}"
      ;;
  esac
done
[ "$(ls "$work/out" | wc -l)" = 6 ] || fail "the layout holds $(ls "$work/out" | tr '\n' ' ')"

# The same pages give the same bytes, whatever their time stamps.
touch -d '2001-01-01' "$work/man"/*.1
layout again >/dev/null
for f in brindle.1.gz brindle-mcp.1.gz; do cmp -s "$work/out/$f" "$work/again/$f" || fail "$f changed"; done

# An alias page that names a page that is not there, or itself, is refused, and so is a command
# without a page.
printf '.so man1/brindle-nothing.1\n' >"$work/man/brindle-x.1"
if layout bad >/dev/null 2>&1; then fail "an alias page of a missing page was accepted"; fi
printf '.so man1/brindle-x.1\n' >"$work/man/brindle-x.1"
if layout bad >/dev/null 2>&1; then fail "an alias page of itself was accepted"; fi
rm "$work/man/brindle-x.1" "$work/man/brindle-hash-generator.1"
if layout bad >/dev/null 2>&1; then fail "a command without a page was accepted"; fi
echo "the manual pages are laid out as installed"
