#pragma once
// Folded locals of a helper body: every local a helper declares lives only as expression text
// (a scalar) or as a list of element texts (a collection), and later text has the names
// replaced by those texts. Declarations and assignments are folded into the tables
// all-or-nothing: a statement that cannot be folded leaves every table as it was.
//
// Nothing here runs script: the output is text for the closed expression evaluator. Every text
// produced here is at most KScriptFoldedTextMaxLength characters; beyond it the result is the
// unsupported-local marker (or a refusal), so a chain of doubling declarations stops early
// instead of growing to gigabytes.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace kivHtml {

inline constexpr qsizetype KScriptFoldedTextMaxLength = 65536;
inline constexpr int KScriptFoldedCollectionMaxItems = 256;

inline const QString KScriptObjectRestMarker = QStringLiteral("#kvb-object-rest#");
inline const QString KScriptStaticPipelineMarker = QStringLiteral("#kvb-static-pipeline#");
inline const QString KScriptUnsupportedLocalMarker = QStringLiteral("__kvb_unsupported_local_rest_reference__");

// A dictionary that enumerates its keys in insertion order (replacing a value keeps the key's
// place), so every pass over the tables is deterministic.
template <typename V>
class TScriptOrderedTable {
public:
  bool Contains(const QString &AKey) const { return FIndex.contains(AKey); }
  // Position in insertion order, -1 when absent.
  qsizetype IndexOf(const QString &AKey) const { return FIndex.value(AKey, -1); }
  const V *Find(const QString &AKey) const
  {
    const auto it = FIndex.constFind(AKey);
    return it == FIndex.cend() ? nullptr : &FItems[size_t(*it)].second;
  }
  void Insert(const QString &AKey, const V &AValue)
  {
    const auto it = FIndex.constFind(AKey);
    if (it != FIndex.cend()) {
      FItems[size_t(*it)].second = AValue;
      return;
    }
    FIndex.insert(AKey, qsizetype(FItems.size()));
    FItems.emplace_back(AKey, AValue);
  }
  bool Remove(const QString &AKey)
  {
    const auto it = FIndex.constFind(AKey);
    if (it == FIndex.cend())
      return false;
    FItems.erase(FItems.begin() + *it);
    FIndex.clear();
    for (size_t i = 0; i < FItems.size(); ++i)
      FIndex.insert(FItems[i].first, qsizetype(i));
    return true;
  }
  void Clear()
  {
    FItems.clear();
    FIndex.clear();
  }
  qsizetype Count() const { return qsizetype(FItems.size()); }
  const std::vector<std::pair<QString, V>> &Items() const { return FItems; }
  bool operator==(const TScriptOrderedTable &AOther) const { return FItems == AOther.FItems; }

private:
  std::vector<std::pair<QString, V>> FItems;
  QHash<QString, qsizetype> FIndex;
};

using TScriptScalarTable = TScriptOrderedTable<QString>;
using TScriptCollectionTable = TScriptOrderedTable<QStringList>;
using TScriptMutabilityTable = TScriptOrderedTable<bool>;

// The three tables of one helper compilation.
struct TScriptFoldedLocals {
  TScriptScalarTable Scalars;
  TScriptCollectionTable Collections;
  TScriptMutabilityTable Mutability;
  bool operator==(const TScriptFoldedLocals &) const = default;
};

// A-Z, a-z, 0-9, "_" and "$". Inline: the text scans of the folding ask it for every character.
inline bool IsScriptIdentifierChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
}

// Replaces every whole-word use of AName outside string literals (also after a "."). With
// AMaxLength >= 0 the replacement stops once the result would pass it: AOverflow is set and the
// result is not meaningful.
QString ReplaceScriptIdentifier(const QString &AText, const QString &AName, const QString &AReplacement);
QString ReplaceScriptIdentifierCapped(const QString &AText, const QString &AName, const QString &AReplacement,
                                      qsizetype AMaxLength, bool &AOverflow);

bool ExtractReturnExpression(const QString &AStatementText, QString &AExpression);
// The expression of a return statement as ExtractReturnExpression's two patterns read it
// ("(?is)^\s*return\s+(.+?)\s*;\s*$", else the same without the semicolon), untrimmed: 1 with
// it, 0 when neither matches, -1 when the patterns themselves are to decide (a character beyond
// ASCII in the keyword, nothing but blanks or one semicolon after it, more than 4,096 characters).
int ReadScriptReturnStatement(const QString &AStatement, QString &AExpression);

// The head of a declaration statement as "(?is)^\s*(const|let|var)\s+(.+?)\s*;\s*$" reads it:
// 1 with the keyword and the declarator list, 0 when the pattern does not match, -1 when the
// pattern itself is to decide (a list that would start inside the blanks after the keyword, or
// a statement longer than 4,096 characters).
int ReadScriptDeclarationHead(const QString &AStatement, QString &AKeyword, QString &AList);

// One declarator as "(?is)^\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\s*=\s*(.+?))?\s*$" reads it: 1 with
// the name and, when the "=" part matched (AHasInit), the initialiser; 0 when the pattern does not
// match; -1 when the pattern itself is to decide (a character beyond ASCII before the
// initialiser, an "=" followed by blanks only, or more than 4,096 characters).
int ReadScriptDeclarator(const QString &ADeclarator, QString &AName, QString &AInit, bool &AHasInit);

// Collections expanded in passes (at most their count + 2), then the scalars in one pass.
// Either table may be null. The unsupported-local marker when a use cannot be rewritten, the
// passes do not settle or the text passes KScriptFoldedTextMaxLength.
QString SubstituteLocals(const QString &AText, const TScriptScalarTable *AScalars,
                         const TScriptCollectionTable *ACollections);

// --- Declaration folding ----------------------------------------------------------------------

bool FoldLocalDeclaration(const QString &AStatement, const QString &AProtectedName, bool AAllowVar, int &ACount,
                          TScriptFoldedLocals &ALocals);
// On true the caller stores Scalars[AName] = ANewExpression.
bool FoldLocalAssignment(const QString &AStatement, const TScriptFoldedLocals &ALocals, QString &ANewExpression,
                         QString &AName);

bool AppendSpreadLocal(const QString &AName, const TScriptFoldedLocals &ALocals, QStringList &AList);
bool AppendArrayLiteralItems(const QString &ALiteral, const TScriptFoldedLocals &ALocals, QStringList &AList);
int NormalizeSliceIndex(int64_t AIndex, int ALength);
// One slice(start[, end]) on the list.
void ApplySliceStep(QStringList &AList, int64_t AStart, bool AHasEnd, int64_t AEnd);

// Whether a scan over script text stands in a string literal: Step answers true for a character
// that opens, lies in or closes one (a backslash escapes the next character inside).
struct TScriptQuoteScan {
  QChar Quote;
  bool Escape = false;
  bool Step(QChar AChar)
  {
    if (!Quote.isNull()) {
      if (Escape)
        Escape = false;
      else if (AChar == u'\\')
        Escape = true;
      else if (AChar == Quote)
        Quote = QChar();
      return true;
    }
    if (AChar == u'"' || AChar == u'\'' || AChar == u'`') {
      Quote = AChar;
      return true;
    }
    return false;
  }
};

} // namespace kivHtml
