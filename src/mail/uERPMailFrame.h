#pragma once
// The mail workspace the main window opens for the module "posteingang": the mailbox tree with
// its counters on the left, search field and unread filter above the list, the mail view
// composite (list and reading pane) and a status footer. It owns one mail binding on its view
// and turns tree, search and filter choices into the binding's filters. Its parts can be
// rearranged through the mask designer under the layout name "posteingang"; the user's panel
// widths are kept as user settings and win over the layout.
//
// UI thread only; the one server call of its own (the mailbox list) runs as a binding job on
// the second mail channel.
#include <QPointer>
#include <QString>
#include <QVector>

#include "controls/uERPDetailLayout.h"
#include "mail/uERPMailBaum.h"
#include "shell/uERPNachbarDienste.h"

class QLabel;
class QTreeWidgetItem;
class TERPMailBindung;
class TKivERPEdit;
class TKivERPMailView;
class TMailFilter;
class TMailTree;

// The five workspace elements of the built-in layout.
TERPFieldLayoutArray MailStandardDesign();
// True when at least one element is one of the five workspace kinds (ignoring case).
bool IstMailDesign(const TERPFieldLayoutArray &ALayout);

class TFrameERPMail : public TERPMailArbeitsplatz {
public:
  explicit TFrameERPMail(QWidget *AOwner);
  ~TFrameERPMail() override;

  // --- what the main window drives
  void EinstellungenSichern() override;
  void DesignLaden();
  void DesignAnwenden(const TERPFieldLayoutArray &ALayout);
  void OeffneDesigner() override;
  bool DarfDesignen() const override;
  void Init(const QString &AStatus) override;
  void MailAnzeigen(const QString &AId) override;
  void Aktualisieren() override;
  void Hinweis(const QString &AText) override;
  QString AktuelleMailId() const override;
  QString AktuellesTicketId() const override;
  QString AktuellerStatus() const;
  bool HatExterneBilder() const;
  bool AktuellGelesen() const override;
  bool AktuellIgnoriert() const override;
  bool AktuellLoeschbar() const override;
  void TicketAnlegen() override;
  void TicketOeffnen() override;
  void Ignorieren() override;
  void GelesenUmschalten() override;
  void BilderLaden();
  void Loeschen() override;
  // The CRM links of the current mail (nothing without one).
  void PartnerZuordnen();
  void PartnerZuordnungLoesen();
  void AktivitaetAusMail();
  void ChanceAusMail();

  // --- the mailbox tree
  // Asks the server for the mailboxes (a binding job) and fills the tree with the answer.
  void BaumLaden();
  // Takes over a `Postfaecher` answer: counters in place when the same mailboxes come in the
  // same order, else a full rebuild that selects the folder of the binding's filters again.
  void BaumFuellen(const QString &AJson);
  // Tree, search, filter and drops as the user's hand would drive them.
  void OrdnerGewaehlt();
  void SucheAusfuehren();
  void FilterGewechselt();
  // A mail dropped at a screen position: on "Posteingang" or "Ignoriert" of a mailbox it gets
  // that status; anywhere else nothing happens.
  void MailAbgelegt(const QString &AMailId, const QPointF &AScreenPos);
  void FussAktualisieren();

  // --- parts, for the main window's tours and the tests
  TMailTree *Baum() const { return FTree; }
  TKivERPEdit *Suche() const { return FSuche; }
  TMailFilter *Filter() const { return FFilter; }
  QWidget *FilterZeile() const { return FFilterZeile; }
  TKivERPMailView *View() const { return FView; }
  QLabel *Fuss() const { return FFuss; }
  QWidget *Links() const { return FLinks; }
  QWidget *Trenner() const { return FTrenner; }
  QWidget *Mitte() const { return FMitte; }
  TERPMailBindung *Bindung() const { return FBindung; }
  const QVector<TERPMailKonto> &Konten() const { return FInhalt.Konten(); }
  const TERPFieldLayoutArray &Design() const { return FDesign; }
  bool BaumWirdGefuellt() const { return FBaumWirdGefuellt; }
  // How many full tree builds ran (the counter-only update adds none).
  int BaumAufbauten() const { return FBaumAufbauten; }
  // The "Posteingang" folder node of a mailbox id ("*" for all mailboxes); null when absent.
  QTreeWidgetItem *PosteingangKnoten(const QString &AKontoId) const { return FInhalt.PosteingangKnoten(AKontoId); }

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  void BreitenLaden();
  void BaumBreiteMerken();
  void ListeBreiteMerken();
  void FarbenAnwenden();

  QWidget *FLinks = nullptr;
  TMailTree *FTree = nullptr;
  QWidget *FTrenner = nullptr;
  QWidget *FMitte = nullptr;
  TKivERPEdit *FSuche = nullptr;
  QWidget *FFilterZeile = nullptr;
  TMailFilter *FFilter = nullptr;
  TKivERPMailView *FView = nullptr;
  QLabel *FFuss = nullptr;
  TERPFieldLayoutArray FDesign;
  TERPMailBindung *FBindung = nullptr;
  TERPMailBaumInhalt FInhalt{nullptr};
  bool FBaumWirdGefuellt = false;
  int FBaumAufbauten = 0;
  bool FBreitenGeladen = false;
  qreal FZugStart = -1;
  int FZugBreite = 0;
};
