"""The render view of the windowless Python engine hosts: TavCoreExport.h's frame sink record, the view
and preview exports' signatures, and one view whose sidebar preview a host reads as BGRA bytes.
"""
import ctypes
import itertools
import threading
import time
import uuid

FrameWritten = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class FrameSink(ctypes.Structure):
    """TavCoreExport.h's TavFrameSink."""
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("stride", ctypes.c_int32),
                ("pixels", ctypes.c_void_p), ("frame_written", FrameWritten), ("user", ctypes.c_void_p)]


assert ctypes.sizeof(FrameSink) == 40

# What each view's record lends the view (its pixels, its frame and last-word functions), by the record's
# `user` key, until the view's last word: the record's callback told of no frame, after which the view touches
# none of it again. Every record calls the one callback object below, which the process keeps: a callback
# object let go while a call runs on it would free the code that call returns through.
_LENT = {}
_LENT_LOCK = threading.Lock()
_KEYS = itertools.count(1)
# Keys whose last word came, and the calls heard for them after it (none is ever due).
_TOLD_LAST = set()
_LATE = [0]


def _told(user, record):
    with _LENT_LOCK:
        lent = _LENT.get(user) if record is not None else _LENT.pop(user, None)
        if lent is None and user in _TOLD_LAST:
            _LATE[0] += 1
        if lent is not None and record is None:
            _TOLD_LAST.add(user)
    if lent is None:
        return
    _pixels, on_frame, on_last = lent
    if record is not None:
        if on_frame is not None:
            on_frame()
    elif on_last is not None:
        on_last()


TOLD = FrameWritten(_told)


def told_sink(pixels, width, height, on_frame=None, on_last=None, stride=None):
    """A view's record writing into `pixels` (a ctypes array, kept here until the view's last word) whose frames
    run `on_frame()` and whose last word runs `on_last()`; what both hold is let go at the last word, however
    early the caller lets go of its own references."""
    record = sink(pixels, width, height)
    if stride is not None:
        record.stride = stride
    key = next(_KEYS)
    with _LENT_LOCK:
        _LENT[key] = (pixels, on_frame, on_last)
    record.frame_written, record.user = TOLD, key
    return record


def lent_views():
    """How many records are still lent to views (made, and their last word not yet heard)."""
    with _LENT_LOCK:
        return len(_LENT)


def calls_after_last_words():
    """How many calls (frames or a second last word) came for a record after its last word."""
    with _LENT_LOCK:
        return _LATE[0]


def declare_view_calls(core):
    core.tavSetSidebarPreviewScreenID.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    core.tavCreateRenderView.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p]
    core.tavCreateRenderView.restype = ctypes.c_void_p
    core.tavDestroyRenderView.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    core.tavRenderPreview.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                      ctypes.c_int32]


def sink(pixels, width, height):
    """A record writing into `pixels` (a ctypes array of width x height x 4 bytes, kept alive by the caller).
    By its address: ctypes.cast would tie the array and its cast into a reference cycle, which only the
    collector frees, so that a host reading pictures often keeps hundreds of them (1.2 GB of 1080p
    previews read by eight threads)."""
    return FrameSink(width, height, width * 4, ctypes.addressof(pixels), FrameWritten(), None)


class PreviewView:
    """A render view of width x height on the instance (location 0) and the sidebar preview it shows."""

    def __init__(self, core, instance, width, height):
        declare_view_calls(core)
        self.core, self.instance, self.width, self.height = core, instance, width, height
        self.window = (ctypes.c_uint8 * (width * height * 4))()
        # The frames the view has presented, counted as the engine tells of each; `on_frame()`, when set, is
        # called after each count (the engine keeps the record's callback as the view is made). `gone` is set
        # at the view's last word: the window is the host's again.
        self.presented = 0
        self.on_frame = None
        self.gone = threading.Event()

        def written():
            self.presented += 1
            if self.on_frame is not None:
                self.on_frame()

        self.window_sink = told_sink(self.window, width, height, written, self.gone.set)
        self.view = core.tavCreateRenderView(instance, 0, ctypes.addressof(self.window_sink), None)
        if not self.view:
            told_by_none(self.window_sink)

    def show_screen(self, screen_uuid):
        """Shows the screen named by its UUID text in the sidebar preview; True when the core takes it."""
        return self.core.tavSetSidebarPreviewScreenID(self.instance, uuid.UUID(screen_uuid).bytes_le) == 0

    def preview(self, width=None, height=None):
        """The sidebar preview's BGRA bytes, at the view's size unless another is given, or None when the core
        draws none."""
        width, height = width or self.width, height or self.height
        picture = (ctypes.c_uint8 * (width * height * 4))()
        target = sink(picture, width, height)
        if self.core.tavRenderPreview(self.instance, 0, ctypes.addressof(target), width, height) != 0:
            return None
        return bytes(picture)

    def preview_or_blank(self):
        """The sidebar preview's BGRA bytes, or as many zero bytes when the core draws none."""
        return self.preview() or bytes(self.width * self.height * 4)

    def presented_from_now(self, seconds=20):
        """The preview once the view has presented two more frames (the second began after this call),
        or None when it presents none in time: the picture it last presented may be long old on a loaded
        machine."""
        seen = self.presented
        deadline = time.monotonic() + seconds
        while self.presented <= seen + 1:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.005)
        return self.preview()

    def close(self):
        """Destroys the view; True when there was one and the core destroyed it. Its window stays lent until
        the view's last word (`gone`)."""
        view, self.view = self.view, None
        return view is not None and self.core.tavDestroyRenderView(self.instance, view) == 0


def told_by_none(record):
    """Takes back what a record lent to a view that was not made: no last word comes for it."""
    with _LENT_LOCK:
        _LENT.pop(record.user, None)


def middle_colour(pixels, width, height):
    """The middle pixel of BGRA bytes of width x height, as 0xRRGGBB."""
    at = ((height // 2) * width + width // 2) * 4
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return r << 16 | g << 8 | b


def shows(view, colour, frame_colour, limit):
    """Whether the view's preview and then a frame it presents after that show `colour` (0xRRGGBB, the
    middle pixel) within `limit` seconds; `frame_colour()` gives that of the last frame presented."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        picture = view.preview()
        if picture is not None and middle_colour(picture, view.width, view.height) == colour:
            break
        time.sleep(0.02)
    else:
        return False
    count = view.presented
    while view.presented <= count + 1:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return frame_colour() == colour


def open_view(core, instance, width, height, expect):
    """A PreviewView of width x height, checked to be made."""
    view = PreviewView(core, instance, width, height)
    expect("view", view.view is not None)
    return view
