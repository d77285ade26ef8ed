#!/usr/bin/env python3
"""Rewrites the marker segments of JPEG 2000 codestreams and JP2 files, and makes the small
streams the decoder's fault tests use.

The streams come from opj_compress (Debian libopenjp2-tools); this tool only moves, copies,
reorders or replaces segments, so the coded data stays what the encoder wrote and
opj_decompress can decode the result as a peer.

    jpx_segments.py fixtures OUTDIR     writes every fixture of the tests into OUTDIR
    jpx_segments.py dump FILE           lists the segments of a codestream (or a JP2's jp2c)

A codestream is handled as: the main header (a list of segments), the tile-parts (SOT fields,
header segments, body) and the trailing bytes after the last tile-part (EOC).
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

SOC, SOT, SOD, EOC = 0xFF4F, 0xFF90, 0xFF93, 0xFFD9
SIZ, COD, COC, QCD, QCC, RGN, POC, PPM, PPT, COM = (
    0xFF51, 0xFF52, 0xFF53, 0xFF5C, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60, 0xFF61, 0xFF64)


def no_length(marker):
    # reserved markers without parameters
    return 0xFF30 <= marker <= 0xFF3F


class Segment:
    def __init__(self, marker, body=b""):
        self.marker = marker
        self.body = bytes(body)

    def encode(self):
        if no_length(self.marker):
            return struct.pack(">H", self.marker)
        return struct.pack(">HH", self.marker, len(self.body) + 2) + self.body


class TilePart:
    def __init__(self, isot, tpsot, tnsot, header, body):
        self.isot, self.tpsot, self.tnsot = isot, tpsot, tnsot
        self.header = header
        self.body = bytes(body)

    def encode(self):
        hdr = b"".join(s.encode() for s in self.header)
        psot = 12 + len(hdr) + 2 + len(self.body)
        return (struct.pack(">HHHIBB", SOT, 10, self.isot, psot, self.tpsot, self.tnsot) + hdr +
                struct.pack(">H", SOD) + self.body)


def read_segments(data, pos, stop_markers):
    segs = []
    while True:
        marker = struct.unpack_from(">H", data, pos)[0]
        if marker in stop_markers:
            return segs, pos
        if no_length(marker):
            segs.append(Segment(marker))
            pos += 2
            continue
        length = struct.unpack_from(">H", data, pos + 2)[0]
        segs.append(Segment(marker, data[pos + 4:pos + 2 + length]))
        pos += 2 + length


class Codestream:
    def __init__(self, data):
        data = bytes(data)
        assert struct.unpack_from(">H", data, 0)[0] == SOC, "no SOC"
        self.main, pos = read_segments(data, 2, (SOT, EOC))
        self.parts = []
        while pos + 2 <= len(data) and struct.unpack_from(">H", data, pos)[0] == SOT:
            _, _, isot, psot, tpsot, tnsot = struct.unpack_from(">HHHIBB", data, pos)
            end = len(data) - 2 if psot == 0 else pos + psot
            header, q = read_segments(data, pos + 12, (SOD,))
            self.parts.append(TilePart(isot, tpsot, tnsot, header, data[q + 2:end]))
            pos = end
        self.tail = data[pos:]

    def encode(self):
        return (struct.pack(">H", SOC) + b"".join(s.encode() for s in self.main) +
                b"".join(t.encode() for t in self.parts) + self.tail)

    def find(self, marker):
        return [s for s in self.main if s.marker == marker]

    def components(self):
        return struct.unpack_from(">H", self.find(SIZ)[0].body, 34)[0]


def comp_index(cs, c):
    return struct.pack(">B", c) if cs.components() < 257 else struct.pack(">H", c)


# ---------------------------------------------------------------------------------------------
# Packed packet headers

def split_packets(body):
    """Splits a tile-part body written with SOP and EPH into (packed headers, remaining body):
    every header ends with its EPH marker, the SOP segments stay in the body."""
    headers, rest = bytearray(), bytearray()
    q, end = 0, len(body)
    while q < end:
        if q + 1 < end and body[q] == 0xFF and body[q + 1] == 0x91:
            rest += body[q:q + 6]
            q += 6
        e = q
        while e + 1 < end and not (body[e] == 0xFF and body[e + 1] == 0x92):
            e += 1
        headers += body[q:e + 2]
        q = e + 2
        b = q
        while b + 1 < end and not (body[b] == 0xFF and body[b + 1] == 0x91):
            b += 1
        if b + 1 >= end:
            b = end
        rest += body[q:b]
        q = b
    return bytes(headers), bytes(rest)


def chunks(data, count):
    """`count` pieces of nearly equal size (fewer when the data is shorter)."""
    count = max(1, min(count, len(data)))
    cuts = [len(data) * i // count for i in range(count + 1)]
    return [data[cuts[i]:cuts[i + 1]] for i in range(count)]


def pack_ppm(cs, segments, descending=True):
    """Moves all packet headers into `segments` PPM segments of the main header, stored in
    descending index order when asked."""
    stream, runs = b"", []
    for t in cs.parts:
        headers, t.body = split_packets(t.body)
        runs.append(len(stream))
        stream += struct.pack(">I", len(headers)) + headers
    # cut into nearly equal pieces, but never inside an Nppm field (the peer needs each whole)
    cuts = set()
    for i in range(segments):
        cut = len(stream) * i // segments
        for r in runs:
            if r < cut < r + 4:
                cut = r
        cuts.add(cut)
    cuts = sorted(cuts) + [len(stream)]
    parts = [stream[cuts[i]:cuts[i + 1]] for i in range(len(cuts) - 1)]
    assert len(parts) <= 256
    ppm = [Segment(PPM, bytes([z]) + p) for z, p in enumerate(parts)]
    if descending:
        ppm.reverse()
    cs.main.extend(ppm)
    return len(ppm)


def pack_ppt(cs, per_part, descending=True):
    """Moves each tile-part's packet headers into `per_part` PPT segments of its header. The
    index runs on over the tile-parts of a tile (the peer wants it unique within the tile)."""
    next_index = {}
    for t in cs.parts:
        headers, t.body = split_packets(t.body)
        z0 = next_index.get(t.isot, 0)
        ppt = [Segment(PPT, bytes([z0 + z]) + p) for z, p in enumerate(chunks(headers, per_part))]
        next_index[t.isot] = z0 + len(ppt)
        if descending:
            ppt.reverse()
        t.header.extend(ppt)


# ---------------------------------------------------------------------------------------------
# Quantisation and region of interest

def altered_qcd_body(body):
    """A quantisation that gives other sample values: without quantisation every exponent one
    higher (the magnitudes double), else every mantissa with its top bit flipped (the step
    sizes change by a third or more; a changed exponent alone would cancel out)."""
    sq = body[0]
    style = sq & 0x1F
    out = bytearray([sq])
    if style == 0:
        for b in body[1:]:
            out.append(((b >> 3) + 1) << 3 | (b & 7))
    else:
        for i in range(1, len(body) - 1, 2):
            v = struct.unpack_from(">H", body, i)[0]
            out += struct.pack(">H", v ^ 0x400)
    return bytes(out)


def insert_after(segs, marker, new):
    at = max(i for i, s in enumerate(segs) if s.marker == marker) + 1
    segs[at:at] = new


# ---------------------------------------------------------------------------------------------
# JP2 boxes

def read_boxes(data):
    boxes, p = [], 0
    while p + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, p)
        hdr = 8
        if length == 1:
            length = struct.unpack_from(">Q", data, p + 8)[0]
            hdr = 16
        elif length == 0:
            length = len(data) - p
        boxes.append([kind, data[p + hdr:p + length]])
        p += length
    return boxes


def write_boxes(boxes):
    return b"".join(struct.pack(">I4s", len(c) + 8, k) + c for k, c in boxes)


def set_jp2_header(jp2, enum_cs=None, cdef=None):
    """Replaces the colour box's enumerated colour space and the channel definition box
    (cdef: list of (channel, type, association))."""
    boxes = read_boxes(jp2)
    for box in boxes:
        if box[0] != b"jp2h":
            continue
        inner = [b for b in read_boxes(box[1]) if b[0] != b"cdef"]
        if enum_cs is not None:
            for b in inner:
                if b[0] == b"colr":
                    b[1] = bytes([1, 0, 0]) + struct.pack(">I", enum_cs)
        if cdef is not None:
            inner.append([b"cdef", struct.pack(">H", len(cdef)) +
                          b"".join(struct.pack(">HHH", *e) for e in cdef)])
        box[1] = write_boxes(inner)
    return write_boxes(boxes)


# ---------------------------------------------------------------------------------------------
# Images and the encoder

def make_planes(w, h, subs, depth, seed):
    """Photo-like content per component: gradients, an edge, texture and some noise."""
    planes = []
    rnd = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    maxv = (1 << depth) - 1
    for c, (dx, dy) in enumerate(subs):
        pw, ph = (w + dx - 1) // dx, (h + dy - 1) // dy
        plane = []
        for y in range(ph):
            for x in range(pw):
                rnd = (rnd * 1103515245 + 12345) & 0xFFFFFFFF
                v = 0.5 + 0.35 * math.sin(0.07 * x * dx + 0.9 * c) * math.cos(0.05 * y * dy + 0.3 * c)
                if (x * dx + 2 * y * dy) % 97 > 60:
                    v += 0.12
                v += 0.06 * math.sin(0.9 * x + 1.7 * y) + 0.04 * (((rnd >> 16) & 0xFF) / 255.0 - 0.5)
                plane.append(int(round(min(max(v, 0.0), 1.0) * maxv)))
        planes.append(plane)
    return planes


def encode(w, h, subs, depth, args, ext=".j2k", seed=1):
    planes = make_planes(w, h, subs, depth, seed)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "in.raw")
        with open(raw, "wb") as f:
            for p in planes:
                for v in p:
                    f.write(struct.pack(">H", v) if depth > 8 else bytes([v]))
        fspec = "%d,%d,%d,%d,u" % (w, h, len(subs), depth)
        if any(s != (1, 1) for s in subs):
            fspec += "@" + ":".join("%dx%d" % s for s in subs)
        out = os.path.join(tmp, "out" + ext)
        if "-n" not in args:
            # as many resolutions as the smallest tile allows, at most the default six
            m = min(w, h)
            if "-t" in args:
                m = min([m] + [int(v) for v in args[args.index("-t") + 1].split(",")])
            n = 1
            while n < 6 and (1 << n) <= m:
                n += 1
            args = args + ["-n", str(n)]
        subprocess.run(["opj_compress", "-i", raw, "-o", out, "-F", fspec] + args, check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


# ---------------------------------------------------------------------------------------------
# The fixtures: each one holds the fault it is named after and nothing else unusual.

def reserved_markers_stream():
    return Codestream(encode(40, 30, [(1, 1)] * 3, 8, ["-t", "20,30"]))


def fixture_reserved_markers():
    # 0xFF30..0xFF3F carry no length: two after the main header's comment.
    cs = reserved_markers_stream()
    insert_after(cs.main, COM, [Segment(0xFF30), Segment(0xFF3F)])
    return cs.encode()


def fixture_reserved_markers_tile():
    # The same stream with one in a tile-part header instead (the peer does not read that one;
    # its decoding of the fixture above serves as the reference).
    cs = reserved_markers_stream()
    cs.parts[1].header.insert(0, Segment(0xFF35))
    return cs.encode()


def fixture_ppm_descending():
    # 214 PPM segments stored from the highest index down; the headers of two tiles.
    cs = Codestream(encode(48, 40, [(1, 1)] * 3, 8, ["-SOP", "-EPH", "-t", "24,40", "-r", "8,1"]))
    assert pack_ppm(cs, 214) > 200
    return cs.encode()


def fixture_ppt_descending():
    # Several PPT segments per tile-part, stored from the highest index down.
    cs = Codestream(encode(48, 40, [(1, 1)] * 3, 8, ["-SOP", "-EPH", "-t", "24,40", "-TP", "R"]))
    pack_ppt(cs, 5)
    return cs.encode()


def fixture_rgn_rpcl_subsampled():
    # Four 9/7 components sub-sampled 1x1, 2x1, 1x2, 2x2 in RPCL order; component 0 coded with
    # an ROI shift of 7. Each component gets its own QCC (the main QCD is made wrong), the true RGN
    # moves into every tile-part header and the main header names a different shift.
    cs = Codestream(encode(64, 48, [(1, 1), (2, 1), (1, 2), (2, 2)], 8,
                           ["-I", "-p", "RPCL", "-ROI", "c=0,U=7", "-c", "[16,16],[16,16],[32,32]", "-n", "4"]))
    qcd = cs.find(QCD)[0]
    rgn = cs.find(RGN)[0]
    qccs = [Segment(QCC, comp_index(cs, c) + qcd.body) for c in range(cs.components())]
    insert_after(cs.main, QCD, qccs)
    qcd.body = altered_qcd_body(qcd.body)
    rgn.body = rgn.body[:-1] + bytes([3])
    for t in cs.parts:
        t.header.append(Segment(RGN, rgn.body[:-1] + bytes([7])))
    return cs.encode()


def qcd_precedence_stream():
    return Codestream(encode(64, 64, [(1, 1)] * 2, 12, ["-I", "-t", "8,8", "-mct", "0", "-n", "3"]))


def fixture_qcd_plain():
    # The stream of the fixture below as the encoder wrote it (one main QCD): the peer applies
    # QCD and QCC in file order, so its decoding of this one is the reference.
    return qcd_precedence_stream().encode()


def fixture_qcd_precedence():
    # 64 tiles of a two-component 12-bit 9/7 image. True quantisation (T) and a wrong one (W):
    # main header QCC(0)=T, QCC(1)=W, then QCD=W. Tiles in turn carry:
    #   nothing            -> component 1 would use W; so every tile carries something:
    #   QCD=T              -> both components T (tile QCD over main QCC)
    #   QCC(0)=T QCC(1)=T QCD=W  -> T (tile QCC over tile QCD, whatever the order)
    #   QCC(1)=T           -> component 0 from the main QCC T (main QCC over main QCD)
    cs = qcd_precedence_stream()
    qcd = cs.find(QCD)[0]
    true_q, wrong_q = qcd.body, altered_qcd_body(qcd.body)
    at = cs.main.index(qcd)
    cs.main[at:at + 1] = [Segment(QCC, comp_index(cs, 0) + true_q), Segment(QCC, comp_index(cs, 1) + wrong_q),
                          Segment(QCD, wrong_q)]
    for t in cs.parts:
        kind = t.isot % 3
        if kind == 0:
            t.header.append(Segment(QCD, true_q))
        elif kind == 1:
            t.header += [Segment(QCC, comp_index(cs, 0) + true_q), Segment(QCC, comp_index(cs, 1) + true_q),
                         Segment(QCD, wrong_q)]
        else:
            t.header.append(Segment(QCC, comp_index(cs, 1) + true_q))
    return cs.encode()


def fixture_cdef_bgra():
    # Four channels stored opacity, blue, green, red; cdef says so.
    jp2 = encode(24, 16, [(1, 1)] * 4, 8, ["-mct", "0"], ".jp2")
    return set_jp2_header(jp2, 16, [(0, 1, 0), (1, 0, 3), (2, 0, 2), (3, 0, 1)])


def fixture_cdef_sycc():
    # sYCC stored Cr, Cb, Y.
    jp2 = encode(24, 16, [(1, 1)] * 3, 8, ["-mct", "0"], ".jp2")
    return set_jp2_header(jp2, 18, [(0, 0, 3), (1, 0, 2), (2, 0, 1)])


FIXTURES = {
    "reserved-markers.j2k": fixture_reserved_markers,
    "reserved-markers-tile.j2k": fixture_reserved_markers_tile,
    "ppm-descending.j2k": fixture_ppm_descending,
    "ppt-descending.j2k": fixture_ppt_descending,
    "rgn-rpcl-subsampled.j2k": fixture_rgn_rpcl_subsampled,
    "qcd-precedence.j2k": fixture_qcd_precedence,
    "qcd-plain.j2k": fixture_qcd_plain,
    "cdef-bgra.jp2": fixture_cdef_bgra,
    "cdef-sycc.jp2": fixture_cdef_sycc,
}


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[4:8] == b"jP  ":
        data = [c for k, c in read_boxes(data) if k == b"jp2c"][0]
    cs = Codestream(data)
    print("main:", " ".join("%04X(%d)" % (s.marker, len(s.body)) for s in cs.main))
    for t in cs.parts:
        print("tile %d part %d:" % (t.isot, t.tpsot), " ".join("%04X(%d)" % (s.marker, len(s.body)) for s in t.header),
              "body", len(t.body))


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        os.makedirs(argv[2], exist_ok=True)
        for name, make in FIXTURES.items():
            with open(os.path.join(argv[2], name), "wb") as f:
                f.write(make())
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        dump(argv[2])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
