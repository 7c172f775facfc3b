#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws the small icons, 16.png to 48.png, pixel by pixel, at the sizes that
# panels and title bars draw without scaling (22 among them, xfwm4's title
# bar). Each size is laid out by hand so that every line is one whole pixel
# of black and the square whole pixels of green: scaled down from the
# scalable icon, the lines would blur into greys. At the smaller sizes the
# icon shows only the lower-left cells of the grid, with wider cells, so the
# lines stay apart. A frame of mid grey, one pixel wide, lets the icon's
# edges show on a dark panel (where its black lines at the left and bottom
# would vanish) and on a light one (where its white top and right would).
# Run it from this folder after changing a layout; it needs only Python.
import struct
import zlib

WHITE, GREEN, BLACK, FRAME = (255, 255, 255), (0, 255, 0), (0, 0, 0), (128, 128, 128)

# Per size: the spacing of the grid lines inside the frame, and how many
# there are from the lower-left corner; the square covers the second and
# third cells each way.
LAYOUTS = {16: (4, 4), 22: (4, 5), 24: (4, 6), 32: (3, 10), 48: (5, 9)}


def draw(size, spacing, lines):
    # Rows from the lower-left corner, as the scene counts them; the scene
    # inside the frame, from (1, 1).
    pixels = [[FRAME] * size for _ in range(size)]
    inner = size - 2
    for y in range(inner):
        for x in range(inner):
            pixels[1 + y][1 + x] = WHITE
    for y in range(spacing, 3 * spacing + 1):
        for x in range(spacing, 3 * spacing + 1):
            pixels[1 + y][1 + x] = GREEN
    for k in range(lines):
        for t in range(inner):
            pixels[1 + t][1 + k * spacing] = BLACK
            pixels[1 + k * spacing][1 + t] = BLACK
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
