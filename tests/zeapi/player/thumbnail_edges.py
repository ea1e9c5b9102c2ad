#!/usr/bin/python3
"""Opaque pictures for thumbnails, and thumbnails held against Pillow's resize of their picture.

  thumbnail_edges.py make DIR NAME:WxH[:ORIENTATION]...   writes DIR/NAME (a .jpg or .png by its
                                                         extension) of still_shapes.py's ramps,
                                                         upright at WxH; with ORIENTATION (2 to 8,
                                                         EXIF's) stored turned, tagged to stand so
  thumbnail_edges.py compare OURS PICTURE...              prints, for each pair, our size, the least
                                                         alpha of ours, the largest difference of a
                                                         colour sample on our border and the mean
                                                         one inside it, against PICTURE (upright as
                                                         its EXIF data says) resized to our size,
                                                         and that picture's own size

Pillow's resize reads no pixel past the picture's edge: a thumbnail whose filter fades into a
transparent border shows it as alpha below 255 and a darker edge."""
import os
import sys

from PIL import Image, ImageOps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from still_shapes import ramps  # noqa: E402

# What undoes the turn of each EXIF orientation that Pillow's exif_transpose applies.
STORED = {
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}


def make(folder, specs):
    for spec in specs:
        parts = spec.split(":")
        width, height = (int(v) for v in parts[1].split("x"))
        picture = ramps(width, height)
        options = {}
        if len(parts) > 2:
            orientation = int(parts[2])
            # Stored so that the tag's turn brings the ramps back upright.
            picture = picture.transpose(STORED[orientation])
            exif = Image.Exif()
            exif[0x0112] = orientation
            options["exif"] = exif.tobytes()
        if parts[0].endswith(".jpg"):
            options.update(quality=95, subsampling=2)
        picture.save(os.path.join(folder, parts[0]), **options)


def compare(pairs):
    for ours_path, picture_path in zip(pairs[0::2], pairs[1::2]):
        ours = Image.open(ours_path).convert("RGBA")
        picture = ImageOps.exif_transpose(Image.open(picture_path)).convert("RGB")
        width, height = ours.size
        size = picture.size
        theirs = picture.resize(ours.size, Image.BILINEAR).load()
        mine = ours.load()
        least, edge, inside, count = 255, 0, 0, 0
        for y in range(height):
            for x in range(width):
                a, b = mine[x, y], theirs[x, y]
                least = min(least, a[3])
                if x in (0, width - 1) or y in (0, height - 1):
                    edge = max([edge] + [abs(a[c] - b[c]) for c in range(3)])
                else:
                    inside += sum(abs(a[c] - b[c]) for c in range(3))
                    count += 3
        print(width, height, least, edge, "%.3f" % (inside / count if count else 0.0), size[0], size[1])


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
    else:
        compare(sys.argv[2:])
