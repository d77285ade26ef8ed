#!/usr/bin/python3
"""Writes the Windows "HTML Format" clipboard payload of sample fragments, as published.

usage: clipboard_html_format_peer.py CASES.json

CASES.json holds a list of {"fragment": ..., "source": ...}. For each case one line with the hex
bytes of the payload: the header "Version:1.0" with StartHTML, EndHTML, StartFragment and
EndFragment as zero-padded 10-digit byte offsets (CR LF after each line), then "<html><head>",
every style element of the source document (Python's re, the pattern the format's writers use),
"</head><body><!--StartFragment-->", the fragment, "<!--EndFragment--></body></html>". The
offsets are counted on the UTF-8 bytes; the script checks them against the markers it wrote.
"""
import json
import re
import sys

STYLE = re.compile(r"<style\b[^>]*>.*?</style\s*>", re.I | re.S)


def payload(fragment, source):
    styles = "".join(m.group(0) for m in STYLE.finditer(source))
    prefix = ("<html><head>" + styles + "</head><body><!--StartFragment-->").encode("utf-8")
    body = fragment.encode("utf-8")
    suffix = b"<!--EndFragment--></body></html>"
    template = "Version:1.0\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n"
    h = len((template % (0, 0, 0, 0)).encode("ascii"))
    sh, sf = h, h + len(prefix)
    ef = sf + len(body)
    eh = ef + len(suffix)
    out = (template % (sh, eh, sf, ef)).encode("ascii") + prefix + body + suffix
    assert len(out) == eh
    assert out[sh:].startswith(b"<html>")
    assert out[:sf].endswith(b"<!--StartFragment-->")
    assert out[ef:].startswith(b"<!--EndFragment-->")
    return out


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    for case in cases:
        print(payload(case["fragment"], case["source"]).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
