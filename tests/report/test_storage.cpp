// The stored report format: round trips over every class and row, derived reports, base
// chains, versions, hostile documents and the clipboard.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include "common/kivTestPrint.h"
#include "ReportTestHelpers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cmath>

#include <zlib.h>

using namespace kivReport;

namespace {

// The bytes after the signature are filler. Replacing 4 bytes by 4 keeps the length at ASize, and
// the default 40 is above the 12 bytes that the image kind detection needs to report "png".
QByteArray Png(int ASize = 40)
{
  QByteArray b(ASize, 'p');
  b.replace(0, 4, "\x89PNG");
  return b;
}

// A value other than the current one that the row accepts.
QString OtherValue(const TkrProperty &ARow)
{
  // The choice depends on the row's kind, its range and its current value. Kinds without a case of
  // their own hand back the current value, so such a row is set but not changed.
  switch (ARow.Kind) {
  case TkrPropertyKind::pkBool: return ARow.Value == "true" ? "false" : "true";
  case TkrPropertyKind::pkLength: {
    const qint64 lo = qint64(ARow.MinValue), hi = qint64(ARow.MaxValue);
    // Lengths start near the lower bound, so a range from 10000 gives 11234. A narrow range is cut
    // to its upper bound, which also serves when the row already holds the first choice.
    qint64 v = lo + 1234;
    if (v > hi)
      v = hi;
    if (QString::number(v) == ARow.Value)
      v = hi;
    return QString::number(v);
  }
  case TkrPropertyKind::pkNumber: {
    // The rounded-down middle of the range, for example 180 for 0 to 360. Font sizes take 12.5
    // instead, so that a fraction has to survive the round trip as well.
    double v = std::floor((ARow.MinValue + ARow.MaxValue) / 2);
    if (ARow.Key == "fontSize" || ARow.Key == "watermarkFontSize")
      v = 12.5;
    if (KrFloatToText(v) == ARow.Value)
      v = ARow.MaxValue;
    return KrFloatToText(v);
  }
  case TkrPropertyKind::pkColor: return "#12345678";
  // The search runs from the last option back, since the first one is often the value already set.
  // Empty options are passed over because they would only clear the row.
  case TkrPropertyKind::pkEnum: {
    for (int i = int(ARow.Options.size()) - 1; i >= 0; --i)
      if (ARow.Options[i] != ARow.Value && !ARow.Options[i].isEmpty())
        return ARow.Options[i];
    // Reached when the list offers nothing else. Rows that refer to something by name get a
    // made-up name, and other rows keep their value.
    return ARow.Key == "dataSource" ? "quelle" : (ARow.Key == "parentBand" || ARow.Key == "page" ? "fehlt" : ARow.Value);
  }
  case TkrPropertyKind::pkImage: return QString::fromLatin1(Png().toBase64());
  case TkrPropertyKind::pkEvent: return "Ereignis_" + ARow.Key;
  // These rows hold JSON as text, so a valid document has to be written out for each known key. An
  // arbitrary string would not do.
  case TkrPropertyKind::pkDialog:
    if (ARow.Key == "highlights")
      return "[{\"condition\":\"x > 1\",\"fillColor\":\"#FFEEDDCC\",\"hide\":true}]";
    if (ARow.Key == "cells")
      return "{\"cols\":[20000,25000],\"rows\":[5000,7000,9000],\"cells\":[[{\"text\":\"Kopf\",\"bold\":true,"
             "\"span\":2}],[{\"text\":\"[Betrag]\",\"align\":\"right\",\"fill\":\"#FF00FF00\"}]]}";
    return ARow.Value;
  case TkrPropertyKind::pkFont: return "Liberation Serif";
  // Umlauts, both kinds of quotes, brackets and a backslash test the escaping. The key at the end
  // makes each row's text different, so two rows swapped in storage would show.
  case TkrPropertyKind::pkText:
  case TkrPropertyKind::pkExpression:
    return QString::fromUtf8("Wert äöü 'x' \"y\" [Betrag] \\ ") + ARow.Key;
  default: return ARow.Value;
  }
}

// Sets every stored row of an element to a non-default value.
void ChangeEveryRow(TkrElement &AElement, const QStringList &ASkip = {})
{
  TkrPropertyList rows;
  AElement.GetProperties(rows);
  // The loop walks a snapshot of the rows taken before any change. Name rows are left out so that
  // generated names stay unique and can serve as keys later.
  for (const TkrProperty &row : rows) {
    if (row.Kind == TkrPropertyKind::pkReadOnly || row.Kind == TkrPropertyKind::pkName || ASkip.contains(row.Key))
      continue;
    // The rows are read again for each step, because setting one row can change the value, range
    // or options of another. OtherValue must judge the state at this moment.
    TkrPropertyList now;
    AElement.GetProperties(now);
    TkrProperty current;
    for (const TkrProperty &p : now)
      if (p.Key == row.Key)
        current = p;
    // A default-constructed row has an empty key, so this means that the row is no longer offered
    // after the earlier changes.
    if (current.Key.isEmpty())
      continue;
    const QString value = OtherValue(current);
    // Acceptance is checked even when OtherValue returned the current value, so setting a row to
    // what it already holds must also succeed.
    EXPECT_TRUE(AElement.SetProperty(row.Key, value, TkrValueOrigin::voDesigner)) << row.Key.toStdString();
  }
}

// The result is keyed by row, so comparing two of them does not depend on row order. Name rows are
// included here although ChangeEveryRow skips them, so a lost name is noticed too.
QHash<QString, QString> StoredValues(const TkrElement &AElement)
{
  TkrPropertyList rows;
  AElement.GetProperties(rows);
  QHash<QString, QString> values;
  for (const TkrProperty &p : rows)
    if (p.Kind != TkrPropertyKind::pkReadOnly)
      values.insert(p.Key, p.Value);
  return values;
}

// Report store kept in memory, with the JSON text of each report under its name. Tests put texts
// straight into the map, which lets them set up base chains that saving would not produce.
class TMemoryStore : public IkrReportStore {
public:
  QHash<QString, QString> Texts;
  int Reads = 0;
  bool ReadReport(const QString &AName, QString &AJson) override
  {
    ++Reads;
    // An unknown name returns false and leaves AJson as it was. The test for a missing report
    // relies on this to get its error message.
    if (!Texts.contains(AName))
      return false;
    AJson = Texts.value(AName);
    return true;
  }
  // Writing under an existing name replaces the earlier text.
  void WriteReport(const QString &AName, const QString &AJson) override { Texts.insert(AName, AJson); }
  QStringList ReportNames() override { return Texts.keys(); }
};

// Installs a store in the global KrReportStore for one scope, so that a test that ends early
// cannot leave its store to the next one. The destructor empties the global instead of restoring
// an earlier store, so guards must not be nested.
struct TStoreGuard {
  explicit TStoreGuard(IkrReportStorePtr AStore) { KrReportStore = std::move(AStore); }
  ~TStoreGuard() { KrReportStore.reset(); }
};

// ASSERT_TRUE returns from the function it stands in, which is why this helper is void. A failed
// open is recorded as a fatal failure, but the calling test goes on. The file is closed when f
// goes out of scope, before a loader opens it.
void WriteText(const QString &APath, const QString &AText)
{
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(AText.toUtf8());
}

// AExtra is pasted as it is behind the id, so it must be empty or begin with a comma, as in
// ,"base":{"file":"b.krp"}.
QString Minimal(const QString &AExtra = {}, int AVersion = 7)
{
  // The version is filled in first and AExtra last, so a percent sign with a digit inside AExtra
  // is not taken for a placeholder.
  return QStringLiteral("{\"format\":\"kivReport.Report\",\"version\":%1,\"id\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"%2}")
      .arg(AVersion)
      .arg(AExtra);
}

} // namespace

// The stored text is written directly; it must be the JSON tree of the document as the JSON
// library prints it.
QString TreeText(const TkrReport *AReport, const QString &ABaseDir = {})
{
  // The arguments ask for two spaces of indentation and unescaped non-ASCII text. The replace
  // handler makes the library print a replacement character for invalid UTF-8, where the default
  // would throw.
  return Utf8ToQString(
      TkrReportStorage::SaveToJSON(AReport, ABaseDir).dump(2, ' ', false, TJson::error_handler_t::replace));
}

TEST(ReportStorage, TextWriterPrintsTheTree)
{
  InitializeKivReportModel();
  TkrReport r;
  // Every escaped character, text beyond the BMP, an unpaired surrogate and non-finite sizes.
  QString odd = QStringLiteral("\"quote\" back\\slash \b\f\n\r\t \x01\x1f \x7f ") + QString::fromUtf8("ä € 😀 ");
  // Appended on its own because it is half of a pair. The text added behind it shows that the
  // writer carries on correctly after the broken character.
  odd += QChar(0xD800);
  odd += QStringLiteral(" end");
  r.Author = odd;
  r.Script = odd;
  TkrPage *page = r.AddPage();
  TkrBand *band = page->AddBand(TkrBandKind::bkMasterData, 10000);
  auto *t = band->AddObject<TkrTextObject>();
  t->SetText(odd);
  // The sizes cover a whole number, an exact fraction, one without an exact binary form and one
  // that needs an exponent. They are assigned to the field directly, so no range check of
  // SetProperty gets in the way. The JSON library prints NaN and infinity as null, and the text
  // writer has to agree with it.
  for (double size : {10.0, 12.5, 0.1, 1e300, std::nan(""), double(INFINITY)}) {
    auto *more = band->AddObject<TkrTextObject>();
    more->FontSize = size;
  }
  band->AddObject<TkrBarcodeObject>()->Text = odd;
  EXPECT_EQ(TkrReportStorage::SaveToText(&r), TreeText(&r));
  // t was added first and is therefore object 0. An object converted alone must give the same JSON
  // as inside the whole report.
  EXPECT_EQ(TkrReportStorage::SaveToJSON(&r)["pages"][0]["bands"][0]["objects"][0],
            TkrReportStorage::ObjectToJSON(t));
}

TEST(ReportStorage, EveryClassAndRowSurvivesSaveLoadSave)
{
  InitializeKivReportModel();
  TkrReport r;
  r.AddCsvSource("posten", "/daten/posten.csv");
  r.AddSqlSource("umsatz", "erp", "select * from t where a = :nr");
  for (const char *key : {"title", "author", "description", "printerName", "paperSourceFirst", "paperSourceOther"})
    r.SetProperty(key, QString::fromUtf8("Bericht äöü \"") + key);
  r.SetProperty("duplex", "shortEdge");
  r.SetProperty("copies", "7");
  r.SetProperty("parameters", "[{\"name\":\"nr\",\"caption\":\"Nummer\",\"type\":\"integer\",\"default\":\"1\","
                              "\"options\":[\"1\",\"2\"],\"required\":true}]");
  r.Script = "begin\n  Zeige('ä');\nend.";
  // The font comes from the machine that runs the test. Where it is missing, the report has no
  // embedded font and the later checks compare two counts of zero.
  QFile font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (font.open(QIODevice::ReadOnly))
    r.EmbedFont("DejaVuSans.ttf", font.readAll());

  TkrPage *page = r.AddPage();
  // The four size rows depend on each other, so changing them one by one would leave a size that
  // is hard to predict. They are skipped here and set together below.
  ChangeEveryRow(*page, {"paper", "orientation", "width", "height"});
  // Lengths are thousandths of a millimetre, so this is 250 by 250 mm. A square does not reveal
  // its orientation, which must therefore be stored explicitly.
  page->SetSize(250000, 250000);
  page->SetOrientation(TkrOrientation::orLandscape);
  TkrPage *sub = r.AddPage("anhang");
  // This page is the opposite case: its width exceeds its height, so the loader can tell the
  // orientation from the size alone.
  sub->SetPaperSize("letter", TkrOrientation::orLandscape);
  sub->Subreport = true;

  std::vector<TkrObjectClass> classes = {KrObjectClass<TkrTextObject>(), KrObjectClass<TkrLineObject>(),
                                         KrObjectClass<TkrRectObject>(), KrObjectClass<TkrImageObject>()};
  for (const TkrObjectClass &c : TkrObjectRegistry::Classes())
    classes.push_back(c);
  // Four classes are listed above, so 11 means that the registry supplies seven. A newly
  // registered class fails here and reminds the maintainer to adjust the element count below.
  ASSERT_EQ(classes.size(), 11u);
  for (int k = 0; k < KrBandKindCount; ++k) {
    TkrBand *band = page->AddBand(TkrBandKind(k), 12000);
    // The kind row is skipped because it would turn the band into another kind, and the loop would
    // no longer cover each kind once.
    ChangeEveryRow(*band, {"kind"});
    for (const TkrObjectClass &c : classes) {
      TkrObject *obj = band->AddObject(c);
      ChangeEveryRow(*obj);
    }
  }
  QHash<QString, QHash<QString, QString>> before;
  // Taken after all changes, since setting one element could still affect another. The names are
  // the keys, so two elements with the same name would collapse into one entry and the count below
  // would not match.
  r.ForEachElement([&](TkrElement *AElement) { before.insert(AElement->Name(), StoredValues(*AElement)); });

  const QString first = TkrReportStorage::SaveToText(&r);
  EXPECT_EQ(first, TreeText(&r));
  QStringList notes;
  auto loaded = TkrReportStorage::LoadFromText(first, &notes);
  EXPECT_TRUE(notes.isEmpty()) << notes.join("\n").toStdString();
  const QString second = TkrReportStorage::SaveToText(loaded.get());
  // Equal texts prove that loading loses nothing that was written. They cannot show a value that
  // was never written, which is why the rows are compared with the original as well.
  EXPECT_EQ(second, first);
  int elements = 0;
  loaded->ForEachElement([&](TkrElement *AElement) {
    ++elements;
    // A name that did not exist before gives an empty map here, so a renamed element fails the
    // comparison.
    EXPECT_EQ(StoredValues(*AElement), before.value(AElement->Name())) << AElement->Name().toStdString();
  });
  EXPECT_EQ(elements, before.size());
  // Two pages, ten bands and eleven objects in each band make 122 elements.
  EXPECT_EQ(elements, 2 + 10 + 10 * 11);
  TkrPropertyList a, b;
  r.GetProperties(a);
  loaded->GetProperties(b);
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].Value, b[i].Value) << a[i].Key.toStdString();
  EXPECT_EQ(loaded->Script, r.Script);
  EXPECT_EQ(loaded->EmbeddedFontCount(), r.EmbeddedFontCount());
  if (r.EmbeddedFontCount() > 0) {
    EXPECT_EQ(loaded->EmbeddedFont(0)->Data, r.EmbeddedFont(0)->Data);
  }
  EXPECT_EQ(loaded->GetPage(0)->Orientation(), TkrOrientation::orLandscape);   // square: stored orientation
  EXPECT_EQ(loaded->GetPage(1)->Paper(), "letter");
  EXPECT_EQ(loaded->GetPage(1)->Orientation(), TkrOrientation::orLandscape);   // from the size
}

TEST(ReportStorage, ReadingDefaultsAndNotes)
{
  InitializeKivReportModel();
  QStringList notes;
  // The document mixes faults that are tolerated with one that is not, the unknown band kind at
  // its end. It is loaded twice, first whole and then without that band.
  const QString doc = Minimal(R"(,"pages":[{"name":"seite","bands":[{"name":"b","kind":"masterData","objects":[
    {"type":"text","name":"t"},
    {"type":"text","name":"t","color":"red","align":"middle","fontSize":-3,"left":"12"},
    {"type":"wolke","name":"w"},
    {"type":"shape","name":"s","props":{"shape":"kreis","nix":"1","strokeWidth":"99999"}},
    {"type":"image","name":"i","image":"***"}]},
    {"name":"b2","kind":"fehlt"}]}])");
  // An unknown band kind ends the load with an error, while an unknown object type is only noted
  // and skipped.
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::LoadFromText(doc, &notes); }),
            "Band \"b2\" hat eine unbekannte Art \"fehlt\".");
  // The failed load may already have added notes for the objects before the bad band.
  notes.clear();
  QString good = doc;
  // The search text must match the line break and the indentation of the raw string exactly. If it
  // does not, nothing is removed and the next load throws the band error again.
  good.replace(",\n    {\"name\":\"b2\",\"kind\":\"fehlt\"}", "");
  auto r = TkrReportStorage::LoadFromText(good, &notes);
  // Notes come in document order. The bad colour, alignment, font size and left value of the
  // second text are not among them, nor is the stroke width that is too large: those are replaced
  // silently.
  EXPECT_EQ(notes, QStringList({QString::fromUtf8("Schlüssel \"t\" ist im Basisbericht schon vergeben; das Objekt "
                                                  "erhält einen neuen."),
                                QString::fromUtf8("Objekt \"w\" mit unbekanntem Typ \"wolke\" übersprungen."),
                                "s: Form: unbekannter Wert \"kreis\".",
                                QString::fromUtf8("s: unbekannte Eigenschaft \"nix\" übersprungen."),
                                "Bild \"i\": Bild: Daten nicht lesbar."}));
  TkrBand *band = r->GetPage(0)->GetBand(0);
  // Five objects are listed and only the one of unknown type is dropped. The image with unreadable
  // data stays in the band.
  ASSERT_EQ(band->Count(), 4);
  auto *t = qobject_cast<TkrTextObject *>(band->GetObject(0));
  // The first text has just a type and a name, so this and the next checks pin the defaults for
  // missing keys: opaque black on a fully transparent fill, 40 by 6 mm.
  EXPECT_EQ(t->Color, 0xFF000000u);
  EXPECT_EQ(t->FillColor, 0x00FFFFFFu);
  EXPECT_EQ(t->Width(), 40000);
  EXPECT_EQ(t->Height(), 6000);
  EXPECT_TRUE(t->WordWrap);
  EXPECT_EQ(t->VAlign, TkrVAlign::vaCenter);
  auto *t2 = qobject_cast<TkrTextObject *>(band->GetObject(1));
  // The second object asked for the name "t", which was taken, so it gets the next free generated
  // name.
  EXPECT_EQ(t2->Name(), "text_1");
  EXPECT_EQ(t2->FontSize, 10);
  EXPECT_EQ(t2->Left(), 0);   // a length of the wrong JSON type is missing
  // The stored 99999 is above the row's limit and is cut to 20000, not reset to the default.
  EXPECT_EQ(qobject_cast<TkrShapeObject *>(band->GetObject(2))->StrokeWidth, 20000);
  // The page in the document has only a name and bands, so it shows the page defaults: A4 with a
  // left margin of 15 mm.
  TkrPage *p = r->GetPage(0);
  EXPECT_EQ(p->MarginLeft(), 15000);
  EXPECT_EQ(p->Paper(), "a4");
  EXPECT_EQ(r->Title(), "");
  EXPECT_EQ(r->PrintDuplex, "none");
}

TEST(ReportStorage, VersionsAndFormatErrors)
{
  // Each version from 1 up to the current one must load. When the format version goes up, this
  // bound, the default in Minimal and the error text below have to follow.
  for (int v = 1; v <= 7; ++v)
    EXPECT_NE(TkrReportStorage::LoadFromText(Minimal({}, v), nullptr), nullptr) << v;
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText(Minimal({}, 8), nullptr); }),
            "Reportversion 8 ist neuer als die unterstützte Version 7.");
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText(Minimal({}, 0), nullptr); }), "Ungültige Reportversion 0.");
  // A version given as a string counts as missing and is not converted, so it gives the same
  // message as no version at all.
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText("{\"format\":\"kivReport.Report\",\"version\":\"7\"}", nullptr); }),
            "Reportdatei ohne \"version\".");
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText("{\"format\":\"kivReport.Report\"}", nullptr); }),
            "Reportdatei ohne \"version\".");
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText("{\"format\":\"x\",\"version\":7}", nullptr); }),
            "Unbekanntes Dateiformat \"x\".");
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText("[1]", nullptr); }),
            "Die Reportdatei ist kein gültiges JSON-Objekt.");
  // Very deep nesting has to end in the ordinary format error and not exhaust the stack.
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText(QString(100000, '[') , nullptr); }),
            "Die Reportdatei ist kein gültiges JSON-Objekt.");
  // The width 5 is 0.005 mm. A page size out of range is an error, unlike the stroke width above,
  // which is cut to its limit. The message uses the generated name because the page has none.
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromText(Minimal(",\"pages\":[{\"width\":5}]"), nullptr); }),
            QString::fromUtf8("Seite \"page_1\": Seitengröße: erlaubt sind 10.0 mm bis 5000.0 mm."));
}

TEST(ReportStorage, StoredFileValuesGiveNotesAndNoFileAccess)
{
  QTemporaryDir dir;
  const QString png = dir.filePath("geheim.png");
  {
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and holds a recognisable image, so empty image data further down can only
    // mean that the loader refused to read it.
    f.write(Png());
  }
  QStringList notes;
  // Both occurrences of the placeholder are filled by the one call, so the page watermark and the
  // image object point to the same file.
  const QString doc = Minimal(QStringLiteral(R"(,"pages":[{"name":"p","ext":{"watermarkImage":"file:%1"},
    "bands":[{"name":"b","kind":"masterData","objects":[{"type":"image","name":"i","image":"file:%1"}]}]}])")
                                  .arg(png));
  auto r = TkrReportStorage::LoadFromText(doc, &notes);
  EXPECT_EQ(notes, QStringList({"p: p: Bilder aus Dateien (\"file:\") werden nur im Designer geladen.",
                                "Bild \"i\": i: Bilder aus Dateien (\"file:\") werden nur im Designer geladen."}));
  EXPECT_TRUE(r->GetPage(0)->WatermarkImage.isEmpty());
  EXPECT_TRUE(qobject_cast<TkrImageObject *>(r->GetPage(0)->GetBand(0)->GetObject(0))->Data().isEmpty());
  // The same through the clipboard and through a derived document's changes.
  TkrBand *band = r->GetPage(0)->GetBand(0);
  notes.clear();
  TkrReportStorage::ObjectsFromClipboardText(
      band, QStringLiteral("{\"format\":\"kivReport.objects/1\",\"objects\":[{\"type\":\"image\",\"image\":\"file:%1\"}]}")
                .arg(png),
      &notes);
  // The note is about the image only. The object itself is still pasted and becomes object 1,
  // behind the one that was loaded.
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(qobject_cast<TkrImageObject *>(band->GetObject(1))->Data().isEmpty());
}

TEST(ReportStorage, DerivedReportsStoreOnlyTheirChanges)
{
  InitializeKivReportModel();
  QTemporaryDir dir;
  auto base = TkrReport::CreateDefault();
  base->AddCsvSource("posten", "/daten/posten.csv");
  const QString basePath = dir.filePath("basis.krp");
  // The base has to be on disk first, because NewFromBase reads it from the path.
  TkrReportStorage::SaveToFile(base.get(), basePath);

  auto derived = TkrReportStorage::NewFromBase(basePath, nullptr);
  EXPECT_EQ(derived->BaseFile(), basePath);
  // The derived report is a document of its own and gets a new id.
  EXPECT_NE(derived->Id(), base->Id());
  const QString derivedPath = dir.filePath("abgeleitet.krp");
  TkrReportStorage::SaveToFile(derived.get(), derivedPath);
  const std::optional<TJson> plain = JsonTryParseFile(derivedPath);
  ASSERT_TRUE(plain);
  // Without changes nothing of the base is copied, neither pages nor data sources. The base is
  // named relative to the folder of the derived file, so both can be moved together.
  EXPECT_TRUE((*plain)["pages"].empty());
  EXPECT_TRUE((*plain)["dataSources"].empty());
  EXPECT_EQ((*plain)["base"]["file"], "basis.krp");

  auto *title = qobject_cast<TkrTextObject *>(derived->FindElement("text_1"));
  ASSERT_NE(title, nullptr);
  // The change goes through SetProperty, as in the designer, and not through the field, so that
  // the report can record it as a deviation from the base.
  ASSERT_TRUE(title->SetProperty("text", "Rechnung", TkrValueOrigin::voDesigner));
  TkrReportStorage::SaveToFile(derived.get(), derivedPath);
  const TJson delta = *JsonTryParseFile(derivedPath);
  // The page and the band are unchanged, yet they appear with name and inherited flag as the path
  // to the changed text. Only the changed row is listed under props.
  EXPECT_EQ(JsonToAscii(delta["pages"]),
            "[{\"name\":\"page_1\",\"inherited\":true,\"bands\":[{\"name\":\"band_1\",\"inherited\":true,\"objects\":"
            "[{\"name\":\"text_1\",\"inherited\":true,\"props\":{\"text\":\"Rechnung\"}}]}]}]");
  // Own elements next to inherited ones, and a change of a band.
  TkrBand *data = qobject_cast<TkrBand *>(derived->FindElement("band_3"));
  // The new object goes into an inherited band, so the file must hold an own element below an
  // inherited one.
  data->AddObject<TkrRectObject>("eigen");
  data->SetProperty("height", "9000", TkrValueOrigin::voDesigner);
  TkrReportStorage::SaveToFile(derived.get(), derivedPath);
  QStringList notes;
  auto loaded = TkrReportStorage::LoadFromFile(derivedPath, &notes);
  EXPECT_TRUE(notes.isEmpty());
  // Both texts are written relative to the same folder. Otherwise the stored name of the base
  // could differ and hide whether the changes are equal.
  EXPECT_EQ(TkrReportStorage::SaveToText(loaded.get(), dir.path()), TkrReportStorage::SaveToText(derived.get(), dir.path()));
  EXPECT_EQ(TkrReportStorage::SaveToText(derived.get(), dir.path()), TreeText(derived.get(), dir.path()));
  EXPECT_EQ(qobject_cast<TkrTextObject *>(loaded->FindElement("text_1"))->Text, "Rechnung");
  EXPECT_FALSE(loaded->FindElement("eigen")->IsInherited());
  EXPECT_TRUE(loaded->FindElement("text_2")->IsInherited());
  EXPECT_EQ(qobject_cast<TkrBand *>(loaded->FindElement("band_3"))->Height(), 9000);
  // The source is not in the derived file, so it can only have come from the base.
  EXPECT_EQ(loaded->CsvSourceFile("posten"), "/daten/posten.csv");

  // Changing the base adds to the derived report; missing elements become notes.
  auto *baseTitle = qobject_cast<TkrTextObject *>(base->FindElement("text_3"));
  baseTitle->SetText("Seite [Page]");
  // With its only page removed, the base no longer has any of the elements that the derived file
  // changes.
  base->RemovePage(base->GetPage(0));
  base->AddPage("anders");
  TkrReportStorage::SaveToFile(base.get(), basePath);
  notes.clear();
  auto orphan = TkrReportStorage::LoadFromFile(derivedPath, &notes);
  // One note stands for the whole page. The changes to the text and the band, and the own
  // rectangle below them, are skipped with it and not reported one by one.
  EXPECT_EQ(notes, QStringList({"Seite \"page_1\" fehlt im Basisbericht; Abweichungen übersprungen."}));
  EXPECT_EQ(orphan->PageCount(), 1);
}

TEST(ReportStorage, BaseChainsAreBoundedAndAcyclic)
{
  QTemporaryDir dir;
  // Writes a document that consists of nothing but a reference to its base, which is enough to
  // follow a chain.
  auto withBase = [&](const QString &AFile, const QString &ABase) {
    WriteText(dir.filePath(AFile), Minimal(QStringLiteral(",\"base\":{\"file\":\"%1\"}").arg(ABase)));
  };
  withBase("a.krp", "b.krp");
  withBase("b.krp", "a.krp");
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::LoadFromFile(dir.filePath("a.krp"), nullptr); }),
            "Zyklische Vererbung: \"a.krp\" ist bereits Basis dieses Berichts.");
  // This makes k0 to k17, a chain of 18 files in which only the last has no base. Starting at k0
  // exceeds the limit, while starting at k2 leaves exactly 16 files, which is still allowed.
  for (int i = 0; i < 17; ++i)
    withBase(QStringLiteral("k%1.krp").arg(i), QStringLiteral("k%1.krp").arg(i + 1));
  WriteText(dir.filePath("k17.krp"), Minimal());
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::LoadFromFile(dir.filePath("k0.krp"), nullptr); }),
            "Vererbung zu tief (mehr als 16 Stufen).");
  EXPECT_NE(TkrReportStorage::LoadFromFile(dir.filePath("k2.krp"), nullptr), nullptr);   // 16 files
  withBase("x.krp", "fehlt.krp");
  // The message gives the full path, which shows that the name was resolved against the folder of
  // the file that refers to it.
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::LoadFromFile(dir.filePath("x.krp"), nullptr); }),
            "Basisbericht nicht gefunden: " + dir.filePath("fehlt.krp"));

  auto store = std::make_shared<TMemoryStore>();
  // The test keeps its own pointer to the store, so it can still add texts after the guard has
  // installed it.
  TStoreGuard guard(store);
  // In a store, bases are found by report name and not by path, and a cycle has its own message. A
  // report that names itself is the shortest cycle.
  store->Texts.insert("selbst", Minimal(",\"base\":{\"file\":\"selbst\"}"));
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromStore("selbst", nullptr); }),
            "Ringbezug bei der Vererbung: selbst");
  // s0 to s20 are 21 reports, so the same limit of 16 applies to the store as to files.
  for (int i = 0; i < 20; ++i)
    store->Texts.insert(QStringLiteral("s%1").arg(i), Minimal(QStringLiteral(",\"base\":{\"file\":\"s%1\"}").arg(i + 1)));
  store->Texts.insert("s20", Minimal());
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromStore("s0", nullptr); }), "Vererbung zu tief (mehr als 16 Stufen).");
  EXPECT_EQ(ErrorOf([] { TkrReportStorage::LoadFromStore("nix", nullptr); }), "Bericht \"nix\" ist nicht gespeichert.");
  auto base = TkrReport::CreateDefault();
  TkrReportStorage::SaveToStore(base.get(), "basis");
  store->Texts.insert("kind", Minimal(",\"base\":{\"file\":\"basis\"}"));
  auto child = TkrReportStorage::LoadFromStore("kind", nullptr);
  EXPECT_EQ(child->BaseFile(), "basis");
  // The stored child has no pages of its own, so the single page is the one from the base.
  EXPECT_EQ(child->PageCount(), 1);
  // The store is removed while the guard is still alive, to reach the error for a missing store.
  // The guard's later reset of an empty pointer does nothing.
  KrReportStore.reset();
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::SaveToStore(base.get(), "x"); }), "Es ist keine Berichtsablage gesetzt.");
}

TEST(ReportStorage, EmbeddedFontDamageIsANote)
{
  // A small stream that would inflate beyond the cap.
  const QByteArray zeros(KrMaxFontSize + 1024 * 1024, '\0');
  // compressBound gives the largest size the result can have, so the buffer is sure to be big
  // enough. compress2 takes size as the capacity and sets it to the bytes really written, and the
  // buffer is then cut to that.
  uLongf size = compressBound(uLong(zeros.size()));
  QByteArray bomb(qsizetype(size), Qt::Uninitialized);
  ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(bomb.data()), &size, reinterpret_cast<const Bytef *>(zeros.constData()),
                      uLong(zeros.size()), Z_BEST_SPEED),
            Z_OK);
  bomb.resize(qsizetype(size));
  QStringList notes;
  // The first font claims to be compressed but is not, the second is plain data that is no font,
  // and the third unpacks to 1 MiB more than the limit. All three texts are filled in by one call,
  // so inserted data is not searched for placeholders.
  auto r = TkrReportStorage::LoadFromText(
      Minimal(QStringLiteral(",\"fonts\":[{\"file\":\"a.ttf\",\"compression\":\"zlib\",\"data\":\"%1\"},"
                             "{\"file\":\"b.ttf\",\"data\":\"%2\"},"
                             "{\"file\":\"c.ttf\",\"compression\":\"ZLIB\",\"data\":\"%3\"}]")
                  .arg(QString::fromLatin1(QByteArray("kein zlib").toBase64()),
                       QString::fromLatin1(QByteArray("kein Font").toBase64()), QString::fromLatin1(bomb.toBase64()))),
      &notes);
  ASSERT_EQ(notes.size(), 3);
  EXPECT_TRUE(notes[0].startsWith(QString::fromUtf8("Eingebettete Schrift beschädigt: ")));
  EXPECT_EQ(notes[1], QString::fromUtf8("Eingebettete Schrift übersprungen: \"b.ttf\" ist keine lesbare "
                                        "TrueType/OpenType-Schrift."));
  // This is the message for failed unpacking and not the one for an unreadable font. It shows that
  // "ZLIB" in capitals is also taken as compressed.
  EXPECT_TRUE(notes[2].startsWith(QString::fromUtf8("Eingebettete Schrift beschädigt: ")));
  // Each damaged font is left out, but the report itself still loads.
  EXPECT_EQ(r->EmbeddedFontCount(), 0);
}

TEST(ReportStorage, ClipboardRoundTripGivesNewNames)
{
  InitializeKivReportModel();
  auto r = TkrReport::CreateDefault();
  TkrBand *band = r->GetPage(0)->GetBand(2);
  auto *shape = band->AddObject<TkrShapeObject>();
  shape->Kind = TkrShapeKind::skHexagon;
  // The selection pairs a text that came with the default report with a new shape whose kind is
  // not stored as a plain text field.
  std::vector<TkrObject *> selection{band->GetObject(0), shape};
  const QString text = TkrReportStorage::ObjectsToClipboardText(selection);
  EXPECT_TRUE(TkrReportStorage::IsClipboardObjects("  " + text));
  EXPECT_FALSE(TkrReportStorage::IsClipboardObjects("[1]"));
  EXPECT_FALSE(TkrReportStorage::IsClipboardObjects("{kein json"));
  EXPECT_FALSE(TkrReportStorage::IsClipboardObjects("{\"format\":\"kivReport.Report\"}"));
  // The clipboard text must be pure ASCII, so characters beyond it have to be written as JSON
  // escapes.
  for (QChar c : text)
    EXPECT_LT(c.unicode(), 128);
  QStringList notes;
  const auto pasted = TkrReportStorage::ObjectsFromClipboardText(band, text, &notes);
  EXPECT_TRUE(notes.isEmpty());
  ASSERT_EQ(pasted.size(), 2u);
  // The objects go back into the report they came from, where their names are taken. text_1 to
  // text_3 exist already, so the copy becomes text_4, and the shape becomes shape_2.
  EXPECT_EQ(pasted[0]->Name(), "text_4");
  EXPECT_EQ(pasted[1]->Name(), "shape_2");
  EXPECT_EQ(qobject_cast<TkrShapeObject *>(pasted[1])->Kind, TkrShapeKind::skHexagon);
  // With the new name replaced by the old one, both texts must be identical. The name is thus the
  // only thing that pasting changes.
  EXPECT_EQ(TkrReportStorage::ObjectsToClipboardText({pasted[0]}).replace("text_4", "text_2"),
            TkrReportStorage::ObjectsToClipboardText({band->GetObject(0)}));
  EXPECT_EQ(ErrorOf([&] { TkrReportStorage::ObjectsFromClipboardText(band, "{\"format\":\"x\"}", nullptr); }),
            "Die Zwischenablage enthält keine kivReport-Objekte.");
  // Without a band the result is an empty list and no error, even though the text is not valid
  // JSON.
  EXPECT_TRUE(TkrReportStorage::ObjectsFromClipboardText(nullptr, "egal", nullptr).empty());
}
