"""A host written in Python: loads libTavCore.so through ctypes, sends a workspace and a cue through the
trigger exports, activates every operation once it is ready (as a host does), and checks what the
core tells it through OperationStateChanged and ResourceStateChanged, read as the 48- and 88-byte
records of the host interface.

usage: trigger_host.py <core library> <proto folder>
"""
import ctypes
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import uuid

# A sanitizer build preloads its runtime for this interpreter only, not for the tools it
# runs (ImageMagick, ffmpeg, protoc): convert crashes under it. Its core runs several times slower:
# waits for the core's notices get the factor its test time-outs get.
PATIENCE = 4 if os.environ.pop("LD_PRELOAD", None) else 1

CREATE_INFO_SIZE = 312
LOG, TRIGGER_TRANSFER, OPERATION_STATE, RESOURCE_STATE = 48, 64, 96, 112  # offsets in the creation record
MODE, FEATURE_FLAGS, FEATURE_FLAGS_LENGTH = 16, 296, 304
UPDATED = 2  # resource state
PRESENTATION_LAYER, SLIDES_ON_STAGE_ONLY = 2, 3  # the layer and payload kind of the stage-only switch


class ClientContext(ctypes.Structure):
    _fields_ = [("cue", ctypes.c_ubyte * 16), ("action", ctypes.c_ubyte * 16), ("client_data", ctypes.c_uint64),
                ("handle", ctypes.c_uint64)]


class ResourceHostRecord(ctypes.Structure):
    _fields_ = [("resource", ctypes.c_ubyte * 16), ("host_type", ctypes.c_int32), ("layer", ctypes.c_int32),
                ("slot_key", ctypes.c_ubyte * 16), ("owner", ClientContext)]


assert ctypes.sizeof(ClientContext) == 48
assert ctypes.sizeof(ResourceHostRecord) == 88

LogFn = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)
TransferFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
OperationFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
ResourceFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)


def load_schema(proto_dir):
    out = tempfile.mkdtemp()
    protos = [f for f in os.listdir(proto_dir) if f.endswith(".proto")]
    subprocess.run(["protoc", "-I", proto_dir, f"--python_out={out}"] + protos, check=True)
    sys.path.insert(0, out)
    import cue_pb2  # noqa: E402
    import tavworkspace_pb2  # noqa: E402
    return cue_pb2, tavworkspace_pb2


class Host:
    def __init__(self):
        self.lock = threading.Condition()
        # ("op", handle, state), ("res", layer, state, host type, owner handle) or, for an update with
        # its 16-byte payload, ("upd", layer, payload kind, payload value)
        self.heard = []
        self.resources = []  # (resource UUID, state, host type, layer, owner handle)
        self.logs = []
        self.ready = queue.Queue()
        self.callbacks = [LogFn(self.on_log), TransferFn(lambda *a: None), OperationFn(self.on_operation),
                          ResourceFn(self.on_resource)]

    def on_log(self, level, text, user):
        with self.lock:
            self.logs.append(text.decode())

    def on_operation(self, operation, state, user):
        context = ClientContext.from_address(operation)
        with self.lock:
            self.heard.append(("op", context.handle, state))
            self.lock.notify_all()
        if state == 1:
            self.ready.put(context.handle)

    def on_resource(self, resource, state, detail, user):
        record = ResourceHostRecord.from_address(resource)
        with self.lock:
            self.heard.append(("res", record.layer, state, record.host_type, record.owner.handle))
            if state == UPDATED and detail:
                kind, value = (ctypes.c_uint32 * 2).from_address(detail)
                self.heard.append(("upd", record.layer, kind, value))
            self.resources.append((str(uuid.UUID(bytes_le=bytes(record.resource))), state, record.host_type,
                                   record.layer, record.owner.handle))
            self.lock.notify_all()

    def wait_for(self, event, limit=10.0):
        deadline = time.monotonic() + limit
        with self.lock:
            while event not in self.heard:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def wait_for_resource(self, prefix, limit=10.0):
        """Waits for a resource notice whose first fields are `prefix`."""
        deadline = time.monotonic() + limit
        with self.lock:
            while not any(r[:len(prefix)] == prefix for r in self.resources):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def record(self):
        info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
        for offset, callback in zip((LOG, TRIGGER_TRANSFER, OPERATION_STATE, RESOURCE_STATE), self.callbacks):
            ctypes.c_void_p.from_buffer(info, offset).value = ctypes.cast(callback, ctypes.c_void_p).value
        return info


def slide_engine_record(host, feature_flags_pb2, core_draws=True):
    """The creation record of an OpenGL engine (mode 2) that draws slides itself (with `core_draws` false,
    leaves them to the host, layer by layer), and the flag bytes it points at: keep them alive as long as
    the record."""
    info = host.record()
    ctypes.c_int32.from_buffer(info, MODE).value = 2
    flags = feature_flags_pb2.ResolvedFeatureFlags(core_slide_rendering=core_draws).SerializeToString()
    flag_bytes = ctypes.create_string_buffer(flags, max(len(flags), 1))
    ctypes.c_void_p.from_buffer(info, FEATURE_FLAGS).value = ctypes.cast(flag_bytes, ctypes.c_void_p).value
    ctypes.c_int32.from_buffer(info, FEATURE_FLAGS_LENGTH).value = len(flags)
    return info, flag_bytes


def create_instance(core, info, library, install=None):
    """The instance made from the record, installed in `install` (the folder of its resources; by default
    beside the library), or None."""
    instance = ctypes.c_void_p()
    install = os.path.abspath(install or os.path.dirname(os.path.abspath(library))).encode()
    if core.tavCreateInstance(info, install, ctypes.byref(instance)) != 0 or not instance:
        return None
    return instance


def install_with_ark(libraries, ark):
    """A folder of links to the build's library folder (shaders, effects) and its misc.ark (the engine's
    diagnostic fonts and meter pictures), which the build keeps apart: install the core there."""
    install = tempfile.mkdtemp()
    for name in os.listdir(libraries):
        os.symlink(os.path.join(os.path.abspath(libraries), name), os.path.join(install, name))
    if not os.path.exists(os.path.join(install, "misc.ark")):
        os.symlink(os.path.abspath(ark), os.path.join(install, "misc.ark"))
    return install


def goes_on_air(core, host, instance, handle, what, expect):
    """Waits for the operation to be ready, activates it and waits until it is active, as a host does."""
    try:
        ready = host.ready.get(timeout=20 * PATIENCE)
    except queue.Empty:
        ready = None
    return (expect(f"{what} ready", ready == handle) and
            expect(f"{what} activated", core.tavTriggerActivateWithHandle(instance, handle) == 0) and
            expect(f"{what} active", host.wait_for(("op", handle, 2), 20 * PATIENCE)))


def one_screen_workspace(workspace_pb2, screen_uuid, render_id):
    """A workspace of one 1920x1080 audience screen shown on the output `render_id`."""
    workspace = workspace_pb2.TavimoWorkspace()
    screen = workspace.tav_screens.add()
    screen.name = "Main Screen"
    screen.screen_type = screen.SCREEN_TYPE_AUDIENCE
    screen.uuid.string = screen_uuid
    physical = screen.arrangement_single.screens.add()
    physical.bounds.size.width, physical.bounds.size.height = 1920, 1080
    physical.subscreen_unit_rect.size.width = physical.subscreen_unit_rect.size.height = 1
    physical.output_display.render_id = render_id
    physical.output_display.mode.width, physical.output_display.mode.height = 1920, 1080
    return workspace


def add_slide(cue, slide_uuid):
    """Adds a full-HD slide without elements as the cue's action; gives the slide message."""
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    slide = action.slide.presentation.base_slide
    slide.uuid.string = slide_uuid
    slide.size.width, slide.size.height = 1920, 1080
    return slide


def report(failures):
    """Prints the failures and gives the exit status."""
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


def load_core(library):
    """The core with the signatures of its instance and trigger exports."""
    core = ctypes.CDLL(library)
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavAcquireTriggerHandle.argtypes = [ctypes.c_void_p]
    core.tavAcquireTriggerHandle.restype = ctypes.c_int64
    core.tavTriggerWorkspace.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_int32,
                                         ctypes.c_uint64]
    core.tavTriggerPrerollCue.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_int32,
                                          ctypes.c_char_p, ctypes.c_int32, ctypes.c_uint64]
    core.tavTriggerActivateWithHandle.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
    core.tavTriggerClearLayerAction.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
    core.tavMigrateDocument.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    return core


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

    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)
        return ok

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
    data = cue.SerializeToString()
    handle = core.tavAcquireTriggerHandle(instance)
    expect("preroll cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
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

    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
