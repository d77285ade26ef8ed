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

// The carry-over line: empty where the positions neither went on before nor go on after.
QString BsUebertrag(const QString &ABez) {
  return QStringLiteral("[IIF(HASCARRY(), '%1: ' + FORMAT(CARRYSUM(Positionen.total_price), '#,##0.00'), '')]").arg(ABez);
}

struct TBsTexte {
  QString Titel, Nummer, Kunde, Pos, Bezeichnung, Menge, Einheit, Preis, Rabatt, Betrag, Seite, Von, UebertragOben, UebertragUnten, Netto,
      Steuer, Auf, Brutto, Bearbeiter, Datum, IhrZeichen, Telefon, Mail, Leistung, UstId, SteuerNr, Iban, Bic;
};

TBsTexte BsTexte(const QString &ASprache, char AArt) {
  const bool En = ASprache == QLatin1String("en");
  const char *const TitelDe[] = {"Angebot", "Auftragsbestätigung", "Lieferschein", "Rechnung", "Gutschrift"};
  const char *const TitelEn[] = {"Quotation", "Order confirmation", "Delivery note", "Invoice", "Credit note"};
  const char *const NummerDe[] = {"Angebots-Nr.", "Auftrags-Nr.", "Lieferschein-Nr.", "Rechnungs-Nr.", "Gutschrift-Nr."};
  const char *const NummerEn[] = {"Quotation no.", "Order no.", "Delivery note no.", "Invoice no.", "Credit note no."};
  const int I = QByteArray("AFLRG").indexOf(AArt);
  TBsTexte T;
  T.Titel = QString::fromUtf8(En ? TitelEn[I] : TitelDe[I]);
  T.Nummer = QString::fromUtf8(En ? NummerEn[I] : NummerDe[I]);
  T.Kunde = En ? "Customer no." : "Kunden-Nr.";
  T.Pos = "Pos.";
  T.Bezeichnung = En ? "Description" : "Bezeichnung";
  T.Menge = En ? "Qty" : "Menge";
  T.Einheit = En ? "Unit" : "Einheit";
  T.Preis = En ? "Unit price" : "Einzelpreis";
  T.Rabatt = En ? "Disc. %" : "Rabatt %";
  T.Betrag = En ? "Amount" : "Betrag";
  T.Seite = En ? "Page" : "Seite";
  T.Von = En ? "of" : "von";
  T.UebertragOben = En ? "Brought forward" : "Übertrag";
  T.UebertragUnten = En ? "Carried forward" : "Übertrag";
  T.Netto = En ? "Net amount" : "Nettobetrag";
  T.Steuer = En ? "VAT" : "USt.";
  T.Auf = En ? "on" : "auf";
  T.Brutto = En ? "Total amount" : "Gesamtbetrag";
  T.Bearbeiter = En ? "Contact" : "Ansprechpartner";
  T.Datum = En ? "Date" : "Datum";
  T.IhrZeichen = En ? "Your reference" : "Ihr Zeichen";
  T.Telefon = En ? "Phone" : "Telefon";
  T.Mail = En ? "E-mail" : "E-Mail";
  T.Leistung = En ? "Date of supply" : "Leistungsdatum";
  T.UstId = En ? "VAT ID" : "USt-IdNr.";
  T.SteuerNr = En ? "Tax no." : "Steuer-Nr.";
  T.Iban = "IBAN";
  T.Bic = "BIC";
  return T;
}

// A business letter after DIN 5008 form B on A4 (positions in mm from the page's left and top
// edge, the page margins 20 mm left and right and 10 mm at top and bottom): letterhead, return
// address above the address window at 45 mm, information block at 125 mm, subject at 98.5 mm,
// positions with unit and discount, net, VAT per rate and gross with two decimals, payment term
// with due date, and a footer with company, register, tax ids and bank on every page.
std::unique_ptr<TkrReport> BsBelegBericht(const QString &ASprache, char AArt) {
  const TBsTexte T = BsTexte(ASprache, AArt);
  const bool Preise = AArt != 'L';
  const QString Geld = QStringLiteral("#,##0.00");
  auto R = std::make_unique<TkrReport>();
  R->SetTitle(T.Titel);
  TkrPage *P = R->AddPage(QStringLiteral("beleg"));
  P->SetMargins(KrMmToLength(20), KrMmToLength(10), KrMmToLength(20), KrMmToLength(10));
  // Band positions are relative to the margins: x = page x − 20, y = page y − 10 on page one.
  TkrBand *Titel = P->AddBand(TkrBandKind::bkReportTitle, KrMmToLength(95), QStringLiteral("kopf"));
  // The tenant's logo at the left of the letterhead: empty here, the tenant puts its picture in
  // (the demo company has one).
  auto *Logo = Titel->AddObject<TkrImageObject>(QStringLiteral("logo"));
  Logo->SetBounds(KrMmToLength(5), KrMmToLength(0), KrMmToLength(24), KrMmToLength(24));
  Logo->Mode = TkrImageMode::imFit;
  auto *Firma = BsRechts(BsText(Titel, "briefkopf", 70, 2, 100, 9, "[Beleg.firma]", 16));
  Firma->Bold = true;
  BsRechts(BsText(Titel, "briefkopf2", 70, 11, 100, 4, "[Beleg.firma_strasse] · [Beleg.firma_ort]", 8));
  BsRechts(BsText(Titel, "briefkopf3", 70, 15, 100, 4, T.Telefon + " [Beleg.firma_telefon] · [Beleg.firma_email]", 8));
  // Return address in the zone above the address (45 mm + 12.7 mm), then the address from 62.7 mm.
  auto *Ruecksende = BsText(Titel, "absender", 5, 47.7, 80, 4, "[Beleg.firma_absender]", 7);
  Ruecksende->Underline = true;
  BsText(Titel, "anschrift1", 5, 52.7, 80, 4.2, "[Beleg.company]");
  BsText(Titel, "anschrift2", 5, 56.9, 80, 4.2, "[Beleg.anschrift_name]");
  BsText(Titel, "anschrift3", 5, 61.1, 80, 4.2, "[Beleg.street]");
  BsText(Titel, "anschrift4", 5, 65.3, 80, 4.2, "[Beleg.anschrift_ort]");
  // The information block: label and value, from 50 mm.
  const std::pair<QString, QString> Info[] = {{T.Nummer, "[Beleg.document_number]"},
                                              {T.Datum, "[Beleg.datum_text]"},
                                              {T.Kunde, "[Beleg.address_number]"},
                                              {T.IhrZeichen, "[Beleg.your_reference]"},
                                              {T.Bearbeiter, "[Beleg.bearbeiter]"},
                                              {T.Telefon, "[Beleg.firma_telefon]"},
                                              {T.Mail, "[Beleg.bearbeiter_mail]"},
                                              {T.Leistung, "[Beleg.leistungsdatum_text]"}};
  // The block ends at the right margin (170 mm). A mail address is too long for the value column:
  // it takes the whole block's width on a line of its own under its label, instead of running
  // past the margin where the page cut it.
  int Zeile = 0;
  double Y = 40;
  for (const auto &[Bez, Wert] : Info) {
    ++Zeile;
    BsText(Titel, QStringLiteral("info%1").arg(Zeile), 105, Y, 25, 4.2, Bez + QLatin1Char(':'), 8);
    if (Wert.contains(QLatin1String("mail"))) {
      Y += 4.2;
      BsText(Titel, QStringLiteral("infowert%1").arg(Zeile), 105, Y, 65, 4.2, Wert, 7.5);
    } else {
      BsText(Titel, QStringLiteral("infowert%1").arg(Zeile), 130, Y, 40, 4.2, Wert, 8);
    }
    Y += 4.2;
  }
  auto *Ueber = BsText(Titel, "titel", 5, 86, 120, 7, T.Titel + " [Beleg.document_number]", 12);
  Ueber->Bold = true;
  Ueber->Anchor = T.Titel;

  // The carry-over: the positions' sum so far at the bottom of a page whose positions go on, and
  // again at the top of the next page, above the column heads. Its room stays empty on the first
  // page; above the heads that is the gap after the subject line, not an empty row between the
  // heads and the first position.
  const double H = Preise ? 6 : 1; // top of the column heads
  TkrBand *Kopf = P->AddBand(TkrBandKind::bkPageHeader, KrMmToLength(H + 6), QStringLiteral("spalten"));
  if (Preise)
    BsRechts(BsText(Kopf, "uebertrag_oben", 70, 0, 100, 5, BsUebertrag(T.UebertragOben), 9))->Bold = true;
  BsText(Kopf, "h_pos", 5, H, 10, 5, T.Pos)->Bold = true;
  BsText(Kopf, "h_bez", 15, H, 68, 5, T.Bezeichnung)->Bold = true;
  BsRechts(BsText(Kopf, "h_menge", 83, H, 16, 5, T.Menge))->Bold = true;
  BsText(Kopf, "h_einheit", 101, H, 14, 5, T.Einheit)->Bold = true;
  if (Preise) {
    BsRechts(BsText(Kopf, "h_preis", 113, H, 22, 5, T.Preis))->Bold = true;
    BsRechts(BsText(Kopf, "h_rabatt", 135, H, 15, 5, T.Rabatt))->Bold = true;
    BsRechts(BsText(Kopf, "h_betrag", 150, H, 20, 5, T.Betrag))->Bold = true;
  }
  auto *Linie = Kopf->AddObject<TkrLineObject>(QStringLiteral("h_linie"));
  Linie->SetBounds(KrMmToLength(5), KrMmToLength(H + 5.5), KrMmToLength(165), 0);

  TkrBand *Gruppe = P->AddBand(TkrBandKind::bkGroupHeader, KrMmToLength(1), QStringLiteral("positionsgruppe"));
  Gruppe->Condition = QStringLiteral("Positionen.pos_number");
  auto *Marke = BsText(Gruppe, "marke", 0, 0, 10, 1, "");
  Marke->Anchor = T.Pos + " [Positionen.pos_number]";

  TkrBand *Pos = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(5), QStringLiteral("positionen"));
  Pos->DataSource = QStringLiteral("Positionen");
  BsText(Pos, "pos", 5, 0, 10, 5, "[Positionen.pos_number]");
  BsText(Pos, "bez", 15, 0, 68, 5, "[Positionen.description]", 8);
  BsRechts(BsText(Pos, "menge", 83, 0, 16, 5, "[Positionen.quantity]"))->DisplayFormat = QStringLiteral("#,##0.##");
  BsText(Pos, "einheit", 101, 0, 14, 5, "[Positionen.unit]");
  if (Preise) {
    BsRechts(BsText(Pos, "preis", 113, 0, 22, 5, "[Positionen.unit_price]"))->DisplayFormat = Geld;
    // A position without discount leaves the column empty rather than showing "0".
    BsRechts(BsText(Pos, "rabatt", 135, 0, 15, 5,
                    "[IIF(Positionen.discount = 0, '', FORMAT(Positionen.discount, '#,##0.##'))]"));
    BsRechts(BsText(Pos, "betrag", 150, 0, 20, 5, "[Positionen.total_price]"))->DisplayFormat = Geld;
  }

  // Net once after the positions, then one line per VAT rate from "Steuern".
  if (Preise) {
    TkrBand *Netto = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(9), QStringLiteral("nettozeile"));
    auto *NLinie = Netto->AddObject<TkrLineObject>(QStringLiteral("n_linie"));
    NLinie->SetBounds(KrMmToLength(100), KrMmToLength(1.5), KrMmToLength(70), 0);
    BsText(Netto, "netto_text", 100, 3, 45, 5, T.Netto);
    BsRechts(BsText(Netto, "netto", 145, 3, 25, 5, "[Beleg.net]"))->DisplayFormat = Geld;
    TkrBand *Steuern = P->AddBand(TkrBandKind::bkMasterData, KrMmToLength(5), QStringLiteral("steuerzeilen"));
    Steuern->DataSource = QStringLiteral("Steuern");
    BsRechts(BsText(Steuern, "steuer_satz", 100, 0, 6, 5, "[Steuern.prozent]"))->DisplayFormat = QStringLiteral("0.##");
    BsText(Steuern, "steuer_text", 107, 0, 14, 5, "% " + T.Steuer);
    BsText(Steuern, "steuer_auf", 121, 0, 6, 5, T.Auf, 7);
    BsRechts(BsText(Steuern, "steuer_basis", 126, 0, 19, 5, "[Steuern.basis]", 8))->DisplayFormat = Geld;
    BsRechts(BsText(Steuern, "steuer_betrag", 145, 0, 25, 5, "[Steuern.betrag]"))->DisplayFormat = Geld;
  }

  TkrBand *Fuss = P->AddBand(TkrBandKind::bkPageFooter, KrMmToLength(27), QStringLiteral("fuss"));
  if (Preise)
    BsRechts(BsText(Fuss, "uebertrag_unten", 70, 0, 100, 5, BsUebertrag(T.UebertragUnten), 9))->Bold = true;
  BsRechts(BsText(Fuss, "seite", 120, 5, 50, 4, T.Seite + " [Page] " + T.Von + " [TotalPages]", 8));
  auto *FLinie = Fuss->AddObject<TkrLineObject>(QStringLiteral("f_linie"));
  FLinie->SetBounds(KrMmToLength(5), KrMmToLength(10), KrMmToLength(165), 0);
  const char *const Spalte1[] = {"[Beleg.firma]", "[Beleg.firma_strasse]", "[Beleg.firma_ort]", "[Beleg.firma_web]"};
  const QString Spalte2[] = {"[Beleg.firma_register]", "[Beleg.firma_geschaeftsfuehrung]", T.UstId + " [Beleg.firma_ustid]",
                             T.SteuerNr + " [Beleg.firma_steuernummer]"};
  const QString Spalte3[] = {"[Beleg.firma_bank]", T.Iban + " [Beleg.firma_iban]", T.Bic + " [Beleg.firma_bic]", QString()};
  for (int I = 0; I < 4; ++I) {
    BsText(Fuss, QStringLiteral("fuss1_%1").arg(I), 5, 11.5 + 3.3 * I, 55, 3.3, QString::fromUtf8(Spalte1[I]), 6.5);
    BsText(Fuss, QStringLiteral("fuss2_%1").arg(I), 62, 11.5 + 3.3 * I, 55, 3.3, Spalte2[I], 6.5);
    if (!Spalte3[I].isEmpty())
      BsText(Fuss, QStringLiteral("fuss3_%1").arg(I), 119, 11.5 + 3.3 * I, 51, 3.3, Spalte3[I], 6.5);
  }

  TkrBand *Gesamt = P->AddBand(TkrBandKind::bkReportSummary, KrMmToLength(Preise ? 24 : 8), QStringLiteral("gesamt"));
  if (Preise) {
    auto *GLinie = Gesamt->AddObject<TkrLineObject>(QStringLiteral("g_linie"));
    GLinie->SetBounds(KrMmToLength(100), KrMmToLength(1), KrMmToLength(70), 0);
    BsText(Gesamt, "brutto_text", 100, 2, 40, 6, T.Brutto, 10)->Bold = true;
    auto *Brutto = BsRechts(BsText(Gesamt, "brutto", 130, 2, 40, 6, "[Beleg.gross] [Beleg.currency]", 10));
    Brutto->Bold = true;
    Brutto->DisplayFormat = Geld;
  }
  if (AArt == 'R') {
    BsText(Gesamt, "zahlung", 5, Preise ? 11 : 1, 165, 5, "[Beleg.zahlungsbedingung]", 9);
    BsText(Gesamt, "faellig", 5, Preise ? 16 : 6, 165, 5, "[Beleg.faellig_satz]", 9);
  }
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
