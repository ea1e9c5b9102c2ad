"""A windowless host written in Python over libTavCore.so's exports, asking for Direct3D: the core
says once that it runs on OpenGL instead; the render clock's sources are listed, chosen and watched
through the clock-source exports as the engine offers them before and after a workspace; the
engine's nine NDI output modes are listed; a media action's picture is shown in the inspector and
cleared from it.

usage: clock_source_host.py <core library> <proto folder>
"""
import ctypes
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import Host, load_core, load_schema, one_screen_workspace, point_at  # noqa: E402
from pyhost import scratch  # noqa: E402

MODE, SEND_DATA_RESPONSE = 16, 272  # offsets in the creation record
DIRECT3D = 2
FALLBACK_LINE = "Direct3D is not built on this platform: the render engine runs on OpenGL"
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000002"
MessageFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
ContextFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
ModeFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class ModeInfo(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("frameRate", ctypes.c_float),
                ("interlaced", ctypes.c_int32), ("name", ctypes.c_char * 64)]


NDI_MODES = [(1280, 720, 59.94, 0), (1920, 1080, 30.0, 0), (1920, 1080, 50.0, 0), (1920, 1080, 59.94, 0),
             (1920, 1080, 60.0, 0), (3840, 2160, 25.0, 0), (3840, 2160, 30.0, 0), (3840, 2160, 50.0, 0),
             (3840, 2160, 60.0, 0)]


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    _, workspace_pb2 = load_schema(proto_dir)
    import action_pb2  # noqa: E402  (made by load_schema)
    import tavClockSource_pb2  # noqa: E402
    import tavCore_pb2  # noqa: E402
    # The documents' drive C: is a scratch folder holding the picture to inspect.
    media = scratch.folder()
    os.environ["TAV_DRIVE_MAP"] = f"C:={media}"
    subprocess.run(["convert", "-size", "64x36", "xc:#20C040", os.path.join(media, "still.png")], check=True)
    Source = tavClockSource_pb2.TavClockSource
    core = load_core(library)
    core.tavEnumerateClockSources.argtypes = [ctypes.c_void_p, ctypes.c_void_p, MessageFn]
    core.tavSetClockSource.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32]
    core.tavAddClockSourceChangedCallback.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ContextFn]
    core.tavRemoveClockSourceChangedCallback.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    core.tavInspectAction.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavEnumerateAvailableNDIModes.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ModeFn]

    checks = Checks()
    expect = checks.expect

    handled, changes = [], []
    changed = threading.Condition()

    def on_response(user, data, length):
        message = tavCore_pb2.SendDataResponse()
        message.ParseFromString(ctypes.string_at(data, length))
        handled.append(message.handled_exception.description)

    def on_change(context):
        with changed:
            changes.append(context)
            changed.notify_all()

    response_fn, change_fn = ResponseFn(on_response), ContextFn(on_change)
    host = Host()
    info = host.record()
    ctypes.c_int32.from_buffer(info, MODE).value = DIRECT3D
    point_at(info, SEND_DATA_RESPONSE, response_fn)
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    if not expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)) == 0) or not instance:
        print("FAIL: no instance")
        return 1
    with host.lock:
        fallbacks = sum(FALLBACK_LINE in line for line in host.logs)
    expect(f"one line says the engine runs on OpenGL ({fallbacks})", fallbacks == 1)

    def sources():
        listed = []

        def each(data, length, user):
            source = Source()
            source.ParseFromString(ctypes.string_at(data, length))
            listed.append(source)
        result = core.tavEnumerateClockSources(instance, None, MessageFn(each))
        expect(f"enumeration answers 0 ({result})", result == 0)
        return listed

    # The engine's NDI output modes, one record a call.
    modes = []

    def each_mode(mode, user):
        record = ctypes.cast(mode, ctypes.POINTER(ModeInfo)).contents
        modes.append((record.width, record.height, round(record.frameRate, 2), record.interlaced))

    expect("NDI modes listed", core.tavEnumerateAvailableNDIModes(instance, None, ModeFn(each_mode)) == 0)
    expect(f"nine NDI modes ({modes})", modes == NDI_MODES)
    expect("no function is refused", core.tavEnumerateAvailableNDIModes(instance, None, ModeFn()) == -1)

    context = ctypes.c_void_p(0x5EC0)
    expect("observer added", core.tavAddClockSourceChangedCallback(instance, context, change_fn) == 0)
    before = sources()

    # A workspace whose screen has an output the engine adds as a source of its render clock.
    data = one_screen_workspace(workspace_pb2, SCREEN, "python-clock-output").SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0)
    expect("workspace ready", host.ready.get(timeout=20) == settings)
    expect("workspace activated", core.tavTriggerActivateWithHandle(instance, settings) == 0)
    expect("workspace active", host.wait_for(("op", settings, 2), 20))
    after = sources()
    print("sources before:", [(s.name, s.type) for s in before], "after:", [(s.name, s.type) for s in after])
    for source in after:
        expect(f"{source.name}: a known kind", source.type in (Source.TYPE_INPUT, Source.TYPE_OUTPUT))
        expect(f"{source.name}: named and identified", source.name != "" and source.uuid != "")
    if [s.SerializeToString() for s in before] != [s.SerializeToString() for s in after]:
        with changed:
            heard = changed.wait_for(lambda: changes, 20)
        expect(f"the observer hears the sources change with its context ({changes})",
               heard and changes[0] == context.value)

    chosen = after[0] if after else Source(uuid="7a0e5c3d-4b2f-4c1a-9e8d-0000000000ff", name="gone",
                                           type=Source.TYPE_OUTPUT)
    data = chosen.SerializeToString()
    expect("a source is chosen", core.tavSetClockSource(instance, data, len(data)) == 0)
    expect("no report for a known kind", "Unknown value for clock source type" not in handled)
    expect("bytes that do not parse", core.tavSetClockSource(instance, b"\xff\xff\xff", 3) == -1)
    unknown = Source(uuid=chosen.uuid, name=chosen.name, type=Source.TYPE_UNKOWN).SerializeToString()
    expect("an unknown kind is still chosen", core.tavSetClockSource(instance, unknown, len(unknown)) == 0)
    deadline = time.monotonic() + 20
    while "Unknown value for clock source type" not in handled and time.monotonic() < deadline:
        time.sleep(0.01)
    expect(f"an unknown kind is reported ({handled})", "Unknown value for clock source type" in handled)
    expect("observer removed", core.tavRemoveClockSourceChangedCallback(instance, context) == 0)

    def inspect(url, kind):
        action = action_pb2.Action(type=action_pb2.Action.ACTION_TYPE_MEDIA)
        element = action.media.element
        element.url.absolute_string, element.url.platform = url, element.url.PLATFORM_WIN32
        if kind:
            getattr(element, kind).SetInParent()
        data = action.SerializeToString()
        return core.tavInspectAction(instance, data, len(data))

    clear = action_pb2.Action(type=action_pb2.Action.ACTION_TYPE_CLEAR).SerializeToString()
    expect("a clear is not inspected", core.tavInspectAction(instance, clear, len(clear)) == -1)
    expect("a missing picture does not resolve", inspect("file:///C:/gone.png", "image") == -7)
    expect("untyped media is not inspected", inspect("file:///C:/still.png", None) == -1000000000)
    expect("the picture is inspected", inspect("file:///C:/still.png", "image") == 0)
    expect("the inspector is cleared", core.tavTriggerClearLayerAction(instance, 0, 11, None) == 0)

    core.tavDestroyInstance(instance)
    expect("no instance is refused", core.tavEnumerateClockSources(None, None, MessageFn()) == -1)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
