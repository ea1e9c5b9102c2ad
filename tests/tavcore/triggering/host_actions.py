"""A host written in Python over libTavCore.so's exports for the actions the host carries out itself
and for test-pattern previews: a cue with a MIDI command and an audio input's volume reaches the
Communication and AudioInputAction callbacks as those actions' own records (the input action equal under
`protoc --decode` too), and the test-pattern
preview drawn into the host's picture record equals what tools/render2d draws for the pattern,
compared with ImageMagick. Slide destination actions, one written by hand and one in the cue that
tavMigrateDocument makes of a legacy stage display cue, switch slides to the stage screens only and
back: the host hears each switch as the presentation layer's update of kind 3, and the usage record of
each action in its log.

usage: host_actions.py <core library> <proto folder> <render2d tool>
"""
import ctypes
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.pictures import mean_difference  # noqa: E402
from pyhost.view import FrameSink, FrameWritten  # noqa: E402
from pyhost.core import (SlideEngine, PRESENTATION_LAYER, SLIDES_ON_STAGE_ONLY, load_core, load_schema,  # noqa: E402
                         one_screen_workspace, preroll)
from trigger_host import migrated_cue, slide_destination_cue, slide_destination_records  # noqa: E402

COMMUNICATION, AUDIO_INPUT_ACTION = 208, 240  # offsets in the creation record
BytesFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000002"
COLOR_BARS = "47B7533A-4561-444C-896A-952BA32F32AC"
WIDTH, HEIGHT = 320, 180


def differs_from_tool(pixels, tool):
    """Mean absolute difference, in levels of 255, from the tool's picture of the colour bars."""
    def expected(path, size):
        subprocess.run([tool, "pattern", COLOR_BARS, size, "--render", "1920x1080", "-o", path], check=True)
        subprocess.run(["convert", path, "-alpha", "off", path], check=True)
    return mean_difference(pixels, WIDTH, HEIGHT, expected)


def protoc_decoded(proto_dir, message, data):
    """protoc's text of a record of the message type in action.proto."""
    return subprocess.run(["protoc", f"--proto_path={proto_dir}", f"--decode={message}", "action.proto"],
                          input=data, capture_output=True, check=True).stdout.decode()


def main():
    library, proto_dir, tool = sys.argv[1], sys.argv[2], sys.argv[3]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import action_pb2  # noqa: E402  (made by load_schema)
    import tavCoreFeatureFlags_pb2  # noqa: E402
    import testPattern_pb2  # noqa: E402
    import presentation_pb2  # noqa: E402  (before the core: the schema's classes are this interpreter's)
    core = load_core(library)
    core.tavRenderTestPatternPreview.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p,
                                                 ctypes.c_int32, ctypes.c_int32]

    checks = Checks()
    expect = checks.expect

    heard = []
    on_communication = BytesFn(lambda data, length, user: heard.append(("communication",
                                                                        ctypes.string_at(data, length))))
    on_input = BytesFn(lambda data, length, user: heard.append(("input", ctypes.string_at(data, length))))
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((COMMUNICATION, on_communication), (AUDIO_INPUT_ACTION, on_input)))
    host, instance = engine.host, engine.instance
    if instance is None:
        print("FAIL: no instance")
        return 1

    data = one_screen_workspace(workspace_pb2, SCREEN, "host-actions").SerializeToString()
    look = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, look, data, len(data), 0) == 0)
    engine.goes_on_air(look, "workspace")

    cue = cue_pb2.Cue()
    cue.uuid.string = "c0c0c0c0-0000-4000-8000-000000000001"
    midi = cue.actions.add()
    midi.isEnabled = True
    midi.type = midi.ACTION_TYPE_COMMUNICATION
    midi.communication.device_identification.parameter_name = "Organ"
    midi.communication.midi_command.note = 64
    midi.communication.midi_command.intensity = 100
    volume = cue.actions.add()
    volume.isEnabled = True
    volume.type = volume.ACTION_TYPE_AUDIO_INPUT
    volume.audio_input.index = 2
    volume.audio_input.override_volume = True
    volume.audio_input.volume = 0.75
    handle = preroll(core, instance, cue, "preroll cue", expect)
    engine.goes_on_air(handle, "cue")
    kinds = sorted(kind for kind, _ in heard)
    expect(f"host actions heard {kinds}", kinds == ["communication", "input"])
    for kind, record in heard:
        if kind == "communication":
            got = action_pb2.Action.CommunicationType.FromString(record)
            expect("the MIDI command", got == midi.communication)
        else:
            got = action_pb2.Action.AudioInputType.FromString(record)
            expect("the input's volume", got == volume.audio_input)
            decoded = protoc_decoded(proto_dir, "bh.data.Action.AudioInputType", record)
            sent = protoc_decoded(proto_dir, "bh.data.Action.AudioInputType", volume.audio_input.SerializeToString())
            expect(f"protoc decodes the input action as sent ({decoded!r})", decoded == sent and "volume: 0.75" in decoded)

    # A slide destination action sends slides to the stage screens only; the presentation layer's update
    # says so.
    data = slide_destination_cue(cue_pb2, "c0c0c0c0-0000-4000-8000-000000000002",
                                 action_pb2.Action.StageLayoutType.SLIDE_TARGET_STAGE_ONLY).SerializeToString()
    stage_only = core.tavAcquireTriggerHandle(instance)
    expect("preroll stage-only cue", core.tavTriggerPrerollCue(instance, stage_only, data, len(data), None, 0, 0) == 0)
    engine.goes_on_air(stage_only, "stage-only cue")
    expect("slides on the stage screens only", host.wait_for(("upd", PRESENTATION_LAYER, SLIDES_ON_STAGE_ONLY, 1)))

    # The cue the migration makes of a legacy stage display cue that shows slides on every screen again:
    # its slide, its stage layout and its slide destination action.
    migrated = migrated_cue(core, instance, presentation_pb2)
    types = [a.type for a in migrated.actions] if migrated else []
    if expect(f"migrated cue's actions {types}", action_pb2.Action.ACTION_TYPE_SLIDE_DESTINATION in types):
        # What the migration leaves to the host that loads the document: a cue's converted actions carry
        # no isEnabled, and the slide's base slide no UUID.
        for migrated_action in migrated.actions:
            migrated_action.isEnabled = True
        migrated.actions[0].slide.presentation.base_slide.uuid.string = "5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e06"
        back = preroll(core, instance, migrated, "preroll migrated cue", expect)
        engine.goes_on_air(back, "migrated cue")
        expect("slides on every screen again", host.wait_for(("upd", PRESENTATION_LAYER, SLIDES_ON_STAGE_ONLY, 0)))
    with host.lock:
        records = slide_destination_records(host.logs)
    expect(f"slide destination usage records {records}", records == ["STAGE_ONLY", "STAGE_AUDIENCE"])

    # The preview of the colour bars on every screen, twice into one picture.
    state = testPattern_pb2.TestPatternState()
    state.show_pattern = True
    state.pattern.uuid.string = COLOR_BARS
    state.pattern.name_localization_key = "COLOR_BARS_TEST_PATTERN_title"
    data = state.SerializeToString()
    pixels = (ctypes.c_ubyte * (WIDTH * HEIGHT * 4))()
    written = []
    on_written = FrameWritten(lambda user, sink: written.append(1))
    sink = FrameSink(WIDTH, HEIGHT, WIDTH * 4, ctypes.cast(pixels, ctypes.c_void_p), on_written, None)
    for attempt in range(2):
        expect(f"preview {attempt}",
               core.tavRenderTestPatternPreview(instance, data, len(data), ctypes.byref(sink), WIDTH, HEIGHT) == 0)
    expect(f"pictures written {len(written)}", len(written) == 2)
    difference = differs_from_tool(pixels, tool)
    expect(f"preview differs from the tool's picture by {difference:.2f}", difference < 0.5)
    state.display_location = state.DISPLAY_LOCATION_SPECIFIC_SCREEN
    data = state.SerializeToString()
    expect("a screen named by nothing",
           core.tavRenderTestPatternPreview(instance, data, len(data), ctypes.byref(sink), WIDTH, HEIGHT) == -4)
    expect("no picture", core.tavRenderTestPatternPreview(instance, data, len(data), None, WIDTH, HEIGHT) == -1)

    core.tavDestroyInstance(instance)
    del engine
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
