// Writes the standard reports of a new tenant: the document reports of the types A, F, L, R and G
// in German and English, the GDPR information report and one base report, each as a .krp file,
// plus berichte.json with the cells of their "berichte" rows.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cstdio>
#include <memory>
#include <utility>

using namespace kivReport;

namespace {

TkrTextObject *BsText(TkrBand *ABand, const QString &AName, double ALeft, double ATop, double AWidth, double AHeight,
                      const QString &AText, double ASize = 9) {
  auto *t = ABand->AddObject<TkrTextObject>(AName);
  t->SetBounds(KrMmToLength(ALeft), KrMmToLength(ATop), KrMmToLength(AWidth), KrMmToLength(AHeight));
  t->Text = AText;
  t->FontSize = ASize;
  t->WordWrap = false;
  return t;
}

TkrTextObject *BsRechts(TkrTextObject *AText) {
  AText->Align = TkrHAlign::haRight;
  return AText;
}

struct TBsTexte {
  QString Titel, Kunde, Pos, Bezeichnung, Menge, Preis, Betrag, Seite, Seitensumme, Netto, Steuer, Brutto, Bearbeiter;
};

TBsTexte BsTexte(const QString &ASprache, char AArt) {
  const bool En = ASprache == QLatin1String("en");
  const char *const TitelDe[] = {"Angebot", "Auftragsbestätigung", "Lieferschein", "Rechnung", "Gutschrift"};
  const char *const TitelEn[] = {"Quotation", "Order confirmation", "Delivery note", "Invoice", "Credit note"};
  const int I = QByteArray("AFLRG").indexOf(AArt);
  TBsTexte T;
  T.Titel = QString::fromUtf8(En ? TitelEn[I] : TitelDe[I]);
  T.Kunde = En ? "Customer" : "Kunde";
  T.Pos = "Pos.";
  T.Bezeichnung = En ? "Description" : "Bezeichnung";
  T.Menge = En ? "Qty" : "Menge";
  T.Preis = En ? "Unit price" : "Einzelpreis";
  T.Betrag = En ? "Amount" : "Betrag";
  T.Seite = En ? "Page" : "Seite";
  T.Seitensumme = En ? "Page total" : "Seitensumme";
  T.Netto = En ? "Net" : "Netto";
  T.Steuer = En ? "VAT" : "MwSt.";
  T.Brutto = En ? "Total" : "Gesamt";
  T.Bearbeiter = En ? "Contact" : "Ansprechpartner";
  return T;
}

// The document layout: the header from "Beleg", a group and an anchor per position, the lines
// from "Positionen", a page sum, and the tax table from "Steuern" in the summary.
std::unique_ptr<TkrReport> BsBelegBericht(const QString &ASprache, char AArt) {
  const TBsTexte T = BsTexte(ASprache, AArt);
  auto R = std::make_unique<TkrReport>();
  R->SetTitle(T.Titel);
  TkrPage *P = R->AddPage(QStringLiteral("beleg"));

  TkrBand *Titel = P->AddBand(TkrBandKind::bkReportTitle, KrMmToLength(48), QStringLiteral("kopf"));
  BsText(Titel, "anschrift1", 0, 0, 90, 5, "[Beleg.company]");
  BsText(Titel, "anschrift2", 0, 5, 90, 5, "[Beleg.salutation] [Beleg.first_name] [Beleg.name]");
  BsText(Titel, "anschrift3", 0, 10, 90, 5, "[Beleg.street]");
  BsText(Titel, "anschrift4", 0, 15, 90, 5, "[Beleg.zip] [Beleg.city]");
  auto *Ueber = BsText(Titel, "titel", 0, 28, 120, 8, T.Titel + " [Beleg.document_number]", 14);
  Ueber->Bold = true;
  Ueber->Anchor = T.Titel;
  BsText(Titel, "datum", 130, 28, 50, 8, "[Beleg.document_date]")->Align = TkrHAlign::haRight;
  BsText(Titel, "bearbeiter", 0, 38, 180, 5, T.Bearbeiter + ": [Beleg.bearbeiter] [Beleg.bearbeiter_mail]");

  TkrBand *Kopf = P->AddBand(TkrBandKind::bkPageHeader, KrMmToLength(7), QStringLiteral("spalten"));
  BsText(Kopf, "h_pos", 0, 0, 15, 5, T.Pos)->Bold = true;
  BsText(Kopf, "h_bez", 15, 0, 85, 5, T.Bezeichnung)->Bold = true;
  BsRechts(BsText(Kopf, "h_menge", 100, 0, 20, 5, T.Menge))->Bold = true;
  BsRechts(BsText(Kopf, "h_preis", 120, 0, 30, 5, T.Preis))->Bold = true;
  BsRechts(BsText(Kopf, "h_betrag", 150, 0, 30, 5, T.Betrag))->Bold = true;

  TkrBand *Gruppe = P->AddBand(TkrBandKind::bkGroupHeader, KrMmToLength(1), QStringLiteral("positionsgruppe"));
  Gruppe->Condition = QStringLiteral("Positionen.pos_number");
  auto *Marke = BsText(Gruppe, "marke", 0, 0, 10, 1, "");
  Marke->Anchor = T.Pos + " [Positionen.pos_number]";

  TkrBand *Zeile = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(5), QStringLiteral("positionen"));
  Zeile->DataSource = QStringLiteral("Positionen");
  BsText(Zeile, "pos", 0, 0, 15, 5, "[Positionen.pos_number]");
  BsText(Zeile, "bez", 15, 0, 85, 5, "[Positionen.description]");
  BsText(Zeile, "menge", 100, 0, 20, 5, "[Positionen.quantity]")->Align = TkrHAlign::haRight;
  auto *Preis = BsText(Zeile, "preis", 120, 0, 30, 5, "[Positionen.unit_price]");
  Preis->Align = TkrHAlign::haRight;
  Preis->DisplayFormat = QStringLiteral("#,##0.00");
  auto *Betrag = BsText(Zeile, "betrag", 150, 0, 30, 5, "[Positionen.total_price]");
  Betrag->Align = TkrHAlign::haRight;
  Betrag->DisplayFormat = QStringLiteral("#,##0.00");

  TkrBand *Fuss = P->AddBand(TkrBandKind::bkPageFooter, KrMmToLength(8), QStringLiteral("fuss"));
  BsText(Fuss, "seitensumme", 0, 2, 120, 5, T.Seitensumme + ": [SUM(Positionen.total_price)]")->DisplayFormat =
      QStringLiteral("#,##0.00");
  BsText(Fuss, "seite", 140, 2, 40, 5, T.Seite + " [Page]")->Align = TkrHAlign::haRight;

  TkrBand *Abschluss = P->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(40), QStringLiteral("summen"));
  auto *Netto = BsText(Abschluss, "netto", 100, 2, 80, 5, T.Netto + ": [Beleg.net]");
  Netto->Align = TkrHAlign::haRight;
  Netto->DisplayFormat = QStringLiteral("#,##0.00");
  auto *Tabelle = Abschluss->AddObject<TkrTableObject>(QStringLiteral("steuern"));
  Tabelle->SetBounds(KrMmToLength(100), KrMmToLength(9), KrMmToLength(80), KrMmToLength(10));
  Tabelle->SetColCount(3);
  Tabelle->SetRowCount(2);
  Tabelle->ColWidths = {KrMmToLength(20), KrMmToLength(30), KrMmToLength(30)};
  Tabelle->RowHeights = {KrMmToLength(5), KrMmToLength(5)};
  Tabelle->SetCell(0, 0, KrNewTableCell(T.Steuer + " %"));
  Tabelle->SetCell(0, 1, KrNewTableCell(T.Netto));
  Tabelle->SetCell(0, 2, KrNewTableCell(T.Steuer));
  Tabelle->SetCell(1, 0, KrNewTableCell("[Steuern.prozent]"));
  Tabelle->SetCell(1, 1, KrNewTableCell("[Steuern.basis]"));
  Tabelle->SetCell(1, 2, KrNewTableCell("[Steuern.betrag]"));
  Tabelle->DataSource = QStringLiteral("Steuern");
  Tabelle->DataRow = 2; // 1-based: the second row repeats per tax rate
  TkrBand *Gesamt = P->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(8), QStringLiteral("gesamt"));
  auto *Brutto = BsText(Gesamt, "brutto", 100, 1, 80, 6, T.Brutto + ": [Beleg.gross] [Beleg.currency]", 11);
  Brutto->Align = TkrHAlign::haRight;
  Brutto->Bold = true;
  return R;
}

// The GDPR information: the partner from "Partner" (its display name is "firma": the module's own
// "name" column is the last name, empty for a company), then one list each from "Kontakte",
// "Einwilligungen" and "Aktivitaeten", the four sources the disclosure hands to the report.
std::unique_ptr<TkrReport> BsAuskunft() {
  auto R = std::make_unique<TkrReport>();
  R->SetTitle(QStringLiteral("Auskunft nach Art. 15 DSGVO"));
  TkrPage *P = R->AddPage(QStringLiteral("auskunft"));
  TkrBand *Titel = P->AddBand(TkrBandKind::bkReportTitle, KrMmToLength(42), QStringLiteral("titel"));
  BsText(Titel, "ueberschrift", 0, 0, 180, 8, "Auskunft über gespeicherte Daten", 14)->Bold = true;
  BsText(Titel, "partner", 0, 10, 180, 5, "[Partner.partner_art] [Partner.partner_nummer]: [Partner.firma]")->Bold = true;
  BsText(Titel, "person", 0, 15, 180, 5, "[Partner.name]");
  BsText(Titel, "anschrift", 0, 20, 180, 5, "[Partner.strasse], [Partner.plz] [Partner.ort], [Partner.land]");
  BsText(Titel, "kommunikation", 0, 25, 180, 5, "E-Mail: [Partner.email]   Telefon: [Partner.telefon]");
  BsText(Titel, "angelegt", 0, 30, 180, 5, "Angelegt: [Partner.angelegt]   Stand der Auskunft: [Partner.datum]");
  // A heading band without a source prints once, in its place between the lists.
  const auto Liste = [&](const char *AName, const char *AUeberschrift, const char *AQuelle,
                         const QList<std::pair<double, const char *>> &ASpalten) {
    TkrBand *Kopf = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(9), QStringLiteral("%1_kopf").arg(QLatin1String(AName)));
    BsText(Kopf, QStringLiteral("%1_titel").arg(QLatin1String(AName)), 0, 3, 180, 6, QString::fromUtf8(AUeberschrift), 11)->Bold =
        true;
    TkrBand *Zeile = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(5), QLatin1String(AName));
    Zeile->DataSource = QLatin1String(AQuelle);
    double Links = 0;
    int I = 0;
    for (const auto &[Breite, Text] : ASpalten) {
      BsText(Zeile, QStringLiteral("%1_%2").arg(QLatin1String(AName)).arg(++I), Links, 0, Breite, 5, QString::fromUtf8(Text));
      Links += Breite;
    }
  };
  Liste("kontakte", "Ansprechpartner", "Kontakte",
        {{60, "[Kontakte.first_name] [Kontakte.name]"}, {60, "[Kontakte.email]"}, {60, "[Kontakte.phone]"}});
  Liste("einwilligungen", "Einwilligungen", "Einwilligungen",
        {{50, "Kanal [Einwilligungen.channel]"}, {30, "erteilt: [Einwilligungen.granted]"}, {40, "[Einwilligungen.am]"},
         {60, "[Einwilligungen.source]"}});
  Liste("aktivitaeten", "Aktivitäten", "Aktivitaeten",
        {{35, "[Aktivitaeten.zeitpunkt]"}, {25, "[Aktivitaeten.kind]"}, {120, "[Aktivitaeten.subject]"}});
  return R;
}

std::unique_ptr<TkrReport> BsBasis() {
  auto R = std::make_unique<TkrReport>();
  R->SetTitle(QStringLiteral("Briefbogen"));
  TkrPage *P = R->AddPage(QStringLiteral("brief"));
  TkrBand *Fuss = P->AddBand(TkrBandKind::bkPageFooter, KrMmToLength(10), QStringLiteral("briefbogen_fuss"));
  BsText(Fuss, "firma", 0, 2, 180, 5, "Seite [Page] von [TotalPages]", 7);
  return R;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Aufruf: kivBerichteSchreiben <Ordner>\n");
    return 2;
  }
  InitializeKivReportModel();
  const QDir Ziel(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(Ziel.absolutePath());
  QJsonArray Index;
  auto Ablegen = [&](const QString &AKey, const QString &ABez, const QString &AArt, const QString &AModul,
                     const QString &ABelegart, const QString &ASprache, bool AStandard, const TkrReport &AReport) {
    TkrReportStorage::SaveToFile(&AReport, Ziel.filePath(AKey + QStringLiteral(".krp")));
    Index.append(QJsonObject{{"report_key", AKey}, {"description", ABez}, {"report_kind", AArt},
                             {"module_id", AModul}, {"document_type", ABelegart}, {"language", ASprache},
                             {"is_default", AStandard ? "1" : "0"}, {"paper", "A4 hoch"}, {"status", "freigegeben"},
                             {"file", AKey + QStringLiteral(".krp")}});
  };
  for (const char Art : QByteArray("AFLRG"))
    for (const QString Sprache : {QStringLiteral("de"), QStringLiteral("en")}) {
      const auto R = BsBelegBericht(Sprache, Art);
      Ablegen(QStringLiteral("beleg_%1_%2").arg(QChar::fromLatin1(Art)).arg(Sprache),
              R->Title() + QStringLiteral(" (%1)").arg(Sprache), QStringLiteral("bericht"), QStringLiteral("belege"),
              QString(QChar::fromLatin1(Art)), Sprache, true, *R);
    }
  Ablegen(QStringLiteral("crm_auskunft"), QStringLiteral("Auskunft nach Art. 15 DSGVO"), QStringLiteral("bericht"),
          QStringLiteral("crm_auskunft"), QString(), QStringLiteral("de"), true, *BsAuskunft());
  Ablegen(QStringLiteral("basis_briefbogen"), QStringLiteral("Briefbogen"), QStringLiteral("basis"), QString(), QString(),
          QStringLiteral("de"), false, *BsBasis());
  QFile F(Ziel.filePath(QStringLiteral("berichte.json")));
  if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return 1;
  F.write(QJsonDocument(Index).toJson(QJsonDocument::Indented));
  std::printf("%d Berichte geschrieben\n", int(Index.size()));
  return 0;
}
