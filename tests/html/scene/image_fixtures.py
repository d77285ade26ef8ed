#!/usr/bin/python3
# Writes the image fixtures of the image fetch tests into the folder given as argument: raster
# files through Pillow, animations assembled by gifsicle, WebP by cwebp, and a PNG whose header
# claims 60,000 x 60,000 pixels over a few KB of zlib data.
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def halves(w, h, mode="RGB"):
    # Left half red, right half blue: a decoder that swaps channels or mirrors shows.
    img = Image.new(mode, (w, h), (255, 0, 0) if mode == "RGB" else (255, 0, 0, 255))
    right = Image.new(mode, (w - w // 2, h), (0, 0, 255) if mode == "RGB" else (0, 0, 255, 255))
    img.paste(right, (w // 2, 0))
    return img


halves(40, 30).save(path("halves.png"))
halves(40, 30).save(path("halves.jpg"), quality=95)
halves(40, 30).save(path("halves.bmp"))
halves(40, 30).convert("P").save(path("halves.gif"))
halves(32, 32, "RGBA").save(path("halves.ico"), sizes=[(32, 32)])
halves(40, 30).save(path("halves.tiff"))
halves(4000, 3000).save(path("big.jpg"), quality=70)
halves(4000, 3000).save(path("big.png"))

# Animation frames: the first fully transparent, the later ones opaque colours.
blank = Image.new("RGBA", (48, 24), (0, 0, 0, 0))
blank.save(path("frame0.gif"))
Image.new("RGB", (48, 24), (0, 160, 0)).save(path("frame1.gif"))
halves(48, 24).save(path("frame2.gif"))
subprocess.run(["gifsicle", "--loop", "--delay", "10", "--disposal", "background", path("frame0.gif"),
                path("frame1.gif"), path("frame2.gif"), "-o", path("anim_blank_first.gif")], check=True)
subprocess.run(["gifsicle", path("frame0.gif"), "-o", path("static_blank.gif")], check=True)
# Every frame blank: nothing to show, the first frame stays.
subprocess.run(["gifsicle", "--delay", "10", path("frame0.gif"), path("frame0.gif"), "-o",
                path("anim_all_blank.gif")], check=True)

subprocess.run(["cwebp", "-quiet", "-lossless", path("halves.png"), "-o", path("halves.webp")], check=True)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# 60,000 x 60,000 grey pixels claimed; the IDAT holds the first rows only (a few KB compressed).
ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 0, 0, 0, 0)
rows = b"".join(b"\x00" + b"\x80" * 60000 for _ in range(40))
with open(path("bomb.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))
