"""A windowless Python host over libTavCore.so's exports showing a slide of a text element that half covers
a red rectangle, listed before it (the text lies on top) or after it (the rectangle lies on top). With `core`
the core draws the slide (2D renderer); with `host` the flag is off and this host draws each element's layer
the core asks for (request 2) with rsvg-convert. The presented picture is compared with rsvg-convert's
drawing of the same list, bottom first: at least 99 % of the pixels away from edges within 8 levels, and the
ink where the two overlap is the one on top.

usage: element_order_host.py <core library> <proto folder> text-first|text-last core|host
"""
import ctypes
import os
import sys
import threading
import time
import uuid

import numpy

import slide_host
from slide_host import (HEIGHT, INK, RED, SCALE, TEXT_FONT, TEXT_POINTS, WIDTH, as_rgb, box_mask, compare,
                        font_ascent, ink_in, near, reference_svg, rgb, slide_cue, SCREEN, TOLERANCE)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.pictures import keep_if_asked  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import (SlideEngine, TransferFn, load_core, load_schema, TRIGGER_TRANSFER, close,  # noqa: E402
                         preroll, shows_one_screen)
from pyhost import scratch  # noqa: E402
from asymmetric_slide_host import CopyFunction, RenderCallback, RenderElementRequest, rsvg_bgra  # noqa: E402

TEXT = ("text", 200, 200, 1400, 400, ("text", "HIHIHIHI", INK))
RECTANGLE = ("red rectangle", 120, 120, 700, 700, ("rect", RED))
ELEMENT_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000002%02x"  # as slide_host's build_slide names them
# The glyph stems of "HIHIHIHI" over the rectangle and over the background.
OVERLAP = (200, 200, 620, 400)
OUTSIDE = (900, 200, 700, 400)


class LayerPainter:
    """Answers request 2: this host draws the element the core asks for, unplaced at its own size, with
    rsvg-convert, and copies it into the engine's buffer through the core's copy function."""

    def __init__(self, folder, elements):
        self.folder = folder
        self.elements = elements
        self.ids = {uuid.UUID(ELEMENT_ID % i).bytes_le: i for i in range(len(elements))}
        self.asked = []  # element names, in the order the core asked
        self.faults = []
        self.pending = {}
        self.lock = threading.Lock()
        self.copy = CopyFunction(self._copy)
        self.transfer = TransferFn(self._transfer)

    def _transfer(self, context, record, user):
        if ctypes.c_int32.from_address(record).value != 2:
            return
        request = RenderElementRequest.from_address(record)
        index = self.ids.get(bytes(request.element))
        if index is None:
            self.faults.append("request 2 for an element not on the slide")
            return
        name, x, y, w, h, what = self.elements[index]
        with self.lock:
            self.asked.append(name)
            user_value = len(self.pending) + 1
            self.pending[user_value] = index
        address = ctypes.cast(self.copy, ctypes.c_void_p).value
        if not RenderCallback(request.callback)(record, 0.0, 0.0, w, h, address, 0, None, user_value):
            self.faults.append(f"the core refused the layer {request.layer} of {name}")

    def _copy(self, user, width, height, bytes_per_row, segment, pixels):
        with self.lock:
            index = self.pending.get(user)
        if index is None or not pixels:
            return
        name, x, y, w, h, what = self.elements[index]
        if what[0] == "rect":
            body = f'<rect width="{width}" height="{height}" fill="{what[1]}"/>'
        else:
            body = (f'<text x="0" y="{font_ascent() * TEXT_POINTS}" font-family="{TEXT_FONT}" '
                    f'font-size="{TEXT_POINTS}" fill="{what[2]}">{what[1]}</text>')
        svg = f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}">{body}</svg>'
        data = rsvg_bgra(svg, width, height, self.folder, str(index))
        for row in range(height):
            ctypes.memmove(pixels + row * bytes_per_row, data[row * width * 4:(row + 1) * width * 4], width * 4)


def main():
    library, proto_dir, order, mode = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    slide_host.ELEMENTS = [TEXT, RECTANGLE] if order == "text-first" else [RECTANGLE, TEXT]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    folder = scratch.folder()
    reference = reference_svg(folder)
    # The reference itself tells the orders apart: ink over the rectangle only when the text is on top.
    spots, _ = ink_in(reference, reference, OVERLAP)
    expect(f"reference ink over the rectangle ({spots})", (spots > 0) == (order == "text-first"))

    painter = LayerPainter(folder, slide_host.ELEMENTS)
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, core_draws=mode != "host",
                         pointers=((TRIGGER_TRANSFER, painter.transfer),) if mode == "host" else ())
    host, instance = engine.host, engine.instance
    if instance is None:
        print("FAIL: no instance")
        return 1
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = slide_cue(cue_pb2, "7a0e5c3d-4b2f-4c1a-9e8d-0000000004c0", "7a0e5c3d-4b2f-4c1a-9e8d-0000000004b1", folder)
        handle = preroll(core, instance, cue, "cue", expect)
        if engine.goes_on_air(handle, "cue"):
            picture = bytes(WIDTH * HEIGHT * 4)
            spot = (int(160 * SCALE), int(780 * SCALE))  # the rectangle below the text
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                picture = view.preview() or picture
                shown = as_rgb(picture, 4)
                if near(shown[spot[1], spot[0]], rgb(RED)) and ink_in(shown, reference, OUTSIDE)[1] > 0:
                    time.sleep(0.5)  # one more frame to be sure
                    picture = view.preview() or picture
                    break
                time.sleep(0.01)
            shown = as_rgb(bytes(picture), 4)
            spots, hits = ink_in(shown, reference, OUTSIDE)
            expect(f"text beside the rectangle ({hits} of {spots} ink spots)", spots > 0 and hits >= 0.9 * spots)
            over = numpy.zeros((HEIGHT, WIDTH), dtype=bool)
            over[box_mask(OVERLAP)] = True
            ink = numpy.all(numpy.abs(shown - numpy.array(rgb(INK))) <= TOLERANCE, axis=2) & over
            reference_ink = numpy.all(numpy.abs(reference - numpy.array(rgb(INK))) <= TOLERANCE, axis=2) & over
            expect(f"{order}: ink over the rectangle {int(ink.sum())} pixels, rsvg-convert {int(reference_ink.sum())}",
                   abs(int(ink.sum()) - int(reference_ink.sum())) <= 0.1 * max(1, int(reference_ink.sum())))
            share, counted = compare(shown, reference, [])
            expect(f"{share * 100:.2f} % of {counted} pixels away from edges agree with rsvg-convert", share >= 0.99)
            keep_if_asked(failures, folder, "presented.bgra", bytes(picture))

    close(core, instance, view, expect)
    del engine
    failures.extend(painter.faults)
    if mode == "host":
        print("the core asked for:", painter.asked)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
