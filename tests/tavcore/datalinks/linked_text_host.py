"""A windowless host written in Python on the manual-clock core, TZ=UTC and LC_TIME=en_US.UTF-8: a slide of
two text elements, one linked to the clock ("Doors ${clock}", short time) and one to a 300 s countdown shown
M:SS that turns red at 240 s, goes on air; then a cue starts the countdown, the wall reading 10:29:58 at its
start. At +0, +2.5 s and +61 s each element's area of the screen's picture equals what tools/render2d draws
for the text PyICU (clock_reference.py) and the timer formatter's table give for that moment, and differs
from the same text in the other colour and from the stored text.

usage: linked_text_host.py <manual clock core library> <the core's install folder> <proto folder> <render2d tool>
"""
import os
import subprocess
import sys

os.environ["TZ"] = "UTC"
os.environ["LC_TIME"] = "en_US.UTF-8"
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import (HERE, HEIGHT, LOOP_UPDATE, MATCH, WIDTH, SteppedHost, area_difference, draw,  # noqa: E402
                       element_box)
from manual_clock import WALL_TICKS_PER_SECOND  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost import scratch  # noqa: E402

SCREEN = "5c1d0a7e-3b2f-4e6a-9d8c-000000000001"
TIMER = "5c1d0a7e-3b2f-4e6a-9d8c-0000000000e1"
DOORS = 1773570598 * WALL_TICKS_PER_SECOND  # 2026-03-15 10:29:58 UTC
CLOCK_ID, TIMER_ID = "5c1d0a7e-3b2f-4e6a-9d8c-0000000000c1", "5c1d0a7e-3b2f-4e6a-9d8c-0000000000c2"
FONT, POINTS = "DejaVu Sans", 96
WHITE, RED = (1.0, 1.0, 1.0), (1.0, 0.0, 0.0)
# Seconds after the start, the countdown as the formatter's table shows it, the 240 s trigger reached.
MOMENTS = [(0.0, "5:00", False), (2.5, "4:57", False), (61.0, "3:59", True)]


def rtf(text, colour, monospaced):
    """The text in one run of the element's font; a linked time writes its digits of equal width."""
    r, g, b = (round(c * 255) for c in colour)
    escaped = "".join(c if ord(c) < 128 else "\\u%d?" % ord(c) for c in text)
    features = r"\AppleTypeServices\AppleTypeServicesF393216 " if monospaced else ""
    return (r"{\rtf1\ansi\ansicpg1252\uc1{\fonttbl\f0\fnil %s;}{\colortbl;\red%d\green%d\blue%d;}"
            r"\pard\ql\f0\fs%d\cf1 %s%s}" % (FONT, r, g, b, POINTS * 2, features, escaped)).encode()


def text_element(holder, uuid, y, text, colour=WHITE, monospaced=True):
    element = holder.element
    element.uuid.string = uuid
    element.opacity = 1
    element.bounds.origin.x, element.bounds.origin.y = 120, y
    element.bounds.size.width, element.bounds.size.height = 1200, 200
    font = element.text.attributes.font
    font.name = font.family = FONT
    font.size = POINTS
    fill = element.text.attributes.text_solid_fill
    fill.red, fill.green, fill.blue, fill.alpha = 1, 1, 1, 1
    element.text.rtf_data = rtf(text, colour, monospaced)
    element.text.vertical_alignment = element.text.VERTICAL_ALIGNMENT_TOP
    return holder


def linked_slide(slide):
    slide.uuid.string = "5c1d0a7e-3b2f-4e6a-9d8c-0000000000a0"
    slide.size.width, slide.size.height = WIDTH, HEIGHT
    clock = text_element(slide.elements.add(), CLOCK_ID, 60, "stored", monospaced=False)
    link = clock.data_links.add().clock_text
    link.clock_format_string = "Doors ${clock}"
    link.format.time_format = link.format.DATE_FORMATTER_STYLE_SHORT
    timer = text_element(slide.elements.add(), TIMER_ID, 780, "stored", monospaced=False)
    link = timer.data_links.add().timer_text
    link.timer_uuid.string = TIMER
    link.timer_name = "Countdown"
    link.timer_format_string = "${timer}"
    link.timer_format.minute = link.timer_format.STYLE_SHORT
    link.timer_format.second = link.timer_format.STYLE_LONG
    trigger = link.color_triggers.add()
    trigger.time = 240
    trigger.color.red, trigger.color.alpha = 1, 1


def clock_texts(seconds):
    """PyICU's short times of the user's locale at DOORS plus each of the seconds."""
    lines = "".join(f"|UTC|time|1|0|{s}\n" for s in seconds)
    answer = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "clock_reference.py")], input=lines,
                            capture_output=True, text=True, check=True)
    return answer.stdout.splitlines()


def slide_cue(cue_pb2):
    cue = cue_pb2.Cue()
    cue.uuid.string = "5c1d0a7e-3b2f-4e6a-9d8c-0000000000b0"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    linked_slide(action.slide.presentation.base_slide)
    return cue


def timer_cue(cue_pb2):
    cue = cue_pb2.Cue()
    cue.uuid.string = "5c1d0a7e-3b2f-4e6a-9d8c-0000000000b1"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_TIMER
    action.timer.action_type = action.timer.ACTION_START
    action.timer.timer_identification.parameter_uuid.string = TIMER
    action.timer.timer_identification.parameter_name = "Countdown"
    action.timer.timer_configuration.countdown.duration = 300
    return cue


def timer_on_air(responses):
    """Whether the core told the host that the countdown went on the air."""
    return any(m.HasField("timer_state") and m.timer_state.timer.uuid.string == TIMER and
               m.timer_state.state.state == m.timer_state.state.ACTIVATED for _, m in responses)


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
    wanted, moments = {}, []
    for (seconds, countdown, red), clock_text in zip(MOMENTS, clock_texts([m[0] for m in MOMENTS])):
        clock = text_element(Element(), CLOCK_ID, 60, "Doors " + clock_text)
        name = f"at{seconds:g}"
        wanted[name] = [clock, text_element(Element(), TIMER_ID, 780, countdown, RED if red else WHITE)]
        wanted[name + "-other-colour"] = [text_element(Element(), TIMER_ID, 780, countdown, WHITE if red else RED)]
        moments.append((seconds, "Doors " + clock_text, countdown, name))
    # The countdown's first second gone: the picture that tells the run has begun.
    wanted["begun"] = [text_element(Element(), TIMER_ID, 780, "4:59")]
    wanted["stored"] = [text_element(Element(), i, y, "stored", monospaced=False)
                        for i, y in ((CLOCK_ID, 60), (TIMER_ID, 780))]
    references = draw(tool, folder, wanted)
    begun, stored = references["begun"], references["stored"]
    boxes = [element_box(e) for e in wanted["stored"]]

    core, clock = stepped.core, stepped.clock
    if stepped.start():
        timers = tavCore_pb2.SendData()
        timer = timers.timers_document.timers.add()
        timer.uuid.string, timer.name = TIMER, "Countdown"
        timer.configuration.countdown.duration = 300
        expect("timers document", stepped.send(timers) == 0)

    # The slide first, showing the stored countdown; the clock reads 10:29:58 from its building on.
    if stepped.instance is not None and stepped.show_screen(SCREEN, "linked-text-output") and \
            expect("wall set", clock.set_wall(DOORS)) and \
            stepped.on_air(stepped.preroll(slide_cue(stepped.cue_pb2)), "slide cue"):
        # A countdown's texts reach the screen some frames after the trigger loop's update that resolves
        # them: frames until its first second has gone on the screen give a start a little late, never
        # early, which texts of whole seconds allow.
        handle = stepped.preroll(timer_cue(stepped.cue_pb2))
        pictures = []
        if expect("timer cue ready", clock.step_until(lambda: stepped.heard(("op", handle, 1)))) and \
                expect("timer cue activated", core.tavTriggerActivateWithHandle(stepped.instance, handle) == 0) and \
                expect("the countdown goes on the air", clock.step_until(lambda: timer_on_air(stepped.responses),
                                                                          ns=LOOP_UPDATE)):
            for _ in range(40):
                pictures.append(stepped.frame())
                if pictures[-1] is not None and area_difference(pictures[-1], begun, boxes[1]) < MATCH:
                    break
        if expect("the countdown runs", len(pictures) > 1 and pictures[-1] is not None and
                  area_difference(pictures[-1], begun, boxes[1]) < MATCH):
            started, first = clock.now(), pictures[-2]
            expect("the wall read 10:29:58 at the start", clock.set_wall(DOORS))
            for seconds, clock_text, countdown, name in moments:
                right, other = references[name], references[name + "-other-colour"]
                if seconds == 0:
                    # The last picture before the first second had gone.
                    shown = first
                    differences = None if shown is None else [area_difference(shown, right, box) for box in boxes]
                else:
                    shown, differences = stepped.picture_at(started + int(seconds * 1e9), right, boxes)
                at = f"+{seconds:g} s ({clock_text!r}, {countdown!r}, clock +{(clock.now() - started) / 1e9:.3f} s)"
                if not expect(f"{at}: a picture", shown is not None):
                    continue
                expect(f"{at}: the clock's area as render2d draws it ({differences[0]:.2f})", differences[0] < MATCH)
                expect(f"{at}: the timer's area as render2d draws it ({differences[1]:.2f})", differences[1] < MATCH)
                apart = area_difference(shown, other, boxes[1])
                expect(f"{at}: the other colour differs ({apart:.2f})", apart > 2 * max(differences[1], 0.1))
                for box, difference in zip(boxes, differences):
                    apart = area_difference(shown, stored, box)
                    expect(f"{at}: the stored text differs ({apart:.2f})", apart > 2 * max(difference, 0.1))
                if failures or os.environ.get("TAV_KEEP_PICTURES"):
                    with open(os.path.join(folder, f"shown{seconds:g}.rgb"), "wb") as out:
                        out.write(shown.astype("uint8").tobytes())

    stepped.close()
    if failures:
        print(f"pictures kept in {folder}")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
