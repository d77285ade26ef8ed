#pragma once
// The sales pipeline of the CRM window: the opportunities of "crm_chancen" as cards on a kanban
// board with one column per stage, column sums (total and weighted by each opportunity's own
// probability) and the totals of the open stages in a status line, a tool bar that filters by
// owner and switches to the module list of "crm_chancen". Dragging a card changes the stage on the
// server; a lost stage first asks for the reason, and without one nothing is sent. UI thread only.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"
#include "crm/uERPCrmDaten.h"

class QButtonGroup;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class TFrameERPModul;
class TKivERPKanban;

// Shows the loss-reason dialog instead of exec() while set (tests): answers the dialog's result.
extern std::function<int(QDialog &ADialog)> ERPCrmVerlustgrundAntwort;

class TERPCrmPipeline : public QWidget, public IKivERPThemeClient {
public:
  struct TChance {
    QString Id;
    QString Nummer;
    QString Titel;
    QString PartnerTyp;
    QString PartnerNr;
    QString PartnerName;
    QString Phase;
    QString Owner;
    QString Status; // lower case
    double Wahrscheinlichkeit = 0;
    double Betrag = 0;
    TDateTime Abschluss = 0;
    int Prioritaet = 0; // 0 .. 3
  };

  explicit TERPCrmPipeline(QWidget *AOwner = nullptr);
  ~TERPCrmPipeline() override;

  void Laden();
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  TFrameERPModul *AktiverModulFrame() const;
  std::function<void(QObject *Sender)> OnViewChanged;

  // The phase change of opportunity AIndex to APhase (asks the loss reason for a lost phase).
  bool PhaseAendern(int AIndex, const QString &APhase);
  // The owner filter in force: the user's login ("Meine"), an employee's, or empty (all).
  QString OwnerFilter() const;
  // A row of "crm_chancen" as the board reads it.
  static TChance ChanceAus(const TERPDatensatz &ASatz);

  // For owners and tests.
  TKivERPKanban *Kanban() const { return FKanban; }
  QLabel *SummenZeile() const { return FLblSumme; }
  QPushButton *KnopfMeine() const { return FBtnMeine; }
  QPushButton *KnopfAlle() const { return FBtnAlle; }
  QPushButton *KnopfBoard() const { return FBtnBoard; }
  QPushButton *KnopfListe() const { return FBtnListe; }
  QComboBox *Mitarbeiter() const { return FCbMitarbeiter; }
  const QVector<TChance> &Chancen() const { return FChancen; }
  const TERPCrmPhasen &Phasen() const { return FPhasen; }
  QMenu *Menu() const { return FMenu; }
  void MenuOeffnen(const QString &AId, const QPoint &APos);
  void KarteBewegt(const QString &AId, const QString &AToKey, bool &AAllow);

private:
  void BoardAufbauen();
  void SummenAktualisieren();
  void ListeZeigen();
  void BoardZeigen();
  void FilterGeaendert();
  bool VerlustgrundFragen(const TChance &AChance, QString &ACode);
  int ChanceIndex(const QString &AId) const;
  void Markieren(bool AGewonnen);

  QWidget *FLeiste = nullptr;
  QPushButton *FBtnMeine = nullptr;
  QPushButton *FBtnAlle = nullptr;
  QPushButton *FBtnBoard = nullptr;
  QPushButton *FBtnListe = nullptr;
  QComboBox *FCbMitarbeiter = nullptr;
  QStringList FMitarbeiter;
  QLabel *FLblSumme = nullptr;
  QPushButton *FBtnNeu = nullptr;
  TKivERPKanban *FKanban = nullptr;
  QWidget *FListeHuelle = nullptr;
  TFrameERPModul *FListe = nullptr;
  QString FListeFilter;
  TERPCrmPhasen FPhasen;
  QVector<TChance> FChancen;
  TKivERPThemePalette FPalette;
  bool FStumm = false;
  QMenu *FMenu = nullptr;
  QString FMenuId;
  QButtonGroup *FGruppeFilter = nullptr;
  QButtonGroup *FGruppeAnsicht = nullptr;
};
