#!/usr/bin/python3
"""Writes the still-image fixtures of the image tests into a folder: ICC profiles (v2 'desc' and v4
'mluc' descriptions) embedded in JPEG (APP2) and PNG (iCCP), TGA files of every kind the loader
reads, PNGs the decoder refuses, EXIF orientations (JPEG and PNG) and an animated WebP. PIL's own reading of each TGA goes beside
it as raw RGBA rows from the top (".rgba")."""
import struct
import subprocess
import sys
import zlib
from pathlib import Path

from PIL import Image

out = Path(sys.argv[1])


def tag_desc(text):
    ascii_ = text.encode('ascii') + b'\0'
    return b'desc' + b'\0' * 4 + struct.pack('>I', len(ascii_)) + ascii_ + b'\0' * 4 + b'\0' * 2 + b'\0' + b'\0' * 67


def tag_mluc(text):
    utf16 = text.encode('utf-16-be')
    return b'mluc' + b'\0' * 4 + struct.pack('>II', 1, 12) + b'enUS' + struct.pack('>II', len(utf16), 28) + utf16


def tag_xyz(x, y, z):
    f = lambda v: struct.pack('>i', round(v * 65536))
    return b'XYZ ' + b'\0' * 4 + f(x) + f(y) + f(z)


def profile(description, version4):
    tags = [(b'desc', tag_mluc(description) if version4 else tag_desc(description)),
            (b'wtpt', tag_xyz(0.9505, 1.0, 1.089))]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b'', b''
    for sig, body in tags:
        while len(body) % 4:
            body += b'\0'
        table += sig + struct.pack('>II', offset + len(data), len(body))
        data += body
    size = offset + len(data)
    version = b'\x04\x20\0\0' if version4 else b'\x02\x10\0\0'
    header = struct.pack('>I', size) + b'lcms' + version + b'mntrRGB XYZ ' + b'\0' * 12 + b'acsp' + b'APPL'
    header += b'\0' * 4 + b'\0' * 8 + b'\0' * 8 + b'\0' * 4
    header += struct.pack('>iii', 63190, 65536, 54061) + b'lcms' + b'\0' * 44
    assert len(header) == 128
    return header + struct.pack('>I', len(tags)) + table + data


picture = Image.new('RGB', (16, 8))
picture.putdata([(x * 16, y * 32, 128) for y in range(8) for x in range(16)])
for name, description, v4 in [('p3', 'Display P3', True), ('adobe', 'Adobe RGB (1998)', False),
                              ('ziv', 'ZivPhoto RGB', True), ('p3blank', 'Display P3 ', False),
                              ('srgb', 'sRGB IEC61966-2.1', False), ('p3lower', 'display p3', True)]:
    icc = profile(description, v4)
    (out / f'{name}.icc').write_bytes(icc)
    picture.save(out / f'{name}.jpg', quality=95, icc_profile=icc)
    picture.save(out / f'{name}.png', icc_profile=icc)

# TGA: the loader's cases, each with PIL's reading of it.
def tga(name, depth, pixels, width, height, rle=False, image_id=b'', top_left=False):
    n = depth // 8
    header = struct.pack('<BBBHHBHHHHBB', len(image_id), 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, depth,
                         (0x20 if top_left else 0) | (8 if depth == 32 else (1 if depth == 16 else 0)))
    body = b''
    if rle:
        # Packets end with their row, as readers expect.
        i = 0
        while i < len(pixels):
            run = 1
            while (i + run) % width and run < 128 and pixels[i + run] == pixels[i]:
                run += 1
            if run > 1:
                body += bytes([0x80 | (run - 1)]) + pixels[i]
            else:
                body += bytes([0]) + pixels[i]
            i += run
    else:
        body = b''.join(pixels)
    path = out / f'{name}.tga'
    path.write_bytes(header + image_id + body)
    (out / f'{name}.rgba').write_bytes(Image.open(path).convert('RGBA').tobytes())

w, h = 5, 3
def px(x, y, depth):
    r, g, b, a = (x * 50) % 256, (y * 90) % 256, (x * y * 30 + 7) % 256, 255 if (x + y) % 2 else 128
    if depth == 16:
        v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | 0x8000
        return struct.pack('<H', v)
    return bytes([b, g, r] + ([a] if depth == 32 else []))

for depth in (16, 24, 32):
    rows = [[px(x, y, depth) for x in range(w)] for y in range(h)]
    flat = [p for row in reversed(rows) for p in row]  # bottom-left origin: last row first
    tga(f'plain{depth}', depth, flat, w, h)
    tga(f'rle{depth}', depth, [px(0, 0, depth)] * 7 + flat[7:], w, h, rle=True)
    tga(f'id{depth}', depth, flat, w, h, image_id=b'made by a test')
    tga(f'top{depth}', depth, [p for row in rows for p in row], w, h, top_left=True)
(out / 'grey8.tga').write_bytes(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 8, 0) + bytes(4))
full = (out / 'plain24.tga').read_bytes()
(out / 'cut24.tga').write_bytes(full[:-4])

# PNGs the decoder refuses, and the two it reads.
Image.new('P', (4, 4)).save(out / 'palette.png')
Image.new('L', (4, 4), 9).save(out / 'grey.png')
Image.new('I;16', (4, 4), 4000).save(out / 'deep.png')
picture.save(out / 'rgb.png')
alpha = picture.convert('RGBA')
alpha.putalpha(77)
alpha.save(out / 'rgba.png')
(out / 'cut.png').write_bytes((out / 'rgb.png').read_bytes()[:60])

# EXIF orientations, in JPEGs and in PNGs' eXIf chunks.
for value in (1, 3, 6, 8):
    for target, options in ((out / f'orient{value}.jpg', {'quality': 90}), (out / f'orient{value}.png', {})):
        picture.save(target, **options)
        subprocess.run(['exiftool', '-q', '-overwrite_original', f'-Orientation#={value}', str(target)], check=True)

# An animation in a WebP (img2webp, lossless): the RGBA picture, then the RGB one.
subprocess.run(['img2webp', '-loop', '0', '-lossless', '-d', '100', str(out / 'rgba.png'), str(out / 'rgb.png'),
                '-o', str(out / 'animated.webp')], check=True, stdout=subprocess.DEVNULL)
