#!/usr/bin/env python3
"""Checks the snapshot comparison on records made here: what the masks of scripts/snapshot
hide, what they must not hide, and the exit status.

    python3 scripts/snapshot-session/test_compare.py
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SNAPSHOT = os.path.join(HERE, "..", "snapshot")


def masks_of_snapshot():
    """The masking rules exactly as scripts/snapshot writes them for compare.py."""
    with open(SNAPSHOT) as f:
        script = f.read()
    return re.search(r"masks=\$\(cat <<'EOF'\n(.*?)\nEOF\n", script, re.S).group(1)


def write_record(root, case, stdout=b"", stderr=b"", rc="0", files="", tags=()):
    folder = os.path.join(root, case)
    os.makedirs(folder)
    for name, data in (("stdout", stdout), ("stderr", stderr), ("files", files.encode()),
                       ("rc", (rc + "\n").encode()), ("argv", b"brindle x\n"),
                       ("tags", "".join(t + "\n" for t in tags).encode())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class CompareTest(unittest.TestCase):
    def compare(self, old, new, tags=()):
        """Runs compare.py on one case recorded twice; returns (exit status, its output)."""
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "masks"), "w") as f:
                f.write(masks_of_snapshot() + "\n")
            for side, record in (("old", old), ("new", new)):
                write_record(os.path.join(work, side), "001-case", tags=tags, **record)
            done = subprocess.run([sys.executable, os.path.join(HERE, "compare.py"),
                                   os.path.join(work, "masks"), os.path.join(work, "old"),
                                   os.path.join(work, "new")], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_masked_random_output_compares_equal(self):
        cases = [
            ("uuid", b"2550876c-09b0-41f4-8504-a24bf14617a3\n",
             b"0a1f2e3d-4c5b-4a69-9788-1234567890ab\n"),
            ("uuid", b"6E36653593DB4FAF8AEC54CEACE3D9BD\n", b"0123456789AB4CDEA0123456789ABCDE\n"),
            ("password", b"V257?ftjBXQ(#g?Hr2W0\n", b"aB3$aB3$aB3$aB3$aB3$\n"),
            ("passphrase", b"Marble.Carol.Lava.Bucket.Petal2\n", b"Sound.Rookie.Dolphin.Chorus.Ox4\n"),
        ]
        for tag, old, new in cases:
            with self.subTest(tag=tag, old=old):
                status, out = self.compare({"stdout": old}, {"stdout": new}, tags=(tag,))
                self.assertEqual(status, 0, out)

    def test_masks_keep_what_is_not_random(self):
        cases = [
            # A version 4 UUID against a version 7 one.
            ("uuid", b"2550876c-09b0-41f4-8504-a24bf14617a3\n",
             b"2550876c-09b0-71f4-8504-a24bf14617a3\n"),
            # A variant outside RFC 9562's.
            ("uuid", b"2550876c-09b0-41f4-8504-a24bf14617a3\n",
             b"2550876c-09b0-41f4-c504-a24bf14617a3\n"),
            # A password one character longer, or without its digits.
            ("password", b"V257?ftjBXQ(#g?Hr2W0\n", b"V257?ftjBXQ(#g?Hr2W0x\n"),
            ("password", b"V257?ftjBXQ(#g?Hr2W0\n", b"Vabc?ftjBXQ(#g?HrxWy\n"),
            # A passphrase with a word fewer, or another separator.
            ("passphrase", b"Marble.Carol.Lava2\n", b"Marble.Carol2\n"),
            ("passphrase", b"Marble.Carol.Lava2\n", b"Marble-Carol-Lava2\n"),
            # A UUID where no mask for UUIDs was asked for.
            ("", b"2550876c-09b0-41f4-8504-a24bf14617a3\n",
             b"0a1f2e3d-4c5b-4a69-9788-1234567890ab\n"),
        ]
        for tag, old, new in cases:
            with self.subTest(tag=tag, new=new):
                status, out = self.compare({"stdout": old}, {"stdout": new}, tags=(tag,))
                self.assertEqual(status, 10, out)
                self.assertIn("1 different", out)

    def test_a_journal_compares_without_its_identities(self):
        journal = ("created file ren/.brindle-rename-20261231-%s.journal 644 links 1\n"
                   "  | job 0 65024 %d /s/ren/a /s/ren/.brindle-rename-%d-0 /s/ren/b\n")
        status, out = self.compare({"files": journal % ("195529", 11388546, 5254)},
                                   {"files": journal % ("201002", 99, 17)})
        self.assertEqual(status, 0, out)
        status, out = self.compare({"files": journal % ("195529", 1, 2)},
                                   {"files": journal.replace("/s/ren/b", "/s/ren/c")
                                    % ("195529", 1, 2)})
        self.assertEqual(status, 10, out)

    def test_one_character_of_a_message_is_a_difference_with_its_diff(self):
        status, out = self.compare({"stderr": b"brindle: a already exists\n", "rc": "1"},
                                   {"stderr": b"brindle: a already exist\n", "rc": "1"})
        self.assertEqual(status, 10)
        self.assertIn("-brindle: a already exists\n+brindle: a already exist\n", out)
        self.assertIn("snapshot: 1 cases, 0 identical, 1 different", out)

    def test_exit_code_binary_output_and_a_missing_line_end_count(self):
        cases = [
            ({"rc": "0"}, {"rc": "1"}),
            ({"stdout": b"\x89PNG\0\1"}, {"stdout": b"\x89PNG\0\2"}),
            ({"stdout": b"last line\n"}, {"stdout": b"last line"}),
            ({"stdout": b"\xff\xfe"}, {"stdout": b"\xff\xfd"}),
        ]
        for old, new in cases:
            with self.subTest(old=old, new=new):
                status, out = self.compare(old, new)
                self.assertEqual(status, 10, out)

    def test_a_broken_rule_is_an_error_not_a_difference(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "masks"), "w") as f:
                f.write("all ::: ( ::: x\n")
            for side in ("old", "new"):
                write_record(os.path.join(work, side), "001-case")
            done = subprocess.run([sys.executable, os.path.join(HERE, "compare.py"),
                                   os.path.join(work, "masks"), os.path.join(work, "old"),
                                   os.path.join(work, "new")], capture_output=True)
            self.assertNotIn(done.returncode, (0, 10))


if __name__ == "__main__":
    unittest.main()
