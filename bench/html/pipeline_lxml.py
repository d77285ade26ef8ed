#!/usr/bin/env python3
"""The peer of kiv_bench_html_pipeline: lxml.html parses the file's bytes and
lxml.html.clean.Cleaner cleans the tree (scripts, comments, forms, styles kept), timed in-process;
prints the best of N runs in milliseconds. Arguments: file, N."""
import sys
import time

import lxml.html
from lxml.html.clean import Cleaner


def main():
    data = open(sys.argv[1], "rb").read()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cleaner = Cleaner(scripts=True, javascript=True, comments=True, style=False, forms=True, page_structure=False,
                      safe_attrs_only=False)
    best = None
    for _ in range(rounds):
        t0 = time.perf_counter()
        doc = lxml.html.document_fromstring(data)
        cleaner(doc)
        ms = (time.perf_counter() - t0) * 1000
        best = ms if best is None else min(best, ms)
    print(best)


if __name__ == "__main__":
    main()
