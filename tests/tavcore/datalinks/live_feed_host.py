"""A windowless host written in Python on the manual-clock core with two stand-ins on 127.0.0.1: the standard
library's HTTP server (tests/standins/feed_server.py) answers the Planning Center REST requests and serves an
RSS feed, the python3-websockets one (tests/standins/pco_live.py) the live updates. The host sends the plan
(pco_data) and answers the core's token request with a token and a cookie of its own; a slide with a live
countdown element and an RSS element goes on air. Each element's area of the screen's picture equals what
tools/render2d draws for the countdown at two clock times and for the feed's joined titles; a live event
makes the stand-in see the plan read again and the picture follow the moved start. No line the core logs
or writes holds the token, the bearer, the cookie's value or the websocket's token.

usage: live_feed_host.py <manual clock core library> <the core's install folder> <proto folder> <render2d tool>
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_host import HERE, HEIGHT, MATCH, WIDTH, SteppedHost, area_difference, draw, element_box  # noqa: E402
from manual_clock import WALL_TICKS_PER_SECOND  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import rectangle_shape  # noqa: E402
from pyhost.records import read_records  # noqa: E402
from pyhost import scratch  # noqa: E402

STANDINS = os.path.join(HERE, "..", "..", "standins")
SCREEN = "6d2e1b8f-4c30-4f7b-8e9d-000000000001"
LIVE_ID, FEED_ID = "6d2e1b8f-4c30-4f7b-8e9d-0000000000c1", "6d2e1b8f-4c30-4f7b-8e9d-0000000000c2"
TOKEN, COOKIE, JOLT = "tok-5a1f-host-given", "ck-77c2-host-given", "jolt-9e3b-granted"
SERVICE = 1704448800  # 2024-01-05 10:00:00 UTC, in seconds
MOVED = SERVICE + 1800  # the plan moved half an hour later
TITLES = ["Choir at ten", "Coffee after", "Youth night"]
DELIMITER = " | "
FONT, POINTS = "DejaVu Sans", 72
LIVE_FONT = "ArialMT"  # the countdown's document is new: the text engine's default description, found as it is
# The wall at each picture, half a second into its second, and the countdown the service's start gives.
FIRST = (SERVICE - 600 + 0.5, "9:59")
LATER = (SERVICE - 525 + 0.5, "8:44")
AFTER_EVENT = (SERVICE - 520 + 0.5, "38:39")
LIVE_BOX = (120, 100, 800, 300)
FEED_BOX = (120, 640, 1600, 160)


def iso(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def routes(ws_port, starts):
    plan = "/services/v2/service_types/1/plans/2"
    feed = ('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>News</title>' +
            "".join(f"<item><title>{t}</title><description>d</description></item>" for t in TITLES) +
            "</channel></rss>")
    return {
        plan + "/plan_times": {"body": json.dumps({"data": [{"id": "p", "attributes": {
            "starts_at": iso(starts), "ends_at": iso(starts + 3600), "live_starts_at": None, "live_ends_at": None,
            "time_type": "service"}}]})},
        plan + "/items?include=item_times": {"body": json.dumps({"data": [], "included": []})},
        plan + "/live": {"body": json.dumps({"data": {"attributes": {"live_channel": "plan_live_2"}}})},
        "/services/v2/me/jolt_authorize": {"body": json.dumps({"data": {"id": JOLT, "attributes": {
            "wss_url": f"ws://127.0.0.1:{ws_port}/jolt"}}})},
        "/services/v2/me/jolt_subscribe": {"body": json.dumps({"data": {"id": "sub-1", "attributes": {
            "wss_url": f"ws://127.0.0.1:{ws_port}/jolt"}}})},
        "/feed.xml": {"body": feed, "headers": {"Content-Type": "application/rss+xml"}},
    }


class StandIn:
    """A stand-in process in its own folder: its port, what it logged."""

    def __init__(self, folder, script, *args):
        self.folder = folder
        self.port_file, self.log_file = os.path.join(folder, "port"), os.path.join(folder, "log.jsonl")
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(STANDINS, script), self.port_file,
                                         self.log_file] + list(args))
        for _ in range(400):
            if os.path.exists(self.port_file):
                break
            time.sleep(0.025)  # the child's start-up, not pacing
        with open(self.port_file) as f:
            self.port = int(f.read())

    def lines(self):
        return read_records(self.log_file)

    def await_lines(self, wanted, count, limit=20.0):
        """Waits (real time: another process, bounded) until `count` logged lines satisfy `wanted`."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if sum(1 for line in self.lines() if wanted(line)) >= count:
                return True
            time.sleep(0.025)
        return False

    def stop(self):
        self.process.kill()
        self.process.wait()


def rtf(text, colour, points, font=FONT, centred=False, monospaced=False):
    r, g, b = colour
    table = r"{\fonttbl\f0\fnil %s;}" % font if font else ""
    return (r"{\rtf1\ansi\ansicpg1252\uc1%s{\colortbl;\red%d\green%d\blue%d;}\pard%s%s\fs%d\cf1 %s%s}" % (
        table, r, g, b, r"\qc" if centred else r"\ql", r"\f0" if font else "", points * 2,
        r"\AppleTypeServices\AppleTypeServicesF393216 " if monospaced else "", text)).encode()


def boxed(holder, uuid, box):
    return rectangle_shape(holder.element, uuid, *box)


def feed_element(holder, text, url=None):
    element = boxed(holder, FEED_ID, FEED_BOX)
    font = element.text.attributes.font
    font.name = font.family = FONT
    font.size = POINTS
    fill = element.text.attributes.text_solid_fill
    fill.red, fill.green, fill.blue, fill.alpha = 1, 1, 1, 1
    element.text.rtf_data = rtf(text, (255, 255, 255), POINTS)
    element.text.vertical_alignment = element.text.VERTICAL_ALIGNMENT_TOP
    if url:
        link = holder.data_links.add().rss_feed
        link.url.absolute_string = url
        link.content = link.CONTENT_TYPE_TITLE_ONLY
        link.text_delimiter = DELIMITER
    return holder


def live_element(holder, countdown=None):
    """The countdown element, its stored fill red; with a countdown, as the dark theme draws it: its fill,
    the text centred at 0.15 of the width, the space above it half of what the text leaves."""
    element = boxed(holder, LIVE_ID, LIVE_BOX)
    element.fill.enable = True
    element.fill.color.red, element.fill.color.alpha = 1, 1
    if countdown is None:
        link = holder.data_links.add().pco_live
        link.theme = link.PCOLIVE_THEME_DARK
        link.countdown_type = link.COUNTDOWN_TYPE_FULL_ITEM_LENGTH
        return holder
    element.fill.color.red = element.fill.color.green = element.fill.color.blue = 0.075
    size = 0.15 * LIVE_BOX[2]
    element.text.margins.top = (LIVE_BOX[3] - size) / 2
    element.text.vertical_alignment = element.text.VERTICAL_ALIGNMENT_TOP
    element.text.rtf_data = rtf(countdown, (240, 240, 240), int(size), font=LIVE_FONT, centred=True,
                                monospaced=True)
    return holder


def main():
    library, install, proto_dir, tool = sys.argv[1:5]
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    stepped = SteppedHost(library, install, proto_dir, expect)
    import slide_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    Element = slide_pb2.Slide.Element
    folder = scratch.folder()
    joined = DELIMITER.join(TITLES)
    wanted = {name: [live_element(Element(), text)] for name, text in
              (("first", FIRST[1]), ("later", LATER[1]), ("after", AFTER_EVENT[1]))}
    wanted["feed"] = [feed_element(Element(), joined)]
    wanted["stored"] = [feed_element(Element(), "stored")]
    references = draw(tool, folder, wanted)

    os.makedirs(os.path.join(folder, "rest"))
    os.makedirs(os.path.join(folder, "live"))
    live = StandIn(os.path.join(folder, "live"), "pco_live.py", "asked", "900")
    routes_file = os.path.join(folder, "rest", "routes.json")

    def set_routes(starts):
        with open(routes_file + ".tmp", "w") as out:
            json.dump(routes(live.port, starts), out)
        os.replace(routes_file + ".tmp", routes_file)
    set_routes(SERVICE)
    rest = StandIn(os.path.join(folder, "rest"), "feed_server.py", routes_file, "900")
    os.environ["TAV_PCO_API_BASE"] = f"http://127.0.0.1:{rest.port}"
    os.environ["TAV_PCO_WEB_ORIGIN"] = "http://services.origin.test"

    # The host's answers to the core's token requests, from a thread of its own as a host dispatches them.
    asked = queue.Queue()
    answered = []

    def on_response(message):
        if message.HasField("request_webfill_token_and_cookies"):
            asked.put(message.message_id)

    def answer():
        while True:
            message_id = asked.get()
            if message_id is None:
                return
            reply = tavCore_pb2.SendData(message_id=message_id)
            reply.webfill_token_and_cookies.token = TOKEN
            cookie = reply.webfill_token_and_cookies.cookies.add()
            cookie.name, cookie.value, cookie.domain = "pco_session", COOKIE, "127.0.0.1"
            cookie.expiry = SERVICE + 86400
            answered.append((message_id, stepped.send(reply)))
    stepped.on_response = on_response
    answerer = threading.Thread(target=answer)
    answerer.start()

    # What the core writes to standard output and error goes to a file read at the end.
    sys.stdout.flush()
    sys.stderr.flush()
    saved = os.dup(1), os.dup(2)
    captured = tempfile.TemporaryFile()
    os.dup2(captured.fileno(), 1)
    os.dup2(captured.fileno(), 2)

    def plan_reads():
        return sum(1 for r in rest.lines() if r["path"].endswith("/plan_times"))

    clock = stepped.clock
    try:
        if stepped.start() and stepped.show_screen(SCREEN, "live-feed-output"):
            expect("wall set", clock.set_wall((SERVICE - 660) * WALL_TICKS_PER_SECOND))
            plan = tavCore_pb2.SendData()
            plan.pco_data.service_type_id, plan.pco_data.plan_id = "1", "2"
            expect("plan sent", stepped.send(plan) == 0)
            expect("the plan read", rest.await_lines(lambda r: r["path"].endswith("/items?include=item_times"), 1))
            expect("the live channel subscribed", live.await_lines(
                lambda m: m.get("kind") == "message" and "jolt.subscribe" in m.get("text", ""), 1))

            cue = stepped.cue_pb2.Cue()
            cue.uuid.string = "6d2e1b8f-4c30-4f7b-8e9d-0000000000b0"
            action = cue.actions.add()
            action.isEnabled = True
            action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
            slide = action.slide.presentation.base_slide
            slide.uuid.string = "6d2e1b8f-4c30-4f7b-8e9d-0000000000a0"
            slide.size.width, slide.size.height = WIDTH, HEIGHT
            slide.elements.append(live_element(Element()))
            slide.elements.append(feed_element(Element(), "stored", f"http://127.0.0.1:{rest.port}/feed.xml"))
            if stepped.on_air(stepped.preroll(cue), "slide cue"):
                boxes = [element_box(e) for e in (wanted["first"][0], wanted["feed"][0])]

                def picture(wall, name):
                    # The wall reads `wall` a second of clock from now.
                    clock.set_wall(int((wall - 1) * WALL_TICKS_PER_SECOND))
                    return stepped.picture_at(clock.now() + 1_000_000_000, references[name], boxes)[0]

                def compare(shown, name, what):
                    if not expect(f"{what}: a picture", shown is not None):
                        return
                    difference = area_difference(shown, references[name], boxes[0])
                    expect(f"{what}: the countdown's area as render2d draws it ({difference:.2f})", difference < MATCH)
                    difference = area_difference(shown, references["feed"], boxes[1])
                    expect(f"{what}: the feed's titles as render2d draws them ({difference:.2f})", difference < MATCH)
                    apart = area_difference(shown, references["stored"], boxes[1])
                    expect(f"{what}: the stored text differs ({apart:.2f})", apart > 2 * max(difference, 0.1))
                    if failures or os.environ.get("TAV_KEEP_PICTURES"):
                        with open(os.path.join(folder, f"shown-{name}.rgb"), "wb") as out:
                            out.write(shown.astype("uint8").tobytes())

                compare(picture(FIRST[0], "first"), "first", f"{FIRST[1]} to the service")
                compare(picture(LATER[0], "later"), "later", f"{LATER[1]} to the service")
                for name in ("first", "later"):
                    apart = area_difference(references[name], references["after"], boxes[0])
                    expect(f"the moved countdown differs from {name} ({apart:.2f})", apart > 2 * MATCH)

                # The plan moves; a live event on its channel makes the core read it again.
                reads = plan_reads()
                set_routes(MOVED)
                with open(live.port_file + ".event", "w"):
                    pass
                expect("the event sent", live.await_lines(lambda m: m.get("kind") == "sent", 1))
                expect("the plan read again", rest.await_lines(lambda r: r["path"].endswith("/plan_times"),
                                                               reads + 1))
                expect("and its items", rest.await_lines(lambda r: r["path"].endswith("/items?include=item_times"),
                                                         2))
                # The server has seen the reads; the core applies their answers a moment later, so the
                # picture is taken again (on the stepped clock) until the moved countdown shows, or 20 times.
                for _ in range(20):
                    shown = picture(AFTER_EVENT[0], "after")
                    if shown is not None and area_difference(shown, references["after"], boxes[0]) < MATCH:
                        break
                compare(shown, "after", f"{AFTER_EVENT[1]} to the moved service")
    finally:
        # Answers stop before the instance goes: one given while it is destroyed is refused.
        asked.put(None)
        answerer.join()
        stepped.close()
        sys.stdout.flush()
        os.dup2(saved[0], 1)
        os.dup2(saved[1], 2)
        live.stop()
        rest.stop()

    expect(f"token requests answered with their ids ({answered})",
           answered and all(result == 0 for _, result in answered))
    requests = rest.lines()
    pco = [r for r in requests if r["path"].startswith("/services/")]
    expect("the REST requests carry the host's token",
           pco and all(r["headers"].get("Authorization") == "Bearer " + TOKEN for r in pco))
    expect("and its cookie", pco and all(r["headers"].get("Cookie") == "pco_session=" + COOKIE for r in pco))
    connects = [m for m in live.lines() if m.get("kind") == "connect"]
    expect(f"the websocket carries the granted token ({[c['path'] for c in connects]})",
           connects and all(c["path"] == "/jolt?token=" + JOLT for c in connects))
    captured.seek(0)
    written = captured.read().decode(errors="replace")
    with stepped.host.lock:
        logged = "\n".join(stepped.host.logs)
    for secret in (TOKEN, "Bearer", COOKIE, JOLT):
        expect(f"no logged line holds {secret!r}", secret not in logged)
        expect(f"no written line holds {secret!r}", secret not in written)
    if failures:
        print(f"pictures kept in {folder}")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
