"""One host of a link group: a small program that drives the manual-clock core (on the real clock) through its
exports, as a host application does, and answers a test that steers it with JSON lines on standard input. Its
answers are the lines of standard output that begin with "@peer " (the core writes lines there too).

It is started as the host executable of its own folder (a copy of the interpreter), so the core starts the
network helper's stand-in beside it; the stand-in runs in relay mode (network_helper.py). It records each
picture its audience output presents through the virtual display's present hook, with the engine's render
time and clock-sync offset then, answers request 20 (trigger data) and the action requests (action_host.py),
activates the operations it prerolled once they are ready, and keeps what the core passes it from the
network helper.

usage: link_peer.py <manual clock core library> <the core's install folder> <proto folder>
Orders ({"op": ...}): start {screen, output}, network {port}, answer {type, item (hex), delay (s), held (until
release)}, release, trigger {cue, options (hex)}, watch {name, x, y, rgb, away (the first picture whose pixel is no
longer that colour)}, seen {name, patience (s)} (waits for a watch: its record and the activations so far), status, offset, exit.
"""
import ctypes
import hashlib
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "triggering", "engine"))

from action_host import (ASYNC_TRIGGER_TRANSFER, FEATURE_FLAGS, FEATURE_FLAGS_LENGTH, MODE,  # noqa: E402
                         TRIGGER_TRANSFER, Completion, Requests, Show, TriggerDataReply)
from link_host import SEND_DATA_RESPONSE, ResponseFn  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from pyhost.core import ClientContext, Host, create_instance, load_core, load_schema, one_screen_workspace  # noqa: E402

SHOW = Show("7b3c0d2e-4f5a-4b6c-8d7e-0000000000")
PresentedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32,
                               ctypes.c_int32, ctypes.c_double, ctypes.c_int64)
OpenedFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
ClosedFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
RequestFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                             ctypes.c_void_p, ctypes.c_void_p)
NETWORK_API = 3  # the pass-through request kind of the network API envelopes


class ClientRequest(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_uint64), ("flag", ctypes.c_int32)]


class Peer:
    def __init__(self, library, install, proto_dir):
        self.cue_pb2, self.workspace_pb2 = load_schema(proto_dir)
        for module in ("action_pb2", "cue_pb2", "macros_pb2", "slide_pb2", "tavCore_pb2", "tavApi_pb2",
                       "tavCoreFeatureFlags_pb2", "bh2d_pb2"):
            __import__(module)
        self.library, self.install = library, install
        self.core = load_core(library)
        core = self.core
        core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
        core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
        core.tavNetSetWSCallbacks.argtypes = [ctypes.c_void_p] * 5
        core.tavtest_ClockSyncOffset.restype = ctypes.c_int64
        core.tavtest_RenderTime.restype = ctypes.c_double
        core.tavtest_SetPresentHook.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.host = Host()
        self.requests = Requests(core)
        self.lock = threading.Condition()
        self.mine = set()  # handles this host prerolled: it activates them once ready
        self.async_answers = {}  # request 20's type -> item bytes
        self.answer_delay = 0.0  # s the host takes to answer request 20
        self.answer_gate = threading.Event()  # a held answer waits for it (the driver's release)
        self.answer_gate.set()
        self.async_heard = []  # (type, identifier hex)
        self.passed = []  # network API envelopes passed to this host (hex)
        self.timers = []  # (timer UUID, state) as the core told the host
        self.presents = 0
        self.titles = set()  # of the windows that presented
        self.middle = []  # the last presented picture's middle pixel (RGBA)
        self.watches = {}  # name -> (x, y, rgb, away)
        self.watched = {}  # name -> the first matching frame's record
        self.activated = []  # (handle, this machine's monotonic clock when it went active)
        self.folder = os.path.dirname(os.path.abspath(sys.executable))
        self.instance = None
        self.callbacks = []

    # -- callbacks, on the core's threads
    def _presented(self, user, title, rgba, width, height, render_time, offset):
        # This machine's monotonic clock when the picture went up: one clock for peers on one machine.
        presented = time.monotonic_ns()
        self.titles.add(title.decode(errors="replace"))
        if not title.startswith(b"zeDVIOutputGL") or b"Overlay" in title:
            return
        middle = ctypes.string_at(rgba + (height // 2 * width + width // 2) * 4, 4) if width and height else b""
        with self.lock:
            self.presents += 1
            self.middle = list(middle)
            pending = [(n, w) for n, w in self.watches.items() if n not in self.watched]
        for name, (x, y, rgb, away) in pending:
            if not (0 <= x < width and 0 <= y < height):
                continue
            pixel = ctypes.string_at(rgba + (y * width + x) * 4, 3)
            if all(abs(a - b) <= 3 for a, b in zip(pixel, rgb)) == away:
                continue
            seen = {"render_time": render_time, "offset": offset, "monotonic": presented}
            if not away:  # the picture itself, to compare the peers' (not kept for a change alone)
                picture = ctypes.string_at(rgba, width * height * 4)
                path = os.path.join(self.folder, name + ".rgba")
                with open(path, "wb") as out:
                    out.write(picture)
                seen.update(width=width, height=height, sha=hashlib.sha256(picture).hexdigest(), file=path)
            with self.lock:
                self.watched[name] = seen
                self.lock.notify_all()

    def _operation(self, operation, state, user):
        handle = ClientContext.from_address(operation).handle
        self.host.on_operation(operation, state, user)
        with self.lock:
            if state == 2:  # active: its steps have put their changes on air
                self.activated.append((handle, time.monotonic_ns()))
            mine = handle in self.mine
        if state == 1 and mine:  # from a thread of the host's own, as a host's interface does
            threading.Thread(target=self.core.tavTriggerActivateWithHandle, args=(self.instance, handle)).start()

    def _async_transfer(self, context, record, user):
        # Answered from a thread of this host's own, as a host answers later.
        from action_host import TriggerDataRequest
        request = TriggerDataRequest.from_address(record)
        kind = request.type
        identifier = ctypes.string_at(request.bytes, request.length) if request.bytes else b""
        completion, block = Completion(request.completion), request.user
        with self.lock:
            self.async_heard.append((kind, identifier.hex()))
            item = self.async_answers.get(kind)
            delay = self.answer_delay
        gate = self.answer_gate

        def answer():
            gate.wait(60)
            time.sleep(delay)
            data = ctypes.create_string_buffer(item or b"\x00", max(1, len(item or b"")))
            reply = TriggerDataReply(status=0 if item else 1, bytes=ctypes.cast(data, ctypes.c_void_p).value,
                                     length=len(item or b""), user=0)
            completion(ctypes.addressof(reply), block)
        threading.Thread(target=answer).start()

    def _network_request(self, client, kind, user, handler, request, answer):
        data = ctypes.string_at(ClientRequest.from_address(request).data, ClientRequest.from_address(request).size)
        with self.lock:
            self.passed.append((kind, data.hex()))
            self.lock.notify_all()
        return 0

    def _response(self, user, data, length):
        import tavCore_pb2
        message = tavCore_pb2.SendDataResponse.FromString(ctypes.string_at(data, length))
        if message.HasField("timer_state"):
            with self.lock:
                self.timers.append((message.timer_state.timer.uuid.string, message.timer_state.state.state))

    # -- orders
    def start(self, screen, output):
        import tavCore_pb2
        import tavCoreFeatureFlags_pb2
        import slide_pb2
        info = self.host.record()
        ctypes.c_int32.from_buffer(info, MODE).value = 2
        flags = tavCoreFeatureFlags_pb2.ResolvedFeatureFlags(core_slide_rendering=True, props_update_enabled=True,
                                                             macros_update_enabled=True).SerializeToString()
        self.flag_bytes = ctypes.create_string_buffer(flags, len(flags))
        self.callbacks = [self.host.callbacks, ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32,
                                                                ctypes.c_void_p)(self._operation),
                          type(self.requests.async_transfer)(self._async_transfer), ResponseFn(self._response),
                          RequestFn(self._network_request), PresentedFn(self._presented),
                          OpenedFn(lambda *a: None), ClosedFn(lambda *a: None)]
        for offset, value in ((FEATURE_FLAGS, self.flag_bytes), (SEND_DATA_RESPONSE, self.callbacks[3]),
                              (TRIGGER_TRANSFER, self.requests.transfer), (ASYNC_TRIGGER_TRANSFER, self.callbacks[2]),
                              (96, self.callbacks[1])):  # 96: OperationStateChanged
            ctypes.c_void_p.from_buffer(info, offset).value = ctypes.cast(value, ctypes.c_void_p).value
        ctypes.c_int32.from_buffer(info, FEATURE_FLAGS_LENGTH).value = len(flags)
        self.info = info
        self.core.tavtest_SetPresentHook(ctypes.cast(self.callbacks[5], ctypes.c_void_p), None)
        self.instance = create_instance(self.core, info, self.library, self.install)
        if self.instance is None:
            return {"ok": False, "why": "create"}
        self.core.tavNetSetWSCallbacks(self.instance, None, *(ctypes.cast(self.callbacks[i], ctypes.c_void_p)
                                                              for i in (6, 7, 4)))
        # Request 5's reply is taken unread; request 6 gets the message's slide.
        slide = slide_pb2.Slide()
        slide.uuid.string = SHOW.base + "b1"
        slide.size.width, slide.size.height = 1920, 1080

        def answer_prop(record, fields):
            record.reply, record.reply_length = self.requests.give(b"\x0a\x00")

        def answer_text_info(record, fields):  # no layers the host draws
            record.reply, record.reply_length = self.requests.give(b"\x78\x01")

        def answer_macro(record, fields):
            record.reply, record.reply_length = self.requests.give(
                self.sent[3].macros_document.macros[0].SerializeToString())
        self.requests.answers = {5: answer_prop, 6: SHOW.answer_message(self.requests, slide, tavCore_pb2),
                                 15: answer_macro, 21: answer_text_info}
        self.sent, _ = SHOW.documents(tavCore_pb2, slide_pb2)
        looks = tavCore_pb2.SendData()
        look = looks.audience_looks.collection.add()
        look.uuid.string, look.name = SHOW.base + "1e", "Everything"  # stored only: the screen has no live look
        self.sent.append(looks)
        for data in self.sent:
            if self.send(data) != 0:
                return {"ok": False, "why": "documents"}
        workspace = self.workspace(screen, output)
        data = workspace.SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        with self.lock:
            self.mine.add(handle)
        if self.core.tavTriggerWorkspace(self.instance, handle, data, len(data), 0) != 0:
            return {"ok": False, "why": "workspace"}
        if not self.host.wait_for(("op", handle, 2), 60):
            return {"ok": False, "why": "workspace active"}
        self.core.tavShowOutputs.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        return {"ok": self.core.tavShowOutputs(self.instance, 1) == 0, "why": "audience outputs shown"}

    def workspace(self, screen, output):
        """One audience screen on the virtual display's monitor (no live look: every layer shows)."""
        workspace = one_screen_workspace(self.workspace_pb2, screen, output)
        display = workspace.tav_screens[0].arrangement_single.screens[0].output_display
        display.type = display.TYPE_SCREEN
        return workspace

    def send(self, message):
        data = message.SerializeToString()
        return self.core.tavSendData(self.instance, data, len(data))

    def network(self, port):
        import tavApi_pb2
        configuration = tavApi_pb2.TavApiNetworkConfiguration(enable_network=True, link_enable=True, port=port,
                                                              network_name="peer")
        data = configuration.SerializeToString()
        return {"ok": self.core.tavNetSetConfigurationData(self.instance, data, len(data)) == 0}

    def trigger(self, cue, options):
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        with self.lock:
            self.mine.add(handle)
        cue, options = bytes.fromhex(cue), bytes.fromhex(options)
        result = self.core.tavTriggerPrerollCue(self.instance, handle, cue, len(cue), options or None, len(options), 0)
        return {"ok": result == 0, "handle": handle}

    def status(self):
        with self.host.lock:
            heard = list(self.host.heard)
        with self.requests.lock:
            requests = [(op, handle) for op, _, handle in self.requests.heard]
        with self.lock:
            return {"heard": heard, "requests": requests, "async": list(self.async_heard), "passed": list(self.passed),
                    "presents": self.presents, "activated": list(self.activated), "titles": sorted(self.titles), "middle": self.middle, "watched": dict(self.watched), "timers": list(self.timers), "logs": self.host.logs[-60:],
                    "link_notes": [line for line in self.host.logs if "link trigger" in line.lower()]}

    def run(self):
        for line in sys.stdin:
            order = json.loads(line)
            op = order.pop("op")
            if op == "exit":
                self.core.tavtest_SetPresentHook(None, None)
                if self.instance is not None:
                    self.core.tavDestroyInstance(self.instance)
                answer({"ok": True})
                return 0
            if op == "answer":
                with self.lock:
                    self.async_answers[order["type"]] = bytes.fromhex(order["item"])
                    self.answer_delay = order.get("delay", 0.0)
                    self.answer_gate = threading.Event()
                    if not order.get("held"):
                        self.answer_gate.set()
                result = {"ok": True}
            elif op == "release":
                with self.lock:
                    self.answer_gate.set()
                result = {"ok": True}
            elif op == "watch":
                with self.lock:
                    self.watches[order["name"]] = (order["x"], order["y"], order["rgb"], order.get("away", False))
                result = {"ok": True}
            elif op == "seen":  # waits here for the watch, without the status's cost
                with self.lock:
                    self.lock.wait_for(lambda: order["name"] in self.watched, order.get("patience", 60))
                    result = {"watched": self.watched.get(order["name"]), "activated": list(self.activated)}
            elif op == "offset":
                result = {"offset": self.core.tavtest_ClockSyncOffset(), "render_time": self.core.tavtest_RenderTime()}
            else:
                result = getattr(self, op)(**order)
            answer(result)
        return 0


def answer(record):
    sys.stdout.write("@peer " + json.dumps(record) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(Peer(*sys.argv[1:4]).run())
