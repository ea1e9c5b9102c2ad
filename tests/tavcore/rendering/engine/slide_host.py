"""A windowless Python host over libTavCore.so's exports showing one slide of overlapping elements: two
rectangles, a picture whose EXIF orientation is 6 (exiftool), a CMYK picture (ImageMagick) and a text element
over a rectangle. The render view's frame sink record is the public header's layout. The presented picture is
compared with rsvg-convert's drawing of the same numbers: a probe inside every element, and at least 99 % of
the pixels away from edges within 8 levels. The slide's first element lies on top.

usage: slide_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost import pictures  # noqa: E402
from pyhost.pictures import keep_if_asked, rgb, run, svg_to_png  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, add_slide, load_core, load_schema, close, preroll, shows_one_screen  # noqa: E402
from pyhost import scratch  # noqa: E402

SLIDE_W, SLIDE_H = 1920, 1080
WIDTH, HEIGHT = SLIDE_W, SLIDE_H  # the view: the slide's own size
SCALE = WIDTH / SLIDE_W
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000101"
TOLERANCE = 8

# Probes of faults not mended yet, expected to fail until they are (none now).
EXPECTED_TO_FAIL = set()

# The slide's elements, top first: (name, x, y, w, h, what). Colours are #RRGGBB.
BLUE, RED, YELLOW, INK = "#2050D0", "#E02020", "#F0D020", "#101010"
BACKGROUND = "#303030"  # the slide's own, opaque
ELEMENTS = [
    ("text", 160, 640, 800, 320, ("text", "HIH", INK)),
    ("red rectangle", 500, 120, 500, 360, ("rect", RED)),
    ("blue rectangle", 160, 60, 560, 300, ("rect", BLUE)),
    ("yellow rectangle", 120, 600, 880, 400, ("rect", YELLOW)),
    ("EXIF 6 picture", 1120, 100, 640, 320, ("picture", "oriented.jpg", ("#10C040", "#C010C0"))),
    ("CMYK picture", 1120, 560, 640, 320, ("picture", "cmyk.jpg", ("#FF8000", "#0080FF"))),
]
TEXT_POINTS = 200  # font size of the text element, in slide pixels
TEXT_FONT = "DejaVu Sans"


def make_pictures(folder):
    """Two-coloured pictures, left half and right half as shown. The oriented one is stored turned a quarter
    anticlockwise with orientation 6 (turn clockwise to show); the CMYK one is ImageMagick's CMYK JPEG."""
    for name, x, y, w, h, what in ELEMENTS:
        if what[0] != "picture":
            continue
        left, right = what[2]
        shown = os.path.join(folder, "shown-" + what[1] + ".png")
        run(["convert", "-size", "160x80", "xc:" + right, "-fill", left, "-draw", "rectangle 0,0 79,79", shown])
        out = os.path.join(folder, what[1])
        if what[1] == "oriented.jpg":
            run(["convert", shown, "-rotate", "-90", "-quality", "100", out])
            run(["exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", out])
        else:
            run(["convert", shown, "-colorspace", "CMYK", "-quality", "100", out])


def rtf_text(text, colour):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return (r"{\rtf1\ansi\ansicpg1252{\fonttbl\f0\fnil " + TEXT_FONT + r";}{\colortbl;\red%d\green%d\blue%d;}"
            r"\pard\ql\f0\fs%d\cf1 %s}" % (r, g, b, TEXT_POINTS * 2, text)).encode()


def build_slide(slide, folder):
    for i, (name, x, y, w, h, what) in enumerate(ELEMENTS):
        element = slide.elements.add().element
        element.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000002%02x" % i
        element.name = name
        element.opacity = 1
        element.bounds.origin.x, element.bounds.origin.y = x, y
        element.bounds.size.width, element.bounds.size.height = w, h
        element.path.closed = True
        element.path.shape.type = element.path.shape.TYPE_RECTANGLE
        if what[0] == "rect":
            element.fill.enable = True
            c = what[1]
            element.fill.color.red, element.fill.color.green, element.fill.color.blue = (
                int(c[k:k + 2], 16) / 255 for k in (1, 3, 5))
            element.fill.color.alpha = 1
        elif what[0] == "picture":
            element.fill.enable = True
            media = element.fill.media
            media.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000003%02x" % i
            media.url.absolute_string = os.path.join(folder, what[1])
            media.image.drawing.scale_behavior = media.SCALE_BEHAVIOR_STRETCH
        else:
            element.text.rtf_data = rtf_text(what[1], what[2])
            element.text.vertical_alignment = element.text.VERTICAL_ALIGNMENT_TOP


def slide_cue(cue_pb2, cue_uuid, slide_uuid, folder):
    """A cue of one full-HD slide of ELEMENTS on the opaque BACKGROUND."""
    cue = cue_pb2.Cue()
    cue.uuid.string = cue_uuid
    slide = add_slide(cue, slide_uuid)
    build_slide(slide, folder)
    slide.draws_background_color = True
    slide.background_color.red, slide.background_color.green, slide.background_color.blue = (
        v / 255 for v in rgb(BACKGROUND))
    slide.background_color.alpha = 1
    return cue


def reference_svg(folder):
    """The same numbers for librsvg, bottom first, scaled to the view."""
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             f'width="{WIDTH}" height="{HEIGHT}"><rect width="100%" height="100%" fill="{BACKGROUND}"/>'
             f'<g transform="scale({SCALE})">']
    for name, x, y, w, h, what in reversed(ELEMENTS):
        if what[0] == "rect":
            parts.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{what[1]}"/>')
        elif what[0] == "picture":
            shown = os.path.join(folder, "shown-" + what[1] + ".png")
            parts.append(f'<image x="{x}" y="{y}" width="{w}" height="{h}" preserveAspectRatio="none" '
                         f'xlink:href="{shown}"/>')
        else:
            ascent = font_ascent()
            parts.append(f'<text x="{x}" y="{y + ascent * TEXT_POINTS}" font-family="{TEXT_FONT}" '
                         f'font-size="{TEXT_POINTS}" fill="{what[2]}">{what[1]}</text>')
    parts.append("</g></svg>")
    png = svg_to_png("".join(parts), folder)
    raw = os.path.join(folder, "reference.rgb")
    run(["convert", png, "-background", "black", "-flatten", "-depth", "8", f"rgb:{raw}"])
    with open(raw, "rb") as f:
        return as_rgb(f.read(), 3)


def font_ascent():
    """The face's ascent as a fraction of its size: the first line's baseline below the element's top."""
    from fontTools.ttLib import TTFont
    found = subprocess.run(["fc-match", "-f", "%{file}", TEXT_FONT], capture_output=True, text=True, check=True)
    face = TTFont(found.stdout)
    return face["hhea"].ascent / face["head"].unitsPerEm


def as_rgb(data, channels):
    """Rows of RGB pixels from RGB bytes or from the host's BGRA bytes."""
    pixels = numpy.frombuffer(data, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, channels).astype(numpy.int16)
    return pixels if channels == 3 else pixels[:, :, 2::-1]


def near(a, b, tolerance=TOLERANCE):
    return pictures.near(a, b, tolerance)


def edges(pixels):
    """Pixels within 3 of a step of more than the tolerance between neighbours."""
    return pictures.edges(pixels, TOLERANCE, 3)


def box_mask(box):
    mask = numpy.zeros((HEIGHT, WIDTH), dtype=bool)
    x, y, w, h = (int(round(v * SCALE)) for v in box)
    mask[max(0, y - 4):y + h + 4, max(0, x - 4):x + w + 4] = True
    return mask


def compare(picture, reference, skip):
    """Share of the pixels away from edges (of either picture) within the tolerance, leaving out the boxes in
    `skip`; and how many pixels were counted."""
    counted = ~(edges(picture) | edges(reference))
    for box in skip:
        counted &= ~box_mask(box)
    agree = numpy.all(numpy.abs(picture - reference) <= TOLERANCE, axis=2) & counted
    total = int(counted.sum())
    return (int(agree.sum()) / total if total else 0.0), total


def ink_in(picture, reference, box, colour=INK):
    """(spots, hits): points well inside librsvg's glyphs in `box`, and how many of them the view inks."""
    ink = numpy.array(rgb(colour))
    inked = numpy.all(numpy.abs(reference - ink) <= 2, axis=2)
    solid = inked.copy()
    for dy in (-3, 0, 3):
        for dx in (-3, 0, 3):
            solid &= numpy.roll(numpy.roll(inked, dy, axis=0), dx, axis=1)
    solid &= box_mask(box)
    hits = int((numpy.all(numpy.abs(picture - ink) <= TOLERANCE, axis=2) & solid).sum())
    return int(solid.sum()), hits


def probes(picture, reference):
    """(element, passed, what was seen) for points inside every element where it lies on top."""
    results = []
    for name, x, y, w, h, what in ELEMENTS:
        if what[0] == "rect":
            # The red one covers the blue one's right part and the text lies over the yellow one's top left.
            spots = {"red rectangle": (0.8, 0.5), "blue rectangle": (0.2, 0.5), "yellow rectangle": (0.9, 0.9)}
            fx, fy = spots[name]
            seen = picture[int((y + h * fy) * SCALE), int((x + w * fx) * SCALE)]
            results.append((name, near(seen, rgb(what[1])), str(list(seen))))
        elif what[0] == "picture":
            seen = [picture[int((y + h * 0.5) * SCALE), int((x + w * f) * SCALE)] for f in (0.25, 0.75)]
            ok = all(near(s, rgb(c)) for s, c in zip(seen, what[2]))
            results.append((name, ok, " / ".join(str(list(s)) for s in seen)))
        else:
            # Where librsvg puts ink well inside a glyph, the view shows ink too.
            spots, hits = ink_in(picture, reference, (x, y, w, h), what[2])
            results.append((name, spots > 0 and hits >= 0.9 * spots, f"{hits} of {spots} ink spots"))
    return results


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    folder = scratch.folder()
    make_pictures(folder)
    reference = reference_svg(folder)

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        print("FAIL: no instance")
        return 1

    view = open_view(core, instance, WIDTH, HEIGHT, expect)

    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = slide_cue(cue_pb2, "7a0e5c3d-4b2f-4c1a-9e8d-0000000001c0", "7a0e5c3d-4b2f-4c1a-9e8d-0000000001b1", folder)
        handle = preroll(core, instance, cue, "cue", expect)
        if goes_on_air(handle, "cue"):
            picture = bytes(WIDTH * HEIGHT * 4)
            red = ELEMENTS[1]
            spot = (int((red[1] + red[3] * 0.8) * SCALE), int((red[2] + red[4] * 0.5) * SCALE))
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                picture = view.preview() or picture
                if near(as_rgb(picture, 4)[spot[1], spot[0]], rgb(RED)):
                    time.sleep(0.5)  # the pictures and the text come with the same frame; one more to be sure
                    picture = view.preview() or picture
                    break
                time.sleep(0.01)
            shown = as_rgb(bytes(picture), 4)
            results = probes(shown, reference)
            # The view at the slide's own size is opaque to its edge (a ring kept at its first size, stretched
            # onto the view, left the outermost pixels translucent: alpha 175, corners 121).
            raw = numpy.frombuffer(bytes(picture), dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)
            ring = numpy.concatenate([raw[0], raw[-1], raw[:, 0], raw[:, -1]])
            expect(f"opaque view edge (alpha {ring[:, 3].min()}..{ring[:, 3].max()})", ring[:, 3].min() == 255)
            for name, ok, seen in results:
                if name in EXPECTED_TO_FAIL:
                    if ok:
                        expect(f"{name}: passes now ({seen}); take it off the expected failures", False)
                    else:
                        print(f"XFAIL: {name} ({seen})")
                else:
                    expect(f"{name} probe ({seen})", ok)
            skip = [e[1:5] for e in ELEMENTS if e[0] in EXPECTED_TO_FAIL]
            share, counted = compare(shown, reference, skip)
            expect(f"{share * 100:.2f} % of {counted} pixels away from edges agree with rsvg-convert", share >= 0.99)
            keep_if_asked(failures, folder, "presented.bgra", bytes(picture))

    close(core, instance, view, expect)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
