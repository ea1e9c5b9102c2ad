"""A windowless Python host making, using and destroying CYCLES instances of libTavCore.so one after another,
as a host does that opens and closes documents: each instance puts a slide without elements on air in a render
view, then a slide with a 16 KiB text box of colour emoji (4,096 of them, 256 different ones); with each on
air, sixteen host threads read its sidebar preview at once, then eight read it at 1920x1080; then the view
and the instance are destroyed. The process's resident memory is read with each slide on air and after each
destruction (the engine hands freed pages back to the system as an instance goes), there before the host's
collector runs (a preview's picture must go with its last reference: in a reference cycle, as ctypes.cast
tied it, eight threads' 1080p pictures kept 1.2 GB after each destruction), and printed.

It fails when the memory after the last destruction lies more than GROWTH_MB per cycle above the memory after
the first (the instance's own memory must go with it; what process-wide caches keep must not grow with each
instance), when a destruction leaves more than KEPT_MB above the memory before the first instance (the fonts,
their glyphs and the freed pages of the instance's threads stayed), or when the emoji slide on air takes more
than EMOJI_MB above the slide without elements (it took about 290 MB: a copy of the 70 KB strike bitmap for
each character), FIRST_USE_MB more in the first cycle. Under a sanitizer the allocator's
quarantine holds freed memory: two cycles run and their figures are printed, not held to the bounds.

usage: instance_cycles_host.py <core library> <proto folder> [cycles]
"""
import ctypes
import gc
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, add_slide, load_core, load_schema, close, preroll, shows_one_screen  # noqa: E402

SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000101"
CUE, SLIDE, ELEMENT = ("7a0e5c3d-4b2f-4c1a-9e8d-0000000001c%d", "7a0e5c3d-4b2f-4c1a-9e8d-0000000001b%d",
                       "7a0e5c3d-4b2f-4c1a-9e8d-000000000201")
WIDTH, HEIGHT = 640, 360
EMOJI, KINDS = 4096, 256  # 4,096 four-byte characters: 16 KiB of UTF-8
HOST_THREADS, READS = 16, 4
# Then eight threads read it at 1920x1080 (scaled from the view), as a host's preview pane does: 48 pictures
# of 8 MB.
LARGE_THREADS, LARGE_READS, LARGE_WIDTH, LARGE_HEIGHT = 8, 6, 1920, 1080
# Leaks of the sizes once seen (440 to 600 MB a cycle with sixteen host threads, 290 MB kept for the emoji
# box) lie far above these. Measured here: 5 MB a cycle (what Mesa's process-wide screen and the allocator
# keep varies by about 15 MB from one cycle to the next) and 80 to 110 MB for the emoji slide (its fonts'
# faces, 256 glyphs of 70 KB and their pictures, the layout).
GROWTH_MB = 30
EMOJI_MB = 160
# The first cycle's emoji slide also pays what the process keeps once any emoji slide was drawn (the colour
# font's pages, Mesa's programs for its pictures), which every later cycle's empty slide already holds: 165 to
# 182 MB measured there on a loaded machine, against 79 to 125 MB for the later cycles.
FIRST_USE_MB = 80
# What a destruction leaves: 110 to 170 MB here (the libraries' pages, Mesa's screen and its threads), 450 to
# 520 MB while the fonts stayed until the next start and the freed pages stayed with the threads' arenas, 500
# to 530 MB while the last 1080p pictures waited for the host's collector.
KEPT_MB = 320


LIBC = ctypes.CDLL("libc.so.6")


def resident_mb(collect=True):
    """The resident memory, once the host's own garbage is gone unless `collect` is false (a host that
    leaves the collector to its own pace)."""
    if collect:
        gc.collect()
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def emoji_rtf():
    """An RTF text of EMOJI colour emoji in Noto Color Emoji, each written as its UTF-16 surrogate pair."""
    parts = []
    for i in range(EMOJI):
        code = 0x1F300 + (i * 7) % KINDS - 0x10000
        high, low = 0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)
        parts.append("\\u%d?\\u%d?" % (high - 0x10000, low - 0x10000))
    return (r"{\rtf1\ansi{\fonttbl\f0\fnil Noto Color Emoji;}\pard\f0\fs48 " + "".join(parts) + "}").encode()


def slide_cue(cue_pb2, rtf, n):
    """The n-th cue: a slide without elements, or with the text box when there is an RTF text."""
    cue = cue_pb2.Cue()
    cue.uuid.string = CUE % n
    slide = add_slide(cue, SLIDE % n)
    if not rtf:
        return cue
    element = slide.elements.add().element
    element.uuid.string = ELEMENT
    element.opacity = 1
    element.bounds.size.width, element.bounds.size.height = 1920, 1080
    element.path.closed = True
    element.path.shape.type = element.path.shape.TYPE_RECTANGLE
    element.text.rtf_data = rtf
    return cue


def read_at_once(view, expect, threads=HOST_THREADS, reads=READS, size=(None, None)):
    """`threads` threads reading the sidebar preview `reads` times each, all at once, at the view's size
    unless another is given."""
    start = threading.Barrier(threads)
    drawn = []

    def reader():
        start.wait()
        drawn.append(sum(view.preview(*size) is not None for _ in range(reads)))

    running = [threading.Thread(target=reader) for _ in range(threads)]
    for thread in running:
        thread.start()
    for thread in running:
        thread.join()
    expect(f"previews drawn by {threads} threads: {sum(drawn)}", sum(drawn) == threads * reads)


def cycle(core, library, schema, rtf, checks):
    """One instance made, a slide without elements and then the emoji slide on air and read, the instance
    destroyed; the memory with each slide on air (0 for one that did not go on air)."""
    cue_pb2, workspace_pb2, feature_flags_pb2 = schema
    expect = checks.expect
    engine = SlideEngine(core, library, feature_flags_pb2, expect)
    if engine.instance is None:
        return 0.0, 0.0
    view = open_view(core, engine.instance, WIDTH, HEIGHT, expect)
    on_air = []
    if shows_one_screen(core, engine.host, engine.instance, view, workspace_pb2, SCREEN, expect):
        for n, text in enumerate((None, rtf)):
            what = "emoji slide" if text else "empty slide"
            handle = preroll(core, engine.instance, slide_cue(cue_pb2, text, n), what, expect)
            if not engine.goes_on_air(handle, what):
                break
            expect(f"a frame presented with the {what}", view.presented_from_now() is not None)
            read_at_once(view, expect)
            # What the slide holds, not what the allocator keeps of the host threads' reads.
            LIBC.malloc_trim(0)
            on_air.append(resident_mb())
            # Read after the collector last ran: what the destruction leaves is read before it runs again.
            read_at_once(view, expect, LARGE_THREADS, LARGE_READS, (LARGE_WIDTH, LARGE_HEIGHT))
    close(core, engine.instance, view, expect)
    return tuple(on_air + [0.0] * (2 - len(on_air)))


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    # Under a sanitizer a cycle takes minutes and the figures are only printed: two show its faults.
    cycles = int(sys.argv[3]) if len(sys.argv) > 3 else 2 if sanitizer.SANITIZED else 6
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2)
    core = load_core(library)
    checks = Checks(echo="FAIL:")
    rtf = emoji_rtf()
    before = resident_mb()
    after = []
    for n in range(cycles):
        empty, emoji = cycle(core, library, schema, rtf, checks)
        # Before the host's collector runs: the pictures it read must have gone with their last reference.
        kept = resident_mb(collect=False)
        after.append(resident_mb())
        print(f"cycle {n + 1}: {empty:.0f} MB with the empty slide on air, {emoji:.0f} MB with the emoji slide, "
              f"{kept:.0f} MB after destroy ({after[-1]:.0f} MB once the host's collector ran)", flush=True)
        if not sanitizer.SANITIZED:
            bound = EMOJI_MB + (FIRST_USE_MB if n == 0 else 0)
            checks.expect(f"cycle {n + 1}: the emoji slide takes {emoji - empty:.0f} MB, bound {bound} MB",
                          emoji - empty <= bound)
            checks.expect(f"cycle {n + 1}: the destruction leaves {kept - before:.0f} MB, bound {KEPT_MB} MB",
                          kept - before <= KEPT_MB)
    growth = (after[-1] - after[0]) / max(cycles - 1, 1)
    print(f"before the first instance {before:.0f} MB; after the first destroy {after[0]:.0f} MB, after the last "
          f"{after[-1]:.0f} MB: {growth:+.1f} MB a cycle (bound {GROWTH_MB} MB)")
    if sanitizer.SANITIZED:
        print("under a sanitizer: the figures are not held to the bounds")
    else:
        checks.expect(f"memory grows {growth:.1f} MB a cycle, bound {GROWTH_MB} MB", growth <= GROWTH_MB)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
