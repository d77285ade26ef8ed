#!/usr/bin/python3
"""Second implementation of the scene's key texts, with Python's hashlib as the MD5.

Reads one JSON object per line from stdin and prints one line per object:
  {"kind": "md5", "text": t}            -> md5hex of the UTF-8 bytes of t
  {"kind": "scene", ...}                 -> the document scene key
  {"kind": "nested", ...}                -> the nested scene key
  {"kind": "token", ...}                 -> the text-token key text, a tab, its md5hex
"""
import hashlib
import json
import sys


def md5(t):
    return hashlib.md5(t.encode("utf-8")).hexdigest()


def rnd(x):
    # Python's round() rounds halves to even, as the key format asks.
    return str(int(round(x)))


def h(x):
    return rnd(x * 100)


def b(v):
    return "1" if v else "0"


def lowtrim(t):
    i, j = 0, len(t)
    while i < j and ord(t[i]) <= 32:
        i += 1
    while j > i and ord(t[j - 1]) <= 32:
        j -= 1
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in t[i:j])


def x8(c):
    return "%08X" % int(c)


def token(f):
    s = "k=%d" % f["Kind"]
    s += "|src=%d:%d:%d:%d:%d" % (f["SourceParagraphIndex"], f["SourceFragmentIndex"], int(f["SourceNodeId"]),
                                  f["SourceTextOffset"], f["SourceTextLength"])
    s += "|txt=" + md5(f["Text"])
    s += "|collapsed=" + h(f["CollapsedTrailingWidth"])
    s += "|dir=%d:%d:%d:%d:%d" % (f["TextDirection"], f["UnicodeBidiKind"], f["BidiLevel"], f["EmbeddingLevelHint"],
                                  f["BidiContextDepth"])
    s += "|shape=%d:%s:%s:%s:%s:%d:%s:%s" % (f["ClusterCount"], b(f["HasComplexClusters"]), b(f["HasBidiControls"]),
                                             lowtrim(f["PrimaryScript"]), lowtrim(f["ShapingFontFamily"]),
                                             f["ShapingRunCount"], lowtrim(f["ShapingRunSignature"]),
                                             b(f["NeedsComplexShaping"]))
    s += "|style=%s:%s:%d:%s:%s:%s:%s:%s" % (lowtrim(f["FontFamily"]), h(f["FontSize"]), f["FontStyles"],
                                             x8(f["FontColor"]), x8(f["BackgroundColor"]), h(f["LineHeight"]),
                                             h(f["LetterSpacing"]), h(f["BaselineOffset"]))
    s += "|flags=%s:%s:%s:%s:%s:%s:%s:%d:%d" % (b(f["PreserveWhitespace"]), b(f["IsCollapsibleWhitespace"]),
                                                b(f["StrikeThrough"]), b(f["IsStructuralBreak"]), b(f["IsTabStop"]),
                                                h(f["TabIntervalPx"]), h(f["TabPositionPx"]), f["TabAlignment"],
                                                f["TabLeader"])
    s += "|url=" + md5(lowtrim(f["LinkHref"]))
    s += "|image=" + md5(lowtrim(f["ImageKey"])) + ":" + h(f["ImageBorderRadius"])
    s += "|control=%d:%s:%s:%s:%s:%s" % (f["FormControlKind"], lowtrim(f["FormControlKey"]),
                                         h(f["FormControlMarginLeft"]), h(f["FormControlMarginTop"]),
                                         h(f["FormControlMarginRight"]), h(f["FormControlMarginBottom"]))
    return s


for line in sys.stdin:
    if not line.strip():
        continue
    o = json.loads(line)
    k = o["kind"]
    if k == "md5":
        print(md5(o["text"]))
    elif k == "scene":
        print("%s|%s|%s|img=%d|dev=%sx%s|fast=%s" % (md5(o["html"]), rnd(o["width"]), b(o["remote"]), o["gen"],
                                                    rnd(o["devw"]), rnd(o["devh"]), b(o["fast"])))
    elif k == "nested":
        print("nested|%s|style=%s|%s|css=%s|img=%d|dev=%sx%s" % (md5(o["html"]), md5(o["style"]), rnd(o["width"]),
                                                                 rnd(o["css"]), o["gen"], rnd(o["devw"]),
                                                                 rnd(o["devh"])))
    elif k == "token":
        t = token(o)
        print(t + "\t" + md5(t))
