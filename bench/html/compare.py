#!/usr/bin/python3
"""Runs kiv_bench_html and times lxml (lxml.html parse and tostring, in-process) and html5lib on
the same documents; prints the ratios (ours / lxml) and, for the hostile shapes, the time ratio
between 4n and n (about 4 for linear work) and the peak memory of one process per shape.

usage: [CPU=n] bench/html/compare.py [build folder, default build] [--no-html5lib] [--hostile-only]
       (the build folder configured with -DKIV_BENCH=ON and kiv_bench_html built)
With CPU set, every measurement runs on that processor only, so both sides see the same one.
Times are the fastest of several runs (CPU time of the benchmark library for ours, process
time for the Python side), so load from other processes disturbs the ratios as little as possible.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

build = next((a for a in sys.argv[1:] if not a.startswith("--")), "build")
use_html5lib = "--no-html5lib" not in sys.argv
hostile_only = "--hostile-only" in sys.argv
bench = os.path.join(build, "bench/html/kiv_bench_html")
if not os.access(bench, os.X_OK):
    sys.exit(f"missing {bench} (configure with -DKIV_BENCH=ON and build kiv_bench_html)")
cpu = os.environ.get("CPU")
if cpu:
    os.sched_setaffinity(0, {int(cpu)})
pin = ["taskset", "-c", cpu] if cpu else []

import lxml.html  # noqa: E402

if use_html5lib:
    import html5lib  # noqa: E402


def run_bench(filter_, reps=3, extra=()):
    out = subprocess.run(pin + [bench, *extra, f"--benchmark_filter={filter_}", "--benchmark_format=json",
                                f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.05"],
                         check=True, capture_output=True, text=True).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
        t = float(b["cpu_time"]) * scale
        name = b["run_name"]
        best[name] = min(best.get(name, t), t)
    return best


def fastest(fn, runs=3):
    best = None
    for _ in range(runs):
        t0 = time.process_time()
        fn()
        t = time.process_time() - t0
        best = t if best is None else min(best, t)
    return best


def peak_mb(filter_):
    """Peak resident memory of one process that runs only the benchmarks matching the filter."""
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(bench, [bench, "--hostile-only", f"--benchmark_filter={filter_}", "--benchmark_min_time=0.01"])
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_maxrss / 1024


def documents():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([bench, "--write-fixtures", tmp], check=True)
        ours = run_bench("^(ParseEditing|ParseViewing|Export)/")
        print(f"{'document':34} {'MB':>6} {'edit ms':>9} {'view ms':>9} {'export ms':>9} {'lxml ms':>9} "
              f"{'lxml+str':>9} {'edit/lxml':>9} {'(e+x)/(l+s)':>11} {'html5lib':>9}")
        for path in sorted(glob.glob(os.path.join(tmp, "*.html"))):
            name = os.path.basename(path)[:-5]
            text = open(path, encoding="utf-8").read()
            lp = fastest(lambda: lxml.html.document_fromstring(text))
            tree = lxml.html.document_fromstring(text)
            ls = fastest(lambda: lxml.html.tostring(tree, encoding="unicode"))
            h5 = fastest(lambda: html5lib.parse(text), runs=1) if use_html5lib and len(text) < 12_000_000 else None
            e = ours[f"ParseEditing/{name}"]
            v = ours[f"ParseViewing/{name}"]
            x = ours[f"Export/{name}"]
            print(f"{name:34} {len(text) / 1048576:6.1f} {e * 1e3:9.1f} {v * 1e3:9.1f} {x * 1e3:9.1f} "
                  f"{lp * 1e3:9.1f} {(lp + ls) * 1e3:9.1f} {e / lp:9.2f} {(e + x) / (lp + ls):11.2f} "
                  f"{(h5 * 1e3 if h5 else float('nan')):9.1f}")
        print()


def hostile():
    print(f"{'hostile shape (n = 250000)':44} {'n ms':>9} {'4n ms':>9} {'ratio':>6} {'MB n':>7} {'MB 4n':>7}")
    # Three runs each, fastest kept: one run of a large shape on a loaded machine can come out
    # twice as slow as the next, which alone would turn a ratio of 4 into 8.
    times = run_bench("^Hostile/", reps=3, extra=["--hostile-only"])
    base = peak_mb("^none$")  # the program itself, nothing run
    for name in sorted({n.rsplit("/", 1)[0] for n in times}):
        small, large = times[f"{name}/250000"], times[f"{name}/1000000"]
        m1 = peak_mb(f"^{name}/250000$") - base
        m4 = peak_mb(f"^{name}/1000000$") - base
        print(f"{name:44} {small * 1e3:9.1f} {large * 1e3:9.1f} {large / small:6.2f} {m1:7.0f} {m4:7.0f}")


if not hostile_only:
    documents()
hostile()
