#!/usr/bin/python3
"""Reads the colours of fixed points of PNG images with Pillow, the same code for both painters.

usage: viewer_paint_samples.py IMAGE.png X,Y [X,Y ...]
prints one line "R G B" per point (the image flattened onto white).
"""
import sys

from PIL import Image

img = Image.open(sys.argv[1]).convert("RGBA")
flat = Image.new("RGBA", img.size, (255, 255, 255, 255))
flat.alpha_composite(img)
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    r, g, b, _ = flat.getpixel((x, y))
    print(r, g, b)
