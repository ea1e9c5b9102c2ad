#!/usr/bin/python3
"""A translucent picture, and PNGs held against a picture of the same straight colour.

  straight_png.py make FILE              writes FILE: still_shapes.py's ramps, 64 x 48, its alpha
                                         rising from 64 on the left to 255 on the right
  straight_png.py compare OURS THEIRS... prints, for each pair, the largest difference of alpha, and
                                         of a colour sample where THEIRS has alpha 64 or more (8-bit
                                         premultiplied colour, made straight, is 2 levels off there)

A PNG holds straight colour: premultiplied colour written into one is the colour times its alpha,
darker by up to three quarters here."""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from still_shapes import ramps  # noqa: E402


def make(path):
    width, height = 64, 48
    picture = ramps(width, height).convert("RGBA")
    alpha = bytes(64 + 191 * x // (width - 1) for x in range(width))
    picture.putalpha(Image.frombytes("L", (width, 1), alpha).resize((width, height), Image.NEAREST))
    picture.save(path)


def compare(pairs):
    for ours_path, theirs_path in zip(pairs[0::2], pairs[1::2]):
        ours = Image.open(ours_path).convert("RGBA")
        theirs = Image.open(theirs_path).convert("RGBA")
        if ours.size != theirs.size:
            print(255, 255)
            continue
        alpha = colour = 0
        for a, b in zip(ours.getdata(), theirs.getdata()):
            alpha = max(alpha, abs(a[3] - b[3]))
            if b[3] >= 64:
                colour = max([colour] + [abs(a[c] - b[c]) for c in range(3)])
        print(alpha, colour)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        compare(sys.argv[2:])
