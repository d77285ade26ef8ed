#!/usr/bin/python3
"""Runs kiv_bench_css and times lxml with cssselect matching every rule of the same sheet on the
same document; checks first that both find the same number of elements for every selector, then
prints our cascade time (parse + computed-style map), the resolved-cache hit rate, the peer's
matching time and the ratio ours / peer (target: below 0.5), and the pathological shapes.

usage: [CPU=n] bench/css/compare.py [build folder, default build]
       (the build folder configured with -DKIV_BENCH=ON and kiv_bench_css built)
Times are the fastest of several runs: CPU time of the benchmark library for ours, process time
for lxml (translation of the selectors to XPath is done once, outside the timing, like our
parse of the selector text happens once per sheet).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

build = next((a for a in sys.argv[1:] if not a.startswith("--")), "build")
bench = os.path.join(build, "bench/css/kiv_bench_css")
if not os.access(bench, os.X_OK):
    sys.exit(f"missing {bench} (configure with -DKIV_BENCH=ON and build kiv_bench_css)")
cpu = os.environ.get("CPU")
if cpu:
    os.sched_setaffinity(0, {int(cpu)})
pin = ["taskset", "-c", cpu] if cpu else []

import lxml.html
from cssselect import HTMLTranslator

with tempfile.TemporaryDirectory() as d:
    subprocess.run(pin + [bench, "--write-fixtures", d], check=True, stdout=subprocess.DEVNULL)
    html = open(os.path.join(d, "doc.html"), encoding="utf-8").read()
    selectors = open(os.path.join(d, "selectors.txt"), encoding="utf-8").read().splitlines()
    ours_counts = [int(x) for x in open(os.path.join(d, "counts.txt")).read().split()]

doc = lxml.html.document_fromstring(html)
tr = HTMLTranslator()
xpaths = [lxml.etree.XPath(tr.css_to_xpath(s)) for s in selectors]
peer_counts = [len(x(doc)) for x in xpaths]
mismatch = [(s, a, b) for s, a, b in zip(selectors, ours_counts, peer_counts) if a != b]
if mismatch:
    for s, a, b in mismatch[:20]:
        print(f"MISMATCH {s!r}: ours {a}, lxml {b}")
    sys.exit("the two sides do not agree; no ratio printed")
print(f"checked: {len(selectors)} selectors, {sum(peer_counts)} matches, identical on both sides")

best = None
for _ in range(3):
    t0 = time.process_time()
    total = 0
    for x in xpaths:
        total += len(x(doc))
    t = time.process_time() - t0
    best = t if best is None else min(best, t)
print(f"lxml+cssselect matching of every rule: {best * 1000:.1f} ms")

out = subprocess.run(pin + [bench, "--benchmark_format=json", "--benchmark_repetitions=3",
                            "--benchmark_report_aggregates_only=false"],
                     check=True, capture_output=True, text=True).stdout
runs = json.loads(out)["benchmarks"]
def fastest(name):
    rs = [r for r in runs if r["name"].startswith(name) and r.get("run_type") == "iteration"]
    return min(rs, key=lambda r: r["cpu_time"])
c = fastest("BM_CascadeMailDocument")
print(f"ours: parse + cascade {c['cpu_time']:.1f} ms over {int(c['elements'])} elements, "
      f"resolved-cache hit rate {c['resolved_hit_rate']:.3f}")
print(f"ratio ours / lxml matching: {c['cpu_time'] / (best * 1000):.3f} (target < 0.5)")
for r in runs:
    if r.get("run_type") == "iteration" and not r["name"].startswith("BM_CascadeMail") and r["name"].endswith(tuple("0123456789B")) :
        pass
seen = set()
for r in runs:
    if r.get("run_type") != "iteration" or r["name"] in seen or r["name"].startswith("BM_CascadeMail"):
        continue
    seen.add(r["name"])
    f = fastest(r["name"])
    print(f"{r['name']}: {f['cpu_time']:.1f} ms")
