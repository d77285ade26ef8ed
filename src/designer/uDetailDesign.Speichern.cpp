// Collecting the design and saving it: a new inactive version on the server, activated at once on
// request, or offline the local layout file; choosing and loading a stored version; closing with
// unsaved changes.
#include "designer/uDetailDesign.h"

#include <QDialog>
#include <QListWidget>

#include <exception>
#include <memory>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "designer/uMaskenVersionen.h"
#include "designer/uTabellenDesigner.h"
#include "mask/uERPMaskenSkript.h"

TERPDesign TfrmDetailDesign::SammleDesign()
{
  // The script has to be taken over and tidied before anything is collected:
  // LeereRoutinenEntfernen changes the script and also the event links of mask and fields, so
  // collecting earlier would store links to routines that are gone.
  SkriptUebernehmen();
  LeereRoutinenEntfernen();
  TERPDesign d;
  d.Felder = FelderSammeln();
  d.Skript = FSkript;
  d.Ereignisse = FMaskenEreignisse;
  return d;
}

// Drops empty routines from the script and then clears the event links that name them. Links sit
// in three places, the mask events, the working layout FDesign and the items on the surface, and a
// link left in one of them would refer to a routine that no longer exists.
void TfrmDetailDesign::LeereRoutinenEntfernen()
{
  if (FSkript.trimmed().isEmpty())
    return;
  // The removal works on a copy, so FSkript and the editor stay untouched when there is nothing to
  // remove.
  QString skript = FSkript;
  QStringList namen;
  if (!ERPSkriptLeereRoutinenEntfernen(skript, namen) || namen.isEmpty())
    return;
  FSkript = skript;
  SkriptInEditor(FSkript);
  const auto loesen = [&namen](QString &AEreignisse, const auto &ANamenTabelle) {
    for (const QString &routine : namen)
      for (const char *e : ANamenTabelle) {
        const QString ereignis = QString::fromLatin1(e);
        // Routine names are compared without regard to case, so a link "feldpruefen" is cleared
        // when "FeldPruefen" was removed.
        if (QString::compare(EreignisWert(AEreignisse, ereignis), routine, Qt::CaseInsensitive) == 0)
          EreignisSetzen(AEreignisse, ereignis, QString());
      }
  };
  loesen(FMaskenEreignisse, ERPMaskenEreignisNamen);
  for (TERPFieldLayout &l : FDesign)
    loesen(l.Ereignisse, ERPFeldEreignisNamen);
  for (TItem &i : FItems)
    loesen(i.Layout.Ereignisse, ERPFeldEreignisNamen);
  EreignisseZeigen(QString());
}

// AAktivieren counts only when logged in; offline the design goes to the local layout either way.
// An exception ends in the error message, and if it came from the saving call itself, FGeaendert
// is still set and closing keeps asking.
void TfrmDetailDesign::SpeichernAlsVersion(bool AAktivieren)
{
  // A read-only designer does not even collect.
  if (FNurLesen) {
    ERPInfoDialog(ERPText(QStringLiteral("Speichern")),
                  ERPTextFmt(QStringLiteral("Die Maske wird gerade von %s bearbeitet - Speichern ist nicht möglich."), {FSperrWer}));
    return;
  }
  SkriptUebernehmen();
  TERPDesign design = SammleDesign();
  const QString json = DesignZuJson(design);
  try {
    if (ERPAngemeldet) {
      const QString id = ERPDesignService()->SpeichereVersion(FDef.Id, FEditDesignId, json, QString());
      // The returned id becomes the working version: the activation below uses it, and the next
      // save passes it along again.
      if (!id.isEmpty())
        FEditDesignId = id;
      // Cleared before the activation, because the version is stored by then; a refused or failed
      // activation leaves no unsaved changes behind.
      FGeaendert = false;
      if (AAktivieren) {
        // A version the server did not activate is not in force: no reload, no callback.
        if (!ERPDesignService()->Aktivieren(FEditDesignId)) {
          Hinweisen(ERPText(QStringLiteral("Version gespeichert, aber nicht aktiviert.")));
          return;
        }
        ERPDesignAktualisieren(FDef.Id);
        if (FOnGespeichert)
          FOnGespeichert();
        Hinweisen(ERPText(QStringLiteral("Version gespeichert und aktiviert - die Maske gilt jetzt für alle.")));
      } else {
        Hinweisen(ERPText(QStringLiteral("Als neue Version gespeichert (nicht aktiv). Aktivieren: \"Speichern und aktivieren\" "
                                         "oder Datei > Versionen und Rollen.")));
      }
    } else {
      design = SammleDesign();
      DesignSpeichern(FDef.Id, design);
      FGeaendert = false;
      if (FOnGespeichert)
        FOnGespeichert();
      Hinweisen(ERPText(QStringLiteral("Lokal gespeichert (offline).")));
    }
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Speichern fehlgeschlagen")), E);
  }
}

// Builds one list line from tab-separated cells: "3", "Test", "Standard", "1" become "v3  -  Test
// -  Standard  [AKTIV]". With fewer than four cells the raw text is shown instead.
QString TfrmDetailDesign::VersionZeilenText(const TERPZeile &AZeile)
{
  const QStringList s = AZeile.Zellen().split(QLatin1Char('\t'));
  if (s.size() < 4)
    return AZeile.Zellen();
  const QString name = s[1].isEmpty() ? ERPText(QStringLiteral("(ohne Namen)")) : s[1];
  // The fourth cell is the server's active flag; the third already names the standard version.
  const QString aktiv = s[3] == QLatin1String("1") ? QStringLiteral("  [AKTIV]") : QString();
  // The four texts go in with a single arg call, so a version name that itself contains "%3" is
  // not taken for a placeholder.
  return QStringLiteral("v%1  -  %2  -  %3%4").arg(s[0], name, s[2], aktiv);
}

// Returns true only when the dialog was accepted with an entry selected that has a non-empty id.
// Both outputs are emptied first, so offline, on a load error or on cancel the caller finds no
// stale values.
bool TfrmDetailDesign::VersionWaehlen(QString &AId, QString &AText)
{
  AId.clear();
  AText.clear();
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Versionsbearbeitung ist nur mit Server-Anmeldung möglich.")));
    return false;
  }
  std::unique_ptr<TERPZeilenArray> zeilen;
  try {
    zeilen = ERPDesignService()->ListeDesigns(FDef.Id);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Versionen laden fehlgeschlagen")), E);
    return false;
  }
  auto form = std::make_unique<QDialog>(this);
  form->setWindowTitle(ERPText(QStringLiteral("Version zum Bearbeiten wählen")));
  form->resize(480, 352);
  DialogFormVorbereiten(form.get());
  QWidget *leiste = DialogKnopfleiste(form.get());
  auto *liste = new QListWidget(form.get());
  // A null list counts as empty; the dialog then opens without entries and cannot yield a version.
  for (int i = 0; zeilen && i < zeilen->Count(); ++i) {
    const TERPZeile *z = zeilen->GetItems(i);
    auto *item = new QListWidgetItem(VersionZeilenText(*z), liste);
    // The id travels with the entry as user data, since the visible line does not contain it.
    item->setData(Qt::UserRole, z->Id());
  }
  DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), 2, 120, false)->SetCancel(true);
  TERPDialogKnopf *ok = DialogKnopf(leiste, ERPText(QStringLiteral("Bearbeiten")), QDialog::Accepted, 120, false);
  ok->setDefault(true);
  KnopfleisteAnordnen(leiste);
  liste->setGeometry(DialogArbeitsbereich(form.get()).toRect().adjusted(8, 8, -8, -8));
  if (form->exec() != QDialog::Accepted || !liste->currentItem())
    return false;
  AId = liste->currentItem()->data(Qt::UserRole).toString();
  AText = liste->currentItem()->text();
  return !AId.isEmpty();
}

void TfrmDetailDesign::VersionBearbeiten()
{
  QString id, text;
  if (VersionWaehlen(id, text))
    VersionLaden(id, text);
}

// Text is fetched, checked and parsed before any member changes, so each early return leaves the
// design being edited, its id and its undo history as they were.
bool TfrmDetailDesign::VersionLaden(const QString &AId, const QString &AText)
{
  QString json;
  try {
    json = ERPDesignService()->GetVersion(AId);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Version laden fehlgeschlagen")), E);
    return false;
  }
  if (json.trimmed().isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Diese Version enthält (noch) kein Design.")));
    return false;
  }
  TERPFieldLayoutArray felder;
  try {
    felder = FelderAusJson(json);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Version laden fehlgeschlagen")), E);
    return false;
  }
  LayoutMitSektionsmenu(felder);
  // From here on SpeichernAlsVersion hands this id to the server as the version being edited.
  FEditDesignId = AId;
  setWindowTitle(ERPText(QStringLiteral("Maskendesigner")) + QStringLiteral(" - ") + ERPText(FDef.Caption) + QStringLiteral("   [") +
                 AText + QLatin1Char(']'));
  // The undo and redo steps belong to the design being replaced; applied to the loaded version
  // they would bring back the former one.
  FUndo.clear();
  FRedo.clear();
  FGeaendert = false;
  DesignSetzen(felder);
  return true;
}

void TfrmDetailDesign::btnTabellenClick() { TabellenDesignerZeigen(this); }

void TfrmDetailDesign::btnVersionenClick()
{
  MaskenVersionenDialog(FDef.Id, FDef.Caption, nullptr);
}

void TfrmDetailDesign::btnCancelClick()
{
  // The question appears only with unsaved changes, and declining it leaves the designer open with
  // FGeaendert still set.
  if (FGeaendert &&
      !ERPFrageDialog(ERPText(QStringLiteral("Designer schließen")),
                      ERPText(QStringLiteral("Es gibt nicht gespeicherte Änderungen. Trotzdem schließen?")),
                      ERPText(QStringLiteral("Schließen")), ERPText(QStringLiteral("Zurück"))))
    return;
  // close() triggers the close event, so the flag is cleared first; a check of it there finds
  // nothing left to ask about.
  FGeaendert = false;
  close();
}
