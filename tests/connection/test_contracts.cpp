/*
 * Pins down how the row array grows, shrinks, owns its rows and rejects bad indexes, and how the
 * rights matcher reads a rights string. The array tests watch capacity next to count, since Add,
 * Delete and Resize can change both. The matcher test is a plain table of inputs and expected
 * answers.
 */
#include <gtest/gtest.h>

#include "connection/uERPServiceContracts.h"

TEST(ZeilenArray, StorageGrowsInSteps) {
  TERPZeilenArray a;
  // Pairs of row count and the capacity right after that Add. Growth is 4 up to capacity 8, 16 up
  // to 64, then a quarter: 12 + 16 = 28, and 76 + 76 / 4 = 95.
  std::vector<std::pair<int, int>> erwartet = {{1, 4}, {5, 8}, {9, 12}, {13, 28}, {29, 44}, {45, 60}, {61, 76}, {77, 95}};
  size_t k = 0;
  for (int n = 1; n <= 81; ++n) {
    a.Add()->SetId(QString::number(n));
    if (k < erwartet.size() && erwartet[k].first == n) {
      EXPECT_EQ(a.Capacity(), erwartet[k].second) << "after Add " << n;
      ++k;
    }
  }
  EXPECT_EQ(k, erwartet.size());
  EXPECT_EQ(a.GetCount(), 81);
  EXPECT_EQ(a.GetItems(80)->Id(), QStringLiteral("81"));

  TERPZeilenArray b;
  b.Resize(80, false);
  EXPECT_EQ(b.Capacity(), 80);
  // Capacity 80 is above 64, so the full array grows by 80 / 4 = 20; Add returns the new row's
  // index.
  EXPECT_EQ(b.Add(new TERPZeile()), 80);
  EXPECT_EQ(b.Capacity(), 100);
}

TEST(ZeilenArray, DeleteResizeAndReplaceKeepTheOthers) {
  TERPZeilenArray a;
  for (int i = 0; i < 3; ++i) a.Add()->SetZellen(QString::number(i));
  // Delete also trims the capacity to the remaining count, here from 4 to 2.
  a.Delete(2);
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.Capacity(), 2);
  EXPECT_EQ(a.GetItems(0)->Zellen(), QStringLiteral("0"));
  EXPECT_EQ(a.GetItems(1)->Zellen(), QStringLiteral("1"));
  a.Delete(0);
  EXPECT_EQ(a.GetItems(0)->Zellen(), QStringLiteral("1"));

  auto *z = new TERPZeile();
  z->SetRowVersion(9);
  EXPECT_EQ(a.Add(z), 1);
  a.SetItems(1, z); // the same object: nothing freed
  EXPECT_EQ(a.GetItemRef(1)->RowVersion(), 9);
  a.SetItems(1, new TERPZeile()); // frees z
  EXPECT_EQ(a.GetItems(1)->RowVersion(), 0);

  a.Resize(4, true);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_NE(a.GetItems(3), nullptr);
  // With false the new slots stay null instead of getting rows.
  a.Resize(6, false);
  EXPECT_EQ(a.GetItems(5), nullptr);
  a.Resize(1);
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.Capacity(), 1);
  a.Clear();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(TERPZeilenArray::GetItemClass(), QStringLiteral("TERPZeile"));
}

TEST(ZeilenArray, RangeErrors) {
  TERPZeilenArray a;
  a.Add();
  struct {
    int Index;
    std::function<void()> Zugriff;
  } faelle[] = {
      {-1, [&] { a.GetItems(-1); }},     {1, [&] { a.GetItems(1); }},
      {-1, [&] { a.SetItems(-1, nullptr); }}, {-1, [&] { a.GetItemRef(-1); }},
      {5, [&] { a.SetItemRef(5, nullptr); }}, {1, [&] { a.Delete(1); }},
  };
  for (const auto &f : faelle) {
    try {
      f.Zugriff();
      ADD_FAILURE() << "no range error for " << f.Index;
    } catch (const ERangeError &E) {
      EXPECT_EQ(E.Message(), QStringLiteral("Arrayindex ausserhalb des Bereichs: %1").arg(f.Index));
    }
  }
  // None of the refused calls may have changed the array.
  EXPECT_EQ(a.GetCount(), 1);
}

TEST(Rechte, Matcher) {
  // Entries are split at semicolons and compared without trimming, so a blank beside a name denies
  // the right; empty entries grant nothing.
  struct {
    const char *Rechte, *Modul, *Aktion;
    bool Ergebnis;
  } faelle[] = {
      {"*:*", "artikel", "loeschen", true},
      {"*:lesen", "kunde", "lesen", true},
      {"*:lesen", "kunde", "schreiben", false},
      {"kunde:*", "kunde", "loeschen", true},
      {"kunde:*", "artikel", "lesen", false},
      {"KUNDE:LESEN", "kunde", "lesen", true},
      {"kunde:lesen", "KUNDE", "Lesen", true},
      {" kunde:lesen", "kunde", "lesen", false},
      {"kunde:lesen ", "kunde", "lesen", false},
      {"", "kunde", "lesen", false},
      {";;", "kunde", "lesen", false},
      {"artikel:lesen;;kunde:schreiben", "kunde", "schreiben", true},
      {"kunde:lesen", "kundé", "lesen", false},
      {"KUNDÉ:lesen", "kundé", "lesen", false}, // only ASCII letters fold
      {"sperren:zivod", "sperren", "zivod", true},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(ERPRechtEnthalten(QString::fromUtf8(f.Rechte), QString::fromUtf8(f.Modul), QString::fromUtf8(f.Aktion)),
              f.Ergebnis)
        << f.Rechte << " / " << f.Modul << ":" << f.Aktion;
}
