#!/usr/bin/python3
"""Checks the compositor's target fans against shapely (GEOS).

  fan_check.py CASES.json
The file holds the workspace rectangle, the display slots with their screens, and per target and
display slot the main and preview fans the compositor built. For every target and screen the
expected piece is the target's rotated rectangle intersected with the screen's rotated workspace
rectangle, taken into the screen's frame and mapped to display clip space. Prints every mismatch
and exits 1 when there is one.
"""
import json
import math
import sys

from shapely.geometry import Polygon


def rotate(x, y, px, py, degrees):
    a = math.radians(degrees)
    dx, dy = x - px, y - py
    return px + dx * math.cos(a) - dy * math.sin(a), py + dx * math.sin(a) + dy * math.cos(a)


def rect_polygon(rect, pivot, degrees):
    x, y, w, h = rect
    corners = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    return Polygon([rotate(cx, cy, pivot[0], pivot[1], degrees) for cx, cy in corners])


def to_display(p, screen):
    """Workspace point of the screen's unrotated frame to display pixels."""
    wx, wy, ww, wh = screen["workspaceRect"]
    rx, ry, rw, rh = screen["rect"]
    return (p[0] - wx) / ww * rw + rx, (p[1] - wy) / wh * rh + ry


def from_display(p, screen):
    wx, wy, ww, wh = screen["workspaceRect"]
    rx, ry, rw, rh = screen["rect"]
    return (p[0] - rx) / rw * ww + wx, (p[1] - ry) / rh * wh + wy


def convex_in_order(points):
    n = len(points)
    sign = 0
    for i in range(n):
        a, b, c = points[i], points[(i + 1) % n], points[(i + 2) % n]
        cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0])
        if abs(cross) < 1e-6:
            continue
        s = 1 if cross > 0 else -1
        if sign and s != sign:
            return False
        sign = s
    return True


def main(path):
    data = json.load(open(path))
    W = data["workspace"]
    bad = []
    checked = 0
    for target in data["targets"]:
        t = target["props"]
        tpoly = rect_polygon(t["rect"], t["pivot"], t["rotation"])
        sx, sy, sw, sh = t["srcRect"]
        size = t["srcSize"]
        for slot in target["slots"]:
            display = data["displays"][slot["slot"]]
            dw, dh = display["width"], display["height"]
            fans = {f["screenIndex"]: f for f in slot["fans"]}
            for s_index, screen in enumerate(display["screens"]):
                spoly = rect_polygon(screen["workspaceRect"], screen["pivot"], screen["rotation"])
                piece = tpoly.intersection(spoly)
                # Into the screen's unrotated frame, then display pixels.
                expected = None
                if piece.area > 1e-6:
                    coords = [rotate(x, y, screen["pivot"][0], screen["pivot"][1], -screen["rotation"])
                              for x, y in piece.exterior.coords]
                    expected = Polygon([to_display(p, screen) for p in coords])
                fan = fans.get(s_index)
                label = "target %d slot %d screen %d" % (target["index"], slot["slot"], s_index)
                if expected is None or expected.area < 0.01:
                    if fan is not None and Polygon([((x + 1) / 2 * dw, (y + 1) / 2 * dh) for x, y, _, _ in fan["main"]]).area > 0.01:
                        bad.append("%s: a fan where shapely finds nothing" % label)
                    continue
                if fan is None:
                    bad.append("%s: no fan, shapely area %.3f px" % (label, expected.area))
                    continue
                checked += 1
                main_px = [((x + 1) / 2 * dw, (y + 1) / 2 * dh) for x, y, _, _ in fan["main"]]
                if len(main_px) > 24 or len(fan["preview"]) != len(main_px):
                    bad.append("%s: %d main points, %d preview points" % (label, len(main_px), len(fan["preview"])))
                    continue
                if not convex_in_order(main_px):
                    bad.append("%s: points not in order around a convex polygon" % label)
                got = Polygon(main_px)
                distance = got.hausdorff_distance(expected)
                if distance > 0.1:
                    bad.append("%s: %.4f display pixels from shapely" % (label, distance))
                # Texture coordinates: the target's affine map at each point.
                for x, y, u, v in fan["main"]:
                    ws = from_display(((x + 1) / 2 * dw, (y + 1) / 2 * dh), screen)
                    ws = rotate(ws[0], ws[1], screen["pivot"][0], screen["pivot"][1], screen["rotation"])
                    lx, ly = rotate(ws[0], ws[1], t["pivot"][0], t["pivot"][1], -t["rotation"])
                    eu = (lx - t["rect"][0]) / t["rect"][2] * sw / size[0] + sx / size[0] - 0.5
                    ev = (ly - t["rect"][1]) / t["rect"][3] * sh / size[1] + sy / size[1] - 0.5
                    if abs(eu - u) > 1e-5 or abs(ev - v) > 1e-5:
                        bad.append("%s: tc (%.7f, %.7f), affine map (%.7f, %.7f)" % (label, u, v, eu, ev))
                        break
                # The preview: the same piece in the workspace preview's clip space.
                wpx = [((x + 1) / 2 * W[0] + W[2], (y + 1) / 2 * W[1] + W[3]) for x, y in fan["preview"]]
                pd = Polygon(wpx).hausdorff_distance(piece)
                if pd > 0.1:
                    bad.append("%s: preview %.4f workspace units from shapely" % (label, pd))
    for line in bad:
        print(line)
    print("%d pieces checked, %d mismatches" % (checked, len(bad)))
    return 1 if bad or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
