/*
 * Modal check dialogs for a GTIN field and a VAT id field, built on a shared base that lays out
 * the value, a status line, info lines and a read-only list. Each dialog reads the field's check
 * result when it is constructed and fills the display from it. The GTIN dialog can write a
 * suggested correction back into the field. The VAT id dialog can also query the EU portal through
 * the hook ERPUStIdOnlinePruefer; the JSON answer is parsed, shown and, when it is a clear
 * verdict, stored in the field. The two functions at the end run the dialogs and report the
 * outcome to the caller.
 */
#include "mask/uERPPruefDialoge.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>

#include <exception>

#include "connection/uERPUStIdHook.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Joined on after ERPText has translated a word, so the text keys themselves carry no colon.
const QString kTrenner = QStringLiteral(": ");

// Sets two palette roles because QLabel draws its text with WindowText and QPlainTextEdit with
// Text; with one of them missing, one kind of control would keep its old colour.
void Einfaerben(QWidget *AControl, QRgb AFarbe)
{
  QPalette p = AControl->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  p.setColor(QPalette::Text, QColor::fromRgba(AFarbe));
  AControl->setPalette(p);
}

// Every label of these dialogs shows plain text: status and messages may come from the server.
QLabel *TextLabel(QWidget *AOwner, const QString &AFamilie, qreal AGroesse, bool AFett, QRgb AFarbe)
{
  auto *l = new QLabel(AOwner);
  // QLabel's default, AutoText, would render a text that looks like HTML as rich text.
  l->setTextFormat(Qt::PlainText);
  QFont f = AFamilie.isEmpty() ? AliasedFont(DefaultUiFontFamily(), AGroesse) : AliasedFont(AFamilie, AGroesse);
  f.setBold(AFett);
  l->setFont(f);
  Einfaerben(l, AFarbe);
  return l;
}

// "nn" stands for the minutes, as "mm" is the month: 5 March, seven past two in the afternoon,
// gives "05.03.2024 14:07" for the year 2024.
QString Zeitpunkt(TDateTime AWert) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), AWert); }

// The check time of an answer, "dd.mm.yyyy hh:nn:ss"; the current time when it cannot be read.
TDateTime PruefzeitLesen(const QString &AText)
{
  // Separators and patterns are set one by one, so parsing does not depend on what the German
  // defaults contain. "05.03.2024 14:07:09" is the expected shape.
  TFormatSettings fs = GermanFormatSettings();
  fs.DateSeparator = QLatin1Char('.');
  fs.TimeSeparator = QLatin1Char(':');
  fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
  fs.ShortTimeFormat = QStringLiteral("hh:nn:ss");
  TDateTime t = 0;
  if (!AText.trimmed().isEmpty() && TryStrToDateTime(AText.trimmed(), t, fs))
    return t;
  return Now();
}

// The type is tested before get, which would throw on a number or null. A missing name, a null and
// a value of another type thus all give AVorgabe.
QString JsonText(const TJson &AObjekt, const char *AName, const QString &AVorgabe = QString())
{
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || !it->is_string())
    return AVorgabe;
  return Utf8ToQString(it->get<std::string>());
}

// Strict: a JSON true gives true, while the string "true", the number 1, null and a missing name
// give false. The && order keeps end() from being dereferenced.
bool JsonBool(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it != AObjekt.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// ---------------------------------------------------------------------------------------------
void OnlineErgebnisLesen(const QString &AJson, TERPUStIdOnlineErgebnis &AErgebnis)
{
  // Cleared first, because the dialog passes the same object again on a repeated check and no
  // value of the earlier answer may survive.
  AErgebnis = TERPUStIdOnlineErgebnis();
  const std::optional<TJson> j = JsonTryParse(AJson);
  // Valid JSON that is not an object, such as a list, is treated like unreadable text.
  if (!j || !j->is_object()) {
    AErgebnis.Ergebnis = QStringLiteral("fehler");
    AErgebnis.Meldung = ERPText(QStringLiteral("Keine lesbare Antwort des Servers."));
    return;
  }
  // An answer without "ergebnis" counts as "fehler". The dialog chooses its display by this text
  // and not by Gueltig, so such an answer ends in the warning branch of ErgebnisZeigen.
  AErgebnis.Ergebnis = JsonText(*j, "ergebnis", QStringLiteral("fehler"));
  AErgebnis.Gueltig = JsonBool(*j, "gueltig");
  AErgebnis.Name = JsonText(*j, "name");
  AErgebnis.Adresse = JsonText(*j, "adresse");
  AErgebnis.Referenz = JsonText(*j, "referenz");
  AErgebnis.Datum = JsonText(*j, "datum");
  AErgebnis.GeprueftAm = JsonText(*j, "geprueft_am");
  AErgebnis.Meldung = JsonText(*j, "meldung");
  AErgebnis.Anfrager = JsonBool(*j, "anfrager");
}

// ---------------------------------------------------------------------------------------------
TERPPruefDialog::TERPPruefDialog(const QString &ACaption, int ABreite, int AHoehe, const QString &AWert,
                                 int AWertGroesse)
{
  const TKivERPThemePalette pal = ERPThemePalette();
  setWindowTitle(ERPText(ACaption));
  resize(ABreite, AHoehe);
  DialogFormVorbereiten(this);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Inhalt));
  setPalette(p);
  setAutoFillBackground(true);

  FLeiste = DialogKnopfleiste(this);

  FInhalt = new QWidget(this);
  FInhalt->setObjectName(QStringLiteral("PruefInhalt"));
  // Client takes the area that the button bar leaves free.
  SetAlign(FInhalt, TAlignLayout::Client);
  SetPadding(FInhalt, QMarginsF(16, 14, 16, 8));

  FWert = TextLabel(FInhalt, QStringLiteral("Consolas"), AWertGroesse, true, pal.Text);
  FWert->setObjectName(QStringLiteral("PruefWert"));
  FWert->setAlignment(Qt::AlignCenter);
  // The derived constructors pass an empty string when the field has no input; the placeholder
  // keeps the line from looking broken.
  FWert->setText(AWert.isEmpty() ? ERPText(QStringLiteral("(leer)")) : AWert);
  // Just the height matters here, since docking at the top sets the width. The same holds for the
  // status row below.
  FWert->resize(FWert->width(), 56);
  SetAlign(FWert, TAlignLayout::Top);

  auto *zeile = new QWidget(FInhalt);
  zeile->setObjectName(QStringLiteral("PruefStatuszeile"));
  zeile->resize(zeile->width(), 64);
  SetAlign(zeile, TAlignLayout::Top, QMarginsF(0, 6, 0, 0));
  FZeichen = TextLabel(zeile, QString(), 44, true, pal.Text);
  FZeichen->setObjectName(QStringLiteral("PruefZeichen"));
  FZeichen->setAlignment(Qt::AlignCenter);
  // A fixed width for the sign, so the status text beside it starts at the same place whichever
  // sign is shown.
  FZeichen->resize(72, FZeichen->height());
  SetAlign(FZeichen, TAlignLayout::Left);
  FText = TextLabel(zeile, QString(), 18, true, pal.Text);
  FText->setObjectName(QStringLiteral("PruefStatus"));
  FText->setWordWrap(true);
  FText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetAlign(FText, TAlignLayout::Client);
  FInfoAnker = zeile;

  FListe = new QPlainTextEdit(FInhalt);
  FListe->setObjectName(QStringLiteral("PruefListe"));
  FListe->setReadOnly(true);
  FListe->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FListe->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FListe->setFont(AliasedFont(DefaultUiFontFamily(), 13));
  Einfaerben(FListe, pal.Text);
  // The list gets the height that remains after the value, the status row and the info lines the
  // derived constructors add.
  SetAlign(FListe, TAlignLayout::Client, QMarginsF(0, 6, 0, 0));
}

// Returns an empty label that belongs to FInhalt; the caller sets its text and may keep the
// pointer as long as the dialog lives, but must not delete it.
QLabel *TERPPruefDialog::InfoZeile(QRgb AFarbe, bool AFett)
{
  QLabel *l = TextLabel(FInhalt, QString(), 13, AFett, AFarbe);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->resize(l->width(), 22);
  // Top children dock in child order: the new line goes below the ones before it.
  SetAlign(l, TAlignLayout::Top);
  return l;
}

// Replaces sign, text and both colours together, so an online answer leaves nothing of the status
// set by the constructor.
void TERPPruefDialog::StatusSetzen(const QString &AZeichen, const QString &AText, QRgb AFarbe)
{
  FZeichen->setText(AZeichen);
  FText->setText(AText);
  Einfaerben(FZeichen, AFarbe);
  Einfaerben(FText, AFarbe);
}

// FZeilen holds the content and the widget is just its picture, rebuilt in full after a change.
// Text written directly into FListe would be lost at the next call.
void TERPPruefDialog::ZeileHinzufuegen(const QString &AZeile)
{
  FZeilen << AZeile;
  ListeZeigen();
}

// Removes whatever line is last, so the caller must know what that is; OnlinePruefen uses it to
// take back its "running" line. With an empty list nothing is removed.
void TERPPruefDialog::LetzteZeileEntfernen()
{
  if (!FZeilen.isEmpty())
    FZeilen.removeLast();
  ListeZeigen();
}

void TERPPruefDialog::ListeZeigen() { FListe->setPlainText(FZeilen.join(QLatin1Char('\n'))); }

// ---------------------------------------------------------------------------------------------
TERPGtinDialog::TERPGtinDialog(TKivERPGtinFeld *AFeld)
    : TERPPruefDialog(QStringLiteral("GTIN-Prüfung"), 520, 420,
                      AFeld->Befund().Eingabe.isEmpty() ? QString() : GtinFormatieren(AFeld->Befund()), 32),
      FFeld(AFeld), FBefund(AFeld->Befund())
{
  // The base class is constructed before FBefund, which is why the initialiser list asks AFeld for
  // the result there. AFeld is dereferenced at once and must not be null.
  const TKivERPThemePalette pal = ERPThemePalette();
  if (FBefund.Gueltig) {
    StatusSetzen(QStringLiteral("✓"), ERPText(QStringLiteral("Gültig")) + kTrenner + FBefund.ArtName, kPruefFarbeGueltig);
  } else {
    QString t = ERPText(QStringLiteral("Ungültig"));
    // The status has room for one error, so it shows the first; the list below repeats it together
    // with the others.
    if (!FBefund.Fehler.isEmpty())
      t += kTrenner + FBefund.Fehler.first();
    StatusSetzen(QStringLiteral("✗"), t, kPruefFarbeUngueltig);
  }

  FFormat = InfoZeile(pal.TextGedaempft);
  QString format = ERPText(QStringLiteral("Format")) + kTrenner + FBefund.ArtName;
  if (!FBefund.Gtin14.isEmpty())
    format += QStringLiteral("    ") + ERPText(QStringLiteral("GTIN-14")) + kTrenner + FBefund.Gtin14;
  FFormat->setText(format);

  for (const QString &f : FBefund.Fehler)
    ZeileHinzufuegen(QStringLiteral("✗ ") + f);
  for (const QString &h : FBefund.Hinweise)
    ZeileHinzufuegen(QStringLiteral("✓ ") + h);
  // A correction equal to the input is no suggestion. Input 4006381333930 with correction
  // 4006381333931 gives the line; if both are the same text, neither the line nor the button
  // appears.
  const bool vorschlag = !FBefund.Korrektur.isEmpty() && FBefund.Korrektur != FBefund.Eingabe;
  if (vorschlag)
    ZeileHinzufuegen(QStringLiteral("→ ") + ERPText(QStringLiteral("Vorschlag")) + kTrenner + FBefund.Korrektur);

  FKnopfSchliessen = DialogKnopf(FLeiste, QStringLiteral("Schließen"), mrCancel, 110, false);
  FKnopfSchliessen->SetCancel(true);
  // For a field that cannot be edited the suggestion stays visible in the list, but there is no
  // button to apply it.
  if (vorschlag && FFeld->Bearbeitbar())
    FKnopfUebernehmen = DialogKnopf(FLeiste, QStringLiteral("Übernehmen"), mrOk, 150, false,
                                    [this](QObject *) { Uebernehmen(); });
}

std::unique_ptr<TERPGtinDialog> TERPGtinDialog::CreateNeu(TKivERPGtinFeld *AFeld)
{
  return std::make_unique<TERPGtinDialog>(AFeld);
}

void TERPGtinDialog::Uebernehmen()
{
  // The field checks the new text itself; the button's modal result then closes with OK.
  FFeld->SetText(FBefund.Korrektur);
}

// ---------------------------------------------------------------------------------------------
TERPUStIdDialog::TERPUStIdDialog(TKivERPUStIdFeld *AFeld, const QString &AModul, const QString &AId)
    : TERPPruefDialog(QStringLiteral("USt-IdNr.-Prüfung"), 560, 470,
                      AFeld->Befund().Eingabe.isEmpty() ? QString() : UStIdFormatieren(AFeld->Befund()), 30),
      FFeld(AFeld), FBefund(AFeld->Befund()), FModul(AModul), FId(AId)
{
  const TKivERPThemePalette pal = ERPThemePalette();
  // This verdict concerns the form of the number alone; the result of an online check has its own
  // line, FStand.
  if (FBefund.Gueltig) {
    StatusSetzen(QStringLiteral("✓"),
                 ERPText(QStringLiteral("Formal gültig")) + QStringLiteral(" - ") +
                     ERPText(QStringLiteral("noch nicht online geprüft")),
                 kPruefFarbeGueltig);
  } else {
    QString t = ERPText(QStringLiteral("Formal ungültig"));
    if (!FBefund.Fehler.isEmpty())
      t += kTrenner + FBefund.Fehler.first();
    StatusSetzen(QStringLiteral("✗"), t, kPruefFarbeUngueltig);
  }

  FLand = InfoZeile(pal.TextGedaempft);
  // LandName "Österreich" with Land "AT" gives "Land: Österreich (AT)"; outside the EU a note
  // follows on the same line. Without a country name a dash is shown.
  if (!FBefund.LandName.isEmpty()) {
    QString land = ERPText(QStringLiteral("Land")) + kTrenner + FBefund.LandName + QStringLiteral(" (") + FBefund.Land +
                   QLatin1Char(')');
    if (!FBefund.EU)
      land += QStringLiteral("    ") + ERPText(QStringLiteral("kein EU-Mitgliedstaat"));
    FLand->setText(land);
  } else {
    FLand->setText(ERPText(QStringLiteral("Land")) + QStringLiteral(": -"));
  }
  FStand = InfoZeile(pal.TextGedaempft, true);
  // Must follow the creation of FStand, which it writes to.
  StandAnzeigen();

  for (const QString &f : FBefund.Fehler)
    ZeileHinzufuegen(QStringLiteral("✗ ") + f);
  for (const QString &h : FBefund.Hinweise)
    ZeileHinzufuegen(QStringLiteral("✓ ") + h);

  FKnopfSchliessen = DialogKnopf(FLeiste, QStringLiteral("Schließen"), mrCancel, 110, false);
  FKnopfSchliessen->SetCancel(true);
  if (ERPUStIdOnlinePruefer) {
    // mrNone keeps the dialog open after a click, so the answer can be read and the check
    // repeated.
    FKnopfOnline = DialogKnopf(FLeiste, QStringLiteral("Online prüfen (VIES)"), mrNone, 190, false,
                               [this](QObject *) { OnlinePruefen(); });
    // The portal is asked just for formally valid EU numbers. A valid number from elsewhere gets
    // an explaining line; an invalid one needs none, as its errors are already listed.
    FKnopfOnline->setEnabled(FBefund.Gueltig && FBefund.EU);
    if (FBefund.Gueltig && !FBefund.EU)
      ZeileHinzufuegen(QStringLiteral("! ") + ERPText(QStringLiteral("Für dieses Land bietet das EU-Portal keine Prüfung an.")));
  } else {
    ZeileHinzufuegen(QStringLiteral("! ") + ERPText(QStringLiteral("Online-Prüfung nicht verfügbar (keine Serververbindung).")));
  }
}

std::unique_ptr<TERPUStIdDialog> TERPUStIdDialog::CreateNeu(TKivERPUStIdFeld *AFeld, const QString &AModul,
                                                            const QString &AId)
{
  return std::make_unique<TERPUStIdDialog>(AFeld, AModul, AId);
}

// Reads the state from the field and not from FErgebnis, so it serves both a check stored earlier
// and one just made. A result other than "gueltig" is shown as invalid.
void TERPUStIdDialog::StandAnzeigen()
{
  if (FFeld->StatusGilt()) {
    const bool gueltig = FFeld->PruefErgebnis() == QLatin1String("gueltig");
    QString t = ERPText(QStringLiteral("Online geprüft am")) + QLatin1Char(' ') + Zeitpunkt(FFeld->GeprueftAm()) + kTrenner +
                (gueltig ? ERPText(QStringLiteral("gültig")) : ERPText(QStringLiteral("ungültig")));
    if (!FFeld->PruefReferenz().isEmpty())
      t += QStringLiteral("   ") + ERPText(QStringLiteral("Referenz")) + QLatin1Char(' ') + FFeld->PruefReferenz();
    FStand->setText(t);
    Einfaerben(FStand, gueltig ? kPruefFarbeGueltig : kPruefFarbeUngueltig);
  } else {
    FStand->setText(ERPText(QStringLiteral("Für diese Nummer liegt noch keine Online-Prüfung vor.")));
    // The colour is set in both branches because the same label is reused when the state changes.
    Einfaerben(FStand, ERPThemePalette().TextGedaempft);
  }
}

void TERPUStIdDialog::OnlinePruefen()
{
  // The hook is tested again at the click, since the test in the constructor says nothing about
  // its value now.
  if (!ERPUStIdOnlinePruefer)
    return;
  if (FKnopfOnline)
    FKnopfOnline->setEnabled(false);
  // This blank line stays in the list and separates the new answer from the lines before it; just
  // the "running" line after it is removed later.
  ZeileHinzufuegen(QString());
  ZeileHinzufuegen(QStringLiteral("… ") + ERPText(QStringLiteral("Anfrage an das EU-Portal (VIES) läuft ...")));
  // One direct repaint, so the running message shows; no events are processed while we wait.
  repaint();

  // The call blocks until the checker returns or throws. Both handlers turn an exception into a
  // "fehler" result, so the code below runs the same way in each case and no exception escapes
  // into Qt's event handling.
  try {
    QString json;
    ERPUStIdOnlinePruefer(FModul, FId, FFeld->Text(), json);
    OnlineErgebnisLesen(json, FErgebnis);
  } catch (const std::exception &e) {
    // A fresh object, because FErgebnis may still hold the answer of an earlier check.
    FErgebnis = TERPUStIdOnlineErgebnis();
    FErgebnis.Ergebnis = QStringLiteral("fehler");
    FErgebnis.Meldung = ERPTextFormatiert(ExceptionMeldung(e));
  } catch (...) {
    FErgebnis = TERPUStIdOnlineErgebnis();
    FErgebnis.Ergebnis = QStringLiteral("fehler");
    FErgebnis.Meldung = ERPText(QStringLiteral("Keine lesbare Antwort des Servers."));
  }
  // Has to come before ErgebnisZeigen: it removes the last line, and afterwards that would be a
  // line of the answer.
  LetzteZeileEntfernen();
  ErgebnisZeigen();

  // Only a clear verdict reaches the field. After a "fehler" the status stored there stays as it
  // was, so a failed request does not wipe out an earlier check.
  if (FErgebnis.Ergebnis == QLatin1String("gueltig") || FErgebnis.Ergebnis == QLatin1String("ungueltig")) {
    FOnlineGeprueft = true;
    FKnopfSchliessen->SetModalResult(mrOk);
    // The field must be updated before StandAnzeigen, which reads the verdict, time and reference
    // back from it.
    FFeld->StatusSetzen(FErgebnis.Ergebnis, PruefzeitLesen(FErgebnis.GeprueftAm), FErgebnis.Referenz);
    StandAnzeigen();
  }
  // The button exists only if the hook was set when the dialog was built.
  if (FKnopfOnline) {
    FKnopfOnline->setEnabled(true);
    FKnopfOnline->setText(ERPText(QStringLiteral("Erneut prüfen")));
  }
}

void TERPUStIdDialog::ErgebnisZeigen()
{
  const TERPUStIdOnlineErgebnis &e = FErgebnis;
  const QString wann = QStringLiteral(" (") + e.GeprueftAm + QLatin1Char(')');
  if (e.Ergebnis == QLatin1String("gueltig")) {
    StatusSetzen(QStringLiteral("✓"), ERPText(QStringLiteral("Gültig laut EU-Portal (VIES)")), kPruefFarbeGueltig);
    ZeileHinzufuegen(QStringLiteral("✓ ") + ERPText(QStringLiteral("Das EU-Portal bestätigt die USt-IdNr.")) + wann);
    if (!e.Name.isEmpty())
      ZeileHinzufuegen(QStringLiteral("   ") + ERPText(QStringLiteral("Name")) + kTrenner + e.Name);
    if (!e.Adresse.isEmpty())
      ZeileHinzufuegen(QStringLiteral("   ") + ERPText(QStringLiteral("Adresse")) + kTrenner + e.Adresse);
    // Three cases: a reference is shown; without a reference and without Anfrager the confirmation
    // is called a simple one; without a reference but with Anfrager no line is added.
    if (!e.Referenz.isEmpty())
      ZeileHinzufuegen(QStringLiteral("   ") + ERPText(QStringLiteral("Referenz der qualifizierten Bestätigung")) + kTrenner +
                       e.Referenz);
    else if (!e.Anfrager)
      ZeileHinzufuegen(QStringLiteral("   ") +
                       ERPText(QStringLiteral("Einfache Bestätigung (ohne eigene USt-IdNr. des Mandanten keine Referenz).")));
  } else if (e.Ergebnis == QLatin1String("ungueltig")) {
    StatusSetzen(QStringLiteral("✗"), ERPText(QStringLiteral("Ungültig laut EU-Portal (VIES)")), kPruefFarbeUngueltig);
    ZeileHinzufuegen(QStringLiteral("✗ ") +
                     ERPText(QStringLiteral("Das EU-Portal kennt diese USt-IdNr. nicht (nicht vergeben oder nicht mehr gültig).")) +
                     wann);
  } else {
    // Reached by "fehler" and by any result text not known here, so an unexpected answer never
    // appears as a verdict on the number.
    StatusSetzen(QStringLiteral("!"), ERPText(QStringLiteral("Online-Prüfung nicht möglich")), kPruefFarbeWarnung);
    ZeileHinzufuegen(QStringLiteral("! ") + e.Meldung);
  }
}

// ---------------------------------------------------------------------------------------------
bool ERPGtinDialogZeigen(TKivERPGtinFeld *AFeld)
{
  if (AFeld == nullptr)
    return false;
  std::unique_ptr<TERPGtinDialog> d = TERPGtinDialog::CreateNeu(AFeld);
  // mrOk comes from the apply button, so true means the correction was handed to the field;
  // closing the dialog gives false.
  return d->exec() == mrOk;
}

bool ERPUStIdDialogZeigen(TKivERPUStIdFeld *AFeld, const QString &AModul, const QString &AId,
                          TERPUStIdOnlineErgebnis &AErgebnis)
{
  // Cleared before the null test, so the caller gets an empty result and not its old values when
  // no dialog is shown.
  AErgebnis = TERPUStIdOnlineErgebnis();
  if (AFeld == nullptr)
    return false;
  std::unique_ptr<TERPUStIdDialog> d = TERPUStIdDialog::CreateNeu(AFeld, AModul, AId);
  // The modal result is not used: a check already made counts however the dialog is closed, and
  // OnlineGeprueft reports it.
  d->exec();
  AErgebnis = d->Ergebnis();
  return d->OnlineGeprueft();
}
