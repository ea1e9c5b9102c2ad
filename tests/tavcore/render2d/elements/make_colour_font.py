#!/usr/bin/python3
"""Writes a colour bitmap font with one strike of 20 pixels per em whose glyph for U+1F600 is a
20x20 picture: Noto Color Emoji cut down to that glyph, its bitmap and strike replaced, renamed
"Strike Twenty". Usage: make_colour_font.py OUT.ttf"""
import io
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from PIL import Image

SOURCE = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
PPEM = 20

options = subset.Options()
options.name_IDs = ["*"]
options.notdef_outline = False
font = TTFont(SOURCE)
cutter = subset.Subsetter(options)
cutter.populate(unicodes=[0x1F600])
cutter.subset(font)

# Quadrants of four colours, so a picture drawn at the wrong place or size shows it.
picture = Image.new("RGBA", (PPEM, PPEM))
half = PPEM // 2
for x in range(PPEM):
    for y in range(PPEM):
        picture.putpixel((x, y), [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255),
                                  (255, 255, 0, 255)][(x >= half) + 2 * (y >= half)])
png = io.BytesIO()
picture.save(png, "PNG")

size = font["CBLC"].strikes[0].bitmapSizeTable
size.ppemX = size.ppemY = PPEM
for line in (size.hori, size.vert):
    line.ascender, line.descender = 16, -4
    line.widthMax = PPEM
for glyph in font["CBDT"].strikeData[0].values():
    glyph.metrics.width = glyph.metrics.height = PPEM
    glyph.metrics.BearingX, glyph.metrics.BearingY, glyph.metrics.Advance = 0, 16, PPEM
    glyph.imageData = png.getvalue()

for record in font["name"].names:
    if record.nameID in (1, 16):
        record.string = "Strike Twenty"
    elif record.nameID == 4:
        record.string = "Strike Twenty"
    elif record.nameID == 6:
        record.string = "StrikeTwenty"
font.save(sys.argv[1])
