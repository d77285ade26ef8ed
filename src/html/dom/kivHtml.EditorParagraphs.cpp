/*
 * Reads and changes paragraph formatting over a text range: alignment, line height, spacing and
 * indents as style declarations, and the paragraph style as the tag of the block. The range is
 * resolved to blocks by CollectParagraphBlocksById, directly or through another command. The style
 * commands compute the new style texts first and hand them to EditorParagraphsWrite, which writes
 * only real differences and marks the document modified once; ApplyParagraphLayoutById chains four
 * such commands. ApplyParagraphStyleById changes tags instead and checks every block before it
 * renames the first.
 */
#include "html/dom/kivHtml.EditorParagraphs.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorStyle.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

// A plain decimal number with "." as separator: optional sign, digits, optional fraction.
bool EditorParagraphsPlainNumber(QStringView AText, double &AValue)
{
  AValue = 0;
  qsizetype i = 0;
  if (i < AText.size() && (AText[i] == u'+' || AText[i] == u'-'))
    ++i;
  int digits = 0;
  bool dot = false;
  for (; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c >= u'0' && c <= u'9')
      ++digits;
    else if (c == u'.' && !dot)
      dot = true;
    else
      return false;
  }
  if (digits == 0)
    return false;
  bool ok = false;
  AValue = AText.toString().toDouble(&ok);  // the C locale, whatever the user's
  return ok && std::isfinite(AValue);
}

// Invariant settings keep the decimal point a "." in the CSS, whatever the user's locale.
QString EditorParagraphsNumber(const char *AFormat, double AValue)
{
  return FormatFloat(QString::fromLatin1(AFormat), AValue, InvariantFormatSettings());
}

// Writes the new style texts that differ from the current ones; True when any was written.
bool EditorParagraphsWrite(THtmlDomDocument &ADoc, const std::vector<std::pair<THtmlNode *, QString>> &AChanges)
{
  // When every text equals the current one, nothing is touched and the document is not marked
  // modified, so the command reports no change.
  bool any = false;
  for (const auto &[node, text] : AChanges)
    if (node->Attributes.Value(u"style") != text)
      any = true;
  if (!any)
    return false;
  for (const auto &[node, text] : AChanges) {
    if (node->Attributes.Value(u"style") == text)
      continue;
    node->Attributes.SetValue(QStringLiteral("style"), text);
    node->SyntaxModified = true;
  }
  ADoc.MarkModified();
  return true;
}

// The block-level tags that keep a paragraph style from changing a block's tag.
bool EditorParagraphsIsBlockTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dialog",
                              u"div", u"dl", u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2",
                              u"h3", u"h4", u"h5", u"h6", u"header", u"hr", u"main", u"nav", u"ol", u"p", u"pre",
                              u"section", u"table", u"ul"});
}

} // namespace

// The nearest match wins, so a block inside a table cell is found before the cell. The cell itself
// is the paragraph only for text that has no block of its own.
THtmlNode *FindParagraphBlock(THtmlNode *ANode)
{
  for (THtmlNode *n = ANode; n; n = n->Parent)
    if (IsEditorBlockElement(n) ||
        (n->Kind == THtmlNodeKind::hnElement && FastMatchText(n->TagName, {u"td", u"th", u"dd", u"dt"})))
      return n;
  return nullptr;
}

bool ParseCssLengthPx(const QString &AValue, double &APx)
{
  APx = 0;
  QString v = AsciiLower(TrimAscii(AValue));
  double factor = 1;
  // Factors follow the CSS ratio of 96 px to the inch: 12pt becomes 12 * 4 / 3 = 16 px, and 2.54cm
  // becomes 96 px.
  static const struct {
    const char16_t *Suffix;
    double Factor;
  } units[] = {{u"px", 1}, {u"pt", 4.0 / 3.0}, {u"pc", 16}, {u"in", 96}, {u"cm", 96 / 2.54}, {u"mm", 96 / 25.4}};
  for (const auto &u : units)
    if (v.endsWith(QStringView(u.Suffix))) {
      // Every suffix in the table has two characters, which is why 2 is cut off. The second trim
      // accepts "12 pt".
      v = TrimAscii(v.left(v.size() - 2));
      factor = u.Factor;
      break;
    }
  // A number without a unit counts as pixels. Units outside the table, such as em or %, leave
  // letters or signs that the number check refuses, and APx stays 0.
  double number = 0;
  if (v.isEmpty() || !EditorParagraphsPlainNumber(v, number))
    return false;
  APx = number * factor;
  return true;
}

QString Px0(double AValue)
{
  // Values that would round away come out as a plain "0", without a unit or a stray minus sign;
  // 12.5 gives "12.5px".
  if (std::fabs(AValue) <= 0.001)
    return QStringLiteral("0");
  return EditorParagraphsNumber("0.###", AValue) + QStringLiteral("px");
}

bool TryGetParagraphStyle(const THtmlNode *ANode, THtmlEditorParagraphStyle &AStyle)
{
  AStyle = hepsNormal;
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  const QString &t = ANode->TagName;
  // Both p and div read as normal. For headings the digit is the offset: "h3" gives '3' - '1' = 2,
  // so hepsHeading1 + 2, which requires the heading values to be consecutive.
  if (FastMatchText(t, {u"p", u"div"}))
    AStyle = hepsNormal;
  else if (FastMatchText(t, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}))
    AStyle = THtmlEditorParagraphStyle(hepsHeading1 + (t[1].unicode() - u'1'));
  else if (SameTextAscii(t, u"blockquote"))
    AStyle = hepsQuote;
  else if (SameTextAscii(t, u"pre"))
    AStyle = hepsPreformatted;
  else
    return false;
  return true;
}

bool THtmlDomDocument::CollectParagraphBlocksById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                  int AEndOffset, QList<THtmlNode *> &ABlocks)
{
  ABlocks.clear();
  uint64_t sid = 0, eid = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sid, so, eid, eo))
    return false;
  THtmlNode *s = FindNodeById(sid), *e = FindNodeById(eid);
  if (!s || !e)
    return false;
  // An atomic node has no text to count in, so it is selected by offsets 0 and 1 on the node
  // itself, in either direction. All other ranges must begin and end in text nodes.
  if (s == e && IsEditorAtomicNode(s) && std::min(so, eo) == 0 && std::max(so, eo) == 1) {
    if (THtmlNode *b = FindParagraphBlock(s))
      ABlocks.append(b);
    return !ABlocks.isEmpty();
  }
  if (s->Kind != THtmlNodeKind::hnText || e->Kind != THtmlNodeKind::hnText || so < 0 || so > s->Text.size() ||
      eo < 0 || eo > e->Text.size())
    return false;
  // Only texts in this list count; a range that begins or ends in any other text node fails.
  const QList<THtmlNode *> texts = EditableTextNodes();
  qsizetype si = texts.indexOf(s), ei = texts.indexOf(e);
  if (si < 0 || ei < 0)
    return false;
  // The offsets need no swap, since from here on only whole blocks matter.
  if (ei < si)
    std::swap(si, ei);
  QSet<THtmlNode *> seen;
  for (qsizetype k = si; k <= ei; ++k) {
    THtmlNode *b = FindParagraphBlock(texts[k]);
    // Text outside any block is skipped, and the call fails only if no block is found at all.
    // Unlike the list commands, this accepts blocks that lie inside one another.
    if (b && !seen.contains(b)) {
      seen.insert(b);
      ABlocks.append(b);
    }
  }
  return !ABlocks.isEmpty();
}

bool THtmlDomDocument::ApplyParagraphStylePropertyById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                       int AEndOffset, const QString &AProperty,
                                                       const QString &AValue)
{
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  std::vector<std::pair<THtmlNode *, QString>> changes;
  // The declaration is set within the block's present style text, so its other declarations stay.
  for (THtmlNode *b : blocks)
    changes.emplace_back(b, SetStyleDeclaration(b->Attributes.Value(u"style"), AProperty, AValue));
  return EditorParagraphsWrite(*this, changes);
}

bool THtmlDomDocument::ApplyParagraphAlignmentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                   int AEndOffset, THtmlEditorParagraphAlignment AAlignment)
{
  // Indexed by the enum value, so the order must match THtmlEditorParagraphAlignment. The unsigned
  // comparison below also refuses negative values before the array is read.
  static const char *const keywords[] = {"left", "center", "right", "justify"};
  if (unsigned(AAlignment) > unsigned(hepaJustify))
    return false;
  return ApplyParagraphStylePropertyById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset,
                                         QStringLiteral("text-align"), QString::fromLatin1(keywords[AAlignment]));
}

bool THtmlDomDocument::ApplyParagraphLineHeightById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                    int AEndOffset, float ALineHeight)
{
  // The two zeros do not mean "leave as is": they are written as the space before and after each
  // paragraph.
  return ApplyParagraphSpacingById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, ALineHeight, 0, 0);
}

// Sets line height and the space before and after on every block of the range, and adjusts the
// rows around it and the elements inside it so that the new values take effect. Out-of-range input
// changes nothing.
bool THtmlDomDocument::ApplyParagraphSpacingById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                 int AEndOffset, float ALineHeight, float ASpaceBeforePx,
                                                 float ASpaceAfterPx)
{
  auto spaceOk = [](float v) { return std::isfinite(v) && v >= 0 && v <= 32767; };
  // Written as a negated "inside the range" so that NaN, for which every comparison is false, is
  // refused as well.
  if (!(ALineHeight >= 0.5f && ALineHeight <= 4.0f) || !spaceOk(ASpaceBeforePx) || !spaceOk(ASpaceAfterPx))
    return false;
  const QString lh = EditorParagraphsNumber("0.###", ALineHeight);
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  std::vector<std::pair<THtmlNode *, QString>> blockChanges, rowChanges, descendantChanges;
  QSet<THtmlNode *> rows, descendants;
  for (THtmlNode *b : blocks) {
    QString style = SetStyleDeclaration(b->Attributes.Value(u"style"), QStringLiteral("line-height"), lh);
    // Margins have no effect on table cells, so td and th get padding instead. A dd or dt takes
    // margins like any other block.
    const bool cell = FastMatchText(b->TagName, {u"td", u"th"});
    style = SetStyleDeclaration(style, cell ? QStringLiteral("padding-top") : QStringLiteral("margin-top"),
                                Px0(ASpaceBeforePx));
    style = SetStyleDeclaration(style, cell ? QStringLiteral("padding-bottom") : QStringLiteral("margin-bottom"),
                                Px0(ASpaceAfterPx));
    blockChanges.emplace_back(b, style);
    // A height set on the row would keep it tall after the spacing shrinks, so it is reset to auto
    // below. The set makes sure a row with several selected cells is listed once.
    if (THtmlNode *row = FindAncestorElement(b->Parent, {u"tr"}); row && !rows.contains(row)) {
      rows.insert(row);
      rowChanges.emplace_back(row, QString());
    }
    // An inner element with a line-height of its own, such as a span, would override the value of
    // the block, so it gets the new one too. Elements without one inherit and are left alone.
    ForEachNodePreorder(b, [&](THtmlNode *n) {
      if (n != b && n->Kind == THtmlNodeKind::hnElement && !descendants.contains(n) &&
          IndexOfAscii(n->Attributes.Value(u"style"), u"line-height") >= 0) {
        descendants.insert(n);
        descendantChanges.emplace_back(n, QString());
      }
      return true;
    });
  }
  for (auto &[n, text] : descendantChanges)
    text = SetStyleDeclaration(n->Attributes.Value(u"style"), QStringLiteral("line-height"), lh);
  for (auto &[n, text] : rowChanges)
    text = SetStyleDeclaration(SetStyleDeclaration(n->Attributes.Value(u"style"), QStringLiteral("height"),
                                                   QStringLiteral("auto")),
                               QStringLiteral("min-height"), QStringLiteral("0"));
  // Every new text above was computed from the styles as they were; only now is anything written.
  std::vector<std::pair<THtmlNode *, QString>> all = blockChanges;
  all.insert(all.end(), rowChanges.begin(), rowChanges.end());
  all.insert(all.end(), descendantChanges.begin(), descendantChanges.end());
  return EditorParagraphsWrite(*this, all);
}

bool THtmlDomDocument::ApplyParagraphLayoutById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                int AEndOffset, float ALineHeight, float ASpaceBeforePx,
                                                float ASpaceAfterPx, float ALeftIndentPx, float ARightIndentPx,
                                                float AFirstLineIndentPx)
{
  // Negative values are allowed here, unlike for spacing: a left indent of 40 with a first line of
  // -40 makes a hanging indent.
  auto indentOk = [](float v) { return std::isfinite(v) && std::fabs(v) <= 32767; };
  if (!indentOk(ALeftIndentPx) || !indentOk(ARightIndentPx) || !indentOk(AFirstLineIndentPx))
    return false;
  // Each result is kept in its own variable because a chain of calls joined by || would stop at
  // the first one that changed something and leave out the rest.
  const bool r1 = ApplyParagraphSpacingById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, ALineHeight,
                                            ASpaceBeforePx, ASpaceAfterPx);
  const bool r2 = ApplyParagraphStylePropertyById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset,
                                                  QStringLiteral("margin-left"), Px0(ALeftIndentPx));
  const bool r3 = ApplyParagraphStylePropertyById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset,
                                                  QStringLiteral("margin-right"), Px0(ARightIndentPx));
  const bool r4 = ApplyParagraphStylePropertyById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset,
                                                  QStringLiteral("text-indent"), Px0(AFirstLineIndentPx));
  return r1 || r2 || r3 || r4;
}

bool THtmlDomDocument::AdjustParagraphLineHeightById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                     int AEndOffset, float ADelta)
{
  // A NaN delta fails the comparison and is refused along with steps too small to matter.
  if (!(std::fabs(ADelta) > 0.001f))
    return false;
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  std::vector<std::pair<THtmlNode *, QString>> changes;
  for (THtmlNode *b : blocks) {
    const QString old = b->Attributes.Value(u"style");
    double current = 1;
    QString value;
    // A value that is not a plain number, such as "normal", "20px" or "120%", counts as 1. The
    // reset is needed because the parser has set current to 0 by then.
    if (GetStyleDeclaration(old, u"line-height", value) && !EditorParagraphsPlainNumber(value, current))
      current = 1;
    // Keeps the result between 1 and 3, then rounds it to tenths: 1 plus 0.25 is 1.25, times 10 is
    // 12.5, which rounds to 12 and gives 1.2.
    double next = std::clamp(current + double(ADelta), 1.0, 3.0);
    next = std::nearbyint(next * 10) / 10;  // ties go to the even tenth
    QString style = SetStyleDeclaration(old, QStringLiteral("line-height"), EditorParagraphsNumber("0.0", next));
    // Each step also clears the space before and after the paragraph.
    style = SetStyleDeclaration(style, QStringLiteral("margin-top"), QStringLiteral("0"));
    style = SetStyleDeclaration(style, QStringLiteral("margin-bottom"), QStringLiteral("0"));
    changes.emplace_back(b, style);
  }
  return EditorParagraphsWrite(*this, changes);
}

bool THtmlDomDocument::AdjustParagraphIndentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                                 int AEndOffset, int ADeltaPx)
{
  if (ADeltaPx == 0)
    return false;
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  std::vector<std::pair<THtmlNode *, QString>> changes;
  for (THtmlNode *b : blocks) {
    const QString old = b->Attributes.Value(u"style");
    double current = 0;
    QString value;
    // A margin that cannot be converted to pixels, such as "2em" or "auto", stops the command for
    // the whole range. Nothing has been written by then, so no block is indented alone.
    if (GetStyleDeclaration(old, u"margin-left", value) && !ParseCssLengthPx(value, current))
      return false;
    // A margin of 30 with a step of -40 stops at 0 instead of going negative; 1920 is the upper
    // end.
    const double next = std::clamp(current + double(ADeltaPx), 0.0, 1920.0);
    // At a limit the old text is kept as it is, so a margin of "0" is not rewritten as "0px" and
    // EditorParagraphsWrite sees no change.
    if (std::fabs(next - current) <= 0.001)
      changes.emplace_back(b, old);
    else
      changes.emplace_back(b, SetStyleDeclaration(old, QStringLiteral("margin-left"),
                                                  EditorParagraphsNumber("0.###", next) + QStringLiteral("px")));
  }
  return EditorParagraphsWrite(*this, changes);
}

bool THtmlDomDocument::QueryParagraphStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                               int AEndOffset, THtmlEditorParagraphStyle &AStyle)
{
  AStyle = hepsNormal;
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  THtmlEditorParagraphStyle first = hepsNormal;
  // A block without a paragraph style, such as a td, fails the query instead of counting as
  // normal.
  if (!TryGetParagraphStyle(blocks[0], first))
    return false;
  THtmlEditorParagraphStyle result = first;
  for (qsizetype i = 1; i < blocks.size(); ++i) {
    THtmlEditorParagraphStyle s = hepsNormal;
    if (!TryGetParagraphStyle(blocks[i], s)) {
      AStyle = hepsNormal;
      return false;
    }
    // Compares styles, not tags, so a p next to a div is still hepsNormal and not mixed.
    if (s != first) {
      result = hepsMixed;
      break;
    }
  }
  AStyle = result;
  return true;
}

bool THtmlDomDocument::ApplyParagraphStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                               int AEndOffset, THtmlEditorParagraphStyle AStyle)
{
  // Indexed by the enum value from hepsNormal to hepsPreformatted; hepsMixed is the first value
  // without a tag and is refused below.
  static const char *const tags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre"};
  if (unsigned(AStyle) >= unsigned(hepsMixed))
    return false;
  const QString target = QString::fromLatin1(tags[AStyle]);
  QList<THtmlNode *> blocks;
  if (!CollectParagraphBlocksById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, blocks))
    return false;
  const QSet<THtmlNode *> inList(blocks.begin(), blocks.end());
  // Among the targets only blockquote may hold blocks, so for the others the whole subtree has to
  // be searched.
  const bool phrasingTarget = AStyle != hepsQuote;
  for (THtmlNode *b : blocks) {
    THtmlEditorParagraphStyle s;
    // One block that cannot change its tag, such as a table cell, refuses the whole command rather
    // than leaving it out.
    if (!TryGetParagraphStyle(b, s))
      return false;
    // A block that already has the target tag will not be renamed, so its content is not examined.
    if (!SameTextAscii(b->TagName, target)) {
      // A p, heading or pre may not hold a block at any depth: a parser would close it there and
      // read the written markup as a different tree. Other targets look at the children only.
      bool blocked = false;
      ForEachNodePreorder(b, [&](THtmlNode *n) {
        if (blocked)
          return false;
        if (n != b && n->Kind == THtmlNodeKind::hnElement && EditorParagraphsIsBlockTag(n->TagName))
          blocked = true;
        // Returning false keeps the walk out of this node's children: for a blockquote it looks at
        // the direct children of b and no deeper.
        return n == b || phrasingTarget;
      });
      if (blocked)
        return false;
    }
    // Two selected blocks of which one holds the other cannot both take the target tag, so any
    // selected ancestor refuses the command.
    for (THtmlNode *p = b->Parent; p; p = p->Parent)
      if (inList.contains(p))
        return false;
  }
  bool changed = false;
  // Reached only after all blocks passed. The comparison is by tag, so hepsNormal turns a div into
  // a p although both read as normal.
  for (THtmlNode *b : blocks)
    if (!SameTextAscii(b->TagName, target)) {
      b->TagName = target;
      b->SyntaxModified = true;
      changed = true;
    }
  if (changed)
    MarkModified();
  return changed;
}

} // namespace kivHtml
