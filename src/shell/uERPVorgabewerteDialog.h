#pragma once
// The default values of new records, per module: the user sets per field the value a new record
// of the module gets when the field is empty. They are stored as the tenant default
// "vorgabe.<modul>" (a JSON object of lower-case field key -> text); the server applies them,
// placeholders included, when a record is created. Secret fields are not offered.
#include <QDialog>
#include <QMap>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

class TERPVorgabewerteDialog : public QDialog {
public:
  explicit TERPVorgabewerteDialog(QWidget *AOwner = nullptr);

  // The stored text of the working copy: keys ascending, blank values left out, pure ASCII with
  // \u escapes; empty when no field has a value.
  QString WerteAlsJson() const;
  // Stores the current module's values; true on success (also when no module is shown). A value
  // its column cannot take (a number or date column by type) refuses the save with a box.
  bool VorgabenSpeichern();
  // Asks about unsaved changes; true when the caller may go on.
  bool AenderungenKlaeren();
  // Empties every value of the current module after asking (stored only by "Speichern").
  void AlleLeeren();
  // Applies the filter field's text to the grid.
  void FilterAnwenden();

  QListWidget *Liste() const { return FListe; }
  QLineEdit *Filter() const { return FFilter; }
  QTableWidget *Grid() const { return FGrid; }
  QLabel *Status() const { return FStatus; }
  const QStringList &ModulIds() const { return FModulIds; }
  QString Aktuell() const { return FAktuell; }
  const QMap<QString, QString> &Werte() const { return FWerte; }
  const QStringList &Keys() const { return FKeys; }
  bool Dirty() const { return FDirty; }

  void done(int AErgebnis) override;

private:
  void VorgabenLaden(const QString &AModul);
  void GridFuellen();
  void StatusAnzeigen();
  void ModulGewaehlt(int AZeile);
  void ZelleGeaendert(int AZeile, int ASpalte);
  // Colours the value cell of a row whose text the column cannot take, its reason as tooltip.
  void ZelleMarkieren(int AZeile);
  // The reason the first value of the module cannot be stored (its column to ASpalte), or empty.
  QString ErsterFehler(QString *ASpalte = nullptr) const;

  QListWidget *FListe = nullptr;
  QLineEdit *FFilter = nullptr;
  QTableWidget *FGrid = nullptr;
  QLabel *FHinweis = nullptr;
  QLabel *FStatus = nullptr;
  QStringList FModulIds;
  QString FAktuell;
  QMap<QString, QString> FWerte; // ordered by key: the stored text's member order
  QStringList FKeys;
  QString FFilterText;
  bool FDirty = false;
  bool FLaden = false;
};

// The save question of the dialog; empty: ERPAuswahlDialog. Answers the chosen index
// (0 "Speichern", 1 "Verwerfen", 2 "Abbrechen").
extern std::function<int(const QString &ATitel, const QString &AText, const QStringList &AOptionen, int AStandard)>
    ERPVorgabewerteAuswahl;

// The shell's VorgabewerteZeigen: the dialog, modal, when signed in to a server; otherwise an
// information box.
void ERPVorgabewerteZeigen();
