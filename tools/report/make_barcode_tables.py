#!/usr/bin/env python3
"""Writes src/report/render/kivReport.Rendering.BarcodeTables.cpp, the fixed tables of the
barcode encoders. The linear code patterns are read from the symbols zint draws (Debian
`zint`), so nothing is typed in by hand; the QR error-correction block counts and codeword
counts per block are the standard's two rows of 160 numbers (the same symbols are then checked
bit for bit against zint by the tests for every version and level), the alignment positions
follow from the version by the standard's spacing rule.

Run from the checkout: tools/report/make_barcode_tables.py"""
import subprocess, sys, os

def dump(sym, data, extra=()):
    out = subprocess.run(["zint", "-b", str(sym), "--dump", *extra, "-d", data],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        hexdigits = line.replace(" ", "")
        rows.append("".join(bin(int(h, 16))[2:].zfill(4) for h in hexdigits))
    return rows

def linear(sym, data, extra=()):
    return dump(sym, data, extra)[0].rstrip("0")

def widths(bits):
    runs, cur, n = [], bits[0], 0
    for b in bits:
        if b == cur:
            n += 1
        else:
            runs.append(n); cur, n = b, 1
    runs.append(n)
    return runs

# ---- Code 128: values 0..94 from one character of set B, the rest from start and check symbols.
c128 = {}
for v in range(95):
    bits = linear(20, chr(32 + v))
    c128[v] = bits[11:22]
    c128[104] = bits[0:11]
c128[106] = linear(20, "A")[-13:]
c128[105] = linear(20, "1234")[0:11]
c128[103] = linear(20, "\\t", ("--esc",))[0:11]
for t in range(95, 103):
    found = False
    for v1 in range(95):
        for v2 in range(95):
            if (104 + v1 + 2 * v2) % 103 == t:
                bits = linear(20, chr(32 + v1) + chr(32 + v2))
                if bits[0:11] == c128[104] and bits[11:22] == c128[v1] and bits[22:33] == c128[v2]:
                    c128[t] = bits[33:44]; found = True
                break
        if found:
            break
    assert found, t
assert len(c128) == 107 and all(len(c128[v]) == 11 for v in range(106)) and len(c128[106]) == 13

# ---- Code 39: narrow/wide of each character (zint draws wide as two modules; we store 0/1 per element).
C39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"
c39 = []
for ch in C39:
    w = widths(linear(8, ch))
    mid = w[10:19]                   # start char (9 elements) + gap, then the character
    c39.append("".join("1" if x > 1 else "0" for x in mid))
star = "".join("1" if x > 1 else "0" for x in widths(linear(8, "A"))[0:9])
assert all(s.count("1") == 3 for s in c39) and len(c39) == 43

# ---- EAN number sets: set A from the left half of EAN-8, set C from its right half; B is C reversed.
setA, setC = [], []
for d in range(10):
    bits = linear(13, str(d) * 7)      # EAN-8 of seven equal digits (zint adds the check digit)
    setA.append(bits[3:10])
    setC.append(bits[36:43])
setB = [c[::-1] for c in setC]
parity = []
for d in range(10):
    bits = linear(13, str(d) + "00000000000")   # EAN-13; digits 2..7 are 0
    p = ""
    for i in range(6):
        m = bits[3 + 7 * i: 10 + 7 * i]
        p += "A" if m == setA[0] else ("B" if m == setB[0] else "?")
    assert "?" not in p
    parity.append(p)

# ---- Interleaved 2 of 5: narrow/wide of the bars of each digit (digit pair d0).
itf = []
for d in range(10):
    w = widths(linear(3, str(d) + "0"))
    bars = w[4:14:2]
    itf.append("".join("1" if x > 1 else "0" for x in bars))
assert all(s.count("1") == 2 for s in itf)

# ---- QR: the standard's error-correction codewords per block and number of blocks (L, M, Q, H).
ECC = [
 [7,10,15,20,26,18,20,24,30,18,20,24,26,30,22,24,28,30,28,28,28,28,30,30,26,28,30,30,30,30,30,30,30,30,30,30,30,30,30,30],
 [10,16,26,18,24,16,18,22,22,26,30,22,22,24,24,28,28,26,26,26,26,28,28,28,28,28,28,28,28,28,28,28,28,28,28,28,28,28,28,28],
 [13,22,18,26,18,24,18,22,20,24,28,26,24,20,30,24,28,28,26,30,28,30,30,30,30,28,30,30,30,30,30,30,30,30,30,30,30,30,30,30],
 [17,28,22,16,22,28,26,26,24,28,24,28,22,24,24,30,28,28,26,28,30,24,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30]]
BLK = [
 [1,1,1,1,1,2,2,2,2,4,4,4,4,4,6,6,6,6,7,8,8,9,9,10,12,12,12,13,14,15,16,17,18,19,19,20,21,22,24,25],
 [1,1,1,2,2,4,4,4,5,5,5,8,9,9,10,10,11,13,14,16,17,17,18,20,21,23,25,26,28,29,31,33,35,37,38,40,43,45,47,49],
 [1,1,2,2,4,4,6,6,8,8,8,10,12,16,12,17,16,18,21,20,23,23,25,27,29,34,34,35,38,40,43,45,48,51,53,56,59,62,65,68],
 [1,1,2,4,4,4,5,6,8,8,11,11,16,16,18,16,19,21,25,25,25,34,30,32,35,37,40,42,45,48,51,54,57,60,63,66,70,74,77,81]]

def raw_codewords(v):
    r = (16 * v + 128) * v + 64
    if v >= 2:
        na = v // 7 + 2
        r -= (25 * na - 10) * na - 55
        if v >= 7:
            r -= 36
    return r // 8

def align(v):
    if v == 1:
        return []
    na = v // 7 + 2
    step = 26 if v == 32 else (v * 4 + na * 2 + 1) // (na * 2 - 2) * 2
    res, pos = [], v * 4 + 10
    for _ in range(na - 1):
        res.insert(0, pos); pos -= step
    return [6] + res

qr = []
for v in range(1, 41):
    t = raw_codewords(v)
    for lv in range(4):
        nb, ec = BLK[lv][v - 1], ECC[lv][v - 1]
        short_len = t // nb
        n_long = t % nb
        n_short = nb - n_long
        qr.append((ec, n_short, short_len - ec, n_long, short_len - ec + 1 if n_long else 0))

def cstr(items, per=8):
    lines = []
    for i in range(0, len(items), per):
        lines.append("  " + " ".join(items[i:i + per]))
    return "\n".join(lines)

out = []
out.append("// Generated by tools/report/make_barcode_tables.py from the symbols zint draws; do not edit.")
out.append('#include "report/render/kivReport.Rendering.BarcodeTables.h"\n')
out.append("namespace kivReport {\n")
out.append("// Code 128: values 0 to 105 (11 modules each) and the stop symbol (13 modules).")
out.append("const char *const KrCode128Patterns[107] = {")
out.append(cstr(['"%s",' % c128[v] for v in range(107)], 6))
out.append("};\n")
out.append("// Code 39: the nine elements (bar, space, ...) of each character, 1 = wide; the start/stop * last.")
out.append("const char KrCode39Chars[] = \"%s\";" % C39)
out.append("const char *const KrCode39Elements[44] = {")
out.append(cstr(['"%s",' % s for s in c39 + [star]], 8))
out.append("};\n")
out.append("// EAN/UPC number sets A, B, C (7 modules per digit) and the parity of digits 2 to 7 by the first digit.")
for name, tab in (("A", setA), ("B", setB), ("C", setC)):
    out.append("const char *const KrEanSet%s[10] = {" % name)
    out.append(cstr(['"%s",' % s for s in tab], 10))
    out.append("};")
out.append("const char *const KrEanParity[10] = {")
out.append(cstr(['"%s",' % s for s in parity], 10))
out.append("};\n")
out.append("// Interleaved 2 of 5: the five elements of each digit, 1 = wide.")
out.append("const char *const KrItfDigits[10] = {")
out.append(cstr(['"%s",' % s for s in itf], 10))
out.append("};\n")
out.append("// QR: per version 1-40 and level L, M, Q, H: error-correction codewords per block, blocks and")
out.append("// data codewords of group 1, then of group 2.")
out.append("const TkrQrBlockInfo KrQrBlocks[160] = {")
out.append(cstr(["{%d, %d, %d, %d, %d}," % e for e in qr], 4))
out.append("};\n")
out.append("// QR: alignment pattern centres per version (0 ends a list).")
out.append("const unsigned char KrQrAlignment[40][8] = {")
out.append(cstr(["{%s}," % ", ".join(str(x) for x in (align(v) or [0])) for v in range(1, 41)], 4))
out.append("};\n")
out.append("} // namespace kivReport")
target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "report", "render",
                      "kivReport.Rendering.BarcodeTables.cpp")
with open(target, "w") as f:
    f.write("\n".join(out) + "\n")
print("written", os.path.normpath(target))
