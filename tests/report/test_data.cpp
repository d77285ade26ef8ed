// Data sources, CSV reading, data tables and SQL parameter names.
#include "report/model/kivReport.Core.Data.h"

#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"
#include "ReportTestHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kivReport;

namespace {
} // namespace

// Each column's type is fixed by its filled cells taken together; an empty cell has no say in it
// and reads back as null.
TEST(ReportData, CsvGuessesTypesAndReadsGermanNumbers)
{
  // Line ends are mixed on purpose, and the blank lines at the end, even one holding a space, add
  // no rows, so two remain. The date column mixes German and ISO notation and still counts as one
  // date column.
  auto csv = TkrCsvDataSource::FromText("k", "Name;Betrag;Datum\r\nVeva;1.234,50;05.03.2024\nBert;;2024-03-06\n\n \n");
  ASSERT_EQ(csv->FieldCount(), 3);
  EXPECT_EQ(csv->GetField(0).FieldType, TkrFieldType::kftText);
  EXPECT_EQ(csv->GetField(1).FieldType, TkrFieldType::kftDecimal);
  EXPECT_EQ(csv->GetField(2).FieldType, TkrFieldType::kftDate);
  TkrDataTable t(*csv);
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Value(0, 1).Kind, TkrValueKind::vkDecimal);
  // With a comma present the dot groups thousands: 1.234,50 is 1234.5, and Raw() holds it times
  // 10000, hence 12345000.
  EXPECT_EQ(t.Value(0, 1).D.Raw(), 12345000);
  EXPECT_TRUE(t.Value(1, 1).IsNull());
  EXPECT_EQ(t.Value(0, 2).Kind, TkrValueKind::vkDate);
  EXPECT_DOUBLE_EQ(t.Value(0, 2).T, EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(t.Value(1, 2).T, EncodeDate(2024, 3, 6));
  // Field lookup ignores case and answers -1 for an unknown name instead of raising an error.
  EXPECT_EQ(t.FieldIndex("BETRAG"), 1);
  EXPECT_EQ(t.FieldIndex("Fehlt"), -1);
}

TEST(ReportData, CsvSeparatorsQuotesAndColumnGuesses)
{
  EXPECT_EQ(ErrorOf([] { TkrCsvDataSource::FromText("k", "a,b\n1;2"); }), "CSV Zeile 2: 1 Werte, erwartet 2.");
  EXPECT_EQ(ErrorOf([] { TkrCsvDataSource::FromText("k", " \r\n\n"); }), "CSV ohne Kopfzeile.");
  // A blank line is dropped only at the end of the text. Between rows it counts as a row with one
  // value and fails the column check.
  EXPECT_EQ(ErrorOf([] { TkrCsvDataSource::FromText("k", "a;b\n1;2\n\n3;4"); }), "CSV Zeile 3: 1 Werte, erwartet 2.");
  auto empty = TkrCsvDataSource::FromText("k", ";");
  EXPECT_EQ(empty->GetField(0).Name, "Feld1");
  EXPECT_EQ(empty->GetField(1).Name, "Feld2");
  // A separator inside quotes belongs to the value, and quotes in the middle of a value are
  // removed.
  auto tab = TkrCsvDataSource::FromText("k", "x\ty\n\"a;b\"\tx\"y\"z");
  TkrDataTable t(*tab);
  EXPECT_EQ(t.Value(0, 0).S, "a;b");
  EXPECT_EQ(t.Value(0, 1).S, "xyz");
  auto quoted = TkrCsvDataSource::FromText("k", "v\n\"say \"\"hi\"\"\"");
  EXPECT_EQ(TkrDataTable(*quoted).Value(0, 0).S, "say \"hi\"");

  // One column per guess: whole numbers stay integer, one 7.5 makes the column decimal, one word
  // makes it text, and 1.2 is a number while 1.2.2024 is a date. A column with no values falls
  // back to text. The last line has separators, so it is kept as a row of nulls.
  auto cols = TkrCsvDataSource::FromText("k", "i;d;t;dt;nd;blank\n7;7;7;1.2.2024;1.2;\n8;7.5;abc;05.03.2024;3;\n;;;;;");
  EXPECT_EQ(cols->GetField(0).FieldType, TkrFieldType::kftInteger);
  EXPECT_EQ(cols->GetField(1).FieldType, TkrFieldType::kftDecimal);
  EXPECT_EQ(cols->GetField(2).FieldType, TkrFieldType::kftText);
  EXPECT_EQ(cols->GetField(3).FieldType, TkrFieldType::kftDate);
  EXPECT_EQ(cols->GetField(4).FieldType, TkrFieldType::kftDecimal);
  EXPECT_EQ(cols->GetField(5).FieldType, TkrFieldType::kftText);
  TkrDataTable c(*cols);
  EXPECT_EQ(c.Value(0, 0).I, 7);
  EXPECT_TRUE(c.Value(2, 0).IsNull());
  EXPECT_EQ(c.Value(1, 1).AsText(), "7,5");
  EXPECT_EQ(c.Value(0, 2).Kind, TkrValueKind::vkString);
  EXPECT_EQ(c.Value(0, 2).S, "7");
  EXPECT_EQ(c.Value(0, 4).AsText(), "1,2");
  // Without a comma, a single dot is the decimal point even before three digits, unlike in
  // 1.234,50.
  auto point = TkrCsvDataSource::FromText("k", "p\n1.234");
  EXPECT_EQ(TkrDataTable(*point).Value(0, 0).AsText(), "1,234");
}

TEST(ReportData, CsvFilesWithByteOrderMarks)
{
  QTemporaryDir dir;
  const QString utf8 = dir.filePath("a.csv"), utf16 = dir.filePath("b.csv");
  {
    // The block ends the life of the QFile, which closes it and flushes the bytes before the file
    // is read below.
    QFile f(utf8);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBFName;Ort\nJörg;Köln\n");
  }
  {
    QFile f(utf16);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString text = QString::fromUtf8("Name;Ort\nJörg;Köln\n");
    f.write("\xFF\xFE");
    // The length is passed because UTF-16 text contains zero bytes, where a plain C string write
    // would stop. The units are in host byte order, which matches the FF FE mark on little-endian
    // machines.
    f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  }
  for (const QString &path : {utf8, utf16}) {
    auto src = TkrCsvDataSource::CreateFromFile("k", path);
    EXPECT_EQ(src->GetField(0).Name, "Name");
    EXPECT_EQ(TkrDataTable(*src).Value(0, 1).S, QString::fromUtf8("Köln"));
    EXPECT_EQ(src->FileName(), path);
  }
  EXPECT_EQ(ErrorOf([&] { TkrCsvDataSource::CreateFromFile("k", dir.filePath("x.csv")); }),
            "CSV-Datei nicht gefunden: " + dir.filePath("x.csv"));
}

TEST(ReportData, MemoryRowsConvertToTheFieldType)
{
  TkrMemoryDataSource m("Posten");
  m.AddField("Anzahl", TkrFieldType::kftInteger).AddField("Text", TkrFieldType::kftText);
  m.AddRow({nullptr, true});
  m.AddRow({"12", 5});
  // A rejected row must leave nothing behind: after the four failures here the count is still 2.
  EXPECT_EQ(ErrorOf([&] { m.AddRow({"abc", 1}); }), "\"abc\" ist keine Zahl.");
  EXPECT_EQ(ErrorOf([&] { m.AddRow({1}); }), "Posten: 1 Werte für 2 Felder.");
  int x = 0;
  EXPECT_EQ(ErrorOf([&] { m.AddRow({static_cast<const void *>(&x), 1}); }), "Zeiger als Wert nicht möglich.");
  QObject o;
  EXPECT_EQ(ErrorOf([&] { m.AddRow({&o, 1}); }), "Nicht unterstützter Werttyp.");
  EXPECT_EQ(m.RowCount(), 2);
  TkrDataTable t(m);
  EXPECT_TRUE(t.Value(0, 0).IsNull());
  EXPECT_EQ(t.Value(0, 1).S, "Ja");
  EXPECT_EQ(t.Value(1, 0).I, 12);
  EXPECT_EQ(t.Value(1, 1).S, "5");
  EXPECT_EQ(ErrorOf([&] { m.GetField(2); }), "List index out of bounds");
  // Two rows, so the second Next() moves past the last one; reading a value there throws.
  m.First();
  m.Next();
  m.Next();
  EXPECT_TRUE(m.Eof());
  EXPECT_THROW(m.GetValue(0), EArgumentOutOfRangeException);
  m.AddValues({TkrValue::FromString("x"), TkrValue::FromDate(3)});   // kept as they are
  EXPECT_EQ(TkrDataTable(m).Value(2, 1).Kind, TkrValueKind::vkDate);

  TkrMemoryDataSource d("d");
  d.AddField("Betrag", TkrFieldType::kftDecimal).AddField("Tag", TkrFieldType::kftDate).AddField("F", TkrFieldType::kftFloat);
  d.AddRow({2.5, "05.03.2024", TCurrency(3)});
  TkrDataTable dt(d);
  EXPECT_EQ(dt.Value(0, 0).Kind, TkrValueKind::vkDecimal);
  EXPECT_EQ(dt.Value(0, 1).Kind, TkrValueKind::vkDate);
  EXPECT_EQ(dt.Value(0, 2).Kind, TkrValueKind::vkFloat);
}

TEST(ReportData, ViewsShareRowsInTheGivenOrder)
{
  auto src = TkrCsvDataSource::FromText("k", "n\n1\n2\n3");
  TkrDataTable t(*src);
  // A view is a list of row indexes into the other table; order is kept and repeats are allowed,
  // so 2, 0, 0 gives the values 3, 1, 1.
  TkrDataTable v(t, {2, 0, 0});
  ASSERT_EQ(v.RowCount(), 3);
  EXPECT_EQ(v.Value(0, 0).I, 3);
  EXPECT_EQ(v.Value(1, 0).I, 1);
  EXPECT_EQ(v.Value(2, 0).I, 1);
  EXPECT_EQ(v.Name(), "k");
  EXPECT_EQ(KrFieldTypeCaption(TkrFieldType::kftBoolean), "Ja/Nein");
}

TEST(ReportData, SqlParameterNames)
{
  // Text in quotes and the :: cast are no parameters, and a repeated name is listed once.
  EXPECT_EQ(KrSqlParamNames("select * from t where a = :von and b = ':x' and c = x::int and d = :von"),
            QStringList({"von"}));
  // Names differing only in case stay separate; a colon followed by a digit or by nothing yields
  // no name.
  EXPECT_EQ(KrSqlParamNames(":a_1 :B :b :1 :"), QStringList({"a_1", "B", "b"}));
}
