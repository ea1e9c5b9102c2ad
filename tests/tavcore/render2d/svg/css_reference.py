#!/usr/bin/python3
# For each selector (one per line of argv[2]) prints the document-order indices of the elements
# lxml + cssselect select in the XML file argv[1], the root element left out, or "error".
import sys

from cssselect import GenericTranslator
from lxml import etree

tree = etree.parse(sys.argv[1])
root = tree.getroot()
index = {tree.getpath(e): i for i, e in enumerate(root.iter())}
for line in open(sys.argv[2]).read().splitlines():
    try:
        xpath = GenericTranslator().css_to_xpath(line)
    except Exception:
        print("error")
        continue
    found = sorted(index[tree.getpath(e)] for e in tree.xpath(xpath) if e is not root)
    print(" ".join(str(i) for i in found))
