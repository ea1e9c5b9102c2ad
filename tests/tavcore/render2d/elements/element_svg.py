#!/usr/bin/python3
"""Slide elements against rsvg-convert: one table gives each element as protobuf JSON (what
render2d element draws) and as the same picture in SVG (what librsvg draws); the two pictures
must agree on 99.5 % of their pixels (ImageMagick's compare, fuzz 3 %).

usage: element_svg.py RENDER2D_TOOL OUT_DIR"""
import json
import math
import subprocess
import sys

W, H = 400, 300
X, Y, EW, EH = 100.0, 75.0, 200.0, 150.0
PI = 3.1415927


def color(r, g, b, a=1.0):
    return {"red": r, "green": g, "blue": b, "alpha": a}


def svg_color(c):
    return "rgb(%d,%d,%d)" % tuple(round(255 * c.get(k, 0)) for k in ("red", "green", "blue"))


def unit(x, y):
    return {"x": x, "y": y}


# Outlines in slide coordinates, vertex for vertex as the renderer builds them.
def outline(shape, extra):
    l, t, r, b = X, Y, X + EW, Y + EH
    cx, cy, w, h = (l + r) / 2, (t + b) / 2, EW, EH
    if shape == "TYPE_ISOSCELES_TRIANGLE":
        return [(l, b), (cx, t), (r, b)]
    if shape == "TYPE_RIGHT_TRIANGLE":
        return [(l, b), (l, t), (r, b)]
    if shape == "TYPE_RHOMBUS":
        return [(l, cy), (cx, t), (r, cy), (cx, b)]
    if shape == "TYPE_STAR":
        n, k = extra["numberPoints"], extra["innerRadius"] * 0.5
        pts = [(cx, t)]
        for i in range(n):
            a = i * 2 * PI / n + PI / 2
            if i > 0:
                pts.append((cx + w * 0.5 * math.cos(a), cy - h * 0.5 * math.sin(a)))
            c = a + PI / n
            pts.append((cx + w * k * math.cos(c), cy - h * k * math.sin(c)))
        return pts
    if shape == "TYPE_POLYGON":
        n = extra["numberSides"]
        return [(cx, t)] + [(cx + w * 0.5 * math.cos(i * 2 * PI / n + PI / 2), cy - h * 0.5 * math.sin(i * 2 * PI / n + PI / 2))
                            for i in range(1, n)]
    if shape == "TYPE_RIGHT_ARROW":
        e, g = w * extra["corner"]["x"], h * extra["corner"]["y"]
        return [(l, t + g), (l + e, t + g), (l + e, t), (r, cy), (l + e, b), (l + e, b - g), (l, b - g)]
    if shape == "TYPE_DOUBLE_ARROW":
        f, g = w * extra["corner"]["x"], h * extra["corner"]["y"]
        return [(l, cy), (r - f, t), (r - f, t + g), (l + f, t + g), (l + f, t), (r, cy), (l + f, b), (l + f, b - g),
                (r - f, b - g), (r - f, b)]
    return [(l, t), (r, t), (r, b), (l, b)]


def polyline_d(points):
    return "M" + " L".join("%.4f %.4f" % p for p in points) + " Z"


def perimeter(points):
    return sum(math.dist(points[i], points[(i + 1) % len(points)]) for i in range(len(points)))


def case(name, shape="TYPE_RECTANGLE", extra=None, fill=None, gradient=None, stroke=None, rotation=0.0, flip=None,
         shadow=None, custom=None):
    element = {"bounds": {"origin": unit(X, Y), "size": {"width": EW, "height": EH}},
               "path": {"closed": True, "shape": {"type": shape}}}
    extra = extra or {}
    key = {"TYPE_STAR": "star", "TYPE_POLYGON": "polygon", "TYPE_RIGHT_ARROW": "arrow", "TYPE_DOUBLE_ARROW": "arrow",
           "TYPE_ROUNDED_RECTANGLE": "roundedRectangle"}.get(shape)
    if key:
        element["path"]["shape"][key] = extra
    defs, paint = [], "none"
    if shape == "TYPE_ELLIPSE":
        d = "M%f %f A%f %f 0 1 1 %f %f A%f %f 0 1 1 %f %f Z" % (X + EW, Y + EH / 2, EW / 2, EH / 2, X, Y + EH / 2, EW / 2,
                                                               EH / 2, X + EW, Y + EH / 2)
        length = math.pi * (3 * (EW + EH) / 2 - math.sqrt((3 * EW / 2 + EH / 2) * (EW / 2 + 3 * EH / 2)))
    elif shape == "TYPE_ROUNDED_RECTANGLE":
        rr = min(EW, EH) * extra["roundness"] * 0.5
        d = ("M%f %f H%f A%f %f 0 0 1 %f %f V%f A%f %f 0 0 1 %f %f H%f A%f %f 0 0 1 %f %f V%f A%f %f 0 0 1 %f %f Z" %
             (X + rr, Y, X + EW - rr, rr, rr, X + EW, Y + rr, Y + EH - rr, rr, rr, X + EW - rr, Y + EH, X + rr, rr, rr, X,
              Y + EH - rr, Y + rr, rr, rr, X + rr, Y))
        length = 2 * (EW + EH) - 8 * rr + 2 * math.pi * rr
    elif custom:
        element["path"]["shape"]["type"] = "TYPE_CUSTOM"
        element["path"]["points"] = custom
        pts = [(X + p["point"]["x"] * EW, Y + p["point"]["y"] * EH) for p in custom]
        segs = []
        for i, p in enumerate(custom):
            q = custom[(i + 1) % len(custom)]
            to = pts[(i + 1) % len(custom)]
            if not p.get("curved") and not q.get("curved"):
                segs.append("L%f %f" % to)
                continue
            c1 = p["q1"] if p.get("curved") else p["point"]
            c2 = q["q0"] if (q.get("curved") or not p.get("curved")) else q["point"]
            segs.append("C%f %f %f %f %f %f" % (X + c1["x"] * EW, Y + c1["y"] * EH, X + c2["x"] * EW, Y + c2["y"] * EH, *to))
        d = "M%f %f " % pts[0] + " ".join(segs) + " Z"
        length = None
    else:
        pts = outline(shape, extra)
        d = polyline_d(pts)
        length = perimeter(pts)
    if fill:
        element["fill"] = {"enable": True, "color": fill}
        paint = svg_color(fill)
    if gradient:
        element["fill"] = {"enable": True, "gradient": gradient}
        stops = "".join('<stop offset="%g" stop-color="%s"/>' % (s.get("position", 0), svg_color(s["color"]))
                        for s in gradient["stops"])
        if gradient.get("type") == "TYPE_RADIAL":
            defs.append('<radialGradient id="g" cx="0.5" cy="0.5" r="0.70710677">%s</radialGradient>' % stops)
        else:
            a = gradient.get("angle", 0) * PI / 180
            f = a if a < PI / 2 else PI - a if a < PI else a - PI if a < 1.5 * PI else 2 * PI - a
            hh = 0.70710677 * math.cos(0.7853982 - f)
            defs.append('<linearGradient id="g" x1="%f" y1="%f" x2="%f" y2="%f">%s</linearGradient>' %
                        (0.5 - hh * math.cos(a), 0.5 + hh * math.sin(a), 0.5 + hh * math.cos(a), 0.5 - hh * math.sin(a), stops))
        paint = "url(#g)"
    stroke_attr = ""
    if stroke:
        element["stroke"] = {"enable": True, "width": stroke["width"], "color": stroke["color"],
                             "style": stroke.get("style", "STYLE_SOLID_LINE")}
        stroke_attr = ' stroke="%s" stroke-width="%g" stroke-miterlimit="5"' % (svg_color(stroke["color"]), stroke["width"])
        if stroke.get("style") == "STYLE_SQUARE_DASH":
            w = stroke["width"]
            on, off, period = w, w, 2 * w
            k = math.floor(length / period)
            off += (length / period - k) * period / k
            stroke_attr += ' stroke-dasharray="%f %f"' % (on, off)
    transform = ""
    cx, cy = X + EW / 2, Y + EH / 2
    if rotation:
        element["rotation"] = rotation
        # Clockwise on screen, as the engine turns an element's other layers.
        transform += "rotate(%g %g %g) " % (rotation, cx, cy)
    if flip:
        element["flipMode"] = flip
        sx, sy = {"FLIP_MODE_HORIZONTAL": (-1, 1), "FLIP_MODE_VERTICAL": (1, -1), "FLIP_MODE_BOTH": (-1, -1)}[flip]
        transform += "translate(%g %g) scale(%d %d) translate(%g %g)" % (cx, cy, sx, sy, -cx, -cy)
    filter_attr = ""
    if shadow:
        element["shadow"] = dict(shadow, enable=True)
        a = shadow["angle"] * PI / 180
        dx, dy = math.cos(a) * shadow["offset"], -math.sin(a) * shadow["offset"]
        sigma = 0.5773502691896257 * shadow["radius"] + 0.5 if shadow["radius"] > 0 else 0
        defs.append('<filter id="s" x="0" y="0" width="%d" height="%d" filterUnits="userSpaceOnUse">'
                    '<feGaussianBlur in="SourceAlpha" stdDeviation="%f"/><feOffset dx="%f" dy="%f" result="o"/>'
                    '<feFlood flood-color="%s" flood-opacity="%f"/><feComposite in2="o" operator="in"/>'
                    '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>' %
                    (W, H, sigma, dx, dy, svg_color(shadow["color"]), shadow["color"]["alpha"] * shadow["opacity"]))
        filter_attr = ' filter="url(#s)"'
    body = '<path d="%s" fill="%s"%s/>' % (d, paint, stroke_attr)
    if transform:
        body = '<g transform="%s">%s</g>' % (transform, body)
    if filter_attr:
        body = '<g%s>%s</g>' % (filter_attr, body)
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"><defs>%s</defs>%s</svg>' %
           (W, H, "".join(defs), body))
    return name, {"element": {"element": element}}, svg


BLUE, RED, GREEN, BLACK = color(0.1, 0.3, 0.8), color(0.9, 0.1, 0.1), color(0.1, 0.7, 0.2), color(0, 0, 0)
CASES = [
    case("rectangle", fill=BLUE),
    case("ellipse", "TYPE_ELLIPSE", fill=GREEN),
    case("isosceles", "TYPE_ISOSCELES_TRIANGLE", fill=RED),
    case("right-triangle", "TYPE_RIGHT_TRIANGLE", fill=BLUE),
    case("rhombus", "TYPE_RHOMBUS", fill=GREEN),
    case("star", "TYPE_STAR", {"numberPoints": 5, "innerRadius": 0.5}, fill=RED),
    case("polygon", "TYPE_POLYGON", {"numberSides": 6}, fill=BLUE),
    case("right-arrow", "TYPE_RIGHT_ARROW", {"corner": unit(0.6, 0.3)}, fill=GREEN),
    case("double-arrow", "TYPE_DOUBLE_ARROW", {"corner": unit(0.25, 0.3)}, fill=RED),
    case("rounded", "TYPE_ROUNDED_RECTANGLE", {"roundness": 0.4}, fill=BLUE),
    case("custom-bezier", fill=GREEN, custom=[
        {"point": unit(0, 1)},
        {"point": unit(0.5, 0), "q0": unit(0.1, 0.2), "q1": unit(0.9, -0.2), "curved": True},
        {"point": unit(1, 1)}]),
    case("linear-gradient", gradient={"type": "TYPE_LINEAR", "angle": 30, "stops": [
        {"color": RED, "position": 0, "blendPoint": 0.5}, {"color": BLUE, "position": 1}]}),
    case("linear-gradient-3", gradient={"type": "TYPE_LINEAR", "angle": 200, "stops": [
        {"color": RED, "position": 0, "blendPoint": 0.5}, {"color": GREEN, "position": 0.5, "blendPoint": 0.5},
        {"color": BLUE, "position": 1}]}),
    case("radial-gradient", gradient={"type": "TYPE_RADIAL", "stops": [
        {"color": color(1, 1, 1), "position": 0, "blendPoint": 0.5}, {"color": BLUE, "position": 1}]}),
    case("stroke", fill=BLUE, stroke={"width": 8, "color": RED}),
    case("dashed", stroke={"width": 6, "color": GREEN, "style": "STYLE_SQUARE_DASH"}),
    case("dashed-star", "TYPE_STAR", {"numberPoints": 6, "innerRadius": 0.6},
         stroke={"width": 4, "color": RED, "style": "STYLE_SQUARE_DASH"}),
    case("rotated", "TYPE_RIGHT_TRIANGLE", fill=RED, rotation=30),
    case("flipped", "TYPE_RIGHT_ARROW", {"corner": unit(0.6, 0.3)}, fill=BLUE, flip="FLIP_MODE_HORIZONTAL"),
    case("rotated-flipped", "TYPE_RIGHT_TRIANGLE", fill=GREEN, stroke={"width": 4, "color": BLUE}, rotation=-45,
         flip="FLIP_MODE_VERTICAL"),
    case("shadow", fill=BLUE, shadow={"angle": 315, "offset": 12, "radius": 6, "color": BLACK, "opacity": 0.75}),
    case("hard-shadow", "TYPE_ELLIPSE", fill=RED, shadow={"angle": 90, "offset": 10, "radius": 0, "color": BLACK,
                                                           "opacity": 1}),
]


def main():
    tool, out = sys.argv[1], sys.argv[2]
    failures = 0
    for name, element, svg in CASES:
        base = "%s/%s" % (out, name)
        with open(base + ".json", "w") as f:
            json.dump(element, f)
        with open(base + ".svg", "w") as f:
            f.write(svg)
    subprocess.run([tool, "element"] + ["%s/%s.json" % (out, c[0]) for c in CASES] + ["--size", "%dx%d" % (W, H), "-o", out],
                   check=True)
    for name, element, svg in CASES:
        base = "%s/%s" % (out, name)
        subprocess.run(["rsvg-convert", "-w", str(W), "-h", str(H), base + ".svg", "-o", base + ".ref.png"], check=True)
        run = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", base + ".ours.png", base + ".ref.png", "null:"],
                             capture_output=True, text=True)
        differing = float(run.stderr.split()[0])
        agree = 100.0 * (1 - differing / (W * H))
        ok = agree >= 99.5
        failures += not ok
        print("%-20s %7.3f %% agree%s" % (name, agree, "" if ok else "   FAILED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
