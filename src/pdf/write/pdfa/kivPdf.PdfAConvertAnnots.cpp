// The PDF/A converter's annotation steps: subtypes and flags the target allows, appearance
// dictionaries reduced to /N, missing appearances drawn, files of attachment annotations moved to
// the document's attachments, and popups whose parent is gone.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "pdf/write/kivPdf.Canvas.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kivPdf {

namespace {

// The notes hold German text with umlauts, so the bytes are decoded as UTF-8; read as Latin-1, a
// word such as übernommen would come out garbled.
QString AnnotsFmt(const char *AText) { return QString::fromUtf8(AText); }

// Bit values of the annotation's /F entry. FixAnnotations deletes a non-popup annotation that has
// Hidden or NoView set, and on those it keeps it sets Print and clears the other four.
constexpr int64_t AnnotsInvisible = 1;
constexpr int64_t AnnotsHidden = 2;
constexpr int64_t AnnotsPrint = 4;
constexpr int64_t AnnotsNoView = 32;
constexpr int64_t AnnotsToggleNoView = 256;

int64_t AnnotsRoundEven(double AValue)
{
  if (!std::isfinite(AValue))
    return 0;
  const double r = std::nearbyint(AValue);
  if (r >= 9.0e18)
    return std::numeric_limits<int64_t>::max();
  if (r <= -9.0e18)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Every list starts and ends with a comma, so the first and last names stand between two commas
// like the rest; keep that when adding one. Any part other than 1 and 4 gets part23, the one list
// that holds FileAttachment. Level E of part 4 adds 3D and RichMedia.
const QString &AnnotsAllowed(int APart, char16_t ALevel)
{
  static const QString part1 = QStringLiteral(
      ",Text,Link,FreeText,Line,Square,Circle,Highlight,Underline,Squiggly,StrikeOut,Stamp,Ink,Popup,Widget,"
      "PrinterMark,TrapNet,");
  static const QString part23 = QStringLiteral(
      ",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,Caret,"
      "Ink,Popup,FileAttachment,Widget,PrinterMark,TrapNet,Watermark,Redact,");
  static const QString part4e = QStringLiteral(
      ",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,Caret,"
      "Ink,Popup,Widget,PrinterMark,TrapNet,Watermark,Redact,Projection,3D,RichMedia,");
  static const QString part4 = QStringLiteral(
      ",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,Caret,"
      "Ink,Popup,Widget,PrinterMark,TrapNet,Watermark,Redact,Projection,");
  if (APart == 1)
    return part1;
  if (APart == 4)
    return ALevel == u'E' ? part4e : part4;
  return part23;
}

// A missing /Rect, or one with fewer than four entries, gives a default rectangle, and an entry
// that is no number counts as 0. Finiteness is not checked here, which is why BuildAnnotAppearance
// tests the sides itself.
TpdfRect AnnotsRect(TpdfDocument *ADoc, TpdfDict *ADict)
{
  TpdfArray *r = ADoc->DictArray(ADict, QStringLiteral("Rect"));
  if (!r || r->Count() < 4)
    return TpdfRect{};
  return TpdfRect::Create(ADoc->ResolveNumber(r->GetItem(0), 0), ADoc->ResolveNumber(r->GetItem(1), 0),
                          ADoc->ResolveNumber(r->GetItem(2), 0), ADoc->ResolveNumber(r->GetItem(3), 0));
}

// Numbers that are not numbers count as 0; infinities too, so no drawing gets a non-finite operand.
double AnnotsNum(TpdfDocument *ADoc, TpdfArray *AArray, int AIndex)
{
  const double v = ADoc->ResolveNumber(AArray->GetItem(AIndex), 0);
  return std::isfinite(v) ? v : 0;
}

} // namespace

// The number of components picks the colour model: 1 is grey, 3 is RGB, 4 is CMYK. With any other
// count, the empty array included, the result is false and R, G and B keep the caller's values.
bool AnnotColorToRGB(TpdfArray *AColor, double &R, double &G, double &B)
{
  if (!AColor)
    return false;
  auto at = [&](int AIndex) {
    auto *n = PdfAs<TpdfNumber>(AColor->GetItem(AIndex));
    return n && std::isfinite(n->Value()) ? n->Value() : 0.0;
  };
  switch (AColor->Count()) {
  case 1:
    R = G = B = at(0);
    return true;
  case 3:
    R = at(0);
    G = at(1);
    B = at(2);
    return true;
  case 4: {
    // Black scales down what each ink leaves over: CMYK 0, 1, 1, 0.5 gives R = 1 * 0.5 = 0.5 and G
    // = B = 0, a dark red.
    const double k = at(3);
    R = (1 - at(0)) * (1 - k);
    G = (1 - at(1)) * (1 - k);
    B = (1 - at(2)) * (1 - k);
    return true;
  }
  default:
    return false;
  }
}

// Takes each annotation through a fixed series of steps: subtype, flags, colours, actions, then
// the appearance. An annotation that still has /AP after the cleanup is finished; one without it
// may get a drawn appearance from BuildAnnotAppearance.
void TConverter::FixAnnotations()
{
  const QString &allowed = AnnotsAllowed(FPart, FLevel);
  int drawn = 0;
  const int pages = FDoc->PageCount();
  for (int p = 0; p < pages; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    TpdfArray *annots = page ? page->Annotations(false) : nullptr;
    if (!annots)
      continue;
    // Runs from the end because Delete moves the later entries down; the indices still to be
    // visited stay valid.
    for (int i = annots->Count() - 1; i >= 0; --i) {
      TpdfDict *a = FDoc->ResolveDict(annots->GetItem(i));
      if (!a) {
        annots->Delete(i);
        continue;
      }
      const QString subtype = FDoc->ResolveName(a->Get(QStringLiteral("Subtype")), QString());
      if (!InCommaList(allowed, subtype)) {
        // In part 4 the subtype itself is not allowed, so the file is saved as a document
        // attachment first. This must come before Delete, since it reads the annotation's
        // dictionary.
        if (FPart == 4 && subtype == QLatin1String("FileAttachment"))
          MoveAnnotFileToAttachments(a);
        annots->Delete(i);
        AddNote(AnnotsFmt("Anmerkungen der Art ") + subtype + AnnotsFmt(" entfernt (in dieser PDF/A-Variante nicht erlaubt)."));
        continue;
      }
      const int64_t flags = AnnotsRoundEven(FDoc->ResolveNumber(a->Get(QStringLiteral("F")), 0));
      // These annotations are deleted instead of just losing the flags, since clearing Hidden or
      // NoView would make something visible that was not. Popups are exempt and go on with the
      // flags cleared.
      if (subtype != QLatin1String("Popup") && (flags & (AnnotsHidden | AnnotsNoView)) != 0) {
        annots->Delete(i);
        AddNote(AnnotsFmt("Versteckte Anmerkungen entfernt."));
        continue;
      }
      // Bits outside the five named ones survive. For example 321 (256 + 64 + 1) becomes 325 with
      // Print, and 68 (64 + 4) once ToggleNoView and Invisible are cleared.
      a->PutInt(QStringLiteral("F"),
                (flags | AnnotsPrint) & ~(AnnotsInvisible | AnnotsHidden | AnnotsNoView | AnnotsToggleNoView));
      // Part 1 knows no transparency, so the opacity /CA goes. /C and /IC stay only with an RGB
      // output profile; the signature has four characters, so the trailing blank belongs to the
      // comparison.
      if (FPart == 1) {
        a->Remove(QStringLiteral("CA"));
        if (FOutputCS != QLatin1String("RGB ")) {
          a->Remove(QStringLiteral("C"));
          a->Remove(QStringLiteral("IC"));
        }
      }
      if (a->Has(QStringLiteral("AA"))) {
        a->Remove(QStringLiteral("AA"));
        AddNote(AnnotsFmt("Zusatzaktionen (/AA) entfernt."));
      }
      if (a->Has(QStringLiteral("A"))) {
        // A widget loses its action whatever it is; for other subtypes CheckAction decides, and
        // the action goes when it returns false.
        if (subtype == QLatin1String("Widget")) {
          a->Remove(QStringLiteral("A"));
          AddNote(AnnotsFmt("Aktionen an Formularfeldern entfernt."));
        } else if (!CheckAction(a->Get(QStringLiteral("A")), 0)) {
          a->Remove(QStringLiteral("A"));
        }
      }
      // A form field may inherit /FT from an ancestor, so the search climbs /Parent until a type
      // turns up. The cap of 50 steps ends it when the parents form a loop.
      QString fieldType = FDoc->ResolveName(a->Get(QStringLiteral("FT")), QString());
      TpdfDict *parent = a;
      for (int k = 0; k < 50 && fieldType.isEmpty(); ++k) {
        parent = FDoc->DictDict(parent, QStringLiteral("Parent"));
        if (!parent)
          break;
        fieldType = FDoc->ResolveName(parent->Get(QStringLiteral("FT")), QString());
      }
      if (TpdfDict *ap = FDoc->DictDict(a, QStringLiteral("AP"))) {
        // Only the normal appearance is kept. The loop runs backwards because Remove shifts the
        // entries behind the removed one.
        for (int k = ap->Count() - 1; k >= 0; --k)
          if (ap->GetKey(k) != QLatin1String("N"))
            ap->Remove(ap->GetKey(k));
        TpdfObject *n = FDoc->Resolve(ap->Get(QStringLiteral("N")));
        // An /AP without a usable /N is dropped altogether, so that the annotation falls through
        // to the drawing step below.
        if (!n || n->IsNull()) {
          a->Remove(QStringLiteral("AP"));
        } else if (subtype == QLatin1String("Widget") && fieldType == QLatin1String("Btn") && PdfAs<TpdfStream>(n)) {
          // The button has a single stream as /N where a dictionary of states is needed. The
          // stream is filed under the state named by /AS, so the button goes on showing it.
          QString state = FDoc->ResolveName(a->Get(QStringLiteral("AS")), QString());
          if (state.isEmpty()) {
            // A supplied appearance without a state name is taken as the On state; one drawn
            // further down is named Off.
            state = QStringLiteral("On");
            a->PutName(QStringLiteral("AS"), state);
          }
          auto states = std::make_unique<TpdfDict>();
          // The entry is cloned as it is stored, which may be a reference, and not as the resolved
          // stream n. The clone is made before the Put below replaces the entry it comes from.
          states->Put(state, ap->Get(QStringLiteral("N"))->Clone());
          ap->Put(QStringLiteral("N"), std::move(states));
        } else if (auto *states = PdfAs<TpdfDict>(n); states && !(subtype == QLatin1String("Widget") &&
                                                                   fieldType == QLatin1String("Btn"))) {
          // The reverse case: anything but a button must have one stream as /N. The state named by
          // /AS wins if it leads to a stream, else the first state that does; with none, /AP goes
          // and a new appearance may be drawn.
          TpdfObject *chosen = nullptr;
          const QString as = FDoc->ResolveName(a->Get(QStringLiteral("AS")), QString());
          if (!as.isEmpty() && FDoc->ResolveStream(states->Get(as)))
            chosen = states->Get(as);
          for (int k = 0; !chosen && k < states->Count(); ++k)
            if (FDoc->ResolveStream(states->GetValueAt(k)))
              chosen = states->GetValueAt(k);
          // chosen points into the dictionary that this Put replaces, so a clone is stored.
          if (chosen)
            ap->Put(QStringLiteral("N"), chosen->Clone());
          else
            a->Remove(QStringLiteral("AP"));
        }
        if (a->Has(QStringLiteral("AP")))
          continue;
      }
      const TpdfRect rect = AnnotsRect(FDoc, a);
      const bool zero = rect.Width() == 0 && rect.Height() == 0;
      // From part 2 on an appearance is needed except for popups, links and rectangles whose sides
      // are both 0. In part 1 only widgets get one drawn.
      const bool wanted = (FPart >= 2 && subtype != QLatin1String("Popup") && subtype != QLatin1String("Link") && !zero) ||
                          (FPart == 1 && subtype == QLatin1String("Widget"));
      if (!wanted)
        continue;
      if (BuildAnnotAppearance(a)) {
        ++drawn;
        // A button's appearance is chosen by its state, so /N must be a state dictionary even
        // for the one drawn here. It shows no check mark: without a state of its own the button
        // is shown off.
        if (subtype == QLatin1String("Widget") && fieldType == QLatin1String("Btn"))
          if (TpdfDict *ap = FDoc->DictDict(a, QStringLiteral("AP"))) {
            QString state = FDoc->ResolveName(a->Get(QStringLiteral("AS")), QString());
            if (state.isEmpty()) {
              state = QStringLiteral("Off");
              a->PutName(QStringLiteral("AS"), state);
            }
            auto states = std::make_unique<TpdfDict>();
            states->Put(state, ap->Get(QStringLiteral("N"))->Clone());
            ap->Put(QStringLiteral("N"), std::move(states));
          }
      } else if (rect.Width() <= 0 || rect.Height() <= 0) {
        // A rectangle with just one side of 0 cannot be drawn in, yet is not exempt either. It
        // shrinks to its lower left corner: [10 20 110 20] becomes [10 20 10 20], which has both
        // sides 0 and needs no appearance.
        a->Put(QStringLiteral("Rect"), TpdfArray::FromNumbers({rect.Left, rect.Bottom, rect.Left, rect.Bottom}));
      }
    }
  }
  if (drawn > 0)
    AddNote(AnnotsFmt("Fehlende Erscheinungsbilder von Anmerkungen erzeugt."));
}

// Draws into a form whose box is /Rect itself, so page coordinates such as /L or /QuadPoints are
// used without an offset. A subtype with no branch below, Widget for one, gets a form that paints
// nothing, and that still counts as success. The result is false for a rectangle without area or
// when drawing throws.
bool TConverter::BuildAnnotAppearance(TpdfDict *ADict)
{
  const TpdfRect bbox = AnnotsRect(FDoc, ADict);
  // The finiteness tests are needed because NaN passes both comparisons with 0.
  if (bbox.Width() <= 0 || bbox.Height() <= 0 || !std::isfinite(bbox.Width()) || !std::isfinite(bbox.Height()))
    return false;
  try {
    double sr = 0, sg = 0, sb = 0, fr = 0, fg = 0, fb = 0;
    const bool hasC = AnnotColorToRGB(FDoc->DictArray(ADict, QStringLiteral("C")), sr, sg, sb);
    const bool hasIC = AnnotColorToRGB(FDoc->DictArray(ADict, QStringLiteral("IC")), fr, fg, fb);
    double w = 1;
    TpdfDict *bs = FDoc->DictDict(ADict, QStringLiteral("BS"));
    TpdfArray *border = FDoc->DictArray(ADict, QStringLiteral("Border"));
    // The width in /BS comes before the third number of /Border; without either it is 1.
    if (bs && bs->Has(QStringLiteral("W")))
      w = FDoc->ResolveNumber(bs->Get(QStringLiteral("W")), 1);
    else if (border && border->Count() > 2)
      w = FDoc->ResolveNumber(border->GetItem(2), 1);
    if (!std::isfinite(w))
      w = 1;
    const QString subtype = FDoc->ResolveName(ADict->Get(QStringLiteral("Subtype")), QString());

    std::unique_ptr<TpdfCanvas> canvas = TpdfCanvas::CreateForm(WriterFonts(), FDoc, bbox);
    TpdfCanvas &c = *canvas;
    c.SetLineWidth(w);
    // /C serves as stroke and fill colour at first; the branches below override whichever they
    // need differently.
    if (hasC) {
      c.SetStrokeColor(sr, sg, sb);
      c.SetFillColor(sr, sg, sb);
    }
    // A stroke is centred on its path, so the path is moved in by half the line width; otherwise
    // the outer half would fall outside the form's box and be clipped.
    const TpdfRect inner = bbox.Inflate(-w / 2);
    auto textBlock = [&](const QString &AText) {
      if (AText.isEmpty())
        return;
      c.SetFillColor(0, 0, 0);
      // The size is 60 % of the height, held between 6 and 12: a height of 15 gives 9, a height of
      // 50 gives 12 and a height of 5 gives 6.
      const double size = std::min(std::max(0.6 * bbox.Height(), 6.0), 12.0);
      c.SetFont(WriterFonts()->System(QStringLiteral("Helvetica"), false, false), size);
      c.TextBox(bbox.Inflate(-2), AText, TpdfTextAlign::taLeft, 1.2);
    };

    if (subtype == QLatin1String("Square") || subtype == QLatin1String("Circle")) {
      if (hasIC)
        c.SetFillColor(fr, fg, fb);
      // The outline needs both a /C colour and a width above 0, the filling needs /IC. With
      // neither, nothing is painted.
      const bool stroke = hasC && w > 0;
      if (stroke || hasIC) {
        if (subtype == QLatin1String("Circle"))
          c.Ellipse(inner, hasIC, stroke);
        else
          c.Rectangle(inner, hasIC, stroke);
      }
    } else if (subtype == QLatin1String("Line")) {
      TpdfArray *l = FDoc->DictArray(ADict, QStringLiteral("L"));
      if (l && l->Count() >= 4 && w > 0)
        c.Line(AnnotsNum(FDoc, l, 0), AnnotsNum(FDoc, l, 1), AnnotsNum(FDoc, l, 2), AnnotsNum(FDoc, l, 3));
    } else if (subtype == QLatin1String("Ink") || subtype == QLatin1String("PolyLine") ||
               subtype == QLatin1String("Polygon")) {
      // /InkList holds several paths and /Vertices is one path; both end up in the same list, so
      // one loop draws them.
      std::vector<TpdfArray *> paths;
      if (subtype == QLatin1String("Ink")) {
        if (TpdfArray *ink = FDoc->DictArray(ADict, QStringLiteral("InkList")))
          for (int k = 0; k < ink->Count(); ++k)
            if (TpdfArray *path = FDoc->ResolveArray(ink->GetItem(k)))
              paths.push_back(path);
      } else if (TpdfArray *v = FDoc->DictArray(ADict, QStringLiteral("Vertices"))) {
        paths.push_back(v);
      }
      for (TpdfArray *path : paths) {
        // Numbers are taken in pairs, and a lone last one is ignored: with n = 6 or n = 7 the
        // segments start at k = 0 and k = 2.
        const int n = path->Count();
        // k + 3 < n written without the sum, so a count near the integer limit cannot overflow.
        for (int k = 0; k < n - 3; k += 2)
          c.Line(AnnotsNum(FDoc, path, k), AnnotsNum(FDoc, path, k + 1), AnnotsNum(FDoc, path, k + 2),
                 AnnotsNum(FDoc, path, k + 3));
        // Closing takes at least three points. The last full point starts at n - 2 for an even
        // count and n - 3 for an odd one: 6 for n = 8, 4 for n = 7.
        if (subtype == QLatin1String("Polygon") && n > 5) {
          const int last = (n % 2 == 0) ? n - 2 : n - 3;
          c.Line(AnnotsNum(FDoc, path, last), AnnotsNum(FDoc, path, last + 1), AnnotsNum(FDoc, path, 0),
                 AnnotsNum(FDoc, path, 1));
        }
      }
    } else if (subtype == QLatin1String("Highlight") || subtype == QLatin1String("Underline") ||
               subtype == QLatin1String("StrikeOut") || subtype == QLatin1String("Squiggly")) {
      TpdfArray *q = FDoc->DictArray(ADict, QStringLiteral("QuadPoints"));
      if (!hasC) {
        c.SetStrokeColor(1, 1, 0);
        c.SetFillColor(1, 1, 0);
      }
      const bool highlight = subtype == QLatin1String("Highlight");
      if (highlight && FPart >= 2)
        c.SetOpacity(0.35);
      // Each marked area takes eight numbers, four points of two; with 20 numbers there are two
      // areas and the remaining four are ignored.
      const int groups = q ? q->Count() / 8 : 0;
      for (int g = 0; g < groups; ++g) {
        // The limits start inverted so that the first point sets all four. Taking the bounding box
        // makes the order of the four points irrelevant.
        double l = std::numeric_limits<double>::max(), b = l, r = -l, t = -l;
        for (int k = 0; k < 4; ++k) {
          const double x = AnnotsNum(FDoc, q, g * 8 + k * 2), y = AnnotsNum(FDoc, q, g * 8 + k * 2 + 1);
          l = std::min(l, x);
          r = std::max(r, x);
          b = std::min(b, y);
          t = std::max(t, y);
        }
        const TpdfRect box{l, b, r, t};
        if (highlight) {
          // Without transparency the box would cover the text it marks, so it is filled only from
          // part 2 on, where the opacity was set above.
          if (FPart >= 2)
            c.Rectangle(box, true, false);
        } else {
          // The line grows with the text height but stays at 0.5 or more: a box 14 high gives 1, a
          // box 5 high gives 0.5.
          c.SetLineWidth(std::max(box.Height() / 14, 0.5));
          // For a box from 100 to 114 a strikeout runs at 107, the others at 101.4. Squiggly gets
          // the same straight line as Underline.
          const double y = subtype == QLatin1String("StrikeOut") ? (b + t) / 2 : b + box.Height() / 10;
          c.Line(l, y, r, y);
        }
      }
    } else if (subtype == QLatin1String("Text")) {
      if (!hasC)
        c.SetFillColor(1, 0.9, 0.3);
      c.SetStrokeColor(0, 0, 0);
      c.SetLineWidth(0.5);
      c.Rectangle(bbox.Inflate(-0.5), true, true);
    } else if (subtype == QLatin1String("FreeText")) {
      auto *contents = PdfAs<TpdfString>(FDoc->Resolve(ADict->Get(QStringLiteral("Contents"))));
      if (w > 0)
        c.Rectangle(inner, false, true);
      textBlock(contents ? contents->AsText() : QString());
    } else if (subtype == QLatin1String("Stamp")) {
      // The stamp's text is the /Name entry, or the word Stamp when there is none.
      const QString text = FDoc->ResolveName(ADict->Get(QStringLiteral("Name")), QStringLiteral("Stamp"));
      if (!hasC)
        c.SetStrokeColor(0.8, 0, 0);
      c.SetLineWidth(2);
      c.Rectangle(bbox.Inflate(-1), false, true);
      textBlock(text);
    }
    // /AP is stored only after the form is finished, so an exception during drawing leaves the
    // annotation's dictionary as it was.
    const int32_t num = c.FinishForm();
    auto ap = std::make_unique<TpdfDict>();
    ap->Put(QStringLiteral("N"), std::make_unique<TpdfRef>(num, 0));
    ADict->Put(QStringLiteral("AP"), std::move(ap));
    return true;
  } catch (const Exception &e) {
    AddNote(AnnotsFmt("Erscheinungsbild einer Anmerkung nicht erzeugbar: ") + e.Message());
    return false;
  }
}

// Returns without a note when /FS is no dictionary or leads to no embedded stream: there is no
// file to carry over, and the caller deletes the annotation either way.
void TConverter::MoveAnnotFileToAttachments(TpdfDict *ADict)
{
  TpdfDict *fs = FDoc->DictDict(ADict, QStringLiteral("FS"));
  TpdfDict *ef = fs ? FDoc->DictDict(fs, QStringLiteral("EF")) : nullptr;
  if (!ef)
    return;
  TpdfStream *stream = FDoc->ResolveStream(ef->Get(QStringLiteral("F")));
  if (!stream)
    stream = FDoc->ResolveStream(ef->Get(QStringLiteral("UF")));
  if (!stream)
    return;
  auto text = [&](TpdfDict *AD, const char *AKey) {
    auto *s = PdfAs<TpdfString>(FDoc->Resolve(AD->Get(QString::fromLatin1(AKey))));
    return s ? s->AsText() : QString();
  };
  // The Unicode name /UF comes first, then /F, then a fixed name, so that the attachment has a
  // name in any case.
  QString name = text(fs, "UF");
  if (name.isEmpty())
    name = text(fs, "F");
  if (name.isEmpty())
    name = QStringLiteral("Anhang");
  // The type stored with the embedded file is used if it is well formed, else one derived from the
  // file name.
  QString mime = FDoc->ResolveName(stream->Dict()->Get(QStringLiteral("Subtype")), QString());
  if (!IsValidMimeType(mime))
    mime = PdfMimeTypeFromFileName(name);
  QByteArray data;
  try {
    data = FDoc->StreamData(stream);
  } catch (const Exception &) {
    return; // undecodable data is not carried over; the annotation goes anyway
  }
  PdfAddAttachment(FDoc, name, data, mime, text(fs, "Desc"), TpdfAFRelationship::afrUnspecified, true);
  AddNote(AnnotsFmt("Datei der Anmerkung \"") + name + AnnotsFmt("\" als Dokumentanhang übernommen."));
}

// Compares resolved dictionaries by address, page by page. It has to run after the steps that
// delete annotations, since those are what leave a popup without its parent.
void TConverter::RemoveOrphanPopups()
{
  const int pages = FDoc->PageCount();
  for (int p = 0; p < pages; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    TpdfArray *annots = page ? page->Annotations(false) : nullptr;
    if (!annots)
      continue;
    // The set is filled before any popup is judged, because a parent may stand before or behind
    // its popup in the array.
    QSet<const TpdfDict *> present;
    for (int i = 0; i < annots->Count(); ++i)
      if (TpdfDict *d = FDoc->ResolveDict(annots->GetItem(i)))
        present.insert(d);
    for (int i = annots->Count() - 1; i >= 0; --i) {
      TpdfDict *d = FDoc->ResolveDict(annots->GetItem(i));
      if (!d || FDoc->ResolveName(d->Get(QStringLiteral("Subtype")), QString()) != QLatin1String("Popup"))
        continue;
      TpdfDict *parent = FDoc->DictDict(d, QStringLiteral("Parent"));
      // A popup that names no parent stays; one whose parent is not in this page's array goes.
      if (parent && !present.contains(parent))
        annots->Delete(i);
    }
  }
}

} // namespace kivPdf
