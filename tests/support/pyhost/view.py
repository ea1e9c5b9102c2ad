"""The render view of the windowless Python engine hosts: TavCoreExport.h's frame sink record, the view
and preview exports' signatures, and one view whose sidebar preview a host reads as BGRA bytes.
"""
import ctypes
import time
import uuid

FrameWritten = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class FrameSink(ctypes.Structure):
    """TavCoreExport.h's TavFrameSink."""
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("stride", ctypes.c_int32),
                ("pixels", ctypes.c_void_p), ("frame_written", FrameWritten), ("user", ctypes.c_void_p)]


assert ctypes.sizeof(FrameSink) == 40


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
        self.window_sink = sink(self.window, width, height)
        # The frames the view has presented, counted as the engine tells of each; `on_frame()`, when set, is
        # called after each count (the engine keeps the record's callback as the view is made).
        self.presented = 0
        self.on_frame = None

        def written(_user, _sink):
            self.presented += 1
            if self.on_frame is not None:
                self.on_frame()

        self._written = FrameWritten(written)
        self.window_sink.frame_written = self._written
        self.view = core.tavCreateRenderView(instance, 0, ctypes.addressof(self.window_sink), None)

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
        """Destroys the view; True when there was one and the core destroyed it."""
        view, self.view = self.view, None
        return view is not None and self.core.tavDestroyRenderView(self.instance, view) == 0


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
