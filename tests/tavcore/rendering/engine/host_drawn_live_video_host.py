#!/usr/bin/python3
"""A windowless host written in Python on the manual-clock core that draws slides layer by layer itself
(core_slide_rendering off), with the test video device of video_inputs_host.py (lavfi's testsrc2 at
1920x1080 and 30 fps) in slot 0. A slide whose one full-screen element is filled with live video input 0
goes on air: stepping the clock, each presented picture is ffmpeg's rendering of the device's frame due
then or of one at most two older (>= 40 dB), as for the slide the core draws. Of the layers the core asks
this host for (request 2), the media layer gets the element's whole rectangle as the picture's mask and
every other layer stays transparent, so the input's picture is all there is on the screen.

usage: host_drawn_live_video_host.py <manual clock core library> <the core's install folder> <proto folder>
"""
import ctypes
import sys

from video_inputs_host import main, show_on_a_slide, use_device  # noqa: E402  (first: it finds the others)
from asymmetric_slide_host import MEDIA_LAYER, CopyFunction, RenderCallback, RenderElementRequest  # noqa: E402
from link_host import HEIGHT, WIDTH  # noqa: E402
from pyhost.core import TransferFn  # noqa: E402

SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000167"
CUE = "7a0e5c3d-4b2f-4c1a-9e8d-0000000001c1"


class MaskOnlyPainter:
    """Answers request 2 for the element's whole box: opaque in the media layer, transparent elsewhere."""

    def __init__(self):
        self.asked = []  # the layers the core asked for
        self.pending = {}  # user value -> layer
        self.copy = CopyFunction(self._copy)
        self.transfer = TransferFn(self._transfer)

    def _transfer(self, context, record, user):
        if ctypes.c_int32.from_address(record).value != 2:
            return
        request = RenderElementRequest.from_address(record)
        self.asked.append(request.layer)
        user_value = len(self.pending) + 1
        self.pending[user_value] = request.layer
        RenderCallback(request.callback)(record, 0.0, 0.0, WIDTH, HEIGHT, ctypes.cast(self.copy, ctypes.c_void_p).value,
                                         0, None, user_value)

    def _copy(self, user, width, height, bytes_per_row, segment, pixels):
        if pixels:
            ctypes.memset(pixels, 0xFF if self.pending.get(user) == MEDIA_LAYER else 0, bytes_per_row * height)


def run(stepped, core, clock, tavCore_pb2, node, expect):
    if stepped.show_screen(SCREEN, "host-drawn-live-video-output"):
        since = use_device(stepped, tavCore_pb2, node, expect)
        show_on_a_slide(stepped, CUE, "host-drawn slide element", since, expect)
        expect(f"the core asked for the media layer ({stepped.painter.asked})", MEDIA_LAYER in stepped.painter.asked)


def prepare(stepped):
    stepped.core_draws = False
    stepped.painter = MaskOnlyPainter()
    stepped.host.callbacks[1] = stepped.painter.transfer


if __name__ == "__main__":
    sys.exit(main(run, prepare))
