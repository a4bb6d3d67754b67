#!/usr/bin/env python3
"""Draws the client's brand mark and writes the bundle icons named by app/config.json.

The mark: a white "K" on a blue rounded square. Each image is drawn at its own size from distance
functions (one sample a pixel, edges smoothed over one pixel), so small sizes stay crisp.

    python3 tools/make_icons/make_icons.py [OUTPUT_DIR]    (default: app/icons beside this script's repo)

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 x 256), icon.icns and icon.ico. Uses only the
standard library; the output is the same on every run.
"""

import math
import os
import struct
import sys
import zlib

TOP = (0x3B, 0x82, 0xF6)     # gradient of the square, top
BOTTOM = (0x1D, 0x4E, 0xD8)  # and bottom
MARK = (0xFF, 0xFF, 0xFF)


def rounded_square(x, y):
    """Signed distance (in units of the image side) to the rounded square."""
    half, radius, centre = 0.4375, 0.19, 0.5
    qx = abs(x - centre) - (half - radius)
    qy = abs(y - centre) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def capsule(x, y, ax, ay, bx, by, radius):
    """Signed distance to a stroke from (ax, ay) to (bx, by) with round ends."""
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - radius


def letter_k(x, y):
    w = 0.062
    return min(
        capsule(x, y, 0.365, 0.285, 0.365, 0.715, w),  # stem
        capsule(x, y, 0.395, 0.535, 0.650, 0.285, w),  # upper arm
        capsule(x, y, 0.480, 0.455, 0.660, 0.715, w),  # lower arm
    )


def coverage(distance, size):
    """Share of a pixel inside a shape whose edge is `distance` (image units) away from its centre."""
    return max(0.0, min(1.0, 0.5 - distance * size))


def draw(size):
    rows = []
    for j in range(size):
        y = (j + 0.5) / size
        t = y
        base = tuple(TOP[c] + (BOTTOM[c] - TOP[c]) * t for c in range(3))
        row = bytearray()
        for i in range(size):
            x = (i + 0.5) / size
            alpha = coverage(rounded_square(x, y), size)
            if alpha == 0.0:
                row += b"\0\0\0\0"
                continue
            mark = coverage(letter_k(x, y), size)
            colour = [round(base[c] + (MARK[c] - base[c]) * mark) for c in range(3)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(pngs):
    """Apple icon container with PNG members."""
    kinds = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    members = b"".join(kinds[size] + struct.pack(">I", len(data) + 8) + data for size, data in pngs)
    return b"icns" + struct.pack(">I", len(members) + 8) + members


def ico(pngs):
    """Windows icon container with PNG members (a width or height of 256 is written 0)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    directory, images = b"", b""
    for size, data in pngs:
        side = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return header + directory + images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "app", "icons")
    os.makedirs(out, exist_ok=True)
    images = {size: png(draw(size)) for size in (16, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.icns": icns([(s, images[s]) for s in (16, 32, 64, 128, 256, 512)]),
        "icon.ico": ico([(s, images[s]) for s in (16, 32, 48, 256)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
