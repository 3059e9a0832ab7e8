#!/usr/bin/env python3
"""Runs the snapshot session (cases.py) against one brindle program and records every case.

    session.py BRINDLE SCRATCH RECORD COMMANDS

BRINDLE is the program, SCRATCH the folder the cases run in (already holding the fixtures),
RECORD an empty folder that receives one subfolder per case, COMMANDS a file with one line
"long-name alias" per command (from `brindle help` of the older program). Each case's record
holds: argv, rc (the exit code, "timeout" or "signal N"), stdout, stderr, tags (the masks the
case asks for) and files (every entry of SCRATCH the case created, changed or removed; a text
file's content, any other file's SHA-256 and size).
"""

import hashlib
import os
import queue
import stat
import subprocess
import sys
import threading

import cases

# A case that runs longer is stopped and recorded as "timeout": a hang is a difference too.
CASE_TIMEOUT_SECONDS = 120
# Written files up to this size that decode as UTF-8 are recorded as text, so that a difference
# shows as lines; bigger or binary files are recorded by hash.
MAX_TEXT_FILE = 64 * 1024


def snapshot_tree(root):
    """Maps each path under root to (kind, mode, links, content-key) for comparing before/after."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in dirs + sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", mode, 1, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ("folder", mode, 0, "")
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[rel] = ("file", mode, st.st_nlink, digest)
            else:
                entries[rel] = ("other", mode, st.st_nlink, "")
    return entries


def describe_file(path):
    with open(path, "rb") as f:
        data = f.read()
    version = os.environ.get("SNAPSHOT_MASK_VERSION")
    if len(data) <= MAX_TEXT_FILE and b"\0" not in data:
        try:
            text = data.decode("utf-8")
            return "  | " + "\n  | ".join(text.split("\n"))
        except UnicodeDecodeError:
            pass
    if version:
        # The two programs state different versions: a binary file naming its writer (a PDF's
        # Producer) is hashed with the version replaced, like the text outputs are masked.
        data = data.replace(version.encode(), b"<version>")
    return "  sha256 %s, %d bytes" % (hashlib.sha256(data).hexdigest(), len(data))


def describe_changes(root, before, after):
    lines = []
    for rel in sorted(set(before) | set(after)):
        old, new = before.get(rel), after.get(rel)
        if old == new:
            continue
        shown = "".join(c if c.isprintable() else "\\x%02x" % (ord(c) & 0xFF) for c in rel)
        if new is None:
            lines.append("removed %s" % shown)
            continue
        kind, mode, links, key = new
        what = "created" if old is None else "changed"
        head = "%s %s %s %o" % (what, kind, shown, mode)
        if kind == "file":
            lines.append("%s links %d" % (head, links))
            lines.append(describe_file(os.path.join(root, rel)))
        elif kind == "link":
            lines.append("%s -> %s" % (head, key))
        else:
            lines.append(head)
    return "\n".join(lines) + ("\n" if lines else "")


class Recorder:
    def __init__(self, program, scratch, record):
        self.program = program
        self.scratch = scratch
        self.record = record
        self.count = 0
        self.names = set()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(os.path.dirname(scratch), "home"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "TERM": "dumb",
        }

    def _folder(self, name, argv, tags):
        if name in self.names:
            raise SystemExit("snapshot: two cases named %s" % name)
        self.names.add(name)
        self.count += 1
        folder = os.path.join(self.record, "%03d-%s" % (self.count, name))
        os.mkdir(folder)
        with open(os.path.join(folder, "argv"), "w") as f:
            f.write(" ".join(argv) + "\n")
        with open(os.path.join(folder, "tags"), "w") as f:
            f.write("".join(t + "\n" for t in tags))
        return folder

    def _finish(self, folder, rc, out, err, before):
        for name, data in (("stdout", out), ("stderr", err)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "rc"), "w") as f:
            f.write(rc + "\n")
        with open(os.path.join(folder, "files"), "w") as f:
            f.write(describe_changes(self.scratch, before, snapshot_tree(self.scratch)))

    @staticmethod
    def _rc(code):
        return "signal %d" % -code if code < 0 else str(code)

    def run(self, name, *args, stdin=None, stdout=None, tags=(), remove=(), create=None):
        """One run of the program: stdin is bytes or a path (default: empty), stdout a path
        to write into instead of capturing (/dev/full: lost output). Before it, the paths in
        remove are removed and the files in create (path: bytes) are written, unrecorded."""
        argv = ["brindle", *args]
        folder = self._folder(name, argv, tags)
        for path in remove:
            os.remove(os.path.join(self.scratch, path))
        for path, data in (create or {}).items():
            with open(os.path.join(self.scratch, path), "wb") as f:
                f.write(data)
        before = snapshot_tree(self.scratch)
        feed, stdin_file = (stdin, None) if isinstance(stdin, bytes) or stdin is None else (None, stdin)
        in_handle = open(os.path.join(self.scratch, stdin_file), "rb") if stdin_file else subprocess.PIPE
        out_handle = open(os.path.join(self.scratch, stdout), "wb") if stdout else subprocess.PIPE
        try:
            proc = subprocess.Popen([self.program, *args], cwd=self.scratch, env=self.env,
                                    stdin=in_handle, stdout=out_handle, stderr=subprocess.PIPE)
            try:
                feed = None if stdin_file else (feed or b"")
                out, err = proc.communicate(feed, timeout=CASE_TIMEOUT_SECONDS)
                rc = self._rc(proc.returncode)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
                rc = "timeout"
        finally:
            for handle in (in_handle, out_handle):
                if handle is not subprocess.PIPE:
                    handle.close()
        self._finish(folder, rc, out or b"", err or b"", before)

    def mcp(self, name, args, messages, tags=()):
        """An assistant session over stdio: each message is written as one line; after a
        request (a message with an id, or a line of text) the answers are read up to the one
        with that id. Then standard input is closed and the server must end."""
        import json

        argv = ["brindle", "mcp", *args]
        folder = self._folder(name, argv, tags)
        before = snapshot_tree(self.scratch)
        proc = subprocess.Popen([self.program, "mcp", *args], cwd=self.scratch, env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        lines = queue.Queue()
        errors = []
        threading.Thread(target=lambda: [lines.put(l) for l in iter(proc.stdout.readline, b"")]
                         + [lines.put(None)], daemon=True).start()
        threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True).start()
        out = []
        rc = None
        for message in messages:
            # A message given as text is written as it is (a broken line) and awaits the one
            # answer such a line gets.
            raw = message if isinstance(message, str) else json.dumps(message, ensure_ascii=False)
            proc.stdin.write((raw + "\n").encode())
            proc.stdin.flush()
            if isinstance(message, str):
                message = {"id": None}
            elif "id" not in message:
                continue
            while True:
                try:
                    line = lines.get(timeout=CASE_TIMEOUT_SECONDS)
                except queue.Empty:
                    rc = "timeout"
                    break
                if line is None:
                    break
                out.append(line)
                try:
                    if json.loads(line).get("id") == message["id"]:
                        break
                except ValueError:
                    pass
            if rc or line is None:
                break
        proc.stdin.close()
        try:
            proc.wait(timeout=CASE_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            rc = "timeout"
        while True:
            line = lines.get()
            if line is None:
                break
            out.append(line)
        for _ in range(50):
            if errors:
                break
            threading.Event().wait(0.1)
        self._finish(folder, rc or self._rc(proc.returncode), b"".join(out),
                     errors[0] if errors else b"", before)


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    program, scratch, record, commands_file = sys.argv[1:]
    with open(commands_file) as f:
        commands = [line.split() for line in f if line.strip()]
    recorder = Recorder(os.path.abspath(program), os.path.abspath(scratch),
                        os.path.abspath(record))
    cases.session(recorder, commands)


if __name__ == "__main__":
    main()
