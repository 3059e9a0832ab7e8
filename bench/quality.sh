#!/usr/bin/env bash
# JPEG rate and distortion: brindle's encoder beside libjpeg-turbo (cjpeg -optimize, with and
# without -progressive), ImageMagick (convert -quality Q) and libvips (vips copy x.png y.jpg[Q=Q]),
# on python3-skimage's photos scaled to about 1.5 megapixels, at a ladder of qualities, scored by
# butteraugli (butteraugli_main's 3-norm, lower is better), SSIMULACRA (ssimulacra_main, lower is better)
# and SSIM (python3-skimage, higher is better).
#
#   bench/quality.sh [path/to/brindle]
#
# For each metric it prints the bytes each encoder needs to reach the score of cjpeg -optimize at
# quality 80, as a percentage of that file (interpolated along the encoder's curve in log bytes),
# per photo and overall (total bytes). Then `--max 200KB` and `--max 500KB`: the score each
# encoder reaches at the highest quality whose file fits (for brindle its own search, `brindle
# compress --max`, of a quality 100 JPEG of the photo; the others encode that JPEG's pixels), and
# a check that no file is over the limit.
#
# Figures of the last run are kept at the end of this file. Needs libjxl-devtools,
# libjpeg-turbo-progs, imagemagick, libvips-tools and python3-skimage (scripts/setup --test).
# Installs nothing.
set -euo pipefail

. "$(dirname "$0")/common.sh"
bench_start quality.sh "${1:-}" cjpeg vips butteraugli_main ssimulacra_main
bench_need_imagemagick quality.sh
data=/usr/lib/python3/dist-packages/skimage/data
[ -d "$data" ] || { echo "bench/quality.sh: python3-skimage is not installed" >&2; exit 1; }
cd "$work"
for p in astronaut.png coffee.png chelsea.png rocket.jpg motorcycle_left.png; do
  # No colour profile (rocket.jpg has an Adobe RGB one), so every encoder and metric reads the
  # same pixels the same way.
  "$im" "$data/$p" -resize 1500000@ -depth 8 -strip "${p%.*}.png"
done
BRINDLE=$brindle IM=$im JOBS=${JOBS:-4} /usr/bin/python3 - <<'PY'
import math, os, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity

brindle, im, jobs = os.environ["BRINDLE"], os.environ["IM"], int(os.environ["JOBS"])
photos = ["astronaut", "coffee", "chelsea", "rocket", "motorcycle_left"]
ladder = [40, 50, 60, 70, 75, 80, 85, 90, 95]
reference, reference_q = "cjpeg", 80

def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def encode(kind, photo, q, out, src=None):
    src = src or photo + ".png"
    if kind == "brindle":
        run(brindle, "convert", "--to", "jpg", "-q", str(q), src, "-o", out, "--force")
    elif kind == "cjpeg":
        run("sh", "-c", f"{im} {src} ppm:- | cjpeg -optimize -quality {q} > {out}")
    elif kind == "cjpeg-prog":
        run("sh", "-c", f"{im} {src} ppm:- | cjpeg -optimize -progressive -quality {q} > {out}")
    elif kind == "imagemagick":
        run(im, src, "-quality", str(q), out)
    elif kind == "vips":
        run("vips", "copy", src, f"{out}[Q={q}]")

def pixels(path):
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))

def butteraugli(photo, jpg):
    """butteraugli_main's 3-norm (its second line): steadier than the maximum on its first."""
    text = subprocess.run(["butteraugli_main", photo + ".png", jpg], capture_output=True, text=True).stdout
    return float(text.split("3-norm:")[1].split()[0])

def score(photo, jpg):
    ba = butteraugli(photo, jpg)
    ss = float(subprocess.run(["ssimulacra_main", photo + ".png", jpg], capture_output=True, text=True).stdout.split()[0])
    ssim = structural_similarity(pixels(photo + ".png"), pixels(jpg), channel_axis=2, data_range=255)
    return {"butteraugli": ba, "ssimulacra": ss, "ssim": ssim}

encoders = ["brindle", "cjpeg", "cjpeg-prog", "imagemagick", "vips"]
metrics = ["butteraugli", "ssimulacra", "ssim"]
higher_better = {"butteraugli": False, "ssimulacra": False, "ssim": True}

def point(task):
    kind, photo, q = task
    out = f"{photo}.{kind}.{q}.jpg"
    encode(kind, photo, q, out)
    s = score(photo, out)
    s["bytes"] = os.path.getsize(out)
    return task, s

tasks = [(k, p, q) for k in encoders for p in photos for q in ladder]
with ThreadPoolExecutor(jobs) as pool:
    results = dict(pool.map(point, tasks))

def bytes_at(kind, photo, metric, target):
    """Bytes the encoder needs for the target score, along its curve in log bytes."""
    pts = sorted((results[(kind, photo, q)]["bytes"], results[(kind, photo, q)][metric]) for q in ladder)
    sign = -1 if higher_better[metric] else 1  # make lower better
    xs = [math.log(b) for b, _ in pts]
    ys = [sign * s for _, s in pts]
    # A curve that is not monotonic (metrics wobble between neighbouring qualities) is read as
    # the best score reached for at most those bytes.
    for i in range(1, len(ys)):
        ys[i] = min(ys[i], ys[i - 1])
    t = sign * target
    for i in range(len(pts) - 1):
        lo, hi = ys[i], ys[i + 1]
        if (lo - t) * (hi - t) <= 0 and lo != hi:
            return math.exp(xs[i] + (xs[i + 1] - xs[i]) * (t - lo) / (hi - lo))
    # Outside the ladder: the nearest end's slope.
    i = 0 if abs(ys[0] - t) < abs(ys[-1] - t) else len(pts) - 2
    lo, hi = ys[i], ys[i + 1]
    if lo == hi:
        return math.exp(xs[i])
    return math.exp(xs[i] + (xs[i + 1] - xs[i]) * (t - lo) / (hi - lo))

print("Bytes to reach cjpeg -optimize -quality 80's score, as a share of its file:")
for metric in metrics:
    print(f"\n  {metric}")
    print("    %-16s" % "photo" + "".join("%13s" % k for k in encoders))
    totals = {k: 0.0 for k in encoders}
    ref_total = 0
    for photo in photos:
        ref = results[(reference, photo, reference_q)]
        ref_total += ref["bytes"]
        row = "    %-16s" % photo
        for k in encoders:
            b = bytes_at(k, photo, metric, ref[metric])
            totals[k] += b
            row += "%12.1f%%" % (100 * b / ref["bytes"])
        print(row)
    print("    %-16s" % "overall" + "".join("%12.1f%%" % (100 * totals[k] / ref_total) for k in encoders))

def fit(kind, photo, limit):
    """The highest quality whose file fits, and its file (brindle: its own --max search).

    compress keeps a PNG lossless, so brindle starts from a quality 100, 4:4:4 JPEG of the photo;
    the others start from that JPEG's pixels, so every encoder pays the same first generation."""
    out = f"{photo}.{kind}.max{limit}.jpg"
    first = f"{photo}.q100.jpg"
    run("sh", "-c", f"[ -e {first} ] || {im} {photo}.png ppm:- | cjpeg -quality 100 -sample 1x1 > {first}")
    run("sh", "-c", f"[ -e {photo}.q100.png ] || {im} {first} {photo}.q100.png")
    if kind == "brindle":
        run(brindle, "compress", "--max", str(limit), first, "-o", out, "--force")
        return out
    lo, hi, best = 1, 100, None
    while lo <= hi:
        mid = (lo + hi) // 2
        trial = out[:-4] + ".try.jpg"
        encode(kind, photo, mid, trial, f"{photo}.q100.png")
        if os.path.getsize(trial) <= limit:
            best, lo = mid, mid + 1
            os.replace(trial, out)
        else:
            hi = mid - 1
    return out if best is not None else None

for label, limit in [("200KB", 200 * 1024), ("500KB", 500 * 1024)]:
    print(f"\n--max {label}: butteraugli / SSIMULACRA / SSIM reached within {limit} bytes")
    print("    %-16s" % "photo" + "".join("%22s" % k for k in encoders))
    over = 0
    def cell(task):
        kind, photo = task
        out = fit(kind, photo, limit)
        if out is None:
            return task, None
        s = score(photo, out)
        s["bytes"] = os.path.getsize(out)
        return task, s
    with ThreadPoolExecutor(jobs) as pool:
        cells = dict(pool.map(cell, [(k, p) for k in encoders for p in photos]))
    for photo in photos:
        row = "    %-16s" % photo
        for k in encoders:
            s = cells[(k, photo)]
            if s is None:
                row += "%22s" % "does not fit"
                continue
            if s["bytes"] > limit:
                over += 1
            row += "%22s" % ("%.2f/%.4f/%.4f" % (s["butteraugli"], s["ssimulacra"], s["ssim"]))
        print(row)
    print(f"    files over the limit: {over}")
PY

# Last run (Debian 12, 15 cores, load about 30): bytes at cjpeg -q 80's score, overall (and the
# worst photo): butteraugli 81.1 % (98.0 %, rocket), SSIMULACRA 87.6 % (92.1 %, chelsea), SSIM
# 81.5 % (89.0 %, chelsea); cjpeg -progressive 99.2 %, ImageMagick 101-103 %, libvips 102 %.
# Within --max 200KB brindle scores best of the five on SSIMULACRA and SSIM for every photo and
# on butteraugli for three of five (chelsea and rocket go to cjpeg, 0.44-0.45 against
# 0.49-0.51); within 500KB the best of the others (ImageMagick and libvips) is ahead on
# butteraugli for every photo (0.33-0.39 against brindle's 0.39-0.50, while brindle is best or
# level on SSIMULACRA for four; brindle with 4:4:4 chroma from quality 90 up did worse on four
# photos of five). No file was over its limit.
