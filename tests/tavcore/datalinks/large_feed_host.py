"""A windowless host written in Python on the manual-clock core with large feeds: an 8 MiB RSS feed from the
standard library's HTTP server (tests/standins/feed_server.py) and a 4 MiB text file. A slide showing each goes
on air, the clock moves on 6 s, and a plain cue put on the same layer is ready within a bounded time: neither
the feed's text nor its layout holds the trigger loop (a layout of MiBs of text took minutes there, and the
slide that left waited for it). What the engine kept of them is gone when the instance is destroyed: the
process's resident memory then stays within a bound of what it was before the feeds came.

usage: large_feed_host.py <manual clock core library> <the core's install folder> <proto folder>
"""
import json
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import SteppedHost  # noqa: E402
from live_feed_host import StandIn, feed_element  # noqa: E402
from silent_feed_host import slide_cue  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import scratch as scratches  # noqa: E402
from pyhost.checks import Checks  # noqa: E402

SCREEN = "6d2e1b8f-4c30-4f7b-8e9d-000000000001"
GUARD_SECONDS = 90  # the hang guard of the cues: a layout of the whole feed took minutes
KEPT_LIMIT = 512 << 20  # resident bytes the feeds may leave after the instance is gone
HALF_SECOND = 500_000_000


def resident_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def rss_body(size):
    item = "<item><title>Headline number {0:07d} of the large feed, told at length in words that wrap in the" \
           " text box, and more words after them so that the titles make most of the feed</title></item>"
    parts, length, n = [], 0, 0
    while length + 400 < size:
        parts.append(item.format(n))
        length += len(parts[-1])
        n += 1
    return '<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Large</title>' + \
        "".join(parts) + "</channel></rss>"


def await_log(stepped, fragment, limit=20.0):
    """Waits (real time, bounded) until a line the core logged holds the fragment."""
    deadline = time.monotonic() + limit
    while True:
        with stepped.host.lock:
            if any(fragment in line for line in stepped.host.logs):
                return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.025)


def file_cue(stepped, number, name):
    """A slide cue whose element shows the text file (on drive C:, the host's folder)."""
    import slide_pb2  # noqa: E402  (made by load_schema)
    cue = slide_cue(stepped, number, [])
    element = feed_element(slide_pb2.Slide.Element(), "stored")
    link = element.data_links.add().file_feed
    link.url.platform = link.url.PLATFORM_WIN32
    link.url.absolute_string = "file:///C:/" + name
    cue.actions[0].slide.presentation.base_slide.elements.append(element)
    return cue


def main():
    library, install, proto_dir = sys.argv[1:4]
    checks = Checks()
    expect = checks.expect

    folder = scratches.folder()
    with open(os.path.join(folder, "large.xml"), "w") as out:
        out.write(rss_body((8 << 20) - (64 << 10)))  # within what a fetch takes
    with open(os.path.join(folder, "large.txt"), "w") as out:
        line = "A line of the large text file that a ticker shows, long enough to wrap once or twice.\n"
        out.write(line * ((4 << 20) // len(line) + 1))
    routes_file = os.path.join(folder, "routes.json")
    with open(routes_file, "w") as out:
        json.dump({"/large.xml": {"body_file": os.path.join(folder, "large.xml")}}, out)
    server = StandIn(folder, "feed_server.py", routes_file, "600")
    os.environ["TAV_DRIVE_MAP"] = "C:=" + folder
    stepped = SteppedHost(library, install, proto_dir, expect)
    clock = stepped.clock
    patience = clock.patience_ms
    before = guard = None

    def hung():
        print(f"FAIL: the feed slides and the plain cues after them were not on air after {GUARD_SECONDS} s: held "
              "by the large feeds")
        sys.stdout.flush()
        os._exit(1)

    try:
        if stepped.start() and stepped.show_screen(SCREEN, "large-feed-output"):
            before = resident_bytes()
            feeds = (("the RSS feed", slide_cue(stepped, 1, [f"http://127.0.0.1:{server.port}/large.xml"])),
                     ("the text file", file_cue(stepped, 2, "large.txt")))
            guard = threading.Timer(GUARD_SECONDS, hung)
            guard.start()
            for number, (what, cue) in enumerate(feeds):
                if not stepped.on_air(stepped.preroll(cue), f"the slide of {what}"):
                    continue
                if number == 0:
                    expect("the feed asked for", server.await_lines(lambda r: r["path"] == "/large.xml", 1))
                    # The answer is parsed on the task pool in real time: the clock moves on once it was.
                    expect("the RSS feed's cut told in the log", await_log(stepped, f'RSS feed at "http://127.0.0.1:'
                           f'{server.port}/large.xml" holds more text than a text box shows'))
                # 6 s of the engine's clock, the feed arriving and its element redrawn meanwhile; the steps do not
                # wait for a long layout to end (a user's next cue does not either).
                clock.patience_ms = 20
                clock.step(count=12, ns=HALF_SECOND)
                stepped.on_air(stepped.preroll(slide_cue(stepped, 10 + number, [])), f"the plain cue after {what}")
                clock.patience_ms = patience
            guard.cancel()
    finally:
        if guard:
            guard.cancel()
        stepped.close()
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    kept = resident_bytes() - (before or 0)
    expect("the text file's cut told in the log",
           await_log(stepped, 'large.txt" holds more text than a text box shows', limit=0))
    expect(f"the feeds left {kept >> 20} MiB after the instance was destroyed (at most {KEPT_LIMIT >> 20})",
           kept <= KEPT_LIMIT)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
