#pragma once
// The column chooser: a modal dialog in which the user picks the columns a list shows, their
// order, and the list's row height and font size. It only edits; the caller decides where the
// choice is stored (the module frame's list, the detail mask's grids, the mask designer).
#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "mask/uERPDetailFrame.h"

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QWidget;

// The list view options, stored as the short text "h=%d;f=%d". 0 means the list's standard.
struct TListenAnsicht {
  float Zeilenhoehe = 0;
  float Schriftgroesse = 0;

  // Both values rounded to whole numbers, half to even.
  QString ToText() const;
  // Resets both values, then reads the parts between semicolons: "h=<n>" and "f=<n>" (blanks
  // around a part or its number do not count), a later part winning; anything else is ignored.
  void FromText(const QString &AText);
};

// The chooser's answer, TSpaltenAuswahlErgebnis, is declared with the detail mask's hooks below.

class TfrmSpaltenAuswahl : public QDialog {
public:
  // AKeys: all column keys; ACaptions: their captions by position (a missing or empty caption
  // shows the key); AAusgewaehlt: the keys shown now; ADarfStandard: whether the user may store
  // the choice as the default for all users of the tenant.
  static TfrmSpaltenAuswahl *CreateDialog(const QString &AModulCaption, const QStringList &AKeys, const QStringList &ACaptions,
                                          const QStringList &AAusgewaehlt, const TListenAnsicht &AAnsicht, bool ADarfStandard);
  ~TfrmSpaltenAuswahl() override;

  TSpaltenAuswahlErgebnis Ergebnis() const { return FErgebnis; }
  // The shown keys in list order, the available keys in caption order.
  const QStringList &Rechts() const { return FRechts; }
  const QStringList &Links() const { return FLinks; }
  // The options as the two combo boxes give them.
  TListenAnsicht AnsichtLesen() const;

  QListWidget *ListeLinks() const { return FLbLinks; }
  QListWidget *ListeRechts() const { return FLbRechts; }
  QComboBox *BoxHoehe() const { return FCbHoehe; }
  QComboBox *BoxSchrift() const { return FCbSchrift; }
  QWidget *DropLinie() const { return FDropLinie; }

  // The buttons' commands (also reachable for callers that drive the dialog themselves).
  void Hinzufuegen();
  void Entfernen();
  void AlleHinzufuegen();
  void AlleEntfernen();
  void Auf();
  void Ab();
  void Uebernehmen();
  void AlsStandard();
  void Zuruecksetzen();

  // Insertion point of a drag over AListe at the pointer position APunkt (in the list's viewport);
  // -1 when the drag is refused. Shows the insertion mark there.
  int DragUeber(QListWidget *AQuelle, QListWidget *AListe, const QPoint &APunkt);
  void DragVerlassen();
  // Drops the entry AQuellIndex of AQuelle onto AZiel at the current insertion point; the move
  // itself runs queued, once the drop has finished.
  void DragAblegen(QListWidget *AQuelle, int AQuellIndex, QListWidget *AZiel);

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  TfrmSpaltenAuswahl(const QString &AModulCaption, const QStringList &AKeys, const QStringList &ACaptions,
                     const QStringList &AAusgewaehlt, const TListenAnsicht &AAnsicht, bool ADarfStandard);
  QString CaptionVon(const QString &AKey) const;
  void Fuellen();
  void EintragVerschieben(int AQuellIndex, int AZielIndex, bool AZielRechts, bool AQuelleLinks);
  void DragStarten(QListWidget *AListe);
  QListWidget *ListeVon(QObject *AObjekt) const;

  QHash<QString, QString> FCaption;
  QStringList FLinks;
  QStringList FRechts;
  QListWidget *FLbLinks = nullptr;
  QListWidget *FLbRechts = nullptr;
  QComboBox *FCbHoehe = nullptr;
  QComboBox *FCbSchrift = nullptr;
  TSpaltenAuswahlErgebnis FErgebnis = TSpaltenAuswahlErgebnis::saAbbruch;
  QWidget *FDropLinie = nullptr;
  QListWidget *FDropListe = nullptr;
  int FDropIndex = -1;
  QListWidgetItem *FDragItem = nullptr;
  QPoint FDragStart;
};

// Runs the chooser modally. For saUebernehmen and saAlsStandard AAusgewaehlt becomes the shown
// keys in their order and AAnsicht the chosen options; otherwise both stay untouched.
TSpaltenAuswahlErgebnis SpaltenAuswahlAusfuehren(const QString &AModulCaption, const QStringList &AKeys,
                                                 const QStringList &ACaptions, QStringList &AAusgewaehlt,
                                                 TListenAnsicht &AAnsicht, bool ADarfStandard);
