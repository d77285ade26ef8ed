/*
 * Builds the inbox workspace from a mailbox tree, a splitter, a mail view and a footer, and turns
 * the user's choices in them into filters on one mail binding. A folder, search or unread choice
 * takes one path: its handler sets filters on the binding and calls its Laden, and the binding's
 * callbacks update the footer. The tree is loaded apart from that: BaumLaden fetches the mailboxes
 * in a binding job and BaumFuellen applies the answer, guarded by a flag so that a rebuild does
 * not look like a user's choice. The constructor depends on its order: widgets, layout, stored
 * widths, the hooks that save widths, and last the binding.
 */
#include "mail/uERPMailFrame.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <memory>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.MailView.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailEinstellungenDialog.h"
#include "mail/uMailFilter.h"
#include "mail/uMailTree.h"
#include "platform/gui/EdgeAlign.h"
#include "workspace/uERPModulFrame.h"

namespace {

// Serves both as the layout's name and as the key for the module lookup in OeffneDesigner, so a
// change affects both.
const QString kMailFrameLayoutName = QStringLiteral("posteingang");
const QString kMailFrameBaumBreiteKey = QStringLiteral("mail.posteingang.baum_breite");
const QString kMailFrameListeBreiteKey = QStringLiteral("mail.posteingang.liste_breite");
constexpr int kMailFrameSucheHoehe = 28;
constexpr int kMailFrameFilterHoehe = 32;
// Space below the search and filter rows; DesignAnwenden also uses it when a layout gives either
// of them a bottom margin of 0.
constexpr int kMailFrameKopfAbstand = 4;

// The key doubles as ControlType, the field by which MailFrameIstElement and DesignAnwenden
// recognise an element.
TERPFieldLayout MailFrameElement(const QString &AKey, const QString &ACaption, float AX, float AY, float AW, float AH)
{
  TERPFieldLayout f;
  f.Key = AKey;
  f.ControlType = AKey;
  f.Caption = ACaption;
  f.Sektion = QStringLiteral("Posteingang");
  f.Ausrichtung = QStringLiteral("left");
  f.Dezimalstellen = -1;
  f.TabStopp = true;
  f.Verankerung = QStringLiteral("none");
  f.X = AX;
  f.Y = AY;
  f.W = AW;
  f.H = AH;
  return f;
}

bool MailFrameIstElement(const QString &AKind)
{
  // The same five kinds are matched again in DesignAnwenden; a new kind has to be added in both
  // places, or it is either not recognised or not applied.
  static const QStringList arten{QStringLiteral("mailbaum"), QStringLiteral("mailsuche"), QStringLiteral("mailfilter"),
                                 QStringLiteral("mailansicht"), QStringLiteral("mailfuss")};
  for (const QString &a : arten)
    if (AKind.compare(a, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Sets Window and Base together because a plain widget fills itself with the first and an item
// view's viewport with the second. Without autoFillBackground a child widget would let its
// parent's colour show through.
void MailFrameFuellung(QWidget *AWidget, QRgb AFarbe)
{
  QPalette p = AWidget->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(AFarbe));
  p.setColor(QPalette::Base, QColor::fromRgba(AFarbe));
  AWidget->setPalette(p);
  AWidget->setAutoFillBackground(true);
}

QMarginsF MailFrameRand(const TERPFieldLayout &A) { return QMarginsF(A.MarL, A.MarT, A.MarR, A.MarB); }
QMarginsF MailFrameInnen(const TERPFieldLayout &A) { return QMarginsF(A.PadL, A.PadT, A.PadR, A.PadB); }

// Text that is no whole number gives 0. That lies below both lower limits in BreitenLaden, so a
// missing or damaged setting leaves the width alone.
int MailFrameZahl(const QString &AText)
{
  bool ok = false;
  const int n = AText.trimmed().toInt(&ok);
  return ok ? n : 0;
}

// Qt stacks override cursors, so each set needs exactly one restore; the destructor does it on an
// early return or an exception too.
class TMailFrameWarteCursor {
public:
  TMailFrameWarteCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TMailFrameWarteCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The built-in layout

TERPFieldLayoutArray MailStandardDesign()
{
  // DesignAnwenden reads only some of these numbers: W of the tree (230), W of the view as the
  // list's width (900), and H of search, filter and footer. X and Y have no effect there.
  return {MailFrameElement(QStringLiteral("mailbaum"), QStringLiteral("Postfachbaum"), 0, 0, 230, 600),
          MailFrameElement(QStringLiteral("mailsuche"), QStringLiteral("Suchen in Betreff, Absender und Text - Enter"), 240, 0,
                           560, 26),
          MailFrameElement(QStringLiteral("mailfilter"), QStringLiteral("Filter"), 240, 34, 560, 32),
          MailFrameElement(QStringLiteral("mailansicht"), QStringLiteral("Mailliste + Lesebereich"), 240, 72, 900, 520),
          MailFrameElement(QStringLiteral("mailfuss"), QStringLiteral("Fußzeile"), 0, 610, 1140, 22)};
}

bool IstMailDesign(const TERPFieldLayoutArray &ALayout)
{
  // One known element is enough; an empty layout gives false.
  return std::any_of(ALayout.begin(), ALayout.end(), [](const TERPFieldLayout &f) { return MailFrameIstElement(f.ControlType); });
}

// ---------------------------------------------------------------------------------------------
// Building

TFrameERPMail::TFrameERPMail(QWidget *AOwner) : TERPMailArbeitsplatz(AOwner)
{
  setObjectName(QStringLiteral("FrameERPMail"));
  resize(1200, 700);
  SetPadding(this, QMarginsF(4, 4, 4, 0));

  FFuss = new QLabel(this);
  FFuss->setObjectName(QStringLiteral("Fuss"));
  FFuss->resize(width(), 22);
  SetAlign(FFuss, TAlignLayout::Bottom, QMarginsF(4, 0, 0, 0));

  FLinks = new QWidget(this);
  FLinks->setObjectName(QStringLiteral("Links"));
  FLinks->resize(230, height());
  SetAlign(FLinks, TAlignLayout::Left);
  FTree = new TMailTree(FLinks);
  FTree->setObjectName(QStringLiteral("Baum"));
  FTree->setFrameShape(QFrame::NoFrame);
  FInhalt = TERPMailBaumInhalt(FTree);
  SetAlign(FTree, TAlignLayout::Client);

  FTrenner = new QWidget(this);
  FTrenner->setObjectName(QStringLiteral("Trenner"));
  FTrenner->resize(5, height());
  FTrenner->setCursor(Qt::SplitHCursor);
  SetAlign(FTrenner, TAlignLayout::Left);
  // The splitter is a plain widget; dragging it is done entirely in eventFilter.
  FTrenner->installEventFilter(this);

  FMitte = new QWidget(this);
  FMitte->setObjectName(QStringLiteral("Mitte"));
  SetAlign(FMitte, TAlignLayout::Client);
  SetPadding(FMitte, QMarginsF(4, 0, 0, 0));

  FSuche = new TKivERPEdit(FMitte);
  FSuche->setObjectName(QStringLiteral("Suche"));
  FSuche->resize(560, kMailFrameSucheHoehe);
  FSuche->setPlaceholderText(ERPText(QStringLiteral("Suchen in Betreff, Absender und Text - Enter")));
  SetAlign(FSuche, TAlignLayout::Top, QMarginsF(0, 0, 0, kMailFrameKopfAbstand));
  FSuche->installEventFilter(this);

  FFilterZeile = new QWidget(FMitte);
  FFilterZeile->setObjectName(QStringLiteral("FilterZeile"));
  FFilterZeile->resize(560, kMailFrameFilterHoehe);
  SetAlign(FFilterZeile, TAlignLayout::Top, QMarginsF(0, 0, 0, kMailFrameKopfAbstand));
  FFilter = new TMailFilter(FFilterZeile);
  FFilter->setObjectName(QStringLiteral("Filter"));
  FFilter->resize(142, kMailFrameFilterHoehe);
  SetAlign(FFilter, TAlignLayout::Left);

  FView = new TKivERPMailView(FMitte);
  FView->setObjectName(QStringLiteral("Ansicht"));
  SetAlign(FView, TAlignLayout::Client);

  // Search and filter sit above the list only, not above the reading pane.
  FSuche->setParent(FView->ListeKopf());
  FFilterZeile->setParent(FView->ListeKopf());
  SetAlign(FSuche, TAlignLayout::Top, QMarginsF(0, 0, 0, kMailFrameKopfAbstand));
  SetAlign(FFilterZeile, TAlignLayout::Top, QMarginsF(0, 0, 0, kMailFrameKopfAbstand));
  // setParent hides a widget, so both rows must be shown again explicitly.
  FSuche->show();
  FFilterZeile->show();
  FView->SetListeBreite(560);
  FarbenAnwenden();

  FTree->installEventFilter(this);
  // Fires for selections made by code as well as by the user, which is why OrdnerGewaehlt checks
  // FBaumWirdGefuellt.
  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] { OrdnerGewaehlt(); });
  FFilter->OnFilterChanged = [this](QObject *, TMailListFilter) { FilterGewechselt(); };

  // Layout and stored widths both set the tree and list widths; the stored ones are applied second
  // and therefore win.
  DesignLaden();
  BreitenLaden();
  // This filter and the width callback below are set only after BreitenLaden, so the provisional
  // widths used while building do not overwrite the stored ones.
  FLinks->installEventFilter(this);
  FView->OnListeBreiteChanged = [this](QObject *) { ListeBreiteMerken(); };
  FView->OnItemDblClick = [](QObject *, const QString &AId) {
    // ERPMailDialogZeigen is a hook that may be unset; a double click then does nothing.
    if (ERPMailDialogZeigen && !AId.isEmpty())
      ERPMailDialogZeigen(AId);
  };
  FView->OnItemDrop = [this](QObject *, const QString &AId, QPointF APos) { MailAbgelegt(AId, APos); };

  // FBindung is null up to here, so nothing earlier in the constructor may trigger a handler that
  // uses it, such as OrdnerGewaehlt, FilterGewechselt or FussAktualisieren.
  FBindung = new TERPMailBindung(this, FView);
  FBindung->OnChanged = [this](QObject *) {
    if (OnViewChanged)
      OnViewChanged(this);
  };
  FBindung->OnGeladen = [this](QObject *) { FussAktualisieren(); };
  // A mail that was read changes the unread counters, so the mailboxes are fetched again.
  FBindung->OnGelesen = [this](QObject *) { BaumLaden(); };
  // An empty text ends a hint: the footer goes back to the mail count.
  FBindung->OnHinweis = [this](QObject *, const QString &AText) {
    if (AText.isEmpty())
      FussAktualisieren();
    else
      FFuss->setText(AText);
  };
  FBindung->OnTicketOeffnen = [this](QObject *, const QString &ATicketId, const QString &) {
    if (OnTicketOeffnen)
      OnTicketOeffnen(ATicketId);
  };
  // The main window sets its handlers on the frame after creating it; the binding asks the frame.
  FBindung->OnAbrufen = [this](QObject *) {
    if (OnAbrufen)
      OnAbrufen();
  };
  FBindung->OnTicketDialog = [this](QObject *, const QString &AVorschlag, QString &ATicketId) {
    // Cleared first, so a missing handler or a cancelled dialog leaves the id empty.
    ATicketId.clear();
    if (!OnTicketDialog)
      return;
    // A suggestion that does not parse to an object becomes an empty one, so the ticket dialog
    // still opens.
    const QJsonDocument doc = QJsonDocument::fromJson(AVorschlag.toUtf8());
    QString id;
    if (OnTicketDialog(doc.isObject() ? doc.object() : QJsonObject(), id))
      ATicketId = id;
  };
  FBindung->OnBilderEinstellungen = [this](QObject *) {
    // The modal dialog runs its own event loop, in which this frame can be destroyed; selbst is
    // therefore tested before FBindung is touched. After a save the current mail is shown again,
    // because the settings decide whether its pictures come along.
    const QPointer<TFrameERPMail> selbst(this);
    if (TERPMailEinstellungenDialog::Ausfuehren() && selbst && !FBindung->AktuelleId().isEmpty())
      FBindung->NachrichtZeigen(FBindung->AktuelleId());
  };
  FBindung->SetPartnerAnzeigen(true);
}

TFrameERPMail::~TFrameERPMail()
{
  // The binding goes first, while the view it is bound to still exists; the view's own events
  // point into this frame.
  delete FBindung;
  FBindung = nullptr;
  if (FView) {
    // The view is a child widget, destroyed only by the QWidget destructor when this frame's own
    // members are already gone. A callback left in place could then still reach them.
    FView->OnListeBreiteChanged = nullptr;
    FView->OnItemDblClick = nullptr;
    FView->OnItemDrop = nullptr;
  }
}

void TFrameERPMail::FarbenAnwenden()
{
  // The colours are copied into the widgets, so they stay as they are until this method runs
  // again.
  const TKivERPThemePalette p = ERPThemePalette();
  QPalette fp = FFuss->palette();
  fp.setColor(QPalette::WindowText, QColor::fromRgba(p.TextGedaempft));
  FFuss->setPalette(fp);
  MailFrameFuellung(FLinks, p.Inhalt);
  MailFrameFuellung(FTree, p.Inhalt);
  MailFrameFuellung(FTree->viewport(), p.Inhalt);
  MailFrameFuellung(FMitte, p.Inhalt);
  FFilter->SetzeFarben(p.Sekundaer, p.Inhalt, p.TextGedaempft, p.Akzent, p.Akzent);
}

// ---------------------------------------------------------------------------------------------
// Operations of the main window

void TFrameERPMail::EinstellungenSichern()
{
  // Both helpers write only a changed value, so repeated calls cause no further writes.
  BaumBreiteMerken();
  ListeBreiteMerken();
}

void TFrameERPMail::BaumBreiteMerken()
{
  const int w = FLinks->width();
  // Widths below 120 are not stored. If the tree is dragged through 150 and 110 down to 0, the
  // setting stays at 150 and the next start shows the tree again.
  if (w < 120)
    return;
  const QString wert = QString::number(w);
  // A drag gets here with each resize of the panel; the comparison avoids writing an unchanged
  // value.
  if (ERPEinstellung(kMailFrameBaumBreiteKey) != wert)
    ERPEinstellungSetzen(kMailFrameBaumBreiteKey, wert);
}

void TFrameERPMail::ListeBreiteMerken()
{
  const qreal w = FView->ListeBreite();
  if (w < 200)
    return;
  // Rounded because MailFrameZahl accepts whole numbers only: 412.6 is stored as "413", while
  // "412.6" would be read back as 0.
  const QString wert = QString::number(std::llround(w));
  if (ERPEinstellung(kMailFrameListeBreiteKey) != wert)
    ERPEinstellungSetzen(kMailFrameListeBreiteKey, wert);
}

void TFrameERPMail::BreitenLaden()
{
  const int baum = MailFrameZahl(ERPEinstellung(kMailFrameBaumBreiteKey));
  const int liste = MailFrameZahl(ERPEinstellung(kMailFrameListeBreiteKey));
  // A value outside the range is ignored and the width from the layout stays; a stored "90", for
  // example, changes nothing.
  if (baum >= 120 && baum <= 800)
    FLinks->resize(baum, FLinks->height());
  if (liste >= 200 && liste <= 1600)
    FView->SetListeBreite(liste);
  Realign(this);
}

void TFrameERPMail::DesignLaden()
{
  try {
    FDesign = LayoutLaden(kMailFrameLayoutName);
    if (FDesign.isEmpty()) {
      FDesign = MailStandardDesign();
      // An empty layout can also come from a failed load. The default is stored only when the load
      // succeeded, so an outage cannot replace the layout kept on the server.
      if (!ServerLadenFehlgeschlagen())
        LayoutSpeichern(kMailFrameLayoutName, FDesign);
    } else if (!IstMailDesign(FDesign)) {
      // A layout with none of the workspace kinds keeps its elements; they are placed behind the
      // five standard ones. The merged result is held in FDesign only and is not stored here.
      TERPFieldLayoutArray neu = MailStandardDesign();
      for (TERPFieldLayout f : FDesign) {
        // Sektionen is a list separated by "|". A section menu lacking the inbox gets it in front,
        // so "A|B" becomes "Posteingang|A|B"; the check keeps it from being entered twice.
        if (f.ControlType.compare(QLatin1String("sektionsmenu"), Qt::CaseInsensitive) == 0 &&
            !f.Sektionen.split(QLatin1Char('|')).contains(QStringLiteral("Posteingang")))
          f.Sektionen = QStringLiteral("Posteingang|") + f.Sektionen;
        neu.push_back(f);
      }
      FDesign = neu;
    }
  } catch (...) {
    // An exception while loading or storing ends in the default layout, so the constructor can
    // still finish.
    FDesign = MailStandardDesign();
  }
  DesignAnwenden(FDesign);
}

void TFrameERPMail::DesignAnwenden(const TERPFieldLayoutArray &ALayout)
{
  // Must come before the hiding below: a layout without a known element would otherwise blank
  // nearly the whole workspace.
  if (!IstMailDesign(ALayout))
    return;
  // Everything but the view is hidden first and shown again only if the layout names it, so
  // leaving out an element removes it. The view itself stays visible in any case.
  FLinks->hide();
  FTrenner->hide();
  FSuche->hide();
  FFilterZeile->hide();
  FFuss->hide();
  auto art = [](const TERPFieldLayout &f, const char *AKind) { return f.ControlType.compare(QLatin1String(AKind), Qt::CaseInsensitive) == 0; };
  for (const TERPFieldLayout &f : ALayout) {
    if (art(f, "mailbaum")) {
      FLinks->show();
      FTrenner->show();
      // Sizes below the minimum are skipped here and in the branches below, and the widget keeps
      // its present size.
      if (f.W >= 120)
        FLinks->resize(qRound(f.W), FLinks->height());
      SetAlign(FLinks, TAlignLayout::Left, MailFrameRand(f));
      SetPadding(FLinks, MailFrameInnen(f));
    } else if (art(f, "mailsuche")) {
      FSuche->show();
      if (f.H >= 20)
        FSuche->resize(FSuche->width(), qRound(f.H));
      if (!f.Caption.trimmed().isEmpty())
        FSuche->setPlaceholderText(ERPText(f.Caption));
      QMarginsF m = MailFrameRand(f);
      // A bottom margin of 0 counts as not set and becomes the standard gap, so a layout cannot
      // place the rows without any space between them.
      if (f.MarB == 0)
        m.setBottom(kMailFrameKopfAbstand);
      SetAlign(FSuche, TAlignLayout::Top, m);
      FSuche->setTextMargins(int(f.PadL), int(f.PadT), int(f.PadR), int(f.PadB));
    } else if (art(f, "mailfilter")) {
      FFilterZeile->show();
      if (f.H >= 20)
        FFilterZeile->resize(FFilterZeile->width(), qRound(f.H));
      QMarginsF m = MailFrameRand(f);
      if (f.MarB == 0)
        m.setBottom(kMailFrameKopfAbstand);
      SetAlign(FFilterZeile, TAlignLayout::Top, m);
      SetPadding(FFilterZeile, MailFrameInnen(f));
    } else if (art(f, "mailansicht")) {
      // W means the width of the mail list inside the view, not that of the view, which fills the
      // remaining space.
      if (f.W >= 200 && f.W <= 1600)
        FView->SetListeBreite(f.W);
      SetAlign(FView, TAlignLayout::Client, MailFrameRand(f));
      SetPadding(FView, MailFrameInnen(f));
    } else if (art(f, "mailfuss")) {
      FFuss->show();
      if (f.H >= 16)
        FFuss->resize(FFuss->width(), qRound(f.H));
      QMarginsF m = MailFrameRand(f);
      // As with the rows above, 0 counts as not set; the footer text then starts 4 pixels in.
      if (f.MarL == 0)
        m.setLeft(4);
      SetAlign(FFuss, TAlignLayout::Bottom, m);
      FFuss->setContentsMargins(int(f.PadL), int(f.PadT), int(f.PadR), int(f.PadB));
    }
  }
  // The list head holds exactly the visible search edit and filter row with their margins.
  int kopf = 0;
  // Uses isHidden, not isVisible: during construction the frame is not on screen yet and isVisible
  // would be false for both rows. Heights of 26 and 32 with the standard gap give 30 + 36 = 66;
  // with both rows hidden the head shrinks to 0.
  for (QWidget *w : {static_cast<QWidget *>(FSuche), FFilterZeile})
    if (!w->isHidden()) {
      const QMarginsF m = AlignMargins(w);
      kopf += w->height() + qRound(m.top() + m.bottom());
    }
  FView->ListeKopf()->resize(FView->ListeKopf()->width(), kopf);
  // Goes from the inside out: the head's rows, then the panel that has to make room for the head,
  // then the whole frame.
  Realign(FView->ListeKopf());
  Realign(FView->ListePanel());
  Realign(this);
}

void TFrameERPMail::OeffneDesigner()
{
  TERPModulDef def;
  if (!ERPModulSuchen(kMailFrameLayoutName, def))
    return;
  if (FDesign.isEmpty())
    FDesign = MailStandardDesign();
  // The designer is a hook as well; while it is unset, the call ends without effect.
  if (!DesignerOeffnen)
    return;
  const QPointer<TFrameERPMail> selbst(this);
  // The callback may run after the frame was closed, hence the guarded pointer. It loads the
  // layout anew instead of using FDesign, then applies the widths in the constructor's order.
  DesignerOeffnen(
      def, FDesign,
      [selbst] {
        if (!selbst)
          return;
        selbst->DesignLaden();
        selbst->BreitenLaden();
      },
      QString());
}

bool TFrameERPMail::DarfDesignen() const { return ERPDarf(QStringLiteral("posteingang"), QStringLiteral("designen")); }

void TFrameERPMail::Init(const QString &AStatus)
{
  // An empty mailbox id means all mailboxes. Both filters must be set before BaumLaden and Laden,
  // since the list is loaded by them and BaumFuellen selects the matching folder.
  FBindung->SetKontoId(QString());
  FBindung->SetStatus(AStatus);
  FView->ShowEmpty(ERPText(QStringLiteral("E-Mails werden geladen ...")));
  BaumLaden();
  FBindung->Laden();
  const QPointer<TKivERPMailView> view(FView);
  // The focus is set when the event loop next runs, after whatever the caller still does while
  // opening the workspace. The view is checked again because it may be gone by then.
  QTimer::singleShot(0, this, [view] {
    if (view)
      view->ListeFokussieren();
  });
}

void TFrameERPMail::MailAnzeigen(const QString &AId) { FBindung->MailAnzeigen(AId); }

void TFrameERPMail::Aktualisieren()
{
  BaumLaden();
  FBindung->Aktualisieren();
}

// The text stays only until the next FussAktualisieren replaces it.
void TFrameERPMail::Hinweis(const QString &AText) { FFuss->setText(AText); }

QString TFrameERPMail::AktuelleMailId() const { return FBindung->AktuelleId(); }
QString TFrameERPMail::AktuellesTicketId() const { return FBindung->AktuellesTicketId(); }
QString TFrameERPMail::AktuellerStatus() const { return FBindung->AktuellerStatus(); }
bool TFrameERPMail::HatExterneBilder() const { return FBindung->HatExterneBilder(); }
bool TFrameERPMail::AktuellGelesen() const { return FBindung->AktuellGelesen(); }
bool TFrameERPMail::AktuellIgnoriert() const { return FBindung->AktuellIgnoriert(); }
bool TFrameERPMail::AktuellLoeschbar() const { return FBindung->AktuellLoeschbar(); }

void TFrameERPMail::TicketAnlegen()
{
  if (FBindung->AktuelleId().isEmpty()) {
    ERPInfoDialog(QStringLiteral("Hinweis"), QStringLiteral("Keine E-Mail ausgewählt."));
    return;
  }
  // Created after the check, so the info box above opens with the normal pointer; it lasts until
  // the method returns.
  TMailFrameWarteCursor warten;
  FBindung->TicketAnlegen();
}

void TFrameERPMail::TicketOeffnen() { FBindung->TicketOeffnen(); }
void TFrameERPMail::Ignorieren() { FBindung->Ignorieren(); }
void TFrameERPMail::GelesenUmschalten() { FBindung->GelesenUmschalten(); }
void TFrameERPMail::BilderLaden() { FBindung->BilderLaden(); }
void TFrameERPMail::Loeschen() { FBindung->Loeschen(); }

void TFrameERPMail::PartnerZuordnen()
{
  if (!FBindung->AktuelleId().isEmpty())
    FBindung->PartnerZuordnen(FBindung->AktuelleId());
}

void TFrameERPMail::PartnerZuordnungLoesen()
{
  if (!FBindung->AktuelleId().isEmpty())
    FBindung->PartnerZuordnungLoesen(FBindung->AktuelleId());
}

void TFrameERPMail::AktivitaetAusMail()
{
  if (!FBindung->AktuelleId().isEmpty())
    FBindung->AktivitaetAusMail(FBindung->AktuelleId());
}

void TFrameERPMail::ChanceAusMail()
{
  if (!FBindung->AktuelleId().isEmpty())
    FBindung->ChanceAusMail(FBindung->AktuelleId());
}

// ---------------------------------------------------------------------------------------------
// The mailbox tree

void TFrameERPMail::BaumLaden()
{
  auto proxy = ERPMailServiceZweitkanal();
  // Both functions share ownership of the answer, so the job can still write to it after the frame
  // is gone. The job itself never touches the frame; only the follow-up does, after testing
  // selbst.
  auto antwort = std::make_shared<QString>();
  const QPointer<TFrameERPMail> selbst(this);
  FBindung->ImHintergrund([proxy, antwort] { *antwort = proxy->Postfaecher(); },
                          [selbst, antwort] {
                            if (selbst)
                              selbst->BaumFuellen(*antwort);
                          });
}

void TFrameERPMail::BaumFuellen(const QString &AJson)
{
  const QVector<TERPMailKonto> konten = MailKontenAusJson(AJson);
  // When only counters changed, the nodes stay and no selection signal has to be suppressed; the
  // footer still needs its new totals.
  if (FInhalt.ZaehlerUebernehmen(konten)) {
    FussAktualisieren();
    return;
  }
  // Rebuilding changes the tree's selection. Without the flag OrdnerGewaehlt would take those
  // passing selections for choices, overwrite the binding's filters and load the list.
  FBaumWirdGefuellt = true;
  ++FBaumAufbauten;
  FTree->setUpdatesEnabled(false);
  // Gives the node that matches the binding's current filters; if there is none, nothing is
  // selected and the filters remain as they are.
  QTreeWidgetItem *gemerkt = FInhalt.Aufbauen(konten, ERPAnmeldename, FBindung->KontoId(), FBindung->Status());
  // Selected while the flag still holds: the choice is the binding's own, nothing is loaded.
  if (gemerkt)
    FTree->setCurrentItem(gemerkt);
  FTree->setUpdatesEnabled(true);
  FBaumWirdGefuellt = false;
  FussAktualisieren();
}

void TFrameERPMail::OrdnerGewaehlt()
{
  if (FBaumWirdGefuellt)
    return;
  QString konto, ordner;
  // The tree says "*" and "alle" where the binding expects an empty string for no restriction:
  // "neu" under "*" becomes mailbox "" and status "neu". Search and unread filter stay in force.
  if (FTree->TryGetSelectedFolder(konto, ordner)) {
    FBindung->SetKontoId(konto == QLatin1String("*") ? QString() : konto);
    FBindung->SetStatus(ordner == QLatin1String("alle") ? QString() : ordner);
    FBindung->Laden();
  } else if (FTree->TryGetSelectedMailbox(konto)) {
    // The mailbox node itself stands for all of its mails, so the status is cleared. Any other
    // selection leaves filters and list untouched.
    FBindung->SetKontoId(konto == QLatin1String("*") ? QString() : konto);
    FBindung->SetStatus(QString());
    FBindung->Laden();
  }
}

void TFrameERPMail::SucheAusfuehren()
{
  // Blank input sets an empty search, which lifts the restriction; the folder and unread filters
  // are kept.
  FBindung->SetSuche(FSuche->text().trimmed());
  FBindung->Laden();
}

void TFrameERPMail::FilterGewechselt()
{
  // Only mlfUnread switches the restriction on; any other filter value switches it off.
  FBindung->SetNurNeu(FFilter->Filter() == TMailListFilter::mlfUnread);
  FBindung->Laden();
}

void TFrameERPMail::MailAbgelegt(const QString &AMailId, const QPointF &AScreenPos)
{
  if (AMailId.isEmpty() || FLinks->isHidden())
    return;
  // The drop comes in screen coordinates while itemAt expects those of the viewport. A drop
  // outside the tree's visible area ends at the next check.
  const QPoint p = FTree->viewport()->mapFromGlobal(AScreenPos.toPoint());
  if (!FTree->viewport()->rect().contains(p))
    return;
  QTreeWidgetItem *n = FTree->itemAt(p);
  QString konto, ordner;
  if (!n || !TMailTree::TryDecodeFolderNode(TMailTree::NodeTag(n), konto, ordner))
    return;
  // Only the status is passed on, not the mailbox of the target folder, so a drop does not move
  // the mail to another mailbox.
  if (ordner == QLatin1String("ignoriert") || ordner == QLatin1String("neu"))
    FBindung->StatusSetzenFuer(AMailId, ordner);
}

void TFrameERPMail::FussAktualisieren()
{
  const QString kontoFilter = FBindung->KontoId();
  const TERPMailKonto *konto = FInhalt.KontoVon(kontoFilter);
  // -1 marks an unknown total, as when the tree has no entry for the mailbox yet; the footer then
  // names only the loaded count.
  int zahl = -1;
  if (konto) {
    const QString s = FBindung->Status();
    // Asked before the status, so with the unread filter on the total is the mailbox's unread
    // counter whichever folder is chosen.
    if (FBindung->NurNeu())
      zahl = konto->Ungelesen;
    else if (s == QLatin1String("neu"))
      zahl = konto->Neu;
    else if (s == QLatin1String("ticket"))
      zahl = konto->Ticket;
    else if (s == QLatin1String("ignoriert"))
      zahl = konto->Ignoriert;
    else
      zahl = konto->Gesamt;
  }
  const int geladen = FBindung->Geladen();
  const QString suche = FBindung->Suche().trimmed();
  QString text;
  // The mailbox counters know nothing of a search, so no total is given, only a note when
  // scrolling can bring more.
  if (!suche.isEmpty()) {
    text = ERPTextFmt(QStringLiteral("Suche \"%s\": %d E-Mails geladen"), {suche, geladen});
    if (FBindung->MehrVorhanden())
      text += ERPText(QStringLiteral(", weitere beim Scrollen"));
  } else if (zahl < 0) {
    text = ERPTextFmt(QStringLiteral("%d E-Mails geladen"), {geladen});
  } else {
    // With 50 mails loaded and a counter of 230 this reads "50 von 230 E-Mails geladen".
    text = ERPTextFmt(QStringLiteral("%d von %d E-Mails geladen"), {geladen, zahl});
  }
  FFuss->setText(text);
}

// ---------------------------------------------------------------------------------------------
// Keys, the tree splitter and the tree panel's width

bool TFrameERPMail::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  const QEvent::Type typ = AEvent->type();
  if (AObjekt == FSuche && typ == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(AEvent);
    // Key_Return is the main key, Key_Enter the one on the number pad. Returning true consumes the
    // key press, so the edit does not get it.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      SucheAusfuehren();
      return true;
    }
  } else if (AObjekt == FLinks && typ == QEvent::Resize) {
    // Only noted, not consumed: the event goes on to the base class and the panel still handles
    // its resize. This also stores the width during a drag, so the release has nothing to save.
    BaumBreiteMerken();
  } else if (AObjekt == FTrenner &&
             (typ == QEvent::MouseButtonPress || typ == QEvent::MouseMove || typ == QEvent::MouseButtonRelease)) {
    auto *m = static_cast<QMouseEvent *>(AEvent);
    // Measured in the frame, because the splitter moves along with the drag and its own
    // coordinates would shift under the pointer.
    const qreal x = mapFromGlobal(m->globalPosition()).x();
    if (typ == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
      FZugStart = x;
      FZugBreite = FLinks->width();
      return true;
    }
    // FZugStart is -1 while no drag runs. The width is always worked out from the start values, so
    // rounding does not add up: pressed at 236 with width 230, a pointer at 300 gives 294.
    if (typ == QEvent::MouseMove && FZugStart >= 0) {
      // The splitter stays inside the frame: a width of 1200 allows a tree of at most 1195. The
      // max keeps the upper bound from falling below 0, for which std::clamp is undefined.
      const int grenze = std::max(0, width() - FTrenner->width());
      FLinks->resize(std::clamp(qRound(FZugBreite + x - FZugStart), 0, grenze), FLinks->height());
      Realign(this);
      return true;
    }
    if (typ == QEvent::MouseButtonRelease && FZugStart >= 0) {
      FZugStart = -1;
      return true;
    }
  }
  return TERPMailArbeitsplatz::eventFilter(AObjekt, AEvent);
}
