"""Compares pairs of HTML documents parsed with html5lib: the same elements in document order,
the same attributes (style attributes as declaration maps), classes as sets and the same texts
(white space collapsed). Input on stdin: a JSON array of [ours, theirs]; output: a JSON array
with one list of differences per pair."""
import json
import re
import sys

import html5lib


def style_map(text):
    out = {}
    for piece in text.split(';'):
        if ':' not in piece:
            continue
        name, value = piece.split(':', 1)
        value = re.sub(r'\s+', ' ', value).strip()
        important = re.search(r'\s*!\s*important\s*$', value, re.I)
        if important:
            value = value[:important.start()].strip() + ' !important'
        out[name.strip().lower()] = value
    return out


def describe(html):
    root = html5lib.parse(html, treebuilder='etree', namespaceHTMLElements=False)
    items = []
    for el in root.iter():
        if not isinstance(el.tag, str):
            continue
        attrs = {}
        for name, value in el.attrib.items():
            if name == 'style':
                attrs[name] = style_map(value)
            elif name == 'class':
                attrs[name] = sorted(set(value.split()))
            else:
                attrs[name] = value
        texts = [el.text or '']
        texts += [child.tail or '' for child in el]
        text = re.sub(r'\s+', ' ', ''.join(texts)).strip()
        if el.tag == 'script':
            text = ''
        items.append({'tag': el.tag, 'attrs': attrs, 'text': text})
    return items


def compare(ours, theirs):
    a, b = describe(ours), describe(theirs)
    diffs = []
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else None
        y = b[i] if i < len(b) else None
        if x != y:
            diffs.append({'index': i, 'ours': x, 'theirs': y})
            if len(diffs) >= 5:
                break
    return diffs


pairs = json.load(sys.stdin)
json.dump([compare(o, t) for o, t in pairs], sys.stdout)
