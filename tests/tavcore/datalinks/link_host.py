"""What the Python hosts of linked texts share: the engine host modules on the manual-clock core, the
references tools/render2d draws for slide elements, and element areas of the screen's picture compared with
them.
"""
import ctypes
import os
import subprocess
import sys
import threading

import numpy
from google.protobuf import json_format

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "manualclock"))

from pyhost.view import PreviewView  # noqa: E402
from manual_clock import ManualClock  # noqa: E402
from pyhost.core import (Host, create_instance, load_core, load_schema, one_screen_workspace,  # noqa: E402
                         slide_engine_record)

WIDTH, HEIGHT = 1920, 1080  # the screen's own size: areas compare pixel for pixel
ACTIVE = 2
LONG_STEP = 2_000_000_000  # ns: on the way to a moment
LOOP_UPDATE = 16_000_000  # ns: the trigger loop's update
RENDER_WAIT = 14_000_000  # ns: the render loop's wait for its next frame on the internal clock
SEND_DATA_RESPONSE = 272  # offset of the callback in the creation record
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
MATCH = 1.0  # mean level difference (of 255) within an area


def draw(tool, folder, pictures):
    """render2d's pictures of slides, {name: [Slide.Element messages, first at the bottom]}, each on black, as
    {name: rows of RGB levels}. One run of the tool draws every element."""
    import bh2d_pb2  # noqa: E402  (made by load_schema)
    files = []
    for name, elements in pictures.items():
        for i, element in enumerate(elements):
            wrapped = bh2d_pb2.SlideElement()
            # By bytes: with the core loaded, protobuf's C++ classes of the two modules need not be the same.
            wrapped.element.ParseFromString(element.SerializeToString())
            files.append(os.path.join(folder, f"{name}-{i}.json"))
            with open(files[-1], "w") as out:
                out.write(json_format.MessageToJson(wrapped))
    drawn = os.path.join(folder, "drawn")
    os.makedirs(drawn, exist_ok=True)
    # Four runs side by side: each element takes the tool about a second.
    def target(chunk):  # one file is drawn to the file named, several into the folder
        stem = os.path.splitext(os.path.basename(chunk[0]))[0]
        return os.path.join(drawn, stem + ".ours.png") if len(chunk) == 1 else drawn
    chunks = [files[i::4] for i in range(min(4, len(files)))]
    runs = [subprocess.Popen([tool, "element"] + chunk + ["--size", f"{WIDTH}x{HEIGHT}", "-o", target(chunk)],
                             stdout=subprocess.DEVNULL) for chunk in chunks]
    if any(run.wait() != 0 for run in runs):
        raise RuntimeError("render2d failed")
    result = {}
    for name, elements in pictures.items():
        layers = []
        for i in range(len(elements)):
            layers += [os.path.join(drawn, f"{name}-{i}.ours.png"), "-composite"]
        raw = os.path.join(folder, name + ".rgb")
        subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:black"] + layers +
                       ["-alpha", "off", "-depth", "8", f"rgb:{raw}"], check=True)
        with open(raw, "rb") as f:
            result[name] = numpy.frombuffer(f.read(), dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3).astype(numpy.int16)
    return result


def shown_rgb(bgra):
    return numpy.frombuffer(bgra, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)[:, :, 2::-1].astype(numpy.int16)


def area_difference(picture, reference, box):
    """Mean level difference within the box (x, y, w, h)."""
    x, y, w, h = box
    return float(numpy.abs(picture[y:y + h, x:x + w] - reference[y:y + h, x:x + w]).mean())


def element_box(element):
    bounds = element.element.bounds
    return (int(bounds.origin.x), int(bounds.origin.y), int(bounds.size.width), int(bounds.size.height))


class SteppedHost:
    """An instance of the manual-clock core drawing slides with a view on one screen's sidebar preview:
    operations go on air as the clock is stepped."""

    def __init__(self, library, install, proto_dir, expect, modules=()):
        """The schema's modules (importable from here on) and the core, whose resources (shaders) are in
        `install`; no instance yet. The modules named are imported before the core is loaded: a schema
        module imported after it may find no class for the messages of the modules it imports."""
        self.cue_pb2, self.workspace_pb2 = load_schema(proto_dir)
        for module in modules:
            __import__(module)
        self.library, self.install, self.expect = library, install, expect
        self.core = load_core(library)
        self.core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
        self.clock = ManualClock(self.core)
        self.host = Host()
        self.instance = self.view = None
        self.responses = []  # (clock ns, SendDataResponse) as the core sent them
        self.responded = threading.Condition()
        self.on_response = None  # called with each SendDataResponse, on the core's thread
        self.response_fn = ResponseFn(self._response)
        self.core_draws = True  # whether the core draws slides itself; the host draws them layer by layer otherwise

    def _response(self, user, data, length):
        import tavCore_pb2  # noqa: E402  (made by load_schema)
        message = tavCore_pb2.SendDataResponse()
        message.ParseFromString(ctypes.string_at(data, length))
        with self.responded:
            self.responses.append((self.clock.now(), message))
            self.responded.notify_all()
        if self.on_response:
            self.on_response(message)

    def send(self, message):
        """A SendData message to the core; its result."""
        data = message.SerializeToString()
        return self.core.tavSendData(self.instance, data, len(data))

    def start(self):
        """Installs the clock, makes the instance and the view; True when all are there."""
        import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
        expect = self.expect
        expect("clock installed", self.clock.install())
        self.info, self.flag_bytes = slide_engine_record(self.host, tavCoreFeatureFlags_pb2, self.core_draws)
        ctypes.c_void_p.from_buffer(self.info, SEND_DATA_RESPONSE).value = ctypes.cast(self.response_fn,
                                                                                     ctypes.c_void_p).value
        self.instance = create_instance(self.core, self.info, self.library, self.install)
        if not expect("create", self.instance is not None):
            return False
        self.view = PreviewView(self.core, self.instance, WIDTH, HEIGHT)
        return expect("view", self.view.view is not None)

    def heard(self, event):
        with self.host.lock:
            return event in self.host.heard

    def on_air(self, handle, what):
        """Steps until the operation is ready, activates it and steps until it is active."""
        core, clock, expect = self.core, self.clock, self.expect
        return (expect(f"{what} ready", clock.step_until(lambda: self.heard(("op", handle, 1)))) and
                expect(f"{what} activated", core.tavTriggerActivateWithHandle(self.instance, handle) == 0) and
                expect(f"{what} active", clock.step_until(lambda: self.heard(("op", handle, ACTIVE)))))

    def show_screen(self, screen, render_id):
        """The workspace of one screen on air and in the sidebar preview."""
        data = one_screen_workspace(self.workspace_pb2, screen, render_id).SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        self.expect("workspace", self.core.tavTriggerWorkspace(self.instance, handle, data, len(data), 0) == 0)
        return self.on_air(handle, "workspace") and self.expect("sidebar screen", self.view.show_screen(screen))

    def preroll(self, cue):
        data = cue.SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        self.expect("cue", self.core.tavTriggerPrerollCue(self.instance, handle, data, len(data), None, 0, 0) == 0)
        return handle

    def frame(self):
        """One frame of the render loop (14 ms on the clock); the screen's picture as RGB rows, or None."""
        self.clock.step(ns=RENDER_WAIT)
        picture = self.view.preview()
        return None if picture is None else shown_rgb(picture)

    def picture_at(self, moment_ns, reference, boxes, frames=8):
        """The screen's picture of the moment: the clock goes there in steps the trigger loop and the render
        loop both wake for, the last landing on it; then frames, a few at most, until the texts drawn off
        the clock for it reach the screen (every box within MATCH of the reference). The last picture and
        the boxes' differences; (None, None) without a picture."""
        clock = self.clock
        while clock.now() < moment_ns:
            left = moment_ns - clock.now()
            clock.step(ns=LONG_STEP if left > LONG_STEP + LOOP_UPDATE else left)
        shown = differences = None
        for _ in range(frames):
            shown = self.frame()
            if shown is None:
                continue
            differences = [area_difference(shown, reference, box) for box in boxes]
            if max(differences) < MATCH:
                break
        return shown, differences

    def close(self):
        """Destroys the view and the instance with the clock running on by itself: the engine's shutdown
        waits on it."""
        if self.clock.unsettled:
            print(f"{self.clock.unsettled} steps moved the clock before the engine's threads had settled")
        def destroy():
            if self.view is not None:
                self.expect("view destroyed", self.view.close())
            if self.instance is not None:
                self.core.tavDestroyInstance(self.instance)
        self.clock.running_on(destroy, LOOP_UPDATE)
