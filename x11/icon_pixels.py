#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the window icon's pixels as C array elements, for the program to
# build in: icon_pixels.py OUTPUT PNG... For each PNG, its width, its height
# and then its pixels row by row from the top as 0xAARRGGBB, the layout of
# the _NET_WM_ICON property. Reads the PNGs with Pillow (python3-pil).
import sys

from PIL import Image


def elements(path):
    with Image.open(path) as image:
        rgba = image.convert("RGBA")
        width, height = rgba.size
        yield width
        yield height
        for red, green, blue, alpha in rgba.getdata():
            yield alpha << 24 | red << 16 | green << 8 | blue


def main(output, pngs):
    with open(output, "w", encoding="ascii") as out:
        for path in pngs:
            values = [f"0x{value:08X}" for value in elements(path)]
            for start in range(0, len(values), 8):
                out.write(", ".join(values[start:start + 8]) + ",\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
