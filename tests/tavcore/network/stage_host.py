"""A host written in Python relays a stage display client written in Python through the network helper's
stand-in: the client speaks the remote stage protocol (JSON on channels 5 and 4, pictures on 9 and 8), the
host drives cues through libTavCore.so's exports and answers the core's slide texts and pictures. Checked:
nothing before the handshake; after it the layouts, assignments and field values; the pushes of a stage
layout cue, a slide cue, clears, a chord chart, the stage message, the clock, a running timer and a playing
video; the slide picture the host gave, decoded against the engine's own render of the slide; bad input;
a helper that dies makes every client authenticate again.

usage: stage_host.py <core library> <proto folder> <stand-in script>
"""
import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, poll as wait  # noqa: E402
from pyhost.records import read_records  # noqa: E402
import network_host  # noqa: E402  (beside this script)

WIDTH, HEIGHT = 640, 360
VERSION = (7, 4, 2, 9)  # the host application's version, at the start of the creation record
TRIGGER_TRANSFER, IMAGE_REQUEST = 64, 256  # callback offsets in the creation record
NIL = "00000000-0000-0000-0000-000000000000"
SCREEN = "5e5e5e5e-0000-4000-8000-000000000001"
LAYOUTS = ("1a1a1a1a-0000-4000-8000-000000000001", "1a1a1a1a-0000-4000-8000-000000000002")
TIMER = "7a7a7a7a-0000-4000-8000-000000000001"
SLIDE = "51de0000-0000-4000-8000-000000000001"
NEXT = "51de0000-0000-4000-8000-000000000002"
PASSWORD = "hall-secret"


def outer():
    return network_host.outer(os.path.abspath(__file__), "sh", TAV_AUDIO_SINK="null")


class RemoteStageSlideTransfer(ctypes.Structure):  # request 9
    _fields_ = [("operation", ctypes.c_int32), ("unused", ctypes.c_int32), ("value", ctypes.c_uint64),
                ("leading", ctypes.c_void_p * 3), ("data", ctypes.c_uint8 * 16), ("trailing", ctypes.c_void_p * 3)]


class ImageRequestRecord(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("padding", ctypes.c_uint8 * 4), ("data", ctypes.c_void_p),
                ("length", ctypes.c_uint32)]


class ServiceConfig(ctypes.Structure):
    _fields_ = [("reserved", ctypes.c_void_p), ("name", ctypes.c_char_p)]


assert RemoteStageSlideTransfer.leading.offset == 16 and RemoteStageSlideTransfer.data.offset == 40
assert RemoteStageSlideTransfer.trailing.offset == 56 and ctypes.sizeof(RemoteStageSlideTransfer) == 80
assert ImageRequestRecord.data.offset == 8 and ImageRequestRecord.length.offset == 16

TransferFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
ImageFn = ctypes.CFUNCTYPE(None, ctypes.POINTER(ImageRequestRecord), ctypes.c_void_p)


class Standin:
    """The network helper's stand-in: its log and its control socket."""

    def __init__(self, folder):
        self.folder = folder

    def records(self):
        return read_records(os.path.join(self.folder, "log"))

    def received(self, channel, client):
        return [bytes.fromhex(r["hex"]) for r in self.records()
                if r.get("event") == "recv" and r["channel"] == channel and r["client"] == client]

    def starts(self):
        return [r for r in self.records() if r.get("event") == "ready"]

    def control(self, **order):
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(30)
                s.connect(os.path.join(self.folder, "ctl"))
                s.sendall((json.dumps(order) + "\n").encode())
                return s.makefile().readline().strip()
        except OSError as error:
            return f"error {error}"


class StageClient:
    """A stage display application as the helper relays it: requests on 5 and 9, answers and pushes read
    from what the core wrote on 4 and 8 for this client."""

    def __init__(self, standin, client):
        self.standin, self.client = standin, client

    def register(self):
        """The helper reports the client; retried until the core's stage endpoint is there."""
        return wait(lambda: self.standin.control(op="register", channel=5, client=self.client) == "ok")

    def send(self, request):
        data = request if isinstance(request, bytes) else json.dumps(request, separators=(",", ":")).encode()
        return self.standin.control(op="send", channel=5, client=self.client, hex=data.hex()) == "ok"

    def raw_messages(self):
        return self.standin.received(4, self.client)

    def messages(self, action=None):
        out = []
        for data in self.raw_messages():
            value = json.loads(data)
            if action is None or (isinstance(value, dict) and value.get("acn") == action):
                out.append(value)
        return out

    def next_message(self, seen, limit=30.0):
        """The message after the first `seen` ones, or None."""
        if not wait(lambda: len(self.raw_messages()) > seen, limit):
            return None
        return self.raw_messages()[seen]

    def push(self, action, test=lambda m: True, limit=30.0):
        """The first message of the action that passes the test, waited for."""
        found = []

        def seen():
            found[:] = [m for m in self.messages(action) if test(m)]
            return bool(found)
        return found[0] if wait(seen, limit) else None

    def ask_picture(self, uid):
        data = json.dumps({"id": uid}).encode()
        return self.standin.control(op="send", channel=9, client=self.client, hex=data.hex()) == "ok"

    def pictures(self):
        return self.standin.received(8, self.client)


class Answers:
    """The host's answers to the core: remote stage texts of a slide (request 9) and pictures."""

    def __init__(self, core):
        self.core = core
        self.lock = threading.Lock()
        self.slide_texts = None  # (three texts, next UUID, three texts)
        self.picture = None  # bytes for kind 0, or None for nothing
        self.picture_kinds = []
        self.transfer = TransferFn(self.on_transfer)
        self.image = ImageFn(self.on_image)

    def give(self, data):
        block = self.core.tavDataTransferAlloc(max(1, len(data)))
        ctypes.memmove(block, data, len(data))
        return block

    def on_transfer(self, context, record, user):
        if ctypes.c_int32.from_address(record).value != 9 or self.slide_texts is None:
            return
        request = RemoteStageSlideTransfer.from_address(record)
        # The host gives texts and the next slide only: the core names the current slide itself.
        leading, following, trailing = self.slide_texts
        for i in range(3):
            request.leading[i] = self.give(leading[i].encode() + b"\0")
            request.trailing[i] = self.give(trailing[i].encode() + b"\0")
        ctypes.memmove(ctypes.addressof(request.data), uuid.UUID(following).bytes_le, 16)

    def on_image(self, request, user):
        with self.lock:
            self.picture_kinds.append(request.contents.kind)
            picture = self.picture
        if picture is not None and request.contents.kind == 0:
            request.contents.data = self.give(picture)
            request.contents.length = len(picture)


def stage_document(stage_pb2):
    """Two layouts; the first has a frame of each field the feed fills, the second none."""
    document = stage_pb2.Stage.Document()
    first = document.layouts.add()
    first.uuid.string, first.name = LAYOUTS[0], "Band"
    slide = first.slide
    slide.uuid.string = "5d5d5d5d-0000-4000-8000-000000000001"
    slide.size.width, slide.size.height = 1920, 1080

    def element(name, link):
        added = slide.elements.add()
        added.element.name = name
        added.element.bounds.size.width, added.element.bounds.size.height = 960, 540
        link(added.data_links.add())

    element("Current", lambda l: l.slide_text.SetInParent())
    element("Notes", lambda l: setattr(l.slide_text, "source_option", 1))
    element("Next", lambda l: setattr(l.slide_text, "source_slide", 1))
    element("Picture", lambda l: l.slide_image.SetInParent())
    element("Clock", lambda l: l.clock_text.SetInParent())
    element("Timer", lambda l: setattr(l.timer_text.timer_uuid, "string", TIMER))
    element("Video", lambda l: l.video_countdown.SetInParent())
    element("Message", lambda l: l.stage_message.SetInParent())
    element("Chart", lambda l: l.chord_chart.SetInParent())
    second = document.layouts.add()
    second.uuid.string, second.name = LAYOUTS[1], "Empty"
    second.slide.size.width = second.slide.size.height = 100
    return document


def bgra_of_png(png):
    """ImageMagick's decode of the PNG as BGRA bytes."""
    return subprocess.run(["convert", "png:-", "-depth", "8", "bgra:-"], input=png, capture_output=True,
                          check=True).stdout


def png_of_bgra(pixels):
    return subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "-depth", "8", "bgra:-", "png:-"], input=pixels,
                          capture_output=True, check=True).stdout


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    sanitizer.drop_preload()  # for the tools this script runs, not for this interpreter
    sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
    sys.path.insert(0, os.path.join(HERE, "..", "triggering", "engine"))
    from pyhost.core import (Host, add_slide, create_instance, goes_on_air, load_core, load_schema,  # noqa: E402
                             one_screen_workspace, rectangle_shape, slide_engine_record)
    from pyhost.view import PreviewView  # noqa: E402
    from media_host import background_video_cue, make_clip  # noqa: E402
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import stage_pb2  # noqa: E402  (made by load_schema)
    import tavApi_pb2  # noqa: E402
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402

    core = load_core(library)
    core.tavDataTransferAlloc.argtypes = [ctypes.c_uint32]
    core.tavDataTransferAlloc.restype = ctypes.c_void_p
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavNetSetServiceConfig.argtypes = [ctypes.c_void_p, ctypes.POINTER(ServiceConfig)]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendStageMessage.argtypes = [ctypes.c_void_p, ctypes.c_char_p]

    checks = Checks(echo="FAIL:")
    failures, expect = checks.failures, checks.expect

    standin = Standin(folder)
    host = Host()
    answers = Answers(core)
    info, flag_bytes = slide_engine_record(host, tavCoreFeatureFlags_pb2)
    for i, number in enumerate(VERSION):
        ctypes.c_int32.from_buffer(info, 4 * i).value = number
    for offset, callback in ((TRIGGER_TRANSFER, answers.transfer), (IMAGE_REQUEST, answers.image)):
        ctypes.c_void_p.from_buffer(info, offset).value = ctypes.cast(callback, ctypes.c_void_p).value
    instance = create_instance(core, info, library)
    if not expect("create", instance is not None):
        return 1

    def run_cue(cue, what):
        data = cue.SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect(f"{what} queued", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        return goes_on_air(core, host, instance, handle, what, expect)

    view = PreviewView(core, instance, WIDTH, HEIGHT)
    workspace = one_screen_workspace(workspace_pb2, SCREEN, "stage-output").SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, workspace, len(workspace), 0) == 0)
    expect("workspace on air", goes_on_air(core, host, instance, settings, "workspace", expect))
    expect("sidebar screen", view.show_screen(SCREEN))

    # The network on: the helper starts and the core's stage endpoints open. The password comes from the host.
    on = tavApi_pb2.TavApiNetworkConfiguration(enable_network=True, network_name="hall").SerializeToString()
    expect("network on", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("helper started", wait(lambda: len(standin.starts()) == 1))
    config = ServiceConfig(None, PASSWORD.encode())
    expect("service config", core.tavNetSetServiceConfig(instance, ctypes.byref(config)) == 0)

    client = StageClient(standin, 21)
    expect("client registered", client.register())
    # Nothing before the handshake: the first reply is the handshake's.
    client.send({"acn": "asl"})
    client.send({"acn": "fv", "uid": LAYOUTS[0]})
    client.send({"acn": "ath", "ptl": 610, "pwd": "wrong"})
    client.send({"acn": "ath", "ptl": 610, "pwd": PASSWORD, "deviceID": "python"})
    reply = client.next_message(0)
    expect(f"first reply is the refused handshake: {reply}",
           reply == b'{"acn":"ath","ath":false,"majorVersion":7,"minorVersion":7,"err":"Your Password is incorrect"}')
    reply = client.next_message(1)
    expect(f"then the accepted one: {reply}",
           reply == b'{"acn":"ath","ath":true,"majorVersion":7,"minorVersion":7,"err":""}')
    client.send({"acn": "asl"})
    client.send({"acn": "saa"})
    client.send({"acn": "fv", "uid": LAYOUTS[0]})
    # Once the handshake passed, the clock's pushes may come between the answers.
    def replies():
        return [m for m in client.raw_messages()[2:] if json.loads(m).get("acn") not in ("sys", "tmr", "vid")]

    wait(lambda: len(replies()) >= 3)
    expect("asl, saa and fv answered",
           replies()[:3] == [b'{"acn":"asl","ary":[]}', b'{"acn":"saa","asgns":[]}', b'{"acn":"fv","ary":[]}'])

    # A stage layout cue: the layouts and assignments pushed as the stage document has them.
    document = stage_document(stage_pb2)
    sent = tavCore_pb2.SendData(stage_document=document).SerializeToString()
    expect("stage document", core.tavSendData(instance, sent, len(sent)) == 0)
    cue = cue_pb2.Cue()
    cue.uuid.string = "c0c0c0c0-0000-4000-8000-000000000001"
    action = cue.actions.add()
    action.isEnabled, action.type = True, action.ACTION_TYPE_STAGE_LAYOUT
    assignment = action.stage.stage_screen_assignments.add()
    assignment.layout.parameter_uuid.string, assignment.layout.parameter_name = LAYOUTS[0], "Band"
    run_cue(cue, "stage layout cue")
    layouts = client.push("asl", lambda m: len(m["ary"]) == 2)
    expect(f"layouts pushed in the document's order: {layouts}",
           layouts is not None and [(l["uid"], l["nme"]) for l in layouts["ary"]] == [(LAYOUTS[0], "Band"),
                                                                                      (LAYOUTS[1], "Empty")])
    names = [e.element.name for e in document.layouts[0].slide.elements]
    if layouts:
        frames = layouts["ary"][0]["fme"]
        expect(f"frames from the last element to the first: {frames}", [f["nme"] for f in frames] == names[::-1])
        expect("frame types", [f["typ"] for f in frames] == [9, 5, 8, 7, 6, 1, 2, 3, 1])
        expect("rectangle", frames[0]["ufr"] == "{{0.000000, 0.500000}, {0.500000, 0.500000}}")
        expect("timer frame", frames[3]["uid"] == TIMER and frames[3]["mde"] == 1)
    assigned = client.push("saa", lambda m: bool(m["asgns"]))
    expect(f"assignments pushed: {assigned}", assigned == {"acn": "saa", "asgns": [
        {"scnnme": "", "scnuid": NIL, "lytnme": "Band", "lytuid": LAYOUTS[0]}]})

    # A slide cue with a chord chart: the host's texts for current and next, then a new chart identity.
    answers.slide_texts = (("Amazing grace", "Sing softly", "{\\rtf1 soft}"),
                           NEXT, ("How sweet", "Louder", "{\\rtf1 loud}"))
    cue = cue_pb2.Cue()
    cue.uuid.string = "c0c0c0c0-0000-4000-8000-000000000002"
    slide = add_slide(cue, SLIDE)
    cue.actions[0].slide.presentation.chord_chart.absolute_string = "file:///charts/amazing.pdf"
    shape = rectangle_shape(slide.elements.add().element, "51de0000-0000-4000-8000-0000000000e1", 480, 270, 960, 540)
    shape.fill.enable = True
    shape.fill.color.green = shape.fill.color.alpha = 1
    run_cue(cue, "slide cue")
    fields = client.push("fv", lambda m: m["ary"] and m["ary"][0]["uid"] == SLIDE)
    expect(f"slide fields pushed: {fields}", fields == {"acn": "fv", "ary": [
        {"acn": "cs", "uid": SLIDE, "txt": "Amazing grace"}, {"acn": "csn", "uid": NIL, "txt": "Sing softly"},
        {"acn": "ns", "uid": NEXT, "txt": "How sweet"}, {"acn": "nsn", "uid": NIL, "txt": "Louder"},
        {"acn": "currentRTFNotes", "uid": NIL, "txt": "{\\rtf1 soft}"},
        {"acn": "nextRTFNotes", "uid": NIL, "txt": "{\\rtf1 loud}"}]})
    # A stage client asks for the picture of the slide it was told is on air.
    on_air = fields["ary"][0]["uid"] if fields else NIL
    chart = client.push("cc")
    expect(f"chord chart pushed: {chart}", chart is not None and chart["uid"] != NIL and chart["txt"] == "")

    # The slide's picture: the host draws what the sidebar shows; asked once, then served from the cache.
    picture = None
    if wait(lambda: (view.preview() or b"\0")[((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4 + 1] == 255):
        picture = view.presented_from_now()
    if expect("the engine drew the slide", picture is not None):
        png = png_of_bgra(picture)
        client.ask_picture(on_air)  # the host has no picture yet: nothing comes
        expect("the host was asked", wait(lambda: answers.picture_kinds == [0]))
        answers.picture = png
        client.ask_picture(on_air)
        expect("asked again", wait(lambda: answers.picture_kinds == [0, 0]))
        expect("one picture on 8", wait(lambda: len(client.pictures()) == 1))
        given = client.pictures()[0] if client.pictures() else b""
        expect("the host's bytes", given == png)
        expect("decoded, the engine's render of the slide", given and bgra_of_png(given) == picture)
        client.ask_picture(on_air)
        expect("second picture on 8", wait(lambda: len(client.pictures()) == 2))
        expect("from the cache", answers.picture_kinds == [0, 0] and client.pictures()[1] == png)

    # The fields the first layout lists, answered in frame order, the first of each type.
    before = len(client.raw_messages())
    client.send({"acn": "fv", "uid": LAYOUTS[0].upper()})
    # The clock pushes each second whatever was asked, and a slide's fields may still be on their way: on
    # a slow machine either may come before the answer, which alone lists the layout's clock field.
    def answered():
        return [m for m in client.messages()[before:]
                if m.get("acn") == "fv" and any(e.get("acn") == "sys" for e in m.get("ary", []))]

    listed = answered()[0] if wait(lambda: answered()) else {}
    expect(f"field values of the layout: {listed}",
           [e["acn"] for e in listed.get("ary", [])] == ["cs", "csn", "ns", "sys", "tmr", "vid", "msg", "cc"])

    # A clear of the slide layer, then of everything: nil UUIDs and empty texts; the picture stays cached.
    expect("clear layer", core.tavTriggerClearLayerAction(instance, 0, 2, None) == 0)
    cleared = host.ready.get(timeout=20)
    expect("clear activated", core.tavTriggerActivateWithHandle(instance, cleared) == 0)
    current_cleared = client.push("fv", lambda m: len(m["ary"]) == 3)
    expect(f"current slide cleared: {current_cleared}", current_cleared == {"acn": "fv", "ary": [
        {"acn": "cs", "uid": NIL, "txt": ""}, {"acn": "csn", "uid": NIL, "txt": ""},
        {"acn": "currentRTFNotes", "uid": NIL, "txt": ""}]})
    cue = cue_pb2.Cue()
    cue.uuid.string = "c0c0c0c0-0000-4000-8000-000000000003"
    action = cue.actions.add()
    action.isEnabled, action.type = True, action.ACTION_TYPE_CLEAR
    action.clear.target_layer = action.clear.CLEAR_TARGET_LAYER_ALL
    run_cue(cue, "clear all")
    all_cleared = client.push("fv", lambda m: len(m["ary"]) == 6 and m["ary"][2]["uid"] == NIL)
    expect(f"both slides cleared: {all_cleared}", all_cleared is not None and
           all(e["uid"] == NIL and e["txt"] == "" for e in all_cleared["ary"]))
    if picture is not None:
        client.ask_picture(on_air)
        expect("picture after the clear", wait(lambda: len(client.pictures()) == 3))
        expect("still from the cache", answers.picture_kinds == [0, 0])

    # The stage message, the clock, a running timer and a playing video.
    expect("stage message", core.tavSendStageMessage(instance, b"Doors open") == 0)
    expect("message pushed", client.push("msg") == {"acn": "msg", "uid": NIL, "txt": "Doors open"})
    clock = client.push("sys")
    expect(f"clock pushed in decimal seconds: {clock}", clock is not None and clock["txt"].isdigit() and
           not clock["txt"].startswith("0") and abs(int(clock["txt"]) - time.time()) < 30)
    timers = tavCore_pb2.SendData()
    stored = timers.timers_document.timers.add()
    stored.uuid.string, stored.name = TIMER, "Sermon"
    stored.configuration.countdown.duration = 300
    timers = timers.SerializeToString()
    expect("timers document", core.tavSendData(instance, timers, len(timers)) == 0)
    cue = cue_pb2.Cue()
    cue.uuid.string = "c0c0c0c0-0000-4000-8000-000000000004"
    action = cue.actions.add()
    action.isEnabled, action.type = True, action.ACTION_TYPE_TIMER
    action.timer.action_type = action.timer.ACTION_RESET_AND_START
    action.timer.timer_identification.parameter_uuid.string = TIMER
    action.timer.timer_identification.parameter_name = "Sermon"
    action.timer.timer_configuration.countdown.duration = 300
    run_cue(cue, "timer cue")
    ticking = client.push("tmr", lambda m: m["txt"] < "00:04:59")
    expect(f"timer pushed with its mode: {ticking}", ticking is not None and ticking["uid"] == TIMER and
           ticking["timerMode"] == 0 and ticking["txt"].startswith("00:04:"))
    video = background_video_cue(cue_pb2, make_clip(folder))
    run_cue(video, "video cue")
    countdown = client.push("vid", lambda m: m["txt"].startswith("00:00:0"))
    expect(f"video countdown pushed: {countdown}", countdown is not None and countdown["uid"] == NIL)

    # Bad input gets no reply: the first reply after it is the good request's.
    before = len(client.raw_messages())
    for bad in (b"\x00\xffgarbage", b"[1,2]", b"{}", b'{"acn":5}', b"[" * 100000, b'{"acn":"zzz"}',
                b'{"acn":"saa","pad":"' + b" " * (1 << 20) + b'"}'):
        expect(f"bad input sent ({len(bad)} bytes)", client.send(bad))
    client.send({"acn": "saa"})
    expect("the good request answered after bad input",
           wait(lambda: any(m.get("acn") == "saa" for m in client.messages()[before:])))
    after_bad = [m for m in client.messages()[before:] if m.get("acn") not in ("sys", "tmr", "vid")]
    expect(f"only that: {after_bad}", [m.get("acn") for m in after_bad] == ["saa"])
    pictures = len(client.pictures())
    standin.control(op="send", channel=9, client=21, hex=b'{"id":"not-a-uuid"}'.hex())
    standin.control(op="send", channel=9, client=21, hex=b"\xff{".hex())
    client.ask_picture(on_air)
    # Requests are handled in order: once the good one's picture is there, any for the bad ones would be too.
    expect("picture after bad picture requests", wait(lambda: len(client.pictures()) >= pictures + 1))
    expect("no bytes for the bad ones", len(client.pictures()) == pictures + 1)

    # The helper dies: it comes back, and every client must authenticate again.
    pid = standin.starts()[-1]["pid"] if standin.starts() else 0
    os.kill(pid, signal.SIGKILL)
    expect("helper restarted", wait(lambda: len(standin.starts()) == 2))
    again = StageClient(standin, 21)
    expect("client registered again", again.register())
    before = len(again.raw_messages())
    again.send({"acn": "saa"})
    again.send({"acn": "ath", "ptl": 610, "pwd": PASSWORD})
    first = again.next_message(before)
    expect(f"after the restart the handshake comes first: {first}",
           first == b'{"acn":"ath","ath":true,"majorVersion":7,"minorVersion":7,"err":""}')

    view.close()
    core.tavDestroyInstance(instance)
    with host.lock:
        expect("no password logged", not any(PASSWORD in line for line in host.logs))
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("\n".join(["core log:"] + host.logs[-60:] + ["stand-in:"] +
                        [json.dumps(r)[:300] for r in standin.records()[-40:]]))
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
