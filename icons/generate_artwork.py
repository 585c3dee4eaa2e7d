#!/usr/bin/env python3
"""Draws every Halvoran image from one description of the sun mark and writes them.

Run from anywhere: python3 icons/generate_artwork.py
Writes (relative to the repository root):
  web/logo.png                 192x192 opaque tile (RGB) shown by the start page
  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png
                               installer icons: rounded tile with transparent corners (RGBA);
                               32x32.png is also the default window icon
  icons/icon.ico, icons/icon.icns
                               the same tile at the sizes Windows and macOS ask for
  icons/tray.png               44x44 tray image: black sun, everything else transparent
Only the standard library is used, and the output is the same byte for byte on every run.
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Diagonal gradient, lower left to upper right.
GRADIENT = [
    (0.00, (0xFF, 0xC2, 0x4D)),  # yellow-orange
    (0.40, (0xFF, 0x7A, 0x59)),  # coral
    (0.70, (0xD9, 0x40, 0x8F)),  # magenta
    (1.00, (0x96, 0x35, 0xD6)),  # purple
]

# The sun mark, in units of its own radius (the outer end of the rays).
RING_OUTER = 0.50
RING_INNER = 0.30
RAY_HALF_WIDTH = 0.10
RAY_FROM = 0.65 + RAY_HALF_WIDTH  # segment ends; the round caps reach 0.65 and 1.0
RAY_TO = 1.00 - RAY_HALF_WIDTH

TILE_CORNER = 0.22  # corner radius of the rounded tile, as a share of its side


def gradient_at(t):
    t = min(max(t, 0.0), 1.0)
    for (t0, c0), (t1, c1) in zip(GRADIENT, GRADIENT[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(a + (b - a) * f for a, b in zip(c0, c1))
    return GRADIENT[-1][1]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    h = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    h = min(max(h, 0.0), 1.0)
    return math.hypot(px - ax - dx * h, py - ay - dy * h)


RAYS = [(math.cos(k * math.pi / 4), math.sin(k * math.pi / 4)) for k in range(8)]


def sun_distance(x, y):
    """Signed distance (in sun radii) from the point to the sun mark; negative inside."""
    r = math.hypot(x, y)
    d = max(r - RING_OUTER, RING_INNER - r)
    for cx, cy in RAYS:
        d = min(d, segment_distance(x, y, cx * RAY_FROM, cy * RAY_FROM,
                                    cx * RAY_TO, cy * RAY_TO) - RAY_HALF_WIDTH)
    return d


def coverage(distance_px):
    """Anti-aliased coverage of a pixel whose centre lies distance_px from an edge."""
    return min(max(0.5 - distance_px, 0.0), 1.0)


def rounded_square_distance(x, y, half, radius):
    qx, qy = abs(x) - half + radius, abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def draw(size, sun_radius, tile, alpha):
    """Rows of (r, g, b, a) floats in 0..255.

    tile: None (transparent background), "square" or "rounded" (gradient background).
    """
    rows = []
    c = size / 2.0
    for j in range(size):
        row = []
        for i in range(size):
            x, y = i + 0.5 - c, j + 0.5 - c
            sun = coverage(sun_distance(x / sun_radius, y / sun_radius) * sun_radius)
            if tile is None:
                row.append((0.0, 0.0, 0.0, 255.0 * sun))
                continue
            t = ((i + 0.5) + (size - j - 0.5)) / (2.0 * size)
            base = gradient_at(t)
            rgb = tuple(b + (255.0 - b) * sun for b in base)
            a = 255.0
            if tile == "rounded":
                a *= coverage(rounded_square_distance(x, y, c, TILE_CORNER * size))
            row.append(rgb + (a,))
        rows.append(row)
    if not alpha:
        rows = [[p[:3] for p in row] for row in rows]
    return rows


def bayer(n):
    """Ordered-dither threshold matrix of side n (a power of two), values 0..n*n-1."""
    if n == 1:
        return [[0]]
    m, k = bayer(n // 2), n // 2
    return [[4 * m[i % k][j % k] + ((0, 2), (3, 1))[i // k][j // k] for j in range(n)]
            for i in range(n)]


DITHER = [[(v + 0.5) / 64.0 for v in row] for row in bayer(8)]


def quantize(rows):
    """8-bit rows; colour is dithered so that the gradient shows no bands, alpha is rounded."""
    out = []
    for j, row in enumerate(rows):
        line = bytearray()
        for i, p in enumerate(row):
            d = DITHER[j % 8][i % 8]
            line += bytes(min(int(v + d), 255) for v in p[:3])
            line += bytes(int(v + 0.5) for v in p[3:])
        out.append(bytes(line))
    return out


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """Each row with the filter whose output has the smallest sum of magnitudes."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            f = bytearray(len(row))
            for k, v in enumerate(row):
                left = row[k - bpp] if k >= bpp else 0
                up = prev[k]
                upleft = prev[k - bpp] if k >= bpp else 0
                pred = (0, left, up, (left + up) // 2, paeth(left, up, upleft))[kind]
                f[k] = (v - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in f)
            candidates.append((cost, kind, f))
        cost, kind, f = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += f
        prev = row
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rows, size, alpha, ppm, idat_limit=None):
    colour_type, bpp = (6, 4) if alpha else (2, 3)
    raw = filter_rows(quantize(rows), bpp)
    stream = zlib.compress(raw, 9)
    parts = [stream] if idat_limit is None else [
        stream[k:k + idat_limit] for k in range(0, len(stream), idat_limit)]
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0))
            + chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1))
            + b"".join(chunk(b"IDAT", p) for p in parts)
            + chunk(b"IEND", b""))


def app_icon(size):
    """The rounded application tile with its sun, as an RGBA PNG."""
    return png(draw(size, 0.30 * size, "rounded", True), size, True, 2835)


def ico(sizes):
    images = [app_icon(s) for s in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, data = b"", b""
    for s, img in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
        data += img
    return head + entries + data


def icns(types):
    body = b""
    for kind, s in types:
        img = app_icon(s)
        body += kind + struct.pack(">I", len(img) + 8) + img
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(relative, data):
    path = os.path.join(ROOT, relative)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{relative}: {len(data)} bytes")


def main():
    write("web/logo.png", png(draw(192, 0.30 * 192, "square", False), 192, False, 2835,
                              idat_limit=8192))
    write("icons/32x32.png", app_icon(32))
    write("icons/128x128.png", app_icon(128))
    write("icons/128x128@2x.png", app_icon(256))
    write("icons/icon.ico", ico([16, 24, 32, 48, 64, 256]))
    write("icons/icon.icns", icns([(b"icp4", 16), (b"icp5", 32), (b"icp6", 64),
                                   (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]))
    write("icons/tray.png", png(draw(44, 10.0, None, True), 44, True, 2834))


if __name__ == "__main__":
    main()
