/*
 * Flattens a tree of nested dictionaries into a list of entries and builds the one-level form of
 * such a tree. A lookup flattens the whole tree again and compares key by key, so it does not rely
 * on sorted keys; for repeated lookups, reading the list once and keeping it costs less.
 */
#include "pdf/core/kivPdf.NameTree.h"

#include "pdf/core/kivPdf.Document.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kivPdf {

QString TpdfNameEntry::KeyText() const { return TpdfString(Key).AsText(); }

namespace {

void Walk(TpdfDocument *ADocument, TpdfDict *ANode, int ADepth, QSet<const TpdfDict *> &AVisited,
          std::vector<TpdfNameEntry> &AOut)
{
  // A node reached twice, through a shared kid or a cycle, is read only the first time; the depth
  // limit also bounds the recursion on long chains.
  if (!ANode || ADepth > PdfMaxNameTreeDepth || AVisited.contains(ANode)) return;
  AVisited.insert(ANode);
  if (TpdfArray *names = ADocument->DictArray(ANode, QStringLiteral("Names"))) {
    // A last key without a value is ignored, and a pair whose key does not resolve to a string is
    // skipped.
    for (int i = 0; i + 1 < names->Count(); i += 2)
      if (auto *key = PdfAs<TpdfString>(ADocument->Resolve(names->GetItem(i))))
        AOut.push_back(TpdfNameEntry{key->Bytes(), names->GetItem(i + 1)});
  }
  if (TpdfArray *kids = ADocument->DictArray(ANode, QStringLiteral("Kids")))
    for (int i = 0; i < kids->Count(); ++i) Walk(ADocument, ADocument->ResolveDict(kids->GetItem(i)), ADepth + 1, AVisited, AOut);
}

bool KeyLess(const QByteArray &A, const QByteArray &B)
{
  const size_t n = size_t(std::min(A.size(), B.size()));
  // memcmp compares unsigned bytes, so 0x80 sorts after 0x7F; after a common prefix the shorter
  // key comes first.
  const int c = n ? std::memcmp(A.constData(), B.constData(), n) : 0;
  return c != 0 ? c < 0 : A.size() < B.size();
}

} // namespace

std::vector<TpdfNameEntry> PdfReadNameTree(TpdfDocument *ADocument, TpdfDict *ARoot)
{
  std::vector<TpdfNameEntry> entries;
  QSet<const TpdfDict *> visited;
  Walk(ADocument, ARoot, 0, visited, entries);
  return entries;
}

TpdfObject *PdfNameTreeLookup(TpdfDocument *ADocument, TpdfDict *ARoot, const QByteArray &AKey)
{
  for (const TpdfNameEntry &e : PdfReadNameTree(ADocument, ARoot))
    if (e.Key == AKey) return ADocument->Resolve(e.Value);
  return nullptr;
}

std::unique_ptr<TpdfDict> PdfBuildNameTree(const std::vector<QByteArray> &AKeys,
                                           std::vector<std::unique_ptr<TpdfObject>> AValues)
{
  if (AKeys.size() != AValues.size())
    throw EpdfError(QStringLiteral("Namensbaum: Anzahl der Schlüssel und Werte stimmt nicht überein."));
  std::vector<size_t> order(AKeys.size());
  std::iota(order.begin(), order.end(), 0);
  // Only the indices are sorted, so keys and values stay paired, and equal keys keep their given
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return KeyLess(AKeys[a], AKeys[b]); });
  auto names = std::make_unique<TpdfArray>();
  for (size_t i : order) {
    names->Add(std::make_unique<TpdfString>(AKeys[i]));
    names->Add(AValues[i] ? std::move(AValues[i]) : TpdfObjectPtr(std::make_unique<TpdfNull>()));
  }
  auto dict = std::make_unique<TpdfDict>();
  dict->Put(QStringLiteral("Names"), std::move(names));
  return dict;
}

} // namespace kivPdf
