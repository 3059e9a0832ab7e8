"""The scripted session of the snapshot comparison: every case, in the order they run.

Cases run one after the other in the same scratch folder (the fixtures of fixtures.sh), so a
later case sees what an earlier one wrote (rename --apply, then --undo). Paths are relative to
that folder. A case's tags name the masks of scripts/snapshot it needs (random output).
"""

# Usage errors of each command beside the unknown flag every command gets: a flag missing its
# value, a bad value of a closed list, a bad number, a missing operand. A command that has no
# such flag has no such case.
USAGE_ERRORS = {
    "compress-image": [["pics/photo.jpg", "-q"], ["-q", "101", "pics/photo.jpg"],
                       ["--max", "200XB", "pics/photo.jpg"], ["--width", "wide", "pics/photo.jpg"],
                       []],
    "resize-image": [["pics/shot.png", "--width"], ["--width", "-5", "pics/shot.png"],
                     ["--percent", "x", "pics/shot.png"], ["pics/shot.png"], ["--width", "10"]],
    "convert-image": [["pics/shot.png", "--to"], ["--to", "bmp2", "pics/shot.png"],
                      ["--to", "jpg", "-q", "abc", "pics/shot.png"], ["pics/shot.png"]],
    "remove-photo-location": [["pics/photo.jpg", "-o"], ["--jobs", "0", "pics/photo.jpg"],
                              ["--jobs", "many", "pics/photo.jpg"], []],
    "images-to-pdf": [["pics/scan.jpg", "--page"], ["--page", "a5", "pics/scan.jpg"],
                      ["--margin", "x", "pics/scan.jpg"], []],
    "find-duplicate-files": [["tree", "--min-size"], ["--min-size", "1QB", "tree"],
                             ["--min-size", "-3", "tree"]],
    "batch-rename-files": [["ren", "--pattern"], ["--start", "x", "--pattern", "{n}", "ren"],
                           ["--pattern", "{n:0}{ext}", "ren"], ["--pattern", "{nope}", "ren"],
                           ["ren"], ["--pattern", "a{n}", "--find", "x", "ren"]],
    "folder-size-analyzer": [["tree", "-n"], ["-n", "x", "tree"], ["-n", "-1", "tree"]],
    "file-type-checker": [[]],
    "split-file": [["split/blob.bin", "--size"], ["--size", "0", "split/blob.bin"],
                   ["--size", "12ZB", "split/blob.bin"], ["split/blob.bin"]],
    "word-counter": [["--json=yes", "text/essay.txt"]],
    "case-converter": [["text/keys.txt", "--to"], ["--to", "shouty", "text/keys.txt"],
                       ["--to", "upper", "--lang", "xx", "text/keys.txt"], ["text/keys.txt"]],
    "remove-duplicate-lines": [["--trim=1", "text/dups.txt"]],
    "json-formatter": [["data/doc.json", "-i"], ["-i", "17", "data/doc.json"],
                       ["-i", "x", "data/doc.json"], ["--tab", "-m", "data/doc.json"]],
    "csv-to-json": [["data/table.csv", "-d"], ["-d", "xy", "data/table.csv"]],
    "base64-encode-decode": [["text/hello.txt", "-o"]],
    "hash-generator": [["text/hello.txt", "--algo"], ["--algo", "sha3", "text/hello.txt"],
                       ["--check"]],
    "password-generator": [["--length"], ["--length", "3"], ["--count", "x"], ["--count", "1001"],
                           ["--words", "0"], ["--no-lower", "--no-upper", "--no-digits",
                                              "--no-symbols"]],
    "uuid-generator": [["--count"], ["--count", "0"], ["--count", "100001"], ["--count", "1e3"],
                       ["extra"]],
    "qr-code-generator": [["hi", "--level"], ["--level", "X", "hi"], ["--size", "x", "hi"],
                          ["--security", "foo", "--wifi", "net", "--password", "p"], []],
}

# What a usage case of these commands prints when it is no error after all is random.
RANDOM_OUTPUT = {"password-generator": ("password",), "uuid-generator": ("uuid",)}


def help_and_usage(run, commands):
    run("no-arguments")
    run("help")
    run("help-flag", "--help")
    run("version", "--version", tags=("version",))
    run("unknown-command", "frobnicate")
    run("help-unknown-command", "help", "frobnicate")
    run("near-miss-command", "hsh")
    run("help-lost-output", "help", stdout="/dev/full")
    for long_name, alias in commands:
        run("help-" + long_name, "help", long_name)
        run("help-alias-" + alias, "help", alias)
        run("flag-help-" + long_name, long_name, "--help")
        run("short-help-" + alias, alias, "-h")
        run("unknown-flag-" + long_name, long_name, "--no-such-flag")
        for i, args in enumerate(USAGE_ERRORS.get(long_name, [])):
            run("usage-%s-%d" % (long_name, i + 1), long_name, *args,
                tags=RANDOM_OUTPUT.get(long_name, ()))
    run("mcp-help", "mcp", "--help")
    run("mcp-unknown-flag", "mcp", "--no-such-flag")
    run("mcp-allow-missing", "mcp", "--allow")
    run("mcp-allow-not-a-folder", "mcp", "--allow", "text/hello.txt")


def images(run):
    run("compress-jpeg", "compress-image", "pics/photo.jpg", "-o", "out/")
    run("compress-png-json", "compress", "--json", "pics/shot.png", "-o", "out/shot-small.png")
    run("compress-exists", "compress", "pics/photo.jpg", "-o", "out/photo.jpg")
    run("compress-force-max", "compress", "--force", "--max", "3KB", "--width", "100",
        "pics/photo.jpg", "-o", "out/photo.jpg")
    run("compress-not-a-picture", "compress", "pics/fake.jpg", "-o", "out/")
    run("compress-missing", "compress", "pics/none.jpg")
    run("compress-stdout", "compress", "-q", "50", "pics/scan.jpg", "-o", "-")
    run("compress-stdin", "compress", "-", "-o", "-", stdin="pics/shot.png")
    run("compress-lost-output", "compress", "pics/scan.jpg", "-o", "-", stdout="/dev/full")
    run("compress-default-name", "compress", "--jobs", "2", "pics/scan.jpg", "pics/shot.png")
    run("resize-width", "resize-image", "--width", "40", "pics/photo.jpg", "pics/shot.png",
        "-o", "out/resized/")
    run("resize-collides", "resize", "--width", "40", "pics/photo.jpg", "-o", "out/")
    run("resize-exact-json", "resize", "--json", "--width", "30", "--height", "30", "--exact",
        "pics/shot.png", "-o", "out/exact.png")
    run("resize-percent", "resize", "--percent", "50", "pics/tile.webp", "pics/anim.gif",
        "-o", "out/resized/")
    run("resize-folder-target-is-file", "resize", "--width", "10", "pics/shot.png",
        "-o", "text/hello.txt/")
    for to in ("jpg", "png", "gif"):
        run("convert-to-" + to, "convert-image", "--to", to, "pics/shot.png", "pics/tile.webp",
            "pics/anim.gif", "-o", "out/converted/")
    run("convert-collides", "convert", "--to", "png", "pics/tile.webp", "-o", "out/converted/")
    run("convert-json", "convert", "--json", "--to", "png", "pics/photo.jpg", "-o",
        "out/photo-converted.png")
    run("convert-heic", "convert", "--to", "jpg", "pics/photo.heic", "-o", "out/from-heic.jpg")
    run("strip-check", "remove-photo-location", "--check", "pics/photo.jpg", "pics/shot.png",
        "pics/photo.heic", "pics/tile.webp")
    run("strip-check-json", "strip", "--check", "--json", "pics/photo.jpg")
    run("strip-write", "strip", "pics/photo.jpg", "pics/tile.webp", "-o", "out/clean/")
    run("strip-default-name-json", "strip", "--json", "pics/photo.jpg")
    run("strip-check-cleaned", "strip", "--check", "pics/photo-clean.jpg")
    run("strip-heic", "strip", "pics/photo.heic", "-o", "out/clean.heic")
    run("pdf-fit", "images-to-pdf", "pics/scan.jpg", "pics/shot.png", "-o", "out/fit.pdf")
    run("pdf-a4-json", "img2pdf", "--json", "--page", "a4", "--margin", "15", "-q", "70",
        "pics/photo.jpg", "pics/anim.gif", "-o", "out/a4.pdf")
    run("pdf-default-name", "img2pdf", "pics/scan.jpg")
    run("pdf-exists", "img2pdf", "pics/scan.jpg")
    run("pdf-bad-input", "img2pdf", "pics/fake.jpg", "-o", "out/bad.pdf")


def files(run):
    run("dupes", "find-duplicate-files", "tree")
    run("dupes-json", "dupes", "--json", "tree", "ren")
    run("dupes-min-size", "dupes", "--min-size", "1KB", "tree")
    run("dupes-missing", "dupes", "nowhere")
    run("dupes-a-file", "dupes", "text/hello.txt")
    run("du", "folder-size-analyzer", "tree")
    run("du-files-json", "du", "--json", "--files", "-n", "3", "tree")
    run("du-files", "du", "--files", "-n", "2", "pics")
    run("du-two-folders", "du", "tree", "pics")
    run("du-missing", "du", "nowhere")
    run("filetype", "file-type-checker", "pics/photo.jpg", "pics/fake.jpg", "tree/doc.pdf",
        "tree/sub/renamed.txt", "data/doc.json", "split/blob.bin")
    run("filetype-recursive-json", "filetype", "-r", "--json", "tree")
    run("filetype-strict", "filetype", "--strict", "tree/sub/renamed.txt")
    run("filetype-folder-not-recursive", "filetype", "tree")
    run("filetype-stdin", "filetype", "-", stdin="pics/shot.png")
    run("filetype-devices", "filetype", "/dev/null", "/dev/zero")
    run("du-link-loop", "du", "--files", "loop")
    run("dupes-link-loop", "dupes", "loop")
    run("filetype-link-loop", "filetype", "-r", "loop")
    run("rename-plan", "batch-rename-files", "--pattern", "trip-{n:3}{ext}", "ren")
    run("rename-plan-json", "rename", "--json", "--find", "IMG_", "--replace", "holiday-",
        "--lower", "ren")
    run("rename-taken-plan", "rename", "--pattern", "{taken}-{time}{ext}", "ren/holiday.jpg")
    run("rename-date-start", "rename", "--pattern", "{date}-{n}{ext}", "--start", "7",
        "ren/Notes.TXT")
    run("rename-apply", "rename", "--pattern", "trip-{n:3}{ext}", "--lower", "--apply",
        "--journal", "out/trip.journal", "ren")
    run("rename-apply-again-collides", "rename", "--pattern", "same{ext}", "--apply", "ren")
    run("rename-undo", "rename", "--undo", "out/trip.journal")
    run("rename-undo-again", "rename", "--undo", "out/trip.journal")
    run("rename-then-name-taken", "rename", "--find", "a", "--replace", "z", "--apply",
        "--journal", "out/taken.journal", "taken/a.txt", "taken/c.txt")
    run("rename-undo-name-taken", "rename", "--undo", "out/taken.journal",
        create={"taken/a.txt": b"a newcomer\n"})
    run("rename-apply-default-journal-json", "rename", "--json", "--find", "IMG_",
        "--replace", "img-", "--apply", "ren")
    run("rename-undo-missing-journal", "rename", "--undo", "out/none.journal")
    run("rename-undo-not-a-journal", "rename", "--undo", "text/hello.txt")
    run("split", "split-file", "--size", "64KB", "split/blob.bin", "-o", "out/parts")
    run("split-json", "split", "--json", "--size", "100000", "split/blob.bin")
    run("split-exists", "split", "--size", "64KB", "split/blob.bin", "-o", "out/parts")
    run("join", "split", "--join", "out/parts/blob.bin.001", "-o", "out/joined.bin")
    run("join-json-force", "split", "--join", "--json", "--force", "out/parts/blob.bin.001",
        "-o", "out/joined.bin")
    run("join-not-a-part", "split", "--join", "split/blob.bin")
    run("join-missing-part", "split", "--join", "split/nothing.001")
    run("split-gap-remove", "split", "--size", "64KB", "split/blob.bin", "-o", "out/gap")
    run("join-gap", "split", "--join", "out/gap/blob.bin.001", "-o", "out/gap-joined.bin",
        remove=("out/gap/blob.bin.002",))
    run("join-to-full-disk", "split", "--join", "out/parts/blob.bin.001", "-o", "/dev/full")


def text(run):
    run("wc", "word-counter", "text/essay.txt")
    run("wc-json-several", "wc", "--json", "text/essay.txt", "text/keys.txt", "text/utf16.txt")
    run("wc-stdin", "wc", stdin=b"one two three. four\n")
    run("wc-refuses-picture", "wc", "pics/photo.jpg")
    run("wc-broken-utf8", "wc", "text/broken.txt")
    run("wc-missing", "wc", "text/none.txt")
    for to in ("upper", "lower", "title", "sentence", "camel", "pascal", "snake", "kebab",
               "constant"):
        run("case-" + to, "case-converter", "--to", to, "text/keys.txt")
    run("case-turkish", "case", "--to", "upper", "--lang", "tr", "text/keys.txt")
    run("case-stdin", "case", "--to", "title", stdin=b"hello world\r\nsecond line")
    run("case-lost-output", "case", "--to", "upper", "text/essay.txt", stdout="/dev/full")
    run("dedupe", "remove-duplicate-lines", "text/dups.txt")
    run("dedupe-all-flags", "dedupe", "-i", "--trim", "--keep-empty", "text/dups.txt")
    run("dedupe-stdin", "dedupe", stdin=b"a\nb\na\r\nb\n")
    run("dedupe-folder", "dedupe", "tree")
    run("json", "json-formatter", "data/doc.json")
    run("json-sort-indent", "json", "--sort-keys", "--indent", "4", "data/doc.json")
    run("json-minify", "json", "-m", "data/doc.json")
    run("json-tab", "json", "--tab", "data/doc.json")
    run("json-lines", "json", "--lines", "data/lines.jsonl")
    run("json-bad", "json", "data/bad.json")
    run("json-stdin", "json", stdin=b'[1,{"k":"v"}]')
    run("json-empty-stdin", "json")
    run("csv2json", "csv-to-json", "data/table.csv")
    run("csv2json-types", "csv2json", "--types", "data/table.csv")
    run("csv2json-ndjson-delimiter", "csv2json", "-n", "-d", ";", "data/semi.csv")
    run("csv2json-several", "csv2json", "-t", "data/table.csv", "data/semi.csv")
    run("csv2json-broken", "csv2json", "data/broken.csv")
    run("b64-encode", "base64-encode-decode", "text/hello.txt")
    run("b64-decode", "b64", "-d", "text/hello.b64")
    run("b64-url-stdin", "b64", "--url", stdin=b"\xfb\xff\xfe subjects?")
    run("b64-round-trip-out", "b64", "pics/shot.png", "-o", "out/shot.b64")
    run("b64-round-trip-back", "b64", "-d", "out/shot.b64", "-o", "out/shot-back.png")
    run("b64-exists", "b64", "pics/shot.png", "-o", "out/shot.b64")
    run("b64-bad", "b64", "-d", "text/bad.b64")
    run("b64-lost-output", "b64", "split/blob.bin", stdout="/dev/full")
    run("b64-to-full-disk", "b64", "split/blob.bin", "-o", "/dev/full")


def data_and_generators(run):
    run("hash", "hash-generator", "text/hello.txt", "split/blob.bin")
    for algo in ("md5", "sha1", "sha512"):
        run("hash-" + algo, "hash", "--algo", algo, "text/hello.txt")
    run("hash-all-json", "hash", "--all", "--json", "text/hello.txt", "pics/shot.png")
    run("hash-stdin", "hash", stdin=b"abc")
    run("hash-folder", "hash", "tree")
    run("hash-write-sums", "hash", "text/hello.txt", "text/essay.txt", "data/doc.json",
        stdout="out/SHA256SUMS")
    run("hash-check", "hash", "-c", "out/SHA256SUMS")
    run("hash-check-json", "hash", "--check", "out/SHA256SUMS", "--json")
    run("hash-check-bad", "hash", "-c", "text/essay.txt")
    run("hash-check-mismatch-and-missing", "hash", "-c", "data/sums-wrong")
    run("hash-check-ignore-missing", "hash", "-c", "data/sums-wrong", "--ignore-missing")
    run("hash-missing", "hash", "text/none.txt")
    run("hash-devices", "hash", "/dev/null", "--algo", "md5")
    run("wc-json-devices", "wc", "--json", "/dev/null")
    run("json-devices", "json", "/dev/null")
    run("pw", "password-generator", tags=("password",))
    run("pw-options", "pw", "--length", "32", "--count", "3", "--no-symbols",
        "--avoid-lookalikes", tags=("password",))
    run("pw-digits-only", "pw", "--no-lower", "--no-upper", "--no-symbols", "-l", "6",
        tags=("password",))
    run("pw-words", "pw", "--words", "5", "--capitalize", "--add-digit", "--sep", "dot",
        tags=("passphrase",))
    run("pw-words-own-sep", "pw", "--words", "3", "--sep", "+", "--count", "2",
        tags=("passphrase",))
    run("uuid", "uuid-generator", tags=("uuid",))
    run("uuid-v7-count", "uuid", "--v7", "--count", "3", tags=("uuid",))
    run("uuid-upper-no-hyphens", "uuid", "--upper", "--no-hyphens", "--count", "2",
        tags=("uuid",))
    run("qr-terminal", "qr-code-generator", "https://brindle.tools/")
    run("qr-png", "qr", "--quiet", "--size", "200", "--level", "H", "hello", "-o",
        "out/code.png")
    run("qr-svg", "qr", "-q", "hello", "-o", "out/code.svg")
    run("qr-exists", "qr", "-q", "hello", "-o", "out/code.svg")
    run("qr-wifi", "qr", "--wifi", "Home 5G", "--password", "purple; rabbit", "--hidden",
        "-o", "out/wifi.svg")
    run("qr-too-long", "qr", "-q", "x" * 8000)
    run("qr-bad-extension", "qr", "-q", "hello", "-o", "out/code.txt")


def request(number, method, params=None):
    message = {"jsonrpc": "2.0", "id": number, "method": method}
    if params is not None:
        message["params"] = params
    return message


def call(number, tool, arguments):
    return request(number, "tools/call", {"name": tool, "arguments": arguments})


def mcp(recorder):
    hello = [
        request(1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "snapshot", "version": "1"}}),
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
    ]
    recorder.mcp("mcp-session", ["--allow", "out"], hello + [
        request(2, "tools/list"),
        request(3, "ping"),
        call(4, "brindle_hash-generator", {"files": ["../text/hello.txt"]}),
        call(5, "brindle_hash-generator", {"files": ["/etc/hostname"]}),
        call(13, "brindle_hash-generator", {"files": ["code.svg"], "algo": "md5"}),
        call(6, "brindle_qr-code-generator", {"text": "from the assistant",
                                              "output": "mcp-code.svg"}),
        call(7, "brindle_qr-code-generator", {"text": "again", "output": "mcp-code.svg"}),
        call(8, "brindle_json-formatter", {"text": "{\"b\":1,\"a\":[true]}", "sort-keys": True}),
        call(9, "brindle_uuid-generator", {"count": "many"}),
        call(10, "brindle_no-such-tool", {}),
        request(11, "no/such/method"),
        call(12, "brindle_case-converter", {"text": "hello there", "to": "constant"}),
        '{"jsonrpc":"2.0","id":14,"method":"ping"',
        call(15, "brindle_split-file", {"file": "../split/blob.bin", "size": "64KB"}),
        call(16, "brindle_base64-encode-decode", {"text": "aGk=", "decode": True}),
    ])
    recorder.mcp("mcp-read-only", ["--allow", "out", "--read-only"], hello + [
        call(2, "brindle_qr-code-generator", {"text": "x", "output": "ro.svg"}),
        call(3, "brindle_word-counter", {"text": "one two"}),
    ])
    recorder.mcp("mcp-before-initialize", ["--allow", "out"], [
        request(1, "tools/list"),
    ])
    recorder.mcp("mcp-no-folder", [], hello + [
        call(2, "brindle_hash-generator", {"files": ["text/hello.txt"]}),
        call(3, "brindle_password-generator", {"length": 12}),
    ], tags=("password-json",))


def session(recorder, commands):
    run = recorder.run
    help_and_usage(run, commands)
    images(run)
    files(run)
    text(run)
    data_and_generators(run)
    mcp(recorder)
