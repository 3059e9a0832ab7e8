#!/usr/bin/env python3
"""Compares the records of two session runs (session.py) after masking, case by case.

    compare.py MASKS OLD_RECORD NEW_RECORD [MAX_SHOWN]

MASKS holds the masking rules, one a line: "TAG ::: REGEX ::: REPLACEMENT" (lines starting
with # and blank lines are skipped). A rule applies to the stdout, stderr and written files of
every case when TAG is "all", else only to the cases tagged TAG. The replacement may use \\1
for a group, {len} for the length of group 1 and {classes} for the kinds of character in group
1 (a: lower case, A: upper case, 9: digits, #: anything else) and {shape} for group 1 with
each capitalised word as W, each other word as w and each digit as 9. Prints a unified diff of the
first MAX_SHOWN differing cases (default 5) and a summary; exits 0 when every case is
identical, DIFFERENT (10) when any case differs, anything else when it could not compare.
"""

import difflib
import hashlib
import os
import re
import sys

# Standard output up to this size that decodes as UTF-8 is compared as text (a difference shows
# as lines); anything else is compared by its SHA-256.
MAX_TEXT_OUTPUT = 256 * 1024
# Lines of one case's diff printed before cutting it short.
MAX_DIFF_LINES = 60
# The exit status for "cases differ", apart from 1, which is Python's own on an uncaught error.
DIFFERENT = 10


def load_rules(path):
    rules = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split(" ::: ")
            if len(parts) != 3:
                raise SystemExit("snapshot: masking rule %d is not TAG ::: REGEX ::: REPLACEMENT"
                                 % number)
            rules.append((parts[0].strip(), re.compile(parts[1], re.M), parts[2]))
    return rules


def classes(text):
    found = ""
    for name, test in (("a", str.islower), ("A", str.isupper), ("9", str.isdigit)):
        if any(test(c) for c in text):
            found += name
    if any(not (c.islower() or c.isupper() or c.isdigit()) for c in text):
        found += "#"
    return found


def shape(text):
    text = re.sub("[A-Z][a-z]*", "W", text)
    return re.sub("[0-9]", "9", re.sub("[a-z]+", "w", text))


def replacer(template):
    def replace(match):
        first = match.group(1) if match.re.groups else match.group(0)
        out = match.expand(template) if "\\" in template else template
        out = out.replace("{len}", str(len(first))).replace("{classes}", classes(first))
        return out.replace("{shape}", shape(first))
    return replace


def mask(text, rules, tags):
    for tag, pattern, template in rules:
        if tag == "all" or tag in tags:
            text = pattern.sub(replacer(template), text)
    return text


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def shown_output(data):
    if len(data) <= MAX_TEXT_OUTPUT and b"\0" not in data:
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            pass
    return "(binary) sha256 %s, %d bytes\n" % (hashlib.sha256(data).hexdigest(), len(data))


def normalized(folder, rules):
    """One case's record as text with the masks applied: what the two runs must agree on."""
    tags = set(read(folder, "tags").decode().split())
    parts = []
    for name in ("stdout", "stderr", "files"):
        body = shown_output(read(folder, name))
        if body and not body.endswith("\n"):
            body += "\n(no line end)\n"
        parts.append("--- %s\n%s" % (name, mask(body, rules, tags)))
    head = "$ %sexit %s" % (read(folder, "argv").decode(), read(folder, "rc").decode())
    return (head + "".join(parts)).splitlines(keepends=True)


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    rules = load_rules(sys.argv[1])
    old_root, new_root = sys.argv[2], sys.argv[3]
    max_shown = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    old_cases, new_cases = sorted(os.listdir(old_root)), sorted(os.listdir(new_root))
    different = []
    for case in sorted(set(old_cases) | set(new_cases)):
        old = normalized(os.path.join(old_root, case), rules) if case in old_cases else []
        new = normalized(os.path.join(new_root, case), rules) if case in new_cases else []
        if old != new:
            different.append(case)
            if len(different) <= max_shown:
                diff = list(difflib.unified_diff(old, new, "old/" + case, "new/" + case))
                sys.stdout.writelines(diff[:MAX_DIFF_LINES])
                if len(diff) > MAX_DIFF_LINES:
                    print("... (%d more lines of this diff)" % (len(diff) - MAX_DIFF_LINES))
                if diff and not diff[min(len(diff), MAX_DIFF_LINES) - 1].endswith("\n"):
                    print()
    total = len(set(old_cases) | set(new_cases))
    if len(different) > max_shown:
        print("... and %d more different cases: %s" % (len(different) - max_shown,
                                                       " ".join(different[max_shown:])))
    print("snapshot: %d cases, %d identical, %d different" % (total, total - len(different),
                                                               len(different)))
    return DIFFERENT if different else 0


if __name__ == "__main__":
    sys.exit(main())
