/*
 * Converts between the outline dictionaries of a PDF document and a tree of TpdfOutlineItem nodes.
 * For reading, PdfReadOutline follows the First and Next links through ReadChain, and
 * ReadDestination turns each target into a page index plus view coordinates. For writing,
 * PdfWriteOutline adds new objects to the document, WriteChildren links them, and the catalog is
 * pointed at the result. Both directions share two conventions: a negative page index means no
 * page target, and a NaN coordinate means unset, which is stored in the file as null.
 */
#include "pdf/core/kivPdf.Outline.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.NameTree.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace kivPdf {

// Sets only the page, the XYZ kind and the top edge; the other fields keep the defaults of the
// type.
TpdfDestination TpdfDestination::ToPage(int32_t APageIndex, double ATop)
{
  TpdfDestination d;
  d.PageIndex = APageIndex;
  d.Kind = QStringLiteral("XYZ");
  d.Top = ATop;
  return d;
}

TpdfOutlineItem::TpdfOutlineItem(const QString &ATitle, int32_t APageIndex)
    : Title(ATitle), Destination(TpdfDestination::ToPage(APageIndex, std::numeric_limits<double>::quiet_NaN()))
{
}

TpdfOutlineItem *TpdfOutlineItem::Add(const QString &ATitle, int32_t APageIndex, double ATop)
{
  auto item = std::make_unique<TpdfOutlineItem>(ATitle, APageIndex);
  item->Destination = TpdfDestination::ToPage(APageIndex, ATop);
  return AddItem(std::move(item));
}

// The parent owns the item. The returned pointer survives later additions, because growing the
// vector moves the unique_ptrs and not the items.
TpdfOutlineItem *TpdfOutlineItem::AddItem(std::unique_ptr<TpdfOutlineItem> AItem)
{
  FChildren.push_back(std::move(AItem));
  return FChildren.back().get();
}

// Counts descendants at every depth, whether or not an item is open: two children, one of which
// has three of its own, give 5.
int TpdfOutlineItem::Count() const
{
  int n = 0;
  for (const auto &c : FChildren) n += 1 + c->Count();
  return n;
}

namespace {

// A missing entry, a null and a value of another type all yield ADefault, so short destination
// arrays need no separate check.
double NumberOr(TpdfDocument *ADocument, TpdfArray *AArray, int AIndex, double ADefault)
{
  if (AIndex >= AArray->Count()) return ADefault;
  auto *n = PdfAs<TpdfNumber>(ADocument->Resolve(AArray->GetItem(AIndex)));
  return n ? n->Value() : ADefault;
}

// Accepts an explicit array as well as a name or string that must first be looked up. When nothing
// usable is found, the result keeps page index -1.
TpdfDestination ReadDestination(TpdfDocument *ADocument, TpdfObject *AValue)
{
  TpdfDestination dest = TpdfDestination::ToPage(-1, std::numeric_limits<double>::quiet_NaN());
  TpdfObject *value = ADocument->Resolve(AValue);
  // Names are held one character per file byte, so their bytes are those characters again.
  QByteArray key;
  bool named = false;
  if (auto *name = PdfAs<TpdfName>(value)) {
    const QString &v = name->Value();
    // A character above 0xFF has no Latin-1 byte and would be lost, so such a name falls back to
    // UTF-8.
    key = std::all_of(v.begin(), v.end(), [](QChar c) { return c.unicode() <= 0xFF; }) ? v.toLatin1() : v.toUtf8();
    named = true;
  } else if (auto *str = PdfAs<TpdfString>(value)) {
    key = str->Bytes();
    named = true;
  }
  if (named) {
    TpdfDict *catalog = ADocument->Catalog();
    // The name tree under Names/Dests is tried first, then the catalog's own Dests dictionary.
    TpdfObject *found = PdfNameTreeLookup(ADocument, ADocument->DictDict(ADocument->DictDict(catalog, QStringLiteral("Names")),
                                                                          QStringLiteral("Dests")),
                                          key);
    if (!found) found = ADocument->DictGet(ADocument->DictDict(catalog, QStringLiteral("Dests")), QString::fromLatin1(key));
    // A named entry may be a dictionary that wraps the array in its D key. If the lookup failed,
    // value becomes null and the array test below returns the unset destination.
    if (auto *d = PdfAs<TpdfDict>(found)) found = ADocument->DictGet(d, QStringLiteral("D"));
    value = found;
  }
  auto *array = PdfAs<TpdfArray>(value);
  if (!array || array->Count() == 0) return dest;

  // Deliberately left unresolved, since the reference's object number is what identifies the page.
  TpdfObject *first = array->GetItem(0);
  const int pages = ADocument->PageCount();
  if (auto *n = PdfAs<TpdfNumber>(first)) {
    const double v = n->Value();
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined; NaN fails both comparisons and gives -1. The index is not checked against the
    // page count here.
    dest.PageIndex = v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int32_t>(v) : -1;
  } else {
    if (auto *ref = PdfAs<TpdfRef>(first))
      for (int i = 0; i < pages && dest.PageIndex < 0; ++i)
        if (ADocument->GetPage(i)->Num() == ref->Num()) dest.PageIndex = i;
    // Second attempt, by dictionary identity, for a target that is a direct dictionary or whose
    // number matched no page.
    if (dest.PageIndex < 0)
      if (TpdfDict *pageDict = ADocument->ResolveDict(first))
        for (int i = 0; i < pages && dest.PageIndex < 0; ++i)
          if (ADocument->GetPage(i)->Dict() == pageDict) dest.PageIndex = i;
  }
  dest.Kind = array->Count() > 1 ? ADocument->ResolveName(array->GetItem(1), QStringLiteral("XYZ")) : QStringLiteral("XYZ");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (dest.Kind == QLatin1StringView("XYZ")) {
    dest.Left = NumberOr(ADocument, array, 2, nan);
    dest.Top = NumberOr(ADocument, array, 3, nan);
    dest.Zoom = NumberOr(ADocument, array, 4, nan);
  } else if (dest.Kind == QLatin1StringView("FitH") || dest.Kind == QLatin1StringView("FitBH")) {
    dest.Top = NumberOr(ADocument, array, 2, nan);
  } else if (dest.Kind == QLatin1StringView("FitR") && array->Count() > 5) {
    // FitR lists left, bottom, right, top from index 2, so [page /FitR 10 20 300 400] gives Left
    // 10 and Top 400.
    dest.Left = NumberOr(ADocument, array, 2, 0);
    dest.Top = NumberOr(ADocument, array, 5, 0);
  }
  return dest;
}

// Siblings are handled by the loop and children by recursion. AVisited is shared by the whole
// walk, so a dictionary linked twice or in a cycle is read once and the walk ends; ALevel bounds
// the recursion depth.
void ReadChain(TpdfDocument *ADocument, TpdfDict *AFirst, int ALevel, TpdfOutlineItem *AParent,
               QSet<const TpdfDict *> &AVisited)
{
  for (TpdfDict *d = AFirst; d && !AVisited.contains(d) && ALevel < PdfMaxOutlineDepth;
       d = ADocument->DictDict(d, QStringLiteral("Next"))) {
    AVisited.insert(d);
    TpdfOutlineItem *item = AParent->AddItem(std::make_unique<TpdfOutlineItem>(QString(), -1));
    if (auto *title = PdfAs<TpdfString>(ADocument->DictGet(d, QStringLiteral("Title")))) item->Title = title->AsText();
    // Dest takes precedence; the action in A is consulted only when Dest is absent.
    if (d->Has(QStringLiteral("Dest"))) {
      item->Destination = ReadDestination(ADocument, d->Get(QStringLiteral("Dest")));
    } else if (TpdfDict *action = ADocument->DictDict(d, QStringLiteral("A"))) {
      const QString kind = ADocument->ResolveName(action->Get(QStringLiteral("S")), QString());
      if (kind == QLatin1StringView("GoTo")) {
        const TpdfDestination dest = ReadDestination(ADocument, action->Get(QStringLiteral("D")));
        if (dest.PageIndex >= 0) item->Destination = dest;
      } else if (kind == QLatin1StringView("URI")) {
        if (auto *uri = PdfAs<TpdfString>(ADocument->DictGet(action, QStringLiteral("URI")))) {
          item->Uri = QString::fromLatin1(uri->Bytes());
          item->Destination = TpdfDestination::ToPage(-1, std::numeric_limits<double>::quiet_NaN());
        }
      }
    }
    // The sign of Count carries the open state: positive is open, while negative, zero or missing
    // is closed.
    item->Open = ADocument->ResolveNumber(d->Get(QStringLiteral("Count")), 0) > 0;
    const double flagsValue = ADocument->ResolveNumber(d->Get(QStringLiteral("F")), 0);
    // llround has no defined result for NaN, infinity or values beyond int64_t, so these count as
    // no flags. Bit 1 is italic and bit 2 bold, so 3 means both.
    const int64_t flags = std::isfinite(flagsValue) && std::fabs(flagsValue) < 1e15 ? std::llround(flagsValue) : 0;
    item->Italic = (flags & 1) != 0;
    item->Bold = (flags & 2) != 0;
    if (TpdfArray *color = ADocument->DictArray(d, QStringLiteral("C")); color && color->Count() == 3)
      for (int i = 0; i < 3; ++i) {
        auto *n = PdfAs<TpdfNumber>(color->GetItem(i));
        item->Color.push_back(n ? n->Value() : 0);
      }
    ReadChain(ADocument, ADocument->DictDict(d, QStringLiteral("First")), ALevel + 1, item, AVisited);
  }
}

TpdfObjectPtr RealOrNull(double AValue)
{
  if (std::isnan(AValue)) return std::make_unique<TpdfNull>();
  return TpdfNumber::CreateReal(AValue);
}

// A page index outside the document yields an empty array, which ReadDestination reads back as no
// target. Kinds other than XYZ, FitH and FitBH are written as plain Fit without coordinates.
std::unique_ptr<TpdfArray> DestinationArray(TpdfDocument *ADocument, const TpdfDestination &ADest)
{
  auto array = std::make_unique<TpdfArray>();
  if (ADest.PageIndex < 0 || ADest.PageIndex >= ADocument->PageCount()) return array;
  TpdfPage *page = ADocument->GetPage(ADest.PageIndex);
  array->Add(std::make_unique<TpdfRef>(page->Num(), page->Gen()));
  if (ADest.Kind.isEmpty() || ADest.Kind == QLatin1StringView("XYZ")) {
    array->AddName(QStringLiteral("XYZ"));
    array->Add(RealOrNull(ADest.Left));
    array->Add(RealOrNull(ADest.Top));
    array->Add(RealOrNull(ADest.Zoom));
  } else if (ADest.Kind == QLatin1StringView("FitH") || ADest.Kind == QLatin1StringView("FitBH")) {
    array->AddName(ADest.Kind);
    array->Add(RealOrNull(ADest.Top));
  } else {
    array->AddName(QStringLiteral("Fit"));
  }
  return array;
}

// Works in two passes: every sibling needs its object number before any of them can refer forward
// through Next.
void WriteChildren(TpdfDocument *ADocument, const TpdfOutlineItem &AParent, int32_t AParentNum, TpdfDict *AParentDict)
{
  const auto &children = AParent.Children();
  const size_t n = children.size();
  if (n == 0) return;
  std::vector<int32_t> nums(n);
  std::vector<TpdfDict *> dicts(n);
  for (size_t i = 0; i < n; ++i) {
    auto dict = std::make_unique<TpdfDict>();
    // The raw pointer is taken before ownership passes to the document; the second pass fills the
    // dictionary through it.
    dicts[i] = dict.get();
    nums[i] = ADocument->AddObject(std::move(dict));
  }
  for (size_t i = 0; i < n; ++i) {
    const TpdfOutlineItem &c = *children[i];
    TpdfDict *d = dicts[i];
    d->PutText(QStringLiteral("Title"), c.Title);
    d->PutRef(QStringLiteral("Parent"), AParentNum, 0);
    if (i > 0) d->PutRef(QStringLiteral("Prev"), nums[i - 1], 0);
    if (i + 1 < n) d->PutRef(QStringLiteral("Next"), nums[i + 1], 0);
    // A URI wins over a page destination when an item has both.
    if (!c.Uri.isEmpty()) {
      auto action = std::make_unique<TpdfDict>();
      action->PutName(QStringLiteral("S"), QStringLiteral("URI"));
      action->Put(QStringLiteral("URI"), TpdfString::FromAscii(c.Uri));
      d->Put(QStringLiteral("A"), std::move(action));
    } else if (c.Destination.PageIndex >= 0) {
      d->Put(QStringLiteral("Dest"), DestinationArray(ADocument, c.Destination));
    }
    const int flags = (c.Italic ? 1 : 0) + (c.Bold ? 2 : 0);
    if (flags != 0) d->PutInt(QStringLiteral("F"), flags);
    if (c.Color.size() == 3) d->Put(QStringLiteral("C"), TpdfArray::FromNumbers({c.Color[0], c.Color[1], c.Color[2]}));
    if (!c.Children().empty()) {
      WriteChildren(ADocument, c, nums[i], d);
      // Written with a sign so that ReadChain can recover Open from it.
      d->PutInt(QStringLiteral("Count"), c.Open ? c.Count() : -static_cast<int>(c.Children().size()));
    }
  }
  // The early return for an empty list guarantees that front and back exist here.
  AParentDict->PutRef(QStringLiteral("First"), nums.front(), 0);
  AParentDict->PutRef(QStringLiteral("Last"), nums.back(), 0);
}

} // namespace

// The returned root is a bare container for the top-level items; it has no children when the
// document has no outline entries.
std::unique_ptr<TpdfOutlineItem> PdfReadOutline(TpdfDocument *ADocument)
{
  auto root = std::make_unique<TpdfOutlineItem>(QString(), -1);
  TpdfDict *outlines = ADocument->DictDict(ADocument->Catalog(), QStringLiteral("Outlines"));
  QSet<const TpdfDict *> visited;
  ReadChain(ADocument, ADocument->DictDict(outlines, QStringLiteral("First")), 0, root.get(), visited);
  return root;
}

// A null or childless root removes the catalog entry. A document without a catalog raises
// EpdfError before anything is changed.
void PdfWriteOutline(TpdfDocument *ADocument, const TpdfOutlineItem *ARoot)
{
  TpdfDict *catalog = ADocument->Catalog();
  if (!catalog) throw EpdfError(QStringLiteral("Das Dokument hat keinen Katalog."));
  if (!ARoot || ARoot->Children().empty()) {
    catalog->Remove(QStringLiteral("Outlines"));
    return;
  }
  auto outlines = std::make_unique<TpdfDict>();
  TpdfDict *dict = outlines.get();
  dict->PutName(QStringLiteral("Type"), QStringLiteral("Outlines"));
  // The outline dictionary is added first because the top-level items need its number for their
  // Parent entry.
  const int32_t num = ADocument->AddObject(std::move(outlines));
  WriteChildren(ADocument, *ARoot, num, dict);
  dict->PutInt(QStringLiteral("Count"), ARoot->Count());
  // Linked last, so an exception while building the tree leaves the catalog's previous entry in
  // place.
  catalog->PutRef(QStringLiteral("Outlines"), num, 0);
}

} // namespace kivPdf
