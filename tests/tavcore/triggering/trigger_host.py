"""A host written in Python: loads libTavCore.so through ctypes, sends a workspace and a cue through the
trigger exports, activates every operation once it is ready (as a host does), and checks what the
core tells it through OperationStateChanged and ResourceStateChanged, read as the 48- and 88-byte
records of the host interface.

usage: trigger_host.py <core library> <proto folder>
"""
import ctypes
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import Host, load_core, load_schema, preroll  # noqa: E402


LEGACY_STAGE_DISPLAY = """<?xml version="1.0" encoding="UTF-8"?>
<RVPresentationDocument uuid="5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e01" os="1" width="1920" height="1080">
  <array bhXMLIvarName="groups">
    <BHSlideGrouping name="Verse" uuid="5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e02" color="1 0 0 1">
      <array bhXMLIvarName="slides">
        <BHDisplaySlide UUID="5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e03" label="Back to all" enabled="1">
          <array bhXMLIvarName="cues">
            <BHStageDisplayCue UUID="5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e04" displayName="All screens"
                               layoutUUID="5b0d7c1e-3a2f-4e6d-8c9b-0a1b2c3d4e05" layoutName="Band" actionType="2"/>
          </array>
        </BHDisplaySlide>
      </array>
    </BHSlideGrouping>
  </array>
</RVPresentationDocument>
"""


def slide_destination_cue(cue_pb2, cue_uuid, target):
    """A cue whose one action sends slides to the stage screens only or to every screen."""
    cue = cue_pb2.Cue()
    cue.uuid.string = cue_uuid
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_SLIDE_DESTINATION
    action.slide_destination.slide_target = target
    return cue


def migrated_cue(core, instance, presentation_pb2):
    """The first cue of the presentation tavMigrateDocument makes of LEGACY_STAGE_DISPLAY, or None."""
    with tempfile.TemporaryDirectory() as folder:
        legacy, output = os.path.join(folder, "legacy.pro6"), os.path.join(folder, "migrated.pro")
        with open(legacy, "w") as out:
            out.write(LEGACY_STAGE_DISPLAY)
        if core.tavMigrateDocument(instance, legacy.encode(), output.encode(), 0) != 0:
            return None
        with open(output, "rb") as data:
            presentation = presentation_pb2.Presentation.FromString(data.read())
    return presentation.cues[0] if presentation.cues else None


def slide_destination_records(logs):
    """The changes named by the slide destination usage records in the log, in order."""
    changes = []
    for line in logs:
        if line.startswith("Analytic Event: ") and "trigger_action_slide_destination" in line:
            changes.append(next((c for c in ("NO_CHANGE", "STAGE_ONLY", "STAGE_AUDIENCE") if f'"{c}"' in line), line))
    return changes


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    core = load_core(library)

    checks = Checks()
    expect = checks.expect

    host = Host()
    info = host.record()
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)) == 0)
    if not instance.value:
        print("FAIL: no instance")
        return 1

    def activate_next():
        handle = host.ready.get(timeout=10)
        expect(f"activate {handle}", core.tavTriggerActivateWithHandle(instance, handle) == 0)
        return handle

    # The display settings come first; everything else waits for them.
    workspace = workspace_pb2.TavimoWorkspace()
    screen = workspace.tav_screens.add()
    screen.uuid.string = "6f0c1f5e-2a7b-4d9e-9c1a-0a1b2c3d4e5f"
    screen.name = "Audience"
    workspace.live_audience_look.uuid.string = "3e1b7c9a-5d2f-4e8b-a1c3-9f8e7d6c5b4a"
    data = workspace.SerializeToString()
    look = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, look, data, len(data), 11) == 0)
    expect("workspace activated", activate_next() == look)
    expect("look on air", host.wait_for(("res", 12, 1, 3, look)))
    expect("workspace active", host.wait_for(("op", look, 2)))

    # A cue with one action: built, ready, active, completed.
    cue = cue_pb2.Cue()
    cue.uuid.string = "a4d3c2b1-0f9e-4d8c-b7a6-112233445566"
    cue.name = "Clear the slide"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_CLEAR
    action.clear.target_layer = action.clear.CLEAR_TARGET_LAYER_SLIDE
    handle = preroll(core, instance, cue, "preroll cue", expect)
    expect("cue built", host.wait_for(("op", handle, 0)))
    expect("cue activated", activate_next() == handle)
    expect("cue completed", host.wait_for(("op", handle, 3)))

    # A clear the core builds itself: the host learns its handle from the notices.
    expect("clear layer", core.tavTriggerClearLayerAction(instance, 0, 2, None) == 0)
    cleared = activate_next()
    expect("clear completed", host.wait_for(("op", cleared, 3)))

    core.tavDestroyInstance(instance)
    with host.lock:
        expect("shutdown complete logged", "Shutdown complete." in host.logs)
        ops = [h for h in host.heard if h[0] == "op" and h[1] == handle]
    expect(f"cue notices {ops}", [h[2] for h in ops] == [0, 1, 2, 3, 4])

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
