#pragma once
// Scripts, directions and shaping runs. Before a text is measured or drawn it is cut into runs
// of grapheme clusters that share a script, a local font family and a direction; this unit holds
// the code-point classes the whole text engine shares, the script and direction of a code point
// and of a cluster, the run builder, the key of a run list and the shaping summary of a token.
// Everything here is a pure function of its arguments (the family answers come from the font
// fallback, whose availability cache is thread-safe).
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kivHtml {

// Text directions: 0 auto/none, 1 left to right, 2 right to left.
enum : int { mtdAuto = 0, mtdLtr = 1, mtdRtl = 2 };

struct THtmlTextShapingRun {
  QString Text;          // the run's clusters joined
  QString ScriptTag;     // one of the script tags below
  QString FontFamily;    // local family that draws the run; may be empty (layout default)
  int TextDirection = 1; // 1 or 2 in a built run
  int ClusterCount = 0;
  bool NeedsComplexShaping = false;
};

// Unicode general categories, generated from the Unicode data at build time.
enum THtmlGeneralCategory : uint8_t {
  gcCn, gcLu, gcLl, gcLt, gcLm, gcLo, gcMn, gcMe, gcMc, gcNd, gcNl, gcNo, gcZs, gcZl, gcZp,
  gcCc, gcCf, gcCo, gcCs, gcPd, gcPs, gcPe, gcPc, gcPo, gcSm, gcSc, gcSk, gcSo, gcPi, gcPf
};
THtmlGeneralCategory HtmlGeneralCategoryOf(char32_t ACodePoint);
// Two-letter name ("Lu", "Mn", ...).
const char *HtmlGeneralCategoryName(THtmlGeneralCategory ACategory);
inline bool IsHtmlLetterCategory(THtmlGeneralCategory C) { return C >= gcLu && C <= gcLo; }
inline bool IsHtmlMarkCategory(THtmlGeneralCategory C) { return C == gcMn || C == gcMe || C == gcMc; }
inline bool IsHtmlNumberCategory(THtmlGeneralCategory C) { return C == gcNd || C == gcNl || C == gcNo; }

// Code-point classes.
bool IsCombiningMarkCodePoint(char32_t ACp);     // U+0300-036F, 1AB0-1AFF, 1DC0-1DFF, 20D0-20FF, FE20-FE2F
bool IsVariationSelectorCodePoint(char32_t ACp); // U+FE00-FE0F, E0100-E01EF
bool IsSkinToneModifierCodePoint(char32_t ACp);  // U+1F3FB-1F3FF
bool IsZeroWidthJoinerCodePoint(char32_t ACp);   // U+200D
bool IsZeroWidthNonJoinerCodePoint(char32_t ACp);// U+200C
bool IsJoinerControlCodePoint(char32_t ACp);     // U+200C, U+200D
bool IsBidiMarkCodePoint(char32_t ACp);          // U+061C, U+200E, U+200F
bool IsBidiEmbeddingControlCodePoint(char32_t ACp); // U+202A-202E, U+2066-2069
bool IsEmojiBlockCodePoint(char32_t ACp);        // U+1F000-1FAFF, U+2600-27BF
// The emoji core's names of the first three classes.
inline bool IsCombiningMark(char32_t ACp) { return IsCombiningMarkCodePoint(ACp); }
inline bool IsVariationSelector(char32_t ACp) { return IsVariationSelectorCodePoint(ACp); }
inline bool IsSkinToneModifier(char32_t ACp) { return IsSkinToneModifierCodePoint(ACp); }

// Printable ASCII and Latin-1 other than the soft hyphen: no extending, joining or prepended
// marks and no regional indicators among them, so such a unit followed by another such unit (or
// by the end of the text) is a grapheme cluster of its own. Cluster readers take these units
// without the general break rules; the answers about them come from tables filled by the
// general routines.
inline bool IsSimpleClusterUnit(char16_t AUnit)
{
  return (AUnit >= 0x20 && AUnit <= 0x7E) || (AUnit >= 0xA0 && AUnit <= 0xFF && AUnit != 0xAD);
}
// True when the unit at AAt (0-based) is a cluster of one unit by the rule above.
inline bool IsSingleUnitClusterAt(QStringView AText, qsizetype AAt)
{
  return AAt < AText.size() && IsSimpleClusterUnit(AText[AAt].unicode()) &&
         (AAt + 1 == AText.size() || IsSimpleClusterUnit(AText[AAt + 1].unicode()));
}
// IsEmojiCluster of a one-unit cluster of a simple unit.
bool IsSimpleUnitEmoji(char16_t AUnit);

// Text tests.
bool IsOnlyBidiEmbeddingControls(const QString &AText);
bool HasJoinerOrVariationSelector(const QString &AText);
// Cluster count >= 1 and differs from the UTF-16 length, or a joiner/variation selector present.
bool HasComplexClusters(const QString &AText);
bool TextHasEmoji(const QString &AText);
// Strong direction of the first code point that has one (embedding controls skipped); 0 none.
int FirstStrongTextDirection(const QString &AText);

// Script tags: "inherited", "emoji", "hebrew", "arabic", "indic", "thai", "lao", "myanmar",
// "khmer", "cjk", "latin", "common". Tags compare without regard to case.
QString ScriptOfCodePoint(char32_t ACp);
// First non-neutral tag of the text's code points (ignorable ones removed); "common" when none.
QString ScriptOfText(const QString &AText);
bool IsComplexScript(QStringView ATag); // arabic, indic, thai, lao, myanmar, khmer
bool IsNeutralScript(QStringView ATag); // common, inherited
int StrongDirectionOfCodePoint(char32_t ACp);
// ScriptOfText of a cluster, "emoji" instead of "latin"/"common" for an emoji cluster.
QString ClusterScriptWithEmoji(const QString &ACluster);
bool ClusterNeedsComplexShaping(const QString &ACluster);

// Cuts the text (ignorable code points removed) into shaping runs. ABaseDirection 0 takes the
// text's first strong direction. Joined, the runs' texts give the stripped text.
void BuildTextShapingRuns(const QString &AText, const QString &AFontFamilyList, int ABaseDirection,
                          std::vector<THtmlTextShapingRun> &ARuns);
// True when BuildTextShapingRuns(AText, any family list, ABaseDirection) gives at most one run,
// told without building the runs for texts of printable ASCII and Latin-1 (no emoji); false
// when the text is not such a text or the base direction is right-to-left.
bool IsSingleRunText(QStringView AText, int ABaseDirection);
// 32 lower-case hex digits identifying the run list and the base direction.
QString MakeTextShapingRunsKey(const std::vector<THtmlTextShapingRun> &ARuns, int ABaseDirection);

// The shaping fields of a text token; ARuns (when given) receives the runs they were read from,
// BuildTextShapingRuns(AText, AFontFamilyList, ADirection).
void SummarizeTokenShaping(const QString &AText, const QString &AFontFamilyList, int ADirection,
                           bool &ANeedsComplexShaping, QString &ASignature, int &ARunCount,
                           QString &AShapingFontFamily, QString &APrimaryScript,
                           std::vector<THtmlTextShapingRun> *ARuns = nullptr);

} // namespace kivHtml
