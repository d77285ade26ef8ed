#pragma once
// The report engine's one value type (TkrValue) and its small expression language: a parser
// that builds a tree once, an evaluator that asks an abstract context for names and
// aggregates, and KrExpandText for the bracketed fields of texts. Pure computation; the
// report format settings are built once and only read.
//
// Hostile input: expressions come from stored reports, so the tree depth is bounded
// (KrMaxExpressionDepth) and every integer and decimal operation is defined for all inputs
// (integer arithmetic wraps, decimal overflow raises).
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct TFormatSettings;

namespace kivReport {

KIV_DECLARE_EXCEPTION(EkrExpressionError, Exception)

enum class TkrValueKind { vkNull, vkBool, vkInt, vkDecimal, vkFloat, vkString, vkDate };

using TkrDecimal = TCurrency;

struct TkrValue {
  TkrValueKind Kind = TkrValueKind::vkNull;
  bool B = false;
  int64_t I = 0;
  TkrDecimal D;
  double F = 0;
  QString S;
  TDateTime T = 0;

  static TkrValue Null() { return {}; }
  static TkrValue FromBool(bool AValue);
  static TkrValue FromInt(int64_t AValue);
  static TkrValue FromDecimal(TkrDecimal AValue);
  static TkrValue FromFloat(double AValue);
  static TkrValue FromString(const QString &AValue);
  static TkrValue FromDate(TDateTime AValue);

  bool IsNull() const { return Kind == TkrValueKind::vkNull; }
  bool IsNumeric() const
  {
    return Kind == TkrValueKind::vkInt || Kind == TkrValueKind::vkDecimal || Kind == TkrValueKind::vkFloat;
  }
  bool AsBool() const;
  int64_t AsInt() const;
  TkrDecimal AsDecimal() const;
  double AsFloat() const;
  TDateTime AsDate() const;
  QString AsText() const;
};

// The format settings values are written with: those of the rendering running on this thread
// (see TkrFormatScope), else the report default of German separators and date order with
// invariant (English) month and day names.
TFormatSettings KrFormatSettings();
const TFormatSettings &KrFormatSettingsRef();
// The report default alone. Texts from data sources and dates written in expressions are read
// with it whatever language a rendering writes in.
const TFormatSettings &KrDefaultFormatSettings();
// The settings a document in language ACode ("en", "es", "fr"; anything else the default) is
// written with: that language's decimal and thousands separators, date order and names.
TFormatSettings KrFormatSettingsForLanguage(const QString &ACode);

// Makes ASettings the format of every value written on this thread while the scope lives (one
// rendering), and puts back the one before. A null pointer keeps the current settings. Each
// rendering runs on one thread, so renderings in other languages on other threads do not meet.
class TkrFormatScope {
public:
  explicit TkrFormatScope(const TFormatSettings *ASettings);
  ~TkrFormatScope();
  TkrFormatScope(const TkrFormatScope &) = delete;
  TkrFormatScope &operator=(const TkrFormatScope &) = delete;

private:
  const TFormatSettings *FBefore;
};

int KrCompareValues(const TkrValue &A, const TkrValue &B);
QString KrFormatValue(const TkrValue &AValue, const QString &AFormat);

// Longest display format for numbers the formatter accepts.
constexpr int KrMaxNumberFormatLength = 224;
// Deepest expression tree the parser builds; deeper input is refused as too nested.
constexpr int KrMaxExpressionDepth = 1000;

enum class TkrAggregate { agSum, agCount, agAvg, agMin, agMax };

class TkrExpressionContext;

class TkrExprNode {
public:
  virtual ~TkrExprNode() = default;
  virtual TkrValue Evaluate(TkrExpressionContext *AContext) const = 0;
  virtual void CollectNames(QStringList &AList) const {}
  virtual bool HasAggregate() const { return false; }
  // Depth of the subtree (a leaf is 1); the parser uses it to bound nesting.
  int Depth = 1;
};
using TkrExprNodePtr = std::unique_ptr<TkrExprNode>;

class TConstNode final : public TkrExprNode {
public:
  explicit TConstNode(TkrValue AValue) : Value(std::move(AValue)) {}
  TkrValue Evaluate(TkrExpressionContext *AContext) const override { return Value; }
  TkrValue Value;
};

class TNameNode final : public TkrExprNode {
public:
  explicit TNameNode(QString AName) : Name(std::move(AName)) {}
  TkrValue Evaluate(TkrExpressionContext *AContext) const override;
  void CollectNames(QStringList &AList) const override;
  QString Name;
};

class TUnaryNode final : public TkrExprNode {
public:
  TUnaryNode(QString AOp, TkrExprNodePtr AArg);
  TkrValue Evaluate(TkrExpressionContext *AContext) const override;
  void CollectNames(QStringList &AList) const override { Arg->CollectNames(AList); }
  bool HasAggregate() const override { return Arg->HasAggregate(); }
  QString Op;
  TkrExprNodePtr Arg;
};

class TBinaryNode final : public TkrExprNode {
public:
  TBinaryNode(QString AOp, TkrExprNodePtr ALeft, TkrExprNodePtr ARight);
  TkrValue Evaluate(TkrExpressionContext *AContext) const override;
  void CollectNames(QStringList &AList) const override;
  bool HasAggregate() const override { return Left->HasAggregate() || Right->HasAggregate(); }
  QString Op;
  TkrExprNodePtr Left, Right;
};

class TCallNode final : public TkrExprNode {
public:
  explicit TCallNode(QString AName) : Name(std::move(AName)) {}
  TkrValue Evaluate(TkrExpressionContext *AContext) const override;
  void CollectNames(QStringList &AList) const override;
  bool HasAggregate() const override;
  QString Name;
  std::vector<TkrExprNodePtr> Args;
};

class TkrExpressionContext {
public:
  virtual ~TkrExpressionContext() = default;
  virtual bool ResolveName(const QString &AName, TkrValue &AValue) = 0;
  // AArg is the unevaluated argument, or nullptr for COUNT().
  virtual bool Aggregate(TkrAggregate AKind, const TkrExprNode *AArg, TkrValue &AValue)
  {
    AValue = TkrValue::Null();
    return false;
  }
  // The carry-over of a page header or footer: CARRYSUM(x) sums x over every row of the page's
  // data laid out before the band, HASCARRY() tells whether there is a carry-over at all (rows
  // were laid out before and more follow). False outside a page header or footer.
  virtual bool CarrySum(const TkrExprNode *AArg, TkrValue &AValue)
  {
    AValue = TkrValue::Null();
    return false;
  }
  virtual bool HasCarry(bool &AValue)
  {
    AValue = false;
    return false;
  }
};

class TkrExpression {
public:
  // Raises EkrExpressionError with the parser's message when AText is no expression.
  explicit TkrExpression(const QString &AText);
  ~TkrExpression();
  TkrExpression(const TkrExpression &) = delete;
  TkrExpression &operator=(const TkrExpression &) = delete;

  TkrValue Evaluate(TkrExpressionContext *AContext) const;
  bool HasAggregate() const { return FRoot->HasAggregate(); }
  void CollectNames(QStringList &AList) const { FRoot->CollectNames(AList); }
  const QString &Text() const { return FText; }
  const TkrExprNode *Root() const { return FRoot.get(); }

private:
  TkrExprNodePtr FRoot;
  QString FText;
};

struct TkrTextPart {
  bool IsExpression = false;
  QString Text;
};

// Splits a text into literal parts and bracketed expression parts ("[[" is a literal "[").
std::vector<TkrTextPart> KrSplitTextParts(const QString &AText);
// The text with each field replaced by its formatted value; a failing field stays as written
// and adds "[field]: message" to AWarnings (which may be null).
QString KrExpandText(const QString &AText, TkrExpressionContext *AContext, const QString &AFormat,
                     QStringList *AWarnings);

// A data source, field or other name written so that the expression lexer reads it back as one
// name: bare when the lexer takes it as a plain name part (a letter or "_" first, then letters,
// digits or "_"), otherwise enclosed in backticks. A name that itself holds a backtick cannot be
// written at all (the lexer has no escape inside backticks); it is enclosed like the others.
QString KrQuoteIdentifier(const QString &AName);

} // namespace kivReport
