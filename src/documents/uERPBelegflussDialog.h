#pragma once
// "Belegübernahmeoptionen": the tenant's transfer rules listed, created, edited, saved and reset.
// Every change goes to the server; the dialog keeps only the list it loaded and the edits of the
// rule on screen.
#include "core/uERPBelegfluss.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace kivBelege {

class TERPBelegflussDialog : public QDialog {
public:
  explicit TERPBelegflussDialog(QWidget *AParent = nullptr);

  // Loads the list and selects ACode (ignoring case), else the first entry.
  void ListeLaden(const QString &ACode = QString());
  // The rule on screen as the text the server receives.
  QString RegelText() const;
  // Saves the rule on screen; true on success (also when there is none).
  bool Speichern();
  void SpeichernKlick();
  void NeueRegel();
  void VorgabeWiederherstellen();
  void AlleAufVorgabe();
  void FeldHinzufuegen(QTableWidget *AGrid);

  QListWidget *Liste() const { return FListe; }
  QTabWidget *Tabs() const { return FTabs; }
  QTableWidget *KopfGrid() const { return FKopfGrid; }
  QTableWidget *PosGrid() const { return FPosGrid; }
  QLineEdit *Zeilentypen() const { return FZeilentypen; }
  QLineEdit *Name() const { return FName; }
  QCheckBox *Aktiv() const { return FAktiv; }
  QCheckBox *Nachfragen() const { return FNachfragen; }
  QComboBox *Mengenmodus() const { return FMengenmodus; }
  QPlainTextEdit *Skript() const { return FSkript; }
  int Aktuell() const { return FAktuell; }
  bool Dirty() const { return FDirty; }
  const TJson &Regeln() const { return FRegeln; }

  void reject() override;

private:
  void Auswahl(int AZeile);
  void RegelZeigen();
  void Geaendert();
  static void GridFuellen(QTableWidget *AGrid, const TJson *AListe, const QStringList &AVokabular);
  static TJson GridLesen(const QTableWidget *AGrid, const QStringList &AVokabular);

  TJson FRegeln;
  QListWidget *FListe = nullptr;
  QTabWidget *FTabs = nullptr;
  QTableWidget *FKopfGrid = nullptr, *FPosGrid = nullptr;
  QCheckBox *FPosUebernehmen = nullptr, *FBezug = nullptr, *FErledigen = nullptr, *FTexte = nullptr, *FNachfragen = nullptr,
            *FOeffnen = nullptr, *FAktiv = nullptr;
  QComboBox *FMengenmodus = nullptr, *FPreise = nullptr, *FDatum = nullptr;
  QLineEdit *FZeilentypen = nullptr, *FStatusZiel = nullptr, *FName = nullptr;
  QPlainTextEdit *FSkript = nullptr;
  QLabel *FHinweis = nullptr;
  int FAktuell = -1;
  bool FDirty = false;
  bool FLaden = false;
};

// The choice of one line (420 x 480): the index, or -1 when cancelled.
int ERPBelegflussWahl(const QString &ATitel, const QString &APrompt, const QStringList &AZeilen);
// Tests answer the choice here instead of the dialog (-1 for cancel).
extern std::function<int(const QString &APrompt, const QStringList &AZeilen)> ERPBelegflussWahlAntwort;
// How the rules dialog is shown; tests replace it. Empty: exec().
extern std::function<void(TERPBelegflussDialog &ADialog)> ERPBelegflussDialogAusfuehren;

// Opens the dialog (only with a server login).
void ERPBelegflussDialogZeigen();

} // namespace kivBelege
