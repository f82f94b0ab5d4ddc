"""Draws the app's icons (an open book under a star on the night-blue of the title screen) as
PNG files: make_icons.py OUT_DIR. Written with zlib alone, so the build needs no imaging
library, then compressed again by zopflipng (Debian's zopfli, which scripts/install-deps --web
installs): a tenth smaller."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

NIGHT, PAGE, EDGE, STAR = (0x1d, 0x2b, 0x53), (0xf5, 0xf1, 0xe6), (0xc9, 0xb8, 0x8f), (0xff, 0xcc, 0x4d)


def pixel(x, y):
    """The colour at (x, y) of a 1 x 1 icon."""
    # The book: two pages rising from the spine at the middle, a thin edge under them.
    if 0.2 <= x <= 0.8:
        d = abs(x - 0.5)
        top = 0.48 - 0.08 * math.sin(d / 0.3 * math.pi / 2)
        if top <= y <= top + 0.3:
            return EDGE if d < 0.012 or y > top + 0.28 else PAGE
    # A five-pointed star above the book.
    cx, cy = x - 0.5, y - 0.28
    r = math.hypot(cx, cy)
    a = math.atan2(cy, cx) + math.pi / 2
    k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
    edge = 0.055 + 0.075 * abs(1 - 2 * k)
    if r < edge * 1.0:
        return STAR
    return NIGHT


def png(size):
    # Four colours: an indexed picture, a byte a pixel, is a third the size of a true-colour one.
    colours = [NIGHT, PAGE, EDGE, STAR]
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            row.append(colours.index(pixel((i + 0.5) / size, (j + 0.5) / size)))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    palette = b"".join(bytes(c) for c in colours)
    return recompressed(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
                        + chunk(b"PLTE", palette) + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def recompressed(picture):
    """The PNG `picture` with the same pixels, its data compressed by zopflipng."""
    with tempfile.TemporaryDirectory() as folder:
        drawn, out = os.path.join(folder, "drawn.png"), os.path.join(folder, "out.png")
        with open(drawn, "wb") as f:
            f.write(picture)
        try:
            subprocess.run(["zopflipng", "-y", drawn, out], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError) as e:
            sys.exit(f"make_icons: zopflipng cannot compress the icons ({e}); scripts/install-deps --web installs it")
        with open(out, "rb") as f:
            return f.read()


if __name__ == "__main__":
    for size in (192, 512):
        with open(os.path.join(sys.argv[1], f"icon-{size}.png"), "wb") as f:
            f.write(png(size))
