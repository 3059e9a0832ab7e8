#!/usr/bin/env bash
# Makes the inputs of the snapshot session in an empty folder: pictures (ImageMagick from Debian,
# EXIF and GPS written by exiftool, a HEIC when heif-enc is there), text, CSV and JSON files, a
# folder tree with duplicates, hard links and awkward names, files to rename, a file to split.
#
#   scripts/snapshot-session/fixtures.sh DIR
#
# The fixtures are made once per comparison and copied (cp -a) into each run's scratch folder,
# so both programs see the same bytes, names, links and modification times.
set -euo pipefail

dir=${1:?usage: fixtures.sh DIR}
im=/usr/bin/convert
[ -x "$im" ] || { echo "snapshot: ImageMagick (/usr/bin/convert) is not installed" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "snapshot: exiftool is not installed" >&2; exit 1; }
mkdir -p "$dir"
cd "$dir"
mkdir pics text data tree ren split loop taken out out/resized out/converted out/clean

# Pictures. Drawn, not noise, so that nothing depends on ImageMagick's random seed.
"$im" -size 160x120 gradient:'#2060c0-#f0d040' -fill '#c03020' -draw 'circle 80,60 80,20' \
  -quality 90 pics/photo.jpg
exiftool -q -overwrite_original -Make=Brindle -Model='Test Camera' \
  -DateTimeOriginal='2023:07:14 09:30:15' -GPSLatitude=48.8584 -GPSLatitudeRef=N \
  -GPSLongitude=2.2945 -GPSLongitudeRef=E -Orientation#=6 pics/photo.jpg
"$im" -size 120x80 xc:white -fill '#208040' -draw 'rectangle 10,10 70,60' \
  -fill '#4040ff' -draw 'circle 90,40 90,20' pics/shot.png
"$im" -size 48x48 xc:'#ff0000' xc:'#00ff00' -loop 0 -delay 10 pics/anim.gif
"$im" -size 64x64 gradient:'#000000-#ffffff' -quality 80 pics/tile.webp
"$im" -size 200x100 xc:'#f0f0f0' -fill '#000000' -draw 'line 0,0 199,99' -quality 85 pics/scan.jpg
if command -v heif-enc >/dev/null; then
  heif-enc -q 50 -o pics/photo.heic pics/photo.jpg >/dev/null 2>&1 || rm -f pics/photo.heic
fi
printf 'not a picture at all\n' > pics/fake.jpg

# Text.
cat > text/essay.txt <<'EOF'
The quick brown fox jumps over the lazy dog. It was not amused!
Über naïve café: the second line has UTF-8 words, and numbers like 3.14 and 42.

Why? Because a reader counts sentences, words and characters alike.
EOF
printf 'userName\nHTTP server error\nsome-kebab-case words\nİstanbul ılık\n' > text/keys.txt
printf 'apple\nApple\n  apple  \n\nbanana\napple\n\n\nbanana\ncherry' > text/dups.txt
printf 'caf\xc3\xa9 \xff\xfe broken utf-8\n' > text/broken.txt
printf '\xff\xfeh\x00i\x00 \x00t\x00h\x00e\x00r\x00e\x00\n\x00' > text/utf16.txt
printf 'hello brindle\n' > text/hello.txt
printf 'aGVsbG8gYnJpbmRsZQo=\n' > text/hello.b64
printf 'not base64 at all!\n' > text/bad.b64

# Data.
printf '{"b": [1, 2.50, 1e3], "a": {"z": null, "y": true}, "é": "x\\u00e9"}\n' > data/doc.json
printf '{"a": [1, 2,}\n' > data/bad.json
printf '{"n":1}\n\n{"n": 2, "m": [ ]}\n{broken\n' > data/lines.jsonl
printf 'id,name,price,ok\n1,Widget,9.99,true\n2,"Gadget, large",12,false\n3,,,\n' > data/table.csv
printf 'a;b\n1;x\n2;y\n' > data/semi.csv
printf 'a,b\n1,"unterminated\n' > data/broken.csv
printf '%s  text/hello.txt\n%s  text/none.txt\n%s *data/doc.json\n' \
  "$(printf 0%.0s {1..64})" "$(printf 1%.0s {1..64})" \
  "$(sha256sum data/doc.json | cut -c1-64)" > data/sums-wrong

# A folder tree: duplicates, a hard link, a symbolic link, an empty file, awkward names.
mkdir -p tree/sub/deep tree/other
printf 'same content in three places\n' > tree/one.txt
cp tree/one.txt tree/sub/two.txt
cp tree/one.txt tree/other/three.txt
ln tree/one.txt tree/sub/deep/hardlink.txt
ln -s ../one.txt tree/sub/link.txt
: > tree/empty.txt
: > tree/other/empty-too.txt
head -c 5000 /dev/zero | tr '\0' 'x' > tree/sub/deep/big.txt
cp tree/sub/deep/big.txt 'tree/other/big copy ü.txt'
printf 'odd\n' > "tree/tab$(printf '\t')name.txt"
printf 'odd\n' > "tree/new$(printf '\nline')name.txt"
cp pics/shot.png tree/picture.png
cp pics/photo.jpg tree/sub/renamed.txt
printf '%%PDF-1.4\n%%fake\n' > tree/doc.pdf

# A folder that holds a link to itself and a dangling link; files to rename back after one of
# their old names was taken.
printf 'inside the loop\n' > loop/f.txt
ln -s . loop/self
ln -s nowhere loop/dangling
printf 'a\n' > taken/a.txt
printf 'c\n' > taken/c.txt

# Files to rename.
for i in 1 2 3; do printf 'file %s\n' "$i" > "ren/IMG_00$i.JPG"; done
cp pics/photo.jpg ren/holiday.jpg
printf 'note\n' > ren/Notes.TXT

# A file to split: 200 KiB of bytes that are not all alike.
python3 -c "
import sys
sys.stdout.buffer.write(bytes((i * 7 + i // 251) % 256 for i in range(200 * 1024)))" > split/blob.bin

# One date for every fixture, so that {date} and listings by date do not depend on today.
find . -exec touch -h -d '2024-05-06 07:08:09 UTC' {} +
