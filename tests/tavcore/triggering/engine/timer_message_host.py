"""A windowless host written in Python on the manual-clock core, audience screen 1920x1080: one cue starts a
60 s countdown, shows a message whose token follows it (the host makes the message's slide, request 6) and
shows a prop that clears itself after 30 s. No frame from the activation on shows the countdown as 0:00. Two
pictures of the screen taken four seconds apart on the clock each equal what tools/render2d draws for one of
the countdown's candidate texts, the later one lower, and the prop's area equals render2d's prop. The prop answers prop-pause status requests (running, paused, resumed).
A macro cue runs both its stored actions. The usage records of these actions, read back with
python3-protobuf, name each action once; the same actions triggered with ignore_analytics add none.

usage: timer_message_host.py <manual clock core library> <the core's install folder> <proto folder> <render2d>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_host import ACTIVATED, PROPS_LAYER, ActionHost, Show, timer_on_air  # noqa: E402
from link_host import MATCH, area_difference, draw, element_box  # noqa: E402
from linked_text_host import text_element  # noqa: E402
from media_host import usage_records  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost import scratch  # noqa: E402

SCREEN = "4b3a2c1d-5e6f-4a7b-9c8d-000000000001"
SHOW = Show("4b3a2c1d-5e6f-4a7b-9c8d-0000000000")
TEXT_ELEMENT = SHOW.base + "b2"
TEXT_Y = 780
MOMENTS = (1.5, 5.5)  # seconds after the countdown went on the air
CANDIDATES = range(60, 49, -1)  # the countdown's whole seconds left that the moments could show
FIRST_FRAMES = 40  # frames after the activation in which the message's first text is read
PAUSE_MESSAGE = 77
SETTLE_FRAMES = 6  # frames of the render loop (14 ms on the clock) after a moment
COUNTDOWN_BOX = (820, 780, 240, 110)  # where "M:SS" stands in the message's text: candidates differ there only


def countdown_text(seconds):
    return "Doors close in %d:%02d" % divmod(seconds, 60)


def main():
    library, install, proto_dir, tool = sys.argv[1:5]
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    stepped = ActionHost(library, install, proto_dir, expect)
    import analyticsEvent_pb2  # noqa: E402  (made by load_schema)
    import cue_pb2  # noqa: E402
    import slide_pb2  # noqa: E402
    import tavCore_pb2  # noqa: E402
    requests, core, clock = stepped.requests, stepped.core, stepped.clock
    Element = slide_pb2.Slide.Element

    slide = slide_pb2.Slide()
    slide.uuid.string = SHOW.base + "b1"
    slide.size.width, slide.size.height = 1920, 1080
    text = slide.elements.add()
    text.CopyFrom(text_element(Element(), TEXT_ELEMENT, TEXT_Y, "stored", monospaced=False))
    text.element.bounds.size.width = 1680
    text.info = text.INFO_IS_TEXT_ELEMENT
    requests.answers = {6: SHOW.answer_message(requests, slide, tavCore_pb2)}

    sent, props = SHOW.documents(tavCore_pb2, slide_pb2)
    # The references first: render2d beside a running engine on llvmpipe is slow.
    folder = scratch.folder()
    wanted = {}
    for seconds in list(CANDIDATES) + [0]:
        element = text_element(Element(), TEXT_ELEMENT, TEXT_Y, countdown_text(seconds))
        element.element.bounds.size.width = 1680
        wanted[f"left{seconds}"] = [element]
    wanted["prop"] = [props[0]]
    references = draw(tool, folder, wanted)
    text_box, prop_box = element_box(wanted["left60"][0]), element_box(props[0])

    if stepped.start():
        for data in sent:
            expect(f"stored {data.WhichOneof('MessageType')}", stepped.send(data) == 0)

    def best_candidate(picture):
        """(seconds left, difference in the countdown's area, difference in the whole text's area) of the
        candidate text whose reference the countdown's area is nearest."""
        seconds, near = min(((s, area_difference(picture, references[f"left{s}"], COUNTDOWN_BOX))
                             for s in CANDIDATES), key=lambda pair: pair[1])
        return seconds, near, area_difference(picture, references[f"left{seconds}"], text_box)

    def picture_at(moment_ns):
        """The screen at the moment: the clock goes there in quarter seconds, the last step landing on it, then
        frames until the text drawn for the last update has reached the screen (a redraw takes a few frames:
        an earlier frame may show the second before, which is a candidate too)."""
        while clock.now() < moment_ns:
            clock.step(ns=min(250_000_000, moment_ns - clock.now()))
        shown = None
        for _ in range(SETTLE_FRAMES):
            frame = stepped.frame()
            shown = shown if frame is None else frame
        return shown, None if shown is None else best_candidate(shown)

    def prop_status(kind):
        request = tavCore_pb2.SendData(message_id=PAUSE_MESSAGE)
        request.prop_pause.prop_id.string = SHOW.prop
        getattr(request.prop_pause, kind).SetInParent()
        before = len(stepped.responses)
        expect(f"prop {kind} sent", stepped.send(request) == 0)
        if kind != "status":
            clock.step()
            return None
        clock.step_until(lambda: any(m.HasField("prop_pause") for _, m in stepped.responses[before:]))
        answers = [m for _, m in stepped.responses[before:] if m.HasField("prop_pause")]
        return answers[0] if answers else None

    def no_zero_before_the_countdown(handle):
        """Activates the cue and reads the message's countdown in each frame from then on: its first value
        is the countdown's, never 0:00 (the token read before its timer started). True once active."""
        if not expect("cue ready", clock.step_until(lambda: stepped.heard(("op", handle, 1)))):
            return False
        expect("cue activated", core.tavTriggerActivateWithHandle(stepped.instance, handle) == 0)
        zeros = []
        for index in range(FIRST_FRAMES):
            frame = stepped.frame()
            if frame is None:
                continue
            zero = area_difference(frame, references["left0"], COUNTDOWN_BOX)
            if zero < MATCH and zero < min(area_difference(frame, references[f"left{s}"], COUNTDOWN_BOX)
                                           for s in CANDIDATES):
                zeros.append(index)
        expect(f"no frame shows the countdown as 0:00 before its first value (frames {zeros})", not zeros)
        return expect("cue active", clock.step_until(lambda: stepped.heard(("op", handle, 2))))

    if stepped.instance is not None and stepped.show_screen(SCREEN, "timer-message-output"):
        handle = stepped.preroll(SHOW.cue(cue_pb2, 0))
        if no_zero_before_the_countdown(handle) and \
                expect("the countdown goes on the air",
                       clock.step_until(lambda: timer_on_air(stepped.responses, SHOW.timer), ns=16_000_000)):
            started = clock.now()
            seen = []
            for seconds in MOMENTS:
                shown, best = picture_at(started + int(seconds * 1e9))
                at = f"+{seconds:g} s"
                if not expect(f"{at}: a picture", shown is not None):
                    continue
                expect(f"{at}: the message reads one candidate as render2d draws it ({best})", max(best[1:]) < MATCH)
                seen.append(best[0])
                apart = min(area_difference(shown, references[f"left{s}"], COUNTDOWN_BOX) for s in CANDIDATES
                            if s != best[0])
                expect(f"{at}: the other candidates differ ({apart:.2f})", apart > 4 * max(best[1], 0.1))
                prop_difference = area_difference(shown, references["prop"], prop_box)
                expect(f"{at}: the prop shows as render2d draws it ({prop_difference:.2f})", prop_difference < MATCH)
                if failures or os.environ.get("TAV_KEEP_PICTURES"):
                    with open(os.path.join(folder, f"shown{seconds:g}.rgb"), "wb") as out:
                        out.write(shown.astype("uint8").tobytes())
            print("countdown seconds shown:", seen)
            expect(f"the later picture reads lower ({seen})", len(seen) == 2 and seen[1] < seen[0])

            # The prop's pause status: running, paused (its time stands), resumed.
            status = prop_status("status")
            if expect("a prop-pause status", status is not None):
                answer = status.prop_pause
                left = answer.status.time_remaining
                expect(f"the status names the prop and runs ({status})",
                       status.message_id == PAUSE_MESSAGE and answer.prop_id.string == SHOW.prop and
                       not answer.status.paused and answer.status.total_time == SHOW.PROP_AUTO_CLEAR and
                       SHOW.PROP_AUTO_CLEAR - 8 < left < SHOW.PROP_AUTO_CLEAR - MOMENTS[-1] and
                       abs(answer.status.percentage_complete - (1 - left / SHOW.PROP_AUTO_CLEAR)) < 1e-9)
                prop_status("pause")
                paused = prop_status("status")
                clock.step(ns=1_000_000_000)
                still = prop_status("status")
                expect(f"paused, its time standing ({paused}, {still})",
                       paused is not None and still is not None and paused.prop_pause.status.paused and
                       still.prop_pause.status.time_remaining == paused.prop_pause.status.time_remaining)
                prop_status("resume")
                resumed = prop_status("status")
                expect(f"resumed ({resumed})", resumed is not None and not resumed.prop_pause.status.paused)

        # A macro of a countdown and a prop: both run.
        cue = SHOW.macro_cue(cue_pb2, 8)
        handle = stepped.preroll(cue)
        if stepped.on_air(handle, "macro cue"):
            expect(f"request 15 once, two request-16 notices ({len(requests.of(15))}, {len(requests.of(16))})",
                   len(requests.of(15)) == 1 and len(requests.of(16)) == 2)
            expect("the macro's countdown goes on the air",
                   clock.step_until(lambda: timer_on_air(stepped.responses, SHOW.macro_timer)))
            expect("the macro's prop shows", clock.step_until(
                lambda: any(r[1] == ACTIVATED and r[3] == PROPS_LAYER for r in stepped.resources_of(handle))))

        # The usage records so far, then the same actions with ignore_analytics: none more.
        with stepped.host.lock:
            records = usage_records(list(stepped.host.logs), analyticsEvent_pb2.Event)
        for event, left in records:
            expect(f"{event.WhichOneof('Interaction')}: no property outside the schema ({left})", not left)
        names = sorted(e.WhichOneof("Interaction") for e, _ in records if e.WhichOneof("Interaction"))
        print("usage records:", names)
        # The cue's timer and prop, the macro's timer and prop; one message, one macro.
        for name, count in (("trigger_action_timer", 2), ("trigger_action_prop", 2), ("trigger_action_message", 1),
                            ("trigger_action_macro", 1)):
            expect(f"{count} {name} records ({names})", names.count(name) == count)
        messages = [e.trigger_action_message for e, _ in records if e.HasField("trigger_action_message")]
        expect(f"the message record: one message showing, no token value of the action's own ({messages})",
               messages and messages[0].showing_count == 1 and messages[0].token_count == 0)
        quiet = SHOW.cue(cue_pb2, 9)
        quiet.actions.add().CopyFrom(cue.actions[0])
        options = tavCore_pb2.TriggerOptions(ignore_analytics=True).SerializeToString()
        data = quiet.SerializeToString()
        handle = core.tavAcquireTriggerHandle(stepped.instance)
        expect("quiet cue", core.tavTriggerPrerollCue(stepped.instance, handle, data, len(data), options,
                                                      len(options), 0) == 0)
        if stepped.on_air(handle, "cue ignoring analytics"):
            clock.step(8)
            with stepped.host.lock:
                after = usage_records(list(stepped.host.logs), analyticsEvent_pb2.Event)
            expect(f"no usage record with ignore_analytics ({len(after)} after {len(records)})",
                   len(after) == len(records))

    stepped.close()
    if failures:
        print(f"pictures kept in {folder}")
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
