#pragma once
// Static expansion of folded local arrays and objects: every use of a local collection in an
// expression text is rewritten into plain expression text over its element texts (an index
// becomes the element, `length` a count, `some` an || chain, a map/filter/slice chain with a
// terminal one expression), so the evaluator runs it without any array value. One unsupported
// use fails the whole rewrite.
//
// A collection is a list of element texts: an array's elements in order, or an object as the
// object marker followed by key and value texts alternating (see kivHtml.ScriptFolding.h).
// Generated texts parenthesise every inserted operand. Each generated piece and the whole result
// are at most KScriptFoldedTextMaxLength characters; a matcher over it declines.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivHtml {

enum class TStaticPipelineStepKind : uint8_t { spsTransform = 0, spsSlice = 1 };

// One parsed step of a chain; a chain holds at most 4 (at most 2 transforms, 2 slices).
struct TStaticPipelineStep {
  TStaticPipelineStepKind Kind = TStaticPipelineStepKind::spsTransform;
  QString TransformName;  // "map" or "filter"
  QString ValueName;
  QString IndexName;  // empty when absent
  QString CallbackExpression;
  int64_t SliceStart = 0;
  bool SliceHasEnd = false;
  int64_t SliceEnd = 0;
};

// False (AResult empty) for an empty name or any use of the name that is no supported form.
bool ExpandLocalCollectionReferences(const QString &AText, const QString &AName, const QStringList &AElements,
                                     bool AAllowObjectBuiltins, QString &AResult);

// A quoted string without template syntax, a decimal number, true, false, null or undefined.
bool IsScriptSimpleLiteral(const QString &AText);

// The text builders of the pipelines: the position element i has among those passing the
// conditions ((0+((C_0)?1:0)+...)), and whether any element before i passed ((false||(C_0)...)).
QString FilteredPositionExpression(const QStringList &AConditions, int AIndex);
QString AnyConditionExpression(const QStringList &AConditions, int AIndex);
QString JoinElementExpression(const QString &AText);

} // namespace kivHtml
