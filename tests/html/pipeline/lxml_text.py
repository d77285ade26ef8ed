#!/usr/bin/env python3
"""Reads JSON lines [input, output]; prints for each a JSON line [input text, output text]: the
text content that lxml.html finds, without white space. From the input every part the repair
removes on purpose is dropped first (scripts, noscript, XML islands, head, image maps, Office
namespace elements except the content of o:p, Office's downlevel markers); comments never count
as text.
With the argument "viewer" the output is the text document made of the input: from the input
only scripts, styles, noscript, head and elements marked aria-hidden="true" are dropped."""
import json
import re
import sys

import lxml.html

VIEWER = len(sys.argv) > 1 and sys.argv[1] == "viewer"
DROP = {"script", "noscript", "style", "head", "title"} if VIEWER else {"script", "noscript", "xml", "head", "title", "map"}
OFFICE = re.compile(r"^(o|v|w|m|st1):", re.I)


def text_of(html, is_input):
    doc = lxml.html.document_fromstring(html.encode("utf-8"))
    for el in list(doc.iter()):
        tag = el.tag if isinstance(el.tag, str) else ""
        if el.getparent() is None:
            continue
        if tag.lower() in DROP:
            el.drop_tree()
        elif VIEWER and is_input and tag and (el.get("aria-hidden") or "").strip().lower() == "true":
            el.drop_tree()
        elif not VIEWER and is_input and OFFICE.match(tag) and tag.lower() != "o:p":
            el.drop_tree()
        elif tag == "" and is_input:
            el.drop_tree()  # comments and processing instructions
    text = doc.text_content()
    if is_input:  # lxml reads Office's downlevel markers ("<![if !vml]>") as text
        text = re.sub(r"<!\[(?:if[^\]]*|endif)\]>", "", text)
    return re.sub(r"\s+", "", text)


for line in sys.stdin:
    src, out = json.loads(line)
    print(json.dumps([text_of(src, True), text_of(out, False)]), flush=True)
