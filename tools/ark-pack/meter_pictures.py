#!/usr/bin/python3
"""Draws the audio meter's pictures into a folder: the bar ("Audio Meter.png", green, yellow from
-18 dB, red from -6 dB) and the ten group backgrounds (a dark panel whose lowest fifteen pixels carry
the channel numbers under the bars). Standard library only, so the build needs nothing more."""
import struct
import sys
import zlib
from pathlib import Path

# 3x5 digits, one string of rows per digit.
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]

# name, width, height, first channel, channels (the meter's layouts 0 to 9, in order)
BACKGROUNDS = [("1 Channel Background.png", 24, 240, 1, 1), ("2 Channel Background.png", 24, 240, 2, 1),
               ("1 and 2 Channel Background.png", 48, 240, 1, 2), ("3 and 4 Channel Background.png", 48, 240, 3, 2),
               ("1-4 Channel Background Tall.png", 96, 360, 1, 4), ("5-8 Channel Background Tall.png", 96, 360, 5, 4),
               ("1-4 Channel Background.png", 96, 240, 1, 4), ("5-8 Channel Background.png", 96, 240, 5, 4),
               ("9-12 Channel Background.png", 96, 240, 9, 4), ("13-16 Channel Background.png", 96, 240, 13, 4)]


def write_png(path, width, height, pixels):
    """pixels: rows top first, each a bytearray of RGBA."""
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                     chunk(b"IEND", b""))


def bar():
    width, height = 8, 256
    rows = []
    for r in range(height):
        along = 1.0 - (r + 0.5) / height  # share of the bar below this row
        colour = (230, 40, 30) if along > 0.81 else (240, 200, 30) if along > 0.49 else (40, 200, 60)
        rows.append(bytearray(colour + (255,)) * width)
    return width, height, rows


def background(width, height, first, channels):
    rows = [bytearray((28, 28, 28, 255)) * width for _ in range(height)]
    for x in range(width):  # a lighter frame
        for y in (0, height - 1):
            rows[y][4 * x:4 * x + 3] = bytes((90, 90, 90))
    for y in range(height):
        for x in (0, width - 1):
            rows[y][4 * x:4 * x + 3] = bytes((90, 90, 90))
    gap = 3.0
    step = (width - gap) / channels
    for i in range(channels):
        text = str(first + i)
        left, right = gap + i * step, step + i * step
        scale = 2 if len(text) * 8 - 2 <= right - left else 1
        text_width = len(text) * 4 * scale - scale
        x0 = int((left + right - text_width) / 2)
        y0 = height - 3 - 5 * scale - (10 - 5 * scale) // 2  # centred in the lowest fifteen rows
        for k, ch in enumerate(text):
            glyph = DIGITS[int(ch)]
            for gy in range(5):
                for gx in range(3):
                    if glyph[gy * 3 + gx] == "1":
                        for sy in range(scale):
                            for sx in range(scale):
                                px = x0 + (k * 4 + gx) * scale + sx
                                rows[y0 + gy * scale + sy][4 * px:4 * px + 3] = bytes((200, 200, 200))
    return rows


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    width, height, rows = bar()
    write_png(out / "Audio Meter.png", width, height, rows)
    for name, width, height, first, channels in BACKGROUNDS:
        write_png(out / name, width, height, background(width, height, first, channels))


if __name__ == "__main__":
    main()
