#!/usr/bin/env python3
"""Draws Arkvue's application icon, an archive box, from one list of shapes:
as packaging/arkvue.svg and as a Windows .ico of PNG images (16 to 256
pixels). Standard library only.

    python3 packaging/make_icon.py --svg packaging/arkvue.svg
    python3 packaging/make_icon.py --ico build/arkvue.ico
    python3 packaging/make_icon.py --pngs build/icons   (arkvue-16.png ...)
"""
import argparse
import math
import os
import struct
import zlib

VIEW = 256
SIZES = (16, 24, 32, 48, 64, 256)
ROWS_PER_PIXEL = 8  # vertical samples; horizontal coverage is exact

# Rounded rectangles in a 256-unit square, painted in order:
# (x, y, width, height, corner radius, colour, opacity)
SHAPES = (
    (36, 92, 184, 136, 14, "#3f7cbf", 1.0),    # the box
    (24, 44, 208, 60, 12, "#1f4673", 1.0),     # the lid
    (24, 44, 208, 44, 12, "#2f65a3", 1.0),     # the lid's top
    (36, 104, 184, 10, 0, "#10263f", 0.35),    # the shadow under the lid
    (96, 136, 64, 30, 8, "#eef3f9", 1.0),      # the label
    (112, 148, 32, 6, 3, "#3f7cbf", 1.0),      # the label's slot
)


def svg():
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (VIEW, VIEW, VIEW, VIEW),
        "  <!-- Written by packaging/make_icon.py; change the shapes there. -->",
    ]
    for x, y, w, h, r, colour, opacity in SHAPES:
        extra = ' fill-opacity="%g"' % opacity if opacity < 1 else ""
        corner = ' rx="%g"' % r if r else ""
        lines.append('  <rect x="%g" y="%g" width="%g" height="%g"%s fill="%s"%s/>'
                     % (x, y, w, h, corner, colour, extra))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def span(shape, y):
    """The x range a rounded rectangle covers on the line y, or None."""
    x, top, w, h, r, _, _ = shape
    if y < top or y >= top + h:
        return None
    inset = 0.0
    if r:
        dy = max(top + r - y, y - (top + h - r), 0.0)
        inset = r - math.sqrt(max(r * r - dy * dy, 0.0))
    return x + inset, x + w - inset


def raster(size):
    """Premultiplied RGBA floats, row by row."""
    scale = size / VIEW
    pixels = [[0.0] * (4 * size) for _ in range(size)]
    for shape in SHAPES:
        colour = shape[5]
        rgb = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
        opacity = shape[6]
        for py in range(size):
            row = pixels[py]
            cover = [0.0] * size
            for sub in range(ROWS_PER_PIXEL):
                found = span(shape, (py + (sub + 0.5) / ROWS_PER_PIXEL) / scale)
                if found is None:
                    continue
                left, right = found[0] * scale, found[1] * scale
                for px in range(max(int(left), 0), min(int(math.ceil(right)), size)):
                    cover[px] += (min(right, px + 1) - max(left, px)) / ROWS_PER_PIXEL
            for px, c in enumerate(cover):
                a = min(c, 1.0) * opacity
                if a <= 0:
                    continue
                at = 4 * px
                for k in range(3):
                    row[at + k] = rgb[k] * a + row[at + k] * (1 - a)
                row[at + 3] = a + row[at + 3] * (1 - a)
    return pixels


def png(size):
    raw = bytearray()
    for row in raster(size):
        raw.append(0)  # no filter
        for px in range(size):
            r, g, b, a = row[4 * px:4 * px + 4]
            unmul = (lambda v: v / a) if a > 0 else (lambda v: 0.0)
            raw += bytes(round(min(max(v, 0.0), 1.0) * 255) for v in (unmul(r), unmul(g), unmul(b), a))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico():
    images = [png(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        edge = size if size < 256 else 0  # 0 stands for 256
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--svg", help="where to write the SVG")
    parser.add_argument("--ico", help="where to write the .ico")
    parser.add_argument("--pngs", help="the folder for arkvue-SIZE.png, one per size")
    args = parser.parse_args()
    if not args.svg and not args.ico and not args.pngs:
        parser.error("name --svg, --ico or --pngs")
    if args.svg:
        with open(args.svg, "w", encoding="utf-8") as f:
            f.write(svg())
    if args.ico:
        with open(args.ico, "wb") as f:
            f.write(ico())
    if args.pngs:
        os.makedirs(args.pngs, exist_ok=True)
        for size in SIZES:
            with open(os.path.join(args.pngs, "arkvue-%d.png" % size), "wb") as f:
                f.write(png(size))


if __name__ == "__main__":
    main()
