#!/usr/bin/python3
"""Legacy documents written from the format's description, with the fields their migration must give.

  corpus.py write DIR            writes DIR/<case>.xml, DIR/<case>.expect and DIR/cases.txt
  corpus.py check EXPECT DECODED compares `protoc --decode` output with the expected fields

cases.txt holds one line per case: name, document kind, schema message, schema file.
An .expect file holds one line per field: a path such as slides[0].base_slide.size.width, a tab, and
the value as protoc prints it; "re:PATTERN" matches by pattern, "absent" wants no such field.
"""
import base64
import re
import sys
from pathlib import Path
from xml.sax.saxutils import quoteattr

# The engine catalogue the migration tests install.
TRANSITION_ID = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA"
BLUR_ID = "0F6C1B2A-3D4E-4F50-8A9B-0C1D2E3F4A5B"


class Element:
    """An XML element written indented, children in order."""

    def __init__(self, name, attributes=None, children=None, text=None):
        self.name, self.attributes = name, dict(attributes or {})
        self.children, self.text = list(children or []), text

    def write(self, depth=0):
        pad = "  " * depth
        attrs = "".join(f" {k}={quoteattr(str(v))}" for k, v in self.attributes.items())
        if self.text is not None:
            return f"{pad}<{self.name}{attrs}>{self.text}</{self.name}>\n"
        if not self.children:
            return f"{pad}<{self.name}{attrs}/>\n"
        inner = "".join(child.write(depth + 1) for child in self.children)
        return f"{pad}<{self.name}{attrs}>\n{inner}{pad}</{self.name}>\n"


def document(root):
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + root.write()


class Raw(str):
    """Written to the .expect file as it stands: enum names, "absent", "present", "re:..."."""


ABSENT, PRESENT = Raw("absent"), Raw("present")
ANY_UUID = Raw("re:^\"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\"$")


def protoc_quoted(text):
    """A string as protoc's text output shows it (ASCII only here)."""
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("'", "\\'").replace("\n", "\\n")
    return f'"{escaped}"'


class Expect:
    def __init__(self):
        self.lines = []

    def __call__(self, path, value):
        if isinstance(value, bool):
            value = "true" if value else "false"
        elif isinstance(value, str) and not isinstance(value, Raw):
            value = protoc_quoted(value)
        self.lines.append(f"{path}\t{value}")

    def text(self):
        return "\n".join(self.lines) + "\n"


def stamp(expect, prefix="application_info"):
    expect(f"{prefix}.platform", Raw("PLATFORM_WINDOWS"))
    expect(f"{prefix}.platform_version.major_version", 10)
    expect(f"{prefix}.platform_version.patch_version", 19045)
    expect(f"{prefix}.platform_version.build", "10.0.19045")
    expect(f"{prefix}.application", Raw("APPLICATION_TAVIMO"))
    expect(f"{prefix}.application_version.major_version", 7)
    expect(f"{prefix}.application_version.build", "7.0.0")


def clocks():
    """One clock of every type, and the defaults of missing attributes."""
    expect = Expect()
    stamp(expect)
    rows = [
        # attributes, expected (path under configuration, value) pairs
        ({"name": "Countdown", "uuid": "C1", "type": "0", "duration": "00:05:00", "allowOverrun": "1"},
         [("countdown.duration", 300), ("allows_overrun", True)]),
        ({"name": "Doors AM", "uuid": "C2", "type": "1", "countDownToTimeFormat": "0", "duration": "12:15:00"},
         [("countdown_to_time.time_of_day", 900), ("countdown_to_time.period", ABSENT)]),
        ({"name": "Doors PM", "uuid": "C3", "type": "1", "countDownToTimeFormat": "1", "duration": "02:30:00"},
         [("countdown_to_time.time_of_day", 52200), ("countdown_to_time.period", Raw("TIME_PERIOD_PM"))]),
        ({"name": "Doors 24", "uuid": "C4", "type": "1", "duration": "14:30:00"},
         [("countdown_to_time.time_of_day", 52200), ("countdown_to_time.period", Raw("TIME_PERIOD_24"))]),
        ({"name": "Odd format", "uuid": "C5", "type": "1", "countDownToTimeFormat": "5", "duration": "00:30:00"},
         [("countdown_to_time.time_of_day", 1800), ("countdown_to_time.period", Raw("TIME_PERIOD_24"))]),
        ({"name": "Elapsed", "uuid": "C6", "type": "2", "duration": "00:10:00", "allowOverrun": "true"},
         [("elapsed_time.start_time", 600), ("elapsed_time.has_end_time", ABSENT), ("allows_overrun", True)]),
        ({"name": "Unknown type", "uuid": "C7", "type": "7", "duration": "1:30", "allowOverrun": "yes"},
         [("countdown.duration", 5400), ("allows_overrun", ABSENT)]),
        ({"type": "0"}, [("countdown", PRESENT)]),
    ]
    children = []
    for index, (attributes, fields) in enumerate(rows):
        children.append(Element("BHClock", attributes))
        prefix = f"timers[{index}]"
        expect(f"{prefix}.name", attributes["name"] if "name" in attributes else ABSENT)
        expect(f"{prefix}.uuid.string", attributes.get("uuid", ANY_UUID))
        for path, value in fields:
            expect(f"{prefix}.configuration.{path}", value)
    expect("timers[8]", ABSENT)
    expect("clock", ABSENT)
    root = Element("RVClocks", {"version": "1"}, children)
    return document(root), expect.text()


def rtf_base64(text):
    return base64.b64encode(text.encode()).decode()


def transition(which, group, action, delay, kind=110, extra=None):
    attributes = {"bhXMLIvarName": which, "groupIndex": group, "slideBuildAction": action, "slideBuildDelay": delay,
                  "transitionType": kind, "transitionDuration": "0.5", "motionEnabled": "0", "motionDuration": "1",
                  "motionSpeed": "0"}
    attributes.update(extra or {})
    return Element("BHTransition", attributes)


def shared(uuid, name, extra=None):
    attributes = {"UUID": uuid, "displayName": name, "fromTemplate": "0", "rotation": "0", "opacity": "1",
                  "locked": "0", "fillColor": "0 0 1 1", "drawingFill": "1", "drawingStroke": "1",
                  "drawingShadow": "1", "bezelRadius": "0"}
    attributes.update(extra or {})
    return attributes


def frame_children(x, y, w, h):
    return [
        Element("BHRect3D", text=f"{{{{{x}, {y}, 0}}, {{{w}, {h}}}}}"),
        Element("shadow", text="4|0 0 0 0.5|{3, -3}"),
        Element("dictionary", {"bhXMLIvarName": "stroke"},
                [Element("NSColor", text="1 0 0 1"), Element("NSNumber", text="2")]),
    ]


def slide_elements(tag):
    """The eight element classes, each with its frame, shadow and stroke; returned with expectations."""
    rtf = "{\\rtf1\\ansi\\margl1440\\margr720\\margt360\\margb180 {\\fonttbl\\f0 Arial;}\\f0\\fs48 Amazing grace}"
    u = lambda n: f"{tag}{n:03d}-0000-4000-8000-000000000000"[:36].ljust(36, "0")
    elements = [
        Element("BHShapeElement", shared(u(1), "Shape", {"bezelRadius": "25", "rotation": "90"}),
                frame_children(100, 50, 400, 300) + [transition("transitionInObject", 1, 1, 0)]),
        Element("BHTextElement", shared(u(2), "Lyrics", {"verticalAlignment": "1", "adjustsHeightToFit": "1",
                                                          "revealType": "2", "useAllCaps": "true",
                                                          "textSourceName": "Other"}),
                frame_children(0, 0, 1920, 200) + [
                    Element("NSString", {"bhXMLIvarName": "RTFData"}, text=rtf_base64(rtf)),
                    transition("transitionInObject", 0, 0, 1.5, 130, {"transitionDirection": "4"}),
                ]),
        Element("BHTextCrawlerElement", shared(u(3), "Crawler", {"textCrawlerType": "0", "textCrawlerSpeed": "40",
                                                                  "loopBehavior": "2"}),
                frame_children(0, 900, 1920, 100) + [
                    Element("NSString", {"bhXMLIvarName": "RTFData"}, text=rtf_base64(rtf))]),
        Element("BHBezierPathElement", shared(u(4), "Path", {"shouldClose": "0"}),
                frame_children(0, 0, 10, 10) + [Element("array", {"bhXMLIvarName": "points"}, [
                    Element("BHPoint", {"point": "{960, 540}"}),
                    Element("BHPoint", {"point": "{0, 0}", "frontControlPoint": "{192, 108}"}),
                ])]),
        Element("BHLiveVideoElement", shared(u(5), "Camera", {
            "videoSourceModelName": "Virtual SDI", "videoSourceID": "sdi-1", "videoSourceModelID": "model",
            "videoFormatIndex": "3", "audioSourceModelName": "Virtual Audio", "audioSourceID": "a-1",
            "audioSourceModelID": "am", "flippedHorizontally": "0", "flippedVertically": "1", "scaleBehavior": "1"}),
                frame_children(0, 0, 640, 360)),
        Element("BHHTMLShapeElement", shared(u(6), "Web", {"urlString": "https://example.org/"}),
                frame_children(0, 0, 800, 600)),
        Element("BHImageElement", shared(u(7), "Picture", {
            "source": "C%3A%5CMedia%5Cgrace+notes.png", "flippedHorizontally": "1", "flippedVertically": "0",
            "scaleBehavior": "2", "scaleSize": "{2, 2}", "imageOffset": "{0, 0}", "naturalSize": "{1920, 1080}",
            "manufactureName": "Camera Co"}),
                frame_children(0, 0, 1920, 1080) + [Element("array", {"bhXMLIvarName": "effects"}, [
                    Element("BHEffect", {"UUID": BLUR_ID}, [Element("array", {"bhXMLIvarName": "effectVariables"}, [
                        Element("BHEffectFloatVariable", {"name": "amount", "type": "1", "value": "0.75"}),
                        Element("BHEffectColorVariable", {"name": "Tint", "type": "2", "value": "0 1 0 1"}),
                    ])])])]),
        Element("BHVideoElement", shared(u(8), "Movie", {
            "source": "C:\\Media\\loop.mov", "flippedHorizontally": "0", "flippedVertically": "0",
            "scaleBehavior": "3", "playRate": "1", "timeScale": "600", "inPoint": "1200", "outPoint": "6000",
            "endPoint": "0", "playbackBehavior": "4", "frameRate": "29.97", "fieldType": "1", "audioVolume": "0.5"}),
                frame_children(0, 0, 1280, 720) + [transition("transitionOutObject", 1, 2, 0)]),
    ]
    return elements, u


def expect_slide(expect, prefix, u, name, uuid):
    e = lambda i: f"{prefix}.base_slide.elements[{i}]"
    expect(f"{prefix}.name", name)
    expect(f"{prefix}.base_slide.uuid.string", uuid)
    expect(f"{prefix}.base_slide.size.width", 1280)
    expect(f"{prefix}.base_slide.size.height", 720)
    expect(f"{prefix}.base_slide.draws_background_color", True)
    expect(f"{prefix}.base_slide.background_color.blue", 1)
    expect(f"{prefix}.actions", ABSENT)
    # Shared attributes, frame, shadow, stroke.
    expect(f"{e(0)}.element.uuid.string", u(1))
    expect(f"{e(0)}.element.name", "Shape")
    expect(f"{e(0)}.element.rotation", 270)
    expect(f"{e(0)}.element.bounds.origin.x", 100)
    expect(f"{e(0)}.element.bounds.size.width", 400)
    expect(f"{e(0)}.element.fill.color.blue", 1)
    expect(f"{e(0)}.element.fill.enable", True)
    expect(f"{e(0)}.element.shadow.radius", 4)
    expect(f"{e(0)}.element.shadow.opacity", 0.5)
    expect(f"{e(0)}.element.shadow.angle", 315.0000025)
    expect(f"{e(0)}.element.shadow.offset", 4.2426407)
    expect(f"{e(0)}.element.shadow.enable", True)
    expect(f"{e(0)}.element.stroke.width", 2)
    expect(f"{e(0)}.element.stroke.color.red", 1)
    expect(f"{e(0)}.element.stroke.enable", True)
    expect(f"{e(0)}.element.path.shape.type", Raw("TYPE_ROUNDED_RECTANGLE"))
    expect(f"{e(0)}.element.path.shape.rounded_rectangle.roundness", 0.25)
    expect(f"{e(0)}.element.path.points[3].point.y", 1)
    expect(f"{e(0)}.element.path.closed", True)
    expect(f"{e(0)}.info", 1)
    expect(f"{e(0)}.build_in.start", ABSENT)  # START_ON_CLICK is the zero value
    expect(f"{e(0)}.build_in.uuid.string", ANY_UUID)
    expect(f"{e(0)}.build_in.elementUUID.string", u(1))
    expect(f"{e(0)}.build_in.transition.duration", 0.5)
    expect(f"{e(0)}.build_in.transition.effect.render_id", TRANSITION_ID)
    expect(f"{e(0)}.build_in.transition.effect.name", "Dissolve")
    # Text: layout, reveal, RTF margins, capitals, text source, its shadow inside the text.
    expect(f"{e(1)}.info", 3)
    expect(f"{e(1)}.element.text.vertical_alignment", ABSENT)  # top is the zero value
    expect(f"{e(1)}.element.text.scale_behavior", Raw("SCALE_BEHAVIOR_ADJUST_CONTAINER_HEIGHT"))
    expect(f"{e(1)}.element.text.margins.left", 72)
    expect(f"{e(1)}.element.text.margins.right", 36)
    expect(f"{e(1)}.element.text.margins.top", 18)
    expect(f"{e(1)}.element.text.margins.bottom", 9)
    expect(f"{e(1)}.element.text.rtf_data", "{\\rtf1\\ansi {\\fonttbl\\f0 Arial;}\\f0\\fs48 Amazing grace}")
    expect(f"{e(1)}.element.text.attributes.capitalization", Raw("CAPITALIZATION_ALL_CAPS"))
    expect(f"{e(1)}.element.text.attributes.custom_attributes[0].range.end", -1)
    expect(f"{e(1)}.element.text.shadow.radius", 4)
    expect(f"{e(1)}.element.text.shadow.enable", True)
    expect(f"{e(1)}.element.shadow", ABSENT)
    expect(f"{e(1)}.reveal_type", Raw("TEXT_REVEAL_TYPE_UNDERLINE"))
    expect(f"{e(1)}.data_links[0].alternate_text.other_element_name", "Other")
    expect(f"{e(1)}.build_in.start", Raw("START_WITH_SLIDE"))
    expect(f"{e(1)}.build_in.delayTime", 1.5)
    # Crawler.
    expect(f"{e(2)}.info", 3)
    expect(f"{e(2)}.text_scroller.should_scroll", True)
    expect(f"{e(2)}.text_scroller.scroll_rate", 0.25)
    expect(f"{e(2)}.text_scroller.should_repeat", ABSENT)
    expect(f"{e(2)}.element.text.transform", Raw("TRANSFORM_SINGLE_LINE"))
    expect(f"{e(2)}.element.text.margins.left", 72)
    # Path: the slide's size, points relative to it.
    expect(f"{e(3)}.element.bounds.size.width", 1280)
    expect(f"{e(3)}.element.path.shape.type", Raw("TYPE_CUSTOM"))
    expect(f"{e(3)}.element.path.closed", ABSENT)
    expect(f"{e(3)}.element.path.points[0].point.x", 0.75)
    expect(f"{e(3)}.element.path.points[0].point.y", 0.75)
    expect(f"{e(3)}.element.path.points[1].curved", True)
    expect(f"{e(3)}.element.path.points[1].q1.x", 0.15)
    expect(f"{e(3)}.element.path.points[1].q1.y", 0.15)
    # Live video.
    live = f"{e(4)}.element.fill.media.live_video"
    expect(f"{e(4)}.element.fill.enable", True)
    expect(f"{live}.drawing.flipped_vertically", True)
    expect(f"{live}.drawing.scale_behavior", Raw("SCALE_BEHAVIOR_FILL"))
    expect(f"{live}.live_video.video_device.name", "Virtual SDI")
    expect(f"{live}.live_video.video_device.format_index", 3)
    expect(f"{live}.live_video.audio_device.unique_id", "a-1")
    expect(f"{live}.audio.volume", 1)
    # Web.
    expect(f"{e(5)}.element.fill.media.web_content.url.absolute_string", "https://example.org/")
    expect(f"{e(5)}.element.fill.media.web_content.url.platform", Raw("PLATFORM_WEB"))
    # Image with an effect of both variable kinds.
    image = f"{e(6)}.element.fill.media"
    expect(f"{image}.uuid.string", ANY_UUID)
    expect(f"{image}.url.absolute_string", "C:\\Media\\grace notes.png")
    expect(f"{image}.metadata.manufacture_name", "Camera Co")
    expect(f"{image}.image.drawing.scale_behavior", Raw("SCALE_BEHAVIOR_CUSTOM"))
    expect(f"{image}.image.drawing.custom_image_bounds.size.width", 3840)
    expect(f"{image}.image.drawing.custom_image_bounds.origin.x", -960)
    expect(f"{image}.image.drawing.custom_image_bounds.origin.y", -540)
    expect(f"{image}.image.drawing.natural_size.width", 1920)
    expect(f"{image}.image.drawing.effects[0].render_id", BLUR_ID)
    expect(f"{image}.image.drawing.effects[0].enabled", True)
    expect(f"{image}.image.drawing.effects[0].variables[0].name", "Amount")
    expect(f"{image}.image.drawing.effects[0].variables[0].float.value", 0.75)
    expect(f"{image}.image.drawing.effects[0].variables[0].float.default_value", 0.5)
    expect(f"{image}.image.drawing.effects[0].variables[1].name", "Tint")
    expect(f"{image}.image.drawing.effects[0].variables[1].color.color.green", 1)
    expect(f"{image}.image.drawing.effects[0].variables[1].color.default_color.green", 0.5)
    expect(f"{image}.image.drawing.effects[0].variables[2]", ABSENT)
    # Video.
    video = f"{e(7)}.element.fill.media.video"
    expect(f"{video}.transport.in_point", 2)
    expect(f"{video}.transport.out_point", 10)
    expect(f"{video}.transport.end_point", 10)
    expect(f"{video}.transport.playback_behavior", Raw("PLAYBACK_BEHAVIOR_LOOP"))
    expect(f"{video}.video.frame_rate", 29.97)
    expect(f"{video}.video.field_type", Raw("FIELD_TYPE_PROGRESSIVE"))
    expect(f"{video}.video.soft_loop", True)
    expect(f"{video}.video.thumbnail_position", -1)
    expect(f"{video}.audio.volume", 0.5)
    expect(f"{video}.drawing.scale_behavior", Raw("SCALE_BEHAVIOR_STRETCH"))
    expect(f"{e(7)}.build_out.start", Raw("START_WITH_PREVIOUS"))
    expect(f"{e(8)}", ABSENT)
    # The reveal's build was replaced by the text's own build: three builds, group 0 before group 1.
    expect(f"{prefix}.base_slide.element_build_order[2].string", ANY_UUID)
    expect(f"{prefix}.base_slide.element_build_order[3]", ABSENT)


def template():
    """Display slides at the root and in a slides array, every element class, cues the template ignores."""
    expect = Expect()
    stamp(expect)

    def slide(tag, label, uuid):
        elements, u = slide_elements(tag)
        return Element("BHDisplaySlide", {"UUID": uuid, "label": label, "drawingBackgroundColor": "true",
                                          "backgroundColor": "0 0 1 1", "highlightColor": "1 0 0 1",
                                          "enabled": "1"}, [
            Element("array", {"bhXMLIvarName": "displayElements"}, elements),
            Element("array", {"bhXMLIvarName": "cues"}, [
                Element("BHTimerCue", {"UUID": "11111111-1111-4111-8111-111111111111", "displayName": "Timer"})]),
            Element("BHMediaCue", {"UUID": "22222222-2222-4222-8222-222222222222", "displayName": "Media"}, [
                Element("BHVideoElement", {"source": "C:\\ignored.mov"})]),
            Element("BHTransition", {"transitionType": "1"}),
        ]), u

    first, u1 = slide("a", "Title", "5d1a3c2e-0000-4000-8000-00000000aaaa")
    second, u2 = slide("b", "Verse", "5d1a3c2e-0000-4000-8000-00000000bbbb")
    third = Element("BHDisplaySlide", {"label": "Blank"})
    root = Element("RVTemplateDocument", {"width": "1280", "height": "720", "versionNumber": "600"}, [
        first,
        Element("array", {"bhXMLIvarName": "slides"}, [second, third]),
        Element("array", {"bhXMLIvarName": "notes"}, [Element("BHDisplaySlide", {"label": "not a slide"})]),
    ])
    expect_slide(expect, "slides[0]", u1, "Title", "5d1a3c2e-0000-4000-8000-00000000aaaa")
    expect_slide(expect, "slides[1]", u2, "Verse", "5d1a3c2e-0000-4000-8000-00000000bbbb")
    expect("slides[2].name", "Blank")
    expect("slides[2].base_slide.uuid.string", ANY_UUID)
    expect("slides[2].base_slide.size.width", 1280)
    expect("slides[2].base_slide.elements", ABSENT)
    expect("slides[3]", ABSENT)
    return document(root), expect.text()


CASES = [
    ("clocks", 3, "bh.data.TimersDocument", "timers.proto", clocks),
    ("template", 1, "bh.data.Template.Document", "template.proto", template),
]


def write(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    listing = []
    for name, kind, message, schema, make in CASES:
        xml, expected = make()
        (folder / f"{name}.xml").write_text(xml)
        (folder / f"{name}.expect").write_text(expected)
        listing.append(f"{name} {kind} {message} {schema}")
    (folder / "cases.txt").write_text("\n".join(listing) + "\n")


def parse_decoded(text):
    """protoc's text output as nested dicts of lists."""
    root, stack = {}, []
    current = root
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line == "}":
            current = stack.pop()
        elif line.endswith("{"):
            child = {}
            current.setdefault(line[:-1].strip(), []).append(child)
            stack.append(current)
            current = child
        else:
            key, _, value = line.partition(": ")
            current.setdefault(key, []).append(value)
    return root


def lookup(tree, path):
    node = tree
    for part in path.split("."):
        match = re.fullmatch(r"(\w+)(?:\[(\d+)\])?", part)
        name, index = match.group(1), int(match.group(2) or 0)
        if not isinstance(node, dict) or name not in node or index >= len(node[name]):
            return None
        node = node[name][index]
    return node


def same(actual, expected):
    if expected.startswith("re:"):
        return isinstance(actual, str) and re.match(expected[3:], actual) is not None
    if expected == PRESENT:
        return actual is not None
    if not isinstance(actual, str):
        return False
    if actual == expected:
        return True
    try:
        a, b = float(actual), float(expected)
    except ValueError:
        return False
    return abs(a - b) <= 1e-6 * max(1.0, abs(b))


def check(expect_path, decoded_path):
    tree = parse_decoded(Path(decoded_path).read_text())
    failures = 0
    for line in Path(expect_path).read_text().splitlines():
        path, _, expected = line.partition("\t")
        actual = lookup(tree, path)
        ok = actual is None if expected == ABSENT else actual is not None and same(actual, expected)
        if not ok:
            failures += 1
            shown = "(absent)" if actual is None else ("{...}" if isinstance(actual, dict) else actual)
            print(f"{path}: expected {expected}, got {shown}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
