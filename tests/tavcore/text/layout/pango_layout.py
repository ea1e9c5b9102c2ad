"""Lays a text out with pango-view and prints its lines for the arrangement's differential test.

pango_layout.py FONT SIZE WIDTH TEXT  ->  per line: 'line START' (UTF-16 index), then per run
'run LEVEL START16 END16' and one 'glyph WIDTH INDEX16' per glyph in visual order (points,
pango-view at 72 dpi; INDEX16 is the glyph's first character).
"""
import json
import subprocess
import sys
import tempfile


def utf16_index(text, byte_index):
    return len(text.encode("utf-8")[:byte_index].decode("utf-8").encode("utf-16-le")) // 2


def main():
    font, size, width, text = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["pango-view", "-q", "--dpi=72", "--margin=0", "--hinting=none", "--wrap=word",
                        "--font=%s %s" % (font, size), "--width=%s" % width, "--serialize-to=" + out.name,
                        "--text=" + text], check=True)
        layout = json.load(open(out.name))
    for line in layout["output"]["lines"]:
        print("line", utf16_index(text, line["start-index"]))
        for run in line.get("runs", []):
            start = utf16_index(text, run["offset"])
            end = utf16_index(text, run["offset"] + run["length"])
            print("run", run["bidi-level"], start, end)
            for glyph in run["glyphs"]:
                index = utf16_index(text, run["offset"] + glyph["log-cluster"])
                print("glyph", glyph["width"] / 1024.0, index)


main()
