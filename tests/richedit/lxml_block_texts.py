#!/usr/bin/env python3
"""Parses HTML documents with lxml.html and prints, per document, the texts of its innermost
blocks (p, li, td, th, h1-h6, pre, div, blockquote without block descendants) in document order,
ASCII white space collapsed to one blank and trimmed; U+00A0 is kept.
Input: one JSON string per line. Output: one JSON list of strings per line."""
import json
import re
import sys

import lxml.html

BLOCKS = {"p", "li", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "div", "blockquote"}
SPACE = re.compile(r"[ \t\n\r\f]+")


def texts(html):
    root = lxml.html.document_fromstring(html)
    out = []
    for el in root.iter():
        if not isinstance(el.tag, str) or el.tag not in BLOCKS:
            continue
        if any(isinstance(d.tag, str) and d.tag in BLOCKS for d in el.iterdescendants()):
            continue
        out.append(SPACE.sub(" ", el.text_content()).strip(" "))
    return out


def main():
    for line in sys.stdin:
        print(json.dumps(texts(json.loads(line))), flush=True)


if __name__ == "__main__":
    main()
