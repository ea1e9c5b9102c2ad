"""Linked engines' first frames: two host processes in one link group (the two-host test's peers,
tests/tavcore/network/linked_hosts.py), each pinned to cores of its own; the first triggers a playlist slide
that the second prerolls through its host and activates from the link, N times. For each trigger the first
picture each audience output presents with the slide is taken, and the difference second minus first is given:

- on the common clock: the frame's render time plus its engine's clock-sync offset (what the link agrees on);
- on this machine's monotonic clock when each picture went up (both peers run here, so it is one clock and
  also shows what the synchronisation gets wrong);
- the frames each engine showed the slide after the agreed moment, and how many activations the second
  logged as late ("goes on air X ms late here").

p50 and p95 of the absolute differences, with the load average before and after. Nothing is asserted.

usage: linked_first_frames.py [--build DIR] [--triggers N] [--cores A B] [--hogs N --hog-cores C]
  --cores: the cores of the first and second peer, e.g. "0,1" "2,3" (taskset lists)
  --hogs: busy loops started on --hog-cores for the run (e.g. 8 on 0-7 gives load 8 on those cores)
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
NETWORK = os.path.join(SOURCE, "tests", "tavcore", "network")
sys.path.insert(0, NETWORK)
import linked_hosts as hosts  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, round(p / 100 * (len(ordered) - 1))))
    return ordered[index]


def cpu_seconds(pid):
    """The processor time the process has used so far (all its threads; its helper not counted)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--triggers", type=int, default=50)
    parser.add_argument("--cores", nargs=2, default=["0,1", "2,3"])
    parser.add_argument("--hogs", type=int, default=0)
    parser.add_argument("--hog-cores", default="0-7")
    parser.add_argument("--json", help="write every trigger's record to this file")
    args = parser.parse_args()
    library = os.path.join(args.build, "tests", "manualclock", "libTavManualClockCore.so")
    install = os.path.join(args.build, "lib")
    paths = (library, install, os.path.join(SOURCE, "proto"),
             os.path.join(SOURCE, "tests", "standins", "network_helper.py"))
    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    from pyhost.checks import Checks  # noqa: E402
    from pyhost.core import load_schema  # noqa: E402
    load_schema(paths[2])
    import tavCore_pb2  # noqa: E402
    import tavApi_pb2  # noqa: E402
    import cue_pb2  # noqa: E402
    sys.path.insert(0, os.path.join(SOURCE, "tests", "tavcore", "triggering", "engine"))
    from action_host import rectangle  # noqa: E402

    checks = Checks(echo="problem:")
    problems, expect = checks.failures, checks.expect

    hogs = [subprocess.Popen(["taskset", "-c", args.hog_cores, sys.executable, "-c", "while True: pass"])
            for _ in range(args.hogs)]
    root = tempfile.mkdtemp(prefix="lf", dir="/tmp")
    peers = []
    records = []
    rates = []
    load_before = os.getloadavg()
    try:
        prefixes = [("taskset", "-c", cores) for cores in args.cores]
        if hosts.start_linked_pair(peers, root, paths, expect, prefixes) is None:
            return 1
        first, second = peers
        activations = 0
        previous = [None, None]  # the middle pixel each output showed before the trigger
        started = [(time.monotonic(), peer.status().get("presents", 0), cpu_seconds(peer.process.pid))
                   for peer in peers]
        for number in range(args.triggers):
            # Far from the colour before it in every channel, so even a dissolve's second frame leaves it.
            rgb = (230, 40, 200 - number % 5 * 30) if number % 2 else (40, 230, 20 + number % 5 * 30)
            cue = hosts.slide_cue(cue_pb2, rectangle, 0x40 + number, rgb)
            item = tavCore_pb2.NetworkTriggerDataItem()
            item.cue.CopyFrom(cue)
            item.trigger_options.trigger_source.playlist_location.SetInParent()
            second.order("answer", type=7, item=item.SerializeToString().hex())
            name = f"frame{number}"
            for peer, before in zip(peers, previous):
                peer.order("watch", name=name, x=960, y=540, rgb=list(rgb))
                before = before or peer.status().get("middle", [0, 0, 0])[:3]
                peer.order("watch", name=name + "-first", x=960, y=540, rgb=list(before), away=True)
            previous = [list(rgb), list(rgb)]
            notes = len(second.status().get("link_notes", []))
            went = [len((peer.order("seen", name="", patience=0) or {}).get("activated", [])) for peer in peers]
            options = hosts.from_playlist(tavCore_pb2, 0, 0x40 + number)
            triggered = first.order("trigger", cue=cue.SerializeToString().hex(),
                                    options=options.SerializeToString().hex())
            if not expect(f"trigger {number}: {triggered}", triggered and triggered.get("ok")):
                break
            # Waited for in the peers: a status polled meanwhile costs them a core of the two they have.
            seen = [[peer.order("seen", name=n, patience=hosts.PATIENCE, limit=hosts.PATIENCE + 10) or {}
                     for n in (name, name + "-first")] for peer in peers]
            if not expect(f"trigger {number} shown on both", all(s.get("watched") for both in seen for s in both)):
                break
            shown = [{"watched": {name: full["watched"], name + "-first": first_seen["watched"]},
                      "activated": first_seen["activated"]} for full, first_seen in seen]
            agreed = [m.action.two_step_trigger.render_time for m in hosts.relayed(first, tavApi_pb2)
                      if m.action.two_step_trigger.operation == m.action.two_step_trigger.OPERATION_ACTIVATE]
            agreed_now = agreed[activations] if len(agreed) > activations else None
            activations = len(agreed)
            late = second.status().get("link_notes", [])[notes:]
            record = {"number": number, "offsets": [s["watched"][name]["offset"] for s in shown], "late": late}
            # Each engine's activation (the monotonic clock when its host heard it go active): the second's
            # after the first's is the activation order's path, which the agreed moment's lead must cover.
            active = [s if len(s["activated"]) > n else None for s, n in zip(shown, went)]
            if all(active):
                at = [s["activated"][n][1] for s, n in zip(active, went)]
                record["activation_path_ms"] = (at[1] - at[0]) / 1e6
                record["shown_after_activation_ms"] = [(s["watched"][name + "-first"]["monotonic"] - t) / 1e6
                                                       for s, t in zip(shown, at)]
            for suffix, key in (("-first", "first"), ("", "full")):
                a, b = (s["watched"][name + suffix] for s in shown)
                common = [w["render_time"] * 1e9 + w["offset"] for w in (a, b)]
                record[key] = {"common_ms": (common[1] - common[0]) / 1e6,
                               "monotonic_ms": (b["monotonic"] - a["monotonic"]) / 1e6,
                               "after_agreed_ms": [(c - agreed_now) / 1e6 for c in common] if agreed_now else None}
            records.append(record)
            print(json.dumps(record), flush=True)
            time.sleep(random.uniform(0.2, 0.5))  # the next trigger at another phase of the frames
        rates = [((peer.status().get("presents", 0) - count) / (time.monotonic() - at),
                  (cpu_seconds(peer.process.pid) - cpu) / (time.monotonic() - at))
                 for peer, (at, count, cpu) in zip(peers, started)]
    finally:
        load_after = os.getloadavg()
        for hog in hogs:
            hog.kill()
            hog.wait()
        hosts.end_peers(peers, root)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(records, out, indent=1)

    def summary(kind, key):
        values = [abs(r[kind][key]) for r in records]
        return f"p50 {percentile(values, 50):.1f} ms, p95 {percentile(values, 95):.1f} ms, max {max(values):.1f} ms"
    print(f"{len(records)} triggers, peers on cores {args.cores[0]} and {args.cores[1]}, {args.hogs} busy loops on "
          f"{args.hog_cores if args.hogs else '-'}; load average before {load_before[0]:.1f}, after "
          f"{load_after[0]:.1f} ({len(os.sched_getaffinity(0))} cores here)")
    if records:
        # Processor time a second against the two cores given: well under 2 means the others took them.
        print("pictures presented a second:", ", ".join(f"{rate:.1f}" for rate, _ in rates),
              "; processor seconds a second:", ", ".join(f"{cpu:.2f}" for _, cpu in rates))
        # The frame in full differs from the first one only when the slide comes with a transition.
        kinds = [("first", "first frame with the slide")]
        if any(r["first"] != r["full"] for r in records):
            kinds.append(("full", "first frame of the slide in full"))
        for kind, what in kinds:
            print(f"{what}, second minus first: common clock {summary(kind, 'common_ms')}; "
                  f"monotonic clock {summary(kind, 'monotonic_ms')}")
            for index, peer in enumerate(("first", "second")):
                values = [r[kind]["after_agreed_ms"][index] for r in records if r[kind]["after_agreed_ms"]]
                if values:
                    print(f"  {peer} after the agreed moment: p50 {percentile(values, 50):.1f} ms, "
                          f"p95 {percentile(values, 95):.1f} ms")
        paths = [r["activation_path_ms"] for r in records if "activation_path_ms" in r]
        if paths:
            print(f"the second's activation after the first's (monotonic): p50 {percentile(paths, 50):.1f} ms, "
                  f"p95 {percentile(paths, 95):.1f} ms")
            for index, peer in enumerate(("first", "second")):
                values = [r["shown_after_activation_ms"][index] for r in records if "activation_path_ms" in r]
                print(f"  {peer}: first frame with the slide after its activation: p50 "
                      f"{percentile(values, 50):.1f} ms, p95 {percentile(values, 95):.1f} ms")
        print("activations the second logged as late:", sum(1 for r in records if r["late"]))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
