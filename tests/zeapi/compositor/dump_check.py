#!/usr/bin/python3
"""Compares a fan dump with the same pieces drawn by ImageMagick from shapely's intersections.

  dump_check.py CASE.json DUMP.tga
CASE.json holds one display, its screens and one target (as fan_check.py reads them). The pieces
are drawn white on black at the display's size; at most 1 % of the pixels may differ (edges).
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fan_check import rect_polygon, rotate, to_display  # noqa: E402


def main(case_path, dump_path):
    case = json.load(open(case_path))
    display = case["display"]
    t = case["target"]
    target = rect_polygon(t["rect"], t["pivot"], t["rotation"])
    draws = []
    for screen in display["screens"]:
        piece = target.intersection(rect_polygon(screen["workspaceRect"], screen["pivot"], screen["rotation"]))
        if piece.area <= 1e-6:
            continue
        points = [to_display(rotate(x, y, screen["pivot"][0], screen["pivot"][1], -screen["rotation"]), screen)
                  for x, y in piece.exterior.coords]
        draws += ["-draw", "polygon " + " ".join("%.3f,%.3f" % (x - 0.5, y - 0.5) for x, y in points)]
    if not draws:
        print("shapely finds no piece")
        return 1
    w, h = display["width"], display["height"]
    with tempfile.TemporaryDirectory() as folder:
        expected = os.path.join(folder, "expected.png")
        got = os.path.join(folder, "got.png")
        subprocess.run(["convert", "-size", "%dx%d" % (w, h), "xc:black", "-fill", "white", "+antialias"] + draws +
                       ["-alpha", "off", expected], check=True)
        subprocess.run(["convert", dump_path, "-alpha", "off", got], check=True)
        white = subprocess.run(["convert", got, "-threshold", "50%", "-format", "%[fx:mean*w*h]", "info:"],
                               capture_output=True, text=True).stdout
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "50%", got, expected, "null:"],
                                capture_output=True, text=True)
        differing = float(result.stderr.split()[0])
    share = differing / (w * h)
    print("%d of %d pixels differ (%.3f %%), %s white" % (differing, w * h, share * 100, white.strip()))
    return 0 if share <= 0.01 and float(white or 0) > 1000 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
