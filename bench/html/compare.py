#!/usr/bin/python3
"""Runs kiv_bench_html and times lxml (lxml.html parse and tostring, in-process) and html5lib on
the same documents; prints the ratios (ours / lxml) and, for the hostile shapes, the time ratio
between 4n and n (about 4 for linear work) in three settings (repeated parses, the same with the
allocator keeping its memory, one parse in a fresh process) and the peak memory of one process
per shape.

usage: [CPU=n] bench/html/compare.py [build folder, default build] [--no-html5lib]
                                     [--hostile-only | --documents-only | --instructions] [--shapes=REGEX]
--instructions counts the instructions of each hostile shape at n and 4n under callgrind instead
(needs valgrind; about a minute per shape).
       (the build folder configured with -DKIV_BENCH=ON and kiv_bench_html built)
With CPU set, every measurement runs on that processor only, so both sides see the same one.
Times are the fastest of several runs (CPU time of the benchmark library for ours, process
time for the Python side), so load from other processes disturbs the ratios as little as possible.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time

build = next((a for a in sys.argv[1:] if not a.startswith("--")), "build")
use_html5lib = "--no-html5lib" not in sys.argv
hostile_only = "--hostile-only" in sys.argv
documents_only = "--documents-only" in sys.argv
# Picks hostile shapes by a regular expression over their names (all by default).
hostile_filter = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--shapes=")), ".*")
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


# glibc hands freed memory back to the system once blocks or the free top of the heap pass its
# thresholds (at most 32 MB for single blocks); the next iteration then touches those pages
# anew. Large hostile inputs cross the thresholds and small ones do not, so the plain ratio
# also compares two allocator regimes. With these settings glibc keeps what it got, and the
# ratio shows the parser's own work.
KEEP_HEAP = "glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000"


def run_bench(filter_, reps=3, extra=(), env=None, min_time="0.05", list_only=False):
    """Fastest CPU time of each benchmark over the repetitions, with its page faults per iteration.
    With list_only, the names of the shapes (without size) that the filter selects."""
    if list_only:
        out = subprocess.run([bench, *extra, f"--benchmark_filter={filter_}", "--benchmark_list_tests=true"],
                             check=True, capture_output=True, text=True).stdout
        return sorted({line.rsplit("/", 1)[0] for line in out.split()})
    out = subprocess.run(pin + [bench, *extra, f"--benchmark_filter={filter_}", "--benchmark_format=json",
                                f"--benchmark_repetitions={reps}", f"--benchmark_min_time={min_time}"],
                         check=True, capture_output=True, text=True, env=env).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
        t = float(b["cpu_time"]) * scale
        name = re.sub(r"/min_warmup_time:[0-9.]+", "", b["run_name"])
        if name not in best or t < best[name][0]:
            best[name] = (t, b.get("FaultsPerIter", float("nan")))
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
            e = ours[f"ParseEditing/{name}"][0]
            v = ours[f"ParseViewing/{name}"][0]
            x = ours[f"Export/{name}"][0]
            print(f"{name:34} {len(text) / 1048576:6.1f} {e * 1e3:9.1f} {v * 1e3:9.1f} {x * 1e3:9.1f} "
                  f"{lp * 1e3:9.1f} {(lp + ls) * 1e3:9.1f} {e / lp:9.2f} {(e + x) / (lp + ls):11.2f} "
                  f"{(h5 * 1e3 if h5 else float('nan')):9.1f}")
        print()


def hostile():
    print("hostile shapes, n = 250000; times in ms, fastest of three; ratio = 4n / n (about 4 when linear)")
    print("  steady: repeated parses after a warm-up; faults: pages touched anew per parse")
    print("  heap kept: the same with glibc keeping freed memory (the parser's own work)")
    print("  cold: one parse in a fresh process (a single hostile mail)")
    print(f"{'shape':40} {'n':>7} {'4n':>7} {'ratio':>6} {'faults n':>9} {'4n':>7} | {'kept n':>7} {'4n':>7} "
          f"{'ratio':>6} | {'cold n':>7} {'4n':>7} {'ratio':>6} | {'MB n':>5} {'4n':>5}")
    selected = f"^Hostile/({hostile_filter})"
    steady = run_bench(selected, reps=3, extra=["--hostile-only"])
    kept = run_bench(selected, reps=3, extra=["--hostile-only"], env=dict(os.environ, GLIBC_TUNABLES=KEEP_HEAP))
    base = peak_mb("^none$")  # the program itself, nothing run
    for name in sorted({n.rsplit("/", 1)[0] for n in steady}):
        row = []
        for size in ("250000", "1000000"):
            # One iteration, no warm-up, a fresh process each time: the fastest of three.
            runs = [run_bench(f"^{name}/{size}$", reps=1, extra=["--hostile-only", "--cold"],
                              min_time="0.000001")[f"{name}/{size}"][0] for _ in range(3)]
            row.append(min(runs))
        (s1, f1), (s4, f4) = steady[f"{name}/250000"], steady[f"{name}/1000000"]
        k1, k4 = kept[f"{name}/250000"][0], kept[f"{name}/1000000"][0]
        c1, c4 = row
        # The warm-up adds its time to the name: "/min_warmup_time:0.050".
        m1 = peak_mb(f"^{name}/250000(/|$)") - base
        m4 = peak_mb(f"^{name}/1000000(/|$)") - base
        print(f"{name[len('Hostile/'):]:40} {s1 * 1e3:7.1f} {s4 * 1e3:7.1f} {s4 / s1:6.2f} {f1:9.0f} {f4:7.0f} | "
              f"{k1 * 1e3:7.1f} {k4 * 1e3:7.1f} {k4 / k1:6.2f} | {c1 * 1e3:7.1f} {c4 * 1e3:7.1f} {c4 / c1:6.2f} | "
              f"{m1:5.0f} {m4:5.0f}")


def instructions(name, size):
    """Instructions of one parse, serialization and destruction under callgrind: unlike time,
    free of page faults, caches and load from other processes."""
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(pin + ["valgrind", "--tool=callgrind", f"--callgrind-out-file={tmp}/cg.out",
                                    "--toggle-collect=kivHtml::THtmlDomDocument::Parse*",
                                    "--toggle-collect=kivHtml::ParseHtmlNodeTree*",
                                    "--toggle-collect=kivHtml::SerializeHtmlNode*",
                                    "--toggle-collect=kivHtml::THtmlNodeList::Clear*",
                                    bench, "--hostile-only", "--cold", f"--benchmark_filter=^{name}/{size}$",
                                    "--benchmark_min_time=0.000001"],
                             check=True, capture_output=True, text=True).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def hostile_instructions():
    print("hostile shapes under callgrind (valgrind): instructions of one parse in millions, ratio = 4n / n")
    names = run_bench(f"^Hostile/({hostile_filter})", reps=1, extra=["--hostile-only", "--cold"],
                      min_time="0.000001", list_only=True)
    for name in names:
        i1, i4 = instructions(name, "250000"), instructions(name, "1000000")
        print(f"{name[len('Hostile/'):]:40} {i1 / 1e6:9.1f} {i4 / 1e6:9.1f} {i4 / i1:6.2f}")


if "--instructions" in sys.argv:
    hostile_instructions()
    sys.exit(0)
if not hostile_only:
    documents()
if not documents_only:
    hostile()
