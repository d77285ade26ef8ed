#pragma once
// PDF name trees: read into a flat list, looked up by key, and built as a one-level tree.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDocument;
class TpdfDict;
class TpdfObject;

// Deepest kid level read below the root; deeper nodes are skipped.
constexpr int PdfMaxNameTreeDepth = 32;

struct TpdfNameEntry {
  QByteArray Key;
  // The value as stored in the tree (often a reference); the tree owns it.
  TpdfObject *Value = nullptr;
  QString KeyText() const;
};

// A node's own entries before those of its kids, in document order; duplicates kept.
std::vector<TpdfNameEntry> PdfReadNameTree(TpdfDocument *ADocument, TpdfDict *ARoot);
// The resolved value of the first entry with exactly these key bytes; nullptr when none.
TpdfObject *PdfNameTreeLookup(TpdfDocument *ADocument, TpdfDict *ARoot, const QByteArray &AKey);
// A dictionary with one Names array in ascending byte order of the keys; takes the values over.
std::unique_ptr<TpdfDict> PdfBuildNameTree(const std::vector<QByteArray> &AKeys,
                                           std::vector<std::unique_ptr<TpdfObject>> AValues);

} // namespace kivPdf
