/*
 * Shows one module's mask versions and their role assignments in two lists, and turns each button
 * into a call of the design service. A click handler checks its input, makes its service call
 * inside a try block and then refills both lists, so the dialog shows what the service reports and
 * not its own guess of the result. The design id of a version travels as hidden item data from the
 * loading code to the handlers. The constructor only creates the widgets, so the lists have to be
 * loaded once before the dialog is shown.
 */
#include "designer/uMaskenVersionen.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "controls/kivERP.Basis.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"

std::function<void(TfrmMaskenVersionen *ADialog)> MaskenVersionenAntwort;

namespace {

// The caption is used twice: translated as the visible text and untranslated as the object name,
// so a button can be found by the same name in every language. AEltern is also the context of the
// connection, which therefore ends when that widget is destroyed.
QPushButton *MvKnopf(QWidget *AEltern, const char *ACaption, int X, int Y, int W, std::function<void()> AAktion)
{
  auto *k = new QPushButton(ERPText(QString::fromUtf8(ACaption)), AEltern);
  k->setObjectName(QString::fromUtf8(ACaption));
  k->setGeometry(X, Y, W, 30);
  QObject::connect(k, &QPushButton::clicked, AEltern, [AAktion] { AAktion(); });
  return k;
}

QLabel *MvTitel(QWidget *AEltern, const char *AText, int X)
{
  auto *l = new QLabel(ERPText(QString::fromUtf8(AText)), AEltern);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setGeometry(X, 10, 300, 20);
  return l;
}

} // namespace

// Positions are fixed pixels: the content area takes the upper 440 of the 488 pixels and leaves 48
// below it. The lists stay empty here, because loading needs the service and can fail;
// MaskenVersionenNeuLaden does it afterwards.
TfrmMaskenVersionen::TfrmMaskenVersionen(const QString &AModulId, const QString &AModulCaption,
                                         std::function<void()> AOnAktiviert, QWidget *AParent)
    : QDialog(AParent), FModulId(AModulId), FModulCaption(AModulCaption), FOnAktiviert(std::move(AOnAktiviert))
{
  setObjectName(QStringLiteral("frmMaskenVersionen"));
  setWindowTitle(ERPTextFmt(QStringLiteral("Maskenversionen - %s"), {AModulCaption}));
  resize(760, 440 + 48);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), mrCancel, 128, false);
  schliessen->setObjectName(QStringLiteral("btnSchliessen"));
  schliessen->SetCancel(true);
  auto *flaeche = new QWidget(this);
  flaeche->setGeometry(0, 0, 760, 440);

  MvTitel(flaeche, "Versionen", 12);
  lbVersionen = new QListWidget(flaeche);
  lbVersionen->setObjectName(QStringLiteral("lbVersionen"));
  lbVersionen->setGeometry(12, 34, 360, 300);
  MvKnopf(flaeche, "Aktivieren", 12, 344, 110, [this] { AktivierenClick(); });
  MvKnopf(flaeche, "Neue Version", 128, 344, 110, [this] { NeueVersionClick(); });
  MvKnopf(flaeche, "Freigeben", 244, 344, 80, [this] { FreigebenClick(); });
  MvKnopf(flaeche, "Als Standard", 330, 344, 42, [this] { AlsStandardClick(); });
  auto *notiz = new QLabel(ERPText(QStringLiteral("\"Aktivieren\" macht die gewählte Version zur wirksamen Maske für alle. "
                                                  "Der Designer speichert jede Änderung als neue, nicht aktive Version.")),
                           flaeche);
  notiz->setWordWrap(true);
  notiz->setGeometry(12, 376, 360, 36);

  MvTitel(flaeche, "Zuordnung zu Rollen (Usergruppen)", 392);
  lbZuord = new QListWidget(flaeche);
  lbZuord->setObjectName(QStringLiteral("lbZuord"));
  lbZuord->setGeometry(392, 34, 356, 250);
  cbRolle = new QComboBox(flaeche);
  cbRolle->setObjectName(QStringLiteral("cbRolle"));
  // The listed roles are only suggestions. The box is editable, and the handlers read its text and
  // not its index, so a role typed by hand works as well.
  cbRolle->setEditable(true);
  cbRolle->addItems({QStringLiteral("Administrator"), QStringLiteral("Sachbearbeiter"), QStringLiteral("Vertrieb"),
                     QStringLiteral("Einkauf")});
  cbRolle->setCurrentIndex(0);
  cbRolle->setGeometry(392, 294, 356, 26);
  MvKnopf(flaeche, "Ausgew. Version zuordnen", 392, 328, 220, [this] { ZuordnenClick(); });
  MvKnopf(flaeche, "Zuordnung entfernen", 620, 328, 128, [this] { ZuordnungEntfernenClick(); });
}

// Each row arrives as tab-separated cells: number, name, a third text and the active flag. Cells
// "3", "Lager", "x", "1" become "v3  ·  Lager  ·  x  [AKTIV]". Short rows are tolerated, since
// value() gives an empty text for a missing cell and the flag is read only when there are four
// cells. The list is cleared first, so it stays empty when the service returns null or throws.
void TfrmMaskenVersionen::VersionenLaden()
{
  lbVersionen->clear();
  const std::unique_ptr<TERPZeilenArray> zeilen = ERPDesignService()->ListeDesigns(FModulId);
  if (!zeilen)
    return;
  for (int i = 0; i < zeilen->Count(); ++i) {
    const TERPZeile &z = *zeilen->GetItems(i);
    const QStringList c = z.Zellen().split(QLatin1Char('\t'));
    const QString name = c.value(1).isEmpty() ? ERPText(QStringLiteral("(ohne Namen)")) : c.value(1);
    const QString aktiv = c.size() >= 4 && c[3] == QLatin1String("1")
                              ? QStringLiteral("  [") + ERPText(QStringLiteral("AKTIV")) + QLatin1Char(']')
                              : QString();
    auto *item = new QListWidgetItem(
        ERPTextFmt(QStringLiteral("v%s  ·  %s  ·  %s%s"), {c.value(0), name, c.value(2), aktiv}), lbVersionen);
    // The visible text is translated and composed, so the id is kept beside it; GewaehlteVersion
    // reads it back from this role.
    item->setData(Qt::UserRole, z.Id());
  }
}

void TfrmMaskenVersionen::ZuordnungenLaden()
{
  lbZuord->clear();
  const std::unique_ptr<TERPZeilenArray> zeilen = ERPDesignService()->ListeZuordnungen(FModulId);
  if (!zeilen)
    return;
  for (int i = 0; i < zeilen->Count(); ++i) {
    const QStringList c = zeilen->GetItems(i)->Zellen().split(QLatin1Char('\t'));
    // A row with fewer than three cells is left out, as c[0] to c[2] are read without a further
    // check. Cells "Vertrieb", "3", "x" give "Vertrieb  ->  v3  (x)".
    if (c.size() >= 3)
      lbZuord->addItem(ERPTextFmt(QStringLiteral("%s  ->  v%s  (%s)"), {c[0], c[1], c[2]}));
  }
}

// Catches its own exceptions, so a failed reload after a successful action is reported as a
// loading error and not as a failure of that action. If loading the versions throws, the
// assignments are not loaded either and keep their old lines.
void TfrmMaskenVersionen::MaskenVersionenNeuLaden()
{
  try {
    VersionenLaden();
    ZuordnungenLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Laden fehlgeschlagen")), E);
  }
}

// A list can have a current item that is not selected, so both are checked before an action is
// allowed. AId is written only when the result is true.
bool TfrmMaskenVersionen::GewaehlteVersion(const QString &ATitel, QString &AId)
{
  const QListWidgetItem *item = lbVersionen->currentItem();
  if (!item || !item->isSelected()) {
    ERPInfoDialog(ATitel, ERPText(QStringLiteral("Bitte zuerst eine Version auswählen.")));
    return false;
  }
  AId = item->data(Qt::UserRole).toString();
  return true;
}

// Copies the module's current design, not the version selected in the list. Cancelling the name
// box ends it before any service call. An empty name is passed on as it is; VersionenLaden shows a
// nameless version as "(ohne Namen)".
void TfrmMaskenVersionen::NeueVersionClick()
{
  QString name;
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Neue Version")),
                         ERPText(QStringLiteral("Bezeichnung der neuen Version (Schnappschuss des Standarddesigns):")), name))
    return;
  try {
    QString json = ERPDesign(FModulId);
    // A module without a stored mask starts from the empty layout of the current format.
    if (Trim(json).isEmpty())
      json = DesignZuJson(TERPDesign());
    ERPDesignService()->SpeichereVersion(FModulId, QString(), json, Trim(name));
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Anlegen fehlgeschlagen")), E);
  }
}

void TfrmMaskenVersionen::FreigebenClick()
{
  QString id;
  if (!GewaehlteVersion(ERPText(QStringLiteral("Hinweis")), id))
    return;
  try {
    ERPDesignService()->Freigeben(id);
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Freigeben fehlgeschlagen")), E);
  }
}

// The order matters: the service activates first, then the design is refreshed, and only then the
// owner's callback runs. If activating throws, neither the refresh nor the callback happens. The
// callback may be empty and is tested for that.
void TfrmMaskenVersionen::AktivierenClick()
{
  QString id;
  if (!GewaehlteVersion(ERPText(QStringLiteral("Maskenversionen")), id))
    return;
  try {
    ERPDesignService()->Aktivieren(id);
    ERPDesignAktualisieren(FModulId);
    if (FOnAktiviert)
      FOnAktiviert();
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Aktivieren fehlgeschlagen")), E);
  }
}

void TfrmMaskenVersionen::AlsStandardClick()
{
  QString id;
  if (!GewaehlteVersion(ERPText(QStringLiteral("Hinweis")), id))
    return;
  try {
    ERPDesignService()->AlsStandard(FModulId, id);
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Als Standard setzen fehlgeschlagen")), E);
  }
}

// The version is checked before the role, so with both missing only the version box appears. The
// role is trimmed, so a text of blanks counts as empty.
void TfrmMaskenVersionen::ZuordnenClick()
{
  QString id;
  if (!GewaehlteVersion(ERPText(QStringLiteral("Hinweis")), id))
    return;
  const QString rolle = Trim(cbRolle->currentText());
  if (rolle.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Bitte eine Rolle angeben.")));
    return;
  }
  try {
    ERPDesignService()->Zuordnen(FModulId, rolle, id);
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Zuordnen fehlgeschlagen")), E);
  }
}

// Removing is an assignment with an empty version id. The role comes from the combo box, not from
// the line selected in the assignment list, so no version has to be selected either.
void TfrmMaskenVersionen::ZuordnungEntfernenClick()
{
  const QString rolle = Trim(cbRolle->currentText());
  if (rolle.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                  ERPText(QStringLiteral("Bitte die Rolle wählen, deren Zuordnung entfernt werden soll.")));
    return;
  }
  try {
    ERPDesignService()->Zuordnen(FModulId, rolle, QString());
    MaskenVersionenNeuLaden();
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Entfernen fehlgeschlagen")), E);
  }
}

// The dialog has no parent and belongs to the unique_ptr, so it is gone when this function
// returns; a test hook must not keep the pointer. The lists are loaded before the branch, so the
// hook gets a filled dialog too.
void MaskenVersionenDialog(const QString &AModulId, const QString &AModulCaption, std::function<void()> AOnAktiviert)
{
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                  ERPText(QStringLiteral("Versionsverwaltung ist nur mit Server-Anmeldung verfügbar.")));
    return;
  }
  auto dlg = std::make_unique<TfrmMaskenVersionen>(AModulId, AModulCaption, std::move(AOnAktiviert));
  dlg->MaskenVersionenNeuLaden();
  if (MaskenVersionenAntwort)
    MaskenVersionenAntwort(dlg.get());
  else
    dlg->exec();
}
