/*
 * Shows the tenant administration dialog and the dialog for creating a tenant, both working
 * through ERPMandantService. ERPMandantenVerwaltungZeigen checks the login, hands over the
 * callbacks, loads the list and runs the dialog. MandantenLaden fills parallel lists that
 * MandantenFiltern narrows down to the chosen type tab, and the button handlers find the selected
 * tenant's id again through its number. Deleting and changing the type reload the list afterwards,
 * while opening a tenant or its settings closes the dialog. The type codes and their texts share
 * one order, on which the tabs, the combo box and the typed numbers 1 to 4 rely.
 */
#include "shell/uERPMandanten.h"

#include <QComboBox>
#include <QFont>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include <memory>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

// When set, this replaces the input box of TypAendernKlick. It receives title, question and
// default, writes the answer into the last argument and returns false for a cancelled input.
std::function<bool(const QString &, const QString &, const QString &, QString &)> ERPMandantTypEingabe;

namespace {

// Both arrays run in parallel, and their order is also that of the type tabs (shifted by one for
// "Alle"), of the type combo box and of the numbers in the question of TypAendernKlick. A new type
// has to be added in all of these places, including the fixed limit 4.
const char *const kMandantTypCodes[] = {"production", "test", "archive", "template"};
const char *const kMandantTypTexte[] = {"Produktivmandant", "Testmandant", "Archivmandant", "Vorlagemandant"};

void MandantHinweis(const QString &AText) { ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), AText); }

QString MandantZelle(const QStringList &AZeile, const char *AKey)
{
  // value() returns an empty string for an index outside the list, so a short row reads as an
  // empty cell instead of failing.
  return AZeile.value(ERPMandantFeldIndex(QLatin1String(AKey)));
}

// 1 to 4 for the four type codes (ignoring case), 0 for any other.
int MandantTypNummer(const QString &ACode)
{
  for (int i = 0; i < 4; ++i)
    if (ACode.compare(QLatin1String(kMandantTypCodes[i]), Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

} // namespace

QString MandantTypText(const QString &ACode)
{
  const int n = MandantTypNummer(ACode);
  // An unknown code is shown as it is, so that the row still tells what is stored.
  return n > 0 ? ERPText(QLatin1String(kMandantTypTexte[n - 1])) : ACode;
}

// ---------------------------------------------------------------------------------------------
TfrmMandantenVerwaltung::TfrmMandantenVerwaltung(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmMandantenVerwaltung"));
  setWindowTitle(ERPText(QStringLiteral("Mandantenverwaltung")));
  resize(1000, 660);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  DialogKnopf(leiste, QStringLiteral("Schließen"), mrCancel, 110, false)->SetCancel(true);
  DialogKnopf(leiste, QStringLiteral("Aktualisieren"), mrNone, 110, false, [this](QObject *) { MandantenLaden(); });
  DialogKnopf(leiste, QStringLiteral("Neu"), mrNone, 80, true, [this](QObject *) { NeuKlick(); });
  FBtnOeffnen = DialogKnopf(leiste, QStringLiteral("Öffnen"), mrNone, 90, true, [this](QObject *) { MandantOeffnen(); });
  DialogKnopf(leiste, QStringLiteral("Einstellungen"), mrNone, 110, true, [this](QObject *) { EinstellungenKlick(); });
  FBtnLoeschen = DialogKnopf(leiste, QStringLiteral("Löschen"), mrNone, 90, true, [this](QObject *) { LoeschenKlick(); });
  DialogKnopf(leiste, QStringLiteral("Typ ändern"), mrNone, 100, true, [this](QObject *) { TypAendernKlick(); });
  DialogKnopf(leiste, QStringLiteral("Liste drucken"), mrNone, 110, true, [this](QObject *) { ListeDruckenKlick(); });

  FInfo = new QLabel(this);
  FInfo->setObjectName(QStringLiteral("MandantInfo"));
  FInfo->setTextFormat(Qt::PlainText);
  FInfo->resize(FInfo->width(), 24);
  SetAlign(FInfo, TAlignLayout::Bottom, QMarginsF(12, 0, 12, 0));

  FTabs = new QTabBar(this);
  FTabs->setObjectName(QStringLiteral("MandantTabs"));
  FTabs->setShape(QTabBar::RoundedNorth);
  FTabs->addTab(ERPText(QStringLiteral("Alle")));
  for (const char *t : kMandantTypTexte)
    FTabs->addTab(ERPText(QLatin1String(t)));
  FTabs->resize(FTabs->width(), 30);
  SetAlign(FTabs, TAlignLayout::Top, QMarginsF(12, 6, 12, 0));
  // Connected only after the tabs are added: the first addTab already changes the current tab, and
  // the handler would then call MandantenFiltern, which uses FSearch before it exists.
  connect(FTabs, &QTabBar::currentChanged, this, [this](int ATab) { TypFilterSetzen(ATab); });

  FSearch = new TFrameERPSearch(this);
  FSearch->setObjectName(QStringLiteral("MandantListe"));
  SetAlign(FSearch, TAlignLayout::Client, QMarginsF(12, 0, 12, 4));
  FSearch->OnRecordActivated = [this](QObject *, const QStringList &) { MandantOeffnen(); };
  FSearch->OnAktion = [this](QObject *, const QString &AAktion) {
    if (AAktion == QLatin1String("oeffnen"))
      MandantOeffnen();
  };
}

void TfrmMandantenVerwaltung::MandantenLaden()
{
  // FRows, FIds, FRowVersions and FTypen belong together by index. They are cleared and filled
  // together, and anything that changes one has to change the others in the same way.
  FRows.clear();
  FIds.clear();
  FRowVersions.clear();
  FTypen.clear();
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("mandant"), def))
    return;
  const int typIndex = ERPMandantFeldIndex(QStringLiteral("tenant_type"));
  try {
    std::unique_ptr<TERPZeilenArray> zeilen = ERPMandantService()->ListeMandanten();
    for (int i = 0; zeilen && i < zeilen->Count(); ++i) {
      const TERPZeile *z = zeilen->GetItems(i);
      QStringList zellen = z->Zellen().split(QLatin1Char('\t'));
      QString typ;
      if (typIndex >= 0 && typIndex < zellen.size()) {
        // The raw code is kept for FTypen before the cell is overwritten with the display text.
        // For "test" the grid shows the translated "Testmandant", while filtering and the default
        // in TypAendernKlick go on working with "test", whatever the language.
        typ = zellen[typIndex];
        zellen[typIndex] = MandantTypText(typ);
      }
      FRows.push_back(zellen);
      FIds << z->Id();
      FRowVersions << z->RowVersion();
      FTypen << typ;
    }
  } catch (const std::exception &e) {
    // After the message the method goes on, so the grid shows the rows read before the failure, or
    // none, rather than the old ones whose lists have been cleared.
    ERPFehlerZeigen(ERPText(QStringLiteral("Mandanten konnten nicht geladen werden")), e);
  }
  FSearch->SetModulId(def.Id);
  FSearch->SetColumns(def.Columns);
  MandantenFiltern();
}

void TfrmMandantenVerwaltung::TypFilterSetzen(int ATab)
{
  // Tab 0 is "Alle" and gives an empty filter, which lets every row through; tab 2 gives
  // kMandantTypCodes[1], "test".
  FTypFilter = ATab >= 1 && ATab <= 4 ? QLatin1String(kMandantTypCodes[ATab - 1]) : QString();
  MandantenFiltern();
}

void TfrmMandantenVerwaltung::MandantenFiltern()
{
  FGezeigt.clear();
  // Copies the matching rows into FGezeigt, so a position in the grid is not an index into FRows
  // or FIds. AusgewaehlteMandantId therefore searches FRows by number instead of using the
  // selected position.
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FTypFilter.isEmpty() || FTypen.value(int(i)).compare(FTypFilter, Qt::CaseInsensitive) == 0)
      FGezeigt.push_back(FRows[i]);
  FSearch->SetRows(FGezeigt);
  FInfo->setText(ERPTextFmt(QStringLiteral("%d Mandant(en)   |   aktuell: %s"), {int(FGezeigt.size()), ERPMandantAnzeige()}));
}

// The grid hands back only cell texts, not an id, so the tenant number is the way back to the
// loaded row and its id. Returns an empty id when nothing is selected or no loaded row has that
// number.
QString TfrmMandantenVerwaltung::AusgewaehlteMandantId() const
{
  const QStringList werte = FSearch->SelectedValues();
  if (werte.isEmpty())
    return {};
  const QString nummer = MandantZelle(werte, "tenant_number");
  // Two tenants with the same number: the first loaded one is meant.
  for (size_t i = 0; i < FRows.size(); ++i)
    if (MandantZelle(FRows[i], "tenant_number") == nummer)
      return FIds.value(int(i));
  return {};
}

void TfrmMandantenVerwaltung::MandantOeffnen()
{
  const QString id = AusgewaehlteMandantId();
  if (id.isEmpty()) {
    MandantHinweis(ERPText(QStringLiteral("Bitte einen Mandanten auswählen.")));
    return;
  }
  if (id.compare(ERPMandantId, Qt::CaseInsensitive) == 0) {
    MandantHinweis(ERPText(QStringLiteral("Dieser Mandant ist bereits geöffnet.")));
    return;
  }
  // The locks are released while the old tenant is still the open one. The callback and the
  // closing come only after a successful switch; on failure the dialog stays open with the
  // message.
  ERPAlleEntsperren();
  QString fehler;
  if (!ERPMandantWechseln(id, fehler)) {
    MandantHinweis(ERPTextFmt(QStringLiteral("Mandantenwechsel fehlgeschlagen: %s"), {fehler}));
    return;
  }
  if (FOnGewechselt)
    FOnGewechselt();
  done(mrOk);
}

void TfrmMandantenVerwaltung::EinstellungenKlick()
{
  QString id = AusgewaehlteMandantId();
  // Without a selection the settings of the currently open tenant are meant, so no hint is needed
  // here, unlike in the other handlers.
  if (id.isEmpty())
    id = ERPMandantId;
  if (FOnEinstellungen)
    FOnEinstellungen(id);
  done(mrOk);
}

void TfrmMandantenVerwaltung::NeuKlick()
{
  // An empty id means that nothing was created, for instance because the input was cancelled, so
  // the list needs no reload.
  if (!ERPNeuenMandantAnlegen().isEmpty())
    MandantenLaden();
}

void TfrmMandantenVerwaltung::LoeschenKlick()
{
  const QString id = AusgewaehlteMandantId();
  if (id.isEmpty()) {
    MandantHinweis(ERPText(QStringLiteral("Bitte einen Mandanten auswählen.")));
    return;
  }
  // The open tenant is refused before the question is asked, since the program is still working in
  // it.
  if (id.compare(ERPMandantId, Qt::CaseInsensitive) == 0) {
    MandantHinweis(ERPText(QStringLiteral("Der aktuell geöffnete Mandant kann nicht gelöscht werden.")));
    return;
  }
  if (!ERPFrageDialog(ERPText(QStringLiteral("Frage")),
                      ERPText(QStringLiteral("Mandanten wirklich löschen? Die Daten bleiben als gelöscht markiert erhalten "
                                             "(kein physisches Löschen).")),
                      ERPText(QStringLiteral("Ja")), ERPText(QStringLiteral("Nein"))))
    return;
  try {
    // The row version sent is the one read when the list was loaded; when the service answers
    // false, the user is told that the record has changed meanwhile. The id comes from FIds
    // itself, so indexOf finds its position and with it the matching version.
    if (!ERPMandantService()->Loeschen(id, FRowVersions.value(FIds.indexOf(id))))
      MandantHinweis(ERPText(QStringLiteral("Löschen nicht möglich (Datensatz wurde zwischenzeitlich geändert).")));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Löschen fehlgeschlagen")), e);
  }
  // Reloads after a failure too, so that another attempt uses the current row version.
  MandantenLaden();
}

void TfrmMandantenVerwaltung::TypAendernKlick()
{
  const QString id = AusgewaehlteMandantId();
  if (id.isEmpty()) {
    MandantHinweis(ERPText(QStringLiteral("Bitte einen Mandanten auswählen.")));
    return;
  }
  // The default is the number of the present type, 3 for "archive", or 0 when the code is unknown,
  // which is not accepted as an answer if it is left unchanged.
  const QString vorgabe = QString::number(MandantTypNummer(FTypen.value(FIds.indexOf(id))));
  const QString titel = ERPText(QStringLiteral("Mandantentyp ändern"));
  const QString frage =
      ERPText(QStringLiteral("1 = Produktivmandant, 2 = Testmandant, 3 = Archivmandant, 4 = Vorlagemandant"));
  QString antwort;
  bool ok = false;
  if (ERPMandantTypEingabe)
    ok = ERPMandantTypEingabe(titel, frage, vorgabe, antwort);
  else
    antwort = QInputDialog::getText(this, titel, frage, QLineEdit::Normal, vorgabe, &ok);
  // Cancelling sends nothing: resending the current type would change nothing anyway.
  if (!ok)
    return;
  bool zahl = false;
  int n = antwort.trimmed().toInt(&zahl);
  if (!zahl)
    n = 0;
  // Anything but 1 to 4 ends here without a message and without a call to the service. An input of
  // " 2 " is trimmed to 2 and becomes kMandantTypCodes[1], "test"; "abc" counts as 0 and "7" is
  // out of range.
  if (n < 1 || n > 4)
    return;
  try {
    if (!ERPMandantService()->TypAendern(id, QLatin1String(kMandantTypCodes[n - 1])))
      MandantHinweis(ERPText(QStringLiteral("Typ konnte nicht geändert werden.")));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Typ ändern fehlgeschlagen")), e);
  }
  MandantenLaden();
}

void TfrmMandantenVerwaltung::ListeDruckenKlick() { MandantHinweis(ERPText(QStringLiteral("Listendruck ist in Vorbereitung."))); }

// ---------------------------------------------------------------------------------------------
TfrmNeuerMandant::TfrmNeuerMandant(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmNeuerMandant"));
  setWindowTitle(ERPText(QStringLiteral("Neuer Mandant")));
  resize(500, 410);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false)->SetCancel(true);
  // Ok carries mrNone, because NeuerMandantOk decides whether the dialog closes: it calls
  // done(mrOk) only once the tenant has been created.
  TERPDialogKnopf *ok = DialogKnopf(leiste, QStringLiteral("Ok"), mrNone, 110, false, [this](QObject *) { NeuerMandantOk(); });
  ok->setDefault(true);

  auto *flaeche = new QWidget(this);
  SetAlign(flaeche, TAlignLayout::Client);
  auto ueberschrift = [flaeche](const char *AText, int ATop) {
    auto *l = new QLabel(ERPText(QString::fromUtf8(AText)), flaeche);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setGeometry(12, ATop, 460, 20);
  };
  // Places a right-aligned caption and its input field on one line at fixed coordinates. The
  // inputs are created without a parent, and setParent hands them to flaeche, which then deletes
  // them.
  auto zeile = [flaeche](const char *ACaption, int ATop, QWidget *AEingabe, int ABreite) {
    auto *l = new QLabel(ERPText(QString::fromUtf8(ACaption)), flaeche);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(16, ATop + 4, 150, 20);
    AEingabe->setParent(flaeche);
    AEingabe->setGeometry(176, ATop, ABreite, 26);
  };
  ueberschrift("Mandant neu", 12);
  edNummer = new QLineEdit;
  zeile("Nummer", 36, edNummer, 90);
  edName = new QLineEdit;
  zeile("Name", 66, edName, 300);
  edFirma = new QLineEdit;
  zeile("Firma", 96, edFirma, 300);
  cbLand = new QComboBox;
  cbLand->addItems({QStringLiteral("DE"), QStringLiteral("AT"), QStringLiteral("CH"), QStringLiteral("FR"), QStringLiteral("IT"),
                    QStringLiteral("NL"), QStringLiteral("ES")});
  cbLand->setCurrentIndex(0);
  zeile("Land", 126, cbLand, 300);
  cbTyp = new QComboBox;
  // Filled in the order of the type arrays, since NeuerMandantOk uses the current index directly
  // to pick the code.
  for (const char *t : kMandantTypTexte)
    cbTyp->addItem(ERPText(QLatin1String(t)));
  cbTyp->setCurrentIndex(0);
  zeile("Mandantentyp", 156, cbTyp, 300);
  ueberschrift("Daten übernehmen von Mandant", 196);
  cbVorlage = new QComboBox;
  zeile("Nummer", 220, cbVorlage, 300);
  ueberschrift("Währung", 260);
  edWaehrung = new QLineEdit(QStringLiteral("EUR"));
  zeile("Währung", 284, edWaehrung, 90);

  // Template tenants; a failing list leaves the choice empty.
  try {
    std::unique_ptr<TERPZeilenArray> zeilen = ERPMandantService()->ListeMandanten();
    for (int i = 0; zeilen && i < zeilen->Count(); ++i) {
      const QStringList z = zeilen->GetItems(i)->Zellen().split(QLatin1Char('\t'));
      if (MandantZelle(z, "tenant_type").compare(QLatin1String("template"), Qt::CaseInsensitive) == 0)
        cbVorlage->addItem(MandantZelle(z, "tenant_number") + QStringLiteral("  ") + MandantZelle(z, "name"));
    }
  } catch (...) {
  }
  // The first template is the default, replaced by one whose text starts with "SKR03" if there is
  // any. The loop runs on after a hit, so the last such entry is chosen.
  if (cbVorlage->count() > 0) {
    cbVorlage->setCurrentIndex(0);
    for (int i = 0; i < cbVorlage->count(); ++i)
      if (cbVorlage->itemText(i).startsWith(QLatin1String("SKR03")))
        cbVorlage->setCurrentIndex(i);
  }
}

void TfrmNeuerMandant::NeuerMandantOk()
{
  const QString nummer = edNummer->text().trimmed(), name = edName->text().trimmed();
  // Only number and name are required here; company and currency are passed on even when empty.
  if (nummer.isEmpty()) {
    MandantHinweis(ERPText(QStringLiteral("Bitte eine Mandantennummer eingeben.")));
    return;
  }
  if (name.isEmpty()) {
    MandantHinweis(ERPText(QStringLiteral("Bitte einen Namen eingeben.")));
    return;
  }
  // Takes the part before the double space, so "SKR03  Muster" gives "SKR03". With no template in
  // the list the index is -1 and an empty number is sent.
  const QString vorlage = cbVorlage->currentIndex() >= 0 ? cbVorlage->currentText().section(QStringLiteral("  "), 0, 0).trimmed() : QString();
  const QString typ = cbTyp->currentIndex() >= 0 ? QLatin1String(kMandantTypCodes[cbTyp->currentIndex()]) : QStringLiteral("production");
  const QString land = cbLand->currentIndex() >= 0 ? cbLand->currentText() : QStringLiteral("DE");
  try {
    FNeueId = ERPMandantService()->NeuerMandant(nummer, name, edFirma->text().trimmed(), land, typ, vorlage,
                                                edWaehrung->text().trimmed());
    done(mrOk);
  } catch (const std::exception &e) {
    // The dialog stays open with its input, so the user can correct it and try again.
    ERPFehlerZeigen(ERPText(QStringLiteral("Mandant konnte nicht angelegt werden")), e);
  }
}

// ---------------------------------------------------------------------------------------------
void ERPMandantenVerwaltungZeigen(TMandantWechselEvent ANachWechsel, TMandantEinstellungenEvent AEinstellungen)
{
  if (!ERPAngemeldet) {
    MandantHinweis(ERPText(QStringLiteral("Die Mandantenverwaltung ist nur mit Server-Anmeldung verfügbar.")));
    return;
  }
  // The callbacks are set before exec, which blocks until the dialog is closed. They run from the
  // button handlers while the dialog still exists, before its done(mrOk).
  auto f = std::make_unique<TfrmMandantenVerwaltung>();
  f->FOnGewechselt = std::move(ANachWechsel);
  f->FOnEinstellungen = std::move(AEinstellungen);
  f->MandantenLaden();
  f->exec();
}

// Returns the id the service gave the new tenant, or an empty string without a login or after
// cancelling. NeuKlick relies on this to decide about reloading.
QString ERPNeuenMandantAnlegen()
{
  if (!ERPAngemeldet) {
    MandantHinweis(ERPText(QStringLiteral("Neue Mandanten können nur mit Server-Anmeldung angelegt werden.")));
    return {};
  }
  auto f = std::make_unique<TfrmNeuerMandant>();
  if (f->exec() == mrOk)
    return f->FNeueId;
  return {};
}
