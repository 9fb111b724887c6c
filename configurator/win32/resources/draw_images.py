#!/usr/bin/env python3
"""Draws the configurator's program icon and toolbar pictures and writes them
as Windows resource files: one .ico with every size, and for each toolbar
size one 32-bit .bmp strip (delete row, add row, save, apply, monitor) with
alpha.

    configurator/win32/resources/draw_images.py

The shapes are given on a 32-unit square and drawn at each size with 4x4
supersampling, so a 150% screen gets a 48-pixel picture of its own instead
of a blurred 32-pixel one. Run again after changing a shape; the outputs are
kept in the repository so that the cross build needs no drawing."""

import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOLBAR_SIZES = (32, 40, 48, 64)
ICON_SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4

# Colours as (red, green, blue).
PAPER = (250, 250, 250)
FRAME = (70, 80, 95)
HEADER = (170, 190, 215)
GREEN = (40, 150, 60)
RED = (200, 40, 40)
BLUE = (40, 90, 170)
METAL = (200, 205, 210)
DARK_BLUE = (20, 50, 110)
SKY_BLUE = (40, 120, 200)
YELLOW = (255, 210, 40)
SCREEN = (30, 40, 50)
TRACE = (90, 230, 110)


def box(x0, y0, x1, y1, colour):
    return lambda x, y: colour if x0 <= x < x1 and y0 <= y < y1 else None


def table():
    """A small sheet with a header row and three lines: the grid."""
    parts = [box(3, 5, 29, 27, FRAME), box(4, 6, 28, 26, PAPER), box(4, 6, 28, 10, HEADER)]
    for y in (14, 18, 22):
        parts.append(box(4, y, 28, y + 1, FRAME))
    parts.append(box(11, 6, 12, 26, FRAME))
    return parts


def plus(colour):
    return [box(17, 21, 31, 25, colour), box(22, 16, 26, 30, colour)]


def cross(colour):
    def shape(x, y):
        u, v = x - 24, y - 23
        inside = abs(u) <= 7 and abs(v) <= 7
        return colour if inside and (abs(u - v) <= 1.6 or abs(u + v) <= 1.6) else None
    return [shape]


def floppy():
    return [box(4, 4, 28, 28, BLUE), box(8, 4, 24, 13, METAL), box(19, 6, 22, 11, BLUE),
            box(7, 17, 25, 28, PAPER), box(9, 20, 23, 21, FRAME), box(9, 23, 23, 24, FRAME)]


def plug():
    """Two arrows across the sheet: bytes going both ways."""
    def shape(x, y):
        for row, direction in ((16, 1), (22, -1)):
            tip = 27 if direction > 0 else 5
            if 6 <= x <= 26 and abs(y - row) <= 0.8:
                return DARK_BLUE
            if abs(y - row) <= 3 - abs(x - tip) * 1.0 and (x - tip) * direction <= 0:
                return DARK_BLUE
        return None
    return [shape]


def bolt():
    """A yellow lightning bolt on a blue disc: the table goes live."""
    def disc(x, y):
        return SKY_BLUE if (x - 23) ** 2 + (y - 23) ** 2 <= 8.5 ** 2 else None

    def flash(x, y):
        # Two slanted bars meeting at a step, like a bolt.
        upper = 17 <= y <= 24 and 0 <= (26.5 - x) - (y - 17) * 0.75 <= 3.2
        lower = 22 <= y <= 30 and 0 <= (25.5 - x) - (y - 22) * 0.75 <= 3.2
        return YELLOW if upper or lower else None
    return [disc, flash]


def screen():
    """A screen with a square wave on it: what passes on the line."""
    def wave(x, y):
        high = any(a <= x <= b for a, b in ((9, 14), (18, 22)))
        on_level = 5 <= x <= 27 and abs(y - (10 if high else 17)) <= 1
        on_edge = any(abs(x - edge) <= 1 for edge in (9, 14, 18, 22)) and 9 <= y <= 18
        return TRACE if on_level or on_edge else None
    return [box(2, 4, 30, 25, FRAME), box(3, 5, 29, 24, SCREEN), wave, box(15, 25, 17, 28, FRAME),
            box(10, 28, 22, 30, FRAME)]


PICTURES = {
    "delete_row": table() + cross(RED),
    "add_row": table() + plus(GREEN),
    "save": floppy(),
    "apply": table() + bolt(),
    "monitor": screen(),
}
ICON = table() + plug()


def render(parts, size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    scale = 32 / size
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    colour = None
                    for part in parts:
                        colour = part(x, y) or colour
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3],
                            acc[3] * 255 // SAMPLES ** 2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib_pixels(rows):
    """Bottom-up BGRA with premultiplied colour, as image lists take it."""
    out = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            out += bytes((b * a // 255, g * a // 255, r * a // 255, a))
    return bytes(out)


def bitmap_info(width, height, image_height):
    return struct.pack("<IiiHHIIiiII", 40, width, image_height, 1, 32, 0, 0, 0, 0, 0, 0)


def write_bmp(path, strips):
    height = len(strips[0])
    rows = [sum((strip[y] for strip in strips), []) for y in range(height)]
    width = len(rows[0])
    pixels = dib_pixels(rows)
    header = bitmap_info(width, height, height)
    path.write_bytes(struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
                     + header + pixels)


def icon_image(rows):
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray(mask_stride * size)  # all zero: the alpha channel decides
    # Icons keep straight (not premultiplied) colour.
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    return bitmap_info(size, size, size * 2) + bytes(pixels) + bytes(mask)


def write_ico(path, sizes):
    images = [icon_image(render(ICON, size)) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    path.write_bytes(out + b"".join(images))


def main():
    for size in TOOLBAR_SIZES:
        strips = [render(PICTURES[name], size) for name in ("delete_row", "add_row", "save", "apply", "monitor")]
        write_bmp(HERE / f"toolbar_{size}.bmp", strips)
    write_ico(HERE / "Conf_ostrel.ico", ICON_SIZES)


if __name__ == "__main__":
    main()
