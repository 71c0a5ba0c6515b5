#!/usr/bin/env python3
"""Draws the program's icon (a thermometer) and writes ykt7410-reader.ico.

Run by hand when the picture changes; the build uses the committed .ico.
"""
import math
import struct
import sys

OUTLINE = (60, 60, 60, 255)
GLASS = (255, 255, 255, 255)
MERCURY = (200, 30, 30, 255)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    """The colour at pixel (x, y) of a size × size icon, in a 32-unit design."""
    u = (x + 0.5) * 32 / size
    v = (y + 0.5) * 32 / size
    cx, bulb_y, bulb_r = 16.0, 24.0, 6.5
    stem_half, stem_top = 3.5, 2.5

    def inside(grow):
        if math.hypot(u - cx, v - bulb_y) <= bulb_r + grow:
            return True
        if abs(u - cx) <= stem_half + grow and stem_top + stem_half - grow <= v <= bulb_y:
            return True
        return math.hypot(u - cx, v - (stem_top + stem_half)) <= stem_half + grow

    border = 32 / size * 1.2
    if not inside(0):
        return CLEAR
    if not inside(-border):
        return OUTLINE
    if math.hypot(u - cx, v - bulb_y) <= bulb_r - 2 * border or (
        abs(u - cx) <= 1.5 and 11 <= v <= bulb_y
    ):
        return MERCURY
    return GLASS


def image(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up
        row = b""
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(row)
        mask_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask_rows)


def main(path):
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ykt7410-reader.ico")
