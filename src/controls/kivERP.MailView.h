#pragma once
// The mail list-and-message view: on the left a panel with the mail list, then a splitter, then
// the message pane with the header of the shown mail (sender avatar, subject, sender, recipients,
// date, info line, CRM partner chip, attachment strip), a bar for blocked external pictures and
// the HTML viewer. It shows "Wählen Sie eine E-Mail aus." until a mail is shown. The view holds
// no server logic: a binding (the mail workspace, the detail mask's ERPDetailMailAnsichtBinden)
// fills it and answers its events. The viewer never loads remote pictures of a mail; the binding
// fetches them itself and shows the mail again.
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "controls/uKivMailTypes.h"
#include "controls/uMailAttachmentStrip.h"
#include "html/pipeline/uHtmlViewerPipeline.h"

class QAction;
class QLabel;
class QMenu;
class TKivEmojiText;
class TKivERPMailListe;
class TMailSenderAvatar;
namespace kivHtml {
class THtmlViewer;
}

// One list row as the binding hands it in.
struct TKivERPMailItem {
  QString Id;
  QString Von;  // display name
  QString Betreff;
  QString Vorschau;
  double EmpfangenUtc = 0;  // TDateTime in UTC
  bool HatAnhaenge = false;
  bool Ungelesen = false;
  QString VonAdresse;
  int64_t GroesseBytes = 0;
  bool PartnerZeigen = false;
  QString PartnerTyp;
  QString PartnerNummer;
  QString PartnerName;
  bool operator==(const TKivERPMailItem &) const = default;
};
using TKivERPMailItems = std::vector<TKivERPMailItem>;

// The header of the shown mail; Datum and Info come as ready-made texts.
struct TKivERPMailKopf {
  QString Id;
  QString Betreff;
  QString Von;
  QString An;
  QString Cc;
  QString Datum;
  QString Info;
  QString VonAdresse;
  bool PartnerChip = false;  // show the partner row
  QString PartnerTyp;
  QString PartnerNummer;
  QString PartnerName;
  QString PartnerArt;  // translated partner kind
  bool operator==(const TKivERPMailKopf &) const = default;
};

using TKivERPMailNotifyEvent = std::function<void(QObject *Sender)>;
using TKivERPMailIdEvent = std::function<void(QObject *Sender, const QString &AId)>;
using TKivERPMailAttachmentEvent = std::function<void(QObject *Sender, const TMailAttachmentStripItem &AItem)>;
// AArt "sender" with the lower-case address, or "domain" with the lower-case domain.
using TKivERPMailVertrauenEvent = std::function<void(QObject *Sender, const QString &AArt, const QString &AWert)>;
using TKivERPMailLinkEvent = std::function<void(QObject *Sender, const QString &AHref)>;
using TKivERPMailSortEvent = std::function<void(QObject *Sender, TMailSortField AField, bool ADescending)>;
using TKivERPMailContextEvent = std::function<void(QObject *Sender, const QString &AId, QPointF AScreenPos)>;
using TKivERPMailDropEvent = std::function<void(QObject *Sender, const QString &AId, QPointF AScreenPos)>;
using TKivERPMailPartnerEvent =
    std::function<void(QObject *Sender, const QString &AId, bool AMenu, QPointF AScreenPos)>;

// A painted rectangle or circle of the header: fill (0 = none), a stroke of 1 (0 = none), solid or
// dashed, and a corner radius.
class TKivMailFlaeche : public QWidget {
public:
  explicit TKivMailFlaeche(QWidget *AOwner, bool AKreis = false, qreal ARadius = 0);
  void Setzen(QRgb AFuellung, QRgb AStrich, bool AGestrichelt = false);
  QRgb Fuellung() const { return FFuellung; }
  QRgb Strich() const { return FStrich; }
  bool Gestrichelt() const { return FGestrichelt; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  bool FKreis;
  qreal FRadius;
  QRgb FFuellung = 0;
  QRgb FStrich = 0;
  bool FGestrichelt = false;
};

class TKivERPMailView : public QWidget, public IKivERPThemeClient {
public:
  explicit TKivERPMailView(QWidget *AOwner = nullptr);
  ~TKivERPMailView() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  // --- the list
  // Empties the items and the list; the shown mail stays.
  void Clear();
  void SetItems(const TKivERPMailItems &AItems, bool AMehr);
  void AppendItems(const TKivERPMailItems &AItems, bool AMehr);
  void LoadMoreDone(bool AMehr);
  // Selects the row; a mail other than the shown one is reported as a user selection (OnSelect).
  bool SelectId(const QString &AId);
  bool SelectFirst();
  void SetUnread(const QString &AId, bool AUngelesen);
  bool UngelesenVon(const QString &AId) const;
  void UpdateVorschau(const QString &AId, const QString &AVorschau);
  QString VorschauVon(const QString &AId) const;
  // Removes every item with the id; forgets the shown mail when it is this one.
  bool RemoveId(const QString &AId);
  void UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer, const QString &AName,
                     const QString &AArt);
  // The mail in the header answers from the header, any other from its item.
  bool PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName) const;
  QString IdVonDragQuelle(QObject *ASource) const;
  void ListeAuswahlLoeschen();
  void ListeFokussieren();

  // --- the message pane
  void SetInfo(const QString &AInfo);
  // Viewer with a loading text; header, attachments and pictures bar hidden.
  void ShowLoading(const QString &AText);
  // Forgets the shown mail and shows AText in the empty label of the message pane.
  void ShowEmpty(const QString &AText);
  void ShowMessage(const TKivERPMailKopf &AKopf, const TMailAttachmentStripItems &AAnhaenge,
                   const kivHtml::THtmlPreparedDocument &ADoc, bool AExterneBilder);
  // The pictures bar while the binding fetches the blocked pictures.
  void SetImagesLoading(bool ALaeuft);
  // The width a mail is prepared for: the viewer's, at least 320.
  qreal ViewerBreite() const;

  // What a click on the pictures bar or its link does: the pictures menu below the link, or
  // OnLoadImages at once when nobody handles the menu's other entries.
  void BilderKlick();

  // --- properties
  // Width of the list panel in pixels; the list panel starts 560 wide.
  qreal ListeBreite() const;
  void SetListeBreite(qreal AWert);
  // List panel and splitter visible.
  bool ListeSichtbar() const { return FListeSichtbar; }
  void SetListeSichtbar(bool AWert);
  const TKivERPMailKopf &KopfDaten() const { return FKopfDaten; }
  qreal ListeScrollPos() const;
  void SetListeScrollPos(qreal AWert);
  TMailSortField SortFeld() const { return FSortFeld; }
  bool SortAbsteigend() const { return FSortAbsteigend; }
  int Count() const { return int(FItems.size()); }
  QString SelectedId() const { return FAktuelleId; }
  const TKivERPMailItems &Items() const { return FItems; }
  TKivERPMailListe *Liste() const { return FListe; }
  kivHtml::THtmlViewer *Viewer() const { return FViewer; }
  qreal KopfHoehe() const;
  // The attachment panel: 56 for one row of chips, one chip and gap more for every further row.
  qreal AnhangHoehe() const;

  // The parts, for owners and tests.
  QWidget *ListePanel() const { return FListePanel; }
  QWidget *ListeKopf() const { return FListeKopf; }  // owners put their own controls here
  QWidget *Splitter() const { return FSplitter; }
  QWidget *Rechts() const { return FRechts; }
  QWidget *Kopf() const { return FKopf; }
  TMailSenderAvatar *Avatar() const { return FAvatar; }
  TKivEmojiText *BetreffText() const { return FBetreff; }
  TKivEmojiText *AbsenderText() const { return FAbsender; }
  TKivEmojiText *EmpfaengerText() const { return FEmpfaenger; }
  TKivEmojiText *DatumText() const { return FDatum; }
  TKivEmojiText *InfoText() const { return FInfo; }
  QWidget *PartnerZeile() const { return FPartnerZeile; }
  TKivMailFlaeche *Chip() const { return FChip; }
  TKivMailFlaeche *ChipPunkt() const { return FChipPunkt; }
  TKivEmojiText *ChipText() const { return FChipText; }
  TKivEmojiText *ChipPfeil() const { return FChipPfeil; }
  TKivMailFlaeche *AnhangPanel() const { return FAnhangPanel; }
  TMailAttachmentStrip *Anhaenge() const { return FAnhaenge; }
  TKivMailFlaeche *BilderBalken() const { return FBilderBalken; }
  TKivEmojiText *BilderText() const { return FBilderText; }
  TKivEmojiText *BilderLink() const { return FBilderLink; }
  QLabel *Leer() const { return FLeer; }
  // The pictures menu once a click built it, else nullptr; its entries in order.
  QMenu *BilderMenu() const { return FBilderMenu; }
  QAction *MenuLaden() const { return FMenuLaden; }
  QAction *MenuEinstellungen() const { return FMenuEinstellungen; }
  QAction *MenuAbsender() const { return FMenuAbsender; }
  QAction *MenuDomaene() const { return FMenuDomaene; }
  QAction *MenuBrowser() const { return FMenuBrowser; }

  // --- events
  TKivERPMailIdEvent OnSelect;
  TKivERPMailNotifyEvent OnLoadMore;
  TKivERPMailAttachmentEvent OnOpenAttachment;
  TKivERPMailNotifyEvent OnLoadImages;
  TKivERPMailVertrauenEvent OnVertrauen;
  TKivERPMailNotifyEvent OnBilderEinstellungen;
  TKivERPMailNotifyEvent OnImBrowser;
  TKivERPMailLinkEvent OnLinkClick;
  TKivERPMailSortEvent OnSortChanged;
  TKivERPMailContextEvent OnItemContextMenu;
  // Double click on a list row that has an id.
  TKivERPMailIdEvent OnItemDblClick;
  TKivERPMailDropEvent OnItemDrop;
  // The list panel was resized (by the splitter, by SetListeBreite or by the layout).
  TKivERPMailNotifyEvent OnListeBreiteChanged;
  TKivERPMailPartnerEvent OnPartner;

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  // Reports a list width that differs from the last one reported. A hidden widget gets its
  // resize events only once shown, so the width is compared, not the events counted.
  void BreiteMelden();
  void AuswahlMelden(const QString &AId);
  void GroessenSpalte();
  void ChipAufbauen();
  void KopfHoeheSetzen();
  void PartnerKlick(bool AMenu);
  void BilderMenuAufbauen();
  void BilderMenuVorbereiten();
  int IndexVon(const QString &AId) const;

  QWidget *FListePanel = nullptr;
  TKivERPMailListe *FListe = nullptr;
  QWidget *FSplitter = nullptr;
  QWidget *FListeKopf = nullptr;
  QWidget *FRechts = nullptr;
  QWidget *FKopf = nullptr;
  TMailSenderAvatar *FAvatar = nullptr;
  TKivEmojiText *FBetreff = nullptr;
  TKivEmojiText *FAbsender = nullptr;
  TKivEmojiText *FEmpfaenger = nullptr;
  TKivEmojiText *FDatum = nullptr;
  TKivEmojiText *FInfo = nullptr;
  QWidget *FPartnerZeile = nullptr;
  TKivMailFlaeche *FChip = nullptr;
  TKivMailFlaeche *FChipPunkt = nullptr;
  TKivEmojiText *FChipText = nullptr;
  TKivEmojiText *FChipPfeil = nullptr;
  TKivERPMailKopf FKopfDaten;
  TKivMailFlaeche *FAnhangPanel = nullptr;
  TMailAttachmentStrip *FAnhaenge = nullptr;
  TKivMailFlaeche *FBilderBalken = nullptr;
  TKivEmojiText *FBilderText = nullptr;
  TKivEmojiText *FBilderLink = nullptr;
  kivHtml::THtmlViewer *FViewer = nullptr;
  QLabel *FLeer = nullptr;
  TKivERPMailItems FItems;
  TMailSortField FSortFeld = TMailSortField::msfDate;
  bool FSortAbsteigend = true;
  QString FAktuelleId;
  TKivERPThemePalette FPalette;
  QMenu *FBilderMenu = nullptr;
  QAction *FMenuLaden = nullptr;
  QAction *FMenuEinstellungen = nullptr;
  QAction *FMenuAbsender = nullptr;
  QAction *FMenuDomaene = nullptr;
  QAction *FMenuBrowser = nullptr;
  QString FVonAdresse;
  bool FListeSichtbar = true;
  bool FWirdZerstoert = false;
  // Splitter drag: the press position in view coordinates and the list width then; -1 while
  // no drag runs.
  qreal FZugStart = -1;
  qreal FZugBreite = 0;
  int FGemeldeteBreite = 0;
};

void InitializeKivERPMailView();
