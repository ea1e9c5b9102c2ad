"""A windowless host written in Python on the manual-clock core with the standard library's HTTP server
(tests/standins/feed_server.py) as two RSS feeds: one that answers at once and one that never does. A user
putting a feed slide on air expects the feed's text: the first frame of the quick feed's cue shows its
titles as tools/render2d draws them, not the element's stored text. A feed that answers only once the
preroll's wait has run a second of the engine's clock still does: its cue is not ready before the answer.
The silent feed's cue waits for its feed two seconds of the engine's clock, no more, and a plain cue
prerolled meanwhile is ready long before.

usage: feed_preroll_host.py <manual clock core library> <the core's install folder> <proto folder> <render2d>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import MATCH, SteppedHost, area_difference, draw, element_box  # noqa: E402
from live_feed_host import DELIMITER, StandIn, feed_element  # noqa: E402
from silent_feed_host import slide_cue  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import scratch as scratches  # noqa: E402
from pyhost.checks import Checks  # noqa: E402

SCREEN = "6d2e1b8f-4c30-4f7b-8e9d-000000000001"
TITLES = ["Quick news", "Still quick"]
BOUND_NS = 2_000_000_000  # the preroll's wait for a feed, on the engine's clock
LATE_NS = 1_000_000_000  # how long the preroll has waited when the late feed answers
LATE_STEP = 100_000_000  # ns: few steps, well within the fetch's own time-out (5 s of real time)
FRAME_NS = 16_000_000


def at_top(holder):
    """The element where slide_cue puts the first feed: at the top of the slide."""
    holder.element.bounds.origin.y = 0
    return holder


def main():
    library, install, proto_dir, tool = sys.argv[1:5]
    checks = Checks()
    expect = checks.expect

    stepped = SteppedHost(library, install, proto_dir, expect)
    import slide_pb2  # noqa: E402  (made by load_schema)
    Element = slide_pb2.Slide.Element
    folder = scratches.folder()
    references = draw(tool, folder, {"feed": [at_top(feed_element(Element(), DELIMITER.join(TITLES)))],
                                     "stored": [at_top(feed_element(Element(), "stored"))]})
    box = element_box(at_top(feed_element(Element(), "stored")))
    feed = ('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>News</title>' +
            "".join(f"<item><title>{t}</title></item>" for t in TITLES) + "</channel></rss>")
    routes_file = os.path.join(folder, "routes.json")
    release = os.path.join(folder, "late-feed-answers")  # made when the late feed is to answer
    with open(routes_file, "w") as out:
        json.dump({"/quick.xml": {"body": feed}, "/silent.xml": {"hang": True},
                   "/late.xml": {"body": feed, "after_file": release}}, out)
    server = StandIn(folder, "feed_server.py", routes_file, "300")
    url = f"http://127.0.0.1:{server.port}"
    clock = stepped.clock

    def ready(handle):
        return stepped.heard(("op", handle, 1))

    def asked_for(path):
        return clock.step_until(lambda: any(r["path"] == path for r in server.lines()), limit=100)

    def await_ready(handle):
        # The answer comes in real time (another process): the clock stands still until the cue is ready
        # or 10 s of real time have passed.
        deadline = time.monotonic() + 10
        while not ready(handle) and time.monotonic() < deadline:
            time.sleep(0.01)

    def first_frame_shows_feed(handle, what):
        if not stepped.on_air(handle, what):
            return
        first = None
        for _ in range(30):
            shown = stepped.frame()
            if shown is None:
                continue
            near = {name: area_difference(shown, references[name], box) for name in ("feed", "stored")}
            if min(near.values()) < MATCH:
                first = near
                break
        expect(f"{what}: the first frame shows the feed's titles, not the stored text ({first})",
               first is not None and first["feed"] < MATCH)

    try:
        if stepped.start() and stepped.show_screen(SCREEN, "feed-preroll-output"):
            # The quick feed: its request is made with the slide; the preroll may wait for the answer.
            quick = stepped.preroll(slide_cue(stepped, 1, [url + "/quick.xml"]))
            expect("the quick feed asked for", asked_for("/quick.xml"))
            await_ready(quick)
            first_frame_shows_feed(quick, "the quick feed's cue")

            # The late feed answers once the preroll has waited a second of the clock: within the bound.
            late = stepped.preroll(slide_cue(stepped, 4, [url + "/late.xml"]))
            expect("the late feed asked for", asked_for("/late.xml"))
            clock.step(LATE_NS // LATE_STEP, ns=LATE_STEP)
            expect("the late feed's cue still waits for it after a second", not ready(late))
            open(release, "w").close()
            await_ready(late)
            first_frame_shows_feed(late, "the late feed's cue")

            # The silent feed holds its own cue two seconds of the clock, and no other.
            start = clock.now()
            silent = stepped.preroll(slide_cue(stepped, 2, [url + "/silent.xml"]))
            plain = stepped.preroll(slide_cue(stepped, 3, []))
            expect("the plain cue ready", clock.step_until(lambda: ready(plain), limit=200))
            plain_at = clock.now() - start
            # The plain cue takes the silent one's slot (both are slides of one screen), which lets the
            # silent cue go: it may be ready, with nothing to show, before its feed's wait ends. That a
            # feed holds its own cue is the late feed's case above.
            expect(f"the plain cue was not held by the silent feed ({plain_at / 1e9:.3f} s)", plain_at < BOUND_NS)
            expect("the silent feed's cue ready", clock.step_until(lambda: ready(silent), limit=400))
            silent_at = clock.now() - start
            # At most: the fetch's own time-out is real time (5 s) and may end the wait first.
            expect(f"the silent feed's cue waited for its feed the bound at most ({silent_at / 1e9:.3f} s)",
                   silent_at <= BOUND_NS + 16 * FRAME_NS)
    finally:
        stepped.close()
        server.stop()
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
