#pragma once
// The designer's field palette ("Datenbankfelder", docked as "felder"): a filterable, lazily
// loaded tree of the designed module's fields and of the modules reachable through its relations.
// Users drag one or several nodes onto the design surface, click a node and then the surface, or
// double-click a node; what a node becomes on the mask is the designer's business.
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <functional>

#include "designer/uERPBeziehungen.h"

class QLabel;
class QLineEdit;

enum class TERPKnotenArt { kaModul, kaFeld, kaGruppe, kaBeziehung, kaNeuVerknuepfung };
enum class TERPKnotenGruppe { kgKeine, kgBezuege, kgDetails, kgVerknuepfungen };

class TERPFeldKnoten : public QTreeWidgetItem {
public:
  TERPKnotenArt FArt = TERPKnotenArt::kaGruppe;
  TERPKnotenGruppe FGruppe = TERPKnotenGruppe::kgKeine;
  QString FModul;
  QString FFeldKey, FFeldCaption;
  TERPBeziehung FBeziehung;
  int FTiefe = 0;
  QString FPfad;
  bool FGeladen = false;
  QString FBasisText;
  bool FMarkiert = false;
  bool FPlatzhalter = false; // the "…" child that only makes an expander show

  void TextSetzen();
  // The relation of the nearest ancestor that is a relation node.
  bool ElternBeziehung(TERPBeziehung &ABeziehung) const;
};

class TERPFeldBaum : public QTreeWidget {
public:
  explicit TERPFeldBaum(QWidget *AParent = nullptr);
  // All selected nodes in depth-first order.
  QList<TERPFeldKnoten *> GewaehlteKnoten() const;
  void NurWaehlen(TERPFeldKnoten *AKnoten);
};

using TERPKnotenEvent = std::function<void(TERPFeldKnoten *)>;
using TERPKnotenAbgelegtEvent = std::function<void(const QList<TERPFeldKnoten *> &, const QPoint &)>;
using TERPKnotenDoppelklickEvent = std::function<void(TERPFeldKnoten *, bool &)>;
using TERPKnotenMarkierer = std::function<bool(TERPFeldKnoten *)>;

class TfrmFelderPalette : public QWidget {
public:
  explicit TfrmFelderPalette(QWidget *AOwner = nullptr);

  void SetzeModul(const QString &AModul);
  void SetzeVerknuepfungen(const TERPBeziehungen &AListe);
  void KnotenLaden(TERPFeldKnoten *AKnoten);
  void MarkierungenAktualisieren();
  void FilterFokus();
  void FilterAnwenden();

  TERPFeldBaum *Baum() const { return FBaum; }
  QLineEdit *Filter() const { return FFilter; }
  QLabel *HinweisLabel() const { return FHinweis; }
  TERPFeldKnoten *Wurzel() const;
  QString Modul() const { return FModul; }

  TERPKnotenEvent FOnKnotenGewaehlt;
  TERPKnotenAbgelegtEvent FOnKnotenAbgelegt;
  TERPKnotenDoppelklickEvent FOnKnotenDoppelklick;
  TERPKnotenMarkierer FMarkierer;

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  void ModulKnotenFuellen(TERPFeldKnoten *AKnoten);
  void GruppeFuellen(TERPFeldKnoten *AKnoten);
  void GruppeAnlegen(TERPFeldKnoten *AEltern, TERPKnotenGruppe AGruppe, const QString &AText);
  void KnotenAusgeklappt(QTreeWidgetItem *AItem);

  QString FModul;
  TERPBeziehungen FZusatz;
  QPointer<TERPFeldBaum> FBaum;
  QLineEdit *FFilter = nullptr;
  QLabel *FHinweis = nullptr;
  TERPFeldKnoten *FZiehKnoten = nullptr;
  QPoint FZiehStart;
  bool FZieht = false;
  bool FDoppelklick = false;
  bool FWarGewaehlt = false;
  bool FLaedt = false;
};
