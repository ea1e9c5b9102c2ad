"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one audience screen: it prerolls ten background video cues of one clip (made by ffmpeg) into the one
slot of the media layer without putting any on air, as a backlog of cues does. Each preroll makes a
player whose threads bear its names (a decode thread, with the codec's threads it starts, a demux
thread and an audio decode thread); the trigger engine lets go of each earlier resource when the next
takes the slot, though its operation stays ready. The last goes on air: while the instance lives, the
threads of the players let go end and one player's worth stays; the count never grows past a small
number a player, however many cores there are.

usage: media_backlog_host.py <core library> <proto folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.checks import Checks, poll  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, close, preroll, shows_one_screen  # noqa: E402
from pyhost.threads import thread_names  # noqa: E402
from pyhost import scratch  # noqa: E402
from media_host import PREROLLING, SCREEN, background_video_cue, make_clip  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402

CUES = 10
# A decode thread, its codec's threads (FFmpeg's rule on the CPUs this process may use: one a CPU and one
# more, at most 16), a demux thread and an audio decode thread.
CPUS = len(os.sched_getaffinity(0))
PER_PLAYER = 3 + (min(CPUS + 1, 16) if CPUS > 1 else 1)
READY, ACTIVE, ENDED = 1, 2, 4  # operation states the host hears
PLAYER_PREFIXES = ("decodeVideo:", "demuxVideo:", "decodeAudio:")


def player_threads():
    """The process's threads that bear a player's names."""
    return sum(n for name, n in thread_names().items() if name.startswith(PLAYER_PREFIXES))


def ended_or_ready(host, handle, limit):
    """Whether the operation was heard ready or ended within `limit` seconds."""
    return host.wait_until(lambda: any(h[:2] == ("op", handle) and h[2] in (READY, ENDED) for h in host.heard), limit)


def media_id(n):
    return "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e%x" % n


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks()
    expect = checks.expect
    clip = make_clip(scratch.folder())

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance = engine.host, engine.instance
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    before = player_threads()
    most = 0
    handles = []
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        for n in range(CUES):
            cue = background_video_cue(cue_pb2, clip)
            cue.actions[0].media.element.uuid.string = media_id(n)
            cue.uuid.string = media_id(n)[:-2] + "c%x" % n
            cue.actions[0].uuid.string = media_id(n)[:-2] + "a%x" % n
            handle = preroll(core, instance, cue, f"cue {n}", expect)
            expect(f"cue {n} prerolls", host.wait_for_resource((media_id(n), PREROLLING), 30))
            handles.append(handle)
            most = max(most, player_threads() - before)
        # Each operation is ready (its player made) or ended (a later cue took its slot first).
        for n, handle in enumerate(handles):
            expect(f"cue {n} is ready or ended", ended_or_ready(host, handle, 60))
            most = max(most, player_threads() - before)
        # The last goes on air; the earlier operations stay ready, holding the resources the slot let go.
        expect("the last cue goes on air", core.tavTriggerActivateWithHandle(instance, handles[-1]) == 0 and
               host.wait_for(("op", handles[-1], ACTIVE), 30))
        # The players let go stop at a clean-up of the engine's: waited for, bounded.
        def settled():
            nonlocal most
            now = player_threads() - before
            most = max(most, now)
            return now <= PER_PLAYER

        poll(settled, 30)
        left = player_threads() - before
        print(f"player threads: at most {most} for {CUES} prerolls, {left} left")
        expect(f"the players let go end while the instance lives ({left} threads left of {CUES} players')",
               left <= PER_PLAYER)
        expect(f"each player keeps a few threads ({most} at most for {CUES} players)", most <= CUES * PER_PLAYER)
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
