"""Screenshots of an X display without extra libraries: xwd's dump read here, saved as PNG."""
import struct
import subprocess
import zlib


def grab(display, x=0, y=0, w=None, h=None):
    """The root window of `display` as (width, height, rows of RGB bytes), cropped if asked."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"expected 24 or 32 bits a pixel, got {bits_per_pixel}")
    n = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    w = width - x if w is None else min(w, width - x)
    h = height - y if h is None else min(h, height - y)
    rows = []
    for row in range(y, y + h):
        line = pixels[row * bytes_per_line + n * x: row * bytes_per_line + n * (x + w)]
        out = bytearray(3 * w)
        if byte_order == 0:  # least significant byte first: B G R (X)
            out[0::3], out[1::3], out[2::3] = line[2::n], line[1::n], line[0::n]
        else:  # (X) R G B
            out[0::3], out[1::3], out[2::3] = line[n - 3::n], line[n - 2::n], line[n - 1::n]
        rows.append(bytes(out))
    return w, h, rows


def save_png(path, image):
    w, h, rows = image
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def colours(image, step=3):
    """The distinct colours seen on a grid of every `step`-th pixel."""
    w, h, rows = image
    seen = set()
    for r in rows[::step]:
        for i in range(0, 3 * w, 3 * step):
            seen.add(r[i:i + 3])
    return seen
