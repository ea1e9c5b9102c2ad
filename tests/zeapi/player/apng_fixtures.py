#!/usr/bin/python3
"""APNG files of every kind of frame composition, written here chunk by chunk (no encoder picks the
frames' regions, blends and disposals): python3 apng_fixtures.py DIR writes into DIR

  rgba.png       8-bit RGBA, a full first frame and frames over parts of the canvas: partial alpha
                 blended over partial alpha, each disposal (none, background, previous), a source
                 frame's transparent pixels replacing what was there
  rgb16i.png     16-bit RGB, interlaced (Adam7), frames of their own size cleared after them
  palette4.png   a 4-bit palette with partial transparency blended over itself, put back after
  palette8.png   the same in 8 bits
  greyalpha.png  8-bit grey with alpha; a default image shown by no frame (its IDAT comes before the
                 first frame control), each frame in two fdAT chunks
  rgba16.png, greyalpha16.png, rgb16trns.png, grey16trns.png
                 16 bits a sample, with alpha or with a transparent colour: frames blended over partial
                 alpha, each disposal; a transparent colour matched on all 16 bits (a pixel one step off
                 it in the low byte is opaque). Beside each, NAME.rgba: every frame as this script
                 composes it from the 16-bit samples (straight alpha, 8 bits rounded), as raw RGBA
"""
import os
import struct
import sys
import zlib

W, H = 24, 20


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """Samples of a row (each already one channel value) as bytes of `depth` bits."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(pixels, w, h, depth, interlaced):
    """The rows of a w x h frame, filtered by turns with None and Sub; pixels[y][x] is a tuple of channels."""
    step = max(1, len(pixels[0][0]) * depth // 8)  # Sub's distance: a pixel's bytes, at least one

    def filtered(rows):
        out = bytearray()
        for j, samples in enumerate(rows):
            row = pack_row(samples, depth)
            if j % 2 == 0:
                out += b"\x00" + row
            else:
                out += b"\x01" + bytes((row[i] - (row[i - step] if i >= step else 0)) & 0xFF for i in range(len(row)))
        return bytes(out)

    raw = b""
    for x0, y0, dx, dy in ADAM7 if interlaced else [(0, 0, 1, 1)]:
        xs, ys = range(x0, w, dx), range(y0, h, dy)
        if not xs or not ys:
            continue  # a pass with no pixels has no rows
        raw += filtered([[c for x in xs for c in pixels[y][x]] for y in ys])
    return zlib.compress(raw, 9)


def write_apng(path, depth, colour, frames, plays=0, interlaced=False, plte=None, trns=None, default=None,
               split=False):
    """frames: (x, y, w, h, pixels, dispose, blend, delay_ms)."""
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, colour, 0, 0, 1 if interlaced else 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames), plays))
    if plte:
        out += chunk(b"PLTE", bytes(c for rgb in plte for c in rgb))
    if trns:
        out += chunk(b"tRNS", bytes(trns))
    sequence = 0
    if default is not None:
        out += chunk(b"IDAT", image_data(default, W, H, depth, interlaced))
    for i, (x, y, w, h, pixels, dispose, blend, delay) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, w, h, x, y, delay, 1000, dispose, blend))
        sequence += 1
        data = image_data(pixels, w, h, depth, interlaced)
        if i == 0 and default is None:
            out += chunk(b"IDAT", data)
            continue
        pieces = [data[: len(data) // 2], data[len(data) // 2:]] if split else [data]
        for piece in pieces:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + piece)
            sequence += 1
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def grid(w, h, f):
    return [[f(x, y) for x in range(w)] for y in range(h)]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    # 8-bit RGBA.
    rgba = [
        (0, 0, W, H, grid(W, H, lambda x, y: (x * 10, y * 12, 200 - x * 5, 255 if y < 10 else 90 + x * 3)), 0, 0, 100),
        (3, 2, 10, 8, grid(10, 8, lambda x, y: (250, 20 * x, 30 * y, [0, 60, 128, 200, 255][(x + y) % 5])), 2, 1, 100),
        (8, 6, 12, 10, grid(12, 10, lambda x, y: (10 * y, 240, 5 * x, [255, 30, 0, 170][(x * y) % 4])), 1, 1, 150),
        (0, 0, 6, 6, grid(6, 6, lambda x, y: (90, 90, 250, 0 if x == y else 140)), 0, 0, 100),
        (10, 10, 14, 10, grid(14, 10, lambda x, y: (17 * x, 255 - 20 * y, 128, 40 + 15 * x)), 0, 1, 200),
    ]
    write_apng(os.path.join(folder, "rgba.png"), 8, 6, rgba)
    # 16-bit RGB, interlaced.
    rgb16 = [
        (0, 0, W, H, grid(W, H, lambda x, y: (x * 2700, y * 3100 + 77, 65535 - x * y * 100)), 0, 0, 100),
        (5, 3, 9, 11, grid(9, 11, lambda x, y: (65535, x * 7000 + 255, y * 5000 + 128)), 1, 1, 100),
        (2, 9, 20, 7, grid(20, 7, lambda x, y: (x * 3000 + 1, 1000, y * 9000 + 3)), 0, 0, 100),
    ]
    write_apng(os.path.join(folder, "rgb16i.png"), 16, 2, rgb16, interlaced=True)
    # A 4-bit palette, partly transparent.
    plte = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (40, 40, 40),
            (250, 250, 250)]
    trns = [255, 128, 64, 0, 200, 255, 30]
    palette = [
        (0, 0, W, H, grid(W, H, lambda x, y: ((x // 3 + y // 4) % 8,)), 0, 0, 100),
        (4, 4, 12, 9, grid(12, 9, lambda x, y: ((x + 2 * y) % 8,)), 2, 1, 100),
        (1, 11, 16, 8, grid(16, 8, lambda x, y: ((x * y) % 7,)), 0, 1, 100),
    ]
    # FFmpeg's decoder places a frame of packed pixels over part of the canvas at the wrong place: the
    # same frames in 8 bits are its reading of the 4-bit file.
    write_apng(os.path.join(folder, "palette4.png"), 4, 3, palette, plte=plte, trns=trns)
    write_apng(os.path.join(folder, "palette8.png"), 8, 3, palette, plte=plte, trns=trns)
    # 8-bit grey with alpha, with a default image no frame shows.
    grey = [
        (0, 0, W, H, grid(W, H, lambda x, y: (x * 10, 255 - y * 6)), 1, 0, 100),
        (6, 5, 11, 9, grid(11, 9, lambda x, y: (200 - x * 9, 30 * (x % 9))), 0, 1, 100),
        (0, 12, 24, 8, grid(24, 8, lambda x, y: (255, 100 + y * 10)), 0, 1, 100),
    ]
    write_apng(os.path.join(folder, "greyalpha.png"), 8, 4, grey, default=grid(W, H, lambda x, y: (77, 255)),
               split=True)
    write_deep_fixtures(folder)


def deep(k):
    """A 16-bit sample whose 8-bit reading is k however it is read (rounded, or its high byte), its low
    byte unlike its high one."""
    return 257 * k + min(3 + k % 50, 255 - k)


def rgba_of(sample, colour, key):
    """A pixel of a 16-bit frame as RGBA of 0..1."""
    if colour == 6:
        return tuple(v / 65535 for v in sample)
    if colour == 4:
        return (sample[0] / 65535,) * 3 + (sample[1] / 65535,)
    grey = colour == 0
    rgb = (sample[0] / 65535,) * 3 if grey else tuple(v / 65535 for v in sample)
    return rgb + (0.0 if key is not None and tuple(sample) == key else 1.0,)


def over(frame, canvas):
    fa, ba = frame[3], canvas[3]
    if fa == 0:
        return canvas
    oa = fa + ba * (1 - fa)
    return tuple((frame[c] * fa + canvas[c] * ba * (1 - fa)) / oa for c in range(3)) + (oa,)


def composed(frames, colour, key):
    """Every frame of the animation on its canvas, as raw 8-bit RGBA."""
    clear = (0.0, 0.0, 0.0, 0.0)
    canvas = [[clear] * W for _ in range(H)]
    out = b""
    for i, (x0, y0, w, h, pixels, dispose, blend, _) in enumerate(frames):
        before = [row[:] for row in canvas]
        for y in range(h):
            for x in range(w):
                p = rgba_of(pixels[y][x], colour, key)
                canvas[y0 + y][x0 + x] = over(p, canvas[y0 + y][x0 + x]) if blend else p
        out += bytes(round(c * 255) for row in canvas for p in row for c in p)
        if dispose == 2 and i > 0:
            canvas = before
        elif dispose in (1, 2):
            for y in range(h):
                for x in range(w):
                    canvas[y0 + y][x0 + x] = clear
    return out


def write_deep(folder, name, colour, frames, key=None):
    trns = None if key is None else b"".join(struct.pack(">H", v) for v in key)
    write_apng(os.path.join(folder, name), 16, colour, frames, trns=trns)
    with open(os.path.join(folder, name[:-4] + ".rgba"), "wb") as f:
        f.write(composed(frames, colour, key))


def deep_grid(w, h, f):
    return grid(w, h, lambda x, y: tuple(deep(v) for v in f(x, y)))


def keyed_grid(w, h, key, f):
    """A frame whose pixels f names: "key" for the transparent colour, "near" for one a step off it in
    the low byte of its first sample, else 8-bit samples."""
    def pixel(x, y):
        v = f(x, y)
        if v == "key":
            return key
        if v == "near":
            return (key[0] + 1,) + key[1:]
        return tuple(deep(c) for c in v)
    return grid(w, h, pixel)


def write_deep_fixtures(folder):
    alphas = [0, 60, 128, 200, 255]
    write_deep(folder, "rgba16.png", 6, [
        (0, 0, W, H, deep_grid(W, H, lambda x, y: (x * 10, y * 12, 200 - x * 5, 255 if y < 10 else 90 + x * 3)), 0, 0, 100),
        (3, 2, 10, 8, deep_grid(10, 8, lambda x, y: (250, 20 * x, 30 * y, alphas[(x + y) % 5])), 2, 1, 100),
        (8, 6, 12, 10, deep_grid(12, 10, lambda x, y: (10 * y, 240, 5 * x, [255, 30, 0, 170][(x * y) % 4])), 1, 1, 100),
        (10, 10, 14, 10, deep_grid(14, 10, lambda x, y: (17 * x, 255 - 20 * y, 128, 40 + 15 * x)), 0, 1, 100),
    ])
    write_deep(folder, "greyalpha16.png", 4, [
        (0, 0, W, H, deep_grid(W, H, lambda x, y: (x * 10, 255 - y * 6)), 0, 0, 100),
        (6, 5, 11, 9, deep_grid(11, 9, lambda x, y: (200 - x * 9, alphas[(x + 2 * y) % 5])), 2, 1, 100),
        (0, 12, 24, 8, deep_grid(24, 8, lambda x, y: (255, 100 + y * 10)), 1, 1, 100),
        (2, 1, 9, 9, deep_grid(9, 9, lambda x, y: (20 * x, 30 + 25 * y)), 0, 1, 100),
    ])
    rgb_key = (deep(200), deep(40), deep(90))
    write_deep(folder, "rgb16trns.png", 2, [
        (0, 0, W, H, keyed_grid(W, H, rgb_key, lambda x, y: ["key", (x * 10, y * 12, 77), "near", (250, 3 * x, 9 * y)][(x + y) % 4]), 0, 0, 100),
        (4, 3, 12, 10, keyed_grid(12, 10, rgb_key, lambda x, y: "key" if (x * y) % 3 == 0 else (20 * x, 240, 15 * y)), 2, 1, 100),
        (0, 10, 24, 10, keyed_grid(24, 10, rgb_key, lambda x, y: "near" if x % 5 == 0 else "key" if y % 2 else (9 * x, 50, 200)), 1, 1, 100),
        (2, 2, 8, 8, keyed_grid(8, 8, rgb_key, lambda x, y: "key" if x == y else (128, 128, 255 - 20 * x)), 0, 0, 100),
    ], rgb_key)
    grey_key = (deep(77),)
    write_deep(folder, "grey16trns.png", 0, [
        (0, 0, W, H, keyed_grid(W, H, grey_key, lambda x, y: ["key", (x * 10,), "near", (255 - 9 * y,)][(x + 2 * y) % 4]), 0, 0, 100),
        (4, 3, 12, 10, keyed_grid(12, 10, grey_key, lambda x, y: "key" if (x + y) % 3 == 0 else (20 * x,)), 2, 1, 100),
        (0, 10, 24, 10, keyed_grid(24, 10, grey_key, lambda x, y: "near" if x % 5 == 0 else "key" if y % 2 else (200,)), 1, 1, 100),
        (2, 2, 8, 8, keyed_grid(8, 8, grey_key, lambda x, y: "key" if x == y else (10 + 30 * y,)), 0, 0, 100),
    ], grey_key)


if __name__ == "__main__":
    main(sys.argv[1])
