// The report's data sources, parameters, fonts, default report, render copy, and the
// registered object classes.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"

#include "common/kivTestPrint.h"
#include "ReportTestHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

const auto DReportData = TkrValueOrigin::voDesigner;

// A connection without a database: it records the parameters of the latest query and returns an
// empty source, so a test can see what the report binds. SQL that contains "fail" throws, which
// drives the error path.
class TFakeConnection : public IkrSqlConnection {
public:
  QString GetName() const override { return "Erp"; }
  QStringList TableNames() override { return {"kunden"}; }
  std::vector<TkrField> TableFields(const QString &) override { return {}; }
  IkrDataSourcePtr OpenQuery(const QString &AName, const QString &ASql, const std::vector<TkrSqlParam> &AParams) override
  {
    // Stored before the check below, so the parameters of a failing query are recorded too.
    LastParams = AParams;
    if (ASql.contains("fail"))
      throw EkrDataError("Abfrage fehlgeschlagen.");
    auto m = std::make_shared<TkrMemoryDataSource>(AName);
    return m;
  }
  std::vector<TkrSqlParam> LastParams;
};

} // namespace

TEST(ReportModel, DataSourcesResolveInTheirOrder)
{
  TkrReport r;
  auto mem = std::make_shared<TkrMemoryDataSource>("Kunden");
  r.RegisterDataSource(mem);
  // The lookup ignores case and returns the registered object itself, not a copy.
  EXPECT_EQ(r.FindDataSource("kunden"), mem);
  EXPECT_EQ(ErrorOf([&] { r.RegisterDataSource(std::make_shared<TkrMemoryDataSource>(" ")); }), "Datenquelle ohne Namen.");
  // This name differs from the registered source in case alone, so the list shows one entry, in
  // the registered spelling.
  r.AddCsvSource("kunden", "/nicht/da.csv");
  EXPECT_EQ(r.DataSourceNames(), QStringList({"Kunden"}));
  EXPECT_EQ(ErrorOf([&] { r.AddCsvSource("kunden.csv", "x"); }),
            "Name der Datenquelle \"kunden.csv\" darf keinen Punkt enthalten.");
  EXPECT_EQ(ErrorOf([&] { r.AddSqlSource("1abc", "erp", "select 1"); }),
            "Name der Datenquelle \"1abc\": nur Buchstaben, Ziffern und _.");
  EXPECT_EQ(ErrorOf([&] { r.AddSqlSource("abc", "erp", "   "); }), "Bitte eine Abfrage angeben.");

  // The connection "erp" is not registered yet. Adding the query succeeds all the same, and the
  // absence shows up when the source is looked up.
  r.AddSqlSource("umsatz", "erp", "select * from t where a = :nr and b = :von and c = :frei and d = :leer");
  QString error;
  EXPECT_FALSE(r.HasDataSource("umsatz"));
  EXPECT_EQ(r.TryFindDataSource("umsatz", error), nullptr);
  EXPECT_EQ(error, "Verbindung \"erp\" ist nicht angemeldet.");
  QTemporaryDir dir;
  // The file does not exist yet. Unlike the absent connection, this gives a null result without a
  // message; error still held the previous text, so the call must have cleared it.
  r.AddCsvSource("posten", dir.filePath("posten.csv"));
  EXPECT_FALSE(r.HasDataSource("posten"));
  EXPECT_EQ(r.TryFindDataSource("posten", error), nullptr);
  EXPECT_TRUE(error.isEmpty());
  // Once the file exists the source is found without being added again, so the earlier miss was
  // not remembered. The lookup ignores case, while the source keeps the name it was added with.
  QFile f(dir.filePath("posten.csv"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("a;b\n1;2\n");
  f.close();
  EXPECT_TRUE(r.HasDataSource("POSTEN"));
  auto csv = r.TryFindDataSource("posten", error);
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->GetName(), "posten");

  auto conn = std::make_shared<TFakeConnection>();
  // The connection calls itself "Erp" and the query asks for "erp"; they are matched without
  // regard to case.
  r.RegisterConnection(conn);
  EXPECT_EQ(r.ConnectionNames(), QStringList({"Erp"}));
  // Covers the four markers of the query: nr gets a value below, von has a default, leer has
  // neither, and frei is left undefined.
  r.SetProperty("parameters", "[{\"name\":\"nr\",\"type\":\"integer\"},{\"name\":\"von\",\"type\":\"date\","
                              "\"default\":\"2024-03-01\"},{\"name\":\"leer\",\"type\":\"text\"}]");
  r.SetParameterValue("nr", "12");
  ASSERT_NE(r.TryFindDataSource("umsatz", error), nullptr);
  // The parameters arrive in the order of the markers in the SQL text: nr, von, frei, leer. This
  // check stops the test before the indexes below could run past the end.
  ASSERT_EQ(conn->LastParams.size(), 4u);
  EXPECT_EQ(conn->LastParams[0].Value.I, 12);
  EXPECT_EQ(conn->LastParams[1].Value.Kind, TkrValueKind::vkDate);
  EXPECT_TRUE(conn->LastParams[2].Value.IsNull());   // no definition
  EXPECT_TRUE(conn->LastParams[3].Value.IsNull());   // empty default
  // The exception from the connection does not reach the caller; it becomes a null result with its
  // message in error.
  r.AddSqlSource("kaputt", "erp", "fail");
  EXPECT_EQ(r.TryFindDataSource("kaputt", error), nullptr);
  EXPECT_EQ(error, "Abfrage fehlgeschlagen.");
  // Sorted without regard to case, so "kaputt" comes before "Kunden". Sources whose query fails
  // are listed too.
  EXPECT_EQ(r.DataSourceNames(), QStringList({"kaputt", "Kunden", "posten", "umsatz"}));
  EXPECT_EQ(ErrorOf([&] { r.SetParameterValue("fehlt", "1"); }), "Unbekannter Parameter \"fehlt\".");
  EXPECT_EQ(ErrorOf([&] { r.SetParameterValue("nr", "12x"); }), "nr: \"12x\" ist keine Ganzzahl.");
  // The refused "12x" left the earlier 12 in place. A parameter without a value of its own, such
  // as von, gives its default.
  EXPECT_EQ(r.ParameterText("NR"), "12");
  EXPECT_EQ(r.ParameterText("von"), "2024-03-01");
  r.ClearParameterValues();
  EXPECT_FALSE(r.HasParameterValue("nr"));
}

TEST(ReportModel, DefaultReportAndRenderCopy)
{
  auto r = TkrReport::CreateDefault();
  ASSERT_EQ(r->PageCount(), 1);
  TkrPage *p = r->GetPage(0);
  ASSERT_EQ(p->Count(), 4);
  QStringList names;
  // Elements are visited depth first: the page, then each band followed by its objects. The
  // collected names later serve as the reference for the copy.
  r->ForEachElement([&](TkrElement *AElement) { names << AElement->Name(); });
  EXPECT_EQ(names, QStringList({"page_1", "band_1", "text_1", "band_2", "line_1", "band_3", "text_2", "band_4", "text_3"}));
  // The cast gives null if the first object is no text, and the ASSERT then stops the test before
  // the pointer is used.
  auto *title = qobject_cast<TkrTextObject *>(p->GetBand(0)->GetObject(0));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->Bold);
  EXPECT_EQ(title->FontSize, 18);
  EXPECT_EQ(p->GetBand(1)->GetObject(0)->Width(), 180000);
  auto *footer = qobject_cast<TkrTextObject *>(p->GetBand(3)->GetObject(0));
  EXPECT_EQ(footer->Left(), 120000);
  EXPECT_EQ(footer->Align, TkrHAlign::haRight);

  auto mem = std::make_shared<TkrMemoryDataSource>("kunden");
  r->RegisterDataSource(mem);
  QByteArray png(64, '\0');
  png.replace(0, 4, "\x89PNG");
  // Assigned straight to the field, so the bytes need no Base64 text as they would through
  // SetProperty.
  p->WatermarkImage = png;
  p->SetSize(297000, 210000);
  r->GetPage(0)->GetBand(2)->DataSource = "kunden";
  // Gives the source report a base file and inherited marks, which the copy must drop. Its id,
  // script, page size, image and data sources must carry over.
  r->MarkAllInherited("/basis.krp");
  r->Script = "begin end.";
  int events = 0;
  auto copy = r->CreateRenderCopy();
  copy->OnChange = [&](QObject *) { ++events; };
  EXPECT_TRUE(copy->BaseFile().isEmpty());
  EXPECT_EQ(copy->Id(), r->Id());
  // Compares the pointers: the copy shares the registered source instead of duplicating it.
  EXPECT_EQ(copy->FindDataSource("kunden"), mem);
  QStringList copyNames;
  copy->ForEachElement([&](TkrElement *AElement) {
    copyNames << AElement->Name();
    EXPECT_FALSE(AElement->IsInherited());
  });
  EXPECT_EQ(copyNames, names);
  EXPECT_EQ(copy->GetPage(0)->WatermarkImage, png);
  EXPECT_EQ(copy->GetPage(0)->Orientation(), TkrOrientation::orLandscape);
  EXPECT_EQ(copy->GetPage(0)->GetBand(2)->DataSource, "kunden");
  EXPECT_EQ(copy->Script, "begin end.");
  EXPECT_EQ(events, 0);
  copy->SetTitle("x");
  EXPECT_EQ(events, 1);   // the copy's batch was closed without an event
}

TEST(ReportModel, EmbeddedFontsAndBaseMarks)
{
  TkrReport r;
  int events = 0;
  r.OnChange = [&](QObject *) { ++events; };
  // The message shows the bare file name, so the folder is cut off at backslashes too. The data is
  // plain text and cannot be read as a font.
  EXPECT_EQ(ErrorOf([&] { r.EmbedFont("C:\\Fonts\\Notiz.txt", "kein Font, nur Text"); }),
            "\"Notiz.txt\" ist keine lesbare TrueType/OpenType-Schrift.");
  QFile f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // The rest of the test needs a real font file. Without the package it ends here as skipped,
  // including the checks of the base marks.
  if (!f.open(QIODevice::ReadOnly))
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const QByteArray data = f.readAll();
  // The family comes from the font data: the file is called Demo.ttf, yet the family reads DejaVu
  // Sans.
  TkrEmbeddedFont *font = r.EmbedFont("C:\\Fonts\\Demo.ttf", data);
  EXPECT_EQ(font->FileName, "Demo.ttf");
  EXPECT_EQ(font->Family, "DejaVu Sans");
  // Fonts are identified by file name without folder and case, so "/tmp/demo.TTF" replaces the
  // entry for Demo.ttf.
  r.EmbedFont("/tmp/demo.TTF", data);
  EXPECT_EQ(r.EmbeddedFontCount(), 1);   // same file name replaces
  EXPECT_EQ(r.GetPropertyValue("embeddedFonts"), "DejaVu Sans");
  r.MarkAllInherited("/x/basis.krp");
  EXPECT_TRUE(r.IsBaseFont("DEMO.ttf"));
  events = 0;
  // An unknown family removes nothing but still raises one event.
  r.RemoveEmbeddedFont("keine");
  EXPECT_EQ(events, 1);
  // Removal goes by family name, not file name, and ignores case.
  r.RemoveEmbeddedFont("dejavu sans");
  EXPECT_EQ(r.EmbeddedFontCount(), 0);
  EXPECT_THROW(r.EmbeddedFont(0), EArgumentOutOfRangeException);
  r.AddCsvSource("a", "/a.csv");
  // Marks what the report holds at this moment as coming from the base. Adding "a" again with
  // another path makes the source the report's own, and the mark is gone.
  r.MarkAllInherited("/x/basis.krp");
  EXPECT_TRUE(r.IsBaseCsvSource("A"));
  r.AddCsvSource("a", "/b.csv");
  EXPECT_FALSE(r.IsBaseCsvSource("a"));
  // The row shows the base file without its folder; after DetachBase it shows a placeholder text.
  EXPECT_EQ(r.GetPropertyValue("baseReport"), "basis.krp");
  r.DetachBase();
  EXPECT_EQ(r.GetPropertyValue("baseReport"), "(keiner)");
}

TEST(ReportObjects, RegistryOrderAndIdentity)
{
  const auto classes = TkrObjectRegistry::Classes();
  QStringList keys;
  for (const auto &c : classes)
    keys << c.TypeKey() + "/" + TkrObjectRegistry::GroupOf(c);
  EXPECT_EQ(keys, QStringList({"shape/Formen", "checkbox/Formular", "barcode/Strichcodes", "table/Daten",
                               "crosstab/Daten", "chart/Daten", "subreport/Daten"}));
  // Registering a class a second time has no effect: the count stays at 7 and the first group is
  // kept. The registry is static, so a change made here would also reach other tests in the
  // process.
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrShapeObject>(), "Andere");
  EXPECT_EQ(TkrObjectRegistry::Classes().size(), 7u);
  EXPECT_EQ(TkrObjectRegistry::GroupOf(KrObjectClass<TkrShapeObject>()), "Formen");
  // Keys are matched with regard to case, and a miss gives an invalid entry, not an exception.
  EXPECT_FALSE(TkrObjectRegistry::FindByKey("Shape").IsValid());
  EXPECT_EQ(TkrObjectRegistry::FindByKey("shape").MetaObject, &TkrShapeObject::staticMetaObject);
  EXPECT_TRUE(TkrObjectRegistry::IsRegistered(&TkrChartObject::staticMetaObject));
  // The text object is not in the registry; asking for its group gives an empty string.
  EXPECT_FALSE(TkrObjectRegistry::IsRegistered(&TkrTextObject::staticMetaObject));
  EXPECT_EQ(TkrObjectRegistry::GroupOf(KrObjectClass<TkrTextObject>()), "");
  // Classes create their objects through the meta-object alone, as the script bridge does.
  std::unique_ptr<QObject> made(TkrCheckBoxObject::staticMetaObject.newInstance());
  EXPECT_NE(qobject_cast<TkrCheckBoxObject *>(made.get()), nullptr);
}

TEST(ReportObjects, ShapesCheckBoxesBarcodesClampAndRefuse)
{
  TkrShapeObject s;
  // Words for choices are trimmed and matched without regard to case; an unknown one raises an
  // error.
  EXPECT_TRUE(s.SetProperty("shape", "  STAR ", DReportData));
  EXPECT_EQ(s.Kind, TkrShapeKind::skStar);
  EXPECT_EQ(ErrorOf([&] { s.SetProperty("shape", "kreis", DReportData); }), "Form: unbekannter Wert \"kreis\".");
  // Numbers outside the range are moved to the nearest limit without an error: 50000 becomes 20000
  // and -5 becomes 0.
  EXPECT_TRUE(s.SetProperty("strokeWidth", "50000", DReportData));
  EXPECT_EQ(s.StrokeWidth, 20000);
  EXPECT_TRUE(s.SetProperty("strokeWidth", "-5", DReportData));
  EXPECT_EQ(s.StrokeWidth, 0);
  // The object was created without a band and has no name, so the text starts with the separator.
  EXPECT_EQ(s.DisplayText(), ": Stern");
  // Skips the first seven rows and compares those that follow, which hold the settings of the
  // shape itself.
  EXPECT_EQ(Keys(s).mid(7), QStringList({"shape", "fillColor", "strokeColor", "strokeWidth", "strokeStyle", "onBeforePrint"}));
  TkrBarcodeObject b;
  // The size is limited to 1 to 400 here, whereas the page's watermark size reports an error for a
  // value above 400.
  EXPECT_TRUE(b.SetProperty("fontSize", "0", DReportData));
  EXPECT_EQ(b.FontSize, 1);
  EXPECT_TRUE(b.SetProperty("fontSize", "1000", DReportData));
  EXPECT_EQ(b.FontSize, 400);
  EXPECT_TRUE(b.SetProperty("fontFamily", "  ", DReportData));   // accepted here
  EXPECT_EQ(ErrorOf([&] { b.SetProperty("qrLevel", "X", DReportData); }), "Fehlerkorrektur: unbekannter Wert \"X\".");
  EXPECT_EQ(b.DisplayText(), ": EAN-13 4006381333931");
  EXPECT_EQ(Keys(b).mid(7), QStringList({"barcodeType", "text", "qrLevel", "showText", "quietZone", "barColor",
                                         "fillColor", "fontFamily", "fontSize", "onBeforePrint"}));
  TkrCheckBoxObject c;
  EXPECT_TRUE(c.SetProperty("borderWidth", "9000", DReportData));
  EXPECT_EQ(c.BorderWidth, 5000);
  // Besides words, a number counts as true unless it is zero, also with a decimal comma or a minus
  // sign. Unknown words and empty text give false, not an error as a Boolean parameter value
  // would.
  for (const char *yes : {"X", " ja ", "1", "0,5", "-2", "TRUE", "j"})
    EXPECT_TRUE(KrTextToBool(yes)) << yes;
  for (const char *no : {"nein", "0", "", "vielleicht", "0,0"})
    EXPECT_FALSE(KrTextToBool(no)) << no;
}

TEST(ReportObjects, TableCellsAndCounts)
{
  TkrReport r;
  TkrBand *band = r.AddPage()->AddBand(TkrBandKind::bkMasterData, 10000);
  auto *t = band->AddObject<TkrTableObject>();
  // Cells are addressed by row and column from 0, so column 2 carries the heading "Spalte 3". A
  // new table has bold headings in row 0.
  EXPECT_EQ(t->GetCell(0, 2).Text, "Spalte 3");
  EXPECT_TRUE(t->GetCell(0, 0).Bold);
  // The setter limits 60 to 50 silently, while the stored key below refuses the same number.
  t->SetColCount(60);
  EXPECT_EQ(t->ColCount(), 50);
  t->SetColCount(3);
  EXPECT_EQ(ErrorOf([&] { t->SetProperty("columnCount", "60", DReportData); }), "Spalten: erlaubt sind 1 bis 50.");
  EXPECT_EQ(ErrorOf([&] { t->SetProperty("columnCount", "2.5", DReportData); }), "Spalten: erlaubt sind 1 bis 50.");
  // New columns take the width of the last one, so columns 3 and 4 both get 12345. Their cells
  // start empty and plain, even in the heading row.
  t->ColWidths[2] = 12345;
  EXPECT_TRUE(t->SetProperty("columnCount", "5", DReportData));
  EXPECT_EQ(t->ColWidths[3], 12345);
  EXPECT_EQ(t->ColWidths[4], 12345);
  EXPECT_TRUE(t->GetCell(1, 4).Text.isEmpty());
  EXPECT_FALSE(t->GetCell(0, 4).Bold);
  // DataRow counts from 1. With 9 rows the value 9 still points at the last row; with 8 rows that
  // row is gone, and the field falls back to 0.
  t->SetRowCount(10);
  t->DataRow = 9;
  t->SetRowCount(9);
  EXPECT_EQ(t->DataRow, 9);
  t->DataRow = 9;
  t->SetRowCount(8);
  EXPECT_EQ(t->DataRow, 0);

  // Keeps the current content as text, so that the refused inputs below can be shown to change
  // nothing.
  const QString before = t->CellsToText();
  // Fifty times "1," and a final 1 make 51 columns, one more than allowed.
  QString cols51 = "{\"cols\":[" + QString("1,").repeated(50) + "1],\"rows\":[1]}";
  EXPECT_EQ(ErrorOf([&] { t->CellsFromText(cols51); }), "Tabelle: 1 bis 50 Spalten und 1 bis 200 Zeilen.");
  EXPECT_EQ(ErrorOf([&] { t->CellsFromText("[]"); }), "Tabelle: ungültige Zellen (JSON-Objekt erwartet).");
  EXPECT_EQ(ErrorOf([&] { t->CellsFromText("{\"cols\":[1]}"); }), "Tabelle: \"cols\" und \"rows\" fehlen.");
  // The columns and rows are valid here and the error sits in a cell, so the table must not be
  // changed until the whole text has been read.
  EXPECT_EQ(ErrorOf([&] { t->CellsFromText("{\"cols\":[1],\"rows\":[1],\"cells\":[[{\"align\":\"mitte\"}]]}"); }),
            "Tabelle: unbekannte Ausrichtung \"mitte\".");
  EXPECT_EQ(t->CellsToText(), before);
  // Values that can be repaired are adjusted: width 0 rises to 1000 and "x" becomes 30000. The
  // entry "skip" turns into an empty cell, and so does the missing fourth one. A span of 5
  // starting at column 2 of four is cut to 2.
  t->CellsFromText("{\"cols\":[0,\"x\",30000,5000],\"rows\":[6000],\"cells\":[[{\"text\":\"a\",\"fill\":\"#00FF0000\"},"
                   "\"skip\",{\"text\":\"c\",\"span\":5,\"align\":\"RIGHT\",\"bold\":true}]]}");
  EXPECT_EQ(t->ColWidths, std::vector<TkrLength>({1000, 30000, 30000, 5000}));
  EXPECT_EQ(t->GetCell(0, 2).ColSpan, 2);
  EXPECT_EQ(t->GetCell(0, 2).Align, TkrHAlign::haRight);
  // Besides the text, a cell writes the settings that differ from the defaults; the fill with
  // alpha 00 is left out.
  EXPECT_EQ(t->CellsToText(), "{\"cols\":[1000,30000,30000,5000],\"rows\":[6000],\"cells\":[[{\"text\":\"a\"},"
                              "{\"text\":\"\"},{\"text\":\"c\",\"align\":\"right\",\"bold\":true,\"span\":2},"
                              "{\"text\":\"\"}]]}");
  EXPECT_EQ(RowOf(*t, "cells").Display, QString::fromUtf8("1 × 4 Zellen"));
  t->DataSource = "fehlt";
  const TkrProperty ds = RowOf(*t, "dataSource");
  EXPECT_EQ(ds.OptionCaptions.last(), QString::fromUtf8("fehlt (nicht verfügbar)"));
}

TEST(ReportObjects, ChartsAndSubreports)
{
  TkrReport r;
  TkrPage *sub = r.AddPage("anhang");
  // The flag makes the page a choice for subreport objects. The ordinary page added next does not
  // appear in the options further down.
  sub->Subreport = true;
  TkrBand *band = r.AddPage()->AddBand(TkrBandKind::bkMasterData, 10000);
  auto *c = band->AddObject<TkrChartObject>();
  // Takes twelve rows after the first seven, which ends with the keys of the first series.
  EXPECT_EQ(Keys(*c).mid(7, 12), QStringList({"chartType", "title", "showLegend", "showValues", "showGrid", "dataSource",
                                              "filter", "categoryExpr", "aggregate", "series1", "seriesName1",
                                              "seriesColor1"}));
  EXPECT_TRUE(c->SetProperty("series2", " Betrag ", DReportData));
  // Filling the second series gives a count of 1, so the count is not the highest series number in
  // use.
  EXPECT_EQ(c->SeriesCount(), 1);
  EXPECT_EQ(ErrorOf([&] { c->SetProperty("seriesColor2", "blau", DReportData); }),
            "Reihe 2: Farbe: \"blau\" ist keine gültige Farbe (#AARRGGBB).");
  EXPECT_EQ(c->GetSeriesColor(1), 0xFFE07B24u);
  auto *s = band->AddObject<TkrSubreportObject>();
  // A page name that does not exist is accepted; the row lists it at the end, marked as missing.
  EXPECT_TRUE(s->SetProperty("page", "geloescht", DReportData));
  const TkrProperty page = RowOf(*s, "page");
  EXPECT_EQ(page.Options, QStringList({"", "anhang", "geloescht"}));
  EXPECT_EQ(page.OptionCaptions, QStringList({"(keine)", "Unterbericht (anhang)", "geloescht (fehlt)"}));
  auto *x = band->AddObject<TkrCrossTabObject>();
  // The row height is limited to 50000 without an error, whereas an unknown word for the aggregate
  // is refused.
  EXPECT_TRUE(x->SetProperty("rowHeight", "100000", DReportData));
  EXPECT_EQ(x->RowHeight, 50000);
  EXPECT_EQ(ErrorOf([&] { x->SetProperty("aggregate", "median", DReportData); }), "Zusammenfassen: unbekannter Wert \"median\".");
}
