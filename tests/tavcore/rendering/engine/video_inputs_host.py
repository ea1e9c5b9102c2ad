#!/usr/bin/python3
"""A windowless host written in Python on the manual-clock core with a test video device: lavfi's testsrc2
at 1920x1080 and 30 fps on a node of a device folder of its own (TAV_VIDEO_DEVICE_DIR,
TAV_TEST_VIDEO_INPUTS). A kind-2 device-change callback hears the device's arrival, kept for it since the
engine started (the record read with struct and packed again byte for byte); tavUpdateVideoInputs puts the
device in slot 0; a cue with a live video action on a 1920x1080 audience screen is activated; stepping the
clock, each presented picture is ffmpeg's rendering (BT.709, limited range) of the lavfi frame due then or
of one at most two older (>= 40 dB), one start time fitting all; tavPreviewVideoInput fills the input
preview; removing the node tells the host and leaves the transparent picture; restoring it re-attaches
the slot, and the frames come again.

usage: video_inputs_host.py <manual clock core library> <the core's install folder> <proto folder>
"""
import ctypes
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "datalinks"))
from link_host import HEIGHT, WIDTH, SteppedHost  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import add_slide  # noqa: E402
from pyhost import scratch  # noqa: E402

SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000067"
INPUT = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000b1"
CUE = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c1"
NODE = "video90"
GRAPH = "testsrc2=size=1920x1080:rate=30"
FRAME_NS = 1e9 / 30
RECORD_SIZE = 28588
MODE_AT, TAIL_AT = 1552, 11792
ACTIVATED = 1
LIVE_VIDEO_LAYER = 0
MATCH_DB = 40.0
FRAMES = 12
DeviceChangedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
SnapshotFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)


def read_record(raw):
    """A video input's TavDeviceInfo as struct reads it, and the same fields packed again into zeros."""
    kind, unique, name, device_type, count, current = struct.unpack_from("<i256s256siii", raw, 0)
    display, vendor, model, serial = struct.unpack_from("<256s256s256s256s", raw, 528)
    modes = [struct.unpack_from("<iifi64s", raw, MODE_AT + 80 * i) for i in range(min(count, 128))]
    tail = struct.unpack_from("<7i", raw, TAIL_AT)
    packed = bytearray(RECORD_SIZE)
    struct.pack_into("<i256s256siii", packed, 0, kind, unique, name, device_type, count, current)
    struct.pack_into("<256s256s256s256s", packed, 528, display, vendor, model, serial)
    for i, mode in enumerate(modes):
        struct.pack_into("<iifi64s", packed, MODE_AT + 80 * i, *mode)
    struct.pack_into("<7i", packed, TAIL_AT, *tail)
    text = lambda b: b.split(b"\0")[0].decode()  # noqa: E731
    fields = {"kind": kind, "id": text(unique), "name": text(name), "type": device_type, "count": count,
              "current": current, "display": text(display), "vendor": text(vendor),
              "modes": [(w, h, round(r, 3), i, text(n)) for w, h, r, i, n in modes],
              "available": tail[0], "signal": tail[1], "audio": tail[4]}
    return fields, bytes(packed)


def reference_frames(count):
    """ffmpeg's pictures of the device's first `count` frames: the graph in the capture's YUYV, converted
    with the engine's matrix for HD (BT.709, limited range), as RGB rows, one at a time."""
    command = ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", GRAPH + ",format=yuyv422", "-frames:v",
               str(count), "-vf", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int",
               "-pix_fmt", "rgb24", "-f", "rawvideo", "-"]
    size = WIDTH * HEIGHT * 3
    with subprocess.Popen(command, stdout=subprocess.PIPE) as ffmpeg:
        for _ in range(count):
            data = ffmpeg.stdout.read(size)
            if len(data) < size:
                break
            yield numpy.frombuffer(data, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3)
        ffmpeg.stdout.close()


def psnr(a, b):
    difference = a.astype(numpy.int32) - b.astype(numpy.int32)
    mse = float(numpy.mean(difference * difference))
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def best_frames(pictures, last):
    """For each picture, the index among frames 0..last it matches best, with the PSNR."""
    best = [(-1, 0.0)] * len(pictures)
    coarse = [p[::4, ::4] for p in pictures]
    for index, frame in enumerate(reference_frames(last + 1)):
        small = frame[::4, ::4]
        for n, picture in enumerate(coarse):
            if psnr(picture, small) > best[n][1] - 3.0:
                near = psnr(pictures[n], frame)
                if near > best[n][1]:
                    best[n] = (index, near)
    return best


def shown_rgb(bgra):
    return numpy.frombuffer(bgra, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)[:, :, 2::-1].copy()


class VideoInputHost(SteppedHost):
    def __init__(self, library, install, proto_dir, expect):
        super().__init__(library, install, proto_dir, expect, modules=("input_pb2", "tavCore_pb2"))
        core = self.core
        core.tavAddDeviceChangedCallback.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                                     DeviceChangedFn]
        core.tavUpdateVideoInputs.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
        core.tavPreviewVideoInput.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        core.tavGetPreviewSnapshot.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                               ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, SnapshotFn]
        self.changes = []  # (change code, fields, raw bytes, packed bytes)
        self.changed = threading.Condition()
        self.change_fn = DeviceChangedFn(self._changed)

    def _changed(self, record, code, user):
        raw = ctypes.string_at(record, RECORD_SIZE)
        fields, packed = read_record(raw)
        with self.changed:
            self.changes.append((code, fields, raw, packed))
            self.changed.notify_all()

    def await_change(self, code, limit=30.0):
        """The next change of `code` heard within the limit (the device folder's notices come on their own
        thread, in real time), stepping the clock meanwhile; None without one."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with self.changed:
                for n, change in enumerate(self.changes):
                    if change[0] == code:
                        return self.changes.pop(n)
            self.clock.step()
            time.sleep(0.01)
        return None

    def activated_live_video(self):
        with self.host.lock:
            return any(r[1] == ACTIVATED and r[3] == LIVE_VIDEO_LAYER for r in self.host.resources)

    def step_until_shown(self, shown, limit=200):
        """Render frames until the screen shows a picture (or, `shown` false, none: transparent)."""
        for _ in range(limit):
            picture = self.frame()
            if picture is not None and transparent_screen(picture) != shown:
                return True
        return False

    def pictures(self, count):
        """The screen's next `count` pictures, one a render frame, each with the clock's time."""
        shown = []
        while len(shown) < count:
            picture = self.frame()
            if picture is not None:
                shown.append((self.clock.now(), picture.astype(numpy.uint8)))
        return shown

    def snapshot(self, width, height, limit=400):
        """Snapshot kind 3 (the input preview) as BGRA bytes, stepping the clock while a frame draws it on
        the engine's thread; (result, pixels)."""
        got = {}

        def taken(pixels, w, h, further):
            got["pixels"] = ctypes.string_at(pixels, w * h * 4) if pixels else b""

        function = SnapshotFn(taken)

        def ask():
            got["result"] = self.core.tavGetPreviewSnapshot(self.instance, 3, width, height, None, 0, None,
                                                            function)
        asker = threading.Thread(target=ask)
        asker.start()
        self.clock.step_until(lambda: not asker.is_alive(), limit=limit)
        asker.join(30)
        return got.get("result"), got.get("pixels")


def check_frames(expect, what, shown, since_ns):
    """Each picture is a frame of the device (>= 40 dB), and one start time, no earlier than `since_ns`,
    makes each the frame due at its time or one at most two older."""
    last = int((shown[-1][0] - since_ns) / FRAME_NS) + 1
    matches = best_frames([p for _, p in shown], last)
    print(what, [(round((t - since_ns) / 1e6), k, round(db, 1)) for (t, _), (k, db) in zip(shown, matches)])
    for (moment, _), (index, db) in zip(shown, matches):
        expect(f"{what}: the picture at {moment} is frame {index} at {db:.1f} dB", db >= MATCH_DB)
    # Frame k is due from start + k/30: shown at t, due <= t and its third successor not yet due.
    latest = min(t - k * FRAME_NS for (t, _), (k, _) in zip(shown, matches))
    earliest = max(t - (k + 3) * FRAME_NS for (t, _), (k, _) in zip(shown, matches))
    expect(f"{what}: one start time fits every picture ({earliest:.0f} < start <= {latest:.0f})",
           earliest < latest and latest >= since_ns)
    expect(f"{what}: the pictures move on", matches[-1][0] > matches[0][0])


def transparent_screen(picture):
    return int(picture.max()) == 0


def main(run_steps=None, prepare=None):
    """Runs `run_steps` (by default the steps of this host) with the test device on its node; `prepare`,
    given the host before it starts, may change how it is made (who draws slides, its callbacks)."""
    run_steps = run_steps or run
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = scratch.folder()
    node = os.path.join(folder, NODE)
    open(node, "w").close()
    os.environ["TAV_VIDEO_DEVICE_DIR"] = folder
    os.environ["TAV_TEST_VIDEO_INPUTS"] = f"{NODE}:{GRAPH}"
    checks = Checks()
    expect = checks.expect

    stepped = VideoInputHost(library, install, proto_dir, expect)
    if prepare:
        prepare(stepped)
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    core, clock = stepped.core, stepped.clock
    if not stepped.start():
        stepped.close()
        return checks.report()
    try:
        run_steps(stepped, core, clock, tavCore_pb2, node, expect)
    finally:
        stepped.close()
        shutil.rmtree(folder, ignore_errors=True)
    return checks.report()


def run(stepped, core, clock, tavCore_pb2, node, expect):
    instance = stepped.instance
    expect("kind-2 callback", core.tavAddDeviceChangedCallback(instance, 2, None, stepped.change_fn) == 0)
    with stepped.changed:
        arrivals = [c for c in stepped.changes if c[0] == 0]
        stepped.changes.clear()
    if not expect(f"the pending arrival is heard at registration ({len(arrivals)})", len(arrivals) == 1):
        return
    _, fields, raw, packed = arrivals[0]
    print("arrival", {k: v for k, v in fields.items()})
    expect(f"the record read by struct packs again byte for byte ({sum(a != b for a, b in zip(raw, packed))})",
           raw == packed)
    expect("a video input record", fields["kind"] == 2 and fields["type"] == 0)
    expect("named by its node", fields["id"] == node and fields["name"] == "Test Device " + NODE and
           fields["display"] == fields["name"] and fields["vendor"] == "")
    expect(f"one mode, 1920x1080 at 30 progressive ({fields['modes']})",
           [m[:4] for m in fields["modes"]] == [(1920, 1080, 30.0, 0)] and fields["current"] == 0)
    expect("available, with signal, silent", (fields["available"], fields["signal"], fields["audio"]) == (1, 1, 0))

    if not stepped.show_screen(SCREEN, "video-inputs-output"):
        return
    since = use_device(stepped, tavCore_pb2, node, expect)

    cue = stepped.cue_pb2.Cue()
    cue.uuid.string = CUE
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MEDIA
    action.media.layer_type = action.LAYER_TYPE_INPUT
    action.media.element.uuid.string = CUE[:-2] + "e1"
    action.media.element.live_video.live_video.live_video_index = 0
    if not stepped.on_air(stepped.preroll(cue), "live video cue"):
        return
    expect("the live video is ACTIVATED", clock.step_until(stepped.activated_live_video))
    # Until the device's first frame the object shows the transparent picture.
    expect("the first frame comes", stepped.step_until_shown(True))
    check_frames(expect, "live video", stepped.pictures(FRAMES), since)

    expect("preview of input 0", core.tavPreviewVideoInput(instance, 0) == 0)
    clock.step(4)
    result, pixels = stepped.snapshot(320, 180)
    opaque = pixels is not None and len(pixels) == 320 * 180 * 4 and all(pixels[i] == 255
                                                                        for i in range(3, len(pixels), 4))
    colours = len({pixels[i:i + 3] for i in range(0, len(pixels), 4)}) if pixels else 0
    expect(f"the input preview shows the device (result {result}, {colours} colours, opaque {opaque})",
           result == 0 and opaque and colours > 64)

    os.remove(node)
    removal = stepped.await_change(1)
    expect("the host hears the removal", removal is not None and removal[1]["id"] == node)
    expect("the screen turns transparent", stepped.step_until_shown(False))
    result, pixels = stepped.snapshot(320, 180)
    expect(f"the input preview is transparent ({result})",
           result == 0 and pixels is not None and not any(pixels[3::4]))

    open(node, "w").close()
    since = clock.now()
    arrival = stepped.await_change(0)
    expect("the host hears the node come back", arrival is not None and arrival[1]["id"] == node)
    expect("the slot shows the device again", stepped.step_until_shown(True))
    check_frames(expect, "re-attached", stepped.pictures(FRAMES), since)

    # The same input as a slide's live video element, with the live video layer cleared beneath it.
    while not stepped.host.ready.empty():
        stepped.host.ready.get_nowait()
    expect("live video layer cleared", core.tavTriggerClearLayerAction(instance, 0, LIVE_VIDEO_LAYER, None) == 0)
    # The core makes the clear's operation; the host learns its handle when it is ready.
    if expect("the clear is ready", clock.step_until(lambda: not stepped.host.ready.empty())):
        expect("the clear is activated",
               core.tavTriggerActivateWithHandle(instance, stepped.host.ready.get_nowait()) == 0)
    expect("the screen empties", stepped.step_until_shown(False))
    show_on_a_slide(stepped, CUE[:-2] + "c2", "slide element", since, expect)


def use_device(stepped, tavCore_pb2, node, expect):
    """The host's list of video inputs: the test device, in slot 0. The clock's time before."""
    settings = tavCore_pb2.VideoInputSettings()
    entry = settings.inputs.add()
    entry.uuid.string = INPUT
    entry.user_description = "Camera"
    entry.video_input_device.unique_id = node
    entry.video_input_device.name = "Test Device " + NODE
    entry.audio_type = entry.AUDIO_DEVICE_TYPE_NONE
    data = settings.SerializeToString()
    since = stepped.clock.now()
    expect("video inputs applied", stepped.core.tavUpdateVideoInputs(stepped.instance, data, len(data)) == 0)
    return since


def show_on_a_slide(stepped, cue_uuid, what, since, expect):
    """A cue of one slide whose full-screen element is filled with input 0 goes on air; its pictures are
    the device's frames."""
    cue = stepped.cue_pb2.Cue()
    cue.uuid.string = cue_uuid
    slide = add_slide(cue, cue_uuid[:-2] + "d2")
    element = slide.elements.add().element
    element.uuid.string = cue_uuid[:-2] + "f2"
    element.name = "Camera"
    element.opacity = 1
    element.bounds.size.width, element.bounds.size.height = WIDTH, HEIGHT
    element.path.closed = True
    element.path.shape.type = element.path.shape.TYPE_RECTANGLE
    element.fill.enable = True
    element.fill.media.uuid.string = cue_uuid[:-2] + "e2"
    element.fill.media.live_video.live_video.live_video_index = 0
    if stepped.on_air(stepped.preroll(cue), "slide cue"):
        if expect(f"the {what} shows the input", stepped.step_until_shown(True)):
            check_frames(expect, what, stepped.pictures(FRAMES), since)


if __name__ == "__main__":
    sys.exit(main())
