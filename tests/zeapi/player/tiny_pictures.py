"""Fixtures of every small shape and the comparison of the engine's pictures with Pillow's reading.

  tiny_pictures.py stills DIR KIND WxH...   writes DIR/KIND_WxH.EXT for each shape, prints the paths
  tiny_pictures.py compare                  reads lines "OURS REFERENCE PREMULTIPLY" on standard input
                                            and prints, for each, "WxH WxH RGB ALPHA": both sizes and
                                            the largest difference of a colour and of the alpha

A reference is read by Pillow (its first frame); with PREMULTIPLY 1 both pictures' colours are
multiplied by their alpha first, as the GPU's conversion hands pictures on (ours, written straight
into its PNG as a PNG holds colour, comes back to the GPU's).
"""
import sys
from PIL import Image

# (extension, Pillow mode, save options) of each kind of still.
KINDS = {
    "jpeg420": ("jpg", "RGB", {"quality": 95, "subsampling": 2}),
    "jpeg422": ("jpg", "RGB", {"quality": 95, "subsampling": 1}),
    "jpeg444": ("jpg", "RGB", {"quality": 95, "subsampling": 0}),
    "jpeggrey": ("jpg", "L", {"quality": 95}),
    "jpegprogressive": ("jpg", "RGB", {"quality": 95, "subsampling": 2, "progressive": True}),
    "jpegcmyk": ("jpg", "CMYK", {"quality": 95}),
    "png": ("png", "RGBA", {}),
    "gif": ("gif", "P", {}),
    "webp": ("webp", "RGBA", {"lossless": True}),
    "webplossy": ("webp", "RGB", {"quality": 95}),
    "bmp": ("bmp", "RGB", {}),
    "tga": ("tga", "RGBA", {}),
    "apng": ("png", "RGBA", {"save_all": True, "duration": 100, "loop": 0}),
    "gifanimated": ("gif", "P", {"save_all": True, "duration": 100, "loop": 0}),
    "webpanimated": ("webp", "RGBA", {"save_all": True, "duration": 100, "lossless": True}),
}

# The kinds saved with a second frame after the picture.
ANIMATED = ("apng", "gifanimated", "webpanimated")


def ramp(i):
    """0, 2, 4 ... 170 and back: a step of 2 a pixel, which chroma subsampling keeps within a few."""
    step = (2 * i) % 340
    return step if step <= 170 else 340 - step


def picture(width, height, mode):
    """Red ramps across, green down, alpha falls across."""
    image = Image.new("RGBA", (width, height))
    image.putdata([(40 + ramp(x), 40 + ramp(y), 120, 255 - ramp(x) // 2) for y in range(height) for x in range(width)])
    if mode == "P":
        return image.convert("RGB").quantize(colors=64)
    return image.convert(mode)


def stills(folder, kind, shapes):
    extension, mode, options = KINDS[kind]
    for shape in shapes:
        width, height = (int(v) for v in shape.split("x"))
        path = f"{folder}/{kind}_{width}x{height}.{extension}"
        image = picture(width, height, mode)
        if kind in ANIMATED:
            second = Image.new("RGBA", (width, height), (200, 30, 30, 255)).convert(mode)
            image.save(path, format={"png": "PNG", "gif": "GIF", "webp": "WEBP"}[extension], append_images=[second],
                       **options)
        else:
            image.save(path, **options)
        print(path)


def read(path, premultiply):
    image = Image.open(path)
    image.seek(0)
    image = image.convert("RGBA")
    if premultiply:
        pixels = [(r * a // 255, g * a // 255, b * a // 255, a) for r, g, b, a in image.getdata()]
        image.putdata(pixels)
    return image


def compare():
    for line in sys.stdin:
        ours_path, reference_path, premultiply = line.split()
        try:
            ours = read(ours_path, premultiply == "1")
        except OSError:
            print("0x0 0x0 999 999")
            continue
        reference = read(reference_path, premultiply == "1")
        colour = alpha = 999
        if ours.size == reference.size:
            colour = alpha = 0
            for p, q in zip(ours.getdata(), reference.getdata()):
                colour = max(colour, abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2]))
                alpha = max(alpha, abs(p[3] - q[3]))
        print(f"{ours.size[0]}x{ours.size[1]} {reference.size[0]}x{reference.size[1]} {colour} {alpha}", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "stills":
        stills(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        compare()
