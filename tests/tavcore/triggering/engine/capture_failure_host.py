"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen showing a slide, recording it with capture cues (the preset of
capture_host.py) where the recording cannot be written:

- a volume that fills up while it records: once the file has its first fragments, the host's own process
  may write no more than a few kilobytes more to any file (RLIMIT_FSIZE, SIGXFSZ ignored, so a write past
  it fails with EFBIG as a full disk's does with ENOSPC). The ScreenCaptureStatusChanged callback must say
  3 (error) after 1 (active), the last status must say 3, the log must tell of the failed write in one
  line, and ffprobe must read the frames written before it;
- a folder whose files take no bytes at all (the limit at 0 from the start, as a read-only folder):
  the host hears status 3 and the log names the file;
- a folder that cannot be resolved (a path below a regular file): the start cue fails or the host hears
  status 3, and the log names the folder.

usage: capture_failure_host.py <core library> <proto folder>
"""
import ctypes
import glob
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost import scratch as scratches  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, close, trigger_workspace  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from capture_host import CAPTURE_STATUS, SCREEN, Statuses, capture_cue, recording_folder, recording_settings, \
    slide_cue  # noqa: E402

ACTIVE, ERROR, FAILED_OPERATION = 1, 3, 4
ROOM = 8192  # bytes a file may grow by once the volume is "full"


def limit_file_size(limit):
    """Lets this process write files up to `limit` bytes (None: no limit of ours)."""
    _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    if limit is not None and hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_FSIZE, (hard if limit is None else limit, hard))


def readable_frames(path):
    """The video frames ffprobe reads in the file, or -1 when it cannot read it."""
    shown = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True)
    try:
        return int(shown.stdout.split()[0]) if shown.returncode == 0 else -1
    except (IndexError, ValueError):
        return -1


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    # A write past the file size limit fails with EFBIG instead of ending the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    checks = Checks()
    expect = checks.expect
    scratch = scratches.folder()
    full = recording_folder()
    if not expect("a volume that passes the disk rule", full is not None):
        return checks.report()
    blocked = scratches.folder(prefix="capture-blocked-", dir=os.path.dirname(full))
    not_a_folder = os.path.join(scratch, "notes.txt")
    with open(not_a_folder, "w") as out:
        out.write("a file, not a folder\n")

    statuses = Statuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((CAPTURE_STATUS, statuses.callback),))
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()
    view = open_view(core, instance, 320, 180, expect)
    settings = trigger_workspace(core, instance, workspace_pb2, SCREEN, expect)
    on_air = goes_on_air(settings, "workspace") and expect("sidebar screen", view.show_screen(SCREEN))
    if on_air:
        data = slide_cue(cue_pb2).SerializeToString()
        slide = core.tavAcquireTriggerHandle(instance)
        expect("slide cue", core.tavTriggerPrerollCue(instance, slide, data, len(data), None, 0, 0) == 0)
        on_air = goes_on_air(slide, "slide cue")

    def logged(since, *words):
        with host.lock:
            return [line for line in host.logs[since:] if all(w in line for w in words)]

    def start(what, folder):
        """Stores the preset for the folder and puts a capture start cue on air; the index of the first status
        and of the first log line of this case, and the cue's handle (None when it went nowhere)."""
        data = recording_settings(tavCore_pb2, recording_pb2, folder).SerializeToString()
        expect(f"{what}: recording settings", core.tavSendData(instance, data, len(data)) == 0)
        heard, since = len(statuses.all()), len(host.logs)
        data = capture_cue(cue_pb2, True).SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect(f"{what}: start cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        return heard, since, handle

    def operation_state(handle, states, limit):
        """The first of `states` the operation reaches within the limit, or None."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with host.lock:
                reached = [e[2] for e in host.heard if e[:2] == ("op", handle) and e[2] in states]
            if reached:
                return reached[0]
            time.sleep(0.02)
        return None

    def activate(handle):
        """Activates the operation once it is ready (taking its turn in the ready queue); False when it failed."""
        if operation_state(handle, (1, FAILED_OPERATION), 20) != 1:
            return False
        host.ready.get(timeout=5)
        return core.tavTriggerActivateWithHandle(instance, handle) == 0

    def statuses_since(heard, test, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if any(test(h) for h in statuses.all()[heard:]):
                return True
            time.sleep(0.05)
        return False

    def stop():
        """A capture stop cue, whether or not a capture runs (nothing is expected of it)."""
        data = capture_cue(cue_pb2, False).SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        if core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0 and activate(handle):
            operation_state(handle, (2, 3, FAILED_OPERATION), 20)

    if on_air:
        # A volume that fills up while it records.
        what = "a full volume"
        heard, since, handle = start(what, full)
        if expect(f"{what}: start cue on air", activate(handle)):
            expect(f"{what}: the capture runs", statuses_since(heard, lambda h: h[1] == ACTIVE, 30))
            files = []
            deadline = time.monotonic() + 60
            # Two fragments of a second written: the file holds frames to read back.
            while time.monotonic() < deadline and not (files and os.path.getsize(files[0]) > 0 and
                                                        statuses.all()[-1][2] >= 2.5):
                files = glob.glob(os.path.join(full, "*.mp4"))
                time.sleep(0.05)
            if expect(f"{what}: a file being written ({os.listdir(full)})", len(files) == 1):
                limit_file_size(os.path.getsize(files[0]) + ROOM)
                failed = statuses_since(heard, lambda h: h[1] == ERROR, 60)
                limit_file_size(None)
                expect(f"{what}: the host hears the failure", failed)
                # The core stops the recording; its last word of it is the failure.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and statuses.all()[-1][1] != ERROR:
                    time.sleep(0.05)
                mine = statuses.all()[heard:]
                expect(f"{what}: the last status says error ({[s[1] for s in mine][-5:]})",
                       mine and mine[-1][1] == ERROR)
                time.sleep(1.0)  # the packets that would have followed the failure
                failures = logged(since, "failed")
                expect(f"{what}: one log line tells of the failed write ({failures})",
                       len(failures) == 1 and os.path.basename(files[0]) in failures[0])
                frames = readable_frames(files[0])
                expect(f"{what}: ffprobe reads the frames written before it ({frames})", frames >= 25)
            stop()
        limit_file_size(None)

        # A folder whose files take no bytes, and one that cannot be resolved.
        for what, folder, limit in (("a folder that takes no bytes", blocked, 0),
                                    ("an unresolvable folder", os.path.join(not_a_folder, "recordings"), None)):
            heard, since, handle = start(what, folder)
            limit_file_size(limit)
            if activate(handle):
                told = statuses_since(heard, lambda h: h[1] == ERROR, 30) or \
                    operation_state(handle, (FAILED_OPERATION,), 5) is not None
            else:
                told = operation_state(handle, (FAILED_OPERATION,), 1) is not None
            limit_file_size(None)
            expect(f"{what}: the host is told the recording failed "
                   f"({[s[1] for s in statuses.all()[heard:]]})", told)
            named = logged(since, os.path.basename(folder))
            expect(f"{what}: the log names it", named)
            stop()

    close(core, instance, view, expect)
    limit_file_size(None)
    for folder in (full, blocked, scratch):
        shutil.rmtree(folder, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
