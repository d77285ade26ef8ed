/*
 * Collects drawing calls as content operators in one builder and hands the bytes to a page or a
 * new form XObject at the end. Colours, line width, font and scaling are held as fields and
 * written just before the drawing that needs them, while dash, opacity and state saves go into the
 * stream at once. Fonts and images get a resource name on first use, but their dictionary entries
 * follow only when the canvas is finished. The constructor opens a saved graphics state that the
 * finishing call closes and then opens anew.
 */
#include "pdf/write/kivPdf.Canvas.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/kivPdf.Images.h"
#include "pdf/write/kivPdf.StructTree.h"
#include "pdf/write/kivPdf.Writer.h"

#include <algorithm>
#include <cmath>

namespace kivPdf {

namespace {

[[noreturn]] void CanvasFail(const QString &AMessage) { throw EpdfError(AMessage); }

// Split keeping empty pieces; an empty text gives no piece, a trailing separator an empty last one.
QStringList CanvasSplit(const QString &AText, QChar ASep)
{
  if (AText.isEmpty())
    return {};
  return AText.split(ASep, Qt::KeepEmptyParts);
}

} // namespace

TpdfCanvas::TpdfCanvas(TpdfWriterFonts *AFonts, TpdfPage *APage, TpdfDocument *ADocument)
    : FPage(APage), FDocument(ADocument), FFonts(AFonts)
{
  // The outer save around everything drawn. Finish and FinishForm write the matching restore, so
  // colours, dashes and matrices set here do not leak into content that follows.
  FBuilder.SaveState();
}

// A null page leaves the document null too, so such a canvas can neither finish nor add an image.
TpdfCanvas::TpdfCanvas(TpdfWriterFonts *AFonts, TpdfPage *APage)
    : TpdfCanvas(AFonts, APage, APage ? APage->Document() : nullptr)
{
}

TpdfCanvas::~TpdfCanvas() = default;

std::unique_ptr<TpdfCanvas> TpdfCanvas::CreateForm(TpdfWriterFonts *AFonts, TpdfDocument *ADocument, const TpdfRect &ABBox)
{
  // Plain new, because std::make_unique cannot reach the private constructor.
  std::unique_ptr<TpdfCanvas> c(new TpdfCanvas(AFonts, nullptr, ADocument));
  // Owning this dictionary is what marks a form canvas: ResourceDict prefers it, and FinishForm
  // refuses without it.
  c->FFormResources = std::make_unique<TpdfDict>();
  c->FFormBBox = ABBox;
  return c;
}

// Resources ---------------------------------------------------------------------------------

TpdfDict *TpdfCanvas::ResourceDict()
{
  if (FFormResources)
    return FFormResources.get();
  return FPage ? FPage->ResourcesForWrite() : nullptr;
}

// Creates a missing sub-dictionary; the result is null only when there is no resource dictionary
// at all.
TpdfDict *TpdfCanvas::ResourceSubDict(const QString &AKind)
{
  TpdfDict *res = ResourceDict();
  if (!res)
    return nullptr;
  TpdfDict *sub = FDocument ? FDocument->DictDict(res, AKind) : PdfAs<TpdfDict>(res->Get(AKind));
  if (!sub)
    sub = res->Put(AKind, std::make_unique<TpdfDict>());
  return sub;
}

// Counts up from 1 to the first free name. Names reserved by this canvas are checked besides the
// dictionary, because they are entered there only by WriteResources: with NF1 on the page and NF2
// reserved here, the next font becomes NF3.
QString TpdfCanvas::UniqueName(const QString &AKind, const QString &APrefix)
{
  TpdfDict *res = ResourceDict();
  TpdfDict *sub = res ? (FDocument ? FDocument->DictDict(res, AKind) : PdfAs<TpdfDict>(res->Get(AKind))) : nullptr;
  for (int64_t n = 1;; ++n) {
    const QString candidate = APrefix + QString::number(n);
    bool taken = sub && sub->Has(candidate);
    for (const auto &entry : FFontNames)
      taken = taken || entry.second == candidate;
    for (const auto &entry : FXObjects)
      taken = taken || entry.second == candidate;
    if (!taken)
      return candidate;
  }
}

// The name is fixed at first use and kept after Finish, so later content and repeated resource
// writes agree on it.
QString TpdfCanvas::FontName(TpdfWriterFont *AFont)
{
  auto it = FFontNames.find(AFont);
  if (it != FFontNames.end())
    return it->second;
  const QString name = UniqueName(QStringLiteral("Font"), QStringLiteral("NF"));
  FFontNames[AFont] = name;
  return name;
}

// Keyed by object number, so an image drawn several times takes one name and one resource entry.
QString TpdfCanvas::XObjectName(int32_t ANum)
{
  auto it = FXObjects.find(ANum);
  if (it != FXObjects.end())
    return it->second;
  const QString name = UniqueName(QStringLiteral("XObject"), QStringLiteral("NI"));
  FXObjects[ANum] = name;
  return name;
}

// Adds to sub-dictionaries that exist and creates the others. The name maps are not cleared, so a
// second Finish writes the same references again.
void TpdfCanvas::WriteResources(TpdfDict *AResources)
{
  if (!AResources)
    return;
  auto sub = [&](const QString &AKind) {
    TpdfDict *d = FDocument ? FDocument->DictDict(AResources, AKind) : PdfAs<TpdfDict>(AResources->Get(AKind));
    return d ? d : AResources->Put(AKind, std::make_unique<TpdfDict>());
  };
  if (!FFontNames.empty()) {
    TpdfDict *fonts = sub(QStringLiteral("Font"));
    for (const auto &[font, name] : FFontNames)
      fonts->PutRef(name, font->ObjectNumber(FDocument), 0);
  }
  if (!FXObjects.empty()) {
    TpdfDict *xo = sub(QStringLiteral("XObject"));
    for (const auto &[num, name] : FXObjects)
      xo->PutRef(name, num, 0);
  }
}

// State -------------------------------------------------------------------------------------

void TpdfCanvas::SetFont(TpdfWriterFont *AFont, double ASize) { FFont = AFont, FFontSize = ASize; }
// The number of components selects the operator later: three mean RGB, four mean CMYK.
void TpdfCanvas::SetFillColor(double R, double G, double B) { FFill = {R, G, B}; }
void TpdfCanvas::SetStrokeColor(double R, double G, double B) { FStroke = {R, G, B}; }
void TpdfCanvas::SetFillCMYK(double C, double M, double Y, double K) { FFill = {C, M, Y, K}; }
void TpdfCanvas::SetStrokeCMYK(double C, double M, double Y, double K) { FStroke = {C, M, Y, K}; }
void TpdfCanvas::SetLineWidth(double AWidth) { FLineWidth = AWidth; }
// The lower limit keeps a zero or negative scale from making text widths zero or negative: 0
// becomes 10.
void TpdfCanvas::SetHorizontalScaling(double APercent) { FHScale = std::clamp(APercent, 10.0, 1000.0); }
void TpdfCanvas::SetDash(const std::vector<double> &APattern) { FBuilder.Dash(APattern, 0); }
// Saves the stream's graphics state only. The fields for colour, font and line width keep their
// latest values across a restore.
void TpdfCanvas::SaveState() { FBuilder.SaveState(); }
void TpdfCanvas::RestoreState() { FBuilder.RestoreState(); }

void TpdfCanvas::SetOpacity(double AAlpha)
{
  // The formatted number is the key, so alphas that print alike share one state dictionary.
  const QString key = PdfFormatReal(AAlpha);
  auto it = FGStates.find(key);
  QString name;
  if (it != FGStates.end()) {
    name = it->second;
  } else {
    name = UniqueName(QStringLiteral("ExtGState"), QStringLiteral("NG"));
    if (TpdfDict *gs = ResourceSubDict(QStringLiteral("ExtGState"))) {
      auto d = std::make_unique<TpdfDict>();
      d->PutName(QStringLiteral("Type"), QStringLiteral("ExtGState"));
      // ca acts on fills and CA on strokes; both get the same value.
      d->PutReal(QStringLiteral("ca"), AAlpha);
      d->PutReal(QStringLiteral("CA"), AAlpha);
      gs->Put(name, std::move(d));
    }
    FGStates[key] = name;
  }
  FBuilder.GState(name);
}

// Written before each drawing and not when the colour is set, so a restore in between cannot leave
// an older colour active.
void TpdfCanvas::ApplyFill()
{
  if (FFill.size() == 4)
    FBuilder.FillCMYK(FFill[0], FFill[1], FFill[2], FFill[3]);
  else
    FBuilder.FillRGB(FFill[0], FFill[1], FFill[2]);
}

void TpdfCanvas::ApplyStroke()
{
  if (FStroke.size() == 4)
    FBuilder.StrokeCMYK(FStroke[0], FStroke[1], FStroke[2], FStroke[3]);
  else
    FBuilder.StrokeRGB(FStroke[0], FStroke[1], FStroke[2]);
  FBuilder.LineWidth(FLineWidth);
}

// Text --------------------------------------------------------------------------------------

double TpdfCanvas::FontWidth(const QString &AText, double ASize) const
{
  // FFont must be set; TextWidth and ShowText check it first. The cache is split by font because
  // advances differ between fonts.
  QHash<uint32_t, double> &cache = FAdvances[FFont];
  TpdfTrueType *tt = FFont->Font();
  double sum = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    uint32_t cp = AText[i].unicode();
    // A surrogate pair counts as one code point, and the increment skips its second half. A lone
    // surrogate is looked up as it stands.
    if (QChar::isHighSurrogate(cp) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
      cp = QChar::surrogateToUcs4(char16_t(cp), AText[++i].unicode());
    auto it = cache.constFind(cp);
    if (it == cache.constEnd())
      it = cache.insert(cp, tt->Advance1000(tt->GlyphIndex(cp)));
    sum += it.value();
  }
  // Advances are thousandths of the font size: 500 at size 12 gives 6.
  return sum * ASize / 1000.0;
}

double TpdfCanvas::TextWidth(const QString &AText) const
{
  return FFont ? FontWidth(AText, FFontSize) * FHScale / 100.0 : 0;
}

void TpdfCanvas::ShowText(const QString &AText, double X, double Y, double AWordSpacing)
{
  if (!FFont || AText.isEmpty())
    return;
  ApplyFill();
  FBuilder.BeginText();
  FBuilder.Font(FontName(FFont), FFontSize);
  if (std::abs(FHScale - 100.0) > 1e-12 * 100.0)
    FBuilder.HorizontalScaling(FHScale);
  if (AWordSpacing == 0) {
    FBuilder.TextPos(X, Y);
    FBuilder.ShowBytes(FFont->Encode(AText));
  } else {
    // Each word on its own: word spacing (Tw) applies only to the one-byte code 32, which the
    // two-byte writer fonts never produce. The space after a word is shown with it (it is blank and
    // the next word is placed anyway), so text extraction and tagged-PDF readers still see the
    // word boundaries.
    const QStringList pieces = AText.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const QString shown = i + 1 < pieces.size() ? pieces[i] + QLatin1Char(' ') : pieces[i];
      FBuilder.TextMatrix(TpdfMatrix::Translate(X, Y));
      // Only a last piece after a trailing space is empty here. Between two spaces the piece is
      // empty too, but still shows its one space.
      if (!shown.isEmpty())
        FBuilder.ShowBytes(FFont->Encode(shown));
      // The extra spacing is added after scaling: a word with its space 30 wide at 80 percent and
      // a spacing of 4 moves X by 28.
      X += FontWidth(pieces[i] + QLatin1Char(' '), FFontSize) * FHScale / 100.0 + AWordSpacing;
    }
  }
  FBuilder.EndText();
}

void TpdfCanvas::Text(double X, double Y, const QString &AText) { ShowText(AText, X, Y, 0); }

void TpdfCanvas::TextInBox(const TpdfPoint &AOrigin, const TpdfPoint &AXEnd, const TpdfPoint &AYEnd,
                           const QString &AText, bool AInvisible)
{
  if (!FFont || AText.isEmpty())
    return;
  // The width at size 1 is the divisor of the matrix below, so a zero or NaN width ends here.
  const double w = FFont->TextWidth(AText, 1);
  if (!(w > 0))
    return;
  const double ux = AXEnd.X - AOrigin.X, uy = AXEnd.Y - AOrigin.Y;
  const double vx = AYEnd.X - AOrigin.X, vy = AYEnd.Y - AOrigin.Y;
  ApplyFill();
  FBuilder.BeginText();
  FBuilder.Font(FontName(FFont), 1);
  if (AInvisible)
    FBuilder.RenderMode(3);
  // Stretches the text along the edge to AXEnd and one unit of height along the edge to AYEnd, so
  // rotated boxes work too. The baseline sits a fifth of the height up: origin (100, 700), ends
  // (200, 700) and (100, 710) and w = 5 give the matrix 20 0 0 10 100 702.
  FBuilder.TextMatrix(TpdfMatrix::Create(ux / w, uy / w, vx, vy, AOrigin.X + 0.2 * vx, AOrigin.Y + 0.2 * vy));
  FBuilder.ShowBytes(FFont->Encode(AText));
  FBuilder.EndText();
}

QStringList TpdfCanvas::WrapText(const QString &AText, double AWidth)
{
  std::vector<bool> paraEnd;
  return WrapText(AText, AWidth, paraEnd);
}

// AParaEnd gets one flag per line, true for the last line of a paragraph. Empty text gives no
// line, an empty paragraph one empty line.
QStringList TpdfCanvas::WrapText(const QString &AText, double AWidth, std::vector<bool> &AParaEnd)
{
  QStringList lines;
  AParaEnd.clear();
  QString text = AText;
  // CRLF must be replaced first, or it would count as two breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto addLine = [&](const QString &ALine, bool AEnd) {
    lines << ALine;
    AParaEnd.push_back(AEnd);
  };
  // Cuts an over-long line into pieces of as many whole code points as fit (at least one each).
  // The cut is found by binary search over cumulative advances and confirmed by measuring the piece
  // itself, so the result equals dropping one unit at a time at a cost that stays near linear.
  auto cutLine = [&](QString &ALine) {
    std::vector<qsizetype> starts; // UTF-16 offset of each code point
    // cum[k] is the width of the first k code points, so one subtraction measures any stretch.
    std::vector<double> cum{0};
    for (qsizetype i = 0; i < ALine.size();) {
      starts.push_back(i);
      const qsizetype len = (ALine[i].isHighSurrogate() && i + 1 < ALine.size() && ALine[i + 1].isLowSurrogate()) ? 2 : 1;
      cum.push_back(cum.back() + TextWidth(ALine.mid(i, len)));
      i += len;
    }
    const size_t n = starts.size();
    starts.push_back(ALine.size());
    auto piece = [&](size_t a, size_t b) { return ALine.mid(starts[a], starts[b] - starts[a]); };
    size_t s = 0;
    // The rest is measured directly once the running sums put it near the limit.
    auto restWider = [&]() {
      const double approx = cum[n] - cum[s];
      if (std::abs(approx - AWidth) > 1e-6 * std::max(1.0, std::abs(AWidth)))
        return approx > AWidth;
      return TextWidth(piece(s, n)) > AWidth;
    };
    while (n - s > 1 && restWider()) {
      // Largest e in (s, n] with cum[e] - cum[s] <= AWidth, at least s + 1.
      size_t lo = s + 1, hi = n;
      while (lo < hi) {
        // Rounded up, or lo = mid would stall when hi is lo + 1. With cum {0, 6, 12, 18} and a
        // width of 13, mid 2 fits, mid 3 does not, and the cut falls after two code points.
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (cum[mid] - cum[s] <= AWidth)
          lo = mid;
        else
          hi = mid - 1;
      }
      size_t e = lo;
      // The sums can differ from a direct measurement by rounding; these two loops drop or add
      // code points until the measured piece is the longest that fits.
      while (e - s > 1 && TextWidth(piece(s, e)) > AWidth)
        --e;
      while (e < n && !(TextWidth(piece(s, e + 1)) > AWidth))
        ++e;
      addLine(piece(s, e), false);
      s = e;
    }
    // The rest stays the current line, so the next word can still join it.
    ALine = piece(s, n);
  };
  for (const QString &para : CanvasSplit(text, QLatin1Char('\n'))) {
    QString line;
    for (const QString &word : CanvasSplit(para, QLatin1Char(' '))) {
      // An empty line takes the word without a space, which drops a paragraph's leading spaces;
      // runs between words are kept.
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (!line.isEmpty() && TextWidth(candidate) > AWidth) {
        addLine(line, false);
        line = word;
      } else {
        line = candidate;
      }
      if (line.size() > 1 && TextWidth(line) > AWidth)
        cutLine(line);
    }
    addLine(line, true);
  }
  return lines;
}

// Draws lines until a baseline would fall below the box and returns the height used; the remaining
// lines are left out. A box 30 high with ascent 8, size 10 and spacing 1.2 has baselines at 22 and
// 10 above its bottom, so the result is 24.
double TpdfCanvas::TextBox(const TpdfRect &R, const QString &AText, TpdfTextAlign AAlign, double ALineSpacing)
{
  if (!FFont)
    return 0;
  std::vector<bool> paraEnd;
  const QStringList lines = WrapText(AText, R.Right - R.Left, paraEnd);
  double y = R.Top - FFont->Ascent(FFontSize);
  const double step = FFontSize * ALineSpacing;
  double used = 0;
  for (int i = 0; i < lines.size() && !(y < R.Bottom - 0.01); ++i) {
    const QString &line = lines[i];
    const double w = TextWidth(line);
    double x = R.Left, s = 0;
    switch (AAlign) {
    case TpdfTextAlign::taLeft:
      break;
    case TpdfTextAlign::taCenter:
      x = R.Left + ((R.Right - R.Left) - w) / 2;
      break;
    case TpdfTextAlign::taRight:
      x = R.Right - w;
      break;
    case TpdfTextAlign::taJustify: {
      const auto spaces = line.count(QLatin1Char(' '));
      // The last line of a paragraph stays left-aligned. Elsewhere the slack is shared out: 180 of
      // 200 with 4 spaces adds 5 to each.
      if (!paraEnd[size_t(i)] && spaces > 0)
        s = ((R.Right - R.Left) - w) / double(spaces);
      break;
    }
    }
    ShowText(line, x, y, s);
    y -= step;
    used += step;
  }
  return used;
}

// Graphics ----------------------------------------------------------------------------------

void TpdfCanvas::PaintPath(bool AFill, bool AStroke)
{
  if (AFill && AStroke)
    FBuilder.FillStroke();
  else if (AFill)
    FBuilder.Fill();
  else if (AStroke)
    FBuilder.Stroke();
  else
    FBuilder.EndPath();
}

void TpdfCanvas::Line(double X1, double Y1, double X2, double Y2)
{
  ApplyStroke();
  FBuilder.MoveTo(X1, Y1);
  FBuilder.LineTo(X2, Y2);
  FBuilder.Stroke();
}

void TpdfCanvas::Rectangle(const TpdfRect &R, bool AFill, bool AStroke)
{
  if (AFill)
    ApplyFill();
  if (AStroke)
    ApplyStroke();
  FBuilder.Rect(R.Left, R.Bottom, R.Right - R.Left, R.Top - R.Bottom);
  PaintPath(AFill, AStroke);
}

void TpdfCanvas::Ellipse(const TpdfRect &R, bool AFill, bool AStroke)
{
  if (AFill)
    ApplyFill();
  if (AStroke)
    ApplyStroke();
  FBuilder.Ellipse(R.Left, R.Bottom, R.Right - R.Left, R.Top - R.Bottom);
  PaintPath(AFill, AStroke);
}

void TpdfCanvas::Image(int32_t AXObjectNum, const TpdfRect &R)
{
  FBuilder.SaveState();
  // An image fills the unit square, so the matrix scales it to the size of R and moves it to the
  // lower left corner.
  FBuilder.Transform(TpdfMatrix::Create(R.Right - R.Left, 0, 0, R.Top - R.Bottom, R.Left, R.Bottom));
  FBuilder.DrawXObject(XObjectName(AXObjectNum));
  FBuilder.RestoreState();
}

void TpdfCanvas::Image(const TpdfImage &AImage, const TpdfRect &R)
{
  if (!FDocument)
    CanvasFail(QStringLiteral("Zeichenfläche ohne Dokument."));
  Image(PdfAddImage(FDocument, AImage), R);
}

// Tagging -----------------------------------------------------------------------------------

void TpdfCanvas::BeginTag(TpdfStructElement *AElement)
{
  if (!FPage)
    CanvasFail(QStringLiteral("Tags nur auf Seiten, nicht in Form-XObjects."));
  if (!AElement || AElement->IsRoot())
    CanvasFail(QStringLiteral("BeginTag braucht ein Strukturelement."));
  TpdfStructTree *tree = AElement->Tree();
  const int32_t page = FPage->Index();
  const int32_t mcid = tree->NextMcid(page, 0);
  FTagTree = tree;
  // The element and the BDC operator must carry the same number, since readers join structure and
  // page content through it.
  AElement->AddContent(page, mcid, 0, -1);
  FBuilder.Append(("/" + PdfEscapeName(AElement->StructType()) + " <</MCID " + QString::number(mcid) + ">> BDC").toLatin1());
  ++FTagDepth;
}

void TpdfCanvas::BeginArtifact(const QString &AType)
{
  if (AType.isEmpty())
    FBuilder.BeginMarked(QStringLiteral("Artifact"));
  else
    FBuilder.Append(("/Artifact <</Type /" + PdfEscapeName(AType) + ">> BDC").toLatin1());
  // Tags and artifacts share one counter, because EndArtifact closes through EndTag.
  ++FTagDepth;
}

void TpdfCanvas::EndTag()
{
  if (FTagDepth <= 0)
    CanvasFail(QStringLiteral("EndTag ohne BeginTag."));
  FBuilder.EndMarked();
  --FTagDepth;
}

// Ends ---------------------------------------------------------------------------------------

void TpdfCanvas::Finish()
{
  if (!FPage)
    CanvasFail(QStringLiteral("Zeichenfläche ohne Seite: FinishForm verwenden."));
  if (FTagDepth > 0)
    CanvasFail(QStringLiteral("BeginTag/BeginArtifact ohne EndTag/EndArtifact."));
  // Closes the constructor's save before the bytes are taken; the new save after Clear starts the
  // next round.
  FBuilder.RestoreState();
  WriteResources(FPage->ResourcesForWrite());
  FPage->AddContent(FBuilder.Bytes(), false);
  FBuilder.Clear();
  FBuilder.SaveState();
  if (FTagTree)
    FTagTree->InvalidateContent(FPage->Index());
}

int32_t TpdfCanvas::FinishForm()
{
  if (FPage || !FFormResources)
    CanvasFail(QStringLiteral("FinishForm nur für Formular-Zeichenflächen."));
  if (!FDocument)
    CanvasFail(QStringLiteral("Zeichenfläche ohne Dokument."));
  FBuilder.RestoreState();
  // Must run before the dictionary is moved into the form below.
  WriteResources(FFormResources.get());
  auto dict = std::make_unique<TpdfDict>();
  dict->PutName(QStringLiteral("Type"), QStringLiteral("XObject"));
  dict->PutName(QStringLiteral("Subtype"), QStringLiteral("Form"));
  dict->Put(QStringLiteral("BBox"), TpdfArray::FromNumbers({FFormBBox.Left, FFormBBox.Bottom, FFormBBox.Right, FFormBBox.Top}));
  dict->Put(QStringLiteral("Resources"), std::move(FFormResources));
  auto stream = std::make_unique<TpdfStream>(std::move(dict));
  PdfSetStreamData(stream.get(), FBuilder.Bytes(), true);
  const int32_t num = FDocument->AddObject(std::move(stream));
  FBuilder.Clear();
  FBuilder.SaveState();
  // A new dictionary keeps this a form canvas, which the next FinishForm checks.
  FFormResources = std::make_unique<TpdfDict>();
  return num;
}

} // namespace kivPdf
