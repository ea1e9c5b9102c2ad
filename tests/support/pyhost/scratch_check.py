"""Hosts leave no scratch folder behind in the temporary folder, however they end.

    scratch_check.py                 each way a host made with pyhost.scratch can end
    scratch_check.py COMMAND...      COMMAND (a host) must end with 0

Each run gets a temporary folder of its own (TMPDIR) and a short root of its own in /tmp (for the folders of
socket paths); once the run has ended both must be empty.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BOUND = 120  # seconds; guards against a hang only

# A host made of the lines below: its folder, a file in it, then its way of ending. "child" starts a host of
# its own that makes a folder and is then killed outright, which removes nothing itself; "short child" does
# the same with folders for socket paths.
HOST = """
import os, signal, subprocess, sys, time
sys.path.insert(0, {support!r})
from pyhost import scratch
way = sys.argv[1]
short = way.endswith("short child")
if way.startswith("killed"):
    folder = scratch.folder("child-", short=short)
    open(os.path.join(folder, "made"), "w").close()
    time.sleep(600)
folder = scratch.folder("host-", short=short)
open(os.path.join(folder, "file"), "w").close()
if way == "returns":
    pass
elif way == "raises":
    raise RuntimeError("a failed check")
elif way == "exits 3":
    sys.exit(3)
elif way == "terminated":
    os.kill(os.getpid(), signal.SIGTERM)
    time.sleep(600)
elif way.endswith("child"):
    child = subprocess.Popen([sys.executable, __file__, "killed " + way])
    while not any(name.startswith("child-") for name in os.listdir(folder)):
        time.sleep(0.01)
    child.kill()
    child.wait()
"""

WAYS = {"returns": 0, "raises": 1, "exits 3": 3, "terminated": 128 + signal.SIGTERM, "child": 0, "short child": 0}


def run_in_fresh_tmpdir(command):
    """The command's exit status and what it left in its temporary folder and its short root."""
    tmpdir = tempfile.mkdtemp(prefix="scratch-check-")
    short = tempfile.mkdtemp(prefix="sc-", dir="/tmp")
    try:
        status = subprocess.run(command, env=dict(os.environ, TMPDIR=tmpdir, PYHOST_SHORT_ROOT=short),
                                timeout=BOUND * 4, stdout=subprocess.DEVNULL if not sys.argv[1:] else None).returncode
        return status, sorted(os.listdir(tmpdir)) + sorted(os.listdir(short))
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)
        shutil.rmtree(short, ignore_errors=True)


def main():
    failures = []
    if sys.argv[1:]:
        status, left = run_in_fresh_tmpdir(sys.argv[1:])
        if status != 0:
            failures.append(f"the host ended with {status}")
        if left:
            failures.append(f"the host left {left}")
    else:
        with tempfile.TemporaryDirectory() as scripts:
            host = os.path.join(scripts, "host.py")
            with open(host, "w", encoding="utf-8") as out:
                out.write(HOST.format(support=SUPPORT))
            for way, expected in WAYS.items():
                status, left = run_in_fresh_tmpdir([sys.executable, host, way])
                if status != expected:
                    failures.append(f"{way}: ended with {status}, not {expected}")
                if left:
                    failures.append(f"{way}: left {left}")
    for failure in failures:
        print("FAIL:", failure)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
