#include "html/dom/kivHtml.Parser.h"

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QHash>

#include <algorithm>
#include <bitset>
#include <cassert>
#include <vector>

namespace kivHtml {

namespace {

// Elements that flow within a line. A blank run inside one of them, or after one of them at the
// top level, is the only thing that keeps two words apart ("<b>a</b> <i>b</i>"); the inline layout
// collapses it where a line starts or ends, so keeping it never adds a visible gap.
bool IsPhrasingTag(QStringView ATagName)
{
  return FastMatchText(ATagName, {u"a",     u"abbr", u"acronym", u"b",    u"bdi",   u"bdo",  u"big",      u"button",
                                  u"cite",  u"code", u"data",    u"del",  u"dfn",   u"em",   u"font",     u"i",
                                  u"ins",   u"kbd",  u"label",   u"mark", u"nobr",  u"q",    u"s",        u"samp",
                                  u"small", u"span", u"strike",  u"strong", u"sub", u"sup",  u"time",     u"tt",
                                  u"u",     u"var"});
}

// Phrasing elements and the replaced inline ones that cannot hold text themselves.
bool IsInlineContentNode(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  if (ANode->Kind == THtmlNodeKind::hnText)
    return true;
  return ANode->Kind == THtmlNodeKind::hnElement &&
         (IsPhrasingTag(ANode->TagName) ||
          FastMatchText(ANode->TagName, {u"img", u"input", u"select", u"textarea"}));
}

bool IsTopLevelContainer(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnDocument ||
         (ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, u"html"));
}

} // namespace

namespace {

// --- known tag names ----------------------------------------------------------------------------

enum TTag : int {
  tAddress, tArticle, tAside, tBlockquote, tCenter, tDetails, tDiv, tDl, tFieldset, tFigcaption, tFigure,
  tFooter, tForm, tH1, tH2, tH3, tH4, tH5, tH6, tHeader, tHr, tMain, tMenu, tNav, tOl, tP, tPre, tSection,
  tTable, tUl, tArea, tBase, tBr, tCol, tEmbed, tImg, tInput, tLink, tMeta, tParam, tSource, tTrack, tWbr,
  tBody, tCaption, tColgroup, tHtml, tTbody, tTd, tTfoot, tTh, tThead, tTr, tDialog, tHgroup, tListing,
  tSearch, tSummary, tLi, tDd, tDt, tOption, tOptgroup, tSelect, tDatalist, tA, tB, tBig, tCode, tEm, tFont,
  tI, tLabel, tNobr, tS, tSmall, tSpan, tStrike, tStrong, tSub, tSup, tTt, tU, tScript, tStyle, tHead,
  tKnownCount
};

constexpr const char16_t *KnownNames[tKnownCount] = {
  u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"div", u"dl", u"fieldset",
  u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hr",
  u"main", u"menu", u"nav", u"ol", u"p", u"pre", u"section", u"table", u"ul", u"area", u"base", u"br", u"col",
  u"embed", u"img", u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr", u"body", u"caption",
  u"colgroup", u"html", u"tbody", u"td", u"tfoot", u"th", u"thead", u"tr", u"dialog", u"hgroup", u"listing",
  u"search", u"summary", u"li", u"dd", u"dt", u"option", u"optgroup", u"select", u"datalist", u"a", u"b",
  u"big", u"code", u"em", u"font", u"i", u"label", u"nobr", u"s", u"small", u"span", u"strike", u"strong",
  u"sub", u"sup", u"tt", u"u", u"script", u"style", u"head"};

using TTagSet = std::bitset<tKnownCount>;

TTagSet MakeSet(std::initializer_list<int> ATags)
{
  TTagSet s;
  for (int t : ATags)
    s.set(size_t(t));
  return s;
}

struct TTables {
  QHash<QString, int> Ids;
  QString Names[tKnownCount];
  TTagSet Void = MakeSet({tArea, tBase, tBr, tCol, tEmbed, tHr, tImg, tInput, tLink, tMeta, tParam, tSource, tTrack, tWbr});
  TTagSet ClosesP = MakeSet({tAddress, tArticle, tAside, tBlockquote, tCenter, tDetails, tDiv, tDl, tFieldset,
                             tFigcaption, tFigure, tFooter, tForm, tH1, tH2, tH3, tH4, tH5, tH6, tHeader, tHr,
                             tMain, tMenu, tNav, tOl, tP, tPre, tSection, tTable, tUl});
  TTagSet ScopedEnd = MakeSet({tBody, tBr, tCaption, tCol, tColgroup, tHr, tHtml, tImg, tInput, tLink, tMeta,
                               tSource, tTbody, tTd, tTfoot, tTh, tThead, tTr, tTable, tAddress, tArticle, tAside,
                               tBlockquote, tCenter, tDetails, tDialog, tDiv, tDl, tFieldset, tFigcaption, tFigure,
                               tFooter, tHeader, tHgroup, tListing, tMain, tMenu, tNav, tOl, tPre, tSearch,
                               tSection, tSummary, tUl, tLi, tDd, tDt, tH1, tH2, tH3, tH4, tH5, tH6, tOption,
                               tOptgroup, tSelect, tDatalist, tP, tForm, tA, tB, tBig, tCode, tEm, tFont, tI,
                               tLabel, tNobr, tS, tSmall, tSpan, tStrike, tStrong, tSub, tSup, tTt, tU});
  TTagSet TablePart = MakeSet({tCaption, tColgroup, tCol, tTbody, tThead, tTfoot, tTr, tTd, tTh});
  TTagSet TableStructure = MakeSet({tTable, tColgroup, tTbody, tThead, tTfoot, tTr});
  TTagSet BlockText = MakeSet({tP, tDiv, tTd, tTh, tLi, tBlockquote, tPre, tSection, tArticle, tCenter, tBody, tUl,
                               tOl, tH1, tH2, tH3, tH4, tH5, tH6});

  TTables()
  {
    Ids.reserve(tKnownCount * 2);
    for (int i = 0; i < tKnownCount; ++i) {
      Names[i] = QString::fromUtf16(KnownNames[i]);
      Ids.insert(Names[i], i);
    }
  }
};

const TTables &Tables()
{
  static const TTables tables;
  return tables;
}

// --- "<" position table, published per thread ---------------------------------------------------

struct TPositionTable {
  std::vector<int32_t> Positions;  // 1-based, ascending
  // Where the last lookup ended. The parser asks for ids in source order, or a step back, so a
  // short scan from here almost always finds the answer; a binary search per node would add a
  // log factor and, on a large table, a cache miss per probe.
  mutable size_t Hint = 0;
};

thread_local const TPositionTable *GPositionTable = nullptr;

class TPublishedTable {
public:
  explicit TPublishedTable(const TPositionTable *ATable) : FSaved(GPositionTable) { GPositionTable = ATable; }
  ~TPublishedTable() { GPositionTable = FSaved; }
  TPublishedTable(const TPublishedTable &) = delete;
  TPublishedTable &operator=(const TPublishedTable &) = delete;

private:
  const TPositionTable *FSaved;
};

void BuildPositionTable(const QString &AText, TPositionTable &ATable)
{
  const qsizetype len = AText.size();
  auto &v = ATable.Positions;
  // Start near one "<" per eight characters, as mail markup is dense; grow by doubling.
  v.reserve(size_t(std::min<qsizetype>(len, std::max<qsizetype>(len / 8, 16))));
  for (qsizetype i = AText.indexOf(u'<'); i >= 0; i = AText.indexOf(u'<', i + 1)) {
    if (v.size() == v.capacity())
      v.reserve(size_t(std::min<qsizetype>(len, std::max<qsizetype>(qsizetype(v.size()) + 1, 2 * qsizetype(v.capacity())))));
    v.push_back(int32_t(i + 1));
  }
  v.shrink_to_fit();
}

bool IsWs(char16_t c)
{
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

QString ReplaceNbspAnyCase(const QString &AText)
{
  qsizetype at = IndexOfAscii(AText, u"&nbsp;");
  if (at < 0)
    return AText;
  QString out;
  out.reserve(AText.size());
  qsizetype copied = 0;
  while (at >= 0) {
    out.append(QStringView(AText).mid(copied, at - copied));
    out.append(QChar(0xA0));
    copied = at + 6;
    at = IndexOfAscii(AText, u"&nbsp;", copied);
  }
  out.append(QStringView(AText).mid(copied));
  return out;
}

// --- the tree builder ---------------------------------------------------------------------------

class TParser {
public:
  TParser(const QString &AText, bool AEditing) : FText(AText), FEditing(AEditing), FT(Tables()) {}

  std::unique_ptr<THtmlNode> Run();

private:
  struct TEntry {
    THtmlNode *Node;
    int Id;    // tag id, -1 for the root
    int Prev;  // stack index of the next open element below with the same id, -1 when none
  };
  struct TTableScope {
    bool Found = false;
    int TableIndex = -1;
    int ContextIndex = -1;
  };

  int TagId(qsizetype AFrom, qsizetype ATo);
  const QString &TagNameOf(int AId) const { return AId < tKnownCount ? FT.Names[AId] : FExtraNames[AId - tKnownCount]; }
  int Top(int AId) const { return AId < int(FTopOf.size()) ? FTopOf[size_t(AId)] : -1; }
  int TopOfAny(std::initializer_list<int> AIds) const
  {
    int m = -1;
    for (int id : AIds)
      m = std::max(m, Top(id));
    return m;
  }
  bool Is(const TTagSet &ASet, int AId) const { return AId >= 0 && AId < tKnownCount && ASet.test(size_t(AId)); }
  THtmlNode *TopNode() const { return FStack.back().Node; }
  int TopId() const { return FStack.back().Id; }

  void Push(THtmlNode *ANode, int AId);
  void Pop();
  void PopTo(int AIndex);  // pops until the stack holds AIndex entries (never the root)
  bool CloseUnscoped(int AId);
  bool CloseWithin(int AId, std::initializer_list<int> ABarriers);
  bool InScope(int AId, std::initializer_list<int> ABarriers) const
  {
    return Top(AId) > TopOfAny(ABarriers);
  }
  TTableScope FindTableInScope() const;
  THtmlNode *TablePlace(const TTableScope &AScope) const
  {
    THtmlNode *table = FStack[size_t(AScope.TableIndex)].Node;
    return table->Parent ? table->Parent : table;
  }
  void InsertBeforeTable(const TTableScope &AScope, THtmlNode *ANode);
  void PushNewElement(int AId);

  void EmitText(qsizetype AFrom, qsizetype ATo);
  bool KeepText(const QString &AText, const THtmlNode *AContainer);
  bool HandleComment(qsizetype &AI);
  void CloseImpliedForStart(int AId);
  void RepairTableContext(int AId);
  void HandleEndTag(int AId, qsizetype AI, qsizetype AG);
  struct TAttrSpan {
    qsizetype NameStart, NameEnd;
    bool HasValue;
    qsizetype ValueStart, ValueEnd;
  };
  bool NextAttribute(qsizetype &AP, qsizetype ATo, TAttrSpan &ASpan) const;
  QString AttributeValue(QStringView ARaw);
  void ParseAttributes(THtmlNode *AElement, qsizetype AFrom, qsizetype ATo);
  void SetAttributeValue(THtmlNode *AElement, QString &&AName, QString &&AValue);
  void ResetLongIndex(const THtmlAttributeList &AAttrs, int AExpected);
  void AddToLongIndex(uint32_t AHash, int AIndex);

  const QString &FText;
  const bool FEditing;
  const TTables &FT;
  bool FInherit = false;
  bool FDone = false;
  std::unique_ptr<THtmlNode> FRoot;
  std::vector<TEntry> FStack;
  std::vector<int> FTopOf;
  QHash<QString, int> FExtraIds;
  std::vector<QString> FExtraNames;
  QHash<QString, QString> FAttrNames;  // interned attribute names
  // Short attribute values repeat just as often (width="600", align="center", the same inline
  // style on every article of a newsletter): raw text to decoded value, one shared string each.
  QHash<QString, QString> FAttrValues;
  // Short text runs repeat as well (the blanks and line breaks between tags, "Details", " | "):
  // one shared string each, within a bound.
  QHash<QString, QString> FTextRuns;
  QString FRunBuffer;
  static constexpr qsizetype MaxSharedTextRun = 32;
  static constexpr qsizetype MaxSharedTextRuns = 4096;
  // In editing mode the document keeps its source text, so what the nodes keep as written for
  // the serializer (SourceText, SourceCloseToken) are parts of that text, not copies of it.
  // Texts and attribute values stay strings of their own: they go everywhere, and a string
  // grown from a part would take room for the source up to the part (see SharedTextPart).
  // Viewing mode keeps nothing as written.
  QString Part(qsizetype AFrom, qsizetype ALength) const { return SharedTextPart(FText, AFrom, ALength); }
  // Duplicate-name index of the element whose attributes are being read, once it has many.
  // Open addressing over (hash << 32 | index + 1) with the hash kept, so probes and growth
  // never touch the name strings except on a full hash match.
  const THtmlNode *FLongAttrsOwner = nullptr;
  std::vector<uint64_t> FLongSlots;
  size_t FLongUsed = 0;
  int FExpectedAttrs = 0;
  QString FNameBuffer;
  QString FValueBuffer;
  // Whether whitespace-only text stays in a container with a long attribute list (see KeepText).
  QHash<const THtmlNode *, bool> FKeepsWhitespace;
};

int TParser::TagId(qsizetype AFrom, qsizetype ATo)
{
  FNameBuffer.resize(ATo - AFrom);
  QChar *out = FNameBuffer.data();
  const QChar *in = FText.constData() + AFrom;
  for (qsizetype k = 0; k < ATo - AFrom; ++k)
    out[k] = QChar(AsciiLowerChar(in[k].unicode()));
  const auto known = FT.Ids.constFind(FNameBuffer);
  if (known != FT.Ids.cend())
    return known.value();
  const auto extra = FExtraIds.constFind(FNameBuffer);
  if (extra != FExtraIds.cend())
    return extra.value();
  const int id = tKnownCount + int(FExtraNames.size());
  const QString name(FNameBuffer.constData(), FNameBuffer.size());
  FExtraNames.push_back(name);
  FExtraIds.insert(name, id);
  return id;
}

void TParser::Push(THtmlNode *ANode, int AId)
{
  if (AId >= int(FTopOf.size()))
    FTopOf.resize(size_t(AId) + 1, -1);
  FStack.push_back({ANode, AId, FTopOf[size_t(AId)]});
  FTopOf[size_t(AId)] = int(FStack.size()) - 1;
}

void TParser::Pop()
{
  if (FStack.size() <= 1)
    return;
  const TEntry &e = FStack.back();
  FTopOf[size_t(e.Id)] = e.Prev;
  FStack.pop_back();
}

void TParser::PopTo(int AIndex)
{
  while (int(FStack.size()) > std::max(AIndex, 1))
    Pop();
}

bool TParser::CloseUnscoped(int AId)
{
  const int at = Top(AId);
  if (at < 1)
    return false;
  PopTo(at);
  return true;
}

bool TParser::CloseWithin(int AId, std::initializer_list<int> ABarriers)
{
  return InScope(AId, ABarriers) && CloseUnscoped(AId);
}

TParser::TTableScope TParser::FindTableInScope() const
{
  TTableScope r;
  const int table = Top(tTable);
  if (table < 1 || std::max(Top(tTd), Top(tTh)) > table)
    return r;
  r.Found = true;
  r.TableIndex = table;
  r.ContextIndex = TopOfAny({tTable, tColgroup, tTbody, tThead, tTfoot, tTr});
  return r;
}

void TParser::InsertBeforeTable(const TTableScope &AScope, THtmlNode *ANode)
{
  THtmlNode *table = FStack[size_t(AScope.TableIndex)].Node;
  THtmlNode *place = TablePlace(AScope);
  // The table is usually the last child: search from the end.
  int at = place->Children.Count() - 1;
  while (at >= 0 && place->Children[at] != table)
    --at;
  if (at < 0)
    place->AppendChild(ANode);
  else
    place->InsertChild(at, ANode);
}

void TParser::PushNewElement(int AId)
{
  auto *el = new THtmlNode(THtmlNodeKind::hnElement);
  el->TagName = TagNameOf(AId);
  TopNode()->AppendChild(el);
  Push(el, AId);
}

std::unique_ptr<THtmlNode> TParser::Run()
{
  FRoot = std::make_unique<THtmlNode>(THtmlNodeKind::hnDocument);
  FStack.reserve(64);
  FStack.push_back({FRoot.get(), -1, -1});
  FTopOf.assign(tKnownCount, -1);
  FInherit = IndexOfAscii(FText, u"data-htmlviewer-inherit=\"1\"") >= 0;

  const qsizetype len = FText.size();
  const QChar *s = FText.constData();
  qsizetype i = 0;
  qsizetype textStart = 0;
  while (!FDone) {
    const qsizetype lt = FText.indexOf(u'<', i);
    if (lt < 0)
      break;
    // A "<" that opens no markup ("a < b", "1 <2", "<3") is text and stays in the run.
    const THtmlTagStart start = HtmlTagStartAt(FText, lt);
    if (start == THtmlTagStart::tsText) {
      i = lt + 1;
      continue;
    }
    if (textStart < lt)
      EmitText(textStart, lt);
    i = lt;
    if (i + 3 < len && s[i + 1] == u'!' && s[i + 2] == u'-' && s[i + 3] == u'-') {
      if (!HandleComment(i))
        return std::move(FRoot);
      textStart = i;
      continue;
    }
    const qsizetype g = FindTagEnd(FText, lt + 1);
    if (g < 0) {
      textStart = lt;
      break;
    }
    i = textStart = g + 1;
    if (start == THtmlTagStart::tsDeclaration) {
      // "<!...>", "<?...>" and a stray end tag such as "</3>" or "</ p>": kept for the editor so
      // the source comes back, never an element.
      if (FEditing) {
        auto *d = new THtmlNode(THtmlNodeKind::hnDoctype);
        d->Text = TrimAscii(QStringView(FText).mid(lt + 1, g - lt - 1)).toString();
        d->SourceText = Part(lt, g - lt + 1);
        d->NodeId = MakeHtmlNodeId(int(lt + 1), THtmlNodeKind::hnDoctype);
        TopNode()->AppendChild(d);
      }
      continue;
    }
    const bool isEnd = start == THtmlTagStart::tsEndTag;
    qsizetype c = isEnd ? lt + 2 : lt + 1;
    qsizetype nameEnd = c;
    while (nameEnd < g && !IsWs(s[nameEnd].unicode()) && s[nameEnd] != u'/')
      ++nameEnd;
    if (nameEnd == c)
      continue;
    const int id = TagId(c, nameEnd);

    if (isEnd) {
      HandleEndTag(id, lt, g);
      continue;
    }
    if (!FEditing && (id == tScript || id == tStyle || id == tHead)) {
      const qsizetype f = IndexOfAscii(FText, QString(QStringLiteral("</") + TagNameOf(id)), g + 1);
      const qsizetype e = f < 0 ? -1 : FindTagEnd(FText, f + 2);
      if (e < 0)
        return std::move(FRoot);
      i = textStart = e + 1;
      continue;
    }

    CloseImpliedForStart(id);
    if (Is(FT.TablePart, id))
      RepairTableContext(id);
    auto *el = new THtmlNode(THtmlNodeKind::hnElement);
    el->TagName = TagNameOf(id);
    el->NodeId = MakeHtmlNodeId(int(lt + 1), THtmlNodeKind::hnElement);
    if (FEditing)
      el->SourceText = Part(lt, g - lt + 1);
    ParseAttributes(el, nameEnd, g);

    if (FInherit) {
      TopNode()->AppendChild(el);
    } else {
      if (id == tTable) {
        const TTableScope scope = FindTableInScope();
        if (scope.Found)
          PopTo(scope.TableIndex);  // pops the open table as well
      }
      const int top = TopId();
      bool append = Is(FT.TablePart, id) || !Is(FT.TableStructure, top);
      if (!append) {
        if (top == tTable)
          append = id == tCaption || id == tColgroup || id == tTbody || id == tThead || id == tTfoot || id == tTr;
        else if (top == tTbody || top == tThead || top == tTfoot)
          append = id == tTr;
        else if (top == tTr)
          append = id == tTd || id == tTh;
        else if (top == tColgroup)
          append = true;
      }
      const TTableScope scope = append ? TTableScope() : FindTableInScope();
      if (!append && scope.Found && TablePlace(scope) != TopNode())
        InsertBeforeTable(scope, el);
      else
        TopNode()->AppendChild(el);
    }

    qsizetype t = g;
    while (t > lt + 1 && s[t - 1].unicode() <= 0x20)
      --t;
    const bool selfClosing = (t > lt + 1 && s[t - 1] == u'/') || Is(FT.Void, id);

    if (FEditing && !selfClosing && (id == tScript || id == tStyle)) {
      const qsizetype f = IndexOfAscii(FText, QString(QStringLiteral("</") + TagNameOf(id)), g + 1);
      auto *raw = new THtmlNode(THtmlNodeKind::hnRawText);
      raw->NodeId = MakeHtmlNodeId(int(g + 2), THtmlNodeKind::hnRawText);
      if (f < 0) {
        raw->Text = FText.mid(g + 1);
        raw->SourceText = Part(g + 1, len - g - 1);
        el->AppendChild(raw);
        return std::move(FRoot);
      }
      raw->Text = FText.mid(g + 1, f - g - 1);
      raw->SourceText = Part(g + 1, f - g - 1);
      el->AppendChild(raw);
      const qsizetype e = FindTagEnd(FText, f + 2);
      el->SourceCloseToken = e < 0 ? Part(f, len - f) : Part(f, e - f + 1);
      if (e < 0)
        return std::move(FRoot);
      i = textStart = e + 1;
      continue;
    }
    if (!selfClosing)
      Push(el, id);
  }
  if (textStart < len)
    EmitText(textStart, len);
  return std::move(FRoot);
}

bool TParser::HandleComment(qsizetype &AI)
{
  const qsizetype lt = AI;
  const qsizetype e = IndexOfExact(FText, u"-->", lt + 4);
  const qsizetype bodyEnd = e < 0 ? FText.size() : e;
  const QStringView body = QStringView(FText).mid(lt + 4, bodyEnd - lt - 4);
  const bool keep = FEditing || FastStartsText(u"kivmail-layout-text-source-id=", TrimAscii(body));
  if (keep) {
    auto *c = new THtmlNode(THtmlNodeKind::hnComment);
    const qsizetype end = e < 0 ? FText.size() : e + 3;
    c->Text = body.toString();
    c->SourceText = FEditing ? Part(lt, end - lt) : FText.mid(lt, end - lt);
    c->NodeId = MakeHtmlNodeId(int(lt + 1), THtmlNodeKind::hnComment);
    TopNode()->AppendChild(c);
  }
  if (e < 0)
    return false;
  AI = e + 3;
  return true;
}

void TParser::EmitText(qsizetype AFrom, qsizetype ATo)
{
  const QStringView view = QStringView(FText).mid(AFrom, ATo - AFrom);
  QString run;
  if (!view.isEmpty() && view.size() <= MaxSharedTextRun) {
    FRunBuffer.resize(view.size());
    std::copy(view.begin(), view.end(), FRunBuffer.begin());
    if (const auto it = FTextRuns.constFind(FRunBuffer); it != FTextRuns.cend()) {
      run = it.value();
    } else {
      run = view.toString();
      if (FTextRuns.size() < MaxSharedTextRuns)
        FTextRuns.insert(run, run);
    }
  } else {
    run = view.toString();
  }
  auto node = std::make_unique<THtmlNode>(THtmlNodeKind::hnText);
  if (FEditing) {
    node->Text = DecodeHtmlCharacterReferences(ReplaceNbspAnyCase(run));
    node->SourceText = Part(AFrom, ATo - AFrom);
  } else {
    node->Text = StripLeadingCssBlocks(run);
  }
  node->NodeId = MakeHtmlNodeId(int(AFrom + 1), THtmlNodeKind::hnText);

  THtmlNode *container = TopNode();
  TTableScope scope;
  if (!FInherit && Is(FT.TableStructure, TopId())) {
    scope = FindTableInScope();
    if (scope.Found && TablePlace(scope) != container)
      container = TablePlace(scope);
    else
      scope.Found = false;
  }
  if (!FEditing) {
    if (!TrimAscii(QStringView(node->Text)).isEmpty() && LooksLikeCssText(node->Text))
      return;
    if (!KeepText(node->Text, container))
      return;
  }
  if (scope.Found)
    InsertBeforeTable(scope, node.release());
  else
    container->AppendChild(node.release());
}

bool TParser::KeepText(const QString &AText, const THtmlNode *AContainer)
{
  // For whitespace-only text the answer depends on the container alone, through a search of its
  // attributes. A tag with a million attributes followed by a million blank runs would make that
  // quadratic, so for long lists the answer is kept per container; the parser never changes the
  // attributes of an element once its start tag is read.
  if (!AContainer || AContainer->Attributes.Count() < 32 || AText.isEmpty() ||
      !TrimAscii(QStringView(AText)).isEmpty() || IsTopLevelContainer(AContainer))
    return KeepTextInParent(AText, AContainer);
  auto known = FKeepsWhitespace.constFind(AContainer);
  if (known == FKeepsWhitespace.cend())
    known = FKeepsWhitespace.insert(AContainer, KeepTextInParent(AText, AContainer));
  return known.value();
}

void TParser::CloseImpliedForStart(int AId)
{
  if (AId != tCol)
    CloseWithin(tColgroup, {tTable});
  if (Is(FT.ClosesP, AId))
    CloseUnscoped(tP);
  switch (AId) {
  case tLi:
    CloseWithin(tLi, {tUl, tOl});
    break;
  case tDd:
  case tDt:
    CloseWithin(tDd, {tDl});
    CloseWithin(tDt, {tDl});
    break;
  case tOption:
    CloseUnscoped(tOption);
    break;
  case tOptgroup:
    CloseUnscoped(tOption);
    CloseUnscoped(tOptgroup);
    break;
  case tTd:
  case tTh:
    CloseUnscoped(tP);
    CloseWithin(tTd, {tTr, tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTh, {tTr, tTbody, tThead, tTfoot, tTable});
    break;
  case tTr:
    CloseUnscoped(tP);
    CloseWithin(tTd, {tTr, tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTh, {tTr, tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTr, {tTbody, tThead, tTfoot, tTable});
    break;
  case tTbody:
  case tThead:
  case tTfoot:
    CloseUnscoped(tP);
    CloseWithin(tTd, {tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTh, {tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTr, {tTbody, tThead, tTfoot, tTable});
    CloseWithin(tTbody, {tTable});
    CloseWithin(tThead, {tTable});
    CloseWithin(tTfoot, {tTable});
    break;
  default:
    break;
  }
}

void TParser::RepairTableContext(int AId)
{
  const TTableScope scope = FindTableInScope();
  if (!scope.Found) {
    PushNewElement(tTable);
    if (AId == tCol)
      PushNewElement(tColgroup);
    else if (AId == tTr)
      PushNewElement(tTbody);
    else if (AId == tTd || AId == tTh) {
      PushNewElement(tTbody);
      PushNewElement(tTr);
    }
    return;
  }
  PopTo(scope.ContextIndex + 1);
  const int top = TopId();
  if (AId == tCol && top == tTable)
    PushNewElement(tColgroup);
  else if (AId == tTr && top == tTable)
    PushNewElement(tTbody);
  else if (AId == tTd || AId == tTh) {
    if (TopId() == tTable)
      PushNewElement(tTbody);
    if (TopId() == tTbody || TopId() == tThead || TopId() == tTfoot)
      PushNewElement(tTr);
  }
}

void TParser::HandleEndTag(int AId, qsizetype ALt, qsizetype AG)
{
  const int rememberedIndex = Top(AId);
  THtmlNode *remembered = rememberedIndex >= 1 ? FStack[size_t(rememberedIndex)].Node : nullptr;
  static constexpr std::initializer_list<int> B1 = {tTr, tTbody, tThead, tTfoot, tTable};
  static constexpr std::initializer_list<int> B2 = {tTbody, tThead, tTfoot, tTable};

  bool inScope;
  switch (AId) {
  case tLi: inScope = InScope(tLi, {tUl, tOl}); break;
  case tDd:
  case tDt: inScope = InScope(AId, {tDl}); break;
  case tOption: inScope = InScope(tOption, {tSelect, tDatalist, tOptgroup}); break;
  case tOptgroup: inScope = InScope(tOptgroup, {tSelect, tDatalist}); break;
  case tTd:
  case tTh: inScope = InScope(AId, B1); break;
  case tTr: inScope = InScope(tTr, B2); break;
  case tTbody:
  case tThead:
  case tTfoot: inScope = InScope(AId, {tTable}); break;
  case tTable: inScope = InScope(tTable, {tTd, tTh}); break;
  default: inScope = Top(AId) >= 1; break;
  }
  if (Is(FT.ScopedEnd, AId) && !inScope)
    return;

  switch (AId) {
  // Only an item of this list closes with it: an outer list's item that holds this list stays
  // open (and so does the outer list).
  case tUl:
  case tOl: CloseWithin(tLi, {tUl, tOl}); break;
  case tDl:
    CloseWithin(tDd, {tDl});
    CloseWithin(tDt, {tDl});
    break;
  case tSelect:
  case tDatalist:
    CloseUnscoped(tOption);
    CloseUnscoped(tOptgroup);
    break;
  case tOptgroup: CloseUnscoped(tOption); break;
  case tTd:
  case tTh: CloseUnscoped(tP); break;
  case tTr:
    CloseUnscoped(tP);
    CloseWithin(tTd, B1);
    CloseWithin(tTh, B1);
    break;
  case tTbody:
  case tThead:
  case tTfoot:
    CloseUnscoped(tP);
    CloseWithin(tTd, B1);
    CloseWithin(tTh, B1);
    CloseWithin(tTr, B2);
    break;
  case tTable: CloseUnscoped(tP); break;
  default: break;
  }

  bool closed;
  switch (AId) {
  case tLi: closed = CloseWithin(tLi, {tUl, tOl}); break;
  case tDd:
  case tDt: closed = CloseWithin(AId, {tDl}); break;
  case tOption: closed = CloseWithin(tOption, {tSelect, tDatalist, tOptgroup}); break;
  case tOptgroup: closed = CloseWithin(tOptgroup, {tSelect, tDatalist}); break;
  case tTd:
  case tTh: closed = CloseWithin(AId, B1); break;
  case tTr: closed = CloseWithin(tTr, B2); break;
  case tTbody:
  case tThead:
  case tTfoot: closed = CloseWithin(AId, {tTable}); break;
  case tTable: closed = CloseWithin(tTable, {tTd, tTh}); break;
  default: closed = CloseUnscoped(AId); break;
  }
  if (FEditing && closed && remembered)
    remembered->SourceCloseToken = Part(ALt, AG - ALt + 1);
}

uint32_t NameHash(QStringView AName)
{
  return uint32_t(qHash(AName, QHashSeed::globalSeed()));
}

void TParser::AddToLongIndex(uint32_t AHash, int AIndex)
{
  if ((FLongUsed + 1) * 2 > FLongSlots.size()) {
    std::vector<uint64_t> old;
    old.swap(FLongSlots);
    FLongSlots.assign(std::max<size_t>(64, old.size() * 2), 0);
    FLongUsed = 0;
    for (uint64_t slot : old)
      if (slot)
        AddToLongIndex(uint32_t(slot >> 32), int(uint32_t(slot)) - 1);
  }
  const size_t mask = FLongSlots.size() - 1;
  size_t at = AHash & mask;
  while (FLongSlots[at])
    at = (at + 1) & mask;
  FLongSlots[at] = uint64_t(AHash) << 32 | uint32_t(AIndex + 1);
  ++FLongUsed;
}

void TParser::ResetLongIndex(const THtmlAttributeList &AAttrs, int AExpected)
{
  size_t size = 64;
  while (size < size_t(AExpected) * 2)
    size *= 2;
  FLongSlots.assign(size, 0);
  FLongUsed = 0;
  // Names in the list are unique already, each added once.
  for (int k = 0; k < AAttrs.Count(); ++k)
    AddToLongIndex(NameHash(AAttrs.Name(k)), k);
}

void TParser::SetAttributeValue(THtmlNode *AElement, QString &&AName, QString &&AValue)
{
  THtmlAttributeList &attrs = AElement->Attributes;
  // Tags with thousands of attributes would make the duplicate test quadratic; real markup has
  // a handful, so an index is built only for long lists.
  if (attrs.Count() < 32) {
    const int at = attrs.IndexOfName(AName);
    if (at < 0)
      attrs.Append(std::move(AName), std::move(AValue));
    else if (!AValue.isEmpty())
      attrs.SetValueAt(at, AValue);
    return;
  }
  // Long list: names are already lower case, so exact comparison equals A-Z folding here.
  if (FLongAttrsOwner != AElement) {
    FLongAttrsOwner = AElement;
    ResetLongIndex(attrs, FExpectedAttrs);
  }
  const uint32_t hash = NameHash(AName);
  const size_t mask = FLongSlots.size() - 1;
  for (size_t at = hash & mask; FLongSlots[at]; at = (at + 1) & mask) {
    const uint64_t slot = FLongSlots[at];
    if (uint32_t(slot >> 32) != hash)
      continue;
    const int index = int(uint32_t(slot)) - 1;
    if (attrs.Name(index) == AName) {
      if (!AValue.isEmpty())
        attrs.SetValueAt(index, AValue);
      return;
    }
  }
  AddToLongIndex(hash, attrs.Count());
  attrs.Append(std::move(AName), std::move(AValue));
}

bool TParser::NextAttribute(qsizetype &AP, qsizetype ATo, TAttrSpan &ASpan) const
{
  const QChar *s = FText.constData();
  qsizetype p = AP;
  while (p < ATo && (IsWs(s[p].unicode()) || s[p] == u'/'))
    ++p;
  if (p >= ATo)
    return false;
  ASpan.NameStart = p;
  while (p < ATo && !IsWs(s[p].unicode()) && s[p] != u'=' && s[p] != u'/')
    ++p;
  ASpan.NameEnd = p;
  while (p < ATo && IsWs(s[p].unicode()))
    ++p;
  ASpan.HasValue = p < ATo && s[p] == u'=';
  if (ASpan.HasValue) {
    ++p;
    while (p < ATo && IsWs(s[p].unicode()))
      ++p;
    if (p < ATo && (s[p] == u'"' || s[p] == u'\'')) {
      const QChar quote = s[p];
      const qsizetype vs = p + 1;
      qsizetype ve = vs;
      while (ve < ATo && s[ve] != quote)
        ++ve;
      ASpan.ValueStart = vs;
      ASpan.ValueEnd = ve;
      p = ve < ATo ? ve + 1 : ATo;
    } else {
      ASpan.ValueStart = p;
      while (p < ATo && !IsWs(s[p].unicode()) && s[p] != u'>')
        ++p;
      ASpan.ValueEnd = p;
    }
  }
  AP = p;
  return true;
}

QString TParser::AttributeValue(QStringView ARaw)
{
  // Bounds like the name table's: long values (URLs, whole style blocks) are rarely repeated,
  // and a hostile tag with a million distinct values must not grow the table without bound.
  constexpr qsizetype MaxInternedLength = 64;
  constexpr qsizetype MaxInternedValues = 4096;
  if (ARaw.isEmpty() || ARaw.size() > MaxInternedLength)
    return DecodeHtmlCharacterReferences(ARaw.toString());
  FValueBuffer.resize(ARaw.size());
  std::copy(ARaw.begin(), ARaw.end(), FValueBuffer.begin());
  const auto interned = FAttrValues.constFind(FValueBuffer);
  if (interned != FAttrValues.cend())
    return interned.value();
  const QString raw(FValueBuffer.constData(), FValueBuffer.size());
  QString value = DecodeHtmlCharacterReferences(raw);
  if (FAttrValues.size() < MaxInternedValues)
    FAttrValues.insert(raw, value);
  return value;
}

void TParser::ParseAttributes(THtmlNode *AElement, qsizetype AFrom, qsizetype ATo)
{
  TAttrSpan span;
  // Sizing the list (and a long tag's index) from one cheap scan of the tag spares the copies
  // and the spare capacity of growing it attribute by attribute. An upper bound: duplicates
  // and anything after an empty name are counted too.
  int expected = 0;
  for (qsizetype p = AFrom; NextAttribute(p, ATo, span);)
    ++expected;
  if (expected == 0)
    return;
  AElement->Attributes.Reserve(expected);
  FExpectedAttrs = expected;

  qsizetype p = AFrom;
  while (NextAttribute(p, ATo, span)) {
    const QStringView rawName = TrimAscii(QStringView(FText).mid(span.NameStart, span.NameEnd - span.NameStart));
    if (rawName.isEmpty())
      break;
    // Names repeat endlessly in mail (style, width, class): one shared string per name.
    FNameBuffer.resize(rawName.size());
    for (qsizetype k = 0; k < rawName.size(); ++k)
      FNameBuffer[k] = QChar(AsciiLowerChar(rawName[k].unicode()));
    QString name;
    const auto interned = FAttrNames.constFind(FNameBuffer);
    if (interned != FAttrNames.cend()) {
      name = interned.value();
    } else {
      name = QString(FNameBuffer.constData(), FNameBuffer.size());
      // Real mail uses a few dozen names; a hostile tag with a million distinct names
      // must not grow the table without bound.
      if (FAttrNames.size() < 4096)
        FAttrNames.insert(name, name);
    }
    QString value;
    if (span.HasValue)
      value = AttributeValue(TrimAscii(QStringView(FText).mid(span.ValueStart, span.ValueEnd - span.ValueStart)));
    SetAttributeValue(AElement, std::move(name), std::move(value));
  }
  // A tag that repeats one name many times must not keep the room counted for all of them.
  if (AElement->Attributes.Count() < expected / 2)
    AElement->Attributes.ShrinkToFit();
}

} // namespace

std::unique_ptr<THtmlNode> BuildHtmlNodeTree(const QString &AHtml, bool AEditing)
{
  TPositionTable table;
  BuildPositionTable(AHtml, table);
  TPublishedTable publish(&table);
  TParser parser(AHtml, AEditing);
  return parser.Run();
}

std::unique_ptr<THtmlNode> ParseHtmlNodeTree(const QString &AHtml)
{
  return BuildHtmlNodeTree(AHtml, false);
}

uint64_t MakeHtmlNodeId(int AOffset, THtmlNodeKind AKind)
{
  const TPositionTable *table = GPositionTable;
  if (AOffset <= 0 || !table)
    return 0;
  const auto &v = table->Positions;
  const int32_t offset = int32_t(AOffset);
  // n is the number of positions <= offset: v[n - 1] <= offset < v[n].
  constexpr size_t MaxScan = 8;
  size_t n = std::min(table->Hint, v.size());
  size_t scanned = 0;
  while (n < v.size() && v[n] <= offset && scanned < MaxScan) {
    ++n;
    ++scanned;
  }
  while (n > 0 && v[n - 1] > offset && scanned < MaxScan) {
    --n;
    ++scanned;
  }
  if ((n < v.size() && v[n] <= offset) || (n > 0 && v[n - 1] > offset))
    n = size_t(std::upper_bound(v.begin(), v.end(), offset) - v.begin());
  assert(n == size_t(std::upper_bound(v.begin(), v.end(), offset) - v.begin()));
  table->Hint = n;
  return 8 * uint64_t(n) + uint64_t(AKind) + 1;
}

qsizetype FindTagEnd(const QString &AText, qsizetype AFrom)
{
  const qsizetype len = AText.size();
  const QChar *s = AText.constData();
  for (qsizetype i = std::max<qsizetype>(AFrom, 0); i < len; ++i) {
    const char16_t c = s[i].unicode();
    if (c == u'>')
      return i;
    if (c == u'"' || c == u'\'') {
      const qsizetype close = AText.indexOf(QChar(c), i + 1);
      if (close < 0)
        return -1;
      i = close;
    }
  }
  return -1;
}

bool IsHtmlVoidElement(QStringView ATagName)
{
  return FastMatchText(ATagName, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link",
                                  u"meta", u"param", u"source", u"track", u"wbr"});
}

QString StripLeadingCssBlocks(const QString &AText)
{
  if (TrimAscii(QStringView(AText)).isEmpty())
    return AText;
  const qsizetype len = AText.size();
  const QChar *s = AText.constData();
  qsizetype p = 0;
  while (p < len && IsWs(s[p].unicode()))
    ++p;
  const qsizetype first = p;
  for (;;) {
    qsizetype q = p;
    while (q < len && s[q] != u'{' && s[q] != u'\r' && s[q] != u'\n' && s[q] != u'<')
      ++q;
    if (q >= len || s[q] != u'{')
      break;
    int depth = 0;
    bool colon = false;
    qsizetype close = -1;
    for (; q < len; ++q) {
      const char16_t c = s[q].unicode();
      if (c == u'{') {
        ++depth;
      } else if (c == u'}') {
        if (--depth == 0) {
          close = q;
          break;
        }
      } else if (c == u':' && depth >= 1) {
        colon = true;
      }
    }
    if (close < 0 || !colon)
      break;
    p = close + 1;
    while (p < len && IsWs(s[p].unicode()))
      ++p;
  }
  return p > first ? AText.mid(p) : AText;
}

bool LooksLikeCssText(const QString &AText)
{
  const QStringView t = TrimAscii(QStringView(AText));
  if (t.isEmpty())
    return true;
  for (QStringView marker : {QStringView(u"@media"), QStringView(u"@font-face"), QStringView(u"font-family:"),
                             QStringView(u"#outlook")})
    if (IndexOfAscii(t, marker) >= 0)
      return true;
  int braces = 0;
  bool colon = false;
  for (QChar c : t) {
    if (c == u'{' || c == u'}')
      ++braces;
    else if (c == u':')
      colon = true;
  }
  return braces >= 4 && colon;
}


bool KeepTextInParent(const QString &AText, const THtmlNode *AContainer)
{
  if (AText.isEmpty())
    return false;
  if (!TrimAscii(QStringView(AText)).isEmpty())
    return true;
  if (!AContainer)
    return false;
  // At the top level (a fragment without body) a blank run separates inline content before it
  // from whatever follows; before any inline content it is only indentation.
  if (IsTopLevelContainer(AContainer))
    return IsInlineContentNode(AContainer->Children.Last());
  if (AContainer->Kind != THtmlNodeKind::hnElement)
    return false;
  if (SameTextAscii(AContainer->Attr(u"data-kiv-editor-tab"), u"1"))
    return true;
  return IsPhrasingTag(AContainer->TagName) ||
         FastMatchText(AContainer->TagName, {u"p", u"div", u"td", u"th", u"li", u"blockquote", u"pre", u"section",
                                             u"article", u"center", u"body", u"ul", u"ol", u"h1", u"h2", u"h3",
                                             u"h4", u"h5", u"h6"});
}

} // namespace kivHtml
