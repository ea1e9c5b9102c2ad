"""A windowless Python host over libTavCore.so's exports: the inspector's render view, made through
`tavCreateRenderView` (location 1) into a frame sink of the host's, shows what `tavInspectAction` inspects,
fitted into the view, and the inspector's audio meters beside it while the inspected media has sound.

Rows: a square clip with a tone (ffmpeg) shows its four quadrants upright, each the colour ffmpeg decodes
there, and the meters light the bars left and right of it; a square picture without sound shows its
quadrants and leaves the bars black. Destroying the view ends its frames.

usage: inspector_view_host.py <core library> <misc.ark> <proto folder>
"""
import ctypes
import os
import shutil
import subprocess
import sys
import threading
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.pictures import run  # noqa: E402
from pyhost.view import declare_view_calls, told_sink  # noqa: E402
from pyhost.core import (PATIENCE, Host, create_instance, install_with_ark, load_core, load_schema, close,  # noqa: E402
                         workspace_on_air)
from pyhost import scratch  # noqa: E402

VW, VH = 720, 405  # the engine's view size; a square fills 405 x 405 from x = 157
SIDE = 240  # the inspected media's size
INSPECTOR = 1  # the host's preview location of the inspector
SCREEN = "5b3e1d2c-6a4f-4e8b-9c7d-000000000401"
QUADRANTS = ["#D02020", "#20B040", "#2040D0", "#E0C020"]  # top left, top right, bottom left, bottom right
TOLERANCE = 12


def quadrant_filter():
    """ffmpeg's filter graph drawing the four quadrants."""
    half = SIDE // 2
    boxes = [f"drawbox=x={x}:y={y}:w={half}:h={half}:color=0x{colour[1:]}:t=fill"
             for colour, (x, y) in zip(QUADRANTS, ((0, 0), (half, 0), (0, half), (half, half)))]
    return f"color=c=black:s={SIDE}x{SIDE}:r=30," + ",".join(boxes)


def make_media(folder):
    clip, still = os.path.join(folder, "tone.mp4"), os.path.join(folder, "still.png")
    # Tagged BT.709, so that the decoders agree on the colours (an untagged clip is read by either matrix).
    run(["ffmpeg", "-y", "-f", "lavfi", "-i", quadrant_filter() + ",scale=out_color_matrix=bt709,format=yuv420p",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", "4", "-c:v", "libx264",
         "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac", "-shortest",
         clip])
    run(["ffmpeg", "-y", "-f", "lavfi", "-i", quadrant_filter(), "-frames:v", "1", still])
    return clip, still


def decoded_colours(path):
    """The colour ffmpeg decodes at each quadrant's middle of the media's first frame."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], check=True, capture_output=True).stdout
    frame = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(SIDE, SIDE, 3).astype(int)
    q = SIDE // 4
    return [frame[y, x] for x, y in ((q, q), (3 * q, q), (q, 3 * q), (3 * q, 3 * q))]


class InspectorView:
    """The inspector's view, drawn into a frame sink of ours; counts the frames written."""

    def __init__(self, core, instance):
        declare_view_calls(core)
        self.core, self.instance = core, instance
        self.window = (ctypes.c_uint8 * (VW * VH * 4))()
        self.written = 0
        self.last = None
        self.lock = threading.Lock()

        def written():
            # Copied here, on the engine's thread right after it wrote the frame: read later, the bytes
            # could be half of the next frame.
            picture = bytes(self.window)
            with self.lock:
                self.last = picture
                self.written += 1

        # The window is lent to the view until its last word.
        self.window_sink = told_sink(self.window, VW, VH, written)
        self.view = core.tavCreateRenderView(instance, INSPECTOR, ctypes.addressof(self.window_sink), None)

    def picture_from_now(self, seconds):
        """The view's RGB picture once two more frames were written, or None."""
        with self.lock:
            seen = self.written
        deadline = time.monotonic() + seconds
        while True:
            with self.lock:
                if self.written > seen + 1:
                    picture = self.last
                    break
            if time.monotonic() > deadline:
                return None
            time.sleep(0.005)
        return numpy.frombuffer(picture, dtype=numpy.uint8).reshape(VH, VW, 4)[:, :, 2::-1].astype(int)

    def close(self):
        view, self.view = self.view, None
        return view is not None and self.core.tavDestroyRenderView(self.instance, view) == 0


def judge(picture, colours):
    """(quadrants in place, lit pixels in the bars left and right)."""
    left = (VW - VH) // 2
    q = VH // 4
    places = ((left + q, q), (left + 3 * q, q), (left + q, 3 * q), (left + 3 * q, 3 * q))
    placed = all(numpy.all(numpy.abs(picture[y, x] - colour) <= TOLERANCE) for (x, y), colour in zip(places, colours))
    bars = numpy.concatenate([picture[:, :left - 2], picture[:, VW - left + 2:]], axis=1)
    return placed, int(numpy.any(bars > 0, axis=2).sum())


def main():
    library, ark, proto_dir = sys.argv[1:4]
    _, workspace_pb2 = load_schema(proto_dir)
    import action_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    core.tavInspectAction.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    # The documents' drive C: is a scratch folder holding the media to inspect.
    folder = scratch.folder()
    os.environ["TAV_DRIVE_MAP"] = f"C:={folder}"
    clip, still = make_media(folder)
    host = Host()
    info = host.record()
    ctypes.c_int32.from_buffer(info, 16).value = 2  # OpenGL, no windows
    instance = create_instance(core, info, library, install_with_ark(os.path.dirname(library), ark))
    if not expect("create", instance is not None):
        return checks.report()
    view = InspectorView(core, instance)
    expect("the inspector's view made", view.view is not None)
    # An audience screen: the compositor runs its frames for the outputs of a workspace.
    workspace_on_air(core, host, instance, workspace_pb2, SCREEN, expect)

    def inspect(path, kind):
        action = action_pb2.Action(type=action_pb2.Action.ACTION_TYPE_MEDIA)
        element = action.media.element
        element.url.absolute_string = "file:///C:/" + os.path.basename(path)
        element.url.platform = element.url.PLATFORM_WIN32
        getattr(element, kind).SetInParent()
        data = action.SerializeToString()
        return core.tavInspectAction(instance, data, len(data))

    rows = [("a clip with a tone", clip, "video", True), ("a picture without sound", still, "image", False)]
    for what, path, kind, meters in rows:
        colours = decoded_colours(path)
        answer = inspect(path, kind)
        if not expect(f"{what}: inspected ({answer})", answer == 0):
            continue
        # The media opens on its own time: wait for a frame that shows it and, with sound, its meters.
        deadline = time.monotonic() + 30 * PATIENCE
        seen = (False, -1)
        while time.monotonic() < deadline:
            picture = view.picture_from_now(10 * PATIENCE)
            if picture is None:
                continue
            seen = judge(picture, colours)
            if seen[0] and (seen[1] > 200) == meters:
                break
        if picture is not None and os.environ.get("TAV_KEEP_PICTURES"):
            out = os.path.join(folder, kind + ".rgb")
            with open(out, "wb") as f:
                f.write(picture.astype(numpy.uint8).tobytes())
            print("picture kept in", out)
        expect(f"{what}: its quadrants upright in the middle of the view ({seen})", seen[0])
        expect(f"{what}: the bars beside it {'lit by the meters' if meters else 'black'} ({seen[1]} lit)",
               (seen[1] > 200) == meters and (meters or seen[1] == 0))
    close(core, instance, view, expect)
    if failures:
        print("logs:", host.logs[-30:])
    if not failures and not os.environ.get("TAV_KEEP_PICTURES"):
        shutil.rmtree(folder, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
