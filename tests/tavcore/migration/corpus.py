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


def media_attributes(extra=None):
    attributes = {"source": "C:\\Media\\clip.mov", "flippedHorizontally": "0", "flippedVertically": "0",
                  "scaleBehavior": "1", "playRate": "1", "timeScale": "600", "inPoint": "0", "outPoint": "6000",
                  "endPoint": "6000", "playbackBehavior": "0", "frameRate": "25", "fieldType": "1"}
    attributes.update(extra or {})
    return attributes


LIVE = {"videoSourceModelName": "Virtual SDI", "videoSourceID": "sdi-1", "videoSourceModelID": "model",
        "videoFormatIndex": "2", "audioSourceModelName": "Virtual Audio", "audioSourceID": "a-1",
        "audioSourceModelID": "am", "flippedHorizontally": "0", "flippedVertically": "0", "scaleBehavior": "0"}
U = lambda n: f"5d1a3c2e-0000-4000-8000-{n:012d}"


def every_cue():
    """A cues array with every legacy cue class, and the action types it gives after the slide action."""
    command = Element("dictionary", {"bhXMLIvarName": "command"}, [
        Element("NSString", {"bhXMLDictionaryKey": "BHProtocolCommandKeyFormat"}, text="GO %1"),
        Element("array", {"bhXMLDictionaryKey": "BHProtocolCommandKeyParams"}, [
            Element("dictionary", {}, [
                Element("NSString", {"bhXMLDictionaryKey": "BHProtocolCommandKeyParamName"}, text="cue"),
                Element("NSNumber", {"bhXMLDictionaryKey": "BHProtocolCommandKeyParamReplaceRange"}, text="0x10"),
                Element("array", {"bhXMLDictionaryKey": "BHProtocolCommandKeyParamPossibleValues"}, [
                    Element("NSString", text="1"), Element("NSString", text="2")]),
            ]),
            Element("dictionary", {}, [
                Element("NSString", {"bhXMLDictionaryKey": "BHProtocolCommandKeyParamValue"}, text="on")]),
        ]),
    ])
    cues = Element("array", {"bhXMLIvarName": "cues"}, [
        Element("BHSlideTimerCue", {"duration": "10", "loopToBeginning": "1"}),
        Element("BHStageDisplayCue", {"UUID": U(101), "displayName": "Stage", "layoutUUID": U(102),
                                      "layoutName": "Band", "actionType": "1"}),
        Element("BHTimerCue", {"UUID": U(103), "displayName": "Start", "timerUUID": U(104), "actionType": "9"}),
        Element("BHPropCue", {"UUID": U(105), "displayName": "Logo", "propUUID": U(106)}),
        Element("BHMaskCue", {"UUID": U(107), "displayName": "Mask"}),
        Element("BHMessageCue", {"UUID": U(108), "displayName": "Msg", "messageUUID": U(109)}, [
            Element("dictionary", {"bhXMLIvarName": "tokens"}, [
                Element("NSString", {"bhXMLDictionaryKey": "Name"}, text="Ann")])]),
        Element("BHSocialMediaCue", {"UUID": U(110), "displayName": "Social"}),
        Element("BHMultiScreenCue", {"UUID": U(111), "displayName": "Look", "layoutUUID": U(112),
                                     "layoutName": "Wide"}),
        Element("BHAudioCue", {"UUID": U(113), "displayName": "Bell"}, [
            Element("BHAudioElement", {"source": "C:\\Audio\\bell.wav", "audioType": "1", "loopBehavior": "1",
                                       "playRate": "1", "timeScale": "1", "inPoint": "0", "outPoint": "3"})]),
        Element("BHClearCue", {"UUID": U(114), "displayName": "Clear", "actionType": "2"}),
        Element("BHCommModuleCue", {"UUID": U(115), "displayName": "Go", "deviceID": "dev-1",
                                    "deviceName": "Lights"}, [command]),
        Element("BHLiveVideoCue", {"UUID": U(116), "displayName": "Camera"}, [Element("BHLiveVideoElement", LIVE)]),
        Element("BHMediaCue", {"UUID": U(117), "displayName": "Clip", "behavior": "0"}, [
            Element("BHVideoElement", media_attributes())]),
    ])
    return cues


def expect_every_cue(expect, prefix):
    a = lambda i: f"{prefix}.actions[{i}]"
    expect(f"{prefix}.completion_time", 10)
    expect(f"{prefix}.completion_target_type", Raw("COMPLETION_TARGET_TYPE_FIRST"))
    expect(f"{prefix}.completion_action_type", Raw("COMPLETION_ACTION_TYPE_AFTER_TIME"))
    expect(f"{a(1)}.type", Raw("ACTION_TYPE_STAGE_LAYOUT"))
    expect(f"{a(1)}.name", "Stage")
    expect(f"{a(1)}.stage.stage_screen_assignments[0].layout.parameter_uuid.string", U(102))
    expect(f"{a(1)}.stage.stage_screen_assignments[0].layout.parameter_name", "Band")
    expect(f"{a(1)}.stage.stage_screen_assignments[0].screen.parameter_uuid.string",
           "00000000-0000-0000-0000-000000000000")
    expect(f"{a(2)}.type", Raw("ACTION_TYPE_SLIDE_DESTINATION"))
    expect(f"{a(2)}.slide_destination.slide_target", Raw("SLIDE_TARGET_STAGE_ONLY"))
    expect(f"{a(3)}.uuid.string", U(103))
    expect(f"{a(3)}.timer.action_type", Raw("ACTION_RESET"))
    expect(f"{a(3)}.timer.timer_identification.parameter_uuid.string", U(104))
    expect(f"{a(3)}.timer.timer_configuration.countdown", PRESENT)
    expect(f"{a(4)}.type", Raw("ACTION_TYPE_PROP"))
    expect(f"{a(4)}.prop.identification.parameter_uuid.string", U(106))
    expect(f"{a(5)}.type", Raw("ACTION_TYPE_MESSAGE"))
    expect(f"{a(5)}.message.message_identificaton.parameter_uuid.string", U(109))
    expect(f"{a(5)}.message.content", ABSENT)
    expect(f"{a(6)}.type", Raw("ACTION_TYPE_AUDIENCE_LOOK"))
    expect(f"{a(6)}.audience_look.identification.parameter_name", "Wide")
    expect(f"{a(7)}.media.audio.audio_type", Raw("MEDIA_ACTION_AUDIO_TYPE_SOUND"))
    expect(f"{a(7)}.media.element.url.absolute_string", "C:\\Audio\\bell.wav")
    expect(f"{a(7)}.media.element.audio.transport.playback_behavior", Raw("PLAYBACK_BEHAVIOR_LOOP"))
    expect(f"{a(8)}.clear.target_layer", Raw("CLEAR_TARGET_LAYER_BACKGROUND"))
    expect(f"{a(9)}.type", Raw("ACTION_TYPE_COMMUNICATION"))
    expect(f"{a(9)}.communication.device_identification.parameter_name", "Lights")
    expect(f"{a(9)}.communication.format", "GO %1")
    expect(f"{a(9)}.communication.commands[0].name", "cue")
    expect(f"{a(9)}.communication.commands[0].replacement_range.start", 16)
    expect(f"{a(9)}.communication.commands[0].possible_values[1]", "2")
    expect(f"{a(9)}.communication.commands[1].value", "on")
    expect(f"{a(10)}.media.layer_type", Raw("LAYER_TYPE_INPUT"))
    expect(f"{a(10)}.media.element.live_video.live_video.video_device.name", "Virtual SDI")
    expect(f"{a(11)}.media.element.video.transport.out_point", 10)
    expect(f"{a(11)}.media.layer_type", ABSENT)


def presentation():
    """Root attributes, CCLI, timeline, both Bible reference forms, arrangements, groups, every cue class."""
    expect = Expect()
    stamp(expect)
    slide_one = Element("BHDisplaySlide", {"UUID": U(1), "label": "Verse 1", "hotKey": "v", "notes": "Sing\r\nsoftly \u00e9",
                                           "chordChartPath": "C:\\Charts\\v1.pdf", "enabled": "1",
                                           "highlightColor": "0 0 1 1", "drawingBackgroundColor": "1",
                                           "backgroundColor": "0 0 0 1"}, [
        Element("array", {"bhXMLIvarName": "displayElements"}, [
            Element("BHShapeElement", shared(U(2), "Box"), frame_children(0, 0, 100, 100))]),
        every_cue(),
        Element("BHMediaCue", {"UUID": U(3), "displayName": "Still", "behavior": "2"}, [
            Element("BHImageElement", media_attributes({"source": "C:\\Media\\still.png"}))]),
        transition("transition", 0, 0, 0, 10),
    ])
    slide_two = Element("BHDisplaySlide", {"UUID": U(4), "label": "Chorus", "hotKey": "F2"})
    root = Element("RVPresentationDocument", {
        "uuid": U(10), "os": "1", "category": "Song", "notes": "Key of G", "backgroundColor": "0 0 1 1",
        "drawingBackgroundColor": "true", "chordChartPath": "C:\\Charts\\all.pdf", "selectedArrangementID": U(20),
        "CCLIAuthor": "John Newton", "CCLISongTitle": "Amazing Grace", "CCLICopyrightYear": "1779",
        "CCLISongNumber": "22025", "CCLIDisplay": "1", "width": "1920", "height": "1080"}, [
        Element("BHTimeline", {"loop": "1", "playBackRate": "0.0005"}, [
            Element("array", {"bhXMLIvarName": "timeCues"}, [
                Element("BHTimelineCue", {"timeStamp": "1.5", "displayName": "Go", "representedObjectUUID": U(1)}),
                Element("BHMediaCue", {"UUID": U(30), "timeStamp": "4", "displayName": "Flash", "behavior": "2"}, [
                    Element("BHImageElement", media_attributes({"source": "C:\\Media\\flash.png"}))]),
            ]),
            Element("array", {"bhXMLIvarName": "mediaTracks"}, [
                Element("NSURL", text="file:///C:/Audio/first.mp3"),
                Element("NSString", text="file:///C:/Audio/track.mp3")]),
        ]),
        Element("BHBibleReference", {"bookIndex": "1", "bookName": "Genesis", "chapterStart": "1", "chapterEnd": "1",
                                     "verseStart": "1", "verseEnd": "3", "translationName": "KJV",
                                     "translationAbbreviation": "KJV"}),
        Element("dictionary", {"bhXMLIvarName": "BHBibleReference", "bookIndex": "43", "bookName": "John",
                               "chapterStart": "3", "chapterEnd": "3", "verseStart": "16", "verseEnd": "17",
                               "translationName": "King James", "translationAbbreviation": "KJV"}),
        transition("transition", 0, 0, 0, 10),
        Element("array", {"bhXMLIvarName": "arrangements"}, [
            Element("BHSongArrangement", {"uuid": U(20), "name": "Short"}, [
                Element("array", {"bhXMLIvarName": "groupIDs"}, [Element("NSString", text=U(40))])])]),
        Element("array", {"bhXMLIvarName": "groups"}, [
            Element("BHSlideGrouping", {"name": "Verse", "uuid": U(40), "color": "1 0 0 1"}, [
                Element("array", {"bhXMLIvarName": "slides"}, [slide_one, slide_two])])]),
    ])
    expect("name", "presentation")
    expect("uuid.string", U(10))
    expect("category", "Song")
    expect("notes", "Key of G")
    expect("background.color.blue", 1)
    expect("background.is_enabled", True)
    expect("chord_chart.absolute_string", "C:\\Charts\\all.pdf")
    expect("selected_arrangement.string", U(20))
    expect("ccli.author", "John Newton")
    expect("ccli.copyright_year", 1779)
    expect("ccli.song_number", 22025)
    expect("ccli.display", True)
    expect("timeline.loop", True)
    expect("timeline.cues[0].cue_id.string", U(1))
    expect("timeline.cues[0].trigger_time", 1.5)
    expect("timeline.cues[1].action.media.layer_type", Raw("LAYER_TYPE_FOREGROUND"))
    expect("timeline.cues[1].name", "Flash")
    expect("timeline.audio_action.media.element.url.absolute_string", "file:///C:/Audio/track.mp3")
    expect("timeline.audio_action.media.element.audio.transport.play_rate", 1)
    expect("bible_reference.book_name", "John")
    expect("bible_reference.verse_range.end", 17)
    expect("bible_reference.translation_internal_abbreviation", "KJV")
    expect("transition.effect.render_id", TRANSITION_ID)
    expect("arrangements[0].group_identifiers[0].string", U(40))
    expect("cue_groups[0].group.name", "Verse")
    expect("cue_groups[0].cue_identifiers[1].string", U(4))
    expect("cues[0].uuid.string", U(1))
    expect("cues[0].hot_key.code", Raw("KEY_CODE_ANSI_V"))
    expect("cues[0].isEnabled", True)
    expect("cues[0].actions[0].type", Raw("ACTION_TYPE_PRESENTATION_SLIDE"))
    expect("cues[0].actions[0].label.text", "Verse 1")
    expect("cues[0].actions[0].slide.presentation.chord_chart.absolute_string", "C:\\Charts\\v1.pdf")
    expect("cues[0].actions[0].slide.presentation.notes.rtf_data",
           "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss;}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs48\\cf1\\uc0 Sing"
           "\\par\\pard softly \\u233}")
    expect("cues[0].actions[0].slide.presentation.transition.effect.render_id", TRANSITION_ID)
    expect("cues[0].actions[0].slide.presentation.base_slide.elements[0].element.name", "Box")
    expect_every_cue(expect, "cues[0]")
    expect("cues[0].actions[12].media.layer_type", Raw("LAYER_TYPE_FOREGROUND"))
    expect("cues[0].actions[12].media.element.url.absolute_string", "C:\\Media\\still.png")
    expect("cues[0].actions[13]", ABSENT)
    expect("cues[1].hot_key", ABSENT)
    expect("cues[1].actions[1]", ABSENT)
    expect("cues[2]", ABSENT)
    return document(root), expect.text()


def props():
    """Two groupings of prop slides, one with every cue class."""
    expect = Expect()
    stamp(expect)
    groupings = []
    for g in range(2):
        slides = []
        for s in range(2):
            children = [every_cue()] if (g, s) == (0, 0) else []
            children.append(transition("transition", 0, 0, 0, 10))
            slides.append(Element("BHDisplaySlide", {"UUID": U(200 + g * 2 + s), "label": f"Prop {g}{s}",
                                                      "highlightColor": "1 1 0 1"}, children))
        groupings.append(Element("BHSlideGrouping", {"name": f"G{g}"}, [
            Element("array", {"bhXMLIvarName": "slides"}, slides)]))
    root = Element("RVPropDocument", {"width": "1280", "height": "720"}, [
        Element("array", {"bhXMLIvarName": "groups"}, groupings)])
    for i in range(4):
        expect(f"cues[{i}].uuid.string", U(200 + i))
        expect(f"cues[{i}].actions[0].type", Raw("ACTION_TYPE_PROP_SLIDE"))
        expect(f"cues[{i}].actions[0].isEnabled", ABSENT)
        expect(f"cues[{i}].actions[0].slide.prop.base_slide.size.width", 1280)
        expect(f"cues[{i}].actions[0].slide.prop.transition.effect.render_id", TRANSITION_ID)
    expect("cues[0].name", "Prop 00")
    expect("cues[0].completion_time", ABSENT)  # a prop has no slide timer
    expect("cues[0].actions[1].type", Raw("ACTION_TYPE_STAGE_LAYOUT"))
    expect("cues[0].actions[11].media.element.video.transport.out_point", 10)
    expect("cues[0].actions[12]", ABSENT)
    expect("cues[4]", ABSENT)
    return document(root), expect.text()


def item(name, attributes, children=None):
    return Element(name, attributes, children)


def playlists():
    """Every node type, tags, a smart playlist, a plan playlist and the nine item kinds."""
    expect = Expect()
    stamp(expect)
    plan_item = lambda: Element("item", {}, [
        Element("title", text="Amazing Grace"), Element("id", text="77"), Element("song_id", text="0x10"),
        Element("arrangement_id", text="5"),
        Element("attachments", {}, [Element("attachment", {}, [
            Element("url", text="https://files.example/lead.pdf"), Element("id", text="9"),
            Element("filename", text="lead.pdf"), Element("updated_at", text="2021-05-02T08:00:00Z"),
            Element("created_at", text="2021-05-01T08:00:00Z")])]),
    ])
    items = [
        item("BHDocumentCue", {"UUID": U(501), "displayName": "Song", "filePath": "C:\\Songs\\Grace.pro",
                               "selectedArrangementID": U(20), "tags": "Worship,Opening"}),
        item("BHMediaCue", {"UUID": U(502), "displayName": "Intro", "behavior": "0", "nextCueUUID": U(503)},
             [Element("BHVideoElement", media_attributes())]),
        item("BHAudioCue", {"UUID": U(503), "displayName": "Pad"},
             [Element("BHAudioElement", {"source": "C:\\Audio\\pad.wav", "loopBehavior": "2"})]),
        item("BHHeaderCue", {"UUID": U(504), "displayName": "Welcome", "color": "0 1 0 1", "timerUUID": U(505),
                             "timerType": "5", "duration": "00:05:00", "allowOverrun": "1"}),
        item("BHPresentationScriptCue", {"UUID": U(506), "displayName": "Slides", "filePath": "/srv/talk.ppt"}),
        item("BHPresentationScriptCue", {"UUID": U(507), "displayName": "Broken"}),
    ]
    plan_items = [
        item("BHPCOPlanSongItemCue", {"UUID": U(601), "displayName": "Grace", "filePath": "Songs/Grace.pro"},
             [plan_item(), Element("BHDocumentCue", {"displayName": "Linked", "filePath": "C:\\Songs\\Grace.pro"})]),
        item("BHPCOPlanMediaItemCue", {"UUID": U(602), "displayName": "Video"},
             [plan_item(), Element("BHMediaCue", {"UUID": U(603), "displayName": "V", "behavior": "2"},
                                   [Element("BHImageElement", media_attributes())])]),
        item("BHPCOPlanHeaderItemCue", {"UUID": U(604), "displayName": "Header"},
             [Element("BHHeaderCue", {"displayName": "H", "timerUUID": U(605), "timerType": "1",
                                      "countDownToTimeFormat": "1", "duration": "07:30:00"})]),
        item("BHPCOPlanItemCue", {"UUID": U(606), "displayName": "Item"}, [plan_item()]),
    ]
    node = lambda uuid, name, kind, children=None, extra=None: Element(
        "BHPlaylistNode", dict({"UUID": uuid, "displayName": name, "isExpanded": "1", "type": kind}, **(extra or {})),
        children)
    children = lambda elements: Element("array", {"bhXMLIvarName": "children"}, elements)
    root = Element("RVPlaylistDocument", {}, [
        Element("array", {"bhXMLIvarName": "tags"}, [Element("BHTag", {"name": "Opening", "color": "1 0 0 1"})]),
        node(U(400), "Library", "0", [children([
            node(U(401), "Sunday", "3", [children(items)]),
            node(U(402), "Loops", "4", [children([items[0]])], {"smartDirectoryURL": "C:\\Media\\Loops"}),
            node(U(403), "bg", "6", [children([])]),
            node(U(404), "fg", "7"),
            node(U(405), "Group", "2", [children([node(U(406), "Nested", "5")])]),
            Element("BHPCOPlaylistNode", {"UUID": U(407), "displayName": "PCO", "type": "8"}, [
                Element("BHPCOPlanCue", {"displayName": "Easter Sunday", "lastUpdated": "2021-04-04T09:00:00Z"}, [
                    Element("plan", {}, [Element("series_title", text="Easter"), Element("plan_title", text="Sunday"),
                                         Element("id", text="0x1F"), Element("dates", text="April 4")]),
                    Element("array", {"bhXMLIvarName": "itemCues"}, plan_items)])]),
            node(U(408), "Odd", "12"),
            node(U(409), "Folder", "1"),
            node(U(410), "Nine", "9", [children([items[0]])]),
        ])]),
        Element("array", {"bhXMLIvarName": "tags"}, [Element("BHTag", {"name": "Worship", "color": "0 0 1 1"})]),
    ])
    expect("type", Raw("TYPE_PRESENTATION"))
    expect("tags[0].name", "Opening")
    expect("tags[1].name", "Worship")
    expect("tags[1].color.blue", 1)
    expect("tags[2]", ABSENT)
    r = "root_node"
    expect(f"{r}.uuid.string", U(400))
    expect(f"{r}.expanded", True)
    sunday = f"{r}.playlists.playlists[0]"
    i = lambda n: f"{sunday}.items.items[{n}]"
    expect(f"{i(0)}.tags[0].string", Raw("re:."))
    expect(f"{i(0)}.name", "Song")
    expect(f"{i(0)}.presentation.document_path.absolute_string", "C:\\Songs\\Grace.pro")
    expect(f"{i(0)}.presentation.arrangement.string", U(20))
    expect(f"{i(1)}.cue.uuid.string", U(502))
    expect(f"{i(1)}.cue.completion_target_uuid.string", U(503))
    expect(f"{i(1)}.cue.completion_action_type", Raw("COMPLETION_ACTION_TYPE_LAST"))
    expect(f"{i(1)}.cue.actions[0].media.element.video", PRESENT)
    expect(f"{i(2)}.cue.uuid.string", U(503))
    expect(f"{i(2)}.cue.completion_target_type", Raw("COMPLETION_TARGET_TYPE_NEXT"))
    expect(f"{i(3)}.header.color.green", 1)
    expect(f"{i(3)}.header.actions[0].timer.timer_configuration.countdown.duration", 300)
    expect(f"{i(3)}.header.actions[0].timer.timer_configuration.allows_overrun", True)
    expect(f"{i(4)}.cue.actions[0].external_presentation.url.absolute_string", "/srv/talk.ppt")
    expect(f"{i(5)}", ABSENT)
    expect(f"{r}.playlists.playlists[1].smart_directory.smart_directory.absolute_string", "C:\\Media\\Loops")
    expect(f"{r}.playlists.playlists[1].items.items[0].name", "Song")
    expect(f"{r}.playlists.playlists[2].name", "Background")
    expect(f"{r}.playlists.playlists[2].items", PRESENT)
    expect(f"{r}.playlists.playlists[3].name", "Foreground")
    expect(f"{r}.playlists.playlists[4].playlists.playlists[0].name", "Nested")
    pco = f"{r}.playlists.playlists[5]"
    expect(f"{pco}.name", "Easter Sunday")
    expect(f"{pco}.pco_plan.plan_id_num", 31)
    expect(f"{pco}.pco_plan.plan_id_str", "0x1F")
    expect(f"{pco}.pco_plan.series_title", "Easter")
    expect(f"{pco}.pco_plan.date_list", "April 4")
    expect(f"{pco}.pco_plan.update_date.seconds", 1617526800)
    p = lambda n: f"{pco}.items.items[{n}]"
    expect(f"{p(0)}.uuid.string", U(601))
    expect(f"{p(0)}.planning_center.item.item_type", Raw("PLAN_ITEM_TYPE_SONG"))
    expect(f"{p(0)}.planning_center.item.linked_song.pco_id_num", 16)
    expect(f"{p(0)}.planning_center.item.attachments[0].name", "lead.pdf")
    expect(f"{p(0)}.planning_center.item.attachments[0].created_date.seconds", 1619856000)
    expect(f"{p(0)}.planning_center.linked_data.presentation.document_path.absolute_string", "C:\\Songs\\Grace.pro")
    expect(f"{p(1)}.planning_center.item.item_type", Raw("PLAN_ITEM_TYPE_MEDIA"))
    expect(f"{p(1)}.planning_center.linked_data.cue.uuid.string", U(603))
    expect(f"{p(2)}.planning_center.linked_data.header.actions[0].timer.timer_configuration.countdown_to_time"
           ".time_of_day", 70200)
    expect(f"{p(3)}.planning_center.item.item_type", ABSENT)
    expect(f"{p(3)}.planning_center.item.pco_id_str", "77")
    expect(f"{r}.playlists.playlists[6].name", "Odd")
    expect(f"{r}.playlists.playlists[6].items", ABSENT)
    expect(f"{r}.playlists.playlists[6].playlists", ABSENT)
    expect(f"{r}.playlists.playlists[7].playlists", PRESENT)
    expect(f"{r}.playlists.playlists[7].items", ABSENT)
    expect(f"{r}.playlists.playlists[8].items.items[0].name", "Song")
    expect(f"{r}.playlists.playlists[9]", ABSENT)
    return document(root), expect.text()


def stage():
    """Layouts with every configuration kind, Key and display mode, and a timer array."""
    expect = Expect()
    stamp(expect)
    text = lambda name, key, mode=None, extra=None: Element("BHStageDisplayTextViewConfiguration", dict(
        {"enabled": "1", "displayName": name, "Key": key, "unitFrame": "{{0.5, 0.25}, {0.5, 0.5}}",
         "textColor": "1 1 1 1", "textAlignment": "1", "fontSize": "60"},
        **({"displayMode": mode} if mode is not None else {}), **(extra or {})))
    configurations = [
        text("Current", "currentSlide", "0"), text("Current image", "currentSlide", "1"),
        text("Current live", "currentSlide", "2"), text("Next", "nextSlide", "0"), text("Next image", "nextSlide", "1"),
        text("Notes", "currentSlideNotes", "2"), text("Next notes", "nextSlideNotes", "1"),
        text("Clock", "clock", "0"), text("Countdown", "videoCountdown", "0"),
        Element("BHStageDisplayViewConfiguration", {"enabled": "1", "displayName": "Chart", "Key": "chordChart",
                                                    "unitFrame": "{{0, 0}, {1, 1}}"}),
        Element("BHStageDisplayViewConfiguration", {"enabled": "1", "displayName": "PCO", "Key": "pcoLive"}),
        Element("BHStageDisplayMessageTextViewConfiguration", {
            "enabled": "1", "displayName": "Message", "flashOnChange": "0", "flashColor": "1 0 0 1",
            "unitFrame": "{{0, 0.9}, {1, 0.1}}"}),
        Element("BHStageDisplayTextViewConfiguration", {"enabled": "0", "displayName": "Off", "Key": "clock"}),
        Element("array", {"bhXMLIvarName": "timers"}, [
            text("Timer A", "timer"), text("Timer B", "timer")]),
    ]
    root = Element("RVStageDisplayLayouts", {}, [
        Element("BHStageDisplayLayout", {"uuid": U(700), "displayName": "Band"}, configurations),
        Element("BHStageDisplayLayout", {"uuid": "short", "displayName": "Empty"}),
    ])
    layout = "layouts[0]"
    e = lambda n: f"{layout}.slide.elements[{n}]"
    expect(f"{layout}.name", "Band")
    expect(f"{layout}.uuid.string", Raw("re:."))
    expect(f"{layout}.slide.uuid.string", U(700))
    expect(f"{layout}.slide.size.width", 1920)
    expect(f"{e(0)}.element.bounds.origin.x", 960)
    expect(f"{e(0)}.element.bounds.origin.y", 270)
    expect(f"{e(0)}.element.bounds.size.width", 960)
    expect(f"{e(0)}.element.bounds.size.height", 540)
    expect(f"{e(0)}.element.opacity", 1)
    expect(f"{e(0)}.element.path.shape.type", Raw("TYPE_RECTANGLE"))
    expect(f"{e(0)}.element.path.closed", True)
    expect(f"{e(0)}.element.path.points[1].q0.x", 1)
    expect(f"{e(0)}.info", 2)
    expect(f"{e(0)}.element.text.scale_behavior", Raw("SCALE_BEHAVIOR_SCALE_FONT_DOWN"))
    expect(f"{e(0)}.element.text.attributes.font.name", "Arial")
    expect(f"{e(0)}.element.text.attributes.font.size", 60)
    expect(f"{e(0)}.element.text.attributes.paragraph_style.alignment", Raw("ALIGNMENT_RIGHT"))
    expect(f"{e(0)}.element.text.attributes.paragraph_style.line_height_multiple", 1)
    expect(f"{e(0)}.element.text.attributes.text_solid_fill.red", 1)
    expect(f"{e(0)}.data_links[0].slide_text", PRESENT)
    expect(f"{e(1)}.data_links[0].slide_image", PRESENT)
    expect(f"{e(1)}.element.text", ABSENT)
    expect(f"{e(2)}.data_links[0].output_screen.screen_id.string", "LIVE-SLIDE-MIGRATION")
    expect(f"{e(2)}.element.fill.enable", True)
    expect(f"{e(3)}.data_links[0].slide_text.source_slide", Raw("SLIDE_SOURCE_TYPE_NEXT_SLIDE"))
    expect(f"{e(4)}.data_links[0].slide_image.source_slide", Raw("SLIDE_SOURCE_TYPE_NEXT_SLIDE"))
    expect(f"{e(5)}.data_links[0].slide_text.source_option", Raw("TEXT_SOURCE_OPTION_NOTES"))
    expect(f"{e(6)}.data_links[0].slide_text.source_slide", Raw("SLIDE_SOURCE_TYPE_NEXT_SLIDE"))
    expect(f"{e(7)}.data_links[0].clock_text.clock_format_string", "${clock}")
    expect(f"{e(7)}.data_links[0].clock_text.format.time_format", Raw("DATE_FORMATTER_STYLE_SHORT"))
    expect(f"{e(8)}.data_links[0].video_countdown.timer_format_string", "${timer}")
    expect(f"{e(8)}.data_links[0].video_countdown.timer_format.hour", Raw("STYLE_REMOVE_LONG"))
    expect(f"{e(9)}.data_links[0].chord_chart", PRESENT)
    expect(f"{e(10)}.data_links[0].pco_live", PRESENT)
    expect(f"{e(10)}.element.bounds.size.width", 1920)
    expect(f"{e(11)}.data_links[0].stage_message.should_flash", ABSENT)
    expect(f"{e(11)}.data_links[0].stage_message.flash_color.red", 1)
    expect(f"{e(11)}.element.bounds.origin.y", 972)
    expect(f"{e(12)}.data_links[0].timer_text.timer_name", "Timer A")
    expect(f"{e(12)}.data_links[0].timer_text.timer_format.second", Raw("STYLE_LONG"))
    expect(f"{e(13)}.data_links[0].timer_text.timer_name", "Timer B")
    expect(f"{e(14)}", ABSENT)
    expect("layouts[1].name", "Empty")
    expect("layouts[1].slide.uuid.string", ANY_UUID)
    expect("layouts[1].slide.elements", ABSENT)
    return document(root), expect.text()


CASES = [
    ("clocks", 3, "bh.data.TimersDocument", "timers.proto", clocks),
    ("template", 1, "bh.data.Template.Document", "template.proto", template),
    ("presentation", 0, "bh.data.Presentation", "presentation.proto", presentation),
    ("props", 2, "bh.data.PropDocument", "propDocument.proto", props),
    ("playlists", 5, "bh.data.PlaylistDocument", "tavimo.proto", playlists),
    ("stage", 4, "bh.data.Stage.Document", "stage.proto", stage),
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
