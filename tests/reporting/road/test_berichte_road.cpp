// The road of report integration against the stand-in: a tenant made by the real program with
// --init --beispieldaten, the English invoice report chosen from its "berichte", the seeded
// invoice handed over as "Beleg", "Positionen" and "Steuern", rendered, and exported as a plain
// PDF with bookmarks, as PDF/A-3B and as a Factur-X invoice; the peers check each file.
#include "kivServer.Berichte.h"
#include "kivServer.Datenbank.h"

#include "reporting/core/uERPBerichtQuellen.h"
#include "reporting/core/uERPBerichte.h"

#include "core/uERPModules.h"
#include "report/export/kivReport.PdfExport.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivServer;
using namespace kivReport;

namespace {

// As long as no program has run to its end, Exit is -1 and therefore never passes for success.
struct RoadPeer {
  int Exit = -1;
  QString Out;
};

// Runs a program with the given environment, by default the test's own. A failed start or a run
// beyond 180 s returns Exit -1 and empty Out. Both output streams end up in Out, errors last.
RoadPeer RoadRun(const QString &AProgram, const QStringList &AArgs, const QProcessEnvironment &AEnv = QProcessEnvironment::systemEnvironment())
{
  QProcess P;
  P.setProcessEnvironment(AEnv);
  P.start(AProgram, AArgs);
  RoadPeer R;
  if (!P.waitForStarted(30000) || !P.waitForFinished(180000))
    return R;
  R.Exit = P.exitCode();
  R.Out = QString::fromUtf8(P.readAllStandardOutput()) + QString::fromUtf8(P.readAllStandardError());
  return R;
}

// The tenant is made once and its database file is shared by the suite, so what one test writes is
// there for the next. The fixture object, with its own connection, is new for each test.
class BerichteRoad : public ::testing::Test {
protected:
  // Runs the server program once to create the tenant. Its result is only stored here and judged
  // in SetUp, so a failed run shows its output with each test. The administrator's password goes
  // to the child through its environment and is absent from the arguments.
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    InitializeKivReportModel();
    Verzeichnis = new QTemporaryDir;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), QStringLiteral("Road-Passwort-1"));
    const RoadPeer Init = RoadRun(QString::fromUtf8(KIV_SERVER_BINARY),
                                  {QStringLiteral("--daten"), Verzeichnis->path(), QStringLiteral("--init"),
                                   QStringLiteral("--beispieldaten")},
                                  Env);
    InitAusgabe = Init.Out;
    InitOk = Init.Exit == 0;
  }
  static void TearDownTestSuite()
  {
    // Deleting the QTemporaryDir also removes the database directory from disk.
    delete Verzeichnis;
    Verzeichnis = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(InitOk) << InitAusgabe.toStdString();
    Db = std::make_unique<TDatenbank>(Verzeichnis->path() + QStringLiteral("/kiverp.db"));
    // The tenant is read from a report row, so this also fails when the program seeded no reports.
    const auto Mandant = Db->Wert(QStringLiteral("SELECT tenant_id FROM berichte LIMIT 1"));
    ASSERT_TRUE(Mandant.has_value());
    Daten = std::make_shared<TServerBerichtDaten>(*Db, *Mandant, QStringLiteral("admin"));
    // Stays empty when the invoice was not seeded; the first test asserts that it is there.
    RechnungId = Db->Wert(QStringLiteral("SELECT id FROM belege WHERE document_number = 'RE-EN-0001'")).value_or(QString());
  }

  // The chosen report loaded from the store, the invoice's sources registered, rendered.
  std::unique_ptr<TkrRenderedReport> Rendern()
  {
    TERPBericht Bericht;
    EXPECT_TRUE(StandardBerichtSuchen(*Daten, QStringLiteral("belege"), QStringLiteral("R"), Bericht, QStringLiteral("en")));
    IkrDataSourcePtr Beleg, Positionen, Steuern;
    QString Sprache;
    EXPECT_TRUE(BelegQuellenLaden(*Daten, RechnungId, Beleg, Positionen, Sprache, Steuern));
    const IkrReportStorePtr Vorher = KrReportStore;
    // LoadFromStore reads from the global store, so the tenant's store is put in its place for
    // this one call and the former one restored right after.
    KrReportStore = BerichtAblage(Daten);
    QStringList Meldungen;
    std::unique_ptr<TkrReport> Report = TkrReportStorage::LoadFromStore(Bericht.Schluessel, &Meldungen);
    KrReportStore = Vorher;
    EXPECT_TRUE(Meldungen.isEmpty()) << Meldungen.join('\n').toStdString();
    // A source that was not filled is left out instead of being registered as null.
    for (const IkrDataSourcePtr &Q : {Beleg, Positionen, Steuern})
      if (Q)
        Report->RegisterDataSource(Q);
    // The fixed time, 1 December 2026 at 9:00, keeps the rendering independent of the day the test
    // runs.
    return TkrRenderEngine::Render(Report.get(), EncodeDateTime(2026, 12, 1, 9, 0, 0, 0), KrSharedTextMeasurer());
  }

  static QTemporaryDir *Verzeichnis;
  static bool InitOk;
  static QString InitAusgabe;
  // Declared before Daten, so the fixture lets go of Daten first and of the database it was built
  // on afterwards.
  std::unique_ptr<TDatenbank> Db;
  std::shared_ptr<TServerBerichtDaten> Daten;
  QString RechnungId;
};

// These statics are not inline and need a definition outside the class. InitOk starts as false, so
// SetUp passes only after a successful run.
QTemporaryDir *BerichteRoad::Verzeichnis = nullptr;
bool BerichteRoad::InitOk = false;
QString BerichteRoad::InitAusgabe;

} // namespace

TEST_F(BerichteRoad, TheEnglishInvoiceReportIsChosenAndFedTheSeededInvoice)
{
  TERPBericht Bericht;
  ASSERT_TRUE(StandardBerichtSuchen(*Daten, "belege", "R", Bericht, "en"));
  EXPECT_EQ(Bericht.Schluessel, "beleg_R_en");
  // There is no French report, so the search falls back to the German one instead of failing.
  ASSERT_TRUE(StandardBerichtSuchen(*Daten, "belege", "R", Bericht, "fr"));
  EXPECT_EQ(Bericht.Schluessel, "beleg_R_de");
  ASSERT_TRUE(StandardBerichtSuchen(*Daten, "crm_auskunft", "", Bericht, "de"));
  EXPECT_EQ(Bericht.Schluessel, "crm_auskunft");
  QVector<TERPBericht> Alle;
  BerichteLesen(*Daten, Alle);
  // The count belongs to the freshly seeded tenant; the store test further down adds "road_neu" to
  // the same database.
  EXPECT_EQ(Alle.size(), 12);

  ASSERT_FALSE(RechnungId.isEmpty());
  IkrDataSourcePtr Beleg, Positionen, Steuern;
  QString Sprache;
  ASSERT_TRUE(BelegQuellenLaden(*Daten, RechnungId, Beleg, Positionen, Sprache, Steuern));
  EXPECT_EQ(Sprache, "en");
  Steuern->First();
  // Field 0 is the rate, 1 the net amount, 2 the tax. Raw values count ten-thousandths: 5300000 is
  // 530.00, and 19 % of it is 100.70, raw 1007000.
  EXPECT_EQ(Steuern->GetValue(0).D, TCurrency(19));
  EXPECT_EQ(Steuern->GetValue(1).D, TCurrency::FromRaw(5300000));
  EXPECT_EQ(Steuern->GetValue(2).D, TCurrency::FromRaw(1007000));
  Steuern->Next();
  EXPECT_EQ(Steuern->GetValue(0).D, TCurrency(7));
  // Rounding happens to whole cents, so 5.229 becomes 5.23, raw 52300, and not 52290.
  EXPECT_EQ(Steuern->GetValue(2).D, TCurrency::FromRaw(52300)); // 5.229 to the cent
  Steuern->Next();
  EXPECT_TRUE(Steuern->Eof());

  // The supplier document gets its name from the supplier's company.
  const QString LiefId = Db->Wert(QStringLiteral("SELECT id FROM belege WHERE document_number = 'LS-LIEF-0001'")).value_or(QString());
  // Fills the same pointers anew, so from here on they describe the supplier document and no
  // longer the invoice.
  ASSERT_TRUE(BelegQuellenLaden(*Daten, LiefId, Beleg, Positionen, Sprache, Steuern));
  Beleg->First();
  // The field is found by its name, so the order of the source's fields may change.
  for (int I = 0; I < Beleg->FieldCount(); ++I)
    if (Beleg->GetField(I).Name == "name")
      EXPECT_EQ(Beleg->GetValue(I).AsText(), "Papier & Druck GmbH");
}

TEST_F(BerichteRoad, TheStoreWritesAgainstTheServerRows)
{
  TERPBerichtAblage Ablage(Daten);
  QString Json;
  // The key is given in capitals on purpose: reading finds "beleg_R_en" regardless of case.
  ASSERT_TRUE(Ablage.ReadReport("BELEG_R_EN", Json));
  Ablage.WriteReport("beleg_R_en", Json);
  Ablage.WriteReport("road_neu", QStringLiteral("{}"));
  EXPECT_TRUE(Ablage.ReportNames().contains("road_neu"));
  const auto Version = Db->Wert(QStringLiteral("SELECT row_version FROM berichte WHERE report_key = 'beleg_R_en'"));
  // One write raises the seeded version 1 to 2; adding "road_neu" does not touch this row.
  EXPECT_EQ(Version.value_or(QString()), "2");
  // Someone else saved in between: our stale version is refused and the row stays.
  TERPBerichtZeilen Rows = Daten->Zeilen("berichte");
  TERPBerichtZeile Row;
  // Cell 0 holds the report key. Row keeps a copy of the version read here and is not refreshed by
  // the saves below.
  for (const auto &R : Rows)
    if (R.Zellen.value(0) == "beleg_R_en")
      Row = R;
  // Row carries version 2, which matches, and the save moves the stored row to 3. The second call
  // still offers 2 and is turned down.
  ASSERT_TRUE(Daten->Speichern("berichte", Row.Id, Row.RowVersion, Row.Zellen));
  EXPECT_FALSE(Daten->Speichern("berichte", Row.Id, Row.RowVersion, Row.Zellen));
  // This list is not part of the fixture and would outlive the test, so it is emptied by hand.
  BerichtGesperrteIds().clear();
}

TEST_F(BerichteRoad, TheInvoiceExportsAsPlainArchiveAndFacturXPeer)
{
  // Rendered once; the three exports below work from the same pages and differ only in their
  // options.
  const auto Rendered = Rendern();
  ASSERT_TRUE(Rendered);
  ASSERT_GE(Rendered->Count(), 1);
  QTemporaryDir Aus;
  QDir().mkpath(QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR));

  const QString Plain = Aus.filePath("rechnung.pdf");
  QStringList Meldungen;
  KrExportPdfFile(*Rendered, Plain, TkrPdfExportOptions::Standard(), &Meldungen);
  EXPECT_TRUE(Meldungen.isEmpty());
  // qpdf returns 0 only when it finds neither errors nor warnings.
  EXPECT_EQ(RoadRun("qpdf", {"--check", Plain}).Exit, 0);
  const RoadPeer Outline = RoadRun("mutool", {"show", Plain, "outline"});
  EXPECT_TRUE(Outline.Out.contains("Invoice")) << Outline.Out.toStdString();
  // The item lines get bookmarks of their own below the title; 10 and 30 are position numbers on
  // the invoice.
  EXPECT_TRUE(Outline.Out.contains("Pos. 10")) << Outline.Out.toStdString();
  EXPECT_TRUE(Outline.Out.contains("Pos. 30")) << Outline.Out.toStdString();

  const QString Archiv = Aus.filePath("rechnung-a3.pdf");
  QStringList ArchivMeldungen;
  KrExportPdfFile(*Rendered, Archiv, TkrPdfExportOptions::Archive(), &ArchivMeldungen);
  EXPECT_EQ(RoadRun("qpdf", {"--check", Archiv}).Exit, 0);
  // Unlike the plain export, the archive export may report findings, but only ones about PDF/A.
  // They are recorded as a test property, so they can be read without failing the test.
  for (const QString &M : ArchivMeldungen)
    EXPECT_TRUE(M.startsWith("PDF/A ")) << M.toStdString();
  RecordProperty("pdfa_findings_archive", ArchivMeldungen.join(" | ").toStdString());

  // The XML is a shared example and not made from the seeded invoice; what is checked is that it
  // gets embedded under the name "factur-x.xml".
  QFile Cii((QString::fromUtf8(KIV_ROAD_EINVOICE_SHARED) + QStringLiteral("/examples/CII_example1.xml")));
  ASSERT_TRUE(Cii.open(QIODevice::ReadOnly));
  const QByteArray Xml = Cii.readAll();
  const QString Hybrid = Aus.filePath("rechnung-facturx.pdf");
  QStringList HybridMeldungen;
  KrExportPdfFile(*Rendered, Hybrid, TkrPdfExportOptions::Zugferd(Xml), &HybridMeldungen);
  EXPECT_EQ(RoadRun("qpdf", {"--check", Hybrid}).Exit, 0);
  EXPECT_TRUE(RoadRun("pdfdetach", {"-list", Hybrid}).Out.contains("factur-x.xml"));
  RecordProperty("pdfa_findings_facturx", HybridMeldungen.join(" | ").toStdString());

  // A picture of the first page for a look.
  const QImage Seite = KrRenderPageImage(*Rendered->GetPage(0), 96.0 / 25400.0);
  Seite.save((QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR) + QStringLiteral("/rechnung-en-seite1.png")));
  // QFile::copy does not overwrite, so the file of an earlier run has to go first. The copy is
  // needed because Aus is removed at the end of the test.
  QFile::remove((QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR) + QStringLiteral("/rechnung-facturx.pdf")));
  QFile::copy(Hybrid, (QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR) + QStringLiteral("/rechnung-facturx.pdf")));
}

// The sales address and the mail domain of the documents are tenant defaults ("berichte.<field>")
// as long as the tenant's row has no such column set; the server reads them as the client does.
TEST_F(BerichteRoad, SalesAddressAndMailDomainComeFromTheTenantDefaults)
{
  const QString mandant = Db->Wert(QStringLiteral("SELECT tenant_id FROM berichte LIMIT 1")).value_or(QString());
  // Shows that the tenant starts without a value, so the one read below can only come from the
  // inserted default.
  EXPECT_TRUE(Daten->MandantWert(QStringLiteral("mitarbeiter_maildomain")).isEmpty());
  // Both rows belong to the same tenant, hence the id is bound twice. The key is "berichte." plus
  // the field name that MandantWert is asked for without the prefix.
  Db->Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_tenant_defaults (tenant_id, schluessel, wert, updated_at_utc, updated_by)"
                          " VALUES (?, 'berichte.mitarbeiter_maildomain', 'firma.example', '2026-12-01T09:00:00Z', 'admin'),"
                          " (?, 'berichte.vertrieb_email', 'vertrieb@firma.example', '2026-12-01T09:00:00Z', 'admin')"),
           {mandant, mandant});
  // The same Daten object answered with an empty text before the insert, so the value has to be
  // looked up again on a later call.
  EXPECT_EQ(Daten->MandantWert(QStringLiteral("mitarbeiter_maildomain")), QStringLiteral("firma.example"));
  EXPECT_EQ(Daten->MandantWert(QStringLiteral("vertrieb_email")), QStringLiteral("vertrieb@firma.example"));
  // Takes the defaults out again, because the database is shared with the other tests of the
  // suite.
  Db->Exec(QStringLiteral("DELETE FROM kiv_tenant_defaults WHERE schluessel LIKE 'berichte.%'"));
}
