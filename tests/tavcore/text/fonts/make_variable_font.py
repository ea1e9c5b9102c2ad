"""Writes a small variable font (weight and width axes, four named instances) to the given path and
prints the right edge of glyph "A" at the "Bold" instance, as fontTools' instancer computes it.

make_variable_font.py PATH  ->  'bold_xmax N'
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_v_a_r import TupleVariation
from fontTools.varLib import instancer


def box(right):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((right, 700))
    pen.lineTo((right, 0))
    pen.closePath()
    return pen.glyph()


path = sys.argv[1]
builder = FontBuilder(1000, isTTF=True)
builder.setupGlyphOrder([".notdef", "A", "space"])
builder.setupCharacterMap({0x41: "A", 0x20: "space"})
builder.setupGlyf({".notdef": box(400), "A": box(500), "space": TTGlyphPen(None).glyph()})
builder.setupHorizontalMetrics({".notdef": (500, 50), "A": (600, 50), "space": (250, 0)})
builder.setupHorizontalHeader(ascent=800, descent=-200)
builder.setupNameTable({"familyName": "Tav Var Test", "styleName": "Regular", "psName": "TavVarTest-Regular"})
builder.setupOS2(usWeightClass=400)
builder.setupPost()
builder.setupFvar(
    [("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width")],
    [
        dict(location=dict(wght=300, wdth=100), stylename="Light"),
        dict(location=dict(wght=700, wdth=100), stylename="Bold", postscriptfontname="TavVarTest-Bold"),
        dict(location=dict(wght=400, wdth=50), stylename="Condensed"),
    ],
)
# Heavier weights widen "A": its two right-hand points move right by up to 100 units.
deltas = [(0, 0), (0, 0), (100, 0), (100, 0), (0, 0), (0, 0), (0, 0), (0, 0)]
builder.setupGvar({"A": [TupleVariation({"wght": (0, 1, 1)}, deltas)]})
builder.save(path)

bold = instancer.instantiateVariableFont(TTFont(path), {"wght": 700, "wdth": 100})
glyph = bold["glyf"]["A"]
glyph.recalcBounds(bold["glyf"])
print("bold_xmax", glyph.xMax)
