#!/usr/bin/env python3
"""Checks a program's 8-bit RGB PNG picture for scripts/install_check.sh, with the standard
library alone:

  picture_check.py varied FILE
      not one flat colour: at least 64 colours, none on more than half the pixels;
  picture_check.py panel FILE X Y W H
      the ui_overlay example's panel at (X, Y, W, H): mostly the dark panel, with bright text
      and the blue of its button inside, and the 3D view, varied, around it.
Exits 1 with the reason when the picture fails the check."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    pos, chunks = 8, {}
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks[kind] = chunks.get(kind, b"") + data[pos + 8:pos + 8 + size]
        pos += 12 + size
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    if depth != 8 or colour != 2:
        sys.exit(f"{path}: not 8-bit RGB")
    raw, stride, previous, rows = zlib.decompress(chunks[b"IDAT"]), width * 3, bytes(width * 3), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):  # undo the row filter
            a, b, c = line[i - 3] if i >= 3 else 0, previous[i], previous[i - 3] if i >= 3 else 0
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth)[kind]) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def pixels(width, height, rows, inside=lambda x, y: True):
    for y in range(height):
        for x in range(width):
            if inside(x, y):
                yield tuple(rows[y][x * 3:x * 3 + 3])


def varied(path, width, height, rows, inside=lambda x, y: True):
    counts = {}
    for p in pixels(width, height, rows, inside):
        counts[p] = counts.get(p, 0) + 1
    total, biggest = sum(counts.values()), max(counts.values())
    if len(counts) < 64 or biggest > total // 2:
        sys.exit(f"{path}: {len(counts)} colours, the commonest on {biggest} of {total} pixels")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    width, height, rows = read_png(path)
    if mode == "varied":
        varied(path, width, height, rows)
        return
    x0, y0, w, h = (int(v) for v in sys.argv[3:7])
    inside = lambda x, y: x0 <= x < x0 + w and y0 <= y < y0 + h
    panel = list(pixels(width, height, rows, inside))
    dark = sum(1 for p in panel if max(p) < 80)
    bright = sum(1 for p in panel if min(p) > 200)
    blue = sum(1 for p in panel if p[2] > p[0] + 80 and p[2] > 150)
    if dark < len(panel) // 2 or bright < 20 or blue < 200:
        sys.exit(f"{path}: no panel at {x0},{y0} {w}x{h}: {dark} dark, {bright} bright, {blue} blue of {len(panel)}")
    varied(path, width, height, rows, lambda x, y: not inside(x, y))


main()
