#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws the small icons, 16.png to 48.png, pixel by pixel. Each size is laid
# out by hand so that every line is one whole pixel of black and the square
# whole pixels of green: scaled down from the scalable icon, the lines would
# blur into greys. At 16 and 24 pixels the icon shows the lower-left six
# cells of the grid only, with wider cells, so the lines stay apart.
# Run it from this folder after changing a layout; it needs only Python.
import struct
import zlib

WHITE, GREEN, BLACK = (255, 255, 255), (0, 255, 0), (0, 0, 0)

# Per size: the spacing of the grid lines, how many there are from the
# lower-left corner, and the cells the square covers (the second and third).
LAYOUTS = {16: (4, 4), 24: (4, 6), 32: (3, 10), 48: (5, 10)}


def draw(size, spacing, lines):
    # Rows from the lower-left corner, as the scene counts them.
    pixels = [[WHITE] * size for _ in range(size)]
    for y in range(spacing, 3 * spacing + 1):
        for x in range(spacing, 3 * spacing + 1):
            pixels[y][x] = GREEN
    for k in range(lines):
        for t in range(size):
            pixels[t][k * spacing] = BLACK
            pixels[k * spacing][t] = BLACK
    return pixels[::-1]


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


for size, (spacing, lines) in LAYOUTS.items():
    with open(f"{size}.png", "wb") as out:
        out.write(png(draw(size, spacing, lines)))
