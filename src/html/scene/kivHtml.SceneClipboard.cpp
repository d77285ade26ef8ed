/*
 * Extracts the visible text of a DOM so that each character can be traced to its node, locates a
 * selected text in it, builds and places clipboard data, and resolves clicked links. One walker
 * serves the text, the run map and the position lookup, so all three count characters alike;
 * FindDomTextSourceRange depends on that when it searches the text of one walk and looks the
 * positions up in a second. A copy passes from fragment to payload, then to the part from "<html>"
 * on, then into a QMimeData that the clipboard takes over.
 */
#include "html/scene/kivHtml.SceneClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

// ---------------------------------------------------------------------------------------------
// Source map

THtmlClipboardSourceCharacter THtmlDomTextSourceMap::At(qsizetype AIndex) const
{
  // The last run that starts at or before AIndex.
  const auto it = std::upper_bound(FRuns.cbegin(), FRuns.cend(), AIndex,
                                   [](qsizetype AValue, const THtmlDomTextSourceRun &ARun) { return AValue < ARun.Position; });
  // Runs lie end to end without gaps, so the run before the first later one holds AIndex. With
  // runs at 0, 5 and 7, index 6 finds the run at 7 and steps back to the one at 5. An index
  // outside the text gives the all-zero source.
  if (it == FRuns.cbegin() || AIndex < 0 || AIndex >= FCount)
    return {};
  const THtmlDomTextSourceRun &run = *(it - 1);
  if (!run.PerCharacter)
    return run.Source;
  // AppendText stores StartOffset 0, so the distance from the run's start is the offset in the
  // node: index 8 in a run at 7 gives offsets 1 to 2.
  const int32_t offset = run.Source.StartOffset + int32_t(AIndex - run.Position);
  return {run.Source.StartNodeId, offset, run.Source.StartNodeId, offset + 1};
}

THtmlClipboardSourceCharacters THtmlDomTextSourceMap::ToCharacters() const
{
  THtmlClipboardSourceCharacters r;
  r.reserve(FCount);
  for (const THtmlDomTextSourceRun &run : FRuns)
    for (qsizetype i = 0; i < run.Length; ++i)
      r.append(At(run.Position + i));
  return r;
}

void THtmlDomTextSourceMap::Clear()
{
  FRuns.clear();
  FCount = 0;
}

void THtmlDomTextSourceMap::AppendText(uint64_t ANodeId, qsizetype ALength)
{
  if (ALength <= 0)
    return;
  // Position is the count before this run is added. That keeps the runs sorted and contiguous,
  // which the binary search in At needs.
  FRuns.append({FCount, ALength, {ANodeId, 0, ANodeId, 0}, true});
  FCount += ALength;
}

void THtmlDomTextSourceMap::AppendShared(const THtmlClipboardSourceCharacter &ASource, qsizetype ALength)
{
  if (ALength <= 0)
    return;
  FRuns.append({FCount, ALength, ASource, false});
  FCount += ALength;
}

// ---------------------------------------------------------------------------------------------
// Text extraction

namespace {

bool ClipboardSkippedElement(const THtmlNode *ANode)
{
  return FastMatchText(ANode->TagName, {u"head", u"style", u"script", u"title", u"meta", u"link", u"base",
                                        u"template", u"noscript"});
}

bool ClipboardBlockElement(const THtmlNode *ANode)
{
  // Table cells and rows count as blocks too, so two neighbouring cells "A" and "B" come out as
  // "A", CR LF, "B".
  static const QStringView KBlocks[] = {
      u"address", u"article", u"aside",  u"blockquote", u"dd",     u"div",   u"dl",     u"dt",         u"fieldset",
      u"figcaption", u"figure", u"footer", u"form",     u"h1",     u"h2",    u"h3",     u"h4",         u"h5",
      u"h6",      u"header",  u"hgroup", u"hr",         u"li",     u"main",  u"nav",    u"ol",         u"p",
      u"pre",     u"section", u"table",  u"tbody",      u"td",     u"tfoot", u"th",     u"thead",      u"tr",
      u"ul"};
  static_assert(std::size(KBlocks) == 37);
  return ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, KBlocks, int(std::size(KBlocks)) - 1);
}

// Positions of the extracted text whose sources a walk looks for (a found range's two ends).
struct TClipboardLocate {
  // -1 matches no character, because its distance from the current length is always negative.
  // Done() needs both positions found.
  qsizetype Position[2] = {-1, -1};
  THtmlClipboardSourceCharacter Source[2];
  bool Found[2] = {false, false};
  bool Done() const { return Found[0] && Found[1]; }
};

// The walk of ExtractDomTextWithSourceMap. It builds the text when given one, the run map when
// given one, and finds the sources of chosen positions when given those; it stops as soon as
// the positions are found and nothing else is being built.
class TClipboardTextExtractor {
public:
  TClipboardTextExtractor(QString *AText, THtmlDomTextSourceMap *AMap, TClipboardLocate *ALocate)
      : FText(AText), FMap(AMap), FLocate(ALocate)
  {
  }

  // Walks the tree in document order. Each frame keeps its next child index and the text length at
  // entry, from which the pop sees whether the block produced any text.
  void Run(THtmlNode *ARoot)
  {
    struct TFrame {
      THtmlNode *Node;
      int Child;
      qsizetype LengthBefore;
      bool Block;
    };
    std::vector<TFrame> stack;
    auto enter = [&](THtmlNode *ANode) {
      const bool block = ClipboardBlockElement(ANode);
      // A boundary is only noted here; the break is written when more text follows. So text never
      // starts or ends with a break, and adjacent boundaries such as a closing and an opening div
      // share one.
      if (block && FLength > 0)
        FPending = true;
      stack.push_back({ANode, 0, FLength, block});
    };
    const bool onlyLocating = FLocate && !FText && !FMap;
    if (!Leaf(ARoot))
      enter(ARoot);
    while (!stack.empty()) {
      if (onlyLocating && FLocate->Done())
        return;
      TFrame &top = stack.back();
      if (top.Child < top.Node->Children.Count()) {
        THtmlNode *child = top.Node->Children[top.Child++];
        if (!Leaf(child))
          enter(child);  // may move the stack: top is not used after this
        continue;
      }
      // An empty block adds no break on closing. In "<div>a</div>b" the div grew the text from 0
      // to 1, so a break comes before b.
      if (top.Block && FLength > top.LengthBefore)
        FPending = true;
      stack.pop_back();
    }
  }

private:
  // Handles a node that is not walked into; false for a node whose children are walked.
  bool Leaf(THtmlNode *ANode)
  {
    switch (ANode->Kind) {
    case THtmlNodeKind::hnText:
      if (!ANode->Text.isEmpty()) {
        // The pending break goes out first, because FLength must already include it when the
        // positions of this node's characters are computed. An empty text node skips all this and
        // leaves the break pending.
        FlushPending(ANode, 0);
        const qsizetype n = ANode->Text.size();
        if (FText)
          *FText += ANode->Text;
        if (FMap)
          FMap->AppendText(ANode->NodeId, n);
        if (FLocate)
          for (int k = 0; k < 2; ++k) {
            // Turns a position in the whole text into an offset in this node. With FLength 7 and
            // five characters here, position 9 gives offset 2, so the source is 2 to 3.
            const qsizetype at = FLocate->Position[k] - FLength;
            if (at >= 0 && at < n) {
              FLocate->Source[k] = {ANode->NodeId, int32_t(at), ANode->NodeId, int32_t(at + 1)};
              FLocate->Found[k] = true;
            }
          }
        FLength += n;
        // Remembers where this text ends, since the next break starts its source there.
        FLastNode = ANode;
        FLastLength = int32_t(n);
      }
      return true;
    case THtmlNodeKind::hnComment:
    case THtmlNodeKind::hnDoctype:
    case THtmlNodeKind::hnRawText:
      return true;
    case THtmlNodeKind::hnElement:
      // The content is left out, yet the element still separates its surroundings like a block:
      // text on both sides of a style element is split by one break.
      if (ClipboardSkippedElement(ANode)) {
        if (FLength > 0)
          FPending = true;
        return true;
      }
      if (IsEditorAtomicNode(ANode)) {
        // Sets the same flag as a block boundary, so several br in a row give one break and a
        // trailing br gives none.
        if (FastMatchText(ANode->TagName, {u"br", u"hr"})) {
          if (FLength > 0)
            FPending = true;
          return true;
        }
        FlushPending(ANode, 0);
        // The object takes one character, with offsets 0 to 1 on its own node id. FLastLength 1
        // below lets a following break start after the object.
        EmitShared(QStringView(u"\uFFFC"), {ANode->NodeId, 0, ANode->NodeId, 1});
        FLastNode = ANode;
        FLastLength = 1;
        return true;
      }
      return false;
    case THtmlNodeKind::hnDocument:
      return false;
    }
    return true;
  }

  void EmitShared(QStringView AChars, const THtmlClipboardSourceCharacter &ASource)
  {
    if (FText)
      *FText += AChars;
    if (FMap)
      FMap->AppendShared(ASource, AChars.size());
    if (FLocate)
      for (int k = 0; k < 2; ++k) {
        // All characters of a shared run get the same source, so a position on the CR and one on
        // the LF give the same answer.
        const qsizetype at = FLocate->Position[k] - FLength;
        if (at >= 0 && at < AChars.size()) {
          FLocate->Source[k] = ASource;
          FLocate->Found[k] = true;
        }
      }
    FLength += AChars.size();
  }

  void FlushPending(const THtmlNode *ANext, int32_t AOffset)
  {
    // The break's source spans the gap between two nodes. After "ab" in node 5 and before text in
    // node 9, both CR and LF map to 5 offset 2 up to 9 offset 0.
    if (FPending && FLength > 0 && FLastNode)
      EmitShared(u"\r\n", {FLastNode->NodeId, FLastLength, ANext->NodeId, AOffset});
    FPending = false;
  }

  // Each of the three outputs may be null, which means it is not wanted. None is owned.
  QString *FText;
  THtmlDomTextSourceMap *FMap;
  TClipboardLocate *FLocate;
  qsizetype FLength = 0;
  bool FPending = false;
  const THtmlNode *FLastNode = nullptr;
  int32_t FLastLength = 0;
};

bool ClipboardExtractDomText(THtmlDomDocument *ADoc, QString &AText, THtmlDomTextSourceMap *AMap)
{
  AText.clear();
  if (AMap)
    AMap->Clear();
  if (!ADoc || !ADoc->Root())
    return false;
  TClipboardTextExtractor(&AText, AMap, nullptr).Run(ADoc->Root());
  return true;
}

bool ClipboardIsWhitespace(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if ((c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0)
    return true;
  // U+1680 is the first Unicode separator above U+00A0, so lower characters skip the category
  // lookup. U+200B is a format character, not a separator, and therefore stays in the text.
  if (c < 0x1680)
    return false;
  const QChar::Category cat = AChar.category();
  return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// The collapse, handing each output character with its source index to AEmit(out index, source
// index, character); AEmit answers false to stop early.
template <typename TEmit> void ClipboardCollapseCore(QStringView AText, TEmit &&AEmit)
{
  qsizetype out = 0;
  qsizetype runStart = -1;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (ClipboardIsWhitespace(c)) {
      if (runStart < 0)
        runStart = i;
      continue;
    }
    // A space is emitted only once a visible character follows, which drops a trailing run; out >
    // 0 drops a leading one. "  a   b " gives a from index 2, a space from index 3 and b from
    // index 6.
    if (runStart >= 0 && out > 0 && !AEmit(out++, runStart, QChar(u' ')))
      return;
    runStart = -1;
    if (!AEmit(out++, i, c))
      return;
  }
}

} // namespace

bool ExtractDomTextWithSourceMap(THtmlDomDocument *ADoc, QString &AText, THtmlDomTextSourceMap &AMap)
{
  return ClipboardExtractDomText(ADoc, AText, &AMap);
}

QString CollapseWhitespaceWithIndexMap(const QString &AText, QList<qsizetype> &AIndexMap)
{
  QString r;
  AIndexMap.clear();
  ClipboardCollapseCore(AText, [&](qsizetype, qsizetype ASource, QChar AChar) {
    r += AChar;
    AIndexMap.append(ASource);
    return true;
  });
  return r;
}

QString CollapseWhitespace(const QString &AText)
{
  QString r;
  r.reserve(AText.size());
  ClipboardCollapseCore(AText, [&](qsizetype, qsizetype, QChar AChar) {
    r += AChar;
    return true;
  });
  return r;
}

bool FindDomTextSourceRange(THtmlDomDocument *ADoc, const QString &ASelectedText,
                            THtmlClipboardSourceCharacter &ARange)
{
  ARange = {};
  // The text alone first; the sources of the two ends come from a second walk that only counts,
  // so no map of the whole document is held.
  QString text;
  if (!ClipboardExtractDomText(ADoc, text, nullptr))
    return false;
  qsizetype first = -1, last = -1;
  // An empty selection is kept from indexOf, which would report a match at 0. It goes to the other
  // branch and fails there.
  const qsizetype literal = ASelectedText.isEmpty() ? -1 : text.indexOf(ASelectedText);
  if (literal >= 0) {
    first = literal;
    last = literal + ASelectedText.size() - 1;
  } else {
    // The collapsed text's positions are mapped back by running the collapse a second time up to
    // the last one needed, instead of holding an index per character.
    const QString selected = CollapseWhitespace(ASelectedText);
    if (selected.isEmpty())
      return false;
    const qsizetype found = CollapseWhitespace(text).indexOf(selected);
    if (found < 0)
      return false;
    const qsizetype lastOut = found + selected.size() - 1;
    // For text "a  b", CR LF, "c" and the selection "b c", the match is at collapsed positions 2
    // to 4. The replay maps these to 3 and 6, so the range covers the original break as well.
    ClipboardCollapseCore(text, [&](qsizetype AOut, qsizetype ASource, QChar) {
      if (AOut == found)
        first = ASource;
      if (AOut == lastOut) {
        last = ASource;
        return false;
      }
      return true;
    });
  }
  if (first < 0 || last < first || last > text.size() - 1)
    return false;
  // Frees the text before the second walk, which needs only the two positions.
  text = QString();
  TClipboardLocate locate;
  locate.Position[0] = first;
  locate.Position[1] = last;
  TClipboardTextExtractor(nullptr, nullptr, &locate).Run(ADoc->Root());
  if (!locate.Done())
    return false;
  // Start of the first character, end of the last, so the range's end is exclusive. When the last
  // character belongs to a break, the end lies at the start of the following node.
  ARange = {locate.Source[0].StartNodeId, locate.Source[0].StartOffset, locate.Source[1].EndNodeId,
            locate.Source[1].EndOffset};
  return ARange.StartNodeId != 0 && ARange.EndNodeId != 0;
}

bool HtmlFragmentMatchesText(const QString &AFragmentHtml, const QString &ASelectedText)
{
  const std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(AFragmentHtml);
  QString text;
  if (!doc || !ClipboardExtractDomText(doc.get(), text, nullptr))
    return false;
  // Collapsing both sides makes a break from a block boundary equal to a plain space in the
  // selection. Two texts that are blank throughout also match.
  return CollapseWhitespace(text) == CollapseWhitespace(ASelectedText);
}

// ---------------------------------------------------------------------------------------------
// Body and style blocks, scanned once from left to right

namespace {

bool ClipboardWordChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool ClipboardSpace(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= 9 && c <= 13) || c == 32;
}

// The next opening tag "<" + AName (ASCII case ignored, not followed by a word character) at or
// after AFrom: its start and the index after its ">"; false when there is none with a ">".
bool ClipboardFindOpenTag(QStringView AHtml, QStringView AName, qsizetype AFrom, qsizetype &AStart, qsizetype &AContent)
{
  const QString open = QLatin1Char('<') + AName.toString();
  qsizetype at = AFrom;
  for (;;) {
    at = IndexOfAscii(AHtml, open, at);
    if (at < 0)
      return false;
    const qsizetype after = at + open.size();
    // Rejects longer names that merely begin with AName, such as "<bodyguard" for body, and goes
    // on searching behind them.
    if (after < AHtml.size() && ClipboardWordChar(AHtml[after])) {
      at = after;
      continue;
    }
    const qsizetype close = AHtml.indexOf(QLatin1Char('>'), after);
    // Without a ">" here there is none after any later opening either.
    if (close < 0)
      return false;
    AStart = at;
    AContent = close + 1;
    return true;
  }
}

// The next closing tag "</" + AName + optional white space + ">" at or after AFrom: its start and
// the index after it.
bool ClipboardFindCloseTag(QStringView AHtml, QStringView AName, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd)
{
  const QString close = QStringLiteral("</") + AName.toString();
  qsizetype at = AFrom;
  for (;;) {
    at = IndexOfAscii(AHtml, close, at);
    if (at < 0)
      return false;
    // Accepts "</style  >" but not "</stylesheet>", where the search continues after the matched
    // part.
    qsizetype i = at + close.size();
    while (i < AHtml.size() && ClipboardSpace(AHtml[i]))
      ++i;
    if (i < AHtml.size() && AHtml[i] == QLatin1Char('>')) {
      AStart = at;
      AEnd = i + 1;
      return true;
    }
    at = at + close.size();
  }
}

} // namespace

QString ExtractBodyInnerHtml(const QString &AHtml)
{
  qsizetype start = 0, content = 0, closeStart = 0, closeEnd = 0;
  if (!ClipboardFindOpenTag(AHtml, u"body", 0, start, content) || !ClipboardFindCloseTag(AHtml, u"body", content, closeStart, closeEnd))
    return AHtml;
  // For "<body>hi</body>" content is 6 and closeStart 8, so two characters from index 6 are
  // returned.
  return AHtml.mid(content, closeStart - content);
}

QString ExtractHtmlStyleBlocks(const QString &AHtml)
{
  QString r;
  qsizetype from = 0, start = 0, content = 0, closeStart = 0, closeEnd = 0;
  // A later opening cannot find a closing tag where an earlier one found none, so the first
  // failure ends the scan.
  while (ClipboardFindOpenTag(AHtml, u"style", from, start, content) &&
         ClipboardFindCloseTag(AHtml, u"style", content, closeStart, closeEnd)) {
    r += QStringView(AHtml).mid(start, closeEnd - start);
    from = closeEnd;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Payload and clipboard

QByteArray BuildHtmlClipboardPayload(const QString &AFragmentHtml, const QString &ASourceHtml)
{
  // Converted to UTF-8 before any size is taken, because the header's offsets count bytes and a
  // non-ASCII character takes more than one.
  const QByteArray prefix = (QStringLiteral("<html><head>") + ExtractHtmlStyleBlocks(ASourceHtml) +
                             QStringLiteral("</head><body><!--StartFragment-->"))
                                .toUtf8();
  const QByteArray fragment = AFragmentHtml.toUtf8();
  const QByteArray suffix = QByteArrayLiteral("<!--EndFragment--></body></html>");
  const qint64 w = prefix.size() + fragment.size() + suffix.size();
  // h is the header's own length, which shifts all offsets. With no style blocks the prefix has 45
  // bytes and the suffix 32, so fragment "abc" gives StartHTML 105, StartFragment 150, EndFragment
  // 153 and EndHTML 185.
  auto header = [&](qint64 h) {
    return QByteArray("Version:1.0\r\n") + "StartHTML:" + QByteArray::number(h).rightJustified(10, '0') + "\r\n" +
           "EndHTML:" + QByteArray::number(h + w).rightJustified(10, '0') + "\r\n" +
           "StartFragment:" + QByteArray::number(h + prefix.size()).rightJustified(10, '0') + "\r\n" +
           "EndFragment:" + QByteArray::number(h + prefix.size() + fragment.size()).rightJustified(10, '0') + "\r\n";
  };
  // 105 bytes while every number fits 10 digits; a longer number lengthens the header, which moves
  // the numbers again, so settle on the length that describes itself.
  QByteArray head = header(105);
  while (head.size() != header(head.size()).size())
    head = header(head.size());
  // The loop compares lengths only, so the numbers are written once more for the length it settled
  // on.
  head = header(head.size());
  QByteArray r;
  r.reserve(head.size() + w);
  r += head;
  r += prefix;
  r += fragment;
  r += suffix;
  return r;
}

QByteArray HtmlClipboardPayloadDocument(const QByteArray &APayload)
{
  // The header contains no "<html>", so the first match is the start of the document. A payload
  // without one gives an empty result.
  const qsizetype at = APayload.indexOf("<html>");
  return at < 0 ? QByteArray() : APayload.mid(at);
}

QMimeData *BuildHtmlClipboardMimeData(const QByteArray &AHtmlDocument, const QString &APlainText)
{
  auto *data = new QMimeData();
  data->setText(APlainText);
  data->setData(QStringLiteral("text/html"), AHtmlDocument);
  return data;
}

bool PutClipboardMimeData(QMimeData *AData)
{
  // The cast also yields null when no application object exists or it is a console one, so the
  // clipboard is not requested without a GUI application.
  QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                         : nullptr;
  if (!clipboard) {
    delete AData;
    return false;
  }
  // Qt takes ownership of AData here. Together with the delete above, this means a caller must not
  // use or free the pointer after the call, whatever the result.
  clipboard->setMimeData(AData, QClipboard::Clipboard);
  return true;
}

bool WriteHtmlClipboard(const QString &AFragmentHtml, const QString &APlainText, const QString &ASourceHtml)
{
  return PutClipboardMimeData(BuildHtmlClipboardMimeData(
      HtmlClipboardPayloadDocument(BuildHtmlClipboardPayload(AFragmentHtml, ASourceHtml)), APlainText));
}

bool WriteHtmlImageClipboard(const QString &AFragmentHtml, const QString &ASourceHtml, const QByteArray &APngData)
{
  QMimeData *data = BuildHtmlClipboardMimeData(
      HtmlClipboardPayloadDocument(BuildHtmlClipboardPayload(AFragmentHtml, ASourceHtml)), QString());
  // Without PNG bytes the format is left out altogether rather than offered empty.
  if (!APngData.isEmpty())
    data->setData(QStringLiteral("image/png"), APngData);
  return PutClipboardMimeData(data);
}

// ---------------------------------------------------------------------------------------------
// Link activation

namespace {

bool ClipboardIsAnchorFor(const THtmlNode *ANode, const QString &AHref)
{
  // The href must equal the trimmed target exactly, letter case included.
  return ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, u"a") && ANode->Attr(u"href") == AHref;
}

} // namespace

bool ResolveLinkActivation(const QString &AHtml, const QString &AHref, THtmlViewerLinkActivation &ALink,
                           uint64_t ANodeId)
{
  ALink = {};
  ALink.Href = TrimAscii(AHref);
  // Fixed before parsing: the result depends on the target alone, so a document that cannot be
  // parsed still gives a usable link without download details.
  const bool result = !ALink.Href.isEmpty();
  if (!result || TrimAscii(QStringView(AHtml)).isEmpty())
    return result;
  try {
    const std::unique_ptr<THtmlDomDocument> doc = THtmlDomDocument::Parse(AHtml);
    if (!doc || !doc->Root())
      return result;
    const THtmlNode *anchor = nullptr;
    // Starts at the clicked node itself and climbs, so a click on an image or span inside a link
    // reaches its anchor. If none matches, the search over the whole document follows.
    if (ANodeId != 0)
      for (const THtmlNode *n = doc->FindNodeById(ANodeId); n && !anchor; n = n->Parent)
        if (ClipboardIsAnchorFor(n, ALink.Href))
          anchor = n;
    if (!anchor) {
      const THtmlNode *only = nullptr;
      int count = 0;
      // Stops counting at two. Several anchors with the same href may differ in their download
      // attribute, so no one of them is chosen and those fields keep their defaults.
      ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
        if (count < 2 && ClipboardIsAnchorFor(ANode, ALink.Href)) {
          only = ANode;
          ++count;
        }
        return count < 2;
      });
      if (count == 1)
        anchor = only;
    }
    if (anchor) {
      // Tests presence by index, not by value, because a download attribute without a value still
      // counts. The suggested name may then be empty.
      const int at = anchor->Attributes.IndexOfName(u"download");
      ALink.HasDownloadAttribute = at >= 0;
      if (at >= 0)
        ALink.SuggestedFileName = anchor->Attributes.ValueFromIndex(at);
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory is passed on to the caller; any other exception only costs the
    // download details.
    throw;
  } catch (...) {
    // The flag is set before the name is copied, so a failure in between could leave a half-filled
    // answer. Both fields are reset together.
    ALink.HasDownloadAttribute = false;
    ALink.SuggestedFileName.clear();
  }
  return result;
}

} // namespace kivHtml
