#!/usr/bin/python3
"""Writes the per-row PDF/A fixtures the first fixture set leaves out (colour spaces and profiles,
JPEG 2000 colour boxes, image depth, font dictionaries, buttons and field actions, the part-1 Info
entries, level-A structure, MIME types and 4f without files), with their manifest.

Usage: tools/pdf/gen_pdfa_fixtures_rows.py   (from the repository root; needs python3-pikepdf)
Writes tests/pdf/write/data/pdfa/passes/r*.pdf and passes/manifest_rows.txt. Each line is
"file flavour rows... [cN:rows]": the flavour the file declares (part, and A or F where the level
matters), the rows it gives in its own column, in order, and, where another column differs from
the rule table's cells of those rows, that column's exact rows ("cN:" alone for none). Lines
starting with "=" amend files of manifest.txt in the same way. The output is deterministic.
"""
import os
import sys

from pikepdf import Array, Dictionary, Name, Stream, String

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_pdfa_fixtures import base, save, xmp  # noqa: E402

OUT = "tests/pdf/write/data/pdfa/passes"


def profile(cls, space, major=2):
    head = bytearray(128)
    head[8] = major
    head[12:16] = cls
    head[16:20] = space
    return bytes(head)


def intent(pdf, data, n=3):
    prof = pdf.make_indirect(Stream(pdf, data, N=n))
    return Dictionary(Type=Name.OutputIntent, S=Name.GTS_PDFA1, OutputConditionIdentifier=String("x"),
                      DestOutputProfile=prof)


def rgb_intent(pdf):
    return Array([intent(pdf, profile(b"mntr", b"RGB "))])


def box(kind, content):
    return (8 + len(content)).to_bytes(4, "big") + kind + content


def jp2(components, depth, colrs):
    ihdr = bytearray(14)
    ihdr[3] = 1
    ihdr[7] = 1
    ihdr[8:10] = components.to_bytes(2, "big")
    ihdr[10] = depth
    ihdr[11] = 7
    header = box(b"ihdr", bytes(ihdr)) + b"".join(box(b"colr", c) for c in colrs)
    return (box(b"jP  ", b"\x0d\x0a\x87\x0a") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") + box(b"jp2h", header) +
            box(b"jp2c", b"\xff\x4f\xff\x51"))


def enum_colr(cs, approx=0):
    return bytes([1, 0, approx]) + cs.to_bytes(4, "big")


def sfnt(cmaps):
    """A small TrueType program: four empty glyphs of 500 units; each (platform, encoding) subtable
    maps code 0x41 to glyph 1."""
    import struct

    def u16(*v):
        return b"".join(struct.pack(">H", x & 0xFFFF) for x in v)

    head = bytearray(54)
    head[0:2] = u16(1)
    head[12:16] = u16(0x5F0F, 0x3CF5)
    head[18:20] = u16(1000)
    head[36:44] = u16(-50, -200, 950, 900)
    hhea = bytearray(36)
    hhea[0:2] = u16(1)
    hhea[4:10] = u16(800, -200, 90)
    hhea[34:36] = u16(4)
    os2 = bytearray(96)
    os2[0:2] = u16(4)
    os2[4:6] = u16(400)
    post = bytearray(32)
    post[0:2] = u16(3)
    names = [(1, "Kiv"), (2, "Regular"), (4, "Kiv"), (6, "Kiv")]
    storage = b""
    records = b""
    for ident, text in names:
        data = text.encode("utf-16-be")
        records += u16(3, 1, 1033, ident, len(data), len(storage))
        storage += data
    name = u16(0, len(names), 6 + 12 * len(names)) + records + storage
    # format 4: the segment 0x41..0x41 to glyph 1, then the closing 0xFFFF segment
    fmt4 = u16(4, 16 + 8 * 2, 0, 4, 4, 1, 0, 0x41, 0xFFFF, 0, 0x41, 0xFFFF, 1 - 0x41, 1, 0, 0)
    cmap = u16(0, len(cmaps))
    offset = 4 + 8 * len(cmaps)
    for platform, encoding in cmaps:
        cmap += u16(platform, encoding) + struct.pack(">I", offset)
        offset += len(fmt4)
    cmap += fmt4 * len(cmaps)
    tables = {"OS/2": bytes(os2), "cmap": cmap, "glyf": b"", "head": bytes(head), "hhea": bytes(hhea),
              "hmtx": u16(500, 0) * 4, "loca": u16(0) * 5, "maxp": struct.pack(">I", 0x5000) + u16(4),
              "name": name, "post": bytes(post)}
    out = struct.pack(">I", 0x10000) + u16(len(tables), 16, 0, 0)
    offset = 12 + 16 * len(tables)
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        out += tag.encode("latin-1") + struct.pack(">III", 0, offset, len(data))
        padded = data + b"\0" * (-len(data) % 4)
        body += padded
        offset += len(padded)
    return out + body


def type1_program():
    """A small Type 1 program (returns the data and its clear-text length): .notdef and A, 500 units
    wide at a 0.001 matrix."""
    def encrypt(plain, key):
        out = bytearray()
        for ch in plain:
            c = ch ^ (key >> 8)
            out.append(c)
            key = ((c + key) * 52845 + 22719) & 0xFFFF
        return bytes(out)

    def charstring(width):
        # lenIV 4 bytes, then "0 width hsbw endchar"
        return encrypt(b"\x2a" * 4 + bytes([139, 255]) + width.to_bytes(4, "big") + b"\x0d\x0e", 4330)

    priv = b"\x11\x22\x33\x44dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
    priv += b"/lenIV 4 def\n/Subrs 0 array\nND\n2 index /CharStrings 2 dict dup begin\n"
    for name, width in ((b".notdef", 250), (b"A", 500)):
        cs = charstring(width)
        priv += b"/" + name + b" " + str(len(cs)).encode() + b" RD " + cs + b" ND\n"
    priv += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n"
    clear = (b"%!PS-AdobeFont-1.0: Kiv 001.000\n11 dict begin\n/FontName /Kiv def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             b"/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n")
    return clear + encrypt(priv, 55665) + b"0" * 64 + b"\ncleartomark\n", len(clear)


def fixtures():
    out = []  # (name, flavour, rows, {column: rows}, bytes)

    def add(name, flavour, rows, pdf, other=None):
        out.append((name, flavour, rows, other or {}, save(pdf, int(flavour[0]))))

    def page(flavour, content=None, resources=None, page_entries=None, catalog=None, metadata=None):
        pdf = base(int(flavour[0]), metadata)
        pg = pdf.pages[0]
        if content is not None:
            pg.Contents = pdf.make_stream(content)
        if resources is not None:
            pg.Resources = resources(pdf)
        for key, value in (page_entries or {}).items():
            pg.obj[key] = value(pdf) if callable(value) else value
        for key, value in (catalog or {}).items():
            pdf.Root[key] = value(pdf) if callable(value) else value
        return pdf

    fn = Dictionary(FunctionType=2, Domain=Array([0, 1]), C0=Array([0]), C1=Array([1]), N=1)

    # Colour spaces and profiles, each set by the content (resources count where they are used).
    add("r021_p2.pdf", "2", [21], page("2", b"/D cs", lambda p: Dictionary(ColorSpace=Dictionary(D=Array(
        [Name.DeviceN, Array([Name.Black] * 33), Name.DeviceRGB, fn]))), catalog={"/OutputIntents": rgb_intent}))
    # in part 1 an unreadable profile also fails to match /N
    add("r032_p2.pdf", "2", [32], page("2", b"/C cs", lambda p: Dictionary(ColorSpace=Dictionary(C=Array(
        [Name.ICCBased, p.make_indirect(Stream(p, b"not a profile", N=3))])))), {1: [32, 33]})
    add("r033_p1.pdf", "1", [33], page("1", b"/C cs", lambda p: Dictionary(ColorSpace=Dictionary(C=Array(
        [Name.ICCBased, p.make_indirect(Stream(p, profile(b"mntr", b"GRAY"), N=3))])))))
    add("r034_p4.pdf", "4", [34], page("4", b"/C cs", lambda p: Dictionary(ColorSpace=Dictionary(C=Array(
        [Name.ICCBased, p.make_indirect(Stream(p, profile(b"prtr", b"CMYK"), N=4))]))),
        catalog={"/OutputIntents": lambda p: Array([intent(p, profile(b"prtr", b"CMYK"), 4)])}))

    # JPEG 2000 colour boxes: one fault each.
    for row, data in ((39, jp2(2, 7, [enum_colr(16)])), (40, jp2(3, 7, [enum_colr(16), enum_colr(17)])),
                      (41, jp2(3, 7, [bytes([5, 0, 0])])), (42, jp2(3, 7, [enum_colr(19)])),
                      (43, jp2(3, 0xFF, [enum_colr(16)]))):
        add(f"r{row:03d}_p2.pdf", "2", [row], page("2", b"/I Do", lambda p, d=data: Dictionary(XObject=Dictionary(I=p.make_indirect(
            Stream(p, d, Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1, Filter=Name.JPXDecode)))),
            catalog={"/OutputIntents": rgb_intent}))
    add("r047_p2.pdf", "2", [47], page("2", b"/I Do", lambda p: Dictionary(XObject=Dictionary(I=p.make_indirect(Stream(
        p, b"\x00", Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1, BitsPerComponent=3, ColorSpace=Name.DeviceGray)))),
        catalog={"/OutputIntents": rgb_intent}))

    # Font dictionaries (set, nothing shown).
    def font_file(flavour, row, font, other=None):
        add(f"r{row:03d}_p{flavour}.pdf", flavour, [row],
            page(flavour, b"BT /F 9 Tf ET", lambda p: Dictionary(Font=Dictionary(F=font(p)))), other)

    font_file("2", 67, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type1, FirstChar=32, LastChar=32, Widths=Array([500])))
    # a missing FirstChar counts as 0 and a missing LastChar as -1: the widths fit, so row 70 stays out
    font_file("2", 68, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Frutiger, LastChar=0, Widths=Array([500])))
    font_file("2", 69, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Frutiger, FirstChar=0, Widths=Array([])))
    font_file("2", 71, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Frutiger, FirstChar=32, LastChar=32,
                                            Widths=Array([500]), FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name.Frutiger,
                                            Flags=32, FontFile3=p.make_indirect(Stream(p, b"x", Subtype=Name.Type9)))))

    def cid_font(p, ordering="CNS1", **extra):
        return Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name.Ming,
                          CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String(ordering), Supplement=0),
                          FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name.Ming, Flags=4), **extra)

    font_file("2", 72, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.Ming, DescendantFonts=Array(
        [cid_font(p, CIDToGIDMap=Name.Identity)]), Encoding=p.make_indirect(Stream(
            p, b"begincmap endcmap", Type=Name.CMap, CMapName=Name.Kiv, CIDSystemInfo=Dictionary(
                Registry=String("Adobe"), Ordering=String("Japan1"), Supplement=0)))))
    # without a font file the missing /CIDToGIDMap counts in part 1 only
    font_file("1", 73, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.Ming, Encoding=Name("/Identity-H"),
                                            DescendantFonts=Array([cid_font(p)])), {2: [], 3: [], 4: []})
    # a predefined CMap by name needs embedding in part 1 only
    font_file("1", 74, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.Ming, Encoding=Name("/UniCNS-UCS2-H"),
                                            DescendantFonts=Array([cid_font(p, CIDToGIDMap=Name.Identity)])), {2: [], 3: [], 4: []})

    def tt_font(flags, **extra):
        return lambda p: Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.Arial, FirstChar=32, LastChar=32,
                                    Widths=Array([250]), FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name.Arial,
                                                                                   Flags=flags), **extra)

    font_file("2", 80, tt_font(32))
    font_file("2", 81, tt_font(4, Encoding=Name.WinAnsiEncoding))

    # Unicode of shown codes (invisible text, so the fonts need no program): a composite font without
    # ToUnicode at level A, and a simple font whose code 1 has no Unicode value in part 4, where a
    # simple font's unmapped code counts as U+0000.
    def shown(flavour, row, font, other=None, catalog=None, metadata=None):
        add(f"r{row:03d}_p{flavour.lower()}.pdf", flavour, [row], page(
            flavour, b"BT /F 9 Tf 3 Tr <0001> Tj ET", lambda p: Dictionary(Font=Dictionary(F=font(p))),
            catalog=dict({"/OutputIntents": rgb_intent}, **(catalog or {})), metadata=metadata), other)

    shown("2A", 84, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.Ming, Encoding=Name("/Identity-H"),
                                         DescendantFonts=Array([cid_font(p, "Identity", CIDToGIDMap=Name.Identity)])),
          catalog={"/MarkInfo": Dictionary(Marked=True), "/StructTreeRoot": lambda p: p.make_indirect(
              Dictionary(Type=Name.StructTreeRoot))}, metadata=xmp(2, "A"))
    # (the collection is none of Adobe's CJK ones, which need no ToUnicode)
    # level B in parts 2 and 3 asks nothing of Unicode
    shown("4", 85, lambda p: Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Frutiger, FirstChar=0, LastChar=1,
                                        Widths=Array([500, 500])), {2: [], 3: []})

    # Embedded TrueType programs, shown visibly.
    def program(flavour, row, rows, text, font, other=None):
        add(f"r{row:03d}_p{flavour}.pdf", flavour, rows, page(
            flavour, b"BT /F 9 Tf " + text + b" Tj ET", lambda p: Dictionary(Font=Dictionary(F=font(p))),
            catalog={"/OutputIntents": rgb_intent}), other)

    def simple_tt(cmaps, flags, first, widths, **extra):
        return lambda p: Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.Kiv, FirstChar=first,
                                    LastChar=first + len(widths) - 1, Widths=Array(widths), FontDescriptor=Dictionary(
                                        Type=Name.FontDescriptor, FontName=Name.Kiv, Flags=flags, FontBBox=Array([0, 0, 1000, 1000]),
                                        ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=700, StemV=80,
                                        FontFile2=p.make_indirect(Stream(p, sfnt(cmaps)))), **extra)

    # "B" has no glyph; its width equals .notdef's, so only the missing glyph counts
    program("2", 76, [76], b"(B)", simple_tt([(3, 1)], 32, 66, [500], Encoding=Name.WinAnsiEncoding))
    program("2", 79, [79], b"(A)", simple_tt([(3, 1)], 32, 65, [600], Encoding=Name.WinAnsiEncoding))
    # a code WinAnsi leaves unnamed reaches .notdef, which is also a missing glyph
    program("2", 86, [76, 86], b"<81>", simple_tt([(3, 1)], 32, 0x81, [500], Encoding=Name.WinAnsiEncoding))
    # symbolic with two cmap subtables but no (3,0): parts 1 to 3; part 4 takes (1,0)
    program("2", 82, [82], b"(A)", simple_tt([(1, 0), (3, 1)], 4, 65, [500]), {4: []})
    # non-symbolic with (3,0) alone; part 1 asks nothing of the cmap of a non-symbolic font
    program("2", 83, [83], b"(A)", simple_tt([(3, 0)], 32, 65, [500], Encoding=Name.WinAnsiEncoding))
    # a subset of a composite font without CIDSet: part 1 only (parts 2 and 3 check a CIDSet present)
    program("1", 78, [78], b"<0001>", lambda p: Dictionary(
        Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/ABCDEF+Kiv"), Encoding=Name("/Identity-H"), DescendantFonts=Array(
            [Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name("/ABCDEF+Kiv"), CIDToGIDMap=Name.Identity, DW=500,
                        CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Identity"), Supplement=0),
                        FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name("/ABCDEF+Kiv"), Flags=4,
                                                  FontBBox=Array([0, 0, 1000, 1000]), ItalicAngle=0, Ascent=800, Descent=-200,
                                                  CapHeight=700, StemV=80, FontFile2=p.make_indirect(Stream(p, sfnt([(3, 1)])))))])),
            {2: [], 3: []})

    # a subset of a Type 1 font without CharSet: part 1 only
    t1, length1 = type1_program()
    program("1", 77, [77], b"(A)", lambda p: Dictionary(
        Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/ABCDEF+Kiv"), FirstChar=65, LastChar=65, Widths=Array([500]),
        FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name("/ABCDEF+Kiv"), Flags=32, FontBBox=Array([0, 0, 1000, 1000]),
                                  ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=700, StemV=80,
                                  FontFile=p.make_indirect(Stream(p, t1, Length1=length1, Length2=len(t1) - length1, Length3=0)))),
            {2: [], 3: []})

    # A button without an appearance subdictionary; a field with actions in the field tree.
    def ap_form(p):
        return p.make_indirect(Stream(p, b"", Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 1, 1]), Resources=Dictionary()))

    add("r093_p2.pdf", "2", [93], page("2", page_entries={"/Annots": lambda p: Array([p.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, Rect=Array([0, 0, 10, 10]), F=4, FT=Name.Btn, AP=Dictionary(N=ap_form(p))))])}))
    add("r101_p2.pdf", "2", [101], page("2", catalog={"/AcroForm": lambda p: Dictionary(Fields=Array([p.make_indirect(Dictionary(
        FT=Name.Tx, T=String("x"), AA=Dictionary()))]))}))

    # Part 1: Info entries that the XMP does not repeat.
    for row, key, value in ((110, "/CreationDate", "D:20260101120000Z"), (111, "/Title", "x"), (112, "/Author", "x"),
                            (113, "/Subject", "x"), (114, "/Keywords", "x"), (115, "/Creator", "x"), (116, "/Producer", "x"),
                            (117, "/ModDate", "D:20260101120000Z")):
        pdf = base(1)
        pdf.trailer.Info = pdf.make_indirect(Dictionary({key: String(value)}))
        # part 4 allows an Info dictionary only with /ModDate alone, and then asks for /PieceInfo
        add(f"r{row:03d}_p1.pdf", "1", [row], pdf, {4: [5] if row == 117 else [5, 6]})

    # Level A: logical structure and language.
    def level_a(catalog):
        return page("2A", catalog=catalog, metadata=xmp(2, "A"))

    def tree(p):
        return p.make_indirect(Dictionary(Type=Name.StructTreeRoot))

    def custom_tree(p):
        root = p.make_indirect(Dictionary(Type=Name.StructTreeRoot))
        root.K = p.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Kiv, P=root))
        return root

    add("r127_p2a.pdf", "2A", [127], level_a({"/StructTreeRoot": tree}))
    add("r128_p2a.pdf", "2A", [128], level_a({"/MarkInfo": Dictionary(Marked=True)}))
    add("r129_p2a.pdf", "2A", [129], level_a({"/MarkInfo": Dictionary(Marked=True), "/StructTreeRoot": custom_tree}))
    add("r130_p2a.pdf", "2A", [130], level_a({"/MarkInfo": Dictionary(Marked=True), "/StructTreeRoot": tree,
                                              "/Lang": String("d_e")}))

    # Files: an attachment without a MIME type; part 4f without attachments.
    pdf = base(3)
    ef = pdf.make_indirect(Stream(pdf, b"hello", Type=Name.EmbeddedFile))
    fs = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("a.txt"), UF=String("a.txt"), EF=Dictionary(F=ef),
                                      AFRelationship=Name.Data))
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String("a.txt"), fs])))
    pdf.Root.AF = Array([fs])
    # part 1 allows no attachments, part 2 only PDF/A ones, and so does part 4 where a PDF/A is
    # embedded
    add("r133_p3.pdf", "3", [133], pdf, {1: [12, 11], 2: [132], 4: [133, 132]})
    add("r136_p4f.pdf", "4F", [136], base(4, xmp(4, "F", rev="2020")))
    return out


# Files of manifest.txt whose findings in another column differ from their own rows' cells there.
AMENDS = [
    # a DestOutputProfileRef counts in parts 1 to 3 only for GTS_PDFX intents
    ("p031_p4.pdf", {2: [], 3: []}),
    # part 4 forbids only /HTO
    ("p054gs_p2.pdf", {4: []}),
    # soft masks and constant alpha make the page transparent, which from part 2 on needs an output
    # intent or a group colour space
    ("p060_p1.pdf", {2: [59], 3: [59], 4: [59]}),
    ("p061_p1.pdf", {2: [59], 3: [59], 4: [59]}),
    ("p063_p1.pdf", {2: [59], 3: [59], 4: [59]}),
    ("p064_p1.pdf", {2: [59], 3: [59], 4: [59]}),
    # a widget without appearance is the general annotation row from part 2 on
    ("p096_p1.pdf", {2: [95], 3: [95], 4: [95]}),
    # a widget's /AA is an action of the widget in parts 2 and 3
    ("p100_p1.pdf", {2: [99], 3: [99]}),
    # a page /AA is forbidden outright in parts 2 and 3
    ("p104_p4.pdf", {2: [103], 3: [103]}),
    # attachments: none in part 1; PDF/A only in part 2 (and in part 4 where the file is a PDF/A);
    # /AFRelationship, /UF and /AF in parts 3 and 4
    ("p011_p1.pdf", {2: [131, 132], 3: [131, 134, 135], 4: [131, 134, 132]}),
    ("p131_p3.pdf", {1: [12, 11], 2: [131, 132], 4: [131, 132]}),
    ("p134_p3.pdf", {1: [12, 11], 2: [132], 4: [134, 132]}),
    ("p135_p3.pdf", {1: [12, 11], 2: [132], 4: [132]}),
    ("p132_p2.pdf", {1: [12, 11], 3: [134, 135], 4: [134, 132]}),
    # part 1 has no optional content at all
    ("p137_p2.pdf", {1: [23]}),
    ("p138_p2.pdf", {1: [23]}),
    ("p139_p2.pdf", {1: [23]}),
    ("p140_p2.pdf", {1: [23]}),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ["# file flavour rows [cN:rows] (findings the file must give, exactly, in this order; see the generator)"]

    def columns(other):
        return [f"c{c}:" + ",".join(str(r) for r in rows) for c, rows in sorted(other.items())]

    for name, flavour, rows, other, data in fixtures():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        lines.append(" ".join([name, flavour] + [str(r) for r in rows] + columns(other)))
    for name, other in AMENDS:
        lines.append(" ".join(["=", name] + columns(other)))
    with open(os.path.join(OUT, "manifest_rows.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
