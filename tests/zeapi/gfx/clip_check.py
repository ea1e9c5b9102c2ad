#!/usr/bin/python3
"""Checks the software clipper's results against shapely.

  clip_check.py CASES.json   (one JSON object per line; see ClipperTest.cpp)
Prints each case whose areas differ by more than 1e-4 and exits 1 when there is one.
"""
import json
import sys

from shapely.geometry import Polygon, box


def half_plane(start, end, big=1e4):
    dx, dy = end[0] - start[0], end[1] - start[1]
    length = (dx * dx + dy * dy) ** 0.5
    d = (dx / length, dy / length)
    n = (d[1], -d[0])  # the side where dy*(x-sx) - dx*(y-sy) >= 0
    a = (start[0] - big * d[0], start[1] - big * d[1])
    b = (start[0] + big * d[0], start[1] + big * d[1])
    return Polygon([a, b, (b[0] + big * n[0], b[1] + big * n[1]), (a[0] + big * n[0], a[1] + big * n[1])])


def area(points):
    return Polygon(points).area if len(points) >= 3 else 0.0


def main(path):
    bad = 0
    count = 0
    for line in open(path):
        case = json.loads(line)
        count += 1
        polygon = Polygon(case["polygon"])
        if case["kind"] == "rect":
            want = {"inside": polygon.intersection(box(*case["rect"])).area}
            got = {"inside": area(case["inside"])}
        else:
            plane = half_plane(case["start"], case["end"])
            want = {"inside": polygon.intersection(plane).area, "cut": polygon.difference(plane).area}
            got = {"inside": area(case["inside"]), "cut": area(case["cut"])}
        for key in want:
            if abs(want[key] - got[key]) > 1e-4:
                bad += 1
                print("case %d (%s) %s: clipper %.6f, shapely %.6f" % (count, case["kind"], key, got[key], want[key]))
    print("%d of %d cases differ" % (bad, count))
    return 1 if bad or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
