/*
 * Builds a mail view with a sortable list on the left, a draggable splitter, and a message pane on
 * the right holding header, pictures bar and HTML viewer. A selection in the list is filtered
 * through FAktuelleId and handed to OnSelect; the owner then calls ShowLoading, ShowMessage or
 * ShowEmpty to fill the pane. Item data is held twice, in FItems and in the list's own rows, so
 * the update methods write to both, while FKopfDaten describes the message in the header. Heights
 * and chip width depend on the laid-out widths, so they are recalculated from resize events seen
 * in eventFilter, and visibility must be set before a height is computed. User actions leave the
 * view through its callbacks, which may be unset.
 */
#include "controls/kivERP.MailView.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include <algorithm>

#include "controls/uEmojiText.h"
#include "controls/uMailSenderAvatar.h"
#include "html/viewer/uHtmlViewer.h"
#include "mail/kivERP.MailListe.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/gui/EdgeAlign.h"

using kivHtml::THtmlViewer;

namespace {

// The five fixed header lines take 34 + 22 + 3 * 20 = 116, which leaves 6 spare. A changed line
// height in the constructor has to be matched here, because KopfHoehe starts from this value.
constexpr qreal kMailViewKopfHoehe = 122;
constexpr qreal kMailViewPartnerZeile = 28;
constexpr qreal kMailViewPartnerAbstand = 2;
constexpr qreal kMailViewAnhangHoehe = 56;
constexpr qreal kMailViewAnhangAbstand = 4;
// The dot comes out round because the chip is 28 - 1 - 3 = 24 high and the dot's margins of 8
// above and below leave 8, the same as its width.
constexpr qreal kMailViewChipPunkt = 8;
constexpr qreal kMailViewChipPunktLinks = 10;
constexpr qreal kMailViewChipPunktRechts = 6;
constexpr qreal kMailViewChipPfeil = 22;
constexpr qreal kMailViewMinViewerBreite = 320;
// The bar's colours are fixed: ERPThemeAnwenden does not touch them, so they stay the same when
// the palette changes.
constexpr QRgb kMailViewBalkenFuellung = 0xFFFDF3D7;
constexpr QRgb kMailViewBalkenStrich = 0xFFE4C873;
constexpr QRgb kMailViewBalkenText = 0xFF5C4B00;
constexpr QRgb kMailViewBalkenLink = 0xFF2B579A;

QFont MailViewSchrift(qreal APunkte, bool AFett = false, bool AKursiv = false, bool AUnterstrichen = false)
{
  QFont f(QStringLiteral("Segoe UI"));
  f.setPointSizeF(APunkte);
  f.setBold(AFett);
  f.setItalic(AKursiv);
  f.setUnderline(AUnterstrichen);
  return f;
}

// Setting the palette colour alone would not show on a plain child widget; autoFillBackground
// makes Qt paint the Window colour behind it.
void MailViewFuellung(QWidget *AWidget, QRgb AFarbe)
{
  QPalette p = AWidget->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(AFarbe));
  AWidget->setPalette(p);
  AWidget->setAutoFillBackground(true);
}

TKivEmojiText *MailViewText(QWidget *AOwner, const QString &AName, qreal APunkte, bool AFett = false)
{
  auto *t = new TKivEmojiText(AOwner);
  t->setObjectName(AName);
  t->setFont(MailViewSchrift(APunkte, AFett));
  t->SetTrimming(TKivTextTrimming::Character);
  t->SetVertTextAlign(TKivTextAlign::Center);
  return t;
}

// The list stores "read" where the item stores "unread", so the flag is inverted here, as it is in
// SetUnread.
TKivERPMailListeEintrag MailViewEintrag(const TKivERPMailItem &AItem)
{
  TKivERPMailListeEintrag e;
  e.Id = AItem.Id;
  e.FromName = AItem.Von;
  e.FromAddress = AItem.VonAdresse;
  e.Subject = AItem.Betreff;
  e.Preview = AItem.Vorschau;
  e.ReceivedUtc = AItem.EmpfangenUtc;
  e.SizeBytes = AItem.GroesseBytes;
  e.IsRead = !AItem.Ungelesen;
  e.HasAttachments = AItem.HatAnhaenge;
  e.PartnerZeigen = AItem.PartnerZeigen;
  e.PartnerTyp = AItem.PartnerTyp;
  e.PartnerNummer = AItem.PartnerNummer;
  e.PartnerName = AItem.PartnerName;
  return e;
}

// Converts the half-open range from AVon to ABis; both must point into the same container.
// SetItems passes the whole of FItems, AppendItems just the new tail.
TKivERPMailListeEintraege MailViewEintraege(TKivERPMailItems::const_iterator AVon, TKivERPMailItems::const_iterator ABis)
{
  TKivERPMailListeEintraege r;
  r.reserve(size_t(ABis - AVon));
  for (auto i = AVon; i != ABis; ++i)
    r.push_back(MailViewEintrag(*i));
  return r;
}

// The domain of an address: the lower-cased text after its last "@", empty without one.
QString MailViewDomaene(const QString &AAdresse)
{
  const int at = AAdresse.lastIndexOf(QLatin1Char('@'));
  return at < 0 ? QString() : AAdresse.mid(at + 1).toLower();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TKivMailFlaeche

TKivMailFlaeche::TKivMailFlaeche(QWidget *AOwner, bool AKreis, qreal ARadius)
    : QWidget(AOwner), FKreis(AKreis), FRadius(ARadius)
{
}

void TKivMailFlaeche::Setzen(QRgb AFuellung, QRgb AStrich, bool AGestrichelt)
{
  // Unchanged values cause no repaint, so ChipAufbauen can set the colours on each layout pass at
  // no cost.
  if (FFuellung == AFuellung && FStrich == AStrich && FGestrichelt == AGestrichelt)
    return;
  FFuellung = AFuellung;
  FStrich = AStrich;
  FGestrichelt = AGestrichelt;
  update();
}

void TKivMailFlaeche::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel is taken off each side so that the 1 wide outline lies inside the widget: a 100 x
  // 24 surface is drawn from 0.5/0.5 to 99.5/23.5. Without it the outer half of the line would be
  // clipped.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath pfad;
  if (FKreis)
    pfad.addEllipse(r);
  else
    pfad.addRoundedRect(r, FRadius, FRadius);
  // An alpha of 0 means "do not draw", for the fill here and for the outline below. The chip's dot
  // uses it to become a hollow ring when no partner is assigned, and the attachment panel to go
  // without a border.
  if (qAlpha(FFuellung) != 0)
    p.fillPath(pfad, QColor::fromRgba(FFuellung));
  if (qAlpha(FStrich) != 0) {
    QPen stift(QColor::fromRgba(FStrich), 1);
    if (FGestrichelt)
      stift.setStyle(Qt::DashLine);
    p.strokePath(pfad, stift);
  }
}

// ---------------------------------------------------------------------------------------------
// TKivERPMailView: building

TKivERPMailView::TKivERPMailView(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  setObjectName(QStringLiteral("MailView"));
  resize(1000, 600);

  FListePanel = new QWidget(this);
  FListePanel->setObjectName(QStringLiteral("ListePanel"));
  FListePanel->resize(560, height());
  SetAlign(FListePanel, TAlignLayout::Left);
  // The layout can change the panel's width without a call to SetListeBreite; the filter catches
  // that and reports it through BreiteMelden.
  FListePanel->installEventFilter(this);

  FListeKopf = new QWidget(FListePanel);
  FListeKopf->setObjectName(QStringLiteral("ListeKopf"));
  FListeKopf->resize(FListePanel->width(), 0);
  SetAlign(FListeKopf, TAlignLayout::Top);

  FListe = new TKivERPMailListe(FListePanel);
  FListe->setObjectName(QStringLiteral("Liste"));
  FListe->SetSortField(TMailSortField::msfDate);
  FListe->SetSortDescending(true);
  FListe->SetColumns({TKivERPMailListeSpalte::mlsAbsender, TKivERPMailListeSpalte::mlsBetreff,
                      TKivERPMailListeSpalte::mlsEmpfangen});
  SetAlign(FListe, TAlignLayout::Client);

  FSplitter = new QWidget(this);
  FSplitter->setObjectName(QStringLiteral("Splitter"));
  FSplitter->resize(5, height());
  FSplitter->setCursor(Qt::SplitHCursor);
  SetAlign(FSplitter, TAlignLayout::Left);
  FSplitter->installEventFilter(this);

  FRechts = new QWidget(this);
  FRechts->setObjectName(QStringLiteral("Nachricht"));
  SetAlign(FRechts, TAlignLayout::Client);
  // ViewerBreite subtracts the left and right padding to predict the width of a hidden viewer, so
  // it reads the values set here.
  SetPadding(FRechts, QMarginsF(16, 6, 12, 0));

  // Header: the avatar sits at a fixed place, the lines are stacked beside it.
  FKopf = new QWidget(FRechts);
  FKopf->setObjectName(QStringLiteral("Kopf"));
  FKopf->resize(600, int(kMailViewKopfHoehe));
  SetAlign(FKopf, TAlignLayout::Top);
  FKopf->hide();

  FAvatar = new TMailSenderAvatar(FKopf);
  FAvatar->setObjectName(QStringLiteral("Avatar"));
  // The avatar is not aligned and ends at x = 44; the left margin of 60 on the lines beside it
  // leaves a gap of 16.
  FAvatar->setGeometry(0, 4, 44, 44);

  FBetreff = MailViewText(FKopf, QStringLiteral("Betreff"), 20, true);
  FBetreff->resize(600, 34);
  SetAlign(FBetreff, TAlignLayout::Top, QMarginsF(60, 0, 0, 0));
  FAbsender = MailViewText(FKopf, QStringLiteral("Absender"), 13, true);
  FAbsender->resize(600, 22);
  SetAlign(FAbsender, TAlignLayout::Top, QMarginsF(60, 0, 0, 0));
  FEmpfaenger = MailViewText(FKopf, QStringLiteral("Empfaenger"), 12);
  FDatum = MailViewText(FKopf, QStringLiteral("Datum"), 12);
  FInfo = MailViewText(FKopf, QStringLiteral("Info"), 12);
  for (TKivEmojiText *t : {FEmpfaenger, FDatum, FInfo}) {
    t->resize(600, 20);
    SetAlign(t, TAlignLayout::Top, QMarginsF(60, 0, 0, 0));
  }

  FPartnerZeile = new QWidget(FKopf);
  FPartnerZeile->setObjectName(QStringLiteral("PartnerZeile"));
  FPartnerZeile->resize(600, int(kMailViewPartnerZeile));
  SetAlign(FPartnerZeile, TAlignLayout::Top, QMarginsF(60, kMailViewPartnerAbstand, 0, 0));
  FPartnerZeile->hide();
  // The row's width caps the chip's width, so a resize of the row has to rebuild the chip.
  FPartnerZeile->installEventFilter(this);
  FChip = new TKivMailFlaeche(FPartnerZeile, false, 11);
  FChip->setObjectName(QStringLiteral("Chip"));
  FChip->resize(200, int(kMailViewPartnerZeile));
  FChip->setCursor(Qt::PointingHandCursor);
  SetAlign(FChip, TAlignLayout::Left, QMarginsF(0, 1, 0, 3));
  FChip->installEventFilter(this);
  FChipPunkt = new TKivMailFlaeche(FChip, true);
  FChipPunkt->setObjectName(QStringLiteral("ChipPunkt"));
  FChipPunkt->resize(int(kMailViewChipPunkt), int(kMailViewChipPunkt));
  // The dot, arrow and text let the mouse through, so presses and releases arrive at FChip, where
  // the filter handles them. A child that took the click itself would bypass that filter.
  FChipPunkt->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(FChipPunkt, TAlignLayout::Left, QMarginsF(kMailViewChipPunktLinks, 8, kMailViewChipPunktRechts, 8));
  FChipPfeil = MailViewText(FChip, QStringLiteral("ChipPfeil"), 11);
  FChipPfeil->SetText(QStringLiteral("▾"));
  FChipPfeil->SetHorzTextAlign(TKivTextAlign::Center);
  FChipPfeil->resize(int(kMailViewChipPfeil), 20);
  FChipPfeil->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(FChipPfeil, TAlignLayout::Right);
  FChipText = MailViewText(FChip, QStringLiteral("ChipText"), 12);
  FChipText->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(FChipText, TAlignLayout::Client);

  FAnhangPanel = new TKivMailFlaeche(FKopf);
  FAnhangPanel->setObjectName(QStringLiteral("AnhangPanel"));
  FAnhangPanel->resize(600, int(kMailViewAnhangHoehe));
  SetAlign(FAnhangPanel, TAlignLayout::Top, QMarginsF(60, kMailViewAnhangAbstand, 0, 0));
  FAnhangPanel->hide();
  FAnhaenge = new TMailAttachmentStrip(FAnhangPanel);
  FAnhaenge->setObjectName(QStringLiteral("Anhaenge"));
  SetAlign(FAnhaenge, TAlignLayout::Client, QMarginsF(4, 4, 4, 4));
  // A new width can change how many rows the strip needs; the filter then adjusts the header's
  // height.
  FAnhangPanel->installEventFilter(this);

  FBilderBalken = new TKivMailFlaeche(FRechts);
  FBilderBalken->setObjectName(QStringLiteral("BilderBalken"));
  FBilderBalken->Setzen(kMailViewBalkenFuellung, kMailViewBalkenStrich);
  FBilderBalken->resize(600, 22);
  FBilderBalken->setCursor(Qt::PointingHandCursor);
  SetAlign(FBilderBalken, TAlignLayout::Top, QMarginsF(0, 6, 0, 0));
  FBilderBalken->installEventFilter(this);
  FBilderBalken->hide();
  FBilderLink = MailViewText(FBilderBalken, QStringLiteral("BilderLink"), 12);
  FBilderLink->setFont(MailViewSchrift(12, false, false, true));
  FBilderLink->SetTrimming(TKivTextTrimming::None);
  FBilderLink->SetHorzTextAlign(TKivTextAlign::Trailing);
  FBilderLink->SetColor(kMailViewBalkenLink);
  FBilderLink->SetText(ERPUebersetze(QStringLiteral("Bilder herunterladen")));
  FBilderLink->setCursor(Qt::PointingHandCursor);
  FBilderLink->setAttribute(Qt::WA_TransparentForMouseEvents);
  // 144 wide, or as wide as its text in the font the system has: a cut link is no link.
  const qreal linkText = QFontMetricsF(FBilderLink->font(), FBilderLink).horizontalAdvance(FBilderLink->Text());
  // The measured width is rounded up with 2 spare: 150.3 gives 151 + 2 = 153, while 120 stays at
  // the minimum of 144.
  FBilderLink->resize(std::max(144, qCeil(linkText) + 2), 20);
  SetAlign(FBilderLink, TAlignLayout::Right, QMarginsF(0, 1, 8, 1));
  FBilderText = MailViewText(FBilderBalken, QStringLiteral("BilderText"), 12);
  FBilderText->SetColor(kMailViewBalkenText);
  FBilderText->SetText(ERPUebersetze(QStringLiteral("Externe Bilder wurden zum Schutz Ihrer Privatsphäre blockiert.")));
  FBilderText->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(FBilderText, TAlignLayout::Client, QMarginsF(10, 1, 6, 1));

  FViewer = new THtmlViewer(FRechts);
  FViewer->setObjectName(QStringLiteral("Viewer"));
  FViewer->SetPreferDeferredFirstPaint(true);
  FViewer->SetAllowRemoteImages(false);
  SetAlign(FViewer, TAlignLayout::Client, QMarginsF(0, 8, 0, 0));
  FViewer->hide();

  FLeer = new QLabel(ERPUebersetze(QStringLiteral("Wählen Sie eine E-Mail aus.")), FRechts);
  FLeer->setObjectName(QStringLiteral("Leer"));
  FLeer->setAlignment(Qt::AlignCenter);
  FLeer->setWordWrap(true);
  SetAlign(FLeer, TAlignLayout::Client);

  // Events of the parts, passed on with the view as sender.
  FListe->OnSelectionChanged = [this](QObject *, const QString &AId) { AuswahlMelden(AId); };
  // Without a handler nobody would answer the list's request, so it is closed here with "no more
  // rows".
  FListe->OnLoadMore = [this](QObject *) {
    if (OnLoadMore)
      OnLoadMore(this);
    else
      FListe->LoadMoreDone(false);
  };
  // The new order is stored before the event goes out, so a handler that asks the view already
  // finds it.
  FListe->OnHeaderSort = [this](QObject *, TMailSortField AField, bool ADescending) {
    FSortFeld = AField;
    FSortAbsteigend = ADescending;
    if (OnSortChanged)
      OnSortChanged(this, AField, ADescending);
  };
  // An empty id is passed on here, unlike in the double-click and drop events below, which drop
  // it.
  FListe->OnItemContextMenu = [this](QObject *, const QString &AId, QPointF APos) {
    if (OnItemContextMenu)
      OnItemContextMenu(this, AId, APos);
  };
  FListe->OnItemDblClick = [this](QObject *, const QString &AId) {
    if (!AId.isEmpty() && OnItemDblClick)
      OnItemDblClick(this, AId);
  };
  FListe->OnItemDrop = [this](QObject *, const QString &AId, QPointF APos) {
    if (!AId.isEmpty() && OnItemDrop)
      OnItemDrop(this, AId, APos);
  };
  FAnhaenge->OnOpenAttachment = [this](QObject *) {
    TMailAttachmentStripItem item;
    if (OnOpenAttachment && FAnhaenge->TryGetSelectedAttachment(item))
      OnOpenAttachment(this, item);
  };
  FViewer->OnLinkClick() = [this](QObject *, const QString &AHref) {
    if (OnLinkClick)
      OnLinkClick(this, AHref);
  };

  // Comes after the parts are built, because it colours them and builds the chip, which needs the
  // partner row and its children.
  ERPThemeAnwenden(FPalette);
  Realign(this);
  // Records the starting width as already reported, so the first resize event does not count as a
  // change unless the width really differs.
  FGemeldeteBreite = FListePanel->width();
}

TKivERPMailView::~TKivERPMailView()
{
  // A partner click still queued finds the flag until ~QObject drops the queued call itself.
  FWirdZerstoert = true;
  // What was made on the view to drive it (a mask's mail binding) goes while the view is whole:
  // QWidget would free it only after this class's members are gone, and it unhooks itself from
  // the view's events on the way out.
  QList<QPointer<QObject>> kinder;
  // The children are collected first, since deleting one changes children() during the loop.
  // Widgets are left to QWidget's own destructor.
  for (QObject *kind : children())
    if (!kind->isWidgetType())
      kinder << kind;
  // Deleting one child may take another of the list with it; its QPointer then reads null, and
  // deleting null does nothing.
  for (const QPointer<QObject> &kind : kinder)
    delete kind.data();
}

void TKivERPMailView::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  // Stored before the chip is built: ChipAufbauen reads its colours from FPalette, also later when
  // the message or the width changes.
  FPalette = APalette;
  MailViewFuellung(FListePanel, APalette.Inhalt);
  MailViewFuellung(FRechts, APalette.Inhalt);
  MailViewFuellung(FSplitter, APalette.Linie);
  FListe->ERPThemeAnwenden(APalette);
  FAvatar->ApplyPalette(APalette.Linie);
  FBetreff->SetColor(APalette.Text);
  FAbsender->SetColor(APalette.Text);
  FEmpfaenger->SetColor(APalette.Text);
  FDatum->SetColor(APalette.TextGedaempft);
  FInfo->SetColor(APalette.Akzent);
  ChipAufbauen();
  FAnhangPanel->Setzen(APalette.Sekundaer, 0);
  FAnhaenge->ApplyPalette(APalette.Sekundaer, APalette.Text, APalette.TextGedaempft, APalette.Linie, APalette.Inhalt,
                          APalette.Inhalt);
  QPalette p = FLeer->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.TextGedaempft));
  FLeer->setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// The list

int TKivERPMailView::IndexVon(const QString &AId) const
{
  // Linear search that returns the first match, or -1 when the id is unknown; callers test for a
  // result >= 0 before indexing.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Id == AId)
      return int(i);
  return -1;
}

void TKivERPMailView::AuswahlMelden(const QString &AId)
{
  // An empty id and the id already current are dropped, so clicking the shown message again does
  // not load it again.
  if (AId.isEmpty() || AId == FAktuelleId)
    return;
  // Set before the event, so a handler that selects the same id again does not come back here in a
  // loop.
  FAktuelleId = AId;
  if (OnSelect)
    OnSelect(this, AId);
}

void TKivERPMailView::GroessenSpalte()
{
  // The size column appears as soon as one item has a size above 0 and goes when none has. The
  // other columns keep their state, because the set is read from the list and changed in one
  // place.
  const bool mitGroesse =
      std::any_of(FItems.begin(), FItems.end(), [](const TKivERPMailItem &I) { return I.GroesseBytes > 0; });
  TKivERPMailListeSpalten spalten = FListe->Columns();
  if (mitGroesse)
    spalten.Include(TKivERPMailListeSpalte::mlsGroesse);
  else
    spalten.Exclude(TKivERPMailListeSpalte::mlsGroesse);
  FListe->SetColumns(spalten);
}

void TKivERPMailView::Clear()
{
  // Empties the rows but leaves the pane and FAktuelleId as they are; ShowEmpty resets those.
  FItems.clear();
  FListe->Clear();
}

void TKivERPMailView::SetItems(const TKivERPMailItems &AItems, bool AMehr)
{
  FItems = AItems;
  GroessenSpalte();
  FListe->SetEintraege(MailViewEintraege(FItems.cbegin(), FItems.cend()), AMehr);
}

void TKivERPMailView::AppendItems(const TKivERPMailItems &AItems, bool AMehr)
{
  // The old count marks where the new items begin: with 50 held and 20 added, the list receives
  // the items from index 50 on. The iterators are taken after the insert, since growing the
  // container can invalidate earlier ones.
  const size_t alt = FItems.size();
  FItems.insert(FItems.end(), AItems.begin(), AItems.end());
  // Run over the whole of FItems, because the first item with a size may arrive with a later page.
  GroessenSpalte();
  FListe->AppendEintraege(MailViewEintraege(FItems.cbegin() + ptrdiff_t(alt), FItems.cend()), AMehr);
}

void TKivERPMailView::LoadMoreDone(bool AMehr) { FListe->LoadMoreDone(AMehr); }

bool TKivERPMailView::SelectId(const QString &AId)
{
  // An id the list cannot select gives false and no event. True means it is selected, even if
  // OnSelect stayed silent because the id was already current.
  if (!FListe->SelectId(AId))
    return false;
  AuswahlMelden(AId);
  return true;
}

bool TKivERPMailView::SelectFirst()
{
  if (!FListe->SelectFirst())
    return false;
  AuswahlMelden(FListe->SelectedId());
  return true;
}

void TKivERPMailView::SetUnread(const QString &AId, bool AUngelesen)
{
  const int i = IndexVon(AId);
  // The own copy is changed just for a known id; the list is told in either case.
  if (i >= 0)
    FItems[size_t(i)].Ungelesen = AUngelesen;
  FListe->SetRead(AId, !AUngelesen);
}

bool TKivERPMailView::UngelesenVon(const QString &AId) const
{
  const int i = IndexVon(AId);
  return i >= 0 && FItems[size_t(i)].Ungelesen;
}

void TKivERPMailView::UpdateVorschau(const QString &AId, const QString &AVorschau)
{
  if (AId.isEmpty())
    return;
  const int i = IndexVon(AId);
  if (i >= 0)
    FItems[size_t(i)].Vorschau = AVorschau;
  FListe->UpdatePreview(AId, AVorschau);
}

QString TKivERPMailView::VorschauVon(const QString &AId) const
{
  const int i = IndexVon(AId);
  // An unknown id and an item without preview text both give an empty string, so the caller cannot
  // tell them apart.
  return i >= 0 ? FItems[size_t(i)].Vorschau : QString();
}

bool TKivERPMailView::RemoveId(const QString &AId)
{
  if (AId.isEmpty())
    return false;
  // Removes whatever carries this id, duplicates included, and closes the gap; indices taken
  // earlier from IndexVon are no longer valid afterwards.
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [&](const TKivERPMailItem &I) { return I.Id == AId; }),
               FItems.end());
  // Cleared before the list is told, so that a selection reported from inside that call is
  // compared with the new state. The pane's contents stay until the owner shows something else.
  if (FAktuelleId == AId)
    FAktuelleId.clear();
  return FListe->RemoveId(AId);
}

void TKivERPMailView::UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer,
                                    const QString &AName, const QString &AArt)
{
  if (AId.isEmpty())
    return;
  const int i = IndexVon(AId);
  if (i >= 0) {
    // The kind of partner, AArt, has no place in the item: it is kept in the header data alone and
    // lost for a message that is not being shown.
    TKivERPMailItem &item = FItems[size_t(i)];
    item.PartnerTyp = ATyp;
    item.PartnerNummer = ANummer;
    item.PartnerName = AName;
  }
  FListe->UpdatePartner(AId, ATyp, ANummer, AName);
  // The header is matched by its own id, so a shown message is updated even if it is not in the
  // list. The chip is rebuilt before the height is set, because it decides whether the partner row
  // counts.
  if (AId == FKopfDaten.Id) {
    FKopfDaten.PartnerTyp = ATyp;
    FKopfDaten.PartnerNummer = ANummer;
    FKopfDaten.PartnerName = AName;
    FKopfDaten.PartnerArt = AArt;
    ChipAufbauen();
    KopfHoeheSetzen();
  }
}

bool TKivERPMailView::PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName) const
{
  if (AId.isEmpty())
    return false;
  // The header data comes first because the shown message need not be among FItems. When the
  // result is false, the output parameters are left untouched.
  if (AId == FKopfDaten.Id) {
    ATyp = FKopfDaten.PartnerTyp;
    ANummer = FKopfDaten.PartnerNummer;
    AName = FKopfDaten.PartnerName;
    return true;
  }
  const int i = IndexVon(AId);
  if (i < 0)
    return false;
  ATyp = FItems[size_t(i)].PartnerTyp;
  ANummer = FItems[size_t(i)].PartnerNummer;
  AName = FItems[size_t(i)].PartnerName;
  return true;
}

QString TKivERPMailView::IdVonDragQuelle(QObject *ASource) const
{
  // Gives an id just when the drag started in this view's own list; a null or foreign source gives
  // an empty string.
  return ASource && ASource == FListe ? FListe->SelectedId() : QString();
}

void TKivERPMailView::ListeAuswahlLoeschen() { FListe->ClearSelection(); }

void TKivERPMailView::ListeFokussieren()
{
  if (FListe->isVisible())
    FListe->setFocus(Qt::OtherFocusReason);
}

qreal TKivERPMailView::ListeScrollPos() const { return FListe->ScrollOffset(); }

void TKivERPMailView::SetListeScrollPos(qreal AWert) { FListe->SetScrollOffset(AWert); }

// ---------------------------------------------------------------------------------------------
// The message pane

void TKivERPMailView::SetInfo(const QString &AInfo) { FInfo->SetText(AInfo); }

void TKivERPMailView::ShowLoading(const QString &AText)
{
  // FAktuelleId is left alone, so a repeated selection of the message being loaded is still
  // dropped. The header is hidden, as it would otherwise describe the previous message.
  FLeer->hide();
  FKopf->hide();
  FAnhangPanel->hide();
  FBilderBalken->hide();
  FViewer->show();
  // A picture load still running for the previous message is stopped before the viewer is reused.
  FViewer->CancelRemoteImagesLoad();
  FViewer->SetAllowRemoteImages(false);
  FViewer->ShowLoading(AText);
}

void TKivERPMailView::ShowEmpty(const QString &AText)
{
  // With no current id, the same message can be selected and reported again after the pane was
  // emptied.
  FAktuelleId.clear();
  // The empty id in the fresh header data also stops a partner click that is still queued;
  // PartnerKlick checks it when it runs.
  FKopfDaten = TKivERPMailKopf();
  FVonAdresse.clear();
  FKopf->hide();
  FAnhangPanel->hide();
  FBilderBalken->hide();
  FViewer->CancelRemoteImagesLoad();
  FViewer->Clear();
  FViewer->SetAllowRemoteImages(false);
  FViewer->hide();
  FLeer->setText(AText);
  FLeer->show();
}

void TKivERPMailView::ShowMessage(const TKivERPMailKopf &AKopf, const TMailAttachmentStripItems &AAnhaenge,
                                  const kivHtml::THtmlPreparedDocument &ADoc, bool AExterneBilder)
{
  // Makes the message current without raising OnSelect, so showing one directly does not start
  // another load through the selection.
  FAktuelleId = AKopf.Id;
  FKopfDaten = AKopf;
  ChipAufbauen();

  FBetreff->SetText(AKopf.Betreff);
  FAbsender->SetText(AKopf.Von);
  FVonAdresse = AKopf.VonAdresse;
  // The sender's colour and initials follow the one rule of every mail avatar (the list's too).
  // The header line may read "Name <address>"; the avatar takes only the name, else "N<" would be
  // the initials of "Name <a@b>".
  QString avatarName = AKopf.Von;
  // A line that begins with "<" leaves an empty name; the avatar then has just the address to go
  // by.
  const qsizetype winkel = avatarName.indexOf(QLatin1Char('<'));
  if (winkel >= 0)
    avatarName = avatarName.left(winkel).trimmed();
  FAvatar->SetIdentity(avatarName, AKopf.VonAdresse, QString(), QString());

  QString an = ERPUebersetzeFormat(QStringLiteral("An: %s"), {AKopf.An});
  if (!AKopf.Cc.isEmpty())
    an += QStringLiteral("   ") + ERPUebersetzeFormat(QStringLiteral("Cc: %s"), {AKopf.Cc});
  FEmpfaenger->SetText(an);
  FDatum->SetText(AKopf.Datum);
  FInfo->SetText(AKopf.Info);

  FAnhaenge->SetAttachments(AAnhaenge);
  // Must come before KopfHoeheSetzen, which counts the panel's height by whether it is hidden.
  FAnhangPanel->setVisible(FAnhaenge->Count() > 0);

  FBilderBalken->setVisible(AExterneBilder);
  // Puts back the notice and the link that a load for an earlier message may have replaced.
  SetImagesLoading(false);

  KopfHoeheSetzen();
  FLeer->hide();
  FKopf->show();
  FViewer->show();
  // KopfHoeheSetzen ran while header and viewer could still be hidden, and hidden parts are not
  // laid out, so the pane is laid out once more now that they are shown.
  Realign(FRechts);
  // Remote pictures stay off (ShowLoading and ShowEmpty set it): the binding fetches them.
  FViewer->SetAllowRemoteImages(false);
  // Loaded last, when the viewer has its place and width.
  FViewer->LoadPreparedHtml(ADoc.PreparedHtml, ADoc.Blocks, ADoc.PreloadHints, QString());
}

void TKivERPMailView::SetImagesLoading(bool ALaeuft)
{
  FBilderText->SetText(ALaeuft ? ERPUebersetze(QStringLiteral("Bilder werden geladen ..."))
                               : ERPUebersetze(QStringLiteral("Externe Bilder wurden zum Schutz Ihrer Privatsphäre blockiert.")));
  // The link is hidden during the load; the bar itself stays visible with the progress text.
  FBilderLink->setVisible(!ALaeuft);
}

qreal TKivERPMailView::ViewerBreite() const
{
  // A hidden viewer is not laid out; it will fill the pane's inner width once shown.
  qreal breite = FViewer->width();
  if (FViewer->isHidden()) {
    // A pane 440 wide gives 440 - 16 - 12 = 412. One of 300 would give 272, which the minimum
    // below raises to 320.
    const QMarginsF innen = Padding(FRechts);
    breite = FRechts->width() - innen.left() - innen.right();
  }
  return std::max(kMailViewMinViewerBreite, breite);
}

qreal TKivERPMailView::KopfHoehe() const
{
  qreal h = kMailViewKopfHoehe;
  // isHidden looks at the part's own flag. isVisible would be false as long as FKopf is hidden,
  // and ShowMessage computes the height before showing it. With partner row and one row of
  // attachments the result is 122 + 30 + 60 = 212.
  if (!FPartnerZeile->isHidden())
    h += kMailViewPartnerZeile + kMailViewPartnerAbstand;
  if (!FAnhangPanel->isHidden())
    h += AnhangHoehe() + kMailViewAnhangAbstand;
  return h;
}

qreal TKivERPMailView::AnhangHoehe() const
{
  // One row of chips in 56; every further row the strip needs adds a chip and a gap, so no
  // attachment of a long list is cut off and out of reach.
  const int zeilen = FAnhaenge->RowsForWidth(FAnhangPanel->width() - 8);
  return kMailViewAnhangHoehe +
         std::max(0, zeilen - 1) * (TMailAttachmentStrip::kChipHeight + TMailAttachmentStrip::kGap);
}

void TKivERPMailView::KopfHoeheSetzen()
{
  // The panel is sized before the header that contains it. FKopf is laid out first to place its
  // lines, then FRechts, so that the bar and the viewer take up what the new header height leaves.
  FAnhangPanel->resize(FAnhangPanel->width(), qRound(AnhangHoehe()));
  FKopf->resize(FKopf->width(), qRound(KopfHoehe()));
  Realign(FKopf);
  Realign(FRechts);
}

// ---------------------------------------------------------------------------------------------
// Partner chip

void TKivERPMailView::ChipAufbauen()
{
  // The flag decides whether the row shows; text and colours are set regardless, so the chip is
  // ready when the row appears.
  FPartnerZeile->setVisible(FKopfDaten.PartnerChip);
  // The partner's number decides, not the name: a name without a number still counts as
  // unassigned, and a number without a name is shown as the text.
  const bool mitPartner = !FKopfDaten.PartnerNummer.trimmed().isEmpty();
  QString text;
  if (mitPartner) {
    text = FKopfDaten.PartnerName.trimmed();
    if (text.isEmpty())
      text = FKopfDaten.PartnerNummer;
    if (!FKopfDaten.PartnerArt.isEmpty())
      text += QStringLiteral("  ·  ") + FKopfDaten.PartnerArt;
    FChip->Setzen(FPalette.Sekundaer, FPalette.Akzent, false);
    FChipPunkt->Setzen(FPalette.Akzent, FPalette.Akzent);
    FChipText->SetColor(FPalette.Text);
    FChipText->setFont(MailViewSchrift(12, true));
    FChip->setToolTip(ERPUebersetze(QStringLiteral("Partnerakte öffnen")));
  } else {
    text = ERPUebersetze(QStringLiteral("Keinem Partner zugeordnet - zuordnen ..."));
    FChip->Setzen(FPalette.Inhalt, FPalette.Linie, true);
    FChipPunkt->Setzen(0, FPalette.TextGedaempft);
    FChipText->SetColor(FPalette.TextGedaempft);
    FChipText->setFont(MailViewSchrift(12, false, true));
    FChip->setToolTip(QString());
  }
  FChipText->SetText(text);
  FChipPfeil->SetColor(FPalette.TextGedaempft);

  // Measured after the font was set above, since the bold and the italic variant differ in width.
  const qreal textBreite = QFontMetricsF(FChipText->font(), FChipText).horizontalAdvance(text);
  // Everything besides the text adds up to 8 + 10 + 6 + 22 + 12 = 58, so a text 200 wide asks for
  // 258.
  const qreal summe =
      kMailViewChipPunkt + textBreite + kMailViewChipPunktLinks + kMailViewChipPunktRechts + kMailViewChipPfeil + 12;
  qreal breite = summe;
  const qreal zeile = FPartnerZeile->width();
  // A row narrower than the chip caps it: 258 in a row of 220 gives 220, and the text is trimmed.
  // Rows of 80 or less are ignored here as a limit. The line after raises a small result to 120.
  if (zeile > 80 && zeile < summe)
    breite = zeile;
  FChip->resize(qRound(std::max<qreal>(120, breite)), FChip->height());
  Realign(FPartnerZeile);
  // The chip's own children are laid out separately, because the new width moves the arrow and the
  // space for the text.
  Realign(FChip);
}

void TKivERPMailView::PartnerKlick(bool AMenu)
{
  // Runs after the mouse handling. A view freed meanwhile is never touched: the queued call dies
  // with its context object, and the liveness token is checked besides.
  const QPointer<TKivERPMailView> selbst(this);
  QMetaObject::invokeMethod(
      this,
      [this, selbst, AMenu] {
        // Checked when the call runs, not when the mouse was released: in between, the handler may
        // have been removed or the pane emptied.
        if (!selbst || FWirdZerstoert || !OnPartner || FKopfDaten.Id.isEmpty())
          return;
        // Without a partner there is no record to open, so a plain click asks for the menu too.
        const bool menu = AMenu || FKopfDaten.PartnerNummer.trimmed().isEmpty();
        // The lower left corner of the chip in screen coordinates, where a handler can open its
        // menu.
        const QPointF pos = FChip->mapToGlobal(QPointF(0, FChip->height()));
        OnPartner(this, FKopfDaten.Id, menu, pos);
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Pictures bar and menu

void TKivERPMailView::BilderMenuAufbauen()
{
  // Built on first use and kept; the view owns it as parent. Texts and states that depend on the
  // message are set by BilderMenuVorbereiten before each popup.
  if (FBilderMenu)
    return;
  FBilderMenu = new QMenu(this);
  FBilderMenu->setObjectName(QStringLiteral("BilderMenu"));
  FMenuLaden = FBilderMenu->addAction(ERPUebersetze(QStringLiteral("Bilder herunterladen")));
  FMenuEinstellungen =
      FBilderMenu->addAction(ERPUebersetze(QStringLiteral("Einstellungen für den automatischen Download ändern...")));
  FBilderMenu->addSeparator();
  FMenuAbsender = FBilderMenu->addAction(ERPUebersetze(QStringLiteral("Absender zur Liste sicherer Absender hinzufügen")));
  // The "?" holds the place of the domain until the menu is prepared for a message.
  FMenuDomaene = FBilderMenu->addAction(
      ERPUebersetzeFormat(QStringLiteral("Die Domäne @%s zur Liste sicherer Absender hinzufügen"), {QStringLiteral("?")}));
  FMenuBrowser = FBilderMenu->addAction(ERPUebersetze(QStringLiteral("Ansicht im Browser")));

  QObject::connect(FMenuLaden, &QAction::triggered, this, [this] {
    if (OnLoadImages)
      OnLoadImages(this);
  });
  QObject::connect(FMenuEinstellungen, &QAction::triggered, this, [this] {
    if (OnBilderEinstellungen)
      OnBilderEinstellungen(this);
  });
  // The address is read when the action is triggered, so one connection serves whichever message
  // is shown. It is passed on in lower case, like the domain below.
  QObject::connect(FMenuAbsender, &QAction::triggered, this, [this] {
    if (OnVertrauen && !FVonAdresse.isEmpty())
      OnVertrauen(this, QStringLiteral("sender"), FVonAdresse.toLower());
  });
  QObject::connect(FMenuDomaene, &QAction::triggered, this, [this] {
    const QString domaene = MailViewDomaene(FVonAdresse);
    if (OnVertrauen && !domaene.isEmpty())
      OnVertrauen(this, QStringLiteral("domain"), domaene);
  });
  QObject::connect(FMenuBrowser, &QAction::triggered, this, [this] {
    if (OnImBrowser)
      OnImBrowser(this);
  });
}

void TKivERPMailView::BilderMenuVorbereiten()
{
  // The actions must exist already, so BilderMenuAufbauen has to run first. Entries without a
  // handler, or without the address or domain they need, are greyed out.
  const bool gezeigt = !FAktuelleId.isEmpty();
  FMenuLaden->setEnabled(gezeigt);
  FMenuEinstellungen->setEnabled(bool(OnBilderEinstellungen));
  QString absender = ERPUebersetze(QStringLiteral("Absender zur Liste sicherer Absender hinzufügen"));
  if (!FVonAdresse.isEmpty())
    absender += QStringLiteral(" (") + FVonAdresse + QLatin1Char(')');
  FMenuAbsender->setText(absender);
  FMenuAbsender->setEnabled(bool(OnVertrauen) && !FVonAdresse.isEmpty());
  const QString domaene = MailViewDomaene(FVonAdresse);
  FMenuDomaene->setText(ERPUebersetzeFormat(QStringLiteral("Die Domäne @%s zur Liste sicherer Absender hinzufügen"),
                                            {domaene.isEmpty() ? QStringLiteral("?") : domaene}));
  FMenuDomaene->setEnabled(bool(OnVertrauen) && !domaene.isEmpty());
  FMenuBrowser->setEnabled(bool(OnImBrowser) && gezeigt);
}

void TKivERPMailView::BilderKlick()
{
  // When none of the other entries has a handler, a menu would offer nothing but the download, so
  // the click starts that directly.
  if (!OnVertrauen && !OnBilderEinstellungen && !OnImBrowser) {
    if (OnLoadImages)
      OnLoadImages(this);
    return;
  }
  BilderMenuAufbauen();
  BilderMenuVorbereiten();
  // popup returns at once, so nothing here waits for a choice; the actions' connections carry it
  // out.
  FBilderMenu->popup(FBilderLink->mapToGlobal(QPoint(0, FBilderLink->height())));
}

// ---------------------------------------------------------------------------------------------
// Geometry and input

void TKivERPMailView::BreiteMelden()
{
  // Several paths lead here for one change: SetListeBreite, the panel's resize event and the
  // view's own. Comparing with the last reported width turns them into a single event.
  if (FListePanel->width() == FGemeldeteBreite)
    return;
  // Stored before the event, so a handler that causes another layout pass does not get the same
  // width reported again.
  FGemeldeteBreite = FListePanel->width();
  if (OnListeBreiteChanged)
    OnListeBreiteChanged(this);
}

void TKivERPMailView::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  BreiteMelden();
}

qreal TKivERPMailView::ListeBreite() const { return FListePanel->width(); }

void TKivERPMailView::SetListeBreite(qreal AWert)
{
  // Rounded to whole pixels and not below 0: 420.6 becomes 421 and -5 becomes 0. There is no upper
  // limit here; dragging the splitter applies its own.
  const int neu = std::max(0, qRound(AWert));
  if (neu == FListePanel->width())
    return;
  FListePanel->resize(neu, FListePanel->height());
  Realign(this);
  BreiteMelden();
}

void TKivERPMailView::SetListeSichtbar(bool AWert)
{
  if (FListeSichtbar == AWert)
    return;
  FListeSichtbar = AWert;
  // Hiding does not reset the panel's width, so the list returns as wide as it was.
  FListePanel->setVisible(AWert);
  FSplitter->setVisible(AWert);
  Realign(this);
}

bool TKivERPMailView::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  const QEvent::Type typ = AEvent->type();
  if (AObjekt == FListePanel && typ == QEvent::Resize) {
    BreiteMelden();
  } else if (AObjekt == FPartnerZeile && typ == QEvent::Resize) {
    ChipAufbauen();
  } else if (AObjekt == FAnhangPanel && typ == QEvent::Resize) {
    // Compared first because KopfHoeheSetzen resizes this same panel: once the height fits, the
    // resize it causes ends here instead of running in a circle.
    if (qRound(AnhangHoehe()) != FAnhangPanel->height())
      KopfHoeheSetzen();
  } else if (AObjekt == FChip || AObjekt == FBilderBalken) {
    if (typ == QEvent::MouseButtonPress || typ == QEvent::MouseButtonDblClick)
      return true;  // keeps the release for this widget
    if (typ == QEvent::MouseButtonRelease) {
      auto *m = static_cast<QMouseEvent *>(AEvent);
      if (AObjekt == FChip) {
        // Both values are in the chip's coordinates. A left click on the arrow asks for the menu
        // and elsewhere for the partner's record; a right click asks for the menu wherever it
        // lands.
        const bool aufPfeil = FChipPfeil->geometry().contains(m->position().toPoint());
        if (m->button() == Qt::LeftButton)
          PartnerKlick(aufPfeil);
        else if (m->button() == Qt::RightButton)
          PartnerKlick(true);
      } else if (m->button() == Qt::LeftButton) {
        BilderKlick();
      }
      return true;
    }
  } else if (AObjekt == FSplitter) {
    // The cast below holds just for mouse events, so other types leave before it.
    if (typ != QEvent::MouseButtonPress && typ != QEvent::MouseMove && typ != QEvent::MouseButtonRelease)
      return QWidget::eventFilter(AObjekt, AEvent);
    auto *m = static_cast<QMouseEvent *>(AEvent);
    switch (typ) {
    case QEvent::MouseButtonPress:
      if (m->button() == Qt::LeftButton) {
        // Measured in the view's coordinates, not the splitter's: the splitter moves along with
        // the mouse, which would distort the distance.
        FZugStart = mapFromGlobal(m->globalPosition()).x();
        FZugBreite = ListeBreite();
        return true;
      }
      break;
    case QEvent::MouseMove:
      // FZugStart doubles as the drag flag: 0 or more while dragging, negative otherwise.
      if (FZugStart >= 0) {
        const qreal x = mapFromGlobal(m->globalPosition()).x();
        // Leaves room for the splitter itself: in a view 1000 wide the list can be dragged to 995,
        // so the splitter stays within reach.
        const qreal grenze = std::max<qreal>(0, width() - FSplitter->width());
        // The width follows from the start of the drag, not from the last step, so rounding does
        // not add up. Starting at x = 562 with a list of 560, moving to 600 gives 560 + 600 - 562
        // = 598.
        SetListeBreite(std::clamp<qreal>(FZugBreite + x - FZugStart, 0, grenze));
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FZugStart >= 0) {
        FZugStart = -1;
        return true;
      }
      break;
    default:
      break;
    }
  }
  // Resize events end up here as well: they are observed above but not consumed, so the widgets
  // still handle them.
  return QWidget::eventFilter(AObjekt, AEvent);
}

void InitializeKivERPMailView() { RegisterControlClass<TKivERPMailView>(QStringLiteral("TKivERPMailView")); }
