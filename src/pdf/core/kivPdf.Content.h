#pragma once
// Page content streams as operators: a builder that writes one operator per line, and a parser
// that splits decoded content bytes back into operators with their operands (inline images
// included). Neither interprets the graphics state.
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Types.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfLexer;
class TpdfParser;

class TpdfContentBuilder {
public:
  TpdfContentBuilder() = default;

  // A copy of what was written so far.
  QByteArray Bytes() const { return FData; }
  void Clear() { FData.clear(); }

  // Raw content; a missing final line feed is added so the next operator starts on its own line.
  void Append(const QByteArray &ABytes);

  void SaveState();
  void RestoreState();
  void Transform(const TpdfMatrix &M);
  void LineWidth(double AWidth);
  void LineCap(int ACap);
  void LineJoin(int AJoin);
  void Dash(const std::vector<double> &APattern, double APhase);
  void GState(const QString &AName);
  void FillRGB(double R, double G, double B);
  void StrokeRGB(double R, double G, double B);
  void FillGray(double G);
  void StrokeGray(double G);
  void FillCMYK(double C, double M, double Y, double K);
  void StrokeCMYK(double C, double M, double Y, double K);
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void ClosePath();
  void Rect(double X, double Y, double W, double H);
  void Ellipse(double X, double Y, double W, double H);
  void Fill();
  void FillEvenOdd();
  void Stroke();
  void FillStroke();
  void ClipRect(double X, double Y, double W, double H);
  void EndPath();
  void BeginText();
  void EndText();
  void Font(const QString &AName, double ASize);
  void TextMatrix(const TpdfMatrix &M);
  void TextPos(double X, double Y);
  void CharSpacing(double AValue);
  void WordSpacing(double AValue);
  void Leading(double AValue);
  void TextRise(double AValue);
  void HorizontalScaling(double APercent);
  void RenderMode(int AMode);
  void ShowBytes(const QByteArray &ABytes);
  void ShowLiteral(const QByteArray &ABytes);
  void NextLine();
  void DrawXObject(const QString &AName);
  void BeginMarked(const QString &ATag);
  void BeginMarkedProps(const QString &ATag, const QString &AProps);
  void EndMarked();
  void Comment(const QString &AText);

private:
  void Num(double AValue);
  void NameOperand(const QString &AName);
  void Op(const char *AOperator);
  QByteArray FData;
};

// More operands than this before one operator are dropped (oldest kept): no operator takes more
// than a handful, so a longer run is garbage that must not grow memory without bound.
constexpr int PdfMaxContentOperands = 4096;

class TpdfContentParser {
public:
  explicit TpdfContentParser(const QByteArray &AData);
  ~TpdfContentParser();
  TpdfContentParser(const TpdfContentParser &) = delete;
  TpdfContentParser &operator=(const TpdfContentParser &) = delete;

  // The next operator; false at the end of the data (operands read before it stay in Operands).
  bool Next(QString &AOperator);

  const std::vector<TpdfObjectPtr> &Operands() const { return FOperands; }
  int OperandCount() const { return static_cast<int>(FOperands.size()); }
  TpdfObject *Operand(int AIndex) const
  {
    return AIndex >= 0 && AIndex < OperandCount() ? FOperands[size_t(AIndex)].get() : nullptr;
  }
  int64_t OpStart() const { return FOpStart; }
  int64_t OpEnd() const { return FOpEnd; }

  double Number(int AIndex, double ADefault) const;
  QString Name(int AIndex) const;

private:
  void AddOperand(TpdfObjectPtr AObject);
  TpdfObjectPtr ReadInlineImage();

  std::unique_ptr<TpdfLexer> FLexer;
  std::unique_ptr<TpdfParser> FParser;
  std::vector<TpdfObjectPtr> FOperands;
  int64_t FOpStart = 0;
  int64_t FOpEnd = 0;
};

} // namespace kivPdf
