"""Prints what fontTools reads from a font, for the typeface tests to compare with.

font_facts.py FILE FACE CHAR...  ->  one 'metrics' line, then for each character its glyph id and
outline as FreeType decomposes it (implied on-curve points made explicit, every contour closed
with a line back to its start when it ends elsewhere), coordinates in 26.6 fixed point (implied points fall on half units).
"""
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


def fixed(pt):
    """26.6 fixed point, as FreeType gives outlines at one pixel per font unit."""
    return round(pt[0] * 64), round(pt[1] * 64)


class SegmentPen(BasePen):
    def __init__(self, glyphset):
        super().__init__(glyphset)
        self.lines = []
        self.start = None

    def _moveTo(self, pt):
        self.start = pt
        self.lines.append("M %d %d" % fixed(pt))

    def _lineTo(self, pt):
        self.lines.append("L %d %d" % fixed(pt))

    def _qCurveToOne(self, pt1, pt2):
        self.lines.append("Q %d %d %d %d" % (*fixed(pt1), *fixed(pt2)))

    def _curveToOne(self, pt1, pt2, pt3):
        self.lines.append("C %d %d %d %d %d %d" % (*fixed(pt1), *fixed(pt2), *fixed(pt3)))

    def _closePath(self):
        if self._getCurrentPoint() != self.start:
            self.lines.append("L %d %d" % fixed(self.start))

    _endPath = _closePath


def main():
    path, face, chars = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    font = TTFont(path, fontNumber=face)
    hhea, os2, post = font["hhea"], font["OS/2"], font["post"]
    print("metrics", font["head"].unitsPerEm, hhea.ascent, hhea.descent,
          hhea.ascent - hhea.descent + hhea.lineGap,
          post.underlinePosition - post.underlineThickness // 2, post.underlineThickness,
          os2.usWeightClass, os2.usWidthClass, os2.yStrikeoutPosition, os2.yStrikeoutSize,
          os2.ySuperscriptYSize, os2.ySuperscriptYOffset)
    cmap = font.getBestCmap()
    glyphset = font.getGlyphSet()
    order = font.getGlyphOrder()
    for ch in chars:
        name = cmap[ord(ch)]
        pen = SegmentPen(glyphset)
        glyphset[name].draw(pen)
        print("glyph", order.index(name), len(pen.lines))
        for line in pen.lines:
            print(line)


main()
