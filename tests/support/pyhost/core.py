"""libTavCore.so for a Python host: the creation record and the callbacks it points at (`Host` keeps what
the core tells it through OperationStateChanged and ResourceStateChanged, read as the 48- and 88-byte records
of the host interface), the instance and trigger exports' signatures, and the steps every engine host takes:
an instance, a workspace of one screen on air, a cue prerolled and put on air, the tear-down.
"""
import atexit
import ctypes
import os
import queue
import sys
import threading
import time
import uuid

from pyhost import sanitizer, scratch
from pyhost.schema import load_schema

# The tools a host runs must not get a sanitizer's preloaded runtime. Under one the core runs several
# times slower: waits for the core's notices get the factor its test time-outs get.
PATIENCE = 4 if sanitizer.drop_preload() else 1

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

    def wait_until(self, heard, limit=10.0):
        """Waits until `heard()` holds, asked under the lock whenever the core told the host something."""
        deadline = time.monotonic() + limit
        with self.lock:
            while not heard():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def wait_for(self, event, limit=10.0):
        return self.wait_until(lambda: event in self.heard, limit)

    def wait_for_resource(self, prefix, limit=10.0):
        """Waits for a resource notice whose first fields are `prefix`."""
        return self.wait_until(lambda: any(r[:len(prefix)] == prefix for r in self.resources), limit)

    def record(self):
        info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
        for offset, callback in zip((LOG, TRIGGER_TRANSFER, OPERATION_STATE, RESOURCE_STATE), self.callbacks):
            point_at(info, offset, callback)
        return info


def point_at(info, offset, pointer):
    """Sets the creation record's pointer field at `offset` to a ctypes callback or buffer."""
    ctypes.c_void_p.from_buffer(info, offset).value = ctypes.cast(pointer, ctypes.c_void_p).value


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


class SlideEngine:
    """A Host and the instance of slide_engine_record's engine made for it, with more of the creation
    record's pointers set (`pointers`: (offset, callback) pairs); `instance` is None when the core made none
    (noted as "create"). It keeps the record and its flag bytes as long as it lives."""

    def __init__(self, core, library, feature_flags_pb2, expect, core_draws=True, pointers=(), install=None):
        self.core, self.expect = core, expect
        self.host = Host()
        self.info, self.flag_bytes = slide_engine_record(self.host, feature_flags_pb2, core_draws)
        for offset, pointer in pointers:
            point_at(self.info, offset, pointer)
        self.instance = create_instance(core, self.info, library, install)
        expect("create", self.instance is not None)

    def goes_on_air(self, handle, what):
        return goes_on_air(self.core, self.host, self.instance, handle, what, self.expect)


# The instances made here, with their core's destroy, destroyed again as the interpreter begins to leave:
# a host that leaves with an instance alive or still being destroyed on a thread of its own (a daemon
# thread's destroy, the end of the main script, sys.exit, an uncaught exception) would have the core call its
# callbacks while the interpreter finalizes, which crashes it. Python's atexit handlers run before that; the
# destroy of an instance already destroyed answers at once, and one under way on another thread is joined.
_MADE = []
_MADE_LOCK = threading.Lock()


@atexit.register
def _destroy_made():
    with _MADE_LOCK:
        made = list(reversed(_MADE))
        _MADE.clear()
    for destroy, instance in made:
        destroy(instance)


def create_instance(core, info, library, install=None):
    """The instance made from the record, installed in `install` (the folder of its resources; by default
    beside the library), or None. One still alive as the host leaves is destroyed then."""
    instance = ctypes.c_void_p()
    install = os.path.abspath(install or os.path.dirname(os.path.abspath(library))).encode()
    if core.tavCreateInstance(info, install, ctypes.byref(instance)) != 0 or not instance:
        return None
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    with _MADE_LOCK:
        _MADE.append((core.tavDestroyInstance, ctypes.c_void_p(instance.value)))
    return instance


def install_with_ark(libraries, ark):
    """A folder of links to the build's library folder (shaders, effects) and its misc.ark (the engine's
    diagnostic fonts and meter pictures), which the build keeps apart: install the core there."""
    install = scratch.folder("install-")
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


def rectangle_shape(element, element_uuid, x, y, w, h, opacity=1):
    """Makes the slide element a rectangle of that place and size; gives it, for its fill."""
    element.uuid.string = element_uuid
    element.opacity = opacity
    element.bounds.origin.x, element.bounds.origin.y = x, y
    element.bounds.size.width, element.bounds.size.height = w, h
    element.path.closed = True
    element.path.shape.type = element.path.shape.TYPE_RECTANGLE
    return element


def red_rectangle_cue(cue_pb2, width, height):
    """A cue of one full-HD slide without a background of its own: a red rectangle of width x height at its
    top left, the UUIDs new."""
    cue = cue_pb2.Cue()
    cue.uuid.string = str(uuid.uuid4())
    slide = add_slide(cue, str(uuid.uuid4()))
    fill = rectangle_shape(slide.elements.add().element, str(uuid.uuid4()), 0, 0, width, height).fill
    fill.enable = True
    fill.color.red = fill.color.alpha = 1
    return cue


def colour_slide_cue(cue_pb2, prefix, rgb):
    """A cue of one full-HD slide filled with `rgb` (0..1 each), its UUIDs `prefix` (28 hex digits of a UUID
    with its dashes) and "c0", "b1", "b2"."""
    cue = cue_pb2.Cue()
    cue.uuid.string = prefix + "c0"
    slide = add_slide(cue, prefix + "b1")
    element = rectangle_shape(slide.elements.add().element, prefix + "b2", 0, 0, 1920, 1080)
    element.fill.enable = True
    element.fill.color.red, element.fill.color.green, element.fill.color.blue = rgb
    element.fill.color.alpha = 1
    return cue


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
    core.tavControlTransport.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    return core


def send_transport(core, instance, tavCore_pb2, layer, what, **fields):
    """Sends one transport command to a layer, `what` the command's field and `fields` its values:
    send_transport(..., "pause") or send_transport(..., "jump_to_time", time=2.0). Gives the export's answer."""
    message = tavCore_pb2.ControlTransport()
    command = getattr(message, what)
    for field, value in fields.items():
        setattr(command, field, value)
    if not fields:
        command.SetInParent()
    data = message.SerializeToString()
    return core.tavControlTransport(instance, layer, data, len(data))


def trigger_workspace(core, instance, workspace_pb2, screen_uuid, expect):
    """Triggers a workspace of one audience screen on the output "python-output"; gives its handle."""
    data = one_screen_workspace(workspace_pb2, screen_uuid, "python-output").SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0)
    return settings


def workspace_on_air(core, host, instance, workspace_pb2, screen_uuid, expect):
    """That workspace triggered and put on air; True when it is active."""
    settings = trigger_workspace(core, instance, workspace_pb2, screen_uuid, expect)
    return goes_on_air(core, host, instance, settings, "workspace", expect)


def shows_one_screen(core, host, instance, view, workspace_pb2, screen_uuid, expect):
    """The workspace of one screen on air, and that screen in the view's sidebar preview; True when every
    step went."""
    return workspace_on_air(core, host, instance, workspace_pb2, screen_uuid, expect) and \
        expect("sidebar screen", view.show_screen(screen_uuid))


def preroll(core, instance, cue, what, expect):
    """Triggers the cue message on a new handle and gives the handle."""
    data = cue.SerializeToString()
    handle = core.tavAcquireTriggerHandle(instance)
    expect(what, core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
    return handle


def close(core, instance, view, expect):
    """Destroys the view, when there is one, then the instance."""
    if view.view:
        expect("view destroyed", view.close())
    core.tavDestroyInstance(instance)


def host_start():
    """The opening of a host's main, `<core library> <proto folder>` on its command line: the schema and the
    core loaded, the checks and a scratch folder made. Gives (core, library, (cue_pb2, workspace_pb2,
    tavCoreFeatureFlags_pb2), checks, folder)."""
    from pyhost.checks import Checks
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    return core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), Checks(), scratch.folder()


def engine_case_main(run_case, cases, limit_s):
    """The main of a host whose cases each run in a process of their own, under a time-out of their own:
    `<core library> <proto folder> [case]`. Without a case, runs each of `cases` so; with one, runs
    `run_case(core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), case, expect)`. Gives the
    exit status."""
    from pyhost.checks import Checks
    library, proto_dir = sys.argv[1], sys.argv[2]
    case = sys.argv[3] if len(sys.argv) > 3 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        sanitizer.run_cases(checks, sys.argv[:3], tuple(cases), limit_s)
        return checks.report()
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    run_case(core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), case, checks.expect)
    return checks.report()


def one_screen_host_main(screen_uuid, width, height, run, pointers=(), on_view=None):
    """The main of a host with one audience screen and a sidebar view of width x height: the instance made
    with the creation record's `pointers` (SlideEngine's) set too, `on_view(view)` once the view is made
    (before the workspace is triggered: a frame hook set there hears every picture the view presents), and
    once the screen shows, `run(core, instance, host, goes_on_air, view, (cue_pb2, workspace_pb2), folder, expect)`;
    then the view and the instance closed. Gives the exit status."""
    from pyhost.view import open_view
    core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), checks, folder = host_start()
    expect = checks.expect
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, pointers=pointers)
    if engine.instance is None:
        return checks.report()
    view = open_view(core, engine.instance, width, height, expect)
    if on_view is not None:
        on_view(view)
    if shows_one_screen(core, engine.host, engine.instance, view, workspace_pb2, screen_uuid, expect):
        run(core, engine.instance, engine.host, engine.goes_on_air, view, (cue_pb2, workspace_pb2), folder, expect)
    close(core, engine.instance, view, expect)
    return checks.report()
