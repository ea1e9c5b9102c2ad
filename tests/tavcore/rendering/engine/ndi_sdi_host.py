#!/usr/bin/python3
"""A Python host on the manual-clock core with three 1920x1080 audience screens: the virtual display's
monitor, an NDI display and an SDI display on a virtual DeckLink card. A slide cue of coloured rectangles
(one half transparent, over the screens' transparent background) goes on air; the frame a virtual NDI
receiver of the display's sender gets and the frame the card shows equal the monitor's frame: with the
alpha key (argument `key`) both are BGRA and their colour bytes equal the monitor's exactly, the alpha
being the slide's coverage; without it (`plain`) both are UYVY within 45 dB of ffmpeg's BT.709 (limited
range) conversion of the monitor's frame. The card's kept frames are a frame duration apart and complete
in time. A sox sine played by an audio cue reaches the NDI display's sound and the card's within 0.1 dB of
sox's level. Then (`plain`) the display's sender as an engine NDI input: listed among the video inputs, put in
slot 0 and previewed, its picture within 40 dB of the monitor's, on program towards the sender, which got
both connection texts byte for byte; tavUpdateNDIFinderSettings with a group hides the sources outside it.

usage: ndi_sdi_host.py <manual clock core library> <the core's install folder> <proto folder> key|plain
"""
import ctypes
import math
import os
import subprocess
import sys
import threading

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "datalinks"))
from link_host import HEIGHT, WIDTH, SteppedHost  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.sanitizer import SANITIZED  # noqa: E402
from pyhost.core import add_slide, rectangle_shape  # noqa: E402
from pyhost import scratch  # noqa: E402

MONITOR = "\\\\?\\DISPLAY#TAV0001#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"
MONITOR_WINDOW = b"zeDVIOutputGL0"  # the monitor's output window (views present too)
BASE = "7a0e5c3d-4b2f-4c1a-9e8d-0000000006"
MAIN_SCREEN, NDI_SCREEN, SDI_SCREEN, CUE, SLIDE = (BASE + k for k in ("01", "02", "03", "c1", "d1"))
NDI_NAME = "Python NDI Display"
NDI_RENDER_ID = "python-ndi-display"
CARD_NAME, CARD_ID = "DeckLink Python", 0x5D1
FRAME_DURATION, TIME_SCALE = 1000, 30000  # the card's 1080p30
FOURCC_UYVY = int.from_bytes(b"UYVY", "little")
FOURCC_BGRA = int.from_bytes(b"BGRA", "little")
PIXEL_YUV8 = int.from_bytes(b"2vuy", "big")
PIXEL_BGRA = int.from_bytes(b"BGRA", "big")
COMPLETED, LATE, FLUSHED = 0, 1, 3
UYVY_DB = 45.0
SOUND_DB = 0.1
SOUND_STEP = 4_000_000  # ns: the longest step while the sound plays
SOUND_NS = 2_000_000_000
SOUND_WINDOW = 24000  # samples: the last half second of the left channel
SAMPLES = [(300, 480), (400, 1200), (800, 500), (650, 850), (50, 50)]  # (y, x): one a rectangle, the background
FRAME_STEP = 16_000_000  # ns
SANITIZER_SHUTDOWN_MS = 120_000
INPUT = BASE + "b1"
INPUT_DB = 40.0
STAGE_SOURCE, BOOTH_SOURCE = "Stage Camera", "Booth Camera"
# The two connection texts an NDI input announces, as they stand (C escapes read).
PREFERRED_FORMATS = ("<ndi_format>\n   <video_format xres=\"1920\" yres=\"1080\" frame_rate_n=\"60000\" "
                     "frame_rate_d=\"1001\" aspect_ratio=\"1.77778\" progressive=\"true\"/>\n   <video_format "
                     "xres=\"1280\" yres=\"720\" frame_rate_n=\"60000\" frame_rate_d=\"1001\" "
                     "aspect_ratio=\"1.77778\" progressive=\"true\"/>\n</ndi_format>")
PRODUCT = ("<ndi_product long_name=\"BH_NDI_RECV\"              short_name=\"BH_NDI_RECV\"              "
           "manufacturer=\"Brenhollow, inc.\"              version=\"1.200.000\"              session=\"default\""
           "              model_name=\"\"              serial=\"\"/>")
DeviceChangedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
ARRIVED, REMOVED = 0, 1
SnapshotFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)
PresentedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32,
                               ctypes.c_int32, ctypes.c_double, ctypes.c_int64)
# Rectangles of the slide: x, y, w, h, (r, g, b), opacity.
RECTANGLES = [(160, 120, 640, 360, (0.9, 0.2, 0.1), 1.0), (960, 200, 720, 500, (0.1, 0.5, 0.9), 1.0),
              (400, 600, 900, 300, (0.2, 0.8, 0.3), 0.5)]


class FinderSettings(ctypes.Structure):
    _fields_ = [("localSources", ctypes.c_uint8), ("padding", ctypes.c_uint8 * 7), ("groups", ctypes.c_char_p),
                ("extraAddresses", ctypes.c_char_p)]


class NdiVideo(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("stride", ctypes.c_int32),
                ("fourCC", ctypes.c_uint32), ("rateN", ctypes.c_int32), ("rateD", ctypes.c_int32),
                ("formatType", ctypes.c_int32), ("reserved", ctypes.c_int32), ("bytes", ctypes.c_int64)]


class SenderView(ctypes.Structure):
    _fields_ = [("exists", ctypes.c_int32), ("onProgram", ctypes.c_int32), ("onPreview", ctypes.c_int32),
                ("connections", ctypes.c_int32), ("videoFrames", ctypes.c_int64), ("audioFrames", ctypes.c_int64),
                ("audioChannels", ctypes.c_int32), ("metadataCount", ctypes.c_int32)]


def sender_view(core, name):
    view = SenderView()
    core.tavtest_NdiViewSender(name.encode(), ctypes.byref(view))
    return view


class CardView(ctypes.Structure):
    _fields_ = [("present", ctypes.c_int32), ("playing", ctypes.c_int32), ("shown", ctypes.c_int32),
                ("completions", ctypes.c_int32), ("audioSamples", ctypes.c_int64), ("audioPulls", ctypes.c_int64),
                ("audioChannels", ctypes.c_int32), ("enables", ctypes.c_int32), ("keyerCalls", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


class ShownFrame(ctypes.Structure):
    _fields_ = [("displayTime", ctypes.c_int64), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("rowBytes", ctypes.c_int32), ("pixelFormat", ctypes.c_uint32), ("bytes", ctypes.c_int64)]


def declare_device_calls(core):
    """The test library's calls into the virtual NDI runtime and DeckLink cards."""
    p, i32, i64 = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64
    for name, args, result in (
            ("tavtest_NdiCreateSender", [ctypes.c_char_p, ctypes.c_char_p, i32, i32], p),
            ("tavtest_NdiDestroySender", [p], None),
            ("tavtest_NdiSendVideo", [p, i32, i32, ctypes.c_uint32, i32, p], None),
            ("tavtest_NdiSenderMetadata", [ctypes.c_char_p, i32, p, i64], i64),
            ("tavtest_NdiSenderAudio", [ctypes.c_char_p, p, i64], i64),
            ("tavtest_NdiViewSender", [ctypes.c_char_p, p], i32),
            ("tavtest_NdiCreateReceiver", [ctypes.c_char_p], p),
            ("tavtest_NdiDestroyReceiver", [p], None),
            ("tavtest_NdiCaptureVideo", [p, p, p, i64], i32),
            ("tavtest_DeckLinkAddCard", [ctypes.c_char_p, i64, i32, i32, i64, i64, i32], p),
            ("tavtest_DeckLinkRemoveCard", [p], None),
            ("tavtest_DeckLinkView", [p, p], i32),
            ("tavtest_DeckLinkShownFrame", [p, i32, p, p, i64], i64),
            ("tavtest_DeckLinkCompletions", [p, p, i64], i64),
            ("tavtest_DeckLinkAudio", [p, p, i64], i64),
            ("tavtest_DeckLinkKeyerCall", [p, i32, p, i64], i64)):
        function = getattr(core, name)
        function.argtypes, function.restype = args, result


def psnr(a, b):
    difference = a.astype(numpy.int32) - b.astype(numpy.int32)
    mse = float(numpy.mean(difference * difference))
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def ffmpeg_uyvy(rgb):
    """ffmpeg's UYVY of RGB rows (BT.709, limited range)."""
    command = ["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{WIDTH}x{HEIGHT}",
               "-i", "-", "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd", "-pix_fmt",
               "uyvy422", "-f", "rawvideo", "-"]
    data = subprocess.run(command, input=rgb.tobytes(), capture_output=True, check=True).stdout
    return numpy.frombuffer(data, dtype=numpy.uint8)


def slide_alpha():
    """The slide's coverage, 0..255, as the rectangles give it over a transparent background."""
    alpha = numpy.zeros((HEIGHT, WIDTH), dtype=numpy.float64)
    for x, y, w, h, _, opacity in RECTANGLES:
        area = alpha[y:y + h, x:x + w]
        area[:] = opacity + area * (1 - opacity)
    return numpy.round(alpha * 255).astype(numpy.int32)


class DisplaysHost(SteppedHost):
    def __init__(self, library, install, proto_dir, expect, keyed):
        super().__init__(library, install, proto_dir, expect, modules=("tavCore_pb2",))
        declare_device_calls(self.core)
        self.core.tavtest_SetPresentHook.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.core.tavShowOutputs.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        self.core.tavAddDeviceChangedCallback.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                                          DeviceChangedFn]
        self.core.tavUpdateVideoInputs.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
        self.core.tavPreviewVideoInput.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        self.core.tavUpdateNDIFinderSettings.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.core.tavGetPreviewSnapshot.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                                    ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, SnapshotFn]
        self.senders = []
        self.inputs = set()  # names of the video inputs the host heard of, less those it heard go
        self.change_fn = DeviceChangedFn(self._changed)
        self.keyed = keyed
        self.monitor = None  # the monitor's last picture as RGB rows
        self.monitor_lock = threading.Lock()
        self.present_fn = PresentedFn(self._presented)
        self.card = self.receiver = None

    def _presented(self, user, title, rgba, width, height, render_time, offset):
        if title != MONITOR_WINDOW or width != WIDTH or height != HEIGHT:
            return
        rows = numpy.frombuffer(ctypes.string_at(rgba, width * height * 4), dtype=numpy.uint8)
        with self.monitor_lock:
            self.monitor = rows.reshape(HEIGHT, WIDTH, 4)[:, :, :3].copy()

    def monitor_picture(self):
        with self.monitor_lock:
            return None if self.monitor is None else self.monitor.copy()

    def start(self):
        # Under a sanitizer the engine's stop takes longer than the shut-down's usual 10 s.
        if SANITIZED:
            self.core.tavtest_SetShutdownTimeLimit.argtypes = [ctypes.c_int64]
            self.core.tavtest_SetShutdownTimeLimit(SANITIZER_SHUTDOWN_MS)
        self.card = self.core.tavtest_DeckLinkAddCard(CARD_NAME.encode(), CARD_ID, WIDTH, HEIGHT, FRAME_DURATION,
                                                      TIME_SCALE, 1)
        self.core.tavtest_SetPresentHook(ctypes.cast(self.present_fn, ctypes.c_void_p), None)
        return super().start()

    def workspace(self):
        """Three audience screens of one display each; the NDI and SDI screens keyed when asked."""
        workspace = self.workspace_pb2.TavimoWorkspace()
        for uuid, name, kind, render_id, rate in (
                (MAIN_SCREEN, "Main", "TYPE_SCREEN", MONITOR, 60.0),
                (NDI_SCREEN, NDI_NAME, "TYPE_NDI", NDI_RENDER_ID, 30.0),
                (SDI_SCREEN, CARD_NAME, "TYPE_CARD", format(CARD_ID, "x"), 30.0)):
            screen = workspace.tav_screens.add()
            screen.name = name
            screen.screen_type = screen.SCREEN_TYPE_AUDIENCE
            screen.uuid.string = uuid
            physical = screen.arrangement_single.screens.add()
            physical.bounds.size.width, physical.bounds.size.height = WIDTH, HEIGHT
            physical.subscreen_unit_rect.size.width = physical.subscreen_unit_rect.size.height = 1
            display = physical.output_display
            display.type = getattr(display, kind)
            display.name = name
            display.render_id = render_id
            display.mode.width, display.mode.height, display.mode.refresh_rate = WIDTH, HEIGHT, rate
            if self.keyed and kind != "TYPE_SCREEN":
                physical.alpha_settings.mode = physical.alpha_settings.MODE_PREMULTIPLIED
                if kind == "TYPE_CARD":
                    display.blackmagic.enabled = True
                    display.blackmagic.key_mode = display.blackmagic.KEY_MODE_INTERNAL
                    display.blackmagic.blend_value = 1.0
        return workspace

    def show_workspace(self):
        data = self.workspace().SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        self.expect("workspace", self.core.tavTriggerWorkspace(self.instance, handle, data, len(data), 0) == 0)
        return (self.on_air(handle, "workspace") and
                self.expect("outputs shown", self.core.tavShowOutputs(self.instance, 1) == 0))

    def slide_cue(self):
        cue = self.cue_pb2.Cue()
        cue.uuid.string = CUE
        slide = add_slide(cue, SLIDE)
        for n, (x, y, w, h, rgb, opacity) in enumerate(RECTANGLES):
            element = rectangle_shape(slide.elements.add().element, BASE + f"e{n}", x, y, w, h, opacity)
            element.fill.enable = True
            element.fill.color.red, element.fill.color.green, element.fill.color.blue = rgb
            element.fill.color.alpha = 1
        return cue

    def received(self):
        """The newest frame the receiver holds: (record, bytes) or None."""
        newest = None
        info = NdiVideo()
        while True:
            buffer = ctypes.create_string_buffer(WIDTH * HEIGHT * 4)
            if not self.core.tavtest_NdiCaptureVideo(self.receiver, ctypes.byref(info), buffer, len(buffer)):
                return newest
            newest = (NdiVideo.from_buffer_copy(info), buffer.raw[:info.bytes])

    def card_view(self):
        view = CardView()
        self.core.tavtest_DeckLinkView(self.card, ctypes.byref(view))
        return view

    def card_frames(self):
        """The frames the card keeps, oldest first: [(record, bytes)]."""
        frames = []
        for index in range(self.card_view().shown):
            info = ShownFrame()
            buffer = ctypes.create_string_buffer(WIDTH * HEIGHT * 4)
            if self.core.tavtest_DeckLinkShownFrame(self.card, index, ctypes.byref(info), buffer, len(buffer)) > 0:
                frames.append((ShownFrame.from_buffer_copy(info), buffer.raw[:info.bytes]))
        return frames

    def completions(self):
        results = (ctypes.c_uint32 * 4096)()
        count = self.core.tavtest_DeckLinkCompletions(self.card, results, len(results))
        return list(results[:min(count, len(results))])

    def _changed(self, record, code, user):
        name = ctypes.string_at(record, 516)[260:516].split(b"\0")[0].decode()
        with self.monitor_lock:
            if code == ARRIVED:
                self.inputs.add(name)
            elif code == REMOVED:
                self.inputs.discard(name)

    def video_inputs(self):
        with self.monitor_lock:
            return set(self.inputs)

    def snapshot(self, width, height, limit=400):
        """Snapshot kind 3 (the input preview) as BGRA bytes, stepping the clock while a frame draws it."""
        got = {}

        def taken(pixels, w, h, further):
            got["pixels"] = ctypes.string_at(pixels, w * h * 4) if pixels else b""
        function = SnapshotFn(taken)

        def ask():
            got["result"] = self.core.tavGetPreviewSnapshot(self.instance, 3, width, height, None, 0, None, function)
        asker = threading.Thread(target=ask)
        asker.start()
        self.clock.step_until(lambda: not asker.is_alive(), limit=limit)
        asker.join(30)
        return got.get("result"), got.get("pixels")

    def close(self):
        for sender in self.senders:
            self.core.tavtest_NdiDestroySender(sender)
        if self.receiver:
            self.core.tavtest_NdiDestroyReceiver(self.receiver)
        super().close()
        self.core.tavtest_SetPresentHook(None, None)
        # Its playback thread, ended with the engine, is joined: no thread outlives the host unjoined.
        if self.card:
            self.core.tavtest_DeckLinkRemoveCard(self.card)


def check_frame(expect, what, keyed, fourcc_or_format, data, monitor, alpha, bgra_code, yuv_code):
    """A frame another path got against the monitor's frame."""
    if keyed:
        if not expect(f"{what}: BGRA ({fourcc_or_format:#x})", fourcc_or_format == bgra_code):
            return
        frame = numpy.frombuffer(data, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)
        colours = frame[:, :, 2::-1]
        wrong = int(numpy.count_nonzero(numpy.any(colours != monitor, axis=2)))
        print(what, "colour bytes differing from the monitor's:", wrong,
              [(tuple(colours[y, x]), tuple(monitor[y, x]), frame[y, x, 3]) for y, x in SAMPLES])
        expect(f"{what}: colour bytes equal the monitor's ({wrong} pixels differ)", wrong == 0)
        off = int(numpy.abs(frame[:, :, 3].astype(numpy.int32) - alpha).max())
        expect(f"{what}: alpha is the slide's coverage (off by {off} at most)", off <= 1)
    else:
        if not expect(f"{what}: UYVY ({fourcc_or_format:#x})", fourcc_or_format == yuv_code):
            return
        db = psnr(numpy.frombuffer(data, dtype=numpy.uint8), ffmpeg_uyvy(monitor))
        print(what, f"UYVY against ffmpeg's conversion of the monitor's frame: {db:.2f} dB")
        expect(f"{what}: UYVY within {UYVY_DB} dB of ffmpeg's ({db:.2f} dB)", db >= UYVY_DB)


def main():
    library, install, proto_dir, variant = sys.argv[1:5]
    keyed = variant == "key"
    checks = Checks()
    expect = checks.expect

    stepped = DisplaysHost(library, install, proto_dir, expect, keyed)
    try:
        if stepped.start():
            run(stepped, expect, keyed)
    finally:
        stepped.close()
    return checks.report()


def run(stepped, expect, keyed):
    core, clock = stepped.core, stepped.clock
    if not stepped.show_workspace():
        return
    expect("the NDI display's sender is there", clock.step_until(lambda: sender_view(core, NDI_NAME).exists, limit=50))
    stepped.receiver = core.tavtest_NdiCreateReceiver(NDI_NAME.encode())
    if not stepped.on_air(stepped.preroll(stepped.slide_cue()), "slide cue"):
        return
    alpha = slide_alpha()
    # The slide is still: once every path shows it, a later frame of each is the same picture.
    def shows_slide(picture):
        return picture is not None and int(picture[300, 480].max()) > 100

    expect("the monitor shows the slide", clock.step_until(lambda: shows_slide(stepped.monitor_picture()),
                                                           ns=FRAME_STEP))
    clock.step(30, ns=FRAME_STEP)
    monitor = stepped.monitor_picture()
    got = stepped.received()
    frames = stepped.card_frames()
    if expect("the receiver got a frame", got is not None):
        info, data = got
        print("NDI frame", info.width, info.height, info.stride, hex(info.fourCC), info.rateN, info.rateD)
        expect(f"NDI frame of the display's size ({info.width}x{info.height})",
               (info.width, info.height) == (WIDTH, HEIGHT))
        check_frame(expect, "NDI", keyed, info.fourCC, data, monitor, alpha, FOURCC_BGRA, FOURCC_UYVY)
    if expect("the card showed frames", len(frames) >= 2):
        info, data = frames[-1]
        print("card frame", info.width, info.height, info.rowBytes, hex(info.pixelFormat), info.displayTime)
        check_frame(expect, "SDI", keyed, info.pixelFormat, data, monitor, alpha, PIXEL_BGRA, PIXEL_YUV8)
        times = [f[0].displayTime for f in frames]
        expect(f"the card's frames are a frame duration apart ({times})",
               all(b - a == FRAME_DURATION for a, b in zip(times, times[1:])))
    view = stepped.card_view()
    results = stepped.completions()
    print("card", "playing", view.playing, "completions", len(results), "late", results.count(LATE))
    expect("the card plays", view.playing == 1)
    expect(f"completions come as frames are shown ({len(results)})", len(results) >= 10)
    expect("none is flushed while playing", FLUSHED not in results)
    if not keyed:
        network_inputs(stepped, expect, monitor)
    sound(stepped, expect)


def sox_rms_db(path):
    """sox's RMS level of the file's left channel, from its second second."""
    text = subprocess.run(["sox", path, "-n", "remix", "1", "trim", "1", "1", "stats"], capture_output=True,
                          text=True).stderr
    return next(float(line.split()[3]) for line in text.splitlines() if line.startswith("RMS lev dB"))


def rms_db(samples, full_scale):
    values = numpy.asarray(samples, dtype=numpy.float64) / full_scale
    return 10 * math.log10(max(float(numpy.mean(values * values)), 1e-20))


def silent_periods(samples, length=480):
    """Runs of at least `length` zero samples (10 ms): the sine has none of its own."""
    runs, run = 0, 0
    for zero in numpy.asarray(samples) == 0:
        run = run + 1 if zero else 0
        runs += run == length
    return runs


def sound(stepped, expect):
    """A sox sine played by an audio cue reaches the NDI display's sound and the card's."""
    core, clock = stepped.core, stepped.clock
    folder = scratch.folder()
    tone = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "8", "sine", "1000", "gain",
                    "-6"], check=True)
    cue = stepped.cue_pb2.Cue()
    cue.uuid.string = BASE + "c2"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MEDIA
    action.uuid.string = BASE + "a2"
    element = action.media.element
    element.uuid.string = BASE + "f2"
    element.url.absolute_string = "file://" + tone
    element.url.platform = element.url.PLATFORM_MACOS
    transport = element.audio.transport
    transport.in_point, transport.out_point, transport.end_point = 0.0, 8.0, 8.0
    transport.play_rate = 1.0
    if not stepped.on_air(stepped.preroll(cue), "audio cue"):
        return
    # 2 s, the sine playing throughout the last half, from deadline to deadline: the card's 20 ms pulls
    # read the mix's 800-frame blocks (a pass each 16.67 ms) with no more than a block of lead. A step
    # that wakes a pass and a pull together (a 4 ms step takes the pass due 3.3 ms before the pull along)
    # leaves their order to the scheduler: the same on a quiet machine each time, but on a loaded one the
    # pull sometimes went first, found the block not yet mixed, and the card played 960 frames of silence
    # (the half second's level 0.18 dB short). Each at its own moment, the pass comes first, as in real time.
    steps = clock.step_through(SOUND_NS, max_step=SOUND_STEP)
    print(f"sound: {steps} steps through {SOUND_NS / 1e9:.1f} s, {clock.unsettled} steps unsettled")
    view = sender_view(core, NDI_NAME)
    kept = numpy.zeros(48000 * 16 * 10, dtype=numpy.float32)
    count = core.tavtest_NdiSenderAudio(NDI_NAME.encode(), kept.ctypes.data, len(kept))
    ndi = kept[:min(count, len(kept))]
    card = stepped.card_view()
    written = numpy.zeros(48000 * 16 * 10, dtype=numpy.int32)
    count = core.tavtest_DeckLinkAudio(stepped.card, written.ctypes.data, len(written))
    sdi = written[:min(count, len(written))]
    expected = sox_rms_db(tone)
    for what, channels, samples, full_scale in (("NDI", view.audioChannels, ndi, 1.0),
                                                ("SDI", card.audioChannels, sdi, 2.0 ** 31)):
        left = samples[0::channels][-SOUND_WINDOW:] if channels else samples[:0]
        if not expect(f"{what}: sound came ({channels} channels, {len(left)} samples)", len(left) == SOUND_WINDOW):
            continue
        level = rms_db(left, full_scale)
        # A block the card pulled and found missing plays as a period of silence: counted, for a level
        # that comes out short.
        silent = silent_periods(left)
        spectrum = numpy.abs(numpy.fft.rfft(left.astype(numpy.float64)))
        peak = float(numpy.argmax(spectrum)) * 48000 / len(left)
        print(what, f"sound: {channels} channels, RMS {level:.3f} dB against sox's {expected:.3f} dB, peak {peak} Hz, "
              f"silent periods {silent}")
        expect(f"{what}: the sine's level within {SOUND_DB} dB of sox's ({level:.3f}, {expected:.3f})",
               abs(level - expected) <= SOUND_DB)
        expect(f"{what}: a 1 kHz sine ({peak} Hz)", abs(peak - 1000) <= 2)


def sender_texts(core, name):
    texts = []
    while True:
        buffer = ctypes.create_string_buffer(4096)
        length = core.tavtest_NdiSenderMetadata(name.encode(), len(texts), buffer, len(buffer))
        if length < 0:
            return texts
        texts.append(buffer.raw[:length].decode())


def network_inputs(stepped, expect, monitor):
    """The display's sender as an engine NDI input, and a finder group hiding the sources outside it."""
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    core, clock = stepped.core, stepped.clock
    for name, group in ((STAGE_SOURCE, "Stage"), (BOOTH_SOURCE, "Booth")):
        stepped.senders.append(core.tavtest_NdiCreateSender(name.encode(), group.encode(), 0, 0))
    everyone = {NDI_NAME, STAGE_SOURCE, BOOTH_SOURCE}
    names = stepped.video_inputs
    expect("kind-2 callback", core.tavAddDeviceChangedCallback(stepped.instance, 2, None, stepped.change_fn) == 0)
    # The sources of this machine and of both groups.
    finder = FinderSettings(localSources=1, groups=b"public,Stage,Booth", extraAddresses=None)
    expect("finder settings", core.tavUpdateNDIFinderSettings(stepped.instance, ctypes.byref(finder)) == 0)
    expect(f"the NDI sources are listed as video inputs ({names()})",
           clock.step_until(lambda: everyone <= names(), limit=400, ns=100_000_000))
    settings = tavCore_pb2.VideoInputSettings()
    entry = settings.inputs.add()
    entry.uuid.string = INPUT
    entry.user_description = "NDI display"
    entry.video_input_device.unique_id = NDI_NAME
    entry.video_input_device.name = NDI_NAME
    entry.audio_type = entry.AUDIO_DEVICE_TYPE_NONE
    data = settings.SerializeToString()
    expect("video inputs applied", core.tavUpdateVideoInputs(stepped.instance, data, len(data)) == 0)
    expect("preview of input 0", core.tavPreviewVideoInput(stepped.instance, 0) == 0)
    best = 0.0
    for _ in range(40):
        clock.step(4, ns=FRAME_STEP)
        result, pixels = stepped.snapshot(WIDTH, HEIGHT)
        if result == 0 and pixels and len(pixels) == WIDTH * HEIGHT * 4:
            shown = numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 4)[:, :, 2::-1]
            best = max(best, psnr(shown, monitor))
            if best >= INPUT_DB:
                break
    print(f"the NDI input's picture against the monitor's: {best:.2f} dB")
    expect(f"the NDI input shows the display's frames ({best:.2f} dB)", best >= INPUT_DB)
    view = sender_view(core, NDI_NAME)
    expect(f"on program towards the sender ({view.onProgram}, {view.onPreview})",
           view.onProgram == 1 and view.onPreview == 0)
    texts = sender_texts(core, NDI_NAME)
    expect(f"the sender got both connection texts byte for byte ({[len(t) for t in texts]})",
           texts[-2:] == [PREFERRED_FORMATS, PRODUCT] and len(PREFERRED_FORMATS) == 277)

    finder = FinderSettings(localSources=1, groups=b"Stage", extraAddresses=None)
    expect("finder settings", core.tavUpdateNDIFinderSettings(stepped.instance, ctypes.byref(finder)) == 0)
    wanted = lambda: STAGE_SOURCE in names() and not names() & {BOOTH_SOURCE, NDI_NAME}  # noqa: E731
    expect(f"the group hides the sources outside it ({names()})",
           clock.step_until(wanted, limit=400, ns=100_000_000))


if __name__ == "__main__":
    sys.exit(main())
