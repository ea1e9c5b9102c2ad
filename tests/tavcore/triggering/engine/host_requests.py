"""A windowless host written in Python on the manual-clock core that answers the core's requests of trigger
actions through its TriggerTransfer and AsyncTriggerTransfer callbacks, reading and writing the records at
the host contract's offsets (action_host.py) and handing every reply over in a buffer from
tavDataTransferAlloc:
- a cue with a prop, a message and a timer: request 5 names the prop (its reply is taken unread), request 6
  carries the message action and takes the message's slide, request 21 asks for each element of it;
- a macro cue: request 15 names the macro, two request-16 notices carry its two stored actions, and both run
  (its countdown goes on the air, its prop shows);
- a stage layout cue: request 7 (its reply taken unread);
- a playlist item's cue: request 14 names the item, and the cue the host gives runs as an operation of the
  handle the request named, with the host's client data;
- a test pattern the host draws: request 3 hands it the screen's picture, which the screen then shows;
- request 20, as linked triggers will send it: the host completes it later from a thread of its own and the
  core hears the item it gave.
In the address sanitizer build the runtime is asked whether the core freed every buffer it took.

usage: host_requests.py <manual clock core library> <the core's install folder> <proto folder>
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_host import (ACTIVATED, MESSAGES_LAYER, PROPS_LAYER, TEST_PATTERN_LAYER, ActionHost,  # noqa: E402
                         Completion, Show, TriggerDataReply, rectangle, timer_action, timer_on_air)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks, exit_timed  # noqa: E402

SCREEN = "6d2c0b1a-3e4f-4a5b-8c7d-000000000001"
SHOW = Show("6d2c0b1a-3e4f-4a5b-8c7d-0000000000")
MESSAGE_SLIDE = SHOW.base + "b1"
MESSAGE_ELEMENTS = [SHOW.base + "b2", SHOW.base + "b3"]
PLAYLIST = SHOW.base + "91"
HOST_CLIENT_DATA = 0x5EED
PICTURE_BGRA = bytes((0x30, 0x90, 0xE0, 0xFF))  # the host's test pattern: one colour


def cue_of(cue_pb2, number, kind):
    """A cue of one enabled action of the kind, and that action."""
    cue = cue_pb2.Cue()
    cue.uuid.string = SHOW.base + "c%d" % number
    action = cue.actions.add()
    action.isEnabled = True
    action.type = kind
    return cue, action


def message_slide(slide_pb2):
    """The slide the host makes for the message: a box and, above it, the text element."""
    slide = slide_pb2.Slide()
    slide.uuid.string = MESSAGE_SLIDE
    slide.size.width, slide.size.height = 1920, 1080
    rectangle(slide.elements.add().element, MESSAGE_ELEMENTS[0], 0, 900, 1920, 180, (0.1, 0.1, 0.1))
    text = slide.elements.add()
    text.info = text.INFO_IS_TEXT_ELEMENT
    text.element.uuid.string = MESSAGE_ELEMENTS[1]
    text.element.opacity = 1
    text.element.bounds.origin.x, text.element.bounds.origin.y = 60, 920
    text.element.bounds.size.width, text.element.bounds.size.height = 1800, 140
    text.element.text.rtf_data = br"{\rtf1\ansi{\fonttbl\f0\fnil DejaVu Sans;}\f0\fs96 stored}"
    return slide


def main():
    library, install, proto_dir = sys.argv[1:4]
    checks = Checks()
    expect = checks.expect

    stepped = ActionHost(library, install, proto_dir, expect)
    import action_pb2  # noqa: E402  (made by load_schema)
    import cue_pb2  # noqa: E402
    import macros_pb2  # noqa: E402
    import slide_pb2  # noqa: E402
    import tavCore_pb2  # noqa: E402
    requests, core, clock = stepped.requests, stepped.core, stepped.clock

    # The answers. Request 5's and 7's replies are taken unread: any bytes do.
    def answer_prop(record, fields):
        record.reply, record.reply_length = requests.give(b"\x0a\x00")
        record.value_back = 0

    def answer_text_info(record, fields):
        # No layers the host draws: the core draws the text itself. An unknown field keeps the bytes non-empty.
        record.reply, record.reply_length = requests.give(b"\x78\x01")

    def answer_stage(record, fields):
        record.reply, record.reply_length = requests.give(b"\x12\x00")

    def answer_macro(record, fields):
        record.reply, record.reply_length = requests.give(sent[3].macros_document.macros[0].SerializeToString())

    def answer_playlist(record, fields):
        cue = cue_pb2.Cue()
        cue.uuid.string = SHOW.base + "c9"
        timer_action(cue.actions.add(), SHOW.macro_timer, "Macro countdown", 30)
        record.reply, record.reply_length = requests.give(cue.SerializeToString())
        record.client_data = HOST_CLIENT_DATA

    def answer_picture(record, fields):
        rows = PICTURE_BGRA * record.width
        for y in range(record.height):
            ctypes.memmove(record.pixels + y * record.bytes_per_row, rows, len(rows))

    sent, _ = SHOW.documents(tavCore_pb2, slide_pb2)
    stored_macro = macros_pb2.MacrosDocument.Macro.FromString(sent[3].macros_document.macros[0].SerializeToString())
    requests.answers = {3: answer_picture, 5: answer_prop, 7: answer_stage, 14: answer_playlist, 15: answer_macro,
                        21: answer_text_info,
                        6: SHOW.answer_message(requests, message_slide(slide_pb2), tavCore_pb2)}
    if stepped.start():
        for data in sent:
            expect(f"stored {data.WhichOneof('MessageType')}", stepped.send(data) == 0)

    def on_air(cue, what):
        handle = stepped.preroll(cue)
        if stepped.on_air(handle, what):
            return handle
        with stepped.host.lock:
            print(what, [h for h in stepped.host.heard if h[0] == "op" and h[1] == handle])
        return None

    def still_owned(what):
        left = requests.handed_over_still_owned()
        if left is None:
            return
        expect(f"{what}: the core freed every buffer it took ({left})", not left)

    if stepped.instance is not None and stepped.show_screen(SCREEN, "requests-output"):
        # Prop, message and timer in one cue.
        cue = SHOW.cue(cue_pb2, 0)
        handle = on_air(cue, "prop, message and timer cue")
        props = requests.of(5)
        expect(f"request 5 names the prop ({props})", [(f["prop"], f["name"], f["value"], h) for f, h in props] ==
               [(SHOW.prop, b"Logo", 0, handle)])
        messages = requests.of(6)
        expect(f"request 6 once ({len(messages)})", len(messages) == 1)
        if messages:
            action = action_pb2.Action.MessageType.FromString(messages[0][0]["data"])
            expect(f"request 6 carries the message action ({action})", action == cue.actions[1].message)
        infos = requests.of(21)
        expect(f"request 21 asks for each element of the message's slide ({infos})",
               sorted(f["element"] for f, _ in infos if f["slide"] == MESSAGE_SLIDE) == sorted(MESSAGE_ELEMENTS) and
               all(f["handle"] == handle and h == handle for f, h in infos))
        expect("request 21 points at the current slide and cue identities",
               infos and all(f["current_slide"] and f["current_cue"] for f, _ in infos))
        expect("the countdown is on the air", clock.step_until(lambda: timer_on_air(stepped.responses, SHOW.timer)))
        shown = stepped.resources_of(handle)
        expect(f"the prop and the message show ({shown})",
               any(r[1] == ACTIVATED and r[3] == PROPS_LAYER for r in shown) and
               any(r[1] == ACTIVATED and r[3] == MESSAGES_LAYER for r in shown))
        still_owned("prop, message and timer cue")

        # A macro of a countdown and a prop: one request 15, two notices, both actions run.
        cue = SHOW.macro_cue(cue_pb2, 1)
        handle = stepped.preroll(cue)
        expect("request 15", clock.step_until(lambda: requests.of(15)))
        asked = requests.of(15)
        expect(f"request 15 names the macro ({asked})",
               [(f["macro"], f["name"], h) for f, h in asked] == [(SHOW.macro, b"Walk-in", handle)])
        expect("two notices", clock.step_until(lambda: len(requests.of(16)) >= 2))
        notices = [action_pb2.Action.FromString(f["data"]) for f, _ in requests.of(16)]
        expect(f"request 16 carries the macro's two actions ({notices})", notices == list(stored_macro.actions))
        if stepped.on_air(handle, "macro cue"):
            expect("the macro's countdown goes on the air",
                   clock.step_until(lambda: timer_on_air(stepped.responses, SHOW.macro_timer)))
            expect("the macro's prop shows", clock.step_until(
                lambda: any(r[1] == ACTIVATED and r[3] == PROPS_LAYER for r in stepped.resources_of(handle))))
        still_owned("macro cue")

        # A stage layout: request 7, its reply taken unread.
        cue, stage = cue_of(cue_pb2, 2, action_pb2.Action.ACTION_TYPE_STAGE_LAYOUT)
        stage.stage.stage_screen_assignments.add().layout.parameter_name = "Lyrics"
        handle = stepped.preroll(cue)
        expect("request 7", clock.step_until(lambda: requests.of(7)))
        expect(f"request 7 for the stage cue ({requests.of(7)})", [h for _, h in requests.of(7)] == [handle])
        stepped.on_air(handle, "stage layout cue")
        still_owned("stage layout cue")

        # A playlist item: the host's cue runs as the operation request 14 named, with the host's client data.
        cue, item = cue_of(cue_pb2, 3, action_pb2.Action.ACTION_TYPE_MEDIA_BIN_PLAYLIST)
        item.playlist_item.playlist_uuid.string = PLAYLIST
        item.playlist_item.playlist_name = "Walk-in loop"
        item.playlist_item.always_retrigger = True
        handle = stepped.preroll(cue)
        expect("request 14", clock.step_until(lambda: requests.of(14)))
        asked = requests.of(14)
        expect(f"request 14 names the item ({asked})",
               [(f["flag"], f["item"], f["name"], f["second"]) for f, _ in asked] ==
               [(0, PLAYLIST, b"Walk-in loop", 1)])
        if asked:
            paired = asked[0][0]["handle"]
            expect(f"the host's cue runs as operation {paired}",
                   paired != handle and clock.step_until(lambda: stepped.heard(("op", paired, 1))))
            with stepped.host.lock:
                given = stepped.client_data.get(paired)
            expect(f"with the host's client data ({given})", given == HOST_CLIENT_DATA)
            core.tavTriggerActivateWithHandle(stepped.instance, paired)
            clock.step(4)
        still_owned("playlist item cue")

        # The host's own test pattern: request 3 for the one screen, whose picture then shows it.
        core.tavTriggerTestPattern.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64]
        handle = core.tavAcquireTriggerHandle(stepped.instance)
        expect("test pattern", core.tavTriggerTestPattern(stepped.instance, handle, 0) == 0)
        if stepped.on_air(handle, "test pattern"):
            pictures = requests.of(3)
            expect(f"request 3 for the 1920x1080 screen ({pictures})",
                   [(f["width"], f["height"], f["bytes_per_row"], bool(f["pixels"])) for f, _ in pictures] ==
                   [(1920, 1080, 7680, True)])
            expect("the pattern goes on air", clock.step_until(
                lambda: any(r[1] == ACTIVATED and r[3] == TEST_PATTERN_LAYER for r in stepped.resources_of(handle))))
            shown = None
            for _ in range(8):
                shown = stepped.frame()
                if shown is not None and tuple(shown[540, 960]) == (0xE0, 0x90, 0x30):
                    break
            expect(f"the screen shows the host's picture ({None if shown is None else tuple(shown[540, 960])})",
                   shown is not None and tuple(shown[540, 960]) == (0xE0, 0x90, 0x30))

    # Request 20: answered from a thread of the host's, once for an item and once with a failure.
    core.tavtest_RequestTriggerData.argtypes = [ctypes.c_uint64, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                                                ctypes.c_void_p, ctypes.c_void_p]
    Done = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint64)
    completed = []
    done = Done(lambda user, ok, item, length, value: completed.append(
        (ok, tavCore_pb2.NetworkTriggerDataItem.FromString(ctypes.string_at(item, length)).cue.name if ok else None,
         value)))
    identifier = tavCore_pb2.NetworkIdentifier()
    identifier.identifiers.add().index = 2
    identifier.identifiers.add().name = "Song"
    data = identifier.SerializeToString()
    item = tavCore_pb2.NetworkTriggerDataItem()
    item.cue.name = "Chorus"
    item_bytes = ctypes.create_string_buffer(item.SerializeToString())
    owned = None
    if stepped.instance is not None:
        from action_host import sanitizer_ownership
        owned = sanitizer_ownership()
        for status in (0, 3):
            sent = core.tavtest_RequestTriggerData(11, 4, data, len(data), ctypes.cast(done, ctypes.c_void_p), None)
            expect("request 20 sent", sent == 1)
            expect("request 20 reaches the host", requests.wait(lambda: len(requests.async_records) > (status != 0)))
            if len(requests.async_records) <= (status != 0):
                break
            record, sent_bytes = requests.async_records[-1]
            expect(f"request 20: handle, type and identifier ({record.handle}, {record.type})",
                   record.operation == 20 and record.handle == 11 and record.type == 4 and sent_bytes == data)
            expect("nothing completes before the host answers", len(completed) == status // 3)
            reply = TriggerDataReply(status=status, bytes=ctypes.cast(item_bytes, ctypes.c_void_p).value,
                                     length=len(item_bytes) - 1, user=5)
            user = record.user
            completion = Completion(record.completion)
            answering = threading.Thread(target=lambda: completion(ctypes.addressof(reply), user))
            answering.start()
            answering.join(10)
            if owned is not None:
                expect("the core freed the request's block", not owned(user))
        expect(f"the core heard the item, then the failure ({completed})",
               completed == [(1, "Chorus", 5), (0, None, 0)])

    stepped.close()
    still_owned("shut-down")
    if requests.handed_over_still_owned() is None:
        print("no sanitizer runtime: the buffers' release is not checked here")
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
