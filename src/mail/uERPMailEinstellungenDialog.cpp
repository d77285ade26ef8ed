/*
 * Edits the mail settings that apply to all mailboxes: the read delay, the blocking of external
 * pictures and the list of trusted senders. The constructor builds the widgets first and then
 * loads, because loading writes into them; a failed load leaves usable defaults. Saving sends the
 * delay and the two switches as one JSON object and only then updates the delay shared with the
 * mail bindings. Emptying the trusted list acts on the server at once, apart from saving. The last
 * function connects the dialog and two mailbox calls to the main window's hooks.
 */
#include "mail/uERPMailEinstellungenDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <limits>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "mail/uERPMailBindung.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPNachbarDienste.h"

namespace {

constexpr int kMailEinstBreite = 560;
constexpr int kMailEinstHoehe = 430;

// One read delay: Text is the German source text, translated only when the combo box is filled,
// and Sekunden is the value sent to the server, where 0 stands for no automatic marking.
struct TMailLeseStufe {
  const char *Text;
  int Sekunden;
};

// The read-delay entries in the order the combo box lists them.
constexpr TMailLeseStufe kMailLeseStufen[] = {
    {"Nicht automatisch", 0}, {"nach 1 Sekunde", 1},   {"nach 2 Sekunden", 2},   {"nach 3 Sekunden", 3},
    {"nach 5 Sekunden", 5},   {"nach 10 Sekunden", 10}, {"nach 30 Sekunden", 30},
};
// Taken from the table, so the range checks of both conversions follow when an entry is added.
constexpr int kMailLeseStufenAnzahl = int(std::size(kMailLeseStufen));

// Makes a label owned by AOwner. Plain text format keeps a translated text or a number from being
// read as markup, and the colour goes into the label's own palette only.
QLabel *MailEinstBeschriftung(QWidget *AOwner, const QString &AText, QRgb AFarbe)
{
  auto *l = new QLabel(AOwner);
  l->setTextFormat(Qt::PlainText);
  l->setText(AText);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  l->setPalette(p);
  return l;
}

// A count of the answer: only a number counts, clamped to 0 ... 2^31 - 1 (NaN is no number).
int MailEinstZahl(const QJsonObject &AO, const char *ASchluessel)
{
  // A missing key yields an undefined value, which is no double either, so it counts as 0.
  const QJsonValue v = AO.value(QLatin1String(ASchluessel));
  if (!v.isDouble())
    return 0;
  const double d = v.toDouble();
  // Written as a negation because every ordering comparison with NaN is false: NaN leaves here
  // together with 0 and negative numbers.
  if (!(d > 0))
    return 0;
  // The limit is checked before the cast, since converting a double outside the range of int is
  // undefined. Below it the cast cuts off the fraction, so 2.9 becomes 2.
  if (d >= double(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return int(d);
}

// Accepts a JSON boolean only; a missing key, the number 1 or the text "true" gives AStandard.
bool MailEinstSchalter(const QJsonObject &AO, const char *ASchluessel, bool AStandard)
{
  const QJsonValue v = AO.value(QLatin1String(ASchluessel));
  return v.isBool() ? v.toBool() : AStandard;
}

// The text of a mail service call that failed: a lost session ends the program through its own
// box (nothing more to show), anything else shows the failure's message.
QString MailEinstFehlerText(const std::exception &E)
{
  if (ERPSitzungsfehlerBehandeln(&E))
    return QString();
  return ERPTextFmt(QStringLiteral("Fehler: %s"), {ExceptionMeldung(E)});
}

} // namespace

QString ERPPostfachTestText(const QString &AAntwort)
{
  // The server names the untrusted key after its mark ("... [ZERTIFIKAT] sha256//..."); the main
  // window asks to trust it only for a text that ends with the mark. The pin stays in the text,
  // before the mark, so the user can compare it with the mail server's.
  static const QRegularExpression markeMitPin(QStringLiteral("^(.*?)\\s*\\[ZERTIFIKAT\\]\\s*(sha256//[A-Za-z0-9+/=]+)\\s*$"),
                                              QRegularExpression::DotMatchesEverythingOption);
  // The pattern needs a pin after the mark, so an answer that already ends with the mark comes
  // back unchanged. The dot also matches line breaks, which lets the text before the mark span
  // several lines.
  const QRegularExpressionMatch m = markeMitPin.match(AAntwort);
  if (!m.hasMatch())
    return AAntwort;
  // "Unbekannt [ZERTIFIKAT] sha256//Ab1=" becomes "Unbekannt sha256//Ab1= [ZERTIFIKAT]". Blanks
  // around the mark and at the end are not captured, so single spaces join the parts.
  return m.captured(1) + QLatin1Char(' ') + m.captured(2) + QStringLiteral(" [ZERTIFIKAT]");
}

int ERPMailLesenSekundenVon(int AIndex)
{
  // A combo box without a selection reports -1, which is taken as no automatic marking.
  if (AIndex < 0)
    return 0;
  // An index past the end takes the last entry: 9 becomes 6, which is 30 seconds.
  if (AIndex >= kMailLeseStufenAnzahl)
    AIndex = kMailLeseStufenAnzahl - 1;
  return kMailLeseStufen[AIndex].Sekunden;
}

int ERPMailLesenIndexVon(int ASekunden)
{
  // Only an exact match counts: 5 seconds gives index 4, while 7 seconds gives -1 and leaves the
  // choice to the caller.
  for (int i = 0; i < kMailLeseStufenAnzahl; ++i)
    if (kMailLeseStufen[i].Sekunden == ASekunden)
      return i;
  return -1;
}

TERPMailEinstellungen ERPMailEinstellungenLesen(const QString &AJson)
{
  TERPMailEinstellungen e;
  // Text that does not parse gives a null document, so the one test for an object covers broken
  // JSON as well as an array; the result then keeps its initial values.
  const QJsonDocument d = QJsonDocument::fromJson(AJson.toUtf8());
  if (!d.isObject())
    return e;
  const QJsonObject o = d.object();
  // Both switches fall back to true when the key is missing or no boolean, the same state the
  // check boxes start in.
  e.BilderBlockieren = MailEinstSchalter(o, "blockImages", true);
  e.SichereZulassen = MailEinstSchalter(o, "permitTrusted", true);
  e.SichereAbsender = MailEinstZahl(o, "trustedSenders");
  e.SichereDomaenen = MailEinstZahl(o, "trustedDomains");
  return e;
}

// For 3, true and false the result is
// {"readAfterSeconds":3,"blockImages":true,"permitTrusted":false}. The keys are the ones the
// reading side looks up, so a renamed key must change in both places.
QString ERPMailEinstellungenJson(int ASekunden, bool ABlockieren, bool ASichere)
{
  // Built by hand: the object is flat and its only text is ours, and the wire wants every
  // character outside printable ASCII escaped, which the JSON writer does not do.
  return QStringLiteral("{\"readAfterSeconds\":%1,\"blockImages\":%2,\"permitTrusted\":%3}")
      .arg(ASekunden)
      .arg(ABlockieren ? QLatin1String("true") : QLatin1String("false"))
      .arg(ASichere ? QLatin1String("true") : QLatin1String("false"));
}

// ---------------------------------------------------------------------------------------------
TERPMailEinstellungenDialog::TERPMailEinstellungenDialog(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("ERPMailEinstellungenDialog"));
  setWindowTitle(ERPText(QStringLiteral("E-Mail-Einstellungen")));
  resize(kMailEinstBreite, kMailEinstHoehe);
  DialogFormVorbereiten(this);
  Aufbauen();
  // The service calls run on the calling thread, so the dialog appears only after they have
  // answered or failed.
  Laden();
}

bool TERPMailEinstellungenDialog::Ausfuehren()
{
  // True only after a successful save, the one place that ends the dialog with mrOk. Emptying the
  // trusted list and then cancelling still returns false.
  TERPMailEinstellungenDialog d;
  return d.exec() == mrOk;
}

void TERPMailEinstellungenDialog::Aufbauen()
{
  const TKivERPThemePalette farben = ERPThemePalette();

  FSurface = new QWidget(this);
  FSurface->setObjectName(QStringLiteral("Surface"));
  QPalette p = FSurface->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(farben.Inhalt));
  FSurface->setPalette(p);
  FSurface->setAutoFillBackground(true);
  SetAlign(FSurface, TAlignLayout::Client);

  // The button bar first: it takes the bottom edge, the content fills the rest.
  QWidget *leiste = KnopfleisteErzeugen(FSurface);
  DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false)->SetCancel(true);
  // The button carries 0 where the cancel button carries mrCancel: closing is left to
  // SpeichernClick, which does it once the server has taken the settings.
  TERPDialogKnopf *speichern = DialogKnopf(leiste, QStringLiteral("Speichern"), 0, 110, false, [this](QObject *) { SpeichernClick(); });
  speichern->setObjectName(QStringLiteral("btnSpeichern"));
  speichern->setDefault(true);

  auto *inhalt = new QWidget(FSurface);
  inhalt->setObjectName(QStringLiteral("Inhalt"));
  SetAlign(inhalt, TAlignLayout::Client);
  auto *spalte = new QVBoxLayout(inhalt);
  spalte->setContentsMargins(16, 14, 16, 8);
  spalte->setSpacing(0);

  FTitel = MailEinstBeschriftung(inhalt, ERPText(QStringLiteral("E-Mail-Einstellungen (alle Postfächer)")), farben.Text);
  FTitel->setObjectName(QStringLiteral("Titel"));
  QFont f = AliasedFont(DefaultUiFontFamily(), 16);
  f.setBold(true);
  FTitel->setFont(f);
  FTitel->setFixedHeight(30);
  spalte->addWidget(FTitel);

  spalte->addSpacing(12);
  auto *lesen = new QHBoxLayout;
  lesen->setSpacing(0);
  FLeseText = MailEinstBeschriftung(inhalt, ERPText(QStringLiteral("In der Ansicht als gelesen markieren:")), farben.Text);
  FLeseText->setFixedSize(260, 30);
  FLeseCombo = new QComboBox(inhalt);
  FLeseCombo->setObjectName(QStringLiteral("cbLesen"));
  FLeseCombo->setFixedHeight(30);
  // The entries must stay in table order, because loading and saving convert between index and
  // seconds through the table and not through the item data.
  for (const TMailLeseStufe &s : kMailLeseStufen)
    FLeseCombo->addItem(ERPText(QLatin1String(s.Text)), s.Sekunden);
  FLeseText->setBuddy(FLeseCombo);
  lesen->addWidget(FLeseText);
  lesen->addWidget(FLeseCombo, 1);
  spalte->addLayout(lesen);

  spalte->addSpacing(8);
  FHinweis = MailEinstBeschriftung(
      inhalt,
      ERPText(QStringLiteral("Bleibt eine ungelesene E-Mail so lange in der Leseansicht geöffnet, wird sie als gelesen "
                             "gekennzeichnet (Liste nicht mehr fett, Zähler im Postfachbaum). \"Als neu markieren\" hebt das auf.")),
      farben.TextGedaempft);
  FHinweis->setWordWrap(true);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FHinweis->setFixedHeight(58);
  spalte->addWidget(FHinweis);

  spalte->addSpacing(10);
  QLabel *abschnitt = MailEinstBeschriftung(inhalt, ERPText(QStringLiteral("Automatischer Download externer Bilder")), farben.Text);
  QFont fett = abschnitt->font();
  fett.setBold(true);
  abschnitt->setFont(fett);
  abschnitt->setFixedHeight(26);
  spalte->addWidget(abschnitt);

  FBlockieren = new QCheckBox(ERPText(QStringLiteral("Bilder in HTML-Nachrichten nicht automatisch herunterladen")), inhalt);
  FBlockieren->setObjectName(QStringLiteral("chkBlockieren"));
  FBlockieren->setFixedHeight(24);
  // Both boxes start checked, and that state stays when no settings can be loaded.
  FBlockieren->setChecked(true);
  spalte->addWidget(FBlockieren);
  FSichere = new QCheckBox(ERPText(QStringLiteral("Downloads von sicheren Absendern und Domänen zulassen")), inhalt);
  FSichere->setObjectName(QStringLiteral("chkSichere"));
  FSichere->setFixedHeight(24);
  FSichere->setChecked(true);
  spalte->addWidget(FSichere);

  QLabel *erklaerung = MailEinstBeschriftung(
      inhalt,
      ERPText(QStringLiteral("Das Blockieren externer Bilder schützt vor unsichtbaren Abruf- und Lesebestätigungen. Für sichere "
                             "Absender lädt der Server die Bilder bereits beim Einlesen der E-Mail.")),
      farben.TextGedaempft);
  erklaerung->setWordWrap(true);
  erklaerung->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  erklaerung->setFixedHeight(36);
  spalte->addWidget(erklaerung);

  spalte->addSpacing(6);
  auto *vertraut = new QHBoxLayout;
  vertraut->setSpacing(0);
  // The dots are a placeholder until SichereInfoSetzen writes the counts at the end of loading.
  FSichereInfo = MailEinstBeschriftung(inhalt, ERPText(QStringLiteral("Sichere Absender und Domänen: ...")), farben.Text);
  FSichereInfo->setObjectName(QStringLiteral("lblSichere"));
  FSichereInfo->setFixedHeight(30);
  FLeeren = new TERPDialogKnopf(inhalt);
  FLeeren->setObjectName(QStringLiteral("btnLeeren"));
  FLeeren->setText(ERPText(QStringLiteral("Liste leeren")));
  FLeeren->setFixedSize(110, 30);
  FLeeren->OnClick = [this](QObject *) { ListeLeerenClick(); };
  vertraut->addWidget(FSichereInfo, 1);
  vertraut->addSpacing(8);
  vertraut->addWidget(FLeeren);
  spalte->addLayout(vertraut);

  QLabel *notiz = MailEinstBeschriftung(
      inhalt,
      ERPText(QStringLiteral("Neue Einträge werden über das Bilder-Menü (gelber Balken) einer geöffneten Nachricht hinzugefügt.")),
      farben.TextGedaempft);
  notiz->setFixedHeight(20);
  spalte->addWidget(notiz);
  // The stretch takes the spare height, so the rows stay together at the top.
  spalte->addStretch(1);
}

void TERPMailEinstellungenDialog::Laden()
{
  // Entry 3 stands until the stored delay names one of the entries.
  FLeseCombo->setCurrentIndex(3);
  std::shared_ptr<IERPMailService> dienst;
  try {
    dienst = ERPMailService();
  } catch (const std::exception &) {
    // No connection: the defaults stand, as after a failed load.
  }
  // A negative value means that the delay has not been read yet; only then is the server asked for
  // it. Without a service it stays negative, and no entry matches it below.
  int sekunden = MailLesenNachSekunden();
  if (sekunden < 0 && dienst) {
    sekunden = MailEinstellungenLaden(*dienst);
    // Stored for the whole program, so the next opening does not ask for the delay again.
    LesenNachSekundenSetzen(sekunden);
  }
  // A stored delay of 10 selects index 5; one of 7 matches nothing, and the entry "nach 3
  // Sekunden" set above stays selected.
  const int index = ERPMailLesenIndexVon(sekunden);
  if (index >= 0)
    FLeseCombo->setCurrentIndex(index);

  // Zero counts are set before the call, so a failed load shows an empty list and a disabled clear
  // button.
  FTrustedSenders = 0;
  FTrustedDomains = 0;
  if (dienst) {
    // This has its own try block, so an error here does not undo the delay already selected.
    try {
      const TERPMailEinstellungen e = ERPMailEinstellungenLesen(dienst->Einstellungen());
      FBlockieren->setChecked(e.BilderBlockieren);
      FSichere->setChecked(e.SichereZulassen);
      FTrustedSenders = e.SichereAbsender;
      FTrustedDomains = e.SichereDomaenen;
    } catch (const std::exception &) {
      // A failed load leaves the defaults and is not told: the user can still save.
    }
  }
  SichereInfoSetzen();
}

void TERPMailEinstellungenDialog::SichereInfoSetzen()
{
  FSichereInfo->setText(ERPTextFmt(QStringLiteral("%d sichere Absender, %d sichere Domänen"), {FTrustedSenders, FTrustedDomains}));
  // The sum is formed in 64 bits because each count may be as large as 2^31 - 1, and two of those
  // overflow an int.
  FLeeren->setEnabled(qint64(FTrustedSenders) + FTrustedDomains > 0);
}

void TERPMailEinstellungenDialog::ListeLeerenClick()
{
  if (!ERPFrageDialog(QStringLiteral("Sichere Absender löschen"),
                      QStringLiteral("Sollen alle sicheren Absender und Domänen entfernt werden?"), QStringLiteral("Ja"),
                      QStringLiteral("Nein")))
    return;
  // The server empties its list right here, so closing with "Abbrechen" does not bring the entries
  // back. The shown counts are reset only after the call has returned; if it throws, they keep
  // their old values.
  ERPMailService()->VertrauenLeeren();
  FTrustedSenders = 0;
  FTrustedDomains = 0;
  SichereInfoSetzen();
}

void TERPMailEinstellungenDialog::SpeichernClick()
{
  // The index is turned back into seconds, for example 4 into 5, and the same value goes to the
  // server and into the shared delay.
  const int sekunden = ERPMailLesenSekundenVon(FLeseCombo->currentIndex());
  const QString json = ERPMailEinstellungenJson(sekunden, FBlockieren->isChecked(), FSichere->isChecked());
  // When the server refuses, the exception skips the two steps below: the shared delay keeps its
  // old value and the dialog stays open with the user's input.
  if (!ERPMailService()->EinstellungenSetzen(json))
    throw Exception(ERPText(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden.")));
  // Set only after the server has accepted, so the program does not work with a delay that was
  // never stored.
  LesenNachSekundenSetzen(sekunden);
  done(mrOk);
}

// ---------------------------------------------------------------------------------------------
// The main window's mail hooks of this unit.

void ERPMailEinstellungenHakenSetzen()
{
  ERPMailEinstellungenZeigen = [] { TERPMailEinstellungenDialog::Ausfuehren(); };
  // Failures are turned into text here, so the caller gets a string to show instead of a
  // std::exception. An empty one after a failure means that the lost session has already been
  // dealt with.
  ERPPostfachTesten = [](const QString &AKontoId) -> QString {
    try {
      return ERPPostfachTestText(ERPMailService()->PostfachTesten(AKontoId));
    } catch (const std::exception &E) {
      return MailEinstFehlerText(E);
    }
  };
  // The answer to trusting a certificate goes through the same rewriting as the test's, so a mark
  // followed by a pin ends up last here too and the main window can ask again.
  ERPPostfachZertifikatVertrauen = [](const QString &AKontoId) -> QString {
    try {
      return ERPPostfachTestText(ERPMailService()->PostfachZertifikatVertrauen(AKontoId));
    } catch (const std::exception &E) {
      return MailEinstFehlerText(E);
    }
  };
}
