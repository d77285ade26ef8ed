#!/usr/bin/python3
"""The image filters of the scene done by Pillow: gray (convert("L")) or blur (ImageFilter.BoxBlur).

usage: scene_pil_peer.py gray|blur RADIUS IN.png OUT.png
"""
import sys

from PIL import Image, ImageFilter

mode, radius, src, dst = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
img = Image.open(src).convert("RGBA")
if mode == "gray":
    out = img.convert("RGB").convert("L").convert("RGBA")
else:
    out = img.filter(ImageFilter.BoxBlur(radius))
out.save(dst)
