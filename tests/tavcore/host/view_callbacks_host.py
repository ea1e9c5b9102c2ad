"""A host whose render views' frame callbacks (the engine's view thread) call the view exports while the view
is destroyed, as a host closing the window a view draws into does, written in Python over the exports. Per
case, in a process of its own under a time-out of its own (a deadlock is seen as a hang):

- "destroy-own": the frame callback destroys its own view;
- "preview-while-destroyed": the callback asks for the sidebar preview while the main thread destroys the view;
- "exports-while-destroyed": the callback calls the other view exports (previews of each location, a
  snapshot, the sidebar's screen, another view made and destroyed, its own view destroyed) meanwhile;
- "preview-callback-destroys": the callback of a preview's own sink destroys the view the preview reads;
- "second-view": of two views of the sidebar, the later is destroyed: the preview goes on from the earlier;
- "sizes": views on sinks at the device's largest texture side and one past it, of no or negative size and
  of sizes whose products overflow: those past the device are refused with their size and the limit;
- "ui-thread-waits": the callback hands each frame to the host's UI thread and waits there (a toolkit's
  blocking queued call) while the UI thread destroys the view;
- "host-lock": the callback takes the host's lock over its list of views while a host thread destroys the
  view holding it;
- "two-destroy-each-other", "three-in-a-ring": the views' callbacks destroy the next view's at the same moment.

In the last four the destroy must return though the callback in progress waits for the destroying thread: a
destroy that has not returned within a few seconds would wait for ever, and the case ends there. No frame of a
destroyed view follows its destroy's return, neither in its callback nor in its pixels.

After each, what follows must go on: the workspace's slide shown in a new view's frames and preview, the view
threads joined, the instance destroyed cleanly.

usage: view_callbacks_host.py <core library> <proto folder> [case]
"""
import ctypes
import os
import queue
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (sanitizer first: it reads the preload)
from pyhost import egl as egl_lib  # noqa: E402
from pyhost.checks import exit_timed, poll  # noqa: E402
from pyhost.core import (PATIENCE, Host, add_slide, create_instance, engine_case_main, goes_on_air,  # noqa: E402
                         preroll, rectangle_shape, slide_engine_record, workspace_on_air)
from pyhost.threads import thread_names  # noqa: E402
from pyhost.view import (FrameWritten, calls_after_last_words, declare_view_calls, sink, told_by_none,  # noqa: E402
                         told_sink)

SCREEN = "7c1d9e2a-4b3f-4a6d-8e5c-000000000401"
CASE_LIMIT_S = 90 * PATIENCE
WAIT_S = 20 * PATIENCE
HANG_S = 5 * PATIENCE  # a destroy not returned by then waits for a callback that waits for it: for ever
WIDTH, HEIGHT = 64, 36
RED = 0xFF0000
VIEW_THREAD = "Leading Sidebar"  # the sidebar view's thread, as the kernel keeps its name
SnapshotFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)
DESTROY_FAILED = -1000000000


def middle(pixels, width=WIDTH, height=HEIGHT):
    at = ((height // 2) * width + width // 2) * 4
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return r << 16 | g << 8 | b


class View:
    """A sidebar render view on a sink of width x height whose pixels hold `room` bytes (by default the
    sink's size), whose frame callback counts the frames and runs `on_frame(view)` when set."""

    def __init__(self, core, instance, width=WIDTH, height=HEIGHT, on_frame=None, room=None):
        self.core, self.instance, self.on_frame = core, instance, on_frame
        self.pixels = (ctypes.c_uint8 * max(1, width * height * 4 if room is None else room))()
        self.frames = 0
        # Set at the view's last word: its pixels and callback are the host's again.
        self.gone = threading.Event()
        self.sink = told_sink(self.pixels, width, height, self._written, self.gone.set, stride=0)
        self.view = core.tavCreateRenderView(instance, 0, ctypes.addressof(self.sink), None)
        if not self.view:
            told_by_none(self.sink)

    def _written(self):
        self.frames += 1
        if self.on_frame is not None:
            self.on_frame(self)

    def presents(self, more=2):
        """Whether the view presents `more` frames from now on within the wait."""
        seen = self.frames
        return poll(lambda: self.frames >= seen + more, WAIT_S)

    def destroy(self):
        return self.core.tavDestroyRenderView(self.instance, self.view)


def preview(core, instance, location=0, width=WIDTH, height=HEIGHT, written=None):
    """(result, BGRA bytes or None when nothing was written) of a preview into a sink first filled with 0xAB;
    `written` is the sink's callback when given."""
    picture = (ctypes.c_uint8 * (width * height * 4))(*([0xAB] * (width * height * 4)))
    target = sink(picture, width, height)
    if written is not None:
        target.frame_written = written
    result = core.tavRenderPreview(instance, location, ctypes.addressof(target), width, height)
    data = bytes(picture)
    return result, (None if data == bytes([0xAB]) * len(data) else data)


def shows_red(core, instance):
    """Whether the sidebar preview shows the slide's red in time."""
    def red():
        _, picture = preview(core, instance)
        return picture is not None and middle(picture) == RED
    return poll(red, WAIT_S)


class Show:
    """An instance with a workspace of one screen and a red slide on air, the screen in the sidebar."""

    def __init__(self, core, library, schema, expect):
        cue_pb2, workspace_pb2, feature_flags_pb2 = schema
        self.core, self.expect = core, expect
        self.host = Host()
        self.info, self.flag_bytes = slide_engine_record(self.host, feature_flags_pb2)
        self.instance = create_instance(core, self.info, library)
        self.on_air = False
        if not expect("instance", self.instance is not None):
            return
        declare_view_calls(core)
        if not workspace_on_air(core, self.host, self.instance, workspace_pb2, SCREEN, expect):
            return
        expect("sidebar screen", core.tavSetSidebarPreviewScreenID(self.instance, screen_bytes()) == 0)
        cue = cue_pb2.Cue()
        cue.uuid.string = "7c1d9e2a-4b3f-4a6d-9401-0000000003c0"
        slide = add_slide(cue, "7c1d9e2a-4b3f-4a6d-9401-0000000003b1")
        element = rectangle_shape(slide.elements.add().element, "7c1d9e2a-4b3f-4a6d-9401-0000000003b2",
                                  0, 0, 1920, 1080)
        element.fill.enable = True
        element.fill.color.red = element.fill.color.alpha = 1
        handle = preroll(core, self.instance, cue, "cue", expect)
        self.on_air = goes_on_air(core, self.host, self.instance, handle, "cue", expect)

    def logged(self, text):
        with self.host.lock:
            return any(text in line for line in self.host.logs)

    def goes_on(self, what):
        """What follows: a new view presents the slide and its preview shows it, then goes."""
        view = View(self.core, self.instance)
        if self.expect(f"{what}: a new view", view.view is not None):
            self.expect(f"{what}: the new view presents frames", view.presents())
            self.expect(f"{what}: the preview shows the slide", shows_red(self.core, self.instance))
            self.expect(f"{what}: the new view destroyed", view.destroy() == 0)
        return view

    def end(self):
        """The view threads joined (none destroyed itself into a hang), then the instance destroyed cleanly."""
        self.expect("every view thread ends",
                    poll(lambda: thread_names().get(VIEW_THREAD, 0) == 0, WAIT_S))
        result = self.core.tavDestroyInstance(self.instance)
        self.expect(f"the instance destroyed cleanly ({result})", result == 0)


def screen_bytes():
    return uuid.UUID(SCREEN).bytes_le


def destroy_own(show, expect):
    """The frame callback destroys its own view: the call returns, no frame follows it, the thread ends."""
    core, instance = show.core, show.instance
    got = {}
    done = threading.Event()

    def on_frame(view):
        if "result" in got or view.frames < 3:
            return
        got["result"] = core.tavDestroyRenderView(instance, view.view)
        got["frames"] = view.frames
        done.set()

    view = View(core, instance, on_frame=on_frame)
    if not expect("view", view.view is not None):
        return
    if not expect("the destruction inside the frame callback returns", done.wait(WAIT_S)):
        return
    expect(f"it destroyed the view ({got['result']})", got["result"] == 0)
    after = show.goes_on("after the view destroyed itself")
    expect(f"no frame of the destroyed view follows ({view.frames} after {got['frames']})",
           view.frames == got["frames"])
    expect("its last word, once its own callback has returned", view.gone.wait(WAIT_S))
    expect("the view is destroyed once", view.destroy() == DESTROY_FAILED)
    del after


def destroyed_while_calling(show, expect, calls):
    """The main thread destroys the view while its frame callback, once inside, runs `calls(view)`, with an
    earlier view (whose preview the calls may read) alive; gives what they answered."""
    core, instance = show.core, show.instance
    keeper = View(core, instance)
    if not expect("the earlier view", keeper.view is not None and keeper.presents()):
        return None
    inside, destroying, done = threading.Event(), threading.Event(), threading.Event()
    got = {}

    def on_frame(view):
        if inside.is_set() or view.frames < 3:
            return
        inside.set()
        # The main thread's destruction is under way: it waits for this callback.
        destroying.wait(WAIT_S)
        time.sleep(0.1)
        got.update(calls(view))
        done.set()

    view = View(core, instance, on_frame=on_frame)
    if not expect("view", view.view is not None) or not expect("a frame callback", inside.wait(WAIT_S)):
        return None
    destroying.set()
    # The destruction does not wait for the callback in progress.
    result = view.destroy()
    expect("the callback's calls return", done.wait(WAIT_S))
    got["main destroy"] = result
    frames = view.frames
    expect("the earlier view still presents", keeper.presents())
    expect("the earlier view destroyed", keeper.destroy() == 0)
    show.goes_on("after the view destroyed while its callback called exports")
    expect(f"no frame of the destroyed view follows ({view.frames} after {frames})", view.frames == frames)
    expect("the destroyed view's last word", view.gone.wait(WAIT_S))
    return got


def preview_while_destroyed(show, expect):
    core, instance = show.core, show.instance

    def calls(_view):
        result, picture = preview(core, instance)
        return {"preview": result, "picture": picture is not None}

    got = destroyed_while_calling(show, expect, calls)
    if got is not None:
        expect(f"the preview inside the callback succeeded ({got})", got["preview"] == 0 and got["picture"])
        expect(f"the view destroyed ({got})", got["main destroy"] == 0)


def exports_while_destroyed(show, expect):
    core, instance = show.core, show.instance
    core.tavGetPreviewSnapshot.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                           ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, SnapshotFn]
    snapshot = SnapshotFn(lambda *_: None)

    def calls(view):
        answers = {}
        for location in (0, 1, 3):
            answers[f"preview {location}"] = preview(core, instance, location)[0]
        answers["snapshot"] = core.tavGetPreviewSnapshot(instance, 3, 32, 18, None, 0, None, snapshot)
        answers["sidebar screen"] = core.tavSetSidebarPreviewScreenID(instance, screen_bytes())
        other = View(core, instance)
        answers["other made"] = other.view is not None
        answers["other destroyed"] = other.destroy()
        answers["own destroyed"] = core.tavDestroyRenderView(instance, view.view)
        return answers

    got = destroyed_while_calling(show, expect, calls)
    if got is None:
        return
    print("answers inside the callback:", got)
    for location in (0, 1, 3):
        expect(f"preview {location} answered 0 ({got})", got[f"preview {location}"] == 0)
    expect(f"another view made and destroyed inside the callback ({got})",
           got["other made"] and got["other destroyed"] == 0)
    expect(f"the sidebar's screen set ({got})", got["sidebar screen"] == 0)
    expect(f"the view destroyed by one of the two ({got})",
           sorted((got["own destroyed"], got["main destroy"])) == [DESTROY_FAILED, 0])


def preview_callback_destroys(show, expect):
    """The callback of a preview's sink (on the host's thread inside tavRenderPreview) destroys the view."""
    core, instance = show.core, show.instance
    view = View(core, instance)
    if not expect("view", view.view is not None) or not expect("it presents", view.presents()):
        return
    got = {}

    def written(_user, _sink):
        got["destroy"] = core.tavDestroyRenderView(instance, view.view)

    callback = FrameWritten(written)
    result, picture = preview(core, instance, written=callback)
    expect(f"the preview answered 0 and wrote ({result})", result == 0 and picture is not None)
    expect(f"its callback destroyed the view ({got})", got.get("destroy") == 0)
    show.goes_on("after a preview's callback destroyed the view")


def second_view(show, expect):
    """Two sidebar views; the later destroyed: the preview is the earlier's, which still draws."""
    core, instance = show.core, show.instance
    first, second = View(core, instance), View(core, instance)
    if not expect("two views", first.view is not None and second.view is not None):
        return
    expect("both present", first.presents() and second.presents())
    expect("the preview shows the slide with both", shows_red(core, instance))
    expect("the later view destroyed", second.destroy() == 0)
    expect("the earlier view still presents", first.presents())
    expect("the preview shows the slide from the earlier view", shows_red(core, instance))
    expect("the earlier view destroyed", first.destroy() == 0)
    result, picture = preview(core, instance)
    expect(f"with no view the preview writes nothing ({result})", picture is None)
    show.goes_on("after both views")


def largest_texture():
    """GL_MAX_TEXTURE_SIZE of the host's own GLES context on the same driver."""
    egl = egl_lib.library()
    current = egl_lib.gles_context_current(egl)
    if current is None:
        raise RuntimeError("no context of the host's")
    display, context = current
    get = egl_lib.gl_calls(egl, (("glGetIntegerv", None, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)]),))
    value = ctypes.c_int32()
    get["glGetIntegerv"](0x0D33, ctypes.byref(value))  # GL_MAX_TEXTURE_SIZE
    egl.eglMakeCurrent(display, None, None, None)
    egl.eglDestroyContext(display, context)
    return value.value


def sizes(show, expect):
    """Views on sinks of each size: made (and drawing into a sink of a size) up to the device's largest
    texture side, refused past it with a log line naming both; the engine as it was after each."""
    core, instance = show.core, show.instance
    largest = largest_texture()
    expect(f"the device's largest texture side ({largest})", largest > 0)
    big = 2147483647
    # (width, height, made, draws into the sink)
    rows = [(largest - 1, 1, True, True), (largest, 1, True, True), (largest + 1, 1, False, False),
            (1, largest, True, True), (1, largest + 1, False, False),
            (46341, 46341, False, False), (65535, 65535, False, False), (big, 1, False, False),
            (1, big, False, False), (big, big, False, False),
            (0, 0, True, False), (-1, HEIGHT, True, False), (-46341, -46341, True, False),
            (-big - 1, -big - 1, True, False)]
    for width, height, made, draws in rows:
        what = f"{width} x {height}"
        view = View(core, instance, width, height, room=width * height * 4 if draws else 1)
        if not expect(f"{what}: {'made' if made else 'refused'}", (view.view is not None) == made):
            if view.view:
                view.destroy()
            continue
        if made:
            if draws:
                expect(f"{what}: it draws into its sink", view.presents())
            expect(f"{what}: destroyed", view.destroy() == 0)
        else:
            expect(f"{what}: the refusal names the size and the limit",
                   show.logged(f"{width} x {height} is larger than the largest texture of the device ({largest})"))
    show.goes_on("after the sizes")


def returns(what, returned):
    """Whether the destroying thread set `returned` within the hang guard: a destroy still waiting by then would
    wait for ever for a callback that waits for it, so that the case ends here, failed."""
    if returned.wait(HANG_S):
        return True
    print("FAIL:", f"{what}: the destroy hangs", flush=True)
    os._exit(1)


def nothing_after(show, expect, what, destroyed):
    """Once each destroy of `destroyed` ((view, its frames as its destroy returned), the callbacks in progress
    then free to end) returned: a new view presents the slide, and no destroyed view has a frame more, told or
    written into its pixels."""
    for view, _ in destroyed:
        ctypes.memset(view.pixels, 0xAB, len(view.pixels))
    show.goes_on(what)
    for number, (view, frames) in enumerate(destroyed):
        expect(f"{what}: view {number}'s last word", view.gone.wait(WAIT_S))
        expect(f"{what}: no frame of view {number} follows its destroy ({view.frames} after {frames})",
               view.frames == frames)
        expect(f"{what}: nothing written into view {number}'s pixels after its destroy",
               bytes(view.pixels) == bytes([0xAB]) * len(view.pixels))


class UiThread:
    """A host's UI thread: runs the jobs posted to it in turn. `call` is a toolkit's blocking queued call."""

    def __init__(self):
        self.jobs = queue.Queue()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        for job in iter(self.jobs.get, None):
            job()

    def post(self, job):
        self.jobs.put(job)

    def call(self, job):
        done = threading.Event()
        self.post(lambda: (job(), done.set()))
        done.wait()

    def waiting(self):
        """Whether a job waits behind the one running."""
        return self.jobs.qsize() > 0

    def end(self):
        self.jobs.put(None)
        self.thread.join(WAIT_S)


def ui_thread_waits(show, expect):
    """The callback hands each frame to the UI thread and waits until it has been shown there; the UI thread
    closes the view while a callback waits behind it."""
    ui = UiThread()
    shown = []
    view = View(show.core, show.instance, on_frame=lambda v: ui.call(lambda: shown.append(v.frames)))
    if not expect("view", view.view is not None) or not expect("it presents through the UI thread",
                                                               view.presents()):
        return
    got, returned = {}, threading.Event()

    def close():
        # The next frame's callback waits behind this job; the view's thread is held in it.
        if expect("a frame callback waits for the UI thread", poll(ui.waiting, WAIT_S)):
            got["result"] = view.destroy()
            got["frames"] = view.frames
        returned.set()

    ui.post(close)
    returns("the UI thread's destroy while the frame callback waits for the UI thread", returned)
    if expect(f"the view destroyed ({got})", got.get("result") == 0):
        nothing_after(show, expect, "after the UI thread destroyed the view", [(view, got["frames"])])
    ui.end()


def host_lock(show, expect):
    """The callback takes the host's lock over its list of views; a host thread destroys the view holding it."""
    lock, views, wanting = threading.Lock(), [], threading.Event()

    def on_frame(view):
        wanting.set()
        with lock:
            view in views  # noqa: B015  (the host looks the view up)

    view = View(show.core, show.instance, on_frame=on_frame)
    views.append(view)
    if not expect("view", view.view is not None) or not expect("it presents", view.presents()):
        return
    got, returned = {}, threading.Event()

    def close():
        with lock:
            wanting.clear()
            # A callback that wants the lock from now on waits for this thread.
            if expect("a frame callback waits for the host's lock", wanting.wait(WAIT_S)):
                views.remove(view)
                got["result"] = view.destroy()
                got["frames"] = view.frames
        returned.set()

    threading.Thread(target=close, daemon=True).start()
    returns("the destroy holding the lock the frame callback waits for", returned)
    if expect(f"the view destroyed ({got})", got.get("result") == 0):
        nothing_after(show, expect, "after the view destroyed under the host's lock", [(view, got["frames"])])


def destroy_in_a_ring(show, expect, count):
    """`count` views whose callbacks, met at one moment, each destroy the next one's view."""
    core, instance = show.core, show.instance
    meeting = threading.Barrier(count, timeout=WAIT_S)
    ring, got = [], {}
    returned = [threading.Event() for _ in range(count)]

    def on_frame_of(number):
        def on_frame(view):
            if number in got or view.frames < 3 or len(ring) < count:
                return
            got[number] = None
            try:
                meeting.wait()
            except threading.BrokenBarrierError:
                returned[number].set()
                return
            other = ring[(number + 1) % count]
            got[number] = (core.tavDestroyRenderView(instance, other.view), other.frames)
            returned[number].set()
        return on_frame

    made = [View(core, instance, on_frame=on_frame_of(number)) for number in range(count)]
    if not expect("views", all(view.view is not None for view in made)):
        return
    ring.extend(made)
    for number in range(count):
        returns(f"view {number}'s callback destroying view {(number + 1) % count}", returned[number])
    results = [got.get(number) for number in range(count)]
    if expect(f"each callback destroyed the next view ({results})",
              all(result is not None and result[0] == 0 for result in results)):
        # Each view's frames as the destroy of it (by the one before) returned.
        nothing_after(show, expect, f"after {count} views destroyed each other",
                      [(ring[(number + 1) % count], results[number][1]) for number in range(count)])


libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS = 0x3, 0x22
# (views, seconds each frame callback works, destroyed from another view's callback, rounds): about a
# thousand destroys, the killer views' own among them.
LAST_WORD_ROWS = [(1, 0, False, 100), (1, 0.04, False, 20), (2, 0.005, True, 50), (3, 0.01, False, 80),
                  (4, 0.002, False, 40), (8, 0, True, 20), (8, 0.04, False, 8), (5, 0.025, True, 10)]


class FreedAtLastWord:
    """A view whose pixels are a mapping of their own, unmapped at the view's last word (a write after it
    faults), and whose host side (this object: the record's pixels array and functions) the record's lending
    lets go there too. A killer's frame callback destroys its victims' views once armed."""
    heard = threading.Condition()
    last_words = 0
    inside_destroy = 0
    local = threading.local()

    def __init__(self, core, instance, work_s, expect, victims=()):
        self.core, self.instance, self.work_s, self.expect = core, instance, work_s, expect
        self.bytes = WIDTH * HEIGHT * 4
        self.address = libc.mmap(None, self.bytes, PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS, -1, 0)
        self.pixels = (ctypes.c_uint8 * self.bytes).from_address(self.address)
        self.frames, self.inside = 0, 0
        self.victims, self.armed, self.killed = list(victims), False, False
        record = told_sink(self.pixels, WIDTH, HEIGHT, self._frame, self._last)
        self.view = core.tavCreateRenderView(instance, 0, ctypes.addressof(record), None)
        if not self.view:
            told_by_none(record)

    @classmethod
    def destroy(cls, core, instance, view):
        cls.local.destroying = True
        try:
            return core.tavDestroyRenderView(instance, view)
        finally:
            cls.local.destroying = False

    def _frame(self):
        self.inside += 1
        sum(self.pixels[::997])  # reads the frame it is told of
        if self.work_s:
            time.sleep(self.work_s)
        if self.armed and not self.killed:
            self.killed = True
            for victim in self.victims:
                self.expect("a destroy from another view's callback",
                            FreedAtLastWord.destroy(self.core, self.instance, victim) == 0)
        self.inside -= 1
        with FreedAtLastWord.heard:
            self.frames += 1
            FreedAtLastWord.heard.notify_all()

    def _last(self):
        self.expect("no frame callback of the view runs at its last word", self.inside == 0)
        self.expect("the pixels unmapped", libc.munmap(self.address, self.bytes) == 0)
        with FreedAtLastWord.heard:
            FreedAtLastWord.last_words += 1
            FreedAtLastWord.inside_destroy += 1 if getattr(FreedAtLastWord.local, "destroying", False) else 0
            FreedAtLastWord.heard.notify_all()

    @classmethod
    def wait_until(cls, done):
        with cls.heard:
            return cls.heard.wait_for(done, WAIT_S)


def free_at_the_last_word(show, expect):
    """Hosts that free what each view was given at its last word: rows of 1 to 8 views whose callbacks work 0
    to 40 ms, destroyed by the host's UI thread (this one) or from inside another view's callback."""
    core, instance = show.core, show.instance
    destroys = 0
    for views, work_s, from_another, rounds in LAST_WORD_ROWS:
        what = f"{views} views, callbacks of {work_s * 1000:.0f} ms, from {'a callback' if from_another else 'the UI'}"
        for _ in range(rounds):
            made = [FreedAtLastWord(core, instance, work_s, expect) for _ in range(views)]
            handles = [view.view for view in made]
            if not expect(f"{what}: views", all(handles)) or not expect(
                    f"{what}: they present", FreedAtLastWord.wait_until(lambda: all(v.frames for v in made))):
                return
            due = FreedAtLastWord.last_words + views
            if from_another:
                killer = FreedAtLastWord(core, instance, work_s, expect, handles)
                own, killer.armed = killer.view, True
                del killer
                if not expect(f"{what}: the last words of views destroyed from another's callback",
                              FreedAtLastWord.wait_until(lambda: FreedAtLastWord.last_words >= due)):
                    return
                expect(f"{what}: the killer destroyed", FreedAtLastWord.destroy(core, instance, own) == 0)
                due += 1
            else:
                for handle in handles:
                    expect(f"{what}: a destroy from the UI thread",
                           FreedAtLastWord.destroy(core, instance, handle) == 0)
            # The host lets go of its side of each view here: the lending keeps what a view still uses.
            made.clear()
            if not expect(f"{what}: every last word",
                          FreedAtLastWord.wait_until(lambda: FreedAtLastWord.last_words >= due)):
                return
            destroys += views + (1 if from_another else 0)
    print(f"{destroys} destroys, {FreedAtLastWord.last_words} last words "
          f"({FreedAtLastWord.inside_destroy} inside the destroy)", flush=True)
    expect(f"one last word per destroy ({FreedAtLastWord.last_words} for {destroys})",
           FreedAtLastWord.last_words == destroys)
    expect(f"nothing heard after a last word ({calls_after_last_words()})", calls_after_last_words() == 0)
    show.goes_on("after the views freed at their last words")


CASES = {
    "destroy-own": destroy_own,
    "preview-while-destroyed": preview_while_destroyed,
    "exports-while-destroyed": exports_while_destroyed,
    "preview-callback-destroys": preview_callback_destroys,
    "second-view": second_view,
    "sizes": sizes,
    "ui-thread-waits": ui_thread_waits,
    "host-lock": host_lock,
    "two-destroy-each-other": lambda show, expect: destroy_in_a_ring(show, expect, 2),
    "three-in-a-ring": lambda show, expect: destroy_in_a_ring(show, expect, 3),
    "free-at-the-last-word": free_at_the_last_word,
}


def run_case(core, library, schema, case, expect):
    show = Show(core, library, schema, expect)
    if show.instance is not None:
        if expect("the slide on air", show.on_air):
            CASES[case](show, expect)
        show.end()


def main():
    return engine_case_main(run_case, CASES, CASE_LIMIT_S)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        sys.exit(main())
    exit_timed(main)
