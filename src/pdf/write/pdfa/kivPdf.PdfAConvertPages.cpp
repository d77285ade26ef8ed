// The PDF/A converter's page pass: page entries and boxes, then a walk of the page resources
// (graphics states, forms, fonts, Type3 glyph procedures, patterns) and of the annotations' normal
// appearances. The walk records every resource dictionary, font and content stream for the
// colour and font steps that follow; the done-sets make shared objects handled once.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Progress.h"
#include "pdf/core/kivPdf.Types.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace kivPdf {

namespace {

// Walks down from every page into whatever its resources reach and brings dictionaries and content
// streams into PDF/A form. FixPages supplies the starting points; from there FixContentStream and
// FixResources call each other, so nested forms and tiling patterns are followed to any depth. A
// stream's content is rewritten before its resources are walked. The maps FStreamDone, FResDone
// and FGSDone are marked before descending, which also ends cycles. FOwners, FResList and FFonts
// collect pointers into the document for later steps, so the walk must finish before those steps
// run.
QString PdfAPageFmt(const char *AText) { return QString::fromUtf8(AText); }

// The comparison is exact and case-sensitive, and an empty name fails, so a rendering intent that
// could not be read as a name is treated like an unknown one.
bool PdfAPageIsIntent(const QString &AName)
{
  return AName == QLatin1String("RelativeColorimetric") || AName == QLatin1String("AbsoluteColorimetric") ||
         AName == QLatin1String("Perceptual") || AName == QLatin1String("Saturation");
}

bool PdfAPageIsBlendMode(const QString &AName)
{
  // Lists the blend modes accepted for PDF/A-2 and later. PDF/A-1 needs the extra test in
  // FixExtGState, because "Multiply" passes here although part 1 forbids it.
  static const char *const modes[] = {"Normal",     "Compatible", "Multiply",  "Screen",     "Overlay", "Darken",
                                      "Lighten",    "ColorDodge", "ColorBurn", "HardLight",  "SoftLight",
                                      "Difference", "Exclusion",  "Hue",       "Saturation", "Color", "Luminosity"};
  for (const char *m : modes)
    if (AName == QLatin1String(m)) return true;
  return false;
}

} // namespace

// Step 8 ---------------------------------------------------------------------------------------

void TConverter::FixPages()
{
  const int count = FDoc->PageCount();
  for (int index = 0; index < count; ++index) {
    PdfReportProgress(index, count);
    TpdfPage *page = FDoc->GetPage(index);
    if (!page) continue;
    TpdfDict *pd = page->Dict();
    // A fonts-only run leaves the page entries and boxes alone, yet still walks the resources
    // below, because the fonts have to be found.
    if (!FOpt.FontsOnly) {
      if (pd->Has(QStringLiteral("AA"))) {
        pd->Remove(QStringLiteral("AA"));
        AddNote(PdfAPageFmt("Zusatzaktionen (/AA) entfernt."));
      }
      pd->Remove(QStringLiteral("PresSteps"));
      // PDF/A-1 allows no transparency, so a page group is dropped when its S entry is
      // Transparency. Later parts keep it.
      if (FPart == 1)
        if (TpdfDict *group = FDoc->ResolveDict(pd->Get(QStringLiteral("Group")));
            group && group->NameValue(QStringLiteral("S")) == QLatin1String("Transparency")) {
          pd->Remove(QStringLiteral("Group"));
          AddNote(PdfAPageFmt("Transparenzgruppen entfernt (PDF/A-1)."));
        }
      FixPageBoxes(page);
    }
    // The same dictionary goes to RewriteContent, AddOwner and FixResources, so what is recorded
    // is what the page content was rewritten against.
    TpdfDict *res = page->ResourcesForWrite();
    bool changed = false;
    QByteArray rewritten;
    RewriteContent(page->ContentData(), res, changed, rewritten);
    // In a fonts-only run the rewriting still takes place, but its result is thrown away and the
    // page keeps its bytes.
    if (changed && !FOpt.FontsOnly) page->SetContentData(rewritten, true);
    AddOwner(page, nullptr, res);
    FixResources(res);
    if (TpdfArray *annots = page->Annotations(false))
      for (int i = 0; i < annots->Count(); ++i) {
        TpdfDict *annot = FDoc->ResolveDict(annots->GetItem(i));
        TpdfDict *ap = annot ? FDoc->ResolveDict(annot->Get(QStringLiteral("AP"))) : nullptr;
        if (!ap) continue;
        // N is either one appearance stream or a dictionary with a stream per state, such as the
        // on and off looks of a check box. Both lead to FixContentStream with null parent
        // resources, so an appearance without its own resources gets an empty dictionary, not the
        // page's.
        TpdfObject *normal = FDoc->Resolve(ap->Get(QStringLiteral("N")));
        if (auto *s = PdfAs<TpdfStream>(normal)) {
          FixContentStream(s, nullptr);
        } else if (auto *states = PdfAs<TpdfDict>(normal)) {
          for (int k = 0; k < states->Count(); ++k)
            if (TpdfStream *st = FDoc->ResolveStream(states->GetValueAt(k))) FixContentStream(st, nullptr);
        }
      }
  }
}

void TConverter::FixContentStream(TpdfStream *AStream, TpdfDict *AParentRes)
{
  // The mark is set before anything is read or followed. A form that draws itself, directly or
  // through another form, therefore stops here on the second visit, and a stream that cannot be
  // read is not tried again.
  if (!AStream || FStreamDone.contains(AStream)) return;
  FStreamDone.insert(AStream, true);
  TpdfDict *sd = AStream->Dict();
  TpdfDict *res = FDoc->ResolveDict(sd->Get(QStringLiteral("Resources")));
  if (!res) {
    // A form without resources draws with those of the first page that reaches it.
    auto fresh = std::make_unique<TpdfDict>();
    // The entries are cloned because the new dictionary owns its values and the parent must keep
    // its own. The copied XObject entry can name this very stream again; the mark set above stops
    // that loop.
    if (AParentRes)
      for (int i = 0; i < AParentRes->Count(); ++i) fresh->Put(AParentRes->GetKey(i), AParentRes->GetValueAt(i)->Clone());
    res = sd->Put(QStringLiteral("Resources"), std::move(fresh));
  }
  QByteArray data;
  try {
    data = FDoc->StreamData(AStream);
  } catch (const std::exception &) {
    return; // unreadable content: nothing to rewrite or record
  }
  bool changed = false;
  QByteArray rewritten;
  RewriteContent(data, res, changed, rewritten);
  if (changed && !FOpt.FontsOnly) PdfSetStreamData(AStream, rewritten, true);
  // Recorded with a null page, which tells a stream owner from a page owner.
  AddOwner(nullptr, AStream, res);
  FixResources(res);
}

void TConverter::FixType3Font(TpdfDict *AFont, TpdfDict *ARes)
{
  // Glyph procedures draw with the font's own resources, or with those of the dictionary that led
  // to the font. As glyphs are marked done, a font without resources stays tied to the first
  // dictionary that reached it.
  TpdfDict *own = FDoc->ResolveDict(AFont->Get(QStringLiteral("Resources")));
  TpdfDict *res = own ? own : ARes;
  if (TpdfDict *procs = FDoc->ResolveDict(AFont->Get(QStringLiteral("CharProcs"))))
    for (int i = 0; i < procs->Count(); ++i) {
      TpdfStream *glyph = FDoc->ResolveStream(procs->GetValueAt(i));
      if (!glyph || FStreamDone.contains(glyph)) continue;
      FStreamDone.insert(glyph, true);
      // The try block sits inside the loop, so one unreadable glyph costs a note and the remaining
      // glyphs are still handled.
      try {
        bool changed = false;
        QByteArray rewritten;
        RewriteContent(FDoc->StreamData(glyph), res, changed, rewritten);
        if (changed && !FOpt.FontsOnly) PdfSetStreamData(glyph, rewritten, true);
        AddOwner(nullptr, glyph, res);
      } catch (const std::exception &) {
        AddNote(PdfAPageFmt("Glyphenbeschreibung einer Type3-Schrift nicht lesbar."));
      }
    }
  // ARes needs no call, since FixResources has already marked it and is walking it right now.
  if (own && own != ARes) FixResources(own);
}

void TConverter::FixResources(TpdfDict *ARes)
{
  if (!ARes || FResDone.contains(ARes)) return;
  FResDone.insert(ARes, true);
  // Each dictionary enters the list once, in the order found. AddDefaultColorSpaces goes through
  // this list to add its default colour spaces.
  FResList.push_back(ARes);
  if (!FOpt.FontsOnly)
    if (TpdfDict *states = FDoc->ResolveDict(ARes->Get(QStringLiteral("ExtGState"))))
      for (int i = 0; i < states->Count(); ++i) FixExtGState(FDoc->ResolveDict(states->GetValueAt(i)));
  if (TpdfDict *xobjects = FDoc->ResolveDict(ARes->Get(QStringLiteral("XObject"))))
    for (int i = 0; i < xobjects->Count(); ++i) {
      TpdfStream *x = FDoc->ResolveStream(xobjects->GetValueAt(i));
      // Image XObjects are passed over here; the object pass deals with them in FixImage.
      if (x && x->Dict()->NameValue(QStringLiteral("Subtype")) == QLatin1String("Form")) FixContentStream(x, ARes);
    }
  if (TpdfDict *fonts = FDoc->ResolveDict(ARes->Get(QStringLiteral("Font"))))
    for (int i = 0; i < fonts->Count(); ++i) {
      TpdfDict *font = FDoc->ResolveDict(fonts->GetValueAt(i));
      if (!font) continue;
      AddFont(font);
      if (font->NameValue(QStringLiteral("Subtype")) == QLatin1String("Type3")) FixType3Font(font, ARes);
    }
  if (TpdfDict *patterns = FDoc->ResolveDict(ARes->Get(QStringLiteral("Pattern"))))
    for (int i = 0; i < patterns->Count(); ++i) {
      TpdfObject *p = FDoc->Resolve(patterns->GetValueAt(i));
      // A tiling pattern is a stream with content and resources like a form. A shading pattern is
      // a plain dictionary, and its graphics state is the part that needs fixing.
      if (auto *tiling = PdfAs<TpdfStream>(p)) {
        FixContentStream(tiling, ARes);
      } else if (auto *shading = PdfAs<TpdfDict>(p); shading && !FOpt.FontsOnly) {
        FixExtGState(FDoc->ResolveDict(shading->Get(QStringLiteral("ExtGState"))));
      }
    }
}

void TConverter::FixExtGState(TpdfDict *AGState)
{
  if (!AGState || FGSDone.contains(AGState)) return;
  FGSDone.insert(AGState, true);
  TpdfDict *g = AGState;
  g->Remove(QStringLiteral("TR"));
  // Only the name Default is allowed for TR2. A function in its place does not resolve to that
  // name and is replaced too.
  if (g->Has(QStringLiteral("TR2")) && FDoc->ResolveName(g->Get(QStringLiteral("TR2")), QString()) != QLatin1String("Default"))
    g->PutName(QStringLiteral("TR2"), QStringLiteral("Default"));
  if (FPart >= 2) g->Remove(QStringLiteral("HTP"));
  if (FPart == 4) g->Remove(QStringLiteral("HTO"));
  // Halftones of types 6, 10 and 16 are streams; their dictionary decides the same way.
  if (TpdfDict *ht = FDoc->ResolveDict(g->Get(QStringLiteral("HT")))) {
    // A halftone without a type counts as type 0 and is removed from the graphics state. Types 1
    // and 5 stay, without their name.
    const double type = FDoc->ResolveNumber(ht->Get(QStringLiteral("HalftoneType")), 0);
    if (type == 1 || type == 5) ht->Remove(QStringLiteral("HalftoneName"));
    else g->Remove(QStringLiteral("HT"));
  }
  if (g->Has(QStringLiteral("RI")) && !PdfAPageIsIntent(FDoc->ResolveName(g->Get(QStringLiteral("RI")), QString())))
    g->PutName(QStringLiteral("RI"), QStringLiteral("RelativeColorimetric"));
  const QString transparencyNote = PdfAPageFmt("Transparenz (Füllmethoden, Deckkraft, weiche Masken) entfernt (PDF/A-1).");
  if (TpdfObject *bm = FDoc->Resolve(g->Get(QStringLiteral("BM")))) {
    // For an array the first entry decides: [Foo Multiply] becomes Normal, since Foo is unknown. A
    // value that is neither a name nor a filled array leaves the mode empty and also ends as
    // Normal.
    QString mode;
    if (auto *n = PdfAs<TpdfName>(bm)) mode = n->Value();
    else if (auto *a = PdfAs<TpdfArray>(bm); a && a->Count() > 0) mode = FDoc->ResolveName(a->GetItem(0), QString());
    const bool part1Bad = FPart == 1 && mode != QLatin1String("Normal") && mode != QLatin1String("Compatible");
    if (part1Bad || !PdfAPageIsBlendMode(mode)) {
      g->PutName(QStringLiteral("BM"), QStringLiteral("Normal"));
      AddNote(FPart == 1 ? transparencyNote : PdfAPageFmt("Unbekannte Füllmethoden durch Normal ersetzt."));
    }
  }
  if (FPart == 1) {
    if (g->Has(QStringLiteral("SMask")) && FDoc->ResolveName(g->Get(QStringLiteral("SMask")), QString()) != QLatin1String("None")) {
      g->PutName(QStringLiteral("SMask"), QStringLiteral("None"));
      AddNote(transparencyNote);
    }
    // A missing opacity counts as 1. Both entries go when either differs, so CA 1 with ca 0.5
    // loses the two of them; the small tolerance lets rounding in the number pass.
    const double ca = FDoc->ResolveNumber(g->Get(QStringLiteral("CA")), 1);
    const double fill = FDoc->ResolveNumber(g->Get(QStringLiteral("ca")), 1);
    if (std::fabs(ca - 1) > 0.000001 || std::fabs(fill - 1) > 0.000001) {
      g->Remove(QStringLiteral("CA"));
      g->Remove(QStringLiteral("ca"));
      AddNote(transparencyNote);
    }
  } else if (TpdfDict *smask = FDoc->ResolveDict(g->Get(QStringLiteral("SMask")))) {
    // From part 2 on soft masks are allowed, so the mask's group is walked as content of its own.
    if (TpdfStream *group = FDoc->ResolveStream(smask->Get(QStringLiteral("G")))) FixContentStream(group, nullptr);
  }
  // The Font entry is an array of font and size, so a font may be in use here without being named
  // in any Font resource.
  if (TpdfArray *font = FDoc->ResolveArray(g->Get(QStringLiteral("Font"))); font && font->Count() > 0)
    if (TpdfDict *fd = FDoc->ResolveDict(font->GetItem(0))) AddFont(fd);
}

void TConverter::FixPageBoxes(TpdfPage *APage)
{
  TpdfDict *pd = APage->Dict();
  for (const char *box : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    const QString key = QString::fromLatin1(box);
    // Every box is inherited from the page tree as readers and validators see it, not only the
    // MediaBox: a fixed inherited box is written into the page.
    TpdfArray *arr = FDoc->ResolveArray(pd->Get(key));
    if (!arr) arr = PdfAs<TpdfArray>(APage->InheritedValue(key));
    if (!arr) continue;
    const TpdfRect r0 = TpdfRect::FromArray(arr, TpdfRect::Create(0, 0, 612, 792));
    TpdfRect r = r0;
    // The left and bottom edges stay put and the opposite edge moves. A box [0 0 20000 800]
    // becomes [0 0 14400 800], and one from 10 to 12 across is widened to end at 13.
    if (r.Width() < 3) r.Right = r.Left + 3;
    if (r.Height() < 3) r.Top = r.Bottom + 3;
    if (r.Width() > 14400) r.Right = r.Left + 14400;
    if (r.Height() > 14400) r.Top = r.Bottom + 14400;
    // A box already within the limits is not written, so an inherited one stays inherited.
    if (r == r0) continue;
    pd->Put(key, r.ToArray());
    AddNote(PdfAPageFmt("Seitengrößen auf 3 bis 14400 Einheiten begrenzt."));
  }
}

void TConverter::AddOwner(TpdfPage *APage, TpdfStream *AStream, TpdfDict *ARes)
{
  // The callers set either the page or the stream and leave the other null.
  TContentOwner owner;
  owner.Page = APage;
  owner.Stream = AStream;
  owner.Res = ARes;
  FOwners.push_back(owner);
}

void TConverter::AddFont(TpdfDict *AFont)
{
  // Fonts are compared by address, so two separate dictionaries with equal content are both kept.
  // The list keeps the order in which fonts were found.
  if (AFont && std::find(FFonts.begin(), FFonts.end(), AFont) == FFonts.end()) FFonts.push_back(AFont);
}

} // namespace kivPdf
