"""A windowless host written in Python on the manual-clock core with the standard library's HTTP server
(tests/standins/feed_server.py) as sixteen RSS feeds that never answer. A slide showing all of them is
triggered, then a plain slide: both go on air while the feeds are still silent. Each first fetch waits up
to 5 s for its server, and when they ran on the trigger loop, one after another, the plain cue waited
for all sixteen (80 s); the watchdog ends the run long before that.

usage: silent_feed_host.py <manual clock core library> <the core's install folder> <proto folder>
"""
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import HEIGHT, WIDTH, SteppedHost  # noqa: E402
from live_feed_host import StandIn, feed_element  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost import scratch  # noqa: E402

SCREEN = "6d2e1b8f-4c30-4f7b-8e9d-000000000001"
FEEDS = 16
GUARD_SECONDS = 40  # the hang guard: far under the sixteen time-outs one after another


def slide_cue(stepped, number, urls):
    import slide_pb2  # noqa: E402  (made by load_schema)
    cue = stepped.cue_pb2.Cue()
    cue.uuid.string = f"6d2e1b8f-4c30-4f7b-8e9d-0000000001{number:02x}"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    slide = action.slide.presentation.base_slide
    slide.uuid.string = f"6d2e1b8f-4c30-4f7b-8e9d-0000000002{number:02x}"
    slide.size.width, slide.size.height = WIDTH, HEIGHT
    for index, url in enumerate(urls):
        element = feed_element(slide_pb2.Slide.Element(), "stored", url)
        element.element.uuid.string = f"6d2e1b8f-4c30-4f7b-8e9d-0000000003{index:02x}"
        element.element.bounds.origin.y = 40 * index
        slide.elements.append(element)
    return cue


def main():
    library, install, proto_dir = sys.argv[1:4]
    checks = Checks()
    expect = checks.expect

    folder = scratch.folder()
    routes_file = os.path.join(folder, "routes.json")
    with open(routes_file, "w") as out:
        json.dump({f"/silent{i}.xml": {"hang": True} for i in range(FEEDS)}, out)
    server = StandIn(folder, "feed_server.py", routes_file, "300")
    stepped = SteppedHost(library, install, proto_dir, expect)

    def hung():
        print(f"FAIL: the cues were still not on air after {GUARD_SECONDS} s: held by the silent feeds")
        sys.stdout.flush()
        os._exit(1)
    guard = threading.Timer(GUARD_SECONDS, hung)
    try:
        if stepped.start() and stepped.show_screen(SCREEN, "silent-feed-output"):
            guard.start()
            feeds = stepped.preroll(slide_cue(stepped, 1, [f"http://127.0.0.1:{server.port}/silent{i}.xml"
                                                           for i in range(FEEDS)]))
            plain = stepped.preroll(slide_cue(stepped, 2, []))
            stepped.on_air(plain, "the plain cue")
            stepped.on_air(feeds, "the slide of silent feeds")
            guard.cancel()
            expect("the feeds were asked for", server.await_lines(lambda r: r["path"].startswith("/silent"),
                                                                  FEEDS))
    finally:
        guard.cancel()
        stepped.close()
        server.stop()
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
