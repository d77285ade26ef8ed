/*
 * Implements the owning row array and the test of a rights text. In the array FCount is the number
 * of rows, while FItems may be longer; the spare places hold nullptr and are filled by Add. Index
 * access goes through Pruefen, which throws before anything is changed.
 */
#include "connection/uERPServiceContracts.h"

#include <QStringList>

TERPZeilenArray::~TERPZeilenArray() { Clear(); }

void TERPZeilenArray::Pruefen(int AIndex) const {
  if (AIndex < 0 || AIndex >= FCount)
    throw ERangeError(QStringLiteral("Arrayindex ausserhalb des Bereichs: %1").arg(AIndex));
}

TERPZeile *TERPZeilenArray::GetItems(int AIndex) const {
  Pruefen(AIndex);
  return FItems[size_t(AIndex)];
}

void TERPZeilenArray::SetItems(int AIndex, TERPZeile *AValue) {
  Pruefen(AIndex);
  TERPZeile *&platz = FItems[size_t(AIndex)];
  // Storing the same pointer again must not delete it, or the place would point to a freed row.
  if (platz != AValue) {
    delete platz;
    platz = AValue;
  }
}

TERPZeile *TERPZeilenArray::Add() {
  auto *z = new TERPZeile();
  Add(z);
  return z;
}

int TERPZeilenArray::Add(TERPZeile *AElement) {
  if (FCount == int(FItems.size())) {
    const int laenge = int(FItems.size());
    // From empty the storage grows 4, 8, 12, 28, 44, 60, 76 and then 95, as 76 / 4 adds 19.
    const int mehr = laenge <= 8 ? 4 : laenge <= 64 ? 16 : laenge / 4;
    FItems.resize(size_t(laenge + mehr), nullptr);
  }
  FItems[size_t(FCount)] = AElement;
  return FCount++;
}

void TERPZeilenArray::Delete(int AIndex) {
  Pruefen(AIndex);
  delete FItems[size_t(AIndex)];
  FItems.erase(FItems.begin() + AIndex);
  --FCount;
  // Drops the spare places too: 5 rows in 8 places become 4 in 4, so the next Add grows the
  // storage again.
  FItems.resize(size_t(FCount)); // storage shrinks to the new count
}

void TERPZeilenArray::Clear() {
  for (int i = 0; i < FCount; ++i) delete FItems[size_t(i)];
  FItems.clear();
  FItems.shrink_to_fit();
  FCount = 0;
}

void TERPZeilenArray::Resize(int ANewCount, bool AAllocItems) {
  if (ANewCount < 0) throw ERangeError(QStringLiteral("Arrayindex ausserhalb des Bereichs: %1").arg(ANewCount));
  // Rows beyond the new count are freed before the vector shrinks and loses their pointers.
  for (int i = ANewCount; i < FCount; ++i) delete FItems[size_t(i)];
  const int alt = FCount;
  FItems.resize(size_t(ANewCount), nullptr);
  for (int i = alt; i < ANewCount; ++i) FItems[size_t(i)] = AAllocItems ? new TERPZeile() : nullptr;
  FCount = ANewCount;
}

namespace {
// Equality ignoring the case of ASCII letters only.
bool GleichAscii(const QString &A, const QString &B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
    if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}
} // namespace

bool ERPRechtEnthalten(const QString &ARechte, const QString &AModul, const QString &AAktion) {
  // One matching entry is enough: "artikel:*" grants any action on "artikel", and "*:lesen" grants
  // "lesen" on any module.
  const QString kandidaten[] = {QStringLiteral("*:*"), QStringLiteral("*:") + AAktion, AModul + QStringLiteral(":*"),
                                AModul + QChar(':') + AAktion};
  for (const QString &eintrag : ARechte.split(QChar(';'))) {
    if (eintrag.isEmpty()) continue;
    for (const QString &k : kandidaten)
      if (GleichAscii(eintrag, k)) return true;
  }
  return false;
}
