/*
 * Lets the user view, store and test the AI connection of the tenant, going through the object
 * that ERPWorkflowService() returns for every read, write and test. The constructor builds the
 * form and fills it once from the stored settings. Speichern sends the three fields, and Testen
 * saves first and then requests an answer from the server. Each of these catches std::exception
 * and shows it under the window title, so an error leaves the form usable. ERPKIDialogZeigen is
 * the entry point and opens the dialog only after a login.
 */
#include "documents/uERPKIDialog.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPBelegfluss.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <nlohmann/json.hpp>

namespace kivBelege {

std::function<void(TERPKIDialog &ADialog)> ERPKIDialogAusfuehren;

namespace {

// Kept untranslated, and each use passes it through ERPText. A translated constant would call
// ERPText during static initialisation, before the program has started.
const QString kKITitel = QStringLiteral("KI-Anbindung");

} // namespace

TERPKIDialog::TERPKIDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("frmKI"));
  setWindowTitle(ERPText(kKITitel));
  setFixedSize(680, 400);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), QDialog::Rejected, 110, false);
  schliessen->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Speichern")), 0, 130, false, [this](QObject *) { Speichern(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Verbindung testen")), 0, 160, true, [this](QObject *) { Testen(); });
  KnopfleisteAnordnen(leiste);

  auto *inhalt = new QWidget(this);
  SetAlign(inhalt, TAlignLayout::Client);
  FHinweis = new QLabel(
      ERPText(QStringLiteral("Workflows mit KI-Schritt schicken Anweisung und Datensatz an diesen Endpunkt. Unterstützt werden "
                             "OpenAI-kompatible Chat-Endpunkte (z. B. https://ki.example.com/v1/chat/completions, lokale Server wie "
                             "Ollama/vLLM) und die Anthropic Messages API (.../v1/messages). Der Schlüssel liegt beim Mandanten auf dem "
                             "Server. Die Anbieter OpenAI (Codex), Claude und eigener KI-Server werden im Zivod Center unter Anbindungen "
                             "eingerichtet; ist dort ein Anbieter gewählt, gilt dieser statt der Angaben hier.")),
      inhalt);
  FHinweis->setWordWrap(true);
  FHinweis->setGeometry(16, 8, width() - 32, 104);
  // One input row: the label ends at 16 + 170 = 186, the field starts at 196 and is 680 - 196 - 16
  // = 468 wide. Rows are 34 apart, and FErgebnis starts 8 below the 26 high key row.
  const auto zeile = [&](int AY, const QString &AText) {
    auto *l = new QLabel(AText, inhalt);
    l->setGeometry(16, AY + 4, 170, 22);
    auto *e = new QLineEdit(inhalt);
    e->setGeometry(196, AY, width() - 196 - 16, 26);
    return e;
  };
  FEndpoint = zeile(124, ERPText(QStringLiteral("Endpunkt (URL)")));
  FModell = zeile(158, ERPText(QStringLiteral("Modell")));
  FKey = zeile(192, ERPText(QStringLiteral("API-Schlüssel")));
  FKey->setEchoMode(QLineEdit::Password);
  FErgebnis = new QLabel(inhalt);
  FErgebnis->setGeometry(16, 192 + 26 + 8, width() - 32, 60);
  FErgebnis->setWordWrap(true);
  QPalette p = FErgebnis->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(ERPThemePalette().TextGedaempft));
  FErgebnis->setPalette(p);

  // A failed call is reported and leaves the fields empty. A reply that does not parse or is no
  // JSON object leaves them empty without a message.
  try {
    const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(ERPWorkflowService()->KIEinstellungen());
    if (j && j->Wurzel().is_object()) {
      FEndpoint->setText(TERPJsonLesen::Text(j->Wurzel(), "endpoint"));
      FModell->setText(TERPJsonLesen::Text(j->Wurzel(), "modell"));
      FKey->setText(TERPJsonLesen::Text(j->Wurzel(), "api_key"));
      // The server never sends the key back; a stored one is only named.
      if (FKey->text().isEmpty() && TERPJsonLesen::Bool(j->Wurzel(), "api_key_gesetzt", false))
        FKey->setPlaceholderText(ERPText(QStringLiteral("(gespeichert)")));
    }
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
  }
}

bool TERPKIDialog::Speichern()
{
  try {
    ERPWorkflowService()->KIEinstellungenSpeichern(FEndpoint->text().trimmed(), FModell->text().trimmed(), FKey->text().trimmed());
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return false;
  }
  FErgebnis->setText(ERPText(QStringLiteral("Gespeichert.")));
  // Runs only after a successful save, so a typed key survives an error and can be sent again.
  // Clearing the field is also what lets the placeholder show.
  if (!FKey->text().isEmpty()) {
    FKey->clear();
    FKey->setPlaceholderText(ERPText(QStringLiteral("(gespeichert)")));
  }
  return true;
}

void TERPKIDialog::Testen()
{
  // A failed save does not stop the test: it then runs on what the server still holds.
  Speichern();
  try {
    // The wait cursor is switched off on both paths, and in the catch before the error is shown.
    ERPWarteCursor(true);
    const QString antwort = ERPWorkflowService()->KITesten();
    ERPWarteCursor(false);
    FErgebnis->setText(ERPText(QStringLiteral("Antwort")) + QStringLiteral(": ") + antwort);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
  }
}

void ERPKIDialogZeigen()
{
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(kKITitel), ERPText(QStringLiteral("Die KI-Anbindung gibt es nur mit Server-Anmeldung.")));
    return;
  }
  TERPKIDialog d;
  // The dialog lives on the stack, so a replacement must not keep the reference after it returns.
  if (ERPKIDialogAusfuehren)
    ERPKIDialogAusfuehren(d);
  else
    d.exec();
}

} // namespace kivBelege
