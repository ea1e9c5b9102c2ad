"""Reference pictures made by tools nobody here wrote (rsvg-convert, ImageMagick) and the host's own
pictures compared with them or kept for a look."""
import os
import subprocess
import tempfile

import numpy


def run(args):
    """Runs a tool quietly; a failure raises."""
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def svg_to_png(svg, folder, name="reference"):
    """librsvg's drawing of the SVG text, as `name`.png in the folder (the SVG beside it); gives its path."""
    path = os.path.join(folder, name + ".svg")
    with open(path, "w") as out:
        out.write(svg)
    png = os.path.join(folder, name + ".png")
    run(["rsvg-convert", "--unlimited", "-o", png, path])
    return png


def mean_difference(pixels, width, height, make_expected):
    """Mean absolute difference, in levels of 255, between BGRA bytes of width x height and the picture
    `make_expected(path, size)` writes to `path` (size as "WxH")."""
    with tempfile.TemporaryDirectory() as folder:
        raw, png, expected = (os.path.join(folder, name) for name in ("p.bgra", "p.png", "e.png"))
        with open(raw, "wb") as out:
            out.write(bytes(pixels))
        size = f"{width}x{height}"
        subprocess.run(["convert", "-size", size, "-depth", "8", f"bgra:{raw}", "-alpha", "off", png], check=True)
        make_expected(expected, size)
        compared = subprocess.run(["compare", "-metric", "MAE", expected, png, "null:"], capture_output=True,
                                  text=True)
        return float(compared.stderr.split("(")[1].rstrip(")")) * 255.0


def keep_if_asked(failures, folder, name, data):
    """On a failure, or with TAV_KEEP_PICTURES set, writes what the host saw beside the references."""
    if failures or os.environ.get("TAV_KEEP_PICTURES"):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        print(f"pictures kept in {folder}")


def rgb(colour):
    """The levels of a "#RRGGBB" colour."""
    return [int(colour[k:k + 2], 16) for k in (1, 3, 5)]


def near(a, b, tolerance):
    """Whether every level of `a` lies within the tolerance of `b`'s."""
    return bool(numpy.all(numpy.abs(numpy.asarray(a, dtype=numpy.int16) - numpy.asarray(b, dtype=numpy.int16))
                          <= tolerance))


def edges(pixels, tolerance, reach):
    """Pixels of a picture (rows of levels) within `reach` of a step of more than the tolerance between
    neighbours."""
    step = numpy.zeros(pixels.shape[:2], dtype=bool)
    across = numpy.any(numpy.abs(pixels[:, 1:] - pixels[:, :-1]) > tolerance, axis=2)
    down = numpy.any(numpy.abs(pixels[1:] - pixels[:-1]) > tolerance, axis=2)
    step[:, :-1] |= across
    step[:, 1:] |= across
    step[:-1] |= down
    step[1:] |= down
    grown = step.copy()
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            grown |= numpy.roll(numpy.roll(step, dy, axis=0), dx, axis=1)
    return grown
