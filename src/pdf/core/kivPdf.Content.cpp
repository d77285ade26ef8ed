/*
 * Turns drawing calls into PDF operator text and splits such text back into operators with their
 * operands. Writing appends operands, an operator and a line feed to one byte buffer; nothing
 * checks nesting or order, so the caller has to balance q with Q and BT with ET. When reading,
 * simple tokens become operand objects directly, while arrays and dictionaries go to a parser that
 * works on the same lexer. Lexer and parser share one read position, which is why the code rewinds
 * or advances it when handing over between them.
 */
#include "pdf/core/kivPdf.Content.h"

#include "pdf/core/kivPdf.Parser.h"

namespace kivPdf {

// ---------------------------------------------------------------------------------------------
// TpdfContentBuilder

void TpdfContentBuilder::Num(double AValue)
{
  // The trailing space separates operands, so a caller can go on with another number or the
  // operator without adding one.
  FData += PdfFormatReal(AValue).toLatin1();
  FData += ' ';
}

// The name is passed without its slash and escaped first, because a raw space or delimiter inside
// it would end the name token early.
void TpdfContentBuilder::NameOperand(const QString &AName)
{
  FData += '/';
  FData += PdfAsciiBytes(PdfEscapeName(AName));
  FData += ' ';
}

void TpdfContentBuilder::Op(const char *AOperator)
{
  FData += AOperator;
  FData += '\n';
}

void TpdfContentBuilder::Append(const QByteArray &ABytes)
{
  // Without this return, empty input would fail the endsWith test and leave a blank line.
  if (ABytes.isEmpty()) return;
  FData += ABytes;
  if (!ABytes.endsWith('\n')) FData += '\n';
}

// No depth is counted here: a SaveState without its RestoreState lets the changed state leak into
// later content.
void TpdfContentBuilder::SaveState() { Op("q"); }
void TpdfContentBuilder::RestoreState() { Op("Q"); }

void TpdfContentBuilder::Transform(const TpdfMatrix &M)
{
  // The comma operator runs left to right, so the values land in the order A B C D E F that cm
  // reads.
  Num(M.A), Num(M.B), Num(M.C), Num(M.D), Num(M.E), Num(M.F);
  Op("cm");
}

void TpdfContentBuilder::LineWidth(double AWidth) { Num(AWidth), Op("w"); }
void TpdfContentBuilder::LineCap(int ACap) { Num(ACap), Op("J"); }
void TpdfContentBuilder::LineJoin(int AJoin) { Num(AJoin), Op("j"); }

void TpdfContentBuilder::Dash(const std::vector<double> &APattern, double APhase)
{
  // A pattern {a, b} gives [a b], then the phase and d. An empty pattern gives [], which PDF reads
  // as a solid line.
  FData += '[';
  for (size_t i = 0; i < APattern.size(); ++i) {
    if (i > 0) FData += ' ';
    FData += PdfFormatReal(APattern[i]).toLatin1();
  }
  FData += "] ";
  Num(APhase);
  Op("d");
}

// The name is only written, not looked up; it has to exist in the resources that go with this
// content.
void TpdfContentBuilder::GState(const QString &AName) { NameOperand(AName), Op("gs"); }
void TpdfContentBuilder::FillRGB(double R, double G, double B) { Num(R), Num(G), Num(B), Op("rg"); }
void TpdfContentBuilder::StrokeRGB(double R, double G, double B) { Num(R), Num(G), Num(B), Op("RG"); }
void TpdfContentBuilder::FillGray(double G) { Num(G), Op("g"); }
void TpdfContentBuilder::StrokeGray(double G) { Num(G), Op("G"); }
void TpdfContentBuilder::FillCMYK(double C, double M, double Y, double K) { Num(C), Num(M), Num(Y), Num(K), Op("k"); }
void TpdfContentBuilder::StrokeCMYK(double C, double M, double Y, double K) { Num(C), Num(M), Num(Y), Num(K), Op("K"); }
void TpdfContentBuilder::MoveTo(double X, double Y) { Num(X), Num(Y), Op("m"); }
void TpdfContentBuilder::LineTo(double X, double Y) { Num(X), Num(Y), Op("l"); }

void TpdfContentBuilder::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3)
{
  Num(X1), Num(Y1), Num(X2), Num(Y2), Num(X3), Num(Y3);
  Op("c");
}

void TpdfContentBuilder::ClosePath() { Op("h"); }
void TpdfContentBuilder::Rect(double X, double Y, double W, double H) { Num(X), Num(Y), Num(W), Num(H), Op("re"); }

void TpdfContentBuilder::Ellipse(double X, double Y, double W, double H)
{
  // Four cubic quarter arcs; k is the usual control-point distance for a circle quadrant.
  const double k = 0.5522847498;
  // With X = 0, Y = 0, W = 200, H = 100 this gives rx = 100, ry = 50 and the centre (100, 50). The
  // path starts at the right end (200, 50); the first arc reaches the top (100, 100) through the
  // control points (200, 77.6) and (155.2, 100). The other arcs go on counterclockwise back to the
  // start.
  const double rx = W / 2, ry = H / 2, cx = X + rx, cy = Y + ry;
  MoveTo(cx + rx, cy);
  CurveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  CurveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  CurveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  CurveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  // The last arc already ends at the start point; closing makes a stroke join there instead of
  // ending in two line caps.
  ClosePath();
}

void TpdfContentBuilder::Fill() { Op("f"); }
void TpdfContentBuilder::FillEvenOdd() { Op("f*"); }
void TpdfContentBuilder::Stroke() { Op("S"); }
void TpdfContentBuilder::FillStroke() { Op("B"); }

void TpdfContentBuilder::ClipRect(double X, double Y, double W, double H)
{
  Rect(X, Y, W, H);
  // W only marks the path for clipping, and n then ends it without painting, so the rectangle
  // itself stays invisible. A clip can only shrink the area; to undo it, wrap it in SaveState and
  // RestoreState.
  Op("W n");
}

void TpdfContentBuilder::EndPath() { Op("n"); }
void TpdfContentBuilder::BeginText() { Op("BT"); }
void TpdfContentBuilder::EndText() { Op("ET"); }
void TpdfContentBuilder::Font(const QString &AName, double ASize) { NameOperand(AName), Num(ASize), Op("Tf"); }

void TpdfContentBuilder::TextMatrix(const TpdfMatrix &M)
{
  Num(M.A), Num(M.B), Num(M.C), Num(M.D), Num(M.E), Num(M.F);
  Op("Tm");
}

void TpdfContentBuilder::TextPos(double X, double Y) { Num(X), Num(Y), Op("Td"); }
void TpdfContentBuilder::CharSpacing(double AValue) { Num(AValue), Op("Tc"); }
void TpdfContentBuilder::WordSpacing(double AValue) { Num(AValue), Op("Tw"); }
void TpdfContentBuilder::Leading(double AValue) { Num(AValue), Op("TL"); }
void TpdfContentBuilder::TextRise(double AValue) { Num(AValue), Op("Ts"); }
// 100 is the normal width; passing 1 would squeeze the text to a hundredth.
void TpdfContentBuilder::HorizontalScaling(double APercent) { Num(APercent), Op("Tz"); }
void TpdfContentBuilder::RenderMode(int AMode) { Num(AMode), Op("Tr"); }

void TpdfContentBuilder::ShowBytes(const QByteArray &ABytes)
{
  // Hex digits need no escaping, so parentheses, backslashes and zero bytes pass through, at two
  // characters per byte: the bytes 41 0A become <410A>.
  FData += '<';
  FData += ABytes.toHex().toUpper();
  FData += "> ";
  Op("Tj");
}

void TpdfContentBuilder::ShowLiteral(const QByteArray &ABytes)
{
  FData += TpdfString(ABytes).ToPdfBytes();
  FData += ' ';
  Op("Tj");
}

void TpdfContentBuilder::NextLine() { Op("T*"); }
void TpdfContentBuilder::DrawXObject(const QString &AName) { NameOperand(AName), Op("Do"); }
void TpdfContentBuilder::BeginMarked(const QString &ATag) { NameOperand(ATag), Op("BMC"); }

void TpdfContentBuilder::BeginMarkedProps(const QString &ATag, const QString &AProps)
{
  // Both operands are names: AProps refers to an entry in the Properties resources, not to an
  // inline dictionary.
  NameOperand(ATag), NameOperand(AProps);
  Op("BDC");
}

void TpdfContentBuilder::EndMarked() { Op("EMC"); }

void TpdfContentBuilder::Comment(const QString &AText)
{
  QString text = AText;
  // A PDF comment runs to the end of its line, so a line break in the text would let the rest be
  // read as operators.
  text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  FData += "% ";
  FData += PdfAsciiBytes(text);
  FData += '\n';
}

// ---------------------------------------------------------------------------------------------
// TpdfContentParser

TpdfContentParser::TpdfContentParser(const QByteArray &AData)
    : FLexer(std::make_unique<TpdfLexer>(AData)), FParser(std::make_unique<TpdfParser>(FLexer.get()))
{
  FLexer->SetNumberText(false);
  FOperands.reserve(8);
}

// Defined here because the header only forward-declares the lexer and parser, and unique_ptr needs
// the complete types to delete them.
TpdfContentParser::~TpdfContentParser() = default;

void TpdfContentParser::AddOperand(TpdfObjectPtr AObject)
{
  // Absent objects are not stored, so a valid index does not lead to a null operand. Past the
  // limit the new object is freed on return.
  if (!AObject) return;
  if (static_cast<int>(FOperands.size()) >= PdfMaxContentOperands) return;
  FOperands.push_back(std::move(AObject));
}

bool TpdfContentParser::Next(QString &AOperator)
{
  // This destroys the operands of the previous call, so pointers taken from Operand must not be
  // kept across calls. FOpStart is read before the first token and thus includes white space ahead
  // of it.
  FOperands.clear();
  FOpStart = FLexer->Position();
  TpdfToken t;
  for (;;) {
    FLexer->NextToken(t);
    switch (t.Kind) {
    case TpdfTokenKind::tkEof:
      return false;
    case TpdfTokenKind::tkKeyword:
      if (t.Text == QLatin1StringView("true")) {
        AddOperand(std::make_unique<TpdfBool>(true));
        continue;
      }
      if (t.Text == QLatin1StringView("false")) {
        AddOperand(std::make_unique<TpdfBool>(false));
        continue;
      }
      if (t.Text == QLatin1StringView("null")) {
        AddOperand(std::make_unique<TpdfNull>());
        continue;
      }
      // "n g R" is one reference operand. Numbers are read without look-ahead, so the two
      // integers are joined here when the keyword R follows them.
      if (t.Text == QLatin1StringView("R") && FOperands.size() >= 2) {
        // For "12 0 R" these are 12 and 0. Unless both are non-negative integers within int32, R
        // falls through and is reported as an operator.
        auto *num = PdfAs<TpdfNumber>(FOperands[FOperands.size() - 2].get());
        auto *gen = PdfAs<TpdfNumber>(FOperands.back().get());
        if (num && gen && num->IsInt() && gen->IsInt() && num->IntValue() >= 0 && gen->IntValue() >= 0 &&
            num->IntValue() <= INT32_MAX && gen->IntValue() <= INT32_MAX) {
          auto ref = std::make_unique<TpdfRef>(int32_t(num->IntValue()), int32_t(gen->IntValue()));
          // The generation goes and the reference takes the slot of the object number, so two
          // operands become one.
          FOperands.pop_back();
          FOperands.back() = std::move(ref);
          continue;
        }
      }
      AOperator = t.Text;
      // ReadInlineImage moves the lexer on past the image, so FOpEnd is read only after it and the
      // span covers dictionary and data.
      if (t.Text == QLatin1StringView("BI")) AddOperand(ReadInlineImage());
      FOpEnd = FLexer->Position();
      return true;
    case TpdfTokenKind::tkNumber:
      AddOperand(t.IsInt ? TpdfNumber::CreateInt(t.IntValue) : TpdfNumber::CreateReal(t.RealValue));
      continue;
    case TpdfTokenKind::tkString:
      AddOperand(std::make_unique<TpdfString>(t.Bytes, false));
      continue;
    case TpdfTokenKind::tkHexString:
      AddOperand(std::make_unique<TpdfString>(t.Bytes, true));
      continue;
    case TpdfTokenKind::tkName:
      AddOperand(std::make_unique<TpdfName>(t.Text));
      continue;
    case TpdfTokenKind::tkArrayStart:
    case TpdfTokenKind::tkDictStart: {
      // The opening bracket is already consumed, so the lexer goes back for the parser to see it.
      // If the parser then makes no progress, the position is forced one byte on; otherwise this
      // loop would meet the same bracket forever.
      FLexer->SetPosition(t.Start);
      TpdfObjectPtr obj = FParser->ParseObject();
      // A dictionary followed by "stream" would make the parser take raw bytes; that cannot
      // happen in content, but a stream operand would be harmless anyway.
      if (FLexer->Position() <= t.Start) FLexer->SetPosition(t.Start + 1);
      AddOperand(std::move(obj));
      continue;
    }
    default: // ] >> { } on their own
      continue;
    }
  }
}

double TpdfContentParser::Number(int AIndex, double ADefault) const
{
  const auto *n = PdfAs<TpdfNumber>(Operand(AIndex));
  return n ? n->Value() : ADefault;
}

QString TpdfContentParser::Name(int AIndex) const
{
  const auto *n = PdfAs<TpdfName>(Operand(AIndex));
  return n ? n->Value() : QString();
}

namespace {

// The short key wins, and the long one is tried only when the short is absent. A real value is cut
// toward zero, so 8.7 gives 8; a value that is not a number gives ADefault.
int64_t DictInt(const TpdfDict &ADict, const char *AShort, const char *ALong, int64_t ADefault)
{
  const TpdfObject *o = ADict.Get(QLatin1StringView(AShort));
  if (!o) o = ADict.Get(QLatin1StringView(ALong));
  const auto *n = PdfAs<TpdfNumber>(o);
  return n ? static_cast<int64_t>(n->Value()) : ADefault;
}

// Accepts EI only as a word of its own, since image bytes can contain the pair by chance: "xEI "
// and " EIx" are refused. At AStart nothing needs to precede it, and the end of the data may
// follow it.
bool IsEIAt(const QByteArray &AData, int64_t APos, int64_t AStart)
{
  const int64_t size = AData.size();
  const char *buf = AData.constData();
  if (APos + 2 > size || buf[APos] != 'E' || buf[APos + 1] != 'I') return false;
  if (APos > AStart && !TpdfLexer::IsWhite(uint8_t(buf[APos - 1]))) return false;
  if (APos + 2 == size) return true;
  const uint8_t after = uint8_t(buf[APos + 2]);
  return TpdfLexer::IsWhite(after) || TpdfLexer::IsDelimiter(after);
}

} // namespace

// Reads the key and value pairs up to ID, finds where the image bytes end, and returns both as one
// stream object with the lexer placed after EI.
TpdfObjectPtr TpdfContentParser::ReadInlineImage()
{
  auto dict = std::make_unique<TpdfDict>();
  const QByteArray &data = FLexer->Data();
  const int64_t size = data.size();
  const char *buf = data.constData();
  TpdfToken t;
  for (;;) {
    FLexer->NextToken(t);
    if (t.Kind == TpdfTokenKind::tkEof || t.IsKeyword("ID")) break;
    if (t.Kind != TpdfTokenKind::tkName) continue;
    const QString key = t.Text;
    FLexer->NextToken(t);
    // A key directly followed by ID has no value; parsing on would swallow ID and run into the
    // image bytes.
    if (t.Kind == TpdfTokenKind::tkEof || t.IsKeyword("ID")) break;
    FLexer->SetPosition(t.Start);
    TpdfObjectPtr value = FParser->ParseObject();
    if (FLexer->Position() <= t.Start) FLexer->SetPosition(t.Start + 1);
    if (value && value->Kind() != TpdfObjectKind::okNull) dict->Put(key, std::move(value));
  }

  int64_t start = FLexer->Position();
  if (start > size) start = size;
  // Exactly one white-space byte separates ID from the data; skipping more could eat image bytes
  // that look like blanks.
  if (start < size && TpdfLexer::IsWhite(uint8_t(buf[start]))) ++start;

  int64_t end = -1;
  // Without a filter the length follows from the dictionary, which is more reliable than searching
  // for EI in binary data.
  if (!dict->Has(QStringLiteral("F")) && !dict->Has(QStringLiteral("Filter"))) {
    const int64_t width = DictInt(*dict, "W", "Width", 0);
    const int64_t height = DictInt(*dict, "H", "Height", 0);
    int64_t bits = DictInt(*dict, "BPC", "BitsPerComponent", 1);
    const TpdfObject *csObj = dict->Get(QStringLiteral("CS"));
    if (!csObj) csObj = dict->Get(QStringLiteral("ColorSpace"));
    const auto *csName = PdfAs<TpdfName>(csObj);
    // No colour space at all counts as gray. Arrays and other names keep one component; if that is
    // wrong, the EI test below normally fails and the search takes over.
    const QString cs = csName ? csName->Value() : (csObj ? QString() : QStringLiteral("G"));
    int64_t comps = 1;
    if (cs == QLatin1StringView("RGB") || cs == QLatin1StringView("DeviceRGB")) comps = 3;
    else if (cs == QLatin1StringView("CMYK") || cs == QLatin1StringView("DeviceCMYK")) comps = 4;
    const TpdfObject *imObj = dict->Get(QStringLiteral("IM"));
    if (!imObj) imObj = dict->Get(QStringLiteral("ImageMask"));
    if (const auto *im = PdfAs<TpdfBool>(imObj); im && im->Value()) bits = 1, comps = 1;
    // Bounded factors: hostile sizes must not overflow into a small or negative length.
    if (width > 0 && height > 0 && width < (int64_t(1) << 24) && height < (int64_t(1) << 24) && bits > 0 &&
        bits <= 32) {
      // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, so 3 rows
      // take 6. With the limits above the product stays below 2^52.
      const int64_t length = height * ((width * comps * bits + 7) / 8);
      if (length <= size - start) {
        int64_t p = start + length;
        while (p < size && TpdfLexer::IsWhite(uint8_t(buf[p]))) ++p;
        // The computed length counts only if EI follows it after optional white space.
        if (p + 1 < size && buf[p] == 'E' && buf[p + 1] == 'I') end = start + length;
      }
    }
  }
  if (end < 0) {
    // If no EI is found, the image takes the rest of the data.
    end = size;
    for (int64_t p = PdfFindBytes(data, QByteArrayLiteral("EI"), start); p >= 0;
         p = PdfFindBytes(data, QByteArrayLiteral("EI"), p + 1)) {
      if (IsEIAt(data, p, start)) {
        end = p;
        break;
      }
    }
    // One white-space byte before EI is a separator and not part of the image.
    if (end > start && TpdfLexer::IsWhite(uint8_t(buf[end - 1]))) --end;
  }
  auto image = std::make_unique<TpdfStream>(std::move(dict), data.mid(start, end - start));
  // The search starts at the end of the image, so an EI inside its bytes is not mistaken for the
  // closing one.
  const int64_t ei = PdfFindBytes(data, QByteArrayLiteral("EI"), end);
  FLexer->SetPosition(ei >= 0 ? ei + 2 : size);
  return image;
}

} // namespace kivPdf
