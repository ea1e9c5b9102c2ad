#!/usr/bin/env python3
"""The compositor's layers hold their direction in the build's own layer table: a probe file that
includes the mixer's, the output set's and the channel's headers is refused by the layer check
when the table gives it to the stage (and the mixer may not include the stage or the channel),
and accepted when the channel owns it.

    compositor-direction.py CHECK_LAYERS TABLE SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile

HEADERS = {
    "mixer": "zeapi/compositor/mixer/zeMixer.h",
    "outputs": "zeapi/compositor/outputs/zeOutputSet.h",
    "channel": "zeapi/compositor/zeTexObjRenderer.h",
    "stage": "zeapi/compositor/stage/zeStage.h",
}
# Which layer a probe is given to, which headers it includes, and which of them must be refused.
CASES = [
    ("zeapi_compositor_stage", ["mixer", "outputs", "channel"], ["mixer", "outputs", "channel"]),
    ("zeapi_compositor_mixer", ["stage", "outputs", "channel"], ["stage", "outputs", "channel"]),
    ("zeapi_compositor", ["stage", "mixer", "outputs"], []),
]


def run(check, table_lines, root, owner, probe):
    lines = []
    found = False
    for line in table_lines:
        fields = line.rstrip("\n").split("|")
        if fields[0] == owner:
            fields[2] = (fields[2] + " " + probe).strip()
            found = True
        lines.append("|".join(fields) + "\n")
    if not found:
        return None, f"the build's layer table has no row for {owner}"
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as table:
        table.writelines(lines)
    try:
        done = subprocess.run([sys.executable, check, table.name, root], capture_output=True, text=True, timeout=50)
    finally:
        os.unlink(table.name)
    return done, ""


def main(argv):
    check, table_path, root = argv[1:4]
    with open(table_path, encoding="utf-8") as table:
        table_lines = table.readlines()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for owner, included, refused in CASES:
            probe = os.path.join(scratch, owner + "Probe.cpp")
            with open(probe, "w", encoding="utf-8") as source:
                source.writelines(f'#include "{HEADERS[h]}"\n' for h in included)
            done, why = run(check, table_lines, root, owner, probe)
            if done is None:
                failures.append(why)
                continue
            found = [line for line in done.stdout.splitlines() if os.path.basename(probe) in line]
            for number, h in enumerate(included, 1):
                hit = any(f":{number}: {owner} includes {HEADERS[h]} " in line for line in found)
                if hit != (h in refused):
                    failures.append(f"{owner} including {HEADERS[h]}: " + ("accepted" if not hit else "refused"))
    for failure in failures:
        print(failure)
    print(f"{len(failures)} direction finding(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
