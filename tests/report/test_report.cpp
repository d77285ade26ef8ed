// Bands, pages, the report, the registered object classes and the registry.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"

#include "common/kivTestPrint.h"
#include "ReportTestHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

// Switches the process-wide default locale to German until the end of the scope, also when an
// ASSERT leaves the test early. The tests that use it expect texts with a decimal comma, such as
// "2,0 mm". The destructor sets the C locale, not the one found before, so instances must not be
// nested.
struct TGermanLocaleReport {
  TGermanLocaleReport() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~TGermanLocaleReport() { QLocale::setDefault(QLocale::c()); }
};

// Reads the kinds in page order, so that one comparison covers the whole sequence.
QList<TkrBandKind> Kinds(const TkrPage *APage)
{
  QList<TkrBandKind> kinds;
  for (int i = 0; i < APage->Count(); ++i)
    kinds << APage->GetBand(i)->Kind();
  return kinds;
}

// The origin for values entered in the designer. It matters for "file:" images, which the
// watermark test shows being refused for voStoredDocument.
const auto DReport = TkrValueOrigin::voDesigner;

class TRegistryInit : public ::testing::Environment {
public:
  void SetUp() override { InitializeKivReportModel(); }
};
// The constant exists so that the call runs during static initialisation, before the tests start.
// GoogleTest takes ownership of the environment and deletes it, so no code here may do so.
const auto *const registryInit = ::testing::AddGlobalTestEnvironment(new TRegistryInit);

} // namespace

TEST(ReportBands, OrderByKindAndKindChanges)
{
  TkrReport r;
  TkrPage *p = r.AddPage();
  // Added out of order on purpose: the page sorts bands by kind, and the two master data bands
  // keep the order in which they were added.
  p->AddBand(TkrBandKind::bkPageFooter, 1000);
  p->AddBand(TkrBandKind::bkReportTitle, 1000);
  p->AddBand(TkrBandKind::bkPageHeader, 1000);
  TkrBand *data = p->AddBand(TkrBandKind::bkMasterData, 1000);
  TkrBand *data2 = p->AddBand(TkrBandKind::bkMasterData, 1000);
  EXPECT_EQ(Kinds(p), QList<TkrBandKind>({TkrBandKind::bkReportTitle, TkrBandKind::bkPageHeader,
                                          TkrBandKind::bkMasterData, TkrBandKind::bkMasterData,
                                          TkrBandKind::bkPageFooter}));
  EXPECT_EQ(p->IndexOf(data2), 3);
  EXPECT_EQ(data->Height(), 2000);   // at least 2 mm
  EXPECT_TRUE(p->MoveBand(data2, -1));
  EXPECT_EQ(p->IndexOf(data2), 2);
  EXPECT_FALSE(p->MoveBand(data2, -1));   // a page header is not of the same kind

  // Gives the band values that differ from the defaults, so that the change of kind shows which
  // fields are reset and which survive.
  data2->DataSource = "kunden";
  data2->Filter = "a > 1";
  data2->Sort = "a";
  data2->Columns = 3;
  data2->ColumnWidth = 5000;
  data2->Visible = false;
  data2->KeepWithData = false;
  // A group header has no data source, so source, filter and sort are emptied and the column
  // settings go back to 1 and 0. Visible and KeepWithData exist for both kinds and keep their
  // values.
  data2->SetKind(TkrBandKind::bkGroupHeader);
  EXPECT_TRUE(data2->DataSource.isEmpty() && data2->Filter.isEmpty() && data2->Sort.isEmpty());
  EXPECT_EQ(data2->Columns, 1);
  EXPECT_EQ(data2->ColumnWidth, 0);
  EXPECT_FALSE(data2->Visible);
  EXPECT_FALSE(data2->KeepWithData);
  // The band stays ahead of the master data band, but the two now differ in kind and can no longer
  // trade places.
  EXPECT_EQ(p->IndexOf(data2), 2);
  EXPECT_EQ(p->GetBand(3), data);
  EXPECT_FALSE(p->MoveBand(data2, 1));
  data2->SetHeight(1000);
  EXPECT_EQ(data2->Height(), 2000);
  // Five bands have the indexes 0 to 4, so 5 is the first one out of range.
  EXPECT_THROW(p->GetBand(5), EArgumentOutOfRangeException);
}

TEST(ReportBands, StoredKeysAndRows)
{
  TGermanLocaleReport german;
  TkrReport r;
  TkrPage *p = r.AddPage();
  TkrBand *b = p->AddBand(TkrBandKind::bkMasterData, 10000);
  // A stored "2.0" counts as a whole number. 2.5 has a fraction, and 0 and 51 lie just outside the
  // range; they are refused, not moved to the nearest limit.
  EXPECT_TRUE(b->SetProperty("columns", "2.0", DReport));
  EXPECT_EQ(b->Columns, 2);
  for (const char *bad : {"2.5", "0", "51"})
    EXPECT_EQ(ErrorOf([&] { b->SetProperty("columns", bad, DReport); }), "Spalten: erlaubt sind 1 bis 50.") << bad;
  EXPECT_EQ(ErrorOf([&] { b->SetProperty("columns", "zwei", DReport); }), "Spalten: \"zwei\" ist keine gültige Zahl.");
  // One unit below the minimum of 2000. Here the value raises an error, whereas SetHeight raises
  // it silently to the minimum.
  EXPECT_EQ(ErrorOf([&] { b->SetProperty("height", "1999", DReport); }), QString::fromUtf8("Bandhöhe: erlaubt sind 2,0 mm bis 5000,0 mm."));
  EXPECT_EQ(ErrorOf([&] { b->SetProperty("kind", "footer", DReport); }), "Bandart: unbekannter Wert \"footer\".");
  EXPECT_TRUE(b->SetProperty("kind", "DETAILDATA", DReport));
  EXPECT_EQ(b->Kind(), TkrBandKind::bkDetailData);
  EXPECT_EQ(RowOf(*b, "filter").Caption, QString::fromUtf8("Verknüpfung"));
  TkrBand *g = p->AddBand(TkrBandKind::bkGroupHeader, 5000);
  // A key that the band kind does not have gives false without an exception; exceptions are for
  // bad values of known keys.
  EXPECT_FALSE(g->SetProperty("dataSource", "x", DReport));   // not a key of a group header
  EXPECT_EQ(Keys(*g), QStringList({"name", "type", "kind", "visible", "height", "keepTogether", "keepWithData",
                                   "condition", "startNewPage", "allowSplit", "onBeforePrint", "onAfterPrint",
                                   "objects"}));
  TkrBand *footer = p->AddBand(TkrBandKind::bkDetailFooter, 5000);
  // Names a band that does not exist. The row keeps the name as an option marked as missing, so
  // the stored value stays visible; the group header is not offered as a parent.
  footer->ParentBand = "geloescht";
  const TkrProperty parent = RowOf(*footer, "parentBand");
  EXPECT_EQ(parent.Caption, QString::fromUtf8("Umschließt"));
  EXPECT_EQ(parent.Options, QStringList({"", b->Name(), "geloescht"}));
  EXPECT_EQ(parent.OptionCaptions.last(), "geloescht (fehlt)");
  EXPECT_EQ(parent.OptionCaptions.first(), "(erstes Detailband)");

  // A CSV source whose file is missing is listed twice.
  r.AddCsvSource("kunden", "/nicht/da.csv");
  b->DataSource = "kunden";
  const TkrProperty ds = RowOf(*b, "dataSource");
  EXPECT_EQ(ds.Options, QStringList({"", "kunden", "kunden"}));
  EXPECT_EQ(ds.Display, QString::fromUtf8("kunden (nicht verfügbar)"));
  EXPECT_EQ(b->DisplayText(), "Detaildaten (" + b->Name() + QString::fromUtf8(") · kunden"));
}

TEST(ReportBands, ObjectsAddMoveDuplicate)
{
  TkrReport r;
  int events = 0;
  r.OnChange = [&](QObject *) { ++events; };
  TkrPage *p = r.AddPage();
  TkrBand *b = p->AddBand(TkrBandKind::bkMasterData, 10000);
  // Without a name the object gets its type's prefix and a number, and without bounds a size of 40
  // by 6 mm.
  auto *t = b->AddObject<TkrTextObject>();
  EXPECT_EQ(t->Name(), "text_1");
  EXPECT_EQ(t->Width(), 40000);
  EXPECT_EQ(t->Height(), 6000);
  EXPECT_EQ(t->Band(), b);
  t->SetBounds(1000, 1000, 20000, 5000);
  t->SetText("Original");
  // Resets the counter so that the duplication alone is counted.
  events = 0;
  // The offset is added to both coordinates, 1000 + 2000 = 3000, while size and text are copied
  // and the name is new.
  TkrObject *copy = b->DuplicateObject(t, 2000);
  EXPECT_EQ(events, 2);   // the added object, then the copied properties
  EXPECT_EQ(copy->Name(), "text_2");
  EXPECT_EQ(static_cast<TkrTextObject *>(copy)->Text, "Original");
  EXPECT_EQ(copy->Left(), 3000);
  EXPECT_EQ(copy->Top(), 3000);
  EXPECT_EQ(copy->Width(), 20000);
  // The copy was added behind the original at index 1, so one step up reaches 0 and a second has
  // nowhere to go.
  EXPECT_TRUE(b->MoveObject(copy, -1));
  EXPECT_EQ(b->IndexOf(copy), 0);
  EXPECT_FALSE(b->MoveObject(copy, -1));
  b->RemoveObject(copy);
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(r.FindElement("text_2"), nullptr);
  // A band created outside a page belongs to no report, and adding an object to it is refused.
  TkrBand loose;
  EXPECT_EQ(ErrorOf([&] { loose.AddObject<TkrTextObject>(); }), QString::fromUtf8("Das Band gehört zu keinem Report."));
}

TEST(ReportPages, PaperSizeOrientationAndMargins)
{
  TGermanLocaleReport german;
  TkrReport r;
  TkrPage *p = r.AddPage();
  EXPECT_EQ(p->Paper(), "a4");
  // A5 is 148 by 210 mm upright; landscape swaps the sides. The format key is accepted in capitals
  // and kept in lower case.
  p->SetPaperSize("A5", TkrOrientation::orLandscape);
  EXPECT_EQ(p->Width(), 210000);
  EXPECT_EQ(p->Height(), 148000);
  EXPECT_EQ(p->Paper(), "a5");
  EXPECT_EQ(p->Orientation(), TkrOrientation::orLandscape);
  EXPECT_EQ(ErrorOf([&] { p->SetPaperSize("a11", TkrOrientation::orPortrait); }),
            "Unbekanntes Papierformat \"a11\".");
  EXPECT_EQ(p->Paper(), "a5");
  // SetSize works backwards from the measures: 297 by 210 mm is A4 on its side, so both the format
  // and the orientation follow.
  p->SetSize(297000, 210000);
  EXPECT_EQ(p->Paper(), "a4");
  EXPECT_EQ(p->Orientation(), TkrOrientation::orLandscape);
  p->SetSize(150000, 150000);
  EXPECT_EQ(p->Paper(), "custom");
  EXPECT_EQ(p->Orientation(), TkrOrientation::orLandscape);   // square keeps it
  p->SetSize(100000, 150000);
  EXPECT_EQ(p->Paper(), "label100x150");
  // Choosing "custom" keeps the 100 by 150 mm but drops the label format. Turning the page then
  // swaps the sides, and the format stays custom.
  p->SetPaperSize("custom", TkrOrientation::orPortrait);
  p->SetOrientation(TkrOrientation::orLandscape);
  EXPECT_EQ(p->Width(), 150000);
  EXPECT_EQ(p->Height(), 100000);
  EXPECT_EQ(p->Paper(), "custom");
  EXPECT_EQ(p->DisplayText(), QString::fromUtf8("Seite (page_1, 150 × 100 mm Querformat)"));
  EXPECT_EQ(ErrorOf([&] { p->SetSize(9999, 100000); }), QString::fromUtf8("Seitengröße: erlaubt sind 10,0 mm bis 5000,0 mm."));
  p->SetSize(100000, 150000);
  // 100000 - 45000 - 45000 leaves exactly the minimum of 10000 for the content. Another 1000 on
  // the left is refused.
  p->SetMargins(45000, 15000, 45000, 15000);
  EXPECT_EQ(p->ContentWidth(), 10000);
  EXPECT_EQ(ErrorOf([&] { p->SetMargins(46000, 15000, 45000, 15000); }),
            QString::fromUtf8("Ränder zu groß: der Druckbereich muss mindestens 10 mm breit und hoch bleiben."));
  EXPECT_EQ(ErrorOf([&] { p->SetMargins(-1, 0, 0, 0); }), QString::fromUtf8("Ränder dürfen nicht negativ sein."));
  // The same limit seen from the page size: 99999 - 90000 leaves 9999, one unit too few.
  EXPECT_EQ(ErrorOf([&] { p->SetSize(99999, 150000); }),
            QString::fromUtf8("Seitengröße zu klein für die eingestellten Ränder."));
  // The plain sum of these two margins would overflow 64 bits, yet the call must still report them
  // as too large.
  EXPECT_EQ(ErrorOf([&] { p->SetMargins(INT64_MAX, 0, INT64_MAX, 0); }),
            QString::fromUtf8("Ränder zu groß: der Druckbereich muss mindestens 10 mm breit und hoch bleiben."));
  // The refused calls changed nothing: 100 - 90 gives 10 mm across, and 150 - 30 gives 120 mm
  // down.
  EXPECT_EQ(RowOf(*p, "contentSize").Value, QString::fromUtf8("10 × 120 mm"));
}

TEST(ReportPages, WatermarkKeys)
{
  TkrReport r;
  TkrPage *p = r.AddPage();
  EXPECT_EQ(ErrorOf([&] { p->SetProperty("watermarkFontSize", "500", DReport); }),
            QString::fromUtf8("Wasserzeichen, Schriftgröße: erlaubt sind 4 bis 400 pt."));
  EXPECT_EQ(p->WatermarkFontSize, 400);
  // The refused angle leaves 45 in place; it is not moved to the limit of -90.
  EXPECT_EQ(ErrorOf([&] { p->SetProperty("watermarkAngle", "-91", DReport); }),
            "Wasserzeichen, Winkel: erlaubt sind -90 bis 90 Grad.");
  EXPECT_EQ(p->WatermarkAngle, 45);
  // The Base64 text itself is valid; the refusal concerns the decoded bytes, which match no known
  // image format.
  EXPECT_EQ(ErrorOf([&] { p->SetProperty("watermarkImage", QString::fromLatin1(QByteArray("plain text file").toBase64()), DReport); }),
            "Wasserzeichen: unbekanntes Bildformat (PNG, JPEG, GIF, BMP, WebP, SVG).");
  // Apart from the first four bytes the data is zero, so the format is recognised by its leading
  // bytes and the picture is not decoded. The 64 bytes are displayed as 1 KB.
  QByteArray png(64, '\0');
  png.replace(0, 4, "\x89PNG");
  EXPECT_TRUE(p->SetProperty("watermarkImage", QString::fromLatin1(png.toBase64()), DReport));
  EXPECT_TRUE(p->HasWatermark());
  EXPECT_EQ(RowOf(*p, "watermarkImage").Display, "PNG, 1 KB");
  EXPECT_TRUE(p->SetProperty("watermarkImage", "   ", DReport));
  EXPECT_FALSE(p->HasWatermark());
  EXPECT_EQ(RowOf(*p, "watermarkImage").Display, "(keines)");
  QTemporaryDir dir;
  QFile f(dir.filePath("wz.png"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(png);
  // Closing writes out the buffer; the file must be complete before SetProperty reads it.
  f.close();
  // The file exists and is readable, so the refusal comes from the origin alone: a stored document
  // may not pull in local files. The same value passes below with the designer as origin.
  EXPECT_EQ(ErrorOf([&] { p->SetProperty("watermarkImage", "file:" + f.fileName(), TkrValueOrigin::voStoredDocument); }),
            "page_1: Bilder aus Dateien (\"file:\") werden nur im Designer geladen.");
  EXPECT_TRUE(p->WatermarkImage.isEmpty());
  EXPECT_TRUE(p->SetProperty("watermarkImage", "file:" + f.fileName(), DReport));
  EXPECT_EQ(p->WatermarkImage, png);
}

TEST(ReportModel, BatchingNamingAndLookup)
{
  TkrReport r;
  int events = 0;
  // The check on the sender runs for every event of this test, including those from changes to
  // pages and objects further down.
  r.OnChange = [&](QObject *ASender) {
    EXPECT_EQ(ASender, &r);
    ++events;
  };
  // An EndUpdate without a BeginUpdate is ignored. If it took the depth to -1, the first EndUpdate
  // of the nested batch below would already raise an event.
  r.EndUpdate();
  EXPECT_EQ(events, 0);
  // Ten changes inside two nested batches give one event, raised by the outer EndUpdate.
  r.BeginUpdate();
  r.BeginUpdate();
  for (int i = 0; i < 10; ++i)
    r.SetTitle(QString::number(i));
  r.EndUpdate();
  EXPECT_EQ(events, 0);
  r.EndUpdate();
  EXPECT_EQ(events, 1);
  // A batch without changes raises an event as well.
  r.BeginUpdate();
  r.EndUpdate();
  EXPECT_EQ(events, 2);

  EXPECT_EQ(ErrorOf([&] { r.AddPage("Seite1"); }),
            QString::fromUtf8("Ungültiger Schlüssel \"Seite1\": erlaubt sind a–z, 0–9 und \"_\", Beginn mit Buchstabe."));
  TkrPage *p = r.AddPage("page_1");
  // Neither refused call leaves a page behind, so the count stays at 1.
  EXPECT_EQ(ErrorOf([&] { r.AddPage("page_1"); }), "Der Schlüssel \"page_1\" ist im Report bereits vergeben.");
  EXPECT_EQ(r.PageCount(), 1);
  TkrBand *b = p->AddBand(TkrBandKind::bkMasterData, 5000);
  // Numbering goes on from the highest number in use: text_7 is followed by text_8 although lower
  // numbers are free. text_x has no number and is passed over, so text_9 comes next.
  b->AddObject<TkrTextObject>("text_7");
  EXPECT_EQ(b->AddObject<TkrTextObject>()->Name(), "text_8");
  b->AddObject<TkrTextObject>("text_x");
  EXPECT_EQ(b->AddObject<TkrTextObject>()->Name(), "text_9");
  EXPECT_EQ(r.FindElement("Page_1"), nullptr);
  EXPECT_EQ(r.FindElement("page_1"), p);
  // Renaming an element to its own name is no clash.
  r.RenameElement(p, "page_1");
  EXPECT_EQ(ErrorOf([&] { r.RenameElement(p, "text_7"); }), "Der Name \"text_7\" ist im Report bereits vergeben.");
  // The name is trimmed, and the lookup follows it: the new name is found and the old one is not.
  EXPECT_TRUE(p->SetProperty("name", "  deckblatt ", DReport));
  EXPECT_EQ(p->Name(), "deckblatt");
  EXPECT_EQ(r.FindElement("deckblatt"), p);
  EXPECT_EQ(r.FindElement("page_1"), nullptr);
  // An inherited element refuses a new name, but setting the current one, once trimmed, still
  // succeeds.
  p->MarkInherited();
  EXPECT_TRUE(p->SetProperty("name", " deckblatt ", DReport));
  EXPECT_EQ(ErrorOf([&] { p->SetProperty("name", "neu", DReport); }),
            "\"deckblatt\" ist aus dem Basisbericht geerbt: der Name verbindet es mit dem Basisbericht und kann nicht "
            "geändert werden.");
  // Clearing also empties the name lookup, so automatic numbering starts again at 1.
  r.Clear();
  EXPECT_EQ(r.FindElement("text_7"), nullptr);
  EXPECT_EQ(r.AddPage()->Name(), "page_1");
}

TEST(ReportModel, PropertiesAndIdentity)
{
  TkrReport r;
  // 32 hex digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(r.Id().size(), 38);
  EXPECT_TRUE(KrIsUtcTimestamp(r.CreatedUtc()));
  EXPECT_EQ(ErrorOf([&] { r.SetProperty("copies", "2.5"); }), "Kopien: ganze Zahl von 1 bis 999 erwartet.");
  EXPECT_EQ(ErrorOf([&] { r.SetProperty("copies", "1000"); }), "Kopien: ganze Zahl von 1 bis 999 erwartet.");
  EXPECT_TRUE(r.SetProperty("copies", "3"));
  // Matched without regard to case and stored in the spelling of the key list.
  EXPECT_TRUE(r.SetProperty("duplex", "LONGEDGE"));
  EXPECT_EQ(r.PrintDuplex, "longEdge");
  EXPECT_EQ(ErrorOf([&] { r.SetProperty("duplex", "both"); }), "Duplex: unbekannter Wert \"both\".");
  EXPECT_FALSE(r.SetProperty("nix", "1"));
  EXPECT_EQ(r.GetPropertyValue("script"), QString::fromUtf8("(keines – Fenster „Skript“)"));
  // Two line breaks make three lines.
  r.Script = "a\nb\nc";
  EXPECT_EQ(r.GetPropertyValue("script"), QString::fromUtf8("3 Zeilen – Fenster „Skript“"));
  EXPECT_EQ(ErrorOf([&] { r.SetIdentity("1234", "", ""); }), "Ungültige Report-Id \"1234\" (GUID erwartet).");
  const QString created = r.CreatedUtc();
  // The id is turned into capitals and a valid timestamp is taken over. Text that is no timestamp
  // is passed over without an error, unlike a bad id.
  r.SetIdentity("{0f8fad5b-d9cb-469f-a165-70867728950e}", "2024-03-01T09:05:00.250Z", "gestern");
  EXPECT_EQ(r.Id(), "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
  EXPECT_EQ(r.CreatedUtc(), "2024-03-01T09:05:00.250Z");
  EXPECT_NE(r.ModifiedUtc(), "gestern");
  EXPECT_TRUE(r.SetProperty("parameters", "[{\"name\":\"von\",\"type\":\"date\"},{\"name\":\"nr\",\"type\":\"integer\"}]"));
  TkrPropertyList rows;
  r.GetProperties(rows);
  QStringList keys;
  for (const TkrProperty &p : rows)
    keys << p.Key;
  EXPECT_EQ(keys, QStringList({"title", "author", "description", "baseReport", "id", "createdUtc", "modifiedUtc",
                               "pages", "embeddedFonts", "printerName", "paperSourceFirst", "paperSourceOther",
                               "duplex", "copies", "parameters", "script"}));
  // Index 14 is "parameters" in the key list above, so a new row ahead of it shifts this number.
  EXPECT_EQ(rows[14].Display, "2 Parameter");
}
