"""A windowless Python host putting one asymmetric 1920x1080 slide through the core onto the engine:
boxes at the top left and the bottom right, one turned 30 degrees, a picture flipped vertically and one
horizontally, an image-filled element, a Background Blur element over a picture on layer 1 and (drawn by the
core only) a ticker at rest turned 30 degrees, whose line of ink must run at that angle. The workspace
has a live look showing every layer (the look gives the blur its view of layers 0 and 1), so the host answers
request 10 with the screen's slide: the same one. A second screen of the same size shows the same; an
announcement put over the slide reaches it as a copy (a secondary slide), and the two screens' pictures
are equal. With `core` the core draws the slide itself (2D renderer);
with `host` the flag is off and this host draws every layer the core asks for (request 2) with rsvg-convert.

The presented picture is compared with rsvg-convert's drawing of an SVG written from the same numbers:
each probe matches at its place and differs at its mirror row (a slide placed upside down fails), at
least 99 % of the pixels away from 2-pixel edges lie within 8 levels, and the blurred area shows the
layer beneath, upright and nearer ImageMagick's blur of it than the sharp layer, at 30 dB or more.

usage: asymmetric_slide_host.py <core library> <proto folder> core|host
"""
import ctypes
import math
import os
import shutil
import sys
import threading
import time
import uuid

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost import pictures  # noqa: E402
from pyhost.pictures import rgb, run, svg_to_png  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import (SlideEngine, TransferFn, load_core, load_schema, one_screen_workspace,  # noqa: E402
                         TRIGGER_TRANSFER, close, preroll)
from pyhost import scratch  # noqa: E402

W, H = 1920, 1080
SCREEN = "5b3e1d2c-6a4f-4e8b-9c7d-000000000101"
SECOND_SCREEN = "5b3e1d2c-6a4f-4e8b-9c7d-000000000102"
MEDIA_SCREEN = "5b3e1d2c-6a4f-4e8b-9c7d-000000000103"  # shows layer 1 only: what the output-screen element shows
BASE = "5b3e1d2c-6a4f-4e8b-9c7d-0000000002%02x"
TOLERANCE = 8
BLUR_AMOUNT = 1.0  # the engine's blur: a Gaussian of this many pixels at a quarter of the screen's size

# The slide's elements, top first: (name, x, y, w, h, rotation, flip, what). Flip 1 is vertical, 2 horizontal.
# No element covers another's mirror image about the middle row, so a probe differs there.
ELEMENTS = [
    ("top left box", 60, 50, 380, 180, 0, 0, ("rect", "#E02020")),
    ("bottom right box", 1480, 850, 380, 180, 0, 0, ("rect", "#2050D0")),
    ("turned box", 760, 110, 360, 140, 30, 0, ("rect", "#20A040")),
    ("flipped vertically", 1180, 60, 240, 200, 0, 1, ("picture", "updown.png", "#F0D020", "#8020C0")),
    ("flipped horizontally", 1500, 380, 320, 200, 0, 2, ("picture", "leftright.png", "#10C0C0", "#C06010")),
    ("image fill", 80, 620, 400, 300, 0, 0, ("picture", "quarters.png", "#FF4080", "#40FF80")),
    ("background blur", 1000, 560, 400, 240, 0, 0, ("blur",)),
    ("output screen", 540, 620, 384, 216, 0, 0, ("screen", MEDIA_SCREEN)),
]
LAYER_ONE = "stripes.png"  # the media cue's picture under the slide
# A ticker at rest (no scroll rate), turned: its line of ink runs at the element's angle. Drawn by the core only.
TICKER = ("turned ticker", 520, 380, 440, 100, 30, 0, ("ticker", "IIIIII", "#0000FF"))
TICKER_POINTS = 60
# An announcement over the slide, shown on both screens (on the second by a copy of the first's slide): the
# top left box's element, moved where the slide shows only layer 1.
ANNOUNCED = (700, 870)

# Faults not mended yet, per path, told until they are (none now).
EXPECTED_TO_FAIL = {"core": set(), "host": set()}


def read_rgb(path, width, height, folder):
    raw = os.path.join(folder, "read.rgb")
    run(["convert", path, "-background", "black", "-flatten", "-depth", "8", f"rgb:{raw}"])
    with open(raw, "rb") as f:
        return numpy.frombuffer(f.read(), dtype=numpy.uint8).reshape(height, width, 3).astype(numpy.int16)


def make_pictures(folder):
    """Two-coloured pictures as stored (the element's flip turns them as shown) and the layer-1 stripes."""
    for name, x, y, w, h, rotation, flip, what in ELEMENTS:
        if what[0] != "picture":
            continue
        first, second = what[2], what[3]
        out = os.path.join(folder, what[1])
        if what[1] == "updown.png":  # top half first, bottom half second
            run(["convert", "-size", "160x120", "xc:" + second, "-fill", first, "-draw", "rectangle 0,0 159,59", out])
        elif what[1] == "leftright.png":  # left half first
            run(["convert", "-size", "160x120", "xc:" + second, "-fill", first, "-draw", "rectangle 0,0 79,119", out])
        else:  # top left quarter first, the rest second
            run(["convert", "-size", "160x120", "xc:" + second, "-fill", first, "-draw", "rectangle 0,0 79,59", out])
    # Stripes 16 pixels wide, slanted, over a slow gradient: the blur changes them a lot, placement not at all.
    run(["convert", "-size", f"{W}x{H}", "gradient:#203040-#605030", "(", "-size", f"{W}x{H}", "xc:none", "-fill",
         "#E0E0E0", "-draw", " ".join(f"polygon {x},0 {x + 16},0 {x + 16 + 300},{H} {x + 300},{H}"
                                     for x in range(-400, W, 32)), ")", "-composite", os.path.join(folder, LAYER_ONE)])


def shown_picture_svg(what, flip, w, h, x=0, y=0):
    """The picture as shown in an element of w x h at (x, y): the flip applied."""
    first, second = what[2], what[3]
    if what[1] == "updown.png":
        top = (second if flip & 1 else first)
        return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{first if top == second else second}"/>'
                f'<rect x="{x}" y="{y}" width="{w}" height="{h / 2}" fill="{top}"/>')
    if what[1] == "leftright.png":
        left = (second if flip & 2 else first)
        return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{first if left == second else second}"/>'
                f'<rect x="{x}" y="{y}" width="{w / 2}" height="{h}" fill="{left}"/>')
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{second}"/>'
            f'<rect x="{x}" y="{y}" width="{w / 2}" height="{h / 2}" fill="{first}"/>')


def reference(folder, blurred):
    """The slide over the layer-1 picture, bottom first, as librsvg draws it; the blur element shows
    `blurred` (a PNG of the whole screen)."""
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             f'width="{W}" height="{H}"><image x="0" y="0" width="{W}" height="{H}" '
             f'xlink:href="{os.path.join(folder, LAYER_ONE)}"/>']
    for name, x, y, w, h, rotation, flip, what in reversed(ELEMENTS):
        turn = f' transform="rotate({rotation} {x + w / 2} {y + h / 2})"' if rotation else ""
        if what[0] == "rect":
            parts.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{what[1]}"{turn}/>')
        elif what[0] == "picture":
            parts.append(f"<g{turn}>{shown_picture_svg(what, flip, w, h, x, y)}</g>")
        elif what[0] == "ticker":
            continue  # judged by its ink's angle, not by a drawing of librsvg's
        elif what[0] == "screen":  # the media screen's picture: layer 1 alone, brought to the element's size
            parts.append(f'<image x="{x}" y="{y}" width="{w}" height="{h}" preserveAspectRatio="none" '
                         f'xlink:href="{os.path.join(folder, LAYER_ONE)}"/>')
        else:
            parts.append(f'<svg x="{x}" y="{y}" width="{w}" height="{h}" viewBox="{x} {y} {w} {h}">'
                         f'<image x="0" y="0" width="{W}" height="{H}" xlink:href="{blurred}"/></svg>')
    parts.append("</svg>")
    png = svg_to_png("".join(parts), folder)
    return read_rgb(png, W, H, folder)


def imagemagick_blur(folder):
    """ImageMagick's picture of the engine's blur: the screen at a quarter of its size, a Gaussian of
    BLUR_AMOUNT pixels there, brought back to full size."""
    out = os.path.join(folder, "blurred.png")
    run(["convert", os.path.join(folder, LAYER_ONE), "-filter", "box", "-resize", f"{W // 4}x{H // 4}!",
         "-gaussian-blur", f"0x{BLUR_AMOUNT}", "-filter", "triangle", "-resize", f"{W}x{H}!", out])
    return out


def element_layer_svg(index, w, h):
    """What this host draws for an element's own layer: the element unturned at its own size, as the engine
    turns and places it."""
    name, x, y, ew, eh, rotation, flip, what = ELEMENTS[index]
    body = ""
    if what[0] == "rect":
        body = f'<rect width="{w}" height="{h}" fill="{what[1]}"/>'
    else:  # the shape a picture or the blur shows through: the media layer is the engine's mask
        body = f'<rect width="{w}" height="{h}" fill="#FFFFFF"/>'
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}">{body}</svg>'


def rsvg_bgra(svg, w, h, folder, tag):
    """rsvg-convert's drawing as premultiplied BGRA bytes, rows without gaps."""
    # Each screen's slide asks for its layers, possibly at once from several threads: files of their own.
    tag = f"{tag}-{threading.get_ident()}"
    src = os.path.join(folder, f"layer-{tag}.svg")
    with open(src, "w") as out:
        out.write(svg)
    png = os.path.join(folder, f"layer-{tag}.png")
    run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", png, src])
    raw = os.path.join(folder, f"layer-{tag}.rgba")
    run(["convert", png, "-depth", "8", f"rgba:{raw}"])
    with open(raw, "rb") as f:
        rgba = numpy.frombuffer(f.read(), dtype=numpy.uint8).reshape(h, w, 4).astype(numpy.uint16)
    a = rgba[:, :, 3:4]
    premultiplied = (rgba[:, :, :3] * a + 127) // 255
    bgra = numpy.concatenate([premultiplied[:, :, ::-1], a], axis=2).astype(numpy.uint8)
    return bgra.tobytes()


class RenderElementRequest(ctypes.Structure):  # request 2
    _fields_ = [("operation", ctypes.c_int32), ("unused", ctypes.c_int32), ("current_slide", ctypes.c_void_p),
                ("current_cue", ctypes.c_void_p), ("owner", ctypes.c_ubyte * 16), ("element", ctypes.c_ubyte * 16),
                ("layer", ctypes.c_int32), ("value", ctypes.c_int32), ("state", ctypes.c_void_p),
                ("state_length", ctypes.c_uint32), ("unused2", ctypes.c_uint32), ("callback", ctypes.c_void_p),
                ("completion", ctypes.c_void_p)]


assert RenderElementRequest.element.offset == 40 and RenderElementRequest.layer.offset == 56
assert RenderElementRequest.callback.offset == 80

class AltSlideRequest(ctypes.Structure):  # request 10
    _fields_ = [("operation", ctypes.c_int32), ("unused", ctypes.c_int32), ("look", ctypes.c_void_p),
                ("screen", ctypes.c_void_p), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("slide", ctypes.c_void_p), ("reply_length", ctypes.c_uint32), ("unused2", ctypes.c_uint32),
                ("reply", ctypes.c_void_p)]


assert AltSlideRequest.slide.offset == 32 and AltSlideRequest.reply.offset == 48

RenderCallback = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p, ctypes.c_float, ctypes.c_float, ctypes.c_int32,
                                  ctypes.c_int32, ctypes.c_uint64, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                                  ctypes.c_uint64)
CopyFunction = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                ctypes.c_void_p)

WHOLE_ELEMENT, FILL_LAYER, MEDIA_LAYER = -1, 1, 2


class LayerPainter:
    """Answers request 2: this host draws each layer the core asks for and copies it into the engine's
    buffer through the core's copy function."""

    def __init__(self, folder, core):
        self.folder = folder
        self.core = core
        core.tavDataTransferAlloc.argtypes = [ctypes.c_uint32]
        core.tavDataTransferAlloc.restype = ctypes.c_void_p
        self.alt_slide = None  # the bytes of the slide each screen gets under the look
        self.alt_asked = 0
        self.asked = []  # (element name, layer, item)
        self.faults = []
        self.ids = {uuid.UUID(BASE % i).bytes_le: i for i in range(len(ELEMENTS))}
        self.pending = {}  # user value -> (element index, layer)
        self.copy = CopyFunction(self._copy)
        self.transfer = TransferFn(self._transfer)

    def _transfer(self, context, record, user):
        operation = ctypes.c_int32.from_address(record).value
        if operation == 10 and self.alt_slide is not None:
            # The screen's own slide under the look: the same slide.
            request = AltSlideRequest.from_address(record)
            block = self.core.tavDataTransferAlloc(len(self.alt_slide))
            ctypes.memmove(block, self.alt_slide, len(self.alt_slide))
            request.reply, request.reply_length = block, len(self.alt_slide)
            self.alt_asked += 1
            return
        if operation != 2:
            return
        request = RenderElementRequest.from_address(record)
        index = self.ids.get(bytes(request.element))
        if index is None:
            self.faults.append("request 2 for an element not on the slide")
            return
        name, x, y, w, h = ELEMENTS[index][:5]
        self.asked.append((name, request.layer, request.value))
        user_value = len(self.pending) + 1
        self.pending[user_value] = (index, request.layer)
        callback = RenderCallback(request.callback)
        address = ctypes.cast(self.copy, ctypes.c_void_p).value
        if not callback(record, 0.0, 0.0, w, h, address, 0, None, user_value):
            self.faults.append(f"the core refused the layer {request.layer} of {name}")

    def _copy(self, user, width, height, bytes_per_row, segment, pixels):
        index, layer = self.pending.get(user, (None, None))
        if index is None or not pixels:
            return
        if layer in (WHOLE_ELEMENT, MEDIA_LAYER):
            data = rsvg_bgra(element_layer_svg(index, width, height), width, height, self.folder, f"{index}-{layer}")
        else:
            data = bytes(width * height * 4)  # nothing of ours in the other layers
        for row in range(height):
            ctypes.memmove(pixels + row * bytes_per_row, data[row * width * 4:(row + 1) * width * 4], width * 4)


def set_colour(target, colour):
    target.red, target.green, target.blue = (v / 255 for v in rgb(colour))
    target.alpha = 1


def build_slide(slide, folder):
    slide.uuid.string = BASE % 0xb1
    slide.size.width, slide.size.height = W, H
    for i, (name, x, y, w, h, rotation, flip, what) in enumerate(ELEMENTS):
        element = slide.elements.add().element
        element.uuid.string = BASE % i
        element.name = name
        element.opacity = 1
        element.rotation = rotation
        element.flipMode = flip
        element.bounds.origin.x, element.bounds.origin.y = x, y
        element.bounds.size.width, element.bounds.size.height = w, h
        element.path.closed = True
        element.path.shape.type = element.path.shape.TYPE_RECTANGLE
        element.fill.enable = True
        if what[0] == "rect":
            set_colour(element.fill.color, what[1])
        elif what[0] == "picture":
            media = element.fill.media
            media.uuid.string = BASE % (0x40 + i)
            media.url.absolute_string = "file://" + os.path.join(folder, what[1])
            media.url.platform = media.url.PLATFORM_WIN32
            media.image.drawing.scale_behavior = media.SCALE_BEHAVIOR_STRETCH
        elif what[0] == "ticker":
            element.fill.enable = False
            r, g, b = rgb(what[2])
            element.text.rtf_data = (r"{\rtf1\ansi{\fonttbl\f0\fnil DejaVu Sans;}{\colortbl;\red%d\green%d\blue%d;}"
                                     r"\f0\fs%d\cf1 %s}" % (r, g, b, TICKER_POINTS * 2, what[1])).encode()
            holder = slide.elements[i]
            holder.info = holder.INFO_IS_TEXT_TICKER
            holder.text_scroller.should_scroll = True
            holder.text_scroller.scroll_rate = 0
            holder.text_scroller.starts_off_screen = False
        elif what[0] == "screen":  # a fill to show the screen in (a colour it replaces)
            set_colour(element.fill.color, "#000000")
            slide.elements[i].data_links.add().output_screen.screen_id.string = what[1]
        else:
            blur = element.fill.backgroundEffect.backgroundBlur
            blur.saturation = 0
            blur.blur_amount = BLUR_AMOUNT


def mirror_row(y):
    return H - 1 - y


def probe_points():
    """(what, x, y, expected colour) well inside every element, in slide pixels; pictures two per element."""
    points = []
    for name, x, y, w, h, rotation, flip, what in ELEMENTS:
        cx, cy = x + w / 2, y + h / 2

        def at(fx, fy):  # a point of the element's own frame, turned about its centre
            dx, dy = (fx - 0.5) * w, (fy - 0.5) * h
            a = math.radians(rotation)
            return int(cx + dx * math.cos(a) - dy * math.sin(a)), int(cy + dx * math.sin(a) + dy * math.cos(a))

        if what[0] == "rect":
            for fx, fy in ((0.15, 0.25), (0.85, 0.75)):
                points.append((f"{name} ({fx}, {fy})", *at(fx, fy), rgb(what[1])))
        elif what[0] == "picture":
            first, second = rgb(what[2]), rgb(what[3])
            if what[1] == "updown.png":
                top = second if flip & 1 else first
                points += [(f"{name} top", *at(0.5, 0.25), top),
                           (f"{name} bottom", *at(0.5, 0.75), first if top == second else second)]
            elif what[1] == "leftright.png":
                left = second if flip & 2 else first
                points += [(f"{name} left", *at(0.25, 0.5), left),
                           (f"{name} right", *at(0.75, 0.5), first if left == second else second)]
            else:
                points += [(f"{name} top left", *at(0.25, 0.25), first),
                           (f"{name} bottom right", *at(0.75, 0.75), second)]
    return points


def near(a, b, tolerance=TOLERANCE):
    return pictures.near(a, b, tolerance)


def edges(pixels, reach=2):
    """Pixels within `reach` of a step of more than the tolerance between neighbours."""
    return pictures.edges(pixels, TOLERANCE, reach)


def box(name, margin=0):
    for e in ELEMENTS:
        if e[0] == name:
            x, y, w, h = e[1:5]
            return slice(y + margin, y + h - margin), slice(x + margin, x + w - margin)
    raise KeyError(name)


def psnr(a, b):
    mse = float(numpy.mean((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2))
    return 99.0 if mse == 0 else 10 * math.log10(255 ** 2 / mse)


def as_rgb(data):
    return numpy.frombuffer(data, dtype=numpy.uint8).reshape(H, W, 4)[:, :, 2::-1].astype(numpy.int16)


def main():
    library, proto_dir, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == "core":
        ELEMENTS.insert(0, TICKER)
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    core = load_core(library)
    painter = LayerPainter(scratch.folder(), core)
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    folder = painter.folder
    make_pictures(folder)
    blurred = imagemagick_blur(folder)
    expected = reference(folder, blurred)

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, core_draws=mode != "host",
                         pointers=((TRIGGER_TRANSFER, painter.transfer),))
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()

    view = open_view(core, instance, W, H, expect)
    # A live look that shows every layer: it also gives layers 0 and 1 the places the blur views read.
    # A second screen of the same size shows the same layers: the announcement reaches it as a copy.
    workspace = one_screen_workspace(workspace_pb2, SCREEN, "python-output")
    second = one_screen_workspace(workspace_pb2, SECOND_SCREEN, "python-output-2").tav_screens[0]
    second.name = "Second Screen"
    workspace.tav_screens.add().CopyFrom(second)
    third = one_screen_workspace(workspace_pb2, MEDIA_SCREEN, "python-output-3").tav_screens[0]
    third.name = "Media Screen"
    workspace.tav_screens.add().CopyFrom(third)
    look = workspace.live_audience_look
    look.uuid.string, look.name = BASE % 0x1f, "Everything"
    for screen in (SCREEN, SECOND_SCREEN, MEDIA_SCREEN):
        shown_layers = look.screen_looks.add()
        shown_layers.tav_screen_uuid.string = screen
        for layer in ("live_video_enabled", "presentation_background_enabled", "presentation_foreground_enabled",
                      "announcements_enabled", "props_layer_enabled", "messages_layer_enabled"):
            setattr(shown_layers, layer, screen != MEDIA_SCREEN or layer == "presentation_background_enabled")
    data = workspace.SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0)
    shown = None
    if goes_on_air(settings, "workspace") and expect("sidebar screen", view.show_screen(SCREEN)):
        # The layer-1 picture first, then the slide over it.
        media = cue_pb2.Cue()
        media.uuid.string = BASE % 0xc1
        action = media.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_MEDIA
        action.uuid.string = BASE % 0xa1
        element = action.media.element
        element.uuid.string = BASE % 0xe1
        element.url.absolute_string = "file://" + os.path.join(folder, LAYER_ONE)
        element.url.platform = element.url.PLATFORM_MACOS
        element.image.SetInParent()
        handle = preroll(core, instance, media, "media cue", expect)
        goes_on_air(handle, "media cue")

        cue = cue_pb2.Cue()
        cue.uuid.string = BASE % 0xc0
        action = cue.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
        build_slide(action.slide.presentation.base_slide, folder)
        painter.alt_slide = action.slide.presentation.base_slide.SerializeToString()
        handle = preroll(core, instance, cue, "slide cue", expect)
        if goes_on_air(handle, "slide cue"):
            # Every probe in place, two frames running: pictures load on their own time. The blur fades
            # in with the slide: its area must have left the sharp layer and settled.
            points = probe_points()
            inside = box("background blur", 8)
            sharp = read_rgb(os.path.join(folder, LAYER_ONE), W, H, folder)[inside]
            settled = None
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                picture = view.presented_from_now(10)
                if picture is None:
                    continue
                shown = as_rgb(picture)
                blur_area, previous = shown[inside], settled
                settled = blur_area
                if all(near(shown[py, px], colour) for _, px, py, colour in points) and (
                        mode != "core" or TICKER[0] in EXPECTED_TO_FAIL[mode] or ticker_inked(shown)) and (
                        previous is not None and numpy.array_equal(previous, blur_area)
                        and psnr(blur_area, sharp) < 30.0):
                    break
                time.sleep(0.05)
    if shown is not None:
        check(shown, expected, folder, expect, EXPECTED_TO_FAIL[mode])
        announce(core, host, instance, view, cue_pb2, tavCore_pb2, goes_on_air, expect)
    if mode == "host":
        expect(f"request 2 heard for every element ({sorted(set(a[0] for a in painter.asked))})",
               set(a[0] for a in painter.asked) == set(e[0] for e in ELEMENTS))
        for fault in painter.faults:
            expect(fault, False)
    else:
        expect("no request 2 while the core draws", not painter.asked)
    if failures or os.environ.get("TAV_KEEP_PICTURES"):
        if shown is not None:
            with open(os.path.join(folder, "presented.rgb"), "wb") as out:
                out.write(shown.astype(numpy.uint8).tobytes())
        print(f"pictures kept in {folder}")
    if os.environ.get("TAV_KEEP_PICTURES"):
        print("asked:", painter.asked)
        print("logs:", host.logs[-30:])
    close(core, instance, view, expect)
    if not failures and not os.environ.get("TAV_KEEP_PICTURES"):
        shutil.rmtree(folder, ignore_errors=True)  # some 70 MB of pictures
    return checks.report()


def announce(core, host, instance, view, cue_pb2, tavCore_pb2, goes_on_air, expect):
    """Announces a slide of one box over the shown slide: both screens show it, the second by a secondary
    slide, and the two screens' pictures are equal."""
    name, x, y, w, h, rotation, flip, what = next(e for e in ELEMENTS if e[0] == "top left box")
    cue = cue_pb2.Cue()
    cue.uuid.string = BASE % 0xc2
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    slide = action.slide.presentation.base_slide
    slide.uuid.string = BASE % 0xb2
    slide.size.width, slide.size.height = W, H
    element = slide.elements.add().element
    element.uuid.string = BASE % next(i for i, e in enumerate(ELEMENTS) if e[0] == name)
    element.name, element.opacity = "announced box", 1
    element.bounds.origin.x, element.bounds.origin.y = ANNOUNCED
    element.bounds.size.width, element.bounds.size.height = w, h
    element.path.closed = True
    element.path.shape.type = element.path.shape.TYPE_RECTANGLE
    element.fill.enable = True
    set_colour(element.fill.color, what[1])
    data = cue.SerializeToString()
    options = tavCore_pb2.TriggerOptions(
        content_destination=1).SerializeToString()  # CONTENT_DESTINATION_ANNOUNCEMENTS
    handle = core.tavAcquireTriggerHandle(instance)
    expect("announcement cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), options, len(options),
                                                         0) == 0)
    if not goes_on_air(handle, "announcement"):
        return
    probe = (ANNOUNCED[0] + w // 2, ANNOUNCED[1] + h // 2)
    pictures = {}
    for screen in (SCREEN, SECOND_SCREEN):
        if not expect(f"sidebar shows {screen}", view.show_screen(screen)):
            return
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            picture = view.presented_from_now(10)
            if picture is not None and near(as_rgb(picture)[probe[1], probe[0]], rgb(what[1])):
                pictures[screen] = as_rgb(picture)
                break
            time.sleep(0.05)
        expect(f"the announcement on screen {screen}", screen in pictures)
    with host.lock:
        on_air = [r for r in host.resources if r[0] == slide.uuid.string.lower() and r[1] == 1]
    expect(f"the announced slide and a copy of it active ({len(on_air)} notices)", len(on_air) >= 2)
    if len(pictures) == 2:
        first, second = pictures[SCREEN], pictures[SECOND_SCREEN]
        agree = numpy.all(numpy.abs(first - second) <= TOLERANCE, axis=2)
        expect(f"the second screen equals the first ({agree.mean() * 100:.2f} % of pixels within {TOLERANCE})",
               agree.mean() >= 0.99)


def element_of(probe):
    return next(e[0] for e in ELEMENTS if probe.startswith(e[0]))


def around(name):
    """A box holding the element however it is turned, with a margin."""
    x, y, w, h = next(e[1:5] for e in ELEMENTS if e[0] == name)
    reach = math.hypot(w, h) / 2 + 4
    cx, cy = x + w / 2, y + h / 2
    return slice(max(0, int(cy - reach)), int(cy + reach) + 1), slice(max(0, int(cx - reach)), int(cx + reach) + 1)


def ticker_inked(shown):
    """Whether the ticker's ink shows yet: its text comes with a later frame than the boxes."""
    ink = numpy.all(numpy.abs(shown - numpy.array(rgb(TICKER[7][2]))) <= 40, axis=2)
    return int(ink[around(TICKER[0])].sum()) >= 200


def ink_angle(shown, expect, failing, told):
    """The ticker's ink near its place, and the angle of the line it forms (clockwise on screen)."""
    ink = numpy.all(numpy.abs(shown - numpy.array(rgb(TICKER[7][2]))) <= 40, axis=2)
    rows, cols = around(TICKER[0])
    ys, xs = numpy.nonzero(ink[rows, cols])
    stray = int(ink.sum()) - len(ys)
    if len(ys) < 200:
        seen = f"{len(ys)} ink pixels at the ticker's place"
        angle = None
    else:
        cx, cy = xs.mean(), ys.mean()
        cxx, cyy, cxy = ((xs - cx) ** 2).mean(), ((ys - cy) ** 2).mean(), ((xs - cx) * (ys - cy)).mean()
        angle = math.degrees(0.5 * math.atan2(2 * cxy, cxx - cyy))
        # The ink's middle in the element's own frame: at rest the line is centred along the ticker,
        # and its capitals stand in the upper part of the box (text upside down would sit below).
        ex, ey = TICKER[1] + TICKER[3] / 2 - cols.start, TICKER[2] + TICKER[4] / 2 - rows.start
        a = math.radians(TICKER[5])
        along = (cx - ex) * math.cos(a) + (cy - ey) * math.sin(a)
        down = -(cx - ex) * math.sin(a) + (cy - ey) * math.cos(a)
        placed = abs(along) <= 8 and down < -8
        seen = (f"{len(ys)} ink pixels, their line at {angle:.1f} degrees, {stray} elsewhere, their middle "
                f"{along:.1f} along and {down:.1f} down from the element's")
    ok = angle is not None and abs(angle - TICKER[5]) <= 6 and stray < 50 and placed
    if TICKER[0] in failing:
        told[TICKER[0]] = ok
        if not ok:
            print(f"XFAIL: turned ticker: {seen}")
    else:
        expect(f"turned ticker: {seen}", ok)


def check(shown, expected, folder, expect, failing):
    """The comparisons; an element in `failing` is told, not judged (and judged again once it passes)."""
    told = {}
    for what, px, py, colour in probe_points():
        name = element_of(what)
        here = near(shown[py, px], colour) and not near(shown[mirror_row(py), px], colour)
        if name in failing:
            told[name] = told.get(name, True) and here
            if not here:
                print(f"XFAIL: {what} at ({px}, {py}): {list(shown[py, px])} for {colour}")
            continue
        expect(f"{what} at ({px}, {py}): {list(shown[py, px])} for {colour}", near(shown[py, px], colour))
        mirrored = shown[mirror_row(py), px]
        expect(f"{what} differs at its mirror row {mirror_row(py)}: {list(mirrored)}", not near(mirrored, colour))
    if any(e[0] == TICKER[0] for e in ELEMENTS):
        ink_angle(shown, expect, failing, told)
    counted = ~(edges(shown) | edges(expected))
    if any(e[0] == TICKER[0] for e in ELEMENTS):
        counted[around(TICKER[0])] = False
    for name in failing:
        counted[around("background blur" if name == "blur strength" else name)] = False
    # The media screen's picture brought down to the element: its 16-pixel stripes become a few pixels, where
    # the engine's and librsvg's filters differ; judged apart.
    screen = box("output screen", 4)
    counted[screen] = False
    alike = float(numpy.corrcoef(shown[screen].ravel(), expected[screen].ravel())[0, 1]) \
        if shown[screen].std() > 0 else 0.0
    seen = (f"output screen: the media screen's picture, upright ({psnr(shown[screen], expected[screen]):.1f} dB, "
            f"correlation {alike:.2f})")
    if "output screen" in failing:
        told["output screen"] = alike > 0.8 and psnr(shown[screen], expected[screen]) >= 20.0
        if not told["output screen"]:
            print(f"XFAIL: {seen}")
    else:
        expect(seen, alike > 0.8 and psnr(shown[screen], expected[screen]) >= 20.0)
    agree = numpy.all(numpy.abs(shown - expected) <= TOLERANCE, axis=2) & counted
    share = int(agree.sum()) / max(int(counted.sum()), 1)
    expect(f"{share * 100:.2f} % of {int(counted.sum())} pixels away from edges agree with rsvg-convert",
           share >= 0.99)
    # The blurred area, a margin in from the element's edges, against ImageMagick's blur of layer 1 and
    # against the sharp layer: the layer beneath shows there, upright, blurred, and as ImageMagick blurs.
    inside = box("background blur", 8)
    sharp = read_rgb(os.path.join(folder, LAYER_ONE), W, H, folder)
    blurred = psnr(shown[inside], expected[inside])
    unblurred = psnr(shown[inside], sharp[inside])
    alike = float(numpy.corrcoef(shown[inside].ravel(), expected[inside].ravel())[0, 1]) \
        if shown[inside].std() > 0 else 0.0
    expect(f"blurred area: the layer beneath, upright (correlation {alike:.2f} with ImageMagick's blur)",
           alike > 0.8)
    expect(f"blurred area nearer ImageMagick's blur ({blurred:.1f} dB) than the sharp layer ({unblurred:.1f} dB)",
           blurred > unblurred)
    strength = blurred >= 30.0
    if "blur strength" in failing:
        told["blur strength"] = strength
        if not strength:
            print(f"XFAIL: blurred area {blurred:.1f} dB against ImageMagick's blur")
    else:
        expect(f"blurred area {blurred:.1f} dB against ImageMagick's blur", strength)
    for name, passed in told.items():
        expect(f"{name} passes now: take it off the expected failures", not passed)


if __name__ == "__main__":
    sys.exit(main())
