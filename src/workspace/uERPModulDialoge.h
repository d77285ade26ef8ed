#pragma once
// The dialogs the workspace's data hooks open for the masks, and the procedures behind those
// hooks that belong to them:
//   TERPLookupDialog   maintenance of a lookup table: a whole module frame in a dialog
//   TERPGridDialog     the child rows of one parent record in a read-only table
//   TERPGridRowDialog  one row of the grid dialog as labelled inputs
// Every write goes through the record-writing hooks of the controls' base unit, which raise an
// Exception with the reason when the write fails; the dialogs show that reason and keep what the
// user typed, so no edit is lost unseen. All three live for one modal run (exec) and are freed by
// their callers. UI thread only.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/uERPModules.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QTableWidget;
class TERPDialogKnopf;
class TFrameERPModul;

// ---------------------------------------------------------------------------------------------
class TERPLookupDialog : public QDialog {
public:
  explicit TERPLookupDialog(const TERPModulDef &ADef, QWidget *AParent = nullptr);
  static std::unique_ptr<TERPLookupDialog> ErzeugeFuer(const TERPModulDef &ADef);

  TFrameERPModul *Frame() const { return FFrame; }
  QPushButton *BtnNeu() const { return FBtnNeu; }
  QPushButton *BtnBearbeiten() const { return FBtnBearbeiten; }
  QPushButton *BtnLoeschen() const { return FBtnLoeschen; }
  QPushButton *BtnAktualisieren() const { return FBtnAktualisieren; }
  QPushButton *BtnZurListe() const { return FBtnZurListe; }
  TERPDialogKnopf *BtnSpeichern() const { return FBtnSpeichern; }
  TERPDialogKnopf *BtnSchliessen() const { return FBtnSchliessen; }

  void KnoepfeAktualisieren();
  // Escape, the title bar and "Schließen": the dialog closes only once the frame has left the
  // mask (unsaved changes asked for, a provisional record saved or deleted).
  void reject() override;

private:
  bool MaskeVerlassen();

  TFrameERPModul *FFrame = nullptr;
  QPushButton *FBtnNeu = nullptr;
  QPushButton *FBtnBearbeiten = nullptr;
  QPushButton *FBtnLoeschen = nullptr;
  QPushButton *FBtnAktualisieren = nullptr;
  QPushButton *FBtnZurListe = nullptr;
  TERPDialogKnopf *FBtnSpeichern = nullptr;
  TERPDialogKnopf *FBtnSchliessen = nullptr;
};

// ---------------------------------------------------------------------------------------------
class TERPGridDialog : public QDialog {
public:
  TERPGridDialog(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                 const QString &AGridSpalten, QWidget *AParent = nullptr);
  static std::unique_ptr<TERPGridDialog> ErzeugeFuer(const QString &AModulId, const QString &AParentFeld,
                                                     const QString &AParentId, const QString &AGridSpalten);

  void GridNeuLaden();
  void NeuKlick();
  void BearbeitenKlick();
  void LoeschenKlick();

  QTableWidget *Grid() const { return FGrid; }
  QPushButton *BtnNeu() const { return FBtnNeu; }
  QPushButton *BtnBearbeiten() const { return FBtnBearbeiten; }
  QPushButton *BtnLoeschen() const { return FBtnLoeschen; }
  const QStringList &Spalten() const { return FSpalten; }
  const QVector<int> &Sichtbar() const { return FVisible; }
  const QStringList &RowIds() const { return FRowIds; }

private:
  int GewaehlteZeile() const;
  void ParentSetzen(QStringList &AZellen) const;

  QString FModulId, FParentFeld, FParentId, FGridSpalten;
  QTableWidget *FGrid = nullptr;
  QPushButton *FBtnNeu = nullptr;
  QPushButton *FBtnBearbeiten = nullptr;
  QPushButton *FBtnLoeschen = nullptr;
  QStringList FSpalten, FCaptions;
  QVector<int> FVisible;
  QStringList FRowIds;
  QVector<int32_t> FRowVers;
  QVector<QStringList> FRowZellen;
};

// ---------------------------------------------------------------------------------------------
class TERPGridRowDialog : public QDialog {
public:
  TERPGridRowDialog(const QStringList &AKeys, const QStringList &ACaptions, const QStringList &AValues,
                    const QString &AParentFeld, const QString &AModulId, QWidget *AParent = nullptr);
  static std::unique_ptr<TERPGridRowDialog> ErzeugeFuer(const QStringList &AKeys, const QStringList &ACaptions,
                                                        const QStringList &AValues, const QString &AParentFeld,
                                                        const QString &AModulId);

  // The row's values after editing, one per key.
  QStringList Zellen() const;
  // Runs with Zellen when OK is pressed; an exception it raises is shown and the dialog stays
  // open with the user's input. Empty: OK closes at once.
  std::function<void(const QStringList &AZellen)> OnUebernehmen;

  const QStringList &EditKeys() const { return FEditKeys; }
  QWidget *Eingabe(const QString &AKey) const;
  QScrollArea *Bereich() const { return FBereich; }
  TERPDialogKnopf *BtnOk() const { return FBtnOk; }
  void OkKlick();

private:
  QString WertVon(int AIndex) const;
  QStringList FilterWerte(const QString &AFilter) const;

  QString FModulId;
  QStringList FKeys, FValues;
  QStringList FEditKeys;
  QVector<QWidget *> FEdits;
  QScrollArea *FBereich = nullptr;
  TERPDialogKnopf *FBtnOk = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Procedures behind the workspace's hooks.

// Values a new record of AModulId under a parent starts with: the parent field with the parent
// id, and for tickets, their tasks, notes and times the logins and ticket numbers of the context.
void KontextVorgaben(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                     QStringList &AFelder, QStringList &AWerte);
// A provisional child record with the context presets; its id, empty when it was not created.
QString DatensatzEntwurfAnlegen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId);
// The lookup-table dialog for a module of the catalogue, modally; unknown modules do nothing.
void LookupVerwalten(const QString &AModulId);
// The grid dialog on the children of one parent, modally.
void GridDialogZeigen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                      const QString &AGridSpalten);
