/*
 * Turns a page's content stream into positioned characters and then into searchable text.
 * TpdfTextExtractor runs a TWalker over the page; its Interpret keeps the graphics and text state,
 * Show appends one character per code, and DrawForm re-enters Interpret for nested forms.
 * BuildText then joins the characters and must run after the list is complete, since it fills the
 * text and the unit-to-character index together. Searches and quad lookups rely on those two
 * having the same length.
 */
#include "pdf/core/kivPdf.Text.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"

#include <algorithm>
#include <cmath>

namespace kivPdf {

// Takes the extremes of all four corners, because a rotated or mirrored quad need not have P1 at
// the lower left.
TpdfRect TpdfQuad::Bounds() const
{
  TpdfRect r;
  r.Left = std::min({P1.X, P2.X, P3.X, P4.X});
  r.Right = std::max({P1.X, P2.X, P3.X, P4.X});
  r.Bottom = std::min({P1.Y, P2.Y, P3.Y, P4.Y});
  r.Top = std::max({P1.Y, P2.Y, P3.Y, P4.Y});
  return r;
}

TpdfQuad TpdfQuad::FromRect(const TpdfRect &R)
{
  return TpdfQuad{{R.Left, R.Bottom}, {R.Right, R.Bottom}, {R.Right, R.Top}, {R.Left, R.Top}};
}

namespace {

bool RectHolds(const TpdfRect &R, const TpdfPoint &P)
{
  return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Bottom && P.Y <= R.Top;
}

// There is no neutral empty rectangle here: a default one at the origin would stretch the result,
// so callers start from a real box.
TpdfRect UnionRect(const TpdfRect &A, const TpdfRect &B)
{
  return TpdfRect{std::min(A.Left, B.Left), std::min(A.Bottom, B.Bottom), std::max(A.Right, B.Right),
                  std::max(A.Top, B.Top)};
}

// What q saves and Q brings back. The text matrices are kept outside it, so they survive a Q.
// Scale is a factor, 1 for 100 percent.
struct TTextState {
  TpdfMatrix CTM;
  TpdfFont *Font = nullptr;
  double FontSize = 0;
  double CharSpace = 0;
  double WordSpace = 0;
  double Scale = 1;
  double Leading = 0;
  double Rise = 0;
};

// The values in force before a marked-content operator, put back by its EMC.
struct TMarkSave {
  int32_t Mcid;
  int32_t Owner;
  bool Artifact;
};

class TWalker {
public:
  TWalker(TpdfDocument *ADocument, TpdfFontCache *AFonts, std::vector<TpdfTextChar> &AOut)
      : FDocument(ADocument), FFonts(AFonts), FOut(AOut)
  {
  }

  void Interpret(const QByteArray &AData, TpdfDict *AResources);

private:
  void Show(const QByteArray &ABytes);
  void NextLine();
  void DrawForm(const QString &AName, TpdfDict *AXObjects, TpdfDict *AResources);
  void CloseSpan(const QString &AText);

  TpdfDocument *FDocument;
  TpdfFontCache *FFonts;
  std::vector<TpdfTextChar> &FOut;
  std::vector<TTextState> FStack;
  // Number of q operators beyond the stack limit. Each Q uses these up first, so the stored levels
  // stay paired with their own Q.
  int64_t FStackOverflow = 0;
  TTextState FState;
  // FTm moves on with every glyph; FTlm stays at the start of the line, and line moves are
  // measured from it.
  TpdfMatrix FTm, FTlm;
  int FDepth = 0;
  // Holds at most one entry, the replacement text of the open outermost ActualText span. While it
  // is filled, Show records glyphs without text.
  std::vector<QString> FActualText;
  QString FActualPending;
  // Position in FOut where the open span's characters begin.
  size_t FActualQuadStart = 0;
  int32_t FMcid = -1;
  // Object number of the form whose MCIDs apply, 0 for the page itself.
  int32_t FMcOwner = 0;
  bool FArtifact = false;
  int32_t FOpIndex = -1;
  int64_t FOperators = 0;
  // Forms being interpreted right now: a form that draws itself, directly or through others,
  // is not entered again.
  std::vector<const TpdfStream *> FActiveForms;
};

// Runs one content stream, the page's at depth 1 or a form's below it, against its own resources.
// State lives in the members, so a form starts with what its caller had set.
void TWalker::Interpret(const QByteArray &AData, TpdfDict *AResources)
{
  if (FDepth > PdfMaxTextDepth) return;
  struct TDepth {
    int &Depth;
    explicit TDepth(int &ADepth) : Depth(ADepth) { ++Depth; }
    ~TDepth() { --Depth; }
  } depth(FDepth);

  TpdfDict *fonts = FDocument->DictDict(AResources, QStringLiteral("Font"));
  TpdfDict *xobjects = FDocument->DictDict(AResources, QStringLiteral("XObject"));
  // Local to each stream, so a surplus EMC inside a form cannot close a mark its caller opened.
  // Every stored mark has exactly one entry in spans, and the two are pushed and popped together.
  std::vector<TMarkSave> marks;
  std::vector<bool> spans;
  int64_t markOverflow = 0;

  TpdfContentParser parser(AData);
  QString op;
  while (parser.Next(op)) {
    // Counts only the page's own operators, from 0. Text drawn by a form thus carries the index of
    // the page operator that invoked the form.
    if (FDepth == 1) ++FOpIndex;
    // The counter is shared by all nesting levels; once it is passed, the outer levels stop at
    // their next operator too, and the text gathered so far is kept.
    if (++FOperators > PdfMaxTextOperators) return;
    const int n = parser.OperandCount();
    if (op.isEmpty() || op.size() > 3) continue;
    const char16_t c0 = op[0].unicode();
    const char16_t c1 = op.size() > 1 ? op[1].unicode() : 0;
    const char16_t c2 = op.size() > 2 ? op[2].unicode() : 0;
    if (op.size() == 1) {
      switch (c0) {
      case 'q':
        if (FStack.size() < size_t(PdfMaxTextStack)) FStack.push_back(FState);
        else ++FStackOverflow;
        break;
      case 'Q':
        if (FStackOverflow > 0) --FStackOverflow;
        else if (!FStack.empty()) {
          FState = FStack.back();
          FStack.pop_back();
        }
        break;
      case '\'':
        NextLine();
        if (auto *s = PdfAs<TpdfString>(parser.Operand(0))) Show(s->Bytes());
        break;
      case '"':
        // The operands are word spacing, character spacing and string. Both spacings stay in force
        // for later text.
        FState.WordSpace = parser.Number(0, 0);
        FState.CharSpace = parser.Number(1, 0);
        NextLine();
        if (n >= 3)
          if (auto *s = PdfAs<TpdfString>(parser.Operand(2))) Show(s->Bytes());
        break;
      default:
        break;
      }
      continue;
    }
    if (op.size() == 2) {
      if (c0 == 'c' && c1 == 'm') {
        const TpdfMatrix m = TpdfMatrix::Create(parser.Number(0, 1), parser.Number(1, 0), parser.Number(2, 0),
                                                parser.Number(3, 1), parser.Number(4, 0), parser.Number(5, 0));
        // The new matrix goes on the left, so it applies before the existing transformation.
        FState.CTM = m.Multiply(FState.CTM);
      } else if (c0 == 'B' && c1 == 'T') {
        FTm = FTlm = TpdfMatrix::Identity();
      } else if (c0 == 'D' && c1 == 'o') {
        DrawForm(parser.Name(0), xobjects, AResources);
      } else if (c0 == 'T') {
        switch (c1) {
        case 'f':
          // The font may come back null; Show then draws nothing and does not advance.
          FState.Font = FFonts->Get(FDocument->DictDict(fonts, parser.Name(0)));
          FState.FontSize = parser.Number(1, 12);
          break;
        case 'c': FState.CharSpace = parser.Number(0, 0); break;
        case 'w': FState.WordSpace = parser.Number(0, 0); break;
        case 'L': FState.Leading = parser.Number(0, 0); break;
        case 's': FState.Rise = parser.Number(0, 0); break;
        case 'z': FState.Scale = parser.Number(0, 100) / 100; break;
        case 'd':
        case 'D': {
          const double tx = parser.Number(0, 0), ty = parser.Number(1, 0);
          // The move starts from the beginning of the current line, not from where the last glyph
          // ended.
          FTlm = TpdfMatrix::Translate(tx, ty).Multiply(FTlm);
          FTm = FTlm;
          // With "0 -14 TD" the leading becomes 14, so a following T* goes down by the same 14.
          if (c1 == 'D') FState.Leading = -ty;
          break;
        }
        case 'm':
          FTlm = FTm = TpdfMatrix::Create(parser.Number(0, 1), parser.Number(1, 0), parser.Number(2, 0),
                                          parser.Number(3, 1), parser.Number(4, 0), parser.Number(5, 0));
          break;
        case '*': NextLine(); break;
        case 'j':
          if (auto *s = PdfAs<TpdfString>(parser.Operand(0))) Show(s->Bytes());
          break;
        case 'J':
          if (auto *a = PdfAs<TpdfArray>(parser.Operand(0))) {
            for (int i = 0; i < a->Count(); ++i) {
              TpdfObject *item = a->GetItem(i);
              if (auto *s = PdfAs<TpdfString>(item)) {
                Show(s->Bytes());
              } else if (auto *num = PdfAs<TpdfNumber>(item)) {
                // Adjustments are thousandths of the font size and are subtracted: -250 at size 12
                // and full scale moves 3 units to the right.
                const double tx = -num->Value() / 1000 * FState.FontSize * FState.Scale;
                FTm = TpdfMatrix::Translate(tx, 0).Multiply(FTm);
              }
            }
          }
          break;
        default:
          break;
        }
      }
      continue;
    }
    // Three-letter operators: marked content.
    if (c0 == 'E' && c1 == 'M' && c2 == 'C') {
      // Marks beyond the limit were only counted, so their EMCs are taken off the count before any
      // stored mark is closed.
      if (markOverflow > 0) {
        --markOverflow;
        continue;
      }
      if (!marks.empty()) {
        FMcid = marks.back().Mcid;
        FMcOwner = marks.back().Owner;
        FArtifact = marks.back().Artifact;
        marks.pop_back();
      }
      if (!spans.empty()) {
        const bool span = spans.back();
        spans.pop_back();
        if (span && !FActualText.empty()) {
          const QString text = FActualText.back();
          FActualText.pop_back();
          // A span that recorded no glyph has no position, so its replacement text is dropped.
          if (FOut.size() > FActualQuadStart) CloseSpan(text);
        }
      }
    } else if (c0 == 'B' && (c1 == 'M' || c1 == 'D') && c2 == 'C') {
      if (marks.size() >= size_t(PdfMaxTextStack)) {
        ++markOverflow;
        continue;
      }
      TpdfDict *props = nullptr;
      TpdfObject *actual = nullptr;
      if (c1 == 'D') {
        // The properties are either a dictionary written in the content or a name to look up under
        // Properties in the resources.
        if (auto *direct = PdfAs<TpdfDict>(parser.Operand(1))) {
          props = direct;
          actual = direct->Get(QStringLiteral("ActualText"));
        } else if (auto *name = PdfAs<TpdfName>(parser.Operand(1))) {
          props = FDocument->DictDict(FDocument->DictDict(AResources, QStringLiteral("Properties")), name->Value());
          actual = FDocument->DictGet(props, QStringLiteral("ActualText"));
        }
      }
      // Saved before anything changes. A mark without its own MCID keeps the outer one, and the
      // artifact flag holds for everything nested inside.
      marks.push_back(TMarkSave{FMcid, FMcOwner, FArtifact});
      if (parser.Name(0) == QLatin1StringView("Artifact")) FArtifact = true;
      if (props)
        if (auto *mcid = PdfAs<TpdfNumber>(FDocument->DictGet(props, QStringLiteral("MCID")))) {
          const double v = mcid->Value();
          // Converting a double outside the int32_t range is undefined, so such values become -1,
          // the same as no MCID.
          FMcid = v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int32_t>(v) : -1;
        }
      auto *actualText = PdfAs<TpdfString>(actual);
      // Only the outermost ActualText counts; one nested inside adds false to spans, so its EMC
      // does not end the outer span.
      if (actualText && FActualText.empty()) {
        FActualText.push_back(actualText->AsText());
        FActualPending = FActualText.back();
        FActualQuadStart = FOut.size();
        spans.push_back(true);
      } else {
        spans.push_back(false);
      }
    }
  }
}

void TWalker::NextLine()
{
  FTlm = TpdfMatrix::Translate(0, -FState.Leading).Multiply(FTlm);
  FTm = FTlm;
}

// Appends a character for each code and moves FTm past it. Outside an ActualText span, a code
// without a Unicode value leaves no character but still advances, so what follows stays in place.
void TWalker::Show(const QByteArray &ABytes)
{
  TpdfFont *font = FState.Font;
  if (!font) return;
  const std::vector<TpdfCharCode> codes = font->ReadCodes(ABytes);
  double a = font->Ascent() / 1000, d = font->Descent() / 1000;
  // Font metrics come in thousandths. A height under half an em, such as 0 and 0 from missing
  // values, is replaced by 0.8 and -0.2; an ascent of 1400 is cut to 1, so that boxes do not reach
  // into the line above.
  if (a - d < 0.5) a = 0.8, d = -0.2;
  if (a > 1.2) a = 1;
  const TTextState &st = FState;
  // Maps glyph units, where 1 is the font size, into text space with horizontal scaling and rise
  // applied. Text matrix and CTM follow below.
  const TpdfMatrix size = TpdfMatrix::Create(st.FontSize * st.Scale, 0, 0, st.FontSize, 0, st.Rise);
  const bool inSpan = !FActualText.empty();
  for (const TpdfCharCode &code : codes) {
    const double w = font->Width(code.Code) / 1000;
    QString text = inSpan ? QString() : font->Unicode(code.Code);
    if (!text.isEmpty() || inSpan) {
      const TpdfMatrix tmCtm = FTm.Multiply(st.CTM);
      const TpdfMatrix r = size.Multiply(tmCtm);
      TpdfTextChar ch;
      ch.Quad = TpdfQuad{r.Apply(0, d), r.Apply(w, d), r.Apply(w, a), r.Apply(0, a)};
      ch.Origin = r.Apply(0, 0);
      // End of the glyph itself, without character or word spacing. BuildText therefore sees such
      // spacing as a gap and can infer a space from it.
      ch.Advance = r.Apply(w, 0);
      // The root of the determinant is the mean scale of both axes: size 10 under a uniform
      // doubling has determinant 4 and gives 20.
      ch.FontSize = std::fabs(st.FontSize) * std::sqrt(std::fabs(tmCtm.A * tmCtm.D - tmCtm.C * tmCtm.B));
      ch.FontName = font->BaseFont();
      // Within a span the text is empty. CloseSpan folds these placeholders into one real
      // character.
      ch.Synthetic = text.isEmpty();
      ch.Text = std::move(text);
      ch.MCID = FMcid;
      ch.MCOwner = FMcOwner;
      ch.Artifact = FArtifact;
      ch.OpIndex = FOpIndex;
      FOut.push_back(std::move(ch));
    }
    // Width 0.5 at size 12 with character spacing 1 and full scale advances by 7. Word spacing is
    // added only for codes the font marks as word spaces.
    const double tx = (w * st.FontSize + st.CharSpace + (code.IsWordSpace ? st.WordSpace : 0)) * st.Scale;
    FTm = TpdfMatrix::Translate(tx, 0).Multiply(FTm);
  }
}

// Interprets a form XObject in place and then restores state and marks. Images and other subtypes
// are ignored.
void TWalker::DrawForm(const QString &AName, TpdfDict *AXObjects, TpdfDict *AResources)
{
  if (!AXObjects) return;
  TpdfObject *entry = AXObjects->Get(AName);
  TpdfStream *form = FDocument->ResolveStream(entry);
  if (!form) return;
  TpdfDict *dict = form->Dict();
  if (FDocument->ResolveName(dict->Get(QStringLiteral("Subtype")), QString()) != QLatin1StringView("Form")) return;
  if (std::find(FActiveForms.begin(), FActiveForms.end(), form) != FActiveForms.end()) return;
  if (FDepth > PdfMaxTextDepth) return;

  // The guard below keeps a reference to this copy, so it must be declared first in order to
  // outlive it. Restoring in a destructor also covers leaving by exception.
  const TTextState savedState = FState;
  const int32_t savedMcid = FMcid, savedOwner = FMcOwner;
  const bool savedArtifact = FArtifact;
  struct TRestore {
    TWalker &W;
    const TTextState &State;
    int32_t Mcid, Owner;
    bool Artifact;
    ~TRestore()
    {
      W.FState = State;
      W.FMcid = Mcid;
      W.FMcOwner = Owner;
      W.FArtifact = Artifact;
      W.FActiveForms.pop_back();
    }
  } restore{*this, savedState, savedMcid, savedOwner, savedArtifact};
  FActiveForms.push_back(form);

  // A form with StructParents numbers its marked content itself. Its object number becomes the
  // owner, and the caller's MCID is cleared because it means nothing under that owner.
  if (auto *ref = PdfAs<TpdfRef>(entry); ref && dict->Has(QStringLiteral("StructParents"))) {
    FMcOwner = ref->Num();
    FMcid = -1;
  }
  const TpdfMatrix m = TpdfMatrix::FromArray(FDocument->DictArray(dict, QStringLiteral("Matrix")));
  FState.CTM = m.Multiply(FState.CTM);
  TpdfDict *resources = FDocument->DictDict(dict, QStringLiteral("Resources"));
  // A form without resources of its own uses those of the stream that draws it.
  Interpret(FDocument->StreamData(form), resources ? resources : AResources);
}

// Replaces the glyphs of a span by one character with the replacement text. It covers the box
// around them all, keeps origin, font and marks of the first and takes the end point of the last.
// FOut must hold at least one character from FActualQuadStart on.
void TWalker::CloseSpan(const QString &AText)
{
  // A copy, since the resize below destroys the original.
  TpdfTextChar first = FOut[FActualQuadStart];
  TpdfRect box = first.Quad.Bounds();
  for (size_t i = FActualQuadStart + 1; i < FOut.size(); ++i) box = UnionRect(box, FOut[i].Quad.Bounds());
  first.Quad = TpdfQuad::FromRect(box);
  first.Advance = FOut.back().Advance;
  first.Text = AText;
  first.Synthetic = false;
  FOut.resize(FActualQuadStart);
  FOut.push_back(std::move(first));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TpdfPageText

std::unique_ptr<TpdfPageText> TpdfPageText::FromChars(std::vector<TpdfTextChar> AChars)
{
  auto text = std::make_unique<TpdfPageText>();
  text->FChars = std::move(AChars);
  text->BuildText();
  return text;
}

// Joins the characters in content order and infers separators from the position of each one
// relative to its predecessor. Each unit added to FText needs one entry in FCharIndex: a ligature
// with the text "fi" adds its index twice, an inserted break adds -1 twice.
void TpdfPageText::BuildText()
{
  FText.clear();
  FCharIndex.clear();
  FText.reserve(qsizetype(FChars.size() * 5 / 4));
  FCharIndex.reserve(FChars.size() * 5 / 4);
  for (size_t i = 0; i < FChars.size(); ++i) {
    const TpdfTextChar &c = FChars[i];
    if (i > 0) {
      const TpdfTextChar &p = FChars[i - 1];
      // The writing direction is the predecessor's own advance, so rotated text is measured along
      // its baseline. A glyph without width gives no direction and counts as horizontal.
      double ux = p.Advance.X - p.Origin.X, uy = p.Advance.Y - p.Origin.Y;
      const double len = std::hypot(ux, uy);
      if (len < 1e-6) ux = 1, uy = 0;
      else ux /= len, uy /= len;
      const double h = std::max(0.1, std::hypot(p.Quad.P4.X - p.Quad.P1.X, p.Quad.P4.Y - p.Quad.P1.Y));
      // The gap from the predecessor's end to this character's start, along the baseline; negative
      // when it steps back. Below, across is the distance from that baseline.
      const double along = (c.Origin.X - p.Advance.X) * ux + (c.Origin.Y - p.Advance.Y) * uy;
      const double dx = c.Origin.X - p.Origin.X, dy = c.Origin.Y - p.Origin.Y;
      const double across = -uy * dx + ux * dy;
      // For a glyph box 10 high, more than 5 off the baseline or more than 15 backwards starts a
      // new line, and a gap over 1.5 gives a space unless one is already there.
      if (std::fabs(across) > 0.5 * h || along < -1.5 * h) {
        FText += QLatin1StringView("\r\n");
        FCharIndex.push_back(-1);
        FCharIndex.push_back(-1);
      } else if (along > 0.15 * h && !p.Text.endsWith(QLatin1Char(' ')) && !c.Text.startsWith(QLatin1Char(' '))) {
        FText += QLatin1Char(' ');
        FCharIndex.push_back(-1);
      }
    }
    FText += c.Text;
    FCharIndex.insert(FCharIndex.end(), size_t(c.Text.size()), int32_t(i));
  }
}

// Gives one upright box per line touched by a range of text units. Inserted spaces do not split a
// box; inserted line breaks do.
std::vector<TpdfQuad> TpdfPageText::QuadsFor(int32_t AStart, int32_t ALength) const
{
  std::vector<TpdfQuad> quads;
  const int64_t from = std::max<int64_t>(AStart, 0);
  // The end is computed from the unclamped start, so start -2 with length 5 covers units 0 to 2.
  // The sum is done in 64 bits so that it cannot overflow.
  const int64_t to = std::min<int64_t>(int64_t(AStart) + ALength, int64_t(FCharIndex.size()));
  bool open = false;
  TpdfRect run;
  int32_t previous = -1;
  for (int64_t pos = from; pos < to; ++pos) {
    const int32_t index = FCharIndex[size_t(pos)];
    if (index < 0) {
      const QChar ch = FText[qsizetype(pos)];
      if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
        if (open) quads.push_back(TpdfQuad::FromRect(run));
        open = false;
      }
      continue;
    }
    // Further units of the same character, as in a ligature, add nothing to the box.
    if (index == previous && open) continue;
    previous = index;
    const TpdfRect bounds = FChars[size_t(index)].Quad.Bounds();
    run = open ? UnionRect(run, bounds) : bounds;
    open = true;
  }
  if (open) quads.push_back(TpdfQuad::FromRect(run));
  return quads;
}

std::vector<TpdfTextMatch> TpdfPageText::Find(const QString &ASearch, bool ACaseSensitive) const
{
  std::vector<TpdfTextMatch> matches;
  if (ASearch.isEmpty()) return matches;
  QString text = FText;
  static const QString lineBreak = QStringLiteral("\r\n");
  // A line break is swapped for a space and a NUL, two units for two, so that positions found here
  // are also valid in FText and FCharIndex.
  static const QString blankNul = QString(QLatin1Char(' ')) + QChar(0);
  text.replace(lineBreak, blankNul);
  QString search = ASearch;
  if (!ACaseSensitive) {
    // Unit by unit, so that positions stay aligned with the character index.
    for (QChar &ch : text) ch = ch.toLower();
    for (QChar &ch : search) ch = ch.toLower();
  }
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(search, from, Qt::CaseSensitive);
    if (at < 0) break;
    TpdfTextMatch m;
    m.Start = int32_t(at);
    m.Length = int32_t(search.size());
    m.Quads = QuadsFor(m.Start, m.Length);
    matches.push_back(std::move(m));
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
    from = at + search.size();
  }
  return matches;
}

// Returns an index into Chars(), not a position in the text. Where boxes overlap, the character
// drawn first wins; edges count as inside.
int32_t TpdfPageText::CharAt(const TpdfPoint &P) const
{
  for (size_t i = 0; i < FChars.size(); ++i)
    if (RectHolds(FChars[i].Quad.Bounds(), P)) return int32_t(i);
  return -1;
}

// Takes characters whose box centre lies in R, so one that is merely grazed stays out. It adds
// line breaks but no inferred spaces, and therefore can differ from the same passage in Text().
QString TpdfPageText::TextInRect(const TpdfRect &R) const
{
  QString out;
  const TpdfTextChar *previous = nullptr;
  for (const TpdfTextChar &c : FChars) {
    const TpdfRect b = c.Quad.Bounds();
    const TpdfPoint centre{(b.Left + b.Right) / 2, (b.Bottom + b.Top) / 2};
    if (!RectHolds(R, centre)) continue;
    // Compared with the last character accepted, not the last one drawn: with a box 10 high, a
    // baseline shift over 5 starts a new line.
    if (previous && std::fabs(c.Origin.Y - previous->Origin.Y) > b.Height() / 2) out += QLatin1StringView("\r\n");
    out += c.Text;
    previous = &c;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TpdfTextExtractor

TpdfTextExtractor::TpdfTextExtractor(TpdfDocument *ADocument, TpdfFontCache *AFonts)
    : FDocument(ADocument), FFonts(AFonts), FOwnsFonts(AFonts == nullptr)
{
  if (FOwnsFonts) FFonts = new TpdfFontCache(ADocument);
}

TpdfTextExtractor::~TpdfTextExtractor()
{
  // A cache passed in by the caller stays alive and can serve several extractors.
  if (FOwnsFonts) delete FFonts;
}

// A new walker for each call, so state, operator index and limits start afresh for every page. It
// writes straight into the result's character list.
std::unique_ptr<TpdfPageText> TpdfTextExtractor::Extract(TpdfPage *APage)
{
  auto text = std::make_unique<TpdfPageText>();
  {
    TWalker walker(FDocument, FFonts, text->FChars);
    walker.Interpret(APage->ContentData(), APage->Resources());
  }
  text->BuildText();
  return text;
}

// Interprets the page anew on each call; callers that also need positions should keep the result
// of Extract.
QString TpdfTextExtractor::PageText(TpdfPage *APage) { return Extract(APage)->Text(); }

} // namespace kivPdf
