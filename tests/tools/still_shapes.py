#!/usr/bin/python3
"""Still pictures of any shape written by Pillow, and pictures compared with Pillow's reading.

  still_shapes.py make DIR KIND WxH...    writes DIR/WxH.<extension> for each shape
  still_shapes.py compare OURS FILE...    prints, for each pair, our size, the file's size as Pillow
                                          reads it, and the mean and largest difference of the RGB
                                          samples (the file's picture resized to ours when the two
                                          sizes differ, as a decode at a reduced scale makes)

The picture is two gentle ramps (red across, green down) over a constant blue, so that a picture
decoded at a reduced scale, subsampled or quantised stays close to Pillow's, while rows taken from
the wrong place, cut off or never written do not."""
import sys

from PIL import Image

KINDS = {
    "jpeg420": ("jpg", "RGB", dict(quality=95, subsampling=2)),
    "jpeg422": ("jpg", "RGB", dict(quality=95, subsampling=1)),
    "jpeg444": ("jpg", "RGB", dict(quality=95, subsampling=0)),
    "jpeggrey": ("jpg", "L", dict(quality=95)),
    "jpegprogressive": ("jpg", "RGB", dict(quality=95, subsampling=2, progressive=True)),
    # No black ink, so that every reading of the inks (plain or with black multiplied) is one colour.
    "jpegcmyk": ("jpg", "CMYK", dict(quality=95)),
    "png": ("png", "RGB", {}),
    "gif": ("gif", "RGB", {}),
    "webp": ("webp", "RGB", dict(lossless=True)),
    "bmp": ("bmp", "RGB", {}),
    "tga": ("tga", "RGB", {}),
}


def ramps(width, height):
    # At most three levels a pixel: JPEG's chroma, halved on a side of a few pixels, stays near.
    across = bytes(90 + 60 * x // max(width, 20) for x in range(width))
    down = bytes(40 + 170 * y // max(height, 57) for y in range(height))
    red = Image.frombytes("L", (width, 1), across).resize((width, height), Image.NEAREST)
    green = Image.frombytes("L", (1, height), down).resize((width, height), Image.NEAREST)
    return Image.merge("RGB", (red, green, Image.new("L", (width, height), 128)))


def make(folder, kind, shapes):
    extension, mode, options = KINDS[kind]
    for shape in shapes:
        width, height = (int(v) for v in shape.split("x"))
        ramps(width, height).convert(mode).save("%s/%s.%s" % (folder, shape, extension), **options)


def compare(pairs):
    for ours_path, file_path in zip(pairs[0::2], pairs[1::2]):
        ours = Image.open(ours_path).convert("RGB")
        theirs = Image.open(file_path).convert("RGB")
        size = theirs.size
        if theirs.size != ours.size:
            theirs = theirs.resize(ours.size, Image.BOX)
        a, b = ours.tobytes(), theirs.tobytes()
        total = largest = 0
        for s, t in zip(a, b):
            d = abs(s - t)
            total += d
            largest = max(largest, d)
        print(ours.size[0], ours.size[1], size[0], size[1], "%.3f" % (total / len(a)), largest)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        compare(sys.argv[2:])
