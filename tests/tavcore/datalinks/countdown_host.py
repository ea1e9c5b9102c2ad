"""A windowless host written in Python on the manual-clock core: twenty times a slide whose text follows a
300 s countdown shown M:SS goes on air and shows 5:00, then a cue starts that countdown (a timer of its own each
time). Frame by frame of the screen's picture, from the start for three seconds of the engine's clock, the text
reads one of the countdown's values as tools/render2d draws it; each value shown is one the countdown had within
the second before the frame, counting down on the engine's clock from the moment its state message said it went on
air; and every whole second's value from 5:00 down is shown in some frame: nothing is lost, late or frozen.
TAV_SETTLE_MS sets how long (real time) a step waits for the engine's threads: with 1 ms the clock runs ahead of
the engine, and frames read texts made for earlier moments.

usage: countdown_host.py <manual clock core library> <the core's install folder> <proto folder> <render2d tool>
"""
import ctypes
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import HEIGHT, LOOP_UPDATE, MATCH, WIDTH, SteppedHost, draw, element_box  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.view import sink  # noqa: E402
from pyhost import scratch  # noqa: E402
from linked_text_host import text_element  # noqa: E402

SCREEN = "6d2e1b8f-4c3a-4f7b-8e9d-000000000001"
BASE = "6d2e1b8f-4c3a-4f7b-8e9d-0000000%05x"
TEXT_Y = 780
DURATION = 300
RUNS = 20
WATCHED = 3.0  # s of the engine's clock after the countdown went on air, frame by frame
FRAME_STEP = 64_000_000  # ns between the frames looked at: four trigger loop updates, a frame of the screen each
ALLOWANCE = 1.0  # s: how far behind its countdown the text may be
SHOWN = range(DURATION, DURATION - int(WATCHED) - 2, -1)  # the whole seconds a frame may show


def timer_id(run):
    return BASE % (0xe000 + run)


def label(seconds):
    return "%d:%02d" % divmod(seconds, 60)


def linked_slide(slide, run):
    slide.uuid.string = BASE % (0xa000 + run)
    slide.size.width, slide.size.height = 1920, 1080
    timer = text_element(slide.elements.add(), BASE % (0xc000 + run), TEXT_Y, "stored", monospaced=False)
    link = timer.data_links.add().timer_text
    link.timer_uuid.string = timer_id(run)
    link.timer_name = f"Countdown {run}"
    link.timer_format_string = "${timer}"
    link.timer_format.minute = link.timer_format.STYLE_SHORT
    link.timer_format.second = link.timer_format.STYLE_LONG


def slide_cue(cue_pb2, run):
    cue = cue_pb2.Cue()
    cue.uuid.string = BASE % (0xb000 + run)
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    linked_slide(action.slide.presentation.base_slide, run)
    return cue


def timer_cue(cue_pb2, run):
    cue = cue_pb2.Cue()
    cue.uuid.string = BASE % (0xd000 + run)
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_TIMER
    action.timer.action_type = action.timer.ACTION_START
    action.timer.timer_identification.parameter_uuid.string = timer_id(run)
    action.timer.timer_identification.parameter_name = f"Countdown {run}"
    action.timer.timer_configuration.countdown.duration = DURATION
    return cue


def on_air_message(responses, timer):
    """The clock's time (ns) of the state message that told the host the countdown went on the air, or None."""
    for at, m in responses:
        if m.HasField("timer_state") and m.timer_state.timer.uuid.string == timer and \
                m.timer_state.state.state == m.timer_state.state.ACTIVATED:
            return at
    return None


def allowed(at_ns, message_ns):
    """The whole seconds the countdown had within the second before the moment: it counts down from its full
    value on the engine's clock, starting in the trigger loop's update that sent its state message or in one
    next to it."""
    def value_at(ns, start_ns):
        return DURATION - max(0, ns - start_ns) / 1e9
    lowest = value_at(at_ns, message_ns - LOOP_UPDATE)
    highest = value_at(at_ns - int(ALLOWANCE * 1e9), message_ns + LOOP_UPDATE)
    return range(int(lowest // 1), int(highest // 1) + 1)


def main():
    library, install, proto_dir, tool = sys.argv[1:5]
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    stepped = SteppedHost(library, install, proto_dir, expect)
    import slide_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402

    # The references first: render2d beside a running engine on llvmpipe is slow.
    folder = scratch.folder()
    Element = slide_pb2.Slide.Element
    wanted = {label(s): [text_element(Element(), BASE % 0xc000, TEXT_Y, label(s))] for s in SHOWN}
    x, y, w, h = element_box(wanted[label(DURATION)][0])
    # Only the text's area is compared: the frames are many.
    references = {name: picture[y:y + h, x:x + w] for name, picture in draw(tool, folder, wanted).items()}

    def read(bgra):
        """(seconds shown, its difference, the next nearest difference) of the text in the frame's BGRA bytes."""
        area = numpy.frombuffer(bgra, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)[y:y + h, x:x + w, 2::-1]
        area = area.astype(numpy.int16)
        ranked = sorted((float(numpy.abs(area - references[label(s)]).mean()), s) for s in SHOWN)
        return ranked[0][1], ranked[0][0], ranked[1][0]

    def legible(near, next_near):
        """Whether the text is one of the references and no other."""
        return near < MATCH and next_near > 2 * max(near, 0.1)

    def shows(bgra, seconds):
        if bgra is None:
            return False
        shown, near, next_near = read(bgra)
        return shown == seconds and legible(near, next_near)

    core, clock = stepped.core, stepped.clock
    if os.environ.get("TAV_SETTLE_MS"):
        clock.patience_ms = int(os.environ["TAV_SETTLE_MS"])
    # One buffer for every frame's preview: the frames are many.
    pixels = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
    target = sink(pixels, WIDTH, HEIGHT)

    def preview():
        """The sidebar preview's BGRA bytes, or None when the core draws none."""
        if core.tavRenderPreview(stepped.instance, 0, ctypes.addressof(target), WIDTH, HEIGHT) != 0:
            return None
        return memoryview(pixels).cast("B")

    if stepped.start():
        timers = tavCore_pb2.SendData()
        for run in range(RUNS):
            timer = timers.timers_document.timers.add()
            timer.uuid.string, timer.name = timer_id(run), f"Countdown {run}"
            timer.configuration.countdown.duration = DURATION
        expect("timers document", stepped.send(timers) == 0)

    if stepped.instance is not None and stepped.show_screen(SCREEN, "countdown-output"):
        for run in range(RUNS):
            at = f"run {run}"
            if not stepped.on_air(stepped.preroll(slide_cue(stepped.cue_pb2, run)), f"{at}: slide cue"):
                break
            # The slide's picture reaches the screen some frames after its operation is active: the countdown
            # starts once the screen shows it.
            if not expect(f"{at}: the slide shows {label(DURATION)}", clock.step_until(
                    lambda: shows(preview(), DURATION), limit=40, ns=FRAME_STEP)):
                break
            handle = stepped.preroll(timer_cue(stepped.cue_pb2, run))
            if not (expect(f"{at}: timer cue ready", clock.step_until(lambda: stepped.heard(("op", handle, 1)))) and
                    expect(f"{at}: timer cue activated",
                           core.tavTriggerActivateWithHandle(stepped.instance, handle) == 0) and
                    expect(f"{at}: the countdown goes on the air", clock.step_until(
                        lambda: on_air_message(stepped.responses, timer_id(run)) is not None, ns=LOOP_UPDATE))):
                break
            started = on_air_message(stepped.responses, timer_id(run))
            seen, wrong = set(), []
            while clock.now() < started + int(WATCHED * 1e9):
                clock.step(ns=FRAME_STEP)
                shown = preview()
                now = clock.now()
                if not expect(f"{at}: a picture at +{(now - started) / 1e9:.3f} s", shown is not None):
                    break
                seconds, near, next_near = read(shown)
                fits = allowed(now, started)
                if not legible(near, next_near) or seconds not in fits:
                    if not wrong:
                        with open(os.path.join(folder, f"run{run}-first-wrong.bgra"), "wb") as out:
                            out.write(shown)
                    wrong.append(f"+{(now - started) / 1e9:.3f} s: {label(seconds)} ({near:.2f}, next "
                                 f"{next_near:.2f}), the countdown {label(fits[-1])}..{label(fits[0])}")
                else:
                    seen.add(seconds)
            expect(f"{at}: every frame reads a value of the last second ({len(wrong)} do not: {wrong[:6]})",
                   not wrong)
            missing = [label(s) for s in range(DURATION, DURATION - int(WATCHED), -1) if s not in seen]
            expect(f"{at}: every second's value is shown (missing {missing})", not missing)
            print(f"{at}: shown {sorted((label(s) for s in seen), reverse=True)}; steps that did not settle so far: "
                  f"{clock.unsettled}", flush=True)
            if failures:
                break

    stepped.close()
    if failures:
        print(f"the first wrong frame of a run kept in {folder} (BGRA, {WIDTH}x{HEIGHT})")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
