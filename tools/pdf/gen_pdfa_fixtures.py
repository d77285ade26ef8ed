#!/usr/bin/python3
"""Writes the PDF/A document-level fixtures: one small PDF per validator row, each clean at the
document level but for that one violation, plus a manifest; and the 30-page file whose catalog
points /Pages at a missing object.

Usage: tools/pdf/gen_pdfa_fixtures.py   (from the repository root; needs python3-pikepdf)
Writes tests/pdf/write/data/pdfa/*.pdf with manifest.txt ("file part row row ..."), the per-row
files of the content, colour, font, annotation, file and optional-content passes under passes/, and
tests/pdf/core/fixtures/broken_pages_30.pdf. The output is deterministic (static /ID).
"""
import io
import os
import re
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name, Stream, String

OUT = "tests/pdf/write/data/pdfa"
CORE_OUT = "tests/pdf/core/fixtures"


def xmp(part, conformance, rev=None, extra="", header_attrs="", pdfaid=True):
    ident = ""
    if pdfaid:
        ident = ('<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
                 f"<pdfaid:part>{part}</pdfaid:part>")
        if conformance:
            ident += f"<pdfaid:conformance>{conformance}</pdfaid:conformance>"
        if rev:
            ident += f"<pdfaid:rev>{rev}</pdfaid:rev>"
        ident += "</rdf:Description>\n"
    text = (f'<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"{header_attrs}?>\n'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
            '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
            f"{ident}{extra}"
            "</rdf:RDF>\n</x:xmpmeta>\n"
            '<?xpacket end="w"?>')
    return text.encode("utf-8")


def base(part, metadata=None):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    conformance = "" if part == 4 else "B"
    data = metadata if metadata is not None else xmp(part, conformance, "2020" if part == 4 else None)
    if data:
        pdf.Root.Metadata = pdf.make_indirect(Stream(pdf, data, Type=Name.Metadata, Subtype=Name.XML))
    return pdf


def save(pdf, part, **kwargs):
    buf = io.BytesIO()
    version = "2.0" if part == 4 else "1.7"
    args = dict(static_id=True, force_version=version, compress_streams=False, fix_metadata_version=False,
                object_stream_mode=pikepdf.ObjectStreamMode.disable)
    args.update(kwargs)
    pdf.save(buf, **args)
    return buf.getvalue()


def same_length(data, old, new):
    assert len(old) == len(new) and data.count(old) >= 1, (old, new)
    return data.replace(old, new, 1)


def fixtures():
    out = []  # (name, part, rows, bytes)

    def add(name, part, rows, data):
        out.append((name, part, rows, data))

    # Clean files: no document-level finding in any part.
    for part in (1, 2, 3, 4):
        add(f"clean_p{part}.pdf", part, [], save(base(part), part))

    # File structure.
    add("row000_p2.pdf", 2, [0], save(base(2), 2, force_version="2.0"))
    data = save(base(2), 2)
    line = data.split(b"\n", 2)[1]
    add("row001_p2.pdf", 2, [1], same_length(data, b"\n" + line + b"\n", b"\n%" + b"a" * (len(line) - 1) + b"\n"))
    add("row002_p2.pdf", 2, [2], same_length(save(base(2), 2), b"/ID [", b"/XD ["))
    add("row003_p2.pdf", 2, [3], save(base(2), 2, encryption=pikepdf.Encryption(owner="owner", user="", R=4, aes=True)))
    add("row004_p2.pdf", 2, [4], save(base(2), 2) + b" ")
    pdf = base(4)
    pdf.trailer.Info = pdf.make_indirect(Dictionary(ModDate=String("D:20260101120000Z")))
    add("row005_p4.pdf", 4, [5], save(pdf, 4))
    pdf = base(4)
    pdf.Root.PieceInfo = Dictionary()
    pdf.trailer.Info = pdf.make_indirect(Dictionary(ModDate=String("D:20260101120000Z"), Title=String("x")))
    add("row006_p4.pdf", 4, [6], save(pdf, 4))
    add("row007_p1.pdf", 1, [7], save(base(1), 1, object_stream_mode=pikepdf.ObjectStreamMode.generate))

    # Object limits.
    def with_catalog(part, row, key, value):
        pdf = base(part)
        pdf.Root[key] = value(pdf) if callable(value) else value
        add(f"row{row:03d}_p{part}.pdf", part, [row], save(pdf, part))

    with_catalog(2, 8, "/KivData", lambda p: p.make_indirect(Stream(p, b"x", F=String("external.bin"))))
    with_catalog(2, 9, "/KivData", lambda p: p.make_indirect(Stream(p, b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", Filter=Name.LZWDecode)))
    with_catalog(2, 13, "/KivBig", 3000000000)
    with_catalog(1, 14, "/KivReal", pikepdf.objects.Object.parse(b"40000.5"))
    with_catalog(2, 15, "/KivText", String("x" * 32768))
    with_catalog(2, 16, "/KivName", Name("/" + "N" * 128))
    with_catalog(1, 17, "/KivArray", Array([0] * 8192))
    with_catalog(1, 18, "/KivDict", Dictionary({f"/K{i}": 0 for i in range(4096)}))

    # Catalog.
    with_catalog(1, 23, "/OCProperties", Dictionary(OCGs=Array(), D=Dictionary()))
    with_catalog(2, 24, "/Perms", Dictionary(Other=Dictionary()))
    with_catalog(4, 25, "/Version", Name("/1.7"))
    with_catalog(2, 102, "/AA", Dictionary())
    with_catalog(2, 107, "/NeedsRendering", True)
    with_catalog(2, 141, "/Names", Dictionary(AlternatePresentations=Dictionary()))
    with_catalog(2, 143, "/Requirements", Array())

    # Metadata.
    add("row108_p2.pdf", 2, [108], save(base(2, metadata=b""), 2))
    pdf = base(1)
    # without /Type /Metadata, which the writer would store uncompressed
    pdf.Root.Metadata = pdf.make_indirect(Stream(pdf, zlib.compress(xmp(1, "B")), Subtype=Name.XML,
                                                 Filter=Name.FlateDecode))
    add("row109_p1.pdf", 1, [109], save(pdf, 1, stream_decode_level=pikepdf.StreamDecodeLevel.none))
    add("row118_p2.pdf", 2, [118], save(base(2, xmp(2, "B", header_attrs=' bytes="1024"')), 2))
    add("row119_p2.pdf", 2, [119], save(base(2, xmp(2, "B", header_attrs=' encoding="UTF-8"')), 2))
    add("row120_p2.pdf", 2, [120], save(base(2, b"<!DOCTYPE x>\n" + xmp(2, "B")), 2))
    private = ('<rdf:Description rdf:about="" xmlns:kiv="http://example.org/kiv/1.0/" '
               'kiv:Number="12"></rdf:Description>\n')
    add("row121_p2.pdf", 2, [121, 122], save(base(2, xmp(2, "B", extra=private)), 2))
    add("row123_p2.pdf", 2, [123], save(base(2, xmp(2, "B", pdfaid=False)), 2))
    add("row124_p2.pdf", 2, [124], save(base(2, xmp(3, "B")), 2))
    add("row125_p2.pdf", 2, [125], save(base(2, xmp(2, "X")), 2))
    add("row126_p4.pdf", 4, [126], save(base(4, xmp(4, "", rev="2019")), 4))
    return out


def pass_fixtures():
    """One small file per row of the page, colour, font, annotation, action, form, file and optional
    content passes; each gives exactly its rows when validated in its part (level B, none for 4)."""
    out = []

    def page_file(name, part, rows, content=None, resources=None, page=None, catalog=None, objects=None):
        pdf = base(part)
        pg = pdf.pages[0]
        if content is not None:
            pg.Contents = pdf.make_stream(content)
        if resources is not None:
            pg.Resources = resources(pdf) if callable(resources) else resources
        for key, value in (page or {}).items():
            pg.obj[key] = value(pdf) if callable(value) else value
        for key, value in (catalog or {}).items():
            pdf.Root[key] = value(pdf) if callable(value) else value
        out.append((name, part, rows, save(pdf, part)))

    def form(pdf, content, **extra):
        return pdf.make_indirect(Stream(pdf, content, Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 1, 1]),
                                        Resources=Dictionary(), **extra))

    # Content and pages.
    page_file("p010_p2.pdf", 2, [10], b"BI /W 1 /H 1 /IM true /F /LZW ID \x80\x0b\x60\x50 EI")
    page_file("p020_p2.pdf", 2, [20], b"q " * 29 + b"Q " * 29)
    page_file("p022_p2.pdf", 2, [22], page={"/MediaBox": Array([0, 0, 2, 800])})
    page_file("p026_p2.pdf", 2, [26], b"Zz")
    page_file("p027_p2.pdf", 2, [27], b"/X Do",
              lambda p: Dictionary(XObject=Dictionary(X=p.make_indirect(Stream(
                  p, b"/G0 gs", Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 1, 1])))),
                  ExtGState=Dictionary(G0=Dictionary(LW=1))))
    page_file("p028_p4.pdf", 4, [28], b"/G9 gs")
    page_file("p049_p2.pdf", 2, [49], b"/X Do", lambda p: Dictionary(XObject=Dictionary(X=form(p, b"", PS=Name.Foo))))
    page_file("p050_p2.pdf", 2, [50], b"/X Do", lambda p: Dictionary(XObject=Dictionary(X=form(p, b"", Ref=Dictionary()))))
    page_file("p051_p2.pdf", 2, [51], b"/X Do",
              lambda p: Dictionary(XObject=Dictionary(X=p.make_indirect(Stream(p, b"", Type=Name.XObject, Subtype=Name.PS)))))
    page_file("p057_p2.pdf", 2, [57], b"/Bogus ri")
    page_file("p062_p1.pdf", 1, [62], page={"/Group": Dictionary(S=Name.Transparency)})
    page_file("p103_p2.pdf", 2, [103], page={"/AA": Dictionary()})
    page_file("p142_p2.pdf", 2, [142], page={"/PresSteps": Dictionary()})

    # Colour, images and graphics states.
    page_file("p035_p2.pdf", 2, [35], b"1 0 0 rg")
    page_file("p036_p2.pdf", 2, [36], b"0 0 0 1 k")
    page_file("p037_p2.pdf", 2, [37], b"0 0 1 1 re f")
    page_file("p038_p2.pdf", 2, [38, 36], b"/D cs", Dictionary(ColorSpace=Dictionary(D=Array(
        [Name.DeviceN, Array([Name.Cyan, Name.Spot]), Name.DeviceCMYK, Dictionary(FunctionType=2, Domain=Array([0, 1]),
                                                                                   C0=Array([0]), C1=Array([1]), N=1)]))))
    page_file("p048_p2.pdf", 2, [48], b"/I Do", lambda p: Dictionary(XObject=Dictionary(I=p.make_indirect(Stream(
        p, b"\x00", Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1, ImageMask=True, BitsPerComponent=8)))))
    for row, state in ((52, Dictionary(TR=Name.Identity)), (53, Dictionary(TR2=Name.Identity)), (54, Dictionary(HTP=Array())),
                       (55, Dictionary(HT=Dictionary(HalftoneType=6))), (56, Dictionary(HT=Dictionary(HalftoneType=1, HalftoneName=String("x")))),
                       (57, Dictionary(RI=Name.Other))):
        page_file(f"p{row:03d}gs_p2.pdf", 2, [row], b"/G gs", Dictionary(ExtGState=Dictionary(G=state)))
    page_file("p058_p2.pdf", 2, [58, 59], b"/G gs", Dictionary(ExtGState=Dictionary(G=Dictionary(BM=Name.Glow))))
    for row, state in ((60, Dictionary(SMask=Dictionary(S=Name.Luminosity))), (63, Dictionary(CA=0.5)), (64, Dictionary(ca=0.5))):
        page_file(f"p{row:03d}_p1.pdf", 1, [row], b"/G gs", Dictionary(ExtGState=Dictionary(G=state)))

    # Fonts (set, nothing shown: the dictionary checks alone).
    for row, font in ((65, Dictionary(Subtype=Name.Type1, BaseFont=Name.Helvetica)),
                      (66, Dictionary(Type=Name.Font, Subtype=Name.Type7, BaseFont=Name.X)),
                      (70, Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Frutiger, FirstChar=32, LastChar=33,
                                      Widths=Array([500])))):
        page_file(f"p{row:03d}_p2.pdf", 2, [row], b"BT /F 9 Tf ET", Dictionary(Font=Dictionary(F=font)))
    page_file("p075_p2.pdf", 2, [37, 75], b"BT /F 9 Tf (a) Tj ET",
              Dictionary(Font=Dictionary(F=Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))))

    # Annotations, actions and forms.
    def annot(pdf, **entries):
        return pdf.make_indirect(Dictionary(Type=Name.Annot, Rect=Array([0, 0, 10, 10]), **entries))

    def ap(pdf):
        return Dictionary(N=form(pdf, b""))

    page_file("p087_p2.pdf", 2, [87], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Sound, F=4, AP=ap(p))])})
    page_file("p089_p2.pdf", 2, [89], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, AP=ap(p))])})
    page_file("p090_p2.pdf", 2, [90], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, F=6, AP=ap(p))])})
    page_file("p095_p2.pdf", 2, [95], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Square, F=4)])})
    page_file("p096_p1.pdf", 1, [96], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Widget, F=4, FT=Name.Tx)])})
    page_file("p097_p2.pdf", 2, [97], catalog={"/OpenAction": Dictionary(S=Name.Launch, F=String("x"))})
    page_file("p098_p2.pdf", 2, [98], catalog={"/OpenAction": Dictionary(S=Name.Named, N=Name.Print)})
    page_file("p104_p4.pdf", 4, [104], page={"/AA": Dictionary(O=Dictionary(S=Name.GoTo, D=Array([0])))})
    page_file("p105_p2.pdf", 2, [105], catalog={"/AcroForm": Dictionary(Fields=Array(), NeedAppearances=True)})
    page_file("p106_p2.pdf", 2, [106], catalog={"/AcroForm": Dictionary(Fields=Array(), XFA=Array())})

    # Output intents (a bare 128-byte header is all the profile test reads) and more images/annotations.
    def profile(cls, space, major=2):
        head = bytearray(128)
        head[8] = major
        head[12:16] = cls
        head[16:20] = space
        return bytes(head)

    def intent(pdf, data, **extra):
        prof = pdf.make_indirect(Stream(pdf, data, N=3))
        return Dictionary(Type=Name.OutputIntent, S=Name.GTS_PDFA1, OutputConditionIdentifier=String("x"),
                          DestOutputProfile=prof, **extra)

    page_file("p029_p2.pdf", 2, [29], catalog={"/OutputIntents": lambda p: Array([intent(p, profile(b"scnr", b"RGB "))])})
    page_file("p030_p2.pdf", 2, [30], catalog={"/OutputIntents": lambda p: Array(
        [intent(p, profile(b"mntr", b"RGB ")), intent(p, profile(b"mntr", b"RGB "))])})
    page_file("p031_p4.pdf", 4, [31], catalog={"/OutputIntents": lambda p: Array(
        [intent(p, profile(b"mntr", b"RGB "), DestOutputProfileRef=Dictionary())])})

    def image(pdf, **extra):
        args = dict(Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1, BitsPerComponent=1, ImageMask=True)
        args.update(extra)
        return pdf.make_indirect(Stream(pdf, b"\x00", **args))

    for row, part, extra in ((44, 2, {"Alternates": Array()}), (45, 2, {"OPI": Dictionary()}), (46, 2, {"Interpolate": True})):
        page_file(f"p{row:03d}_p{part}.pdf", part, [row], b"/I Do", lambda p, e=extra: Dictionary(XObject=Dictionary(I=image(p, **e))))
    page_file("p061_p1.pdf", 1, [61], b"/I Do", lambda p: Dictionary(XObject=Dictionary(I=image(p, SMask=image(p)))))
    page_file("p088_p1.pdf", 1, [88], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, F=4, CA=0.5, AP=ap(p))])})
    page_file("p091_p1.pdf", 1, [91], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, F=4, C=Array([1, 0, 0]), AP=ap(p))])})
    page_file("p092_p2.pdf", 2, [92], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, F=4, AP=Dictionary(
        N=form(p, b""), D=form(p, b"")))])})
    page_file("p094_p2.pdf", 2, [94], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Text, F=4, AP=Dictionary(
        N=Dictionary(On=form(p, b""))))])})
    page_file("p099_p2.pdf", 2, [99], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Widget, F=4, FT=Name.Tx, AP=ap(p),
                                                                                A=Dictionary(S=Name.URI, URI=String("x")))])})
    page_file("p100_p1.pdf", 1, [100], page={"/Annots": lambda p: Array([annot(p, Subtype=Name.Widget, F=4, FT=Name.Tx, AP=ap(p),
                                                                                 AA=Dictionary())])})

    # Files and optional content.
    def attachment(pdf, part, **spec):
        ef = pdf.make_indirect(Stream(pdf, b"hello", Type=Name.EmbeddedFile, Subtype=Name("/text/plain")))
        fs = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("a.txt"), EF=Dictionary(F=ef), **spec))
        pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String("a.txt"), fs])))
        return fs

    for name, part, rows, spec, in_af in (("p011_p1.pdf", 1, [12, 11], {}, False),
                                          ("p131_p3.pdf", 3, [131], {"AFRelationship": Name.Data}, True),
                                          ("p134_p3.pdf", 3, [134], {"UF": String("a.txt")}, True),
                                          ("p135_p3.pdf", 3, [135], {"UF": String("a.txt"), "AFRelationship": Name.Data}, False)):
        pdf = base(part)
        fs = attachment(pdf, part, **spec)
        if in_af:
            pdf.Root.AF = Array([fs])
        out.append((name, part, rows, save(pdf, part)))
    pdf = base(2)
    attachment(pdf, 2, UF=String("a.txt"))
    out.append(("p132_p2.pdf", 2, [132], save(pdf, 2)))

    def oc(pdf, d, configs=None):
        g = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("a")))
        props = Dictionary(OCGs=Array([g]), D=d(g))
        if configs:
            props.Configs = configs(g)
        return props

    page_file("p137_p2.pdf", 2, [137], catalog={"/OCProperties": lambda p: oc(p, lambda g: Dictionary(Order=Array([g])))})
    page_file("p138_p2.pdf", 2, [138], catalog={"/OCProperties": lambda p: oc(
        p, lambda g: Dictionary(Name=String("x")), lambda g: Array([Dictionary(Name=String("x"))]))})
    page_file("p139_p2.pdf", 2, [139], catalog={"/OCProperties": lambda p: oc(p, lambda g: Dictionary(Name=String("x"), Order=Array()))})
    page_file("p140_p2.pdf", 2, [140], catalog={"/OCProperties": lambda p: oc(p, lambda g: Dictionary(Name=String("x"), AS=Array()))})
    return out


def broken_pages():
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    for i in range(30):
        page = pdf.add_blank_page(page_size=(595, 842))
        page.Resources = Dictionary(Font=Dictionary(F1=font))
        page.Contents = pdf.make_stream(f"BT /F1 24 Tf 72 720 Td (Seite {i + 1}) Tj ET".encode())
    buf = io.BytesIO()
    pdf.save(buf, static_id=True, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)
    data = buf.getvalue()
    m = re.search(rb"/Pages (\d+) 0 R", data)
    num = m.group(1)
    missing = b"0" * len(num)  # object 0 never exists
    return data[:m.start(1)] + missing + data[m.end(1):]


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(CORE_OUT, exist_ok=True)
    lines = []
    for name, part, rows, data in fixtures():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        lines.append(" ".join([name, str(part)] + [str(r) for r in rows]))
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("# file part rows (document-level findings the file must give, exactly)\n")
        f.write("\n".join(lines) + "\n")
    os.makedirs(os.path.join(OUT, "passes"), exist_ok=True)
    lines = []
    for name, part, rows, data in pass_fixtures():
        with open(os.path.join(OUT, "passes", name), "wb") as f:
            f.write(data)
        lines.append(" ".join([name, str(part)] + [str(r) for r in rows]))
    with open(os.path.join(OUT, "passes", "manifest.txt"), "w") as f:
        f.write("# file part rows (all findings the file must give, exactly, in this order)\n")
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(CORE_OUT, "broken_pages_30.pdf"), "wb") as f:
        f.write(broken_pages())


if __name__ == "__main__":
    main()
