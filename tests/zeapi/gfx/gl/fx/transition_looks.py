#!/usr/bin/python3
"""Frame i of n of a shipped transition, drawn with numpy from the two pictures.

Usage: transition_looks.py LOOK I N DIRECTION WIDTH HEIGHT OLD NEW OUT [premultiplied]

OLD and NEW are raw 8-bit BGRA pictures (top row first) of WIDTH x HEIGHT; OUT receives the frame in
the same form, with straight alpha unless "premultiplied" is asked for. DIRECTION is the direction index (0..8: rows top, middle, bottom; in each left,
centre, right). Each look is written out here from its description, independently of the programs
it checks: a point q of the picture runs 0..1 across and down, the progress is the frame's share of
the transition eased by half a cosine (straight for the fades), and a picture is read with linear
filtering between texel centres, clamped at its edges, and is empty outside 0..1.
"""
import math
import sys

import numpy as np

SOFT = 0.1
PI = 3.14159265358979


def load(path, w, h):
    data = np.fromfile(path, dtype=np.uint8).reshape(h, w, 4).astype(np.float64) / 255.0
    # BGRA to RGBA, premultiplied (the pictures of the tests are opaque, so this changes nothing
    # but is what the programs do).
    rgba = data[..., [2, 1, 0, 3]]
    rgba[..., :3] *= rgba[..., 3:4]
    return rgba


class Picture:
    def __init__(self, pixels):
        self.pixels = pixels
        self.h, self.w = pixels.shape[:2]

    def at(self, qx, qy):
        """Premultiplied RGBA at points q (arrays), nothing outside the picture."""
        inside = (qx >= 0) & (qx <= 1) & (qy >= 0) & (qy <= 1)
        x = qx * self.w - 0.5
        y = qy * self.h - 0.5
        x0 = np.floor(x)
        y0 = np.floor(y)
        fx = (x - x0)[..., None]
        fy = (y - y0)[..., None]

        def texel(ix, iy):
            ix = np.clip(ix, 0, self.w - 1).astype(int)
            iy = np.clip(iy, 0, self.h - 1).astype(int)
            return self.pixels[iy, ix]

        top = texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx
        bottom = texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx
        return np.where(inside[..., None], top * (1 - fy) + bottom * fy, 0.0)


def over(top, below):
    return top + below * (1 - top[..., 3:4])


def front(field, p):
    return np.clip((p * (1 + SOFT) - field) / SOFT, 0, 1)[..., None]


def mix(a, b, t):
    return a * (1 - t) + b * t


def clock(qx, qy):
    a = np.arctan2(qx - 0.5, -(qy - 0.5)) / (2 * PI)
    return np.where(a < 0, a + 1, a)


def turn(qx, qy, angle, w, h):
    vx, vy = (qx - 0.5) * w, (qy - 0.5) * h
    c, s = np.cos(angle), np.sin(angle)
    return 0.5 + (c * vx - s * vy) / w, 0.5 + (s * vx + c * vy) / h


def look(name, old, new, qx, qy, p, l, direction, w, h):
    dx, dy = direction % 3 - 1.0, direction // 3 - 1.0
    ax, ay = (dx + 1) / 2, (dy + 1) / 2

    def wipe(field):
        return mix(old.at(qx, qy), new.at(qx, qy), front(field, p))

    if name == "fade":
        return mix(old.at(qx, qy), new.at(qx, qy), l)
    if name == "fadeThroughBlack":
        o, n = old.at(qx, qy), new.at(qx, qy)
        if l < 0.5:
            return np.concatenate([o[..., :3] * (1 - 2 * l), o[..., 3:]], axis=-1)
        return np.concatenate([n[..., :3] * (2 * l - 1), n[..., 3:]], axis=-1)
    if name == "fadeThroughWhite":
        o, n = old.at(qx, qy), new.at(qx, qy)
        if l < 0.5:
            return np.concatenate([mix(o[..., :3], o[..., 3:], 2 * l), o[..., 3:]], axis=-1)
        return np.concatenate([mix(n[..., 3:], n[..., :3], 2 * l - 1), n[..., 3:]], axis=-1)
    if name == "zoomIn":
        s = max(p, 1e-4)
        return over(new.at(0.5 + (qx - 0.5) / s, 0.5 + (qy - 0.5) / s), old.at(qx, qy))
    if name == "zoomOut":
        s = max(1 - p, 1e-4)
        return over(old.at(0.5 + (qx - 0.5) / s, 0.5 + (qy - 0.5) / s), new.at(qx, qy))
    if name == "blinds":
        return wipe(np.modf(qy * 8)[0])
    if name == "verticalBlinds":
        return wipe(np.modf(qx * 8)[0])
    if name == "checkerboard":
        late = (np.floor(qx * 8) + np.floor(qy * 6)) % 2
        return wipe((np.modf(qx * 8)[0] + late) / 2)
    if name == "zoomFrom":
        s = max(p, 1e-4)
        return over(new.at(ax + (qx - ax) / s, ay + (qy - ay) / s), old.at(qx, qy))
    if name == "circle":
        return wipe(np.hypot(qx - ax, qy - ay) / math.hypot(max(ax, 1 - ax), max(ay, 1 - ay)))
    if name == "push":
        return over(new.at(qx - dx * (1 - p), qy - dy * (1 - p)), old.at(qx + dx * p, qy + dy * p))
    if name == "wipe":
        if dx == 0 and dy == 0:
            return wipe(np.hypot(qx - 0.5, qy - 0.5) / math.hypot(0.5, 0.5))
        return wipe(((qx - ax) * -dx + (qy - ay) * -dy) / (dx * dx + dy * dy))
    if name == "cover":
        return over(new.at(qx - dx * (1 - p), qy - dy * (1 - p)), old.at(qx, qy))
    if name == "reveal":
        return over(old.at(qx + dx * p, qy + dy * p), new.at(qx, qy))
    if name == "barnDoors":
        return wipe(np.abs(qx - 0.5) * 2)
    if name == "horizontalBarnDoors":
        return wipe(np.abs(qy - 0.5) * 2)
    if name == "diamond":
        return wipe(np.abs(qx - 0.5) + np.abs(qy - 0.5))
    if name == "box":
        return wipe(np.maximum(np.abs(qx - 0.5), np.abs(qy - 0.5)) * 2)
    if name == "clock":
        return wipe(clock(qx, qy))
    if name == "circleClose":
        return wipe(1 - np.hypot(qx - 0.5, qy - 0.5) / math.hypot(0.5, 0.5))
    if name == "pixelate":
        block = 1 + math.floor((1 - abs(2 * p - 1)) * 15)
        px = np.minimum((np.floor(qx * w / block) + 0.5) * block, w - 0.5) / w
        py = np.minimum((np.floor(qy * h / block) + 0.5) * block, h - 0.5) / h
        return mix(old.at(px, py), new.at(px, py), p)
    if name == "lumaDissolve":
        o = old.at(qx, qy)
        luma = o[..., 0] * 0.299 + o[..., 1] * 0.587 + o[..., 2] * 0.114
        return mix(o, new.at(qx, qy), front(luma, p))
    if name == "spin":
        s = max(p, 1e-4)
        tx, ty = turn(qx, qy, (1 - s) * PI, w, h)
        return over(new.at(0.5 + (tx - 0.5) / s, 0.5 + (ty - 0.5) / s), old.at(qx, qy))
    if name == "squeeze":
        s = 1 - p
        return over(new.at((qx - s) / max(1 - s, 1e-4), qy), old.at(qx / max(s, 1e-4), qy))
    if name == "verticalSqueeze":
        s = 1 - p
        return over(new.at(qx, (qy - s) / max(1 - s, 1e-4)), old.at(qx, qy / max(s, 1e-4)))
    if name == "wedge":
        a = clock(qx, qy)
        return wipe(np.minimum(a, 1 - a) * 2)
    if name == "randomBars":
        order = np.array([11, 3, 14, 7, 0, 9, 5, 12, 2, 15, 8, 1, 13, 6, 10, 4], dtype=np.float64)
        bar = np.clip(np.floor(qx * 16), 0, 15).astype(int)
        return wipe(order[bar] / 15)
    if name == "ripple":
        vx, vy = qx - 0.5, qy - 0.5
        r = np.maximum(np.hypot(vx, vy), 1e-4)
        k = 0.03 * math.sin(PI * p) * np.sin(r * 60)
        sx, sy = qx + vx / r * k, qy + vy / r * k
        return mix(old.at(sx, sy), new.at(sx, sy), p)
    if name in ("flip", "verticalFlip"):
        s = max(abs(math.cos(PI * p)), 1e-4)
        if name == "flip":
            sx, sy = 0.5 + (qx - 0.5) / s, qy
        else:
            sx, sy = qx, 0.5 + (qy - 0.5) / s
        return old.at(sx, sy) if p < 0.5 else new.at(sx, sy)
    if name in ("doorsOpen", "doorsClose"):
        half = (p if name == "doorsOpen" else 1 - p) * 0.5
        moving, still = (old, new) if name == "doorsOpen" else (new, old)
        left, right = qx + half, qx - half
        door = np.where((left < 0.5)[..., None], moving.at(left, qy),
                        np.where((right >= 0.5)[..., None], moving.at(right, qy), 0.0))
        return over(door, still.at(qx, qy))
    if name == "swirl":
        r = np.hypot((qx - 0.5) * w, (qy - 0.5) * h) / (0.5 * min(w, h))
        k = np.maximum(1 - r, 0)
        sx, sy = turn(qx, qy, 3 * math.sin(PI * p) * k * k, w, h)
        return mix(old.at(sx, sy), new.at(sx, sy), p)
    raise SystemExit("unknown look " + name)


def main():
    name, i, n, direction, w, h, old_path, new_path, out_path = sys.argv[1:10]
    premultiplied = sys.argv[10:] == ["premultiplied"]
    i, n, direction, w, h = int(i), int(n), int(direction), int(w), int(h)
    # The share of the transition at frame i, as a scene object times it, eased by half a cosine.
    duration = 2.0
    l = min(max(1.0 - (duration - i * (duration / n)) / duration, 0.0), 1.0)
    p = 1.0 - (math.cos(PI * l) * 0.5 + 0.5)
    # The programs receive both as single-precision floats.
    l, p = float(np.float32(l)), float(np.float32(p))
    old, new = Picture(load(old_path, w, h)), Picture(load(new_path, w, h))
    qy, qx = np.mgrid[0:h, 0:w].astype(np.float64)
    qx, qy = (qx + 0.5) / w, (qy + 0.5) / h
    frame = look(name, old, new, qx, qy, p, l, direction, w, h)
    alpha = frame[..., 3:4]
    rgb = frame[..., :3]
    if not premultiplied:
        rgb = np.where(alpha > 0, rgb / np.where(alpha > 0, alpha, 1), 0.0)
    rgba = np.concatenate([rgb, alpha], axis=-1)
    out = np.floor(np.clip(rgba, 0, 1) * 255 + 0.5).astype(np.uint8)[..., [2, 1, 0, 3]]
    out.tofile(out_path)


if __name__ == "__main__":
    main()
