"""A hostile host written in Python over the exports: in each round, many threads make render views
with frame sinks of their own, preview, preroll and air media cues of an H.264 clip, read that clip's
metadata and pictures, enumerate the codecs (each a probe of the encoders) and ask for
identification, while the main thread destroys the instance at a random moment. As soon as the
destruction returns the host frees its sink records, marks its pixel buffers and counts every call it
still gets. Two rounds of three keep the core: the trigger controller's stop (in one of them the render
engine's too) is held past the shut-down's wait (the test core's seam), so that the views' threads
outlive the destruction. Nothing of the host's may be called, read or written once the destruction returned:
no frame, no log line, no operation or resource notice, no metadata or codec answer, no write into a
pixel buffer. A round whose render engine is not held shortens the shut-down's wait below what a metadata
read or a codec probe takes: nothing may be stopped beneath the calls still under way (under
ThreadSanitizer that shows as a race, elsewhere as a heap the engine's end corrupted).

usage: destroy_under_fire_host.py <test core library> <install folder> <proto folder> [rounds] [threads]
"""
import ctypes
import ctypes.util
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "triggering", "engine"))
from pyhost import scratch  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, Host, create_instance, load_core, load_schema, slide_engine_record,  # noqa: E402
                         workspace_on_air)
from pyhost.view import FrameSink, FrameWritten, declare_view_calls  # noqa: E402
from media_host import make_clip, media_cue  # noqa: E402

SCREEN = "3c1d5e7f-2a4b-4c6d-8e9f-0000000000a1"
CLIP_ID = "3c1d5e7f-2a4b-4c6d-8e9f-0000000000f1"
RENDER_ENGINE, TRIGGER = 2, 3  # controller indices
HELD_LIMIT_MS = 300
MAX_VIEWS = 3  # per thread
# Media cues per round: each prerolled player decodes ahead, and a round of sixteen threads unbounded
# would hold gigabytes of pictures; what this host looks for needs players running, not a backlog of them
# (the backlog host holds that players let go end).
MAX_CUES = 48
WIDTH, HEIGHT = 64, 36
MARK = 0x5A

libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.malloc.argtypes = [ctypes.c_size_t]
libc.malloc.restype = ctypes.c_void_p
libc.free.argtypes = [ctypes.c_void_p]


class Round:
    """What one round's host hears, and whether its destruction has returned."""

    def __init__(self):
        self.lock = threading.Lock()
        self.returned = False
        self.after = []  # what was called after the destruction returned
        self.frames = 0
        self.sinks = []  # (record, pixels) addresses from malloc, until freed
        self.stop = threading.Event()
        self.cues = 0

    def take_cue(self):
        with self.lock:
            self.cues += 1
            return self.cues <= MAX_CUES

    def heard(self, what):
        with self.lock:
            if self.returned:
                self.after.append(what)
            elif what == "frame":
                self.frames += 1


CURRENT = [Round()]


def on_frame(_user, record):
    # A view's last word (no record) is no frame; after the destruction returned it is as late as one.
    CURRENT[0].heard("frame" if record else "last word")


FRAME_WRITTEN = FrameWritten(on_frame)


class CountingHost(Host):
    def on_log(self, level, text, user):
        CURRENT[0].heard("log")
        # What the destruction gave up waiting for is printed: it tells a failure's round apart.
        if b"still running" in text or b"timed out" in text:
            print(f"core: {text.decode(errors='replace')}", flush=True)

    def on_operation(self, operation, state, user):
        CURRENT[0].heard("operation")
        super().on_operation(operation, state, user)

    def on_resource(self, resource, state, detail, user):
        CURRENT[0].heard("resource")
        super().on_resource(resource, state, detail, user)


def sink_record():
    """A sink record and its pixels from the C heap: the record's address."""
    record = libc.malloc(ctypes.sizeof(FrameSink))
    pixels = libc.malloc(WIDTH * HEIGHT * 4)
    ctypes.memset(pixels, 0, WIDTH * HEIGHT * 4)
    sink = FrameSink.from_address(record)
    sink.width, sink.height, sink.stride, sink.pixels = WIDTH, HEIGHT, WIDTH * 4, pixels
    sink.frame_written, sink.user = FRAME_WRITTEN, None
    return record


def new_sink(rnd):
    """A view's sink (record and pixels), noted in the round (none once its destruction has returned)."""
    record = sink_record()
    lent = (record, FrameSink.from_address(record).pixels)
    with rnd.lock:
        if rnd.returned:
            for block in lent:
                libc.free(block)
            return None
        rnd.sinks.append(lent)
    return lent


def take_back(rnd, lent):
    """Frees a sink the round still holds (the destruction's return may have taken it already)."""
    with rnd.lock:
        if lent not in rnd.sinks:
            return
        rnd.sinks.remove(lent)
    for block in lent:
        libc.free(block)


def on_metadata(_metadata, _length, _media, _user):
    CURRENT[0].heard("metadata")


def on_codecs(_codecs, _count, _user):
    CURRENT[0].heard("codecs")


METADATA_ANSWER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                   ctypes.c_void_p)(on_metadata)
CODECS_ANSWER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)(on_codecs)


def metadata_requests(metadata_pb2, clip):
    """The clip's facts with a picture: raw pixels and a PNG, at two moments."""
    requests = []
    for fmt, time_at in ((metadata_pb2.MediaMetadataRequestInfo.BUFFER_FORMAT_RAW, 1.0),
                         (metadata_pb2.MediaMetadataRequestInfo.BUFFER_FORMAT_PNG, 3.5)):
        request = metadata_pb2.MediaMetadataRequestInfo(file_path=clip, time=time_at, width=WIDTH, height=HEIGHT,
                                                        buffer_format=fmt)
        requests.append(request.SerializeToString())
    return requests


def worker(core, instance, rnd, cue_bytes, metadata, seed):
    rng = random.Random(seed)
    views = []
    while not rnd.stop.is_set():
        choice = rng.randrange(10)
        if (choice == 0 and len(views) < MAX_VIEWS) or not views:
            lent = new_sink(rnd)
            if lent is not None:
                view = core.tavCreateRenderView(instance, rng.randrange(2), lent[0], None)
                if view:
                    views.append((view, lent))
                else:
                    take_back(rnd, lent)  # never the engine's
        elif choice <= 1:
            view, lent = views.pop(rng.randrange(len(views)))
            # A destroyed view's sink is the host's again at once.
            if core.tavDestroyRenderView(instance, view) == 0:
                take_back(rnd, lent)
        elif choice == 2:
            # A preview's target is the host's only during the call.
            target = sink_record()
            core.tavRenderPreview(instance, rng.randrange(2), target, WIDTH, HEIGHT)
            libc.free(FrameSink.from_address(target).pixels)
            libc.free(target)
        elif choice == 3 and rnd.take_cue():
            data = cue_bytes
            handle = core.tavAcquireTriggerHandle(instance)
            if core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0 and rng.random() < 0.5:
                core.tavTriggerActivateWithHandle(instance, handle)
        elif choice == 4:
            core.tavIdentifyScreens(instance)
        elif choice == 5:
            core.tavDisableScreenIdentification(instance)
        elif choice == 6:
            (core.tavIdentifyLook if rng.random() < 0.5 else core.tavDisableLookIdentification)(instance)
        elif choice == 7:
            request = rng.choice(metadata)
            core.tavGetMediaMetadata(instance, request, len(request), rng.randrange(2), rng.randrange(2), None,
                                     METADATA_ANSWER)
        elif choice == 8:
            core.tavEnumerateAvailableCodecs(instance, CODECS_ANSWER, None)
        time.sleep(rng.uniform(0, 0.01))


def run_round(core, library, install, schema, clip, index, threads, expect):
    cue_pb2, workspace_pb2, flags_pb2, metadata_pb2 = schema
    # Three kinds of round in turn: a freed core; a kept core whose render engine and trigger controller
    # stop late; a kept core whose trigger controller alone stops late, so that the shut-down's short wait
    # gives up on calls still under way (a metadata read, a codec probe) while the render engine is free
    # to stop: it must not stop beneath them.
    kind = index % 3
    kept = kind != 0
    held = [0, (1 << RENDER_ENGINE) | (1 << TRIGGER), 1 << TRIGGER][kind]
    what = f"round {index} ({['freed core', 'kept core', 'kept core, engine not held'][kind]})"
    rnd = Round()
    CURRENT[0] = rnd
    core.tavtest_HoldStops(held, HELD_LIMIT_MS)
    host = CountingHost()
    info, flag_bytes = slide_engine_record(host, flags_pb2)
    instance = create_instance(core, info, library, install)
    if not expect(f"{what}: instance", instance is not None):
        return
    workspace_on_air(core, host, instance, workspace_pb2, SCREEN, lambda w, ok: expect(f"{what}: {w}", ok))
    cue_bytes = media_cue(cue_pb2, CLIP_ID, clip, "video", 0.0).SerializeToString()
    metadata = metadata_requests(metadata_pb2, clip)
    workers = [threading.Thread(target=worker, args=(core, instance, rnd, cue_bytes, metadata, index * 100 + t))
               for t in range(threads)]
    for w in workers:
        w.start()
    time.sleep(random.uniform(0.3, 2.5))
    began = time.monotonic()
    core.tavDestroyInstance(instance)
    destroy_s = time.monotonic() - began
    with rnd.lock:
        rnd.returned = True
        sinks, rnd.sinks = rnd.sinks, []
    # The host lets go of what it lent: the records go back to the heap, the pixels are marked.
    for record, pixels in sinks:
        ctypes.memset(record, 0, ctypes.sizeof(FrameSink))
        libc.free(record)
        ctypes.memset(pixels, MARK, WIDTH * HEIGHT * 4)
    rnd.stop.set()
    for w in workers:
        w.join()
    # A freed core's destruction may also have left its stops for after the calls it gave up on: each
    # round ends with no core waiting on a stop, so that none is still stopping when the host exits.
    expect(f"{what}: the held stops return and the core is let go",
           core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    if kept:
        core.tavtest_HoldStops(0, 0)
    # A view thread that wrote on would have changed a mark by now (a kept core's views ran meanwhile).
    time.sleep(0.2)
    written = sum(1 for _, pixels in sinks if ctypes.string_at(pixels, WIDTH * HEIGHT * 4) !=
                  bytes([MARK]) * (WIDTH * HEIGHT * 4))
    for _, pixels in sinks:
        libc.free(pixels)
    # The destruction's length is printed, not checked: on loaded cores any length may be right.
    print(f"{what}: {len(sinks)} sinks, {rnd.frames} frames before the destruction returned, "
          f"{len(rnd.after)} calls after it, destroyed in {destroy_s:.1f} s", flush=True)
    expect(f"{what}: calls after the destruction returned: {sorted(set(rnd.after))} ({len(rnd.after)})",
           not rnd.after)
    expect(f"{what}: pixel buffers written after the destruction returned ({written})", written == 0)
    del flag_bytes, info


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    threads = int(sys.argv[5]) if len(sys.argv) > 5 else 16
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    import mediaMetadata_pb2  # noqa: E402
    core = load_core(library)
    declare_view_calls(core)
    core.tavRenderPreview.restype = ctypes.c_int32
    core.tavtest_HoldStops.argtypes = [ctypes.c_uint32, ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.argtypes = [ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.restype = ctypes.c_int32
    core.tavGetMediaMetadata.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32,
                                         ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p]
    core.tavEnumerateAvailableCodecs.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    for name in ("tavIdentifyScreens", "tavDisableScreenIdentification", "tavIdentifyLook",
                 "tavDisableLookIdentification"):
        getattr(core, name).argtypes = [ctypes.c_void_p]
    checks = Checks(echo="FAIL:")
    clip = make_clip(scratch.folder())
    random.seed(int(os.environ.get("DESTROY_UNDER_FIRE_SEED", time.time_ns() % 100000)))
    for index in range(rounds):
        run_round(core, library, install, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2, mediaMetadata_pb2), clip, index,
                  threads, checks.expect)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
