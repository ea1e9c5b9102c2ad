#!/usr/bin/python3
"""Writes the RSS fixtures of the feed tests into DIR and prints, as one JSON object, what
python3-feedparser reads from each RSS 2.0 one: {name: {"titles": [...], "descriptions": [...]}}.

    rss_reference.py DIR
"""
import json
import os
import sys

import feedparser

out_dir = sys.argv[1]


def item(title=None, description=None):
    parts = []
    if title is not None:
        parts.append('<title>%s</title>' % title)
    if description is not None:
        parts.append('<description>%s</description>' % description)
    return '<item>%s</item>' % ''.join(parts)


def rss(*channels, version='2.0'):
    body = ''.join('<channel><title>c</title>%s</channel>' % ''.join(c) for c in channels)
    return '<?xml version="1.0" encoding="UTF-8"?><rss version="%s">%s</rss>' % (version, body)


# Compared with feedparser: plain-text titles and descriptions, one channel.
compared = {
    'plain': rss([item('First', 'one'), item('Second', 'two'), item('Third', 'three')]),
    'entities': rss([item('Fish &amp; Chips', 'a &lt; b'), item('Caf\u00e9 \u2013 news', '\u00fcber')]),
    'cdata': rss([item('<![CDATA[Raw & ready]]>', '<![CDATA[plain words]]>'), item('Next', 'n')]),
    'many': rss([item('Item %d' % i, 'Text %d' % i) for i in range(40)]),
}
# Read by the resolver's own rules only (feedparser differs on these).
own = {
    'channels': rss([item('A', 'x'), item('', 'y')], [], [item('B', '')]),
    'empty_channel': rss([]),
    'html_description': rss([item('T', '<![CDATA[<b>bold</b> text]]>')]),
    'first_child_element': rss([item('<b>x</b>tail', 'kept')]),
    'no_text_item': rss([item('A', 'x'), '<item><link>http://x</link></item>']),
    'atom': '<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><entry><title>E</title></entry></feed>',
    'bad_xml': '<rss><channel><item><title>open</channel>',
    'mixed_case': '<RSS><Channel><ITEM><Title>Upper</Title></ITEM></Channel></RSS>',
}

reference = {}
for name, text in {**compared, **own}.items():
    path = os.path.join(out_dir, name + '.xml')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    if name in compared:
        parsed = feedparser.parse(path)
        reference[name] = {'titles': [e.get('title', '') for e in parsed.entries],
                           'descriptions': [e.get('description', '') for e in parsed.entries]}
print(json.dumps(reference))
