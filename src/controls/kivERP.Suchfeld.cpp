/*
 * Lets the user find a row by typing and keeps its key in FWert and its display text in FAnzeige.
 * Typing only restarts FTimer; when it runs out, VorschlaegeFuellen asks OnVorschlaege and fills
 * the popup, and a click or Enter goes through Waehlen to ZeileUebernehmen, as does a row from the
 * search dialog. Leaving the edit settles a typed text in Verlassen or marks it as unmatched.
 * FWert therefore changes by a choice, by emptying the text or by Zuordnen, not with each
 * keystroke. FSperre is raised while the control itself writes to the edit.
 */
#include "controls/kivERP.Suchfeld.h"

#include "platform/gui/ClassRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.FlachKnopf.h"
#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"

TKivERPSuchfeld::TKivERPSuchfeld(QWidget *AOwner) : QWidget(AOwner)
{
  resize(300, 24);
  auto *lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FEdit = new TKivERPEdit(this);
  FButton = new TKivERPFlachKnopf(QStringLiteral("..."), this);
  FButton->setFixedWidth(26);
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setToolTip(ERPUebersetze("Suchen (F4)"));
  lay->addWidget(FEdit);
  lay->addWidget(FButton);

  // A child of this control for ownership, yet a window of its own, so it can reach beyond the
  // control's edges and is placed in global coordinates.
  FPopup = new QWidget(this, Qt::Popup);
  FPopup->setFocusPolicy(Qt::NoFocus);
  FPopup->setFocusProxy(FEdit);
  auto *pl = new QVBoxLayout(FPopup);
  pl->setContentsMargins(0, 0, 0, 0);
  // The drop-down's height is computed from its rows; the list's own minimum must not raise it.
  pl->setSizeConstraint(QLayout::SetNoConstraint);
  FListe = new QListWidget(FPopup);
  FListe->setMinimumSize(1, 1);
  FListe->setFocusPolicy(Qt::NoFocus);
  FListe->setUniformItemSizes(true);
  pl->addWidget(FListe);

  FTimer = new QTimer(this);
  // The timer repeats, so TimerAbgelaufen stops it first; together with the restart in Getippt
  // this gives one search after 250 ms without typing.
  FTimer->setSingleShot(false);
  FTimer->setInterval(250);

  FEdit->installEventFilter(this);
  FPopup->installEventFilter(this);
  FListe->installEventFilter(this);
  connect(FEdit, &QLineEdit::textEdited, this, [this](const QString &t) { Getippt(t); });
  connect(FTimer, &QTimer::timeout, this, [this] { TimerAbgelaufen(); });
  connect(FButton, &QPushButton::clicked, this, [this] { SuchDialogOeffnen(); });
  connect(FListe, &QListWidget::itemClicked, this, [this](QListWidgetItem *i) { Waehlen(FListe->row(i)); });
}

TKivERPSuchfeld::~TKivERPSuchfeld()
{
  FTimer->stop();
  // The filters come off before the popup is hidden, so that neither hiding it nor the later
  // deletion of the children calls eventFilter during destruction.
  FEdit->removeEventFilter(this);
  FPopup->removeEventFilter(this);
  FListe->removeEventFilter(this);
  FPopup->hide();
}

bool TKivERPSuchfeld::ListeOffen() const { return FPopup->isVisible(); }

void TKivERPSuchfeld::ListeSchliessen()
{
  if (FPopup->isVisible())
    FPopup->hide();
}

void TKivERPSuchfeld::Anzeigen()
{
  ++FSperre;
  FEdit->setText(AngezeigterText());
  --FSperre;
}

void TKivERPSuchfeld::Zuordnen(const QString &AWert, const QString &AAnzeige)
{
  const QString alt = FAnzeige;
  FWert = AWert;
  // Without a display text the key is shown: Zuordnen("DE", "") displays "DE".
  FAnzeige = AAnzeige.isEmpty() ? AWert : AAnzeige;
  Anzeigen();
  ERPFeldFehlerSetzen(FEdit, QString());
  if (FAnzeige != alt && OnAnzeigeGeaendert)
    OnAnzeigeGeaendert(this);
}

void TKivERPSuchfeld::ZeileUebernehmen(const TKivERPLookupZeile &AZeile)
{
  const QString alt = FWert;
  // Set before Zuordnen, whose OnAnzeigeGeaendert handler may already read LetzteZeile.
  // OnWertGeaendert comes last, when text, list and selection are settled, and stays silent if the
  // same key was picked again.
  FLetzteZeile = AZeile;
  Zuordnen(AZeile.Wert.isEmpty() ? AZeile.Id : AZeile.Wert, AZeile.Anzeige);
  ListeSchliessen();
  FEdit->selectAll();
  if (FWert != alt && OnWertGeaendert)
    OnWertGeaendert(this);
}

void TKivERPSuchfeld::WertLeeren()
{
  if (FWert.isEmpty())
    return;
  FWert.clear();
  FAnzeige.clear();
  if (OnWertGeaendert)
    OnWertGeaendert(this);
}

void TKivERPSuchfeld::Getippt(const QString &AText)
{
  if (FSperre > 0)
    return;
  // An emptied field loses its value at once, whereas any other text leaves FWert as it was until
  // a row is taken or assigned.
  if (Trim(AText).isEmpty()) {
    ListeSchliessen();
    FTimer->stop();
    ERPFeldFehlerSetzen(FEdit, QString());
    WertLeeren();
    return;
  }
  FTimer->stop();
  FTimer->start();
}

void TKivERPSuchfeld::TimerAbgelaufen()
{
  FTimer->stop();
  const QString t = Trim(FEdit->text());
  // The focus may have moved on within the 250 ms, and the popup must not open for a field already
  // left.
  if (FEdit->hasFocus() && !t.isEmpty())
    VorschlaegeFuellen(t);
}

int TKivERPSuchfeld::ListenBreitePixel() const
{
  return FListenBreite > 0 ? int(std::lround(FListenBreite)) : width();
}

void TKivERPSuchfeld::VorschlaegeFuellen(const QString &ASuchtext)
{
  TKivERPLookupZeilen zeilen;
  bool mehr = false;
  if (OnVorschlaege)
    OnVorschlaege(this, ASuchtext, FMaxVorschlaege, zeilen, mehr);
  // The owner may deliver more than it was asked for. With the default 12, 15 rows are cut to 12
  // and count as more; the list then has 13 entries, of which the default 8 visible ones make a
  // height of 8 * 22 + 4 = 180.
  const int max = qMax(0, FMaxVorschlaege);
  if (zeilen.size() > max) {
    zeilen.resize(max);
    mehr = true;
  }
  FVorschlaege = zeilen;
  FMehr = mehr;
  if (zeilen.isEmpty() && !mehr) {
    ListeSchliessen();
    return;
  }
  FListe->clear();
  for (qsizetype i = 0; i < zeilen.size(); ++i) {
    auto *item = new QListWidgetItem(zeilen[i].Anzeige, FListe);
    // The index into FVorschlaege, which Waehlen reads back; the extra row carries -1 and leads to
    // the dialog instead.
    item->setData(Qt::UserRole, int(i));
    item->setSizeHint(QSize(0, kZeilenHoehe));
  }
  if (mehr) {
    auto *item = new QListWidgetItem(ERPUebersetze("Weitere Treffer ... (Suchdialog)"), FListe);
    item->setData(Qt::UserRole, -1);
    item->setSizeHint(QSize(0, kZeilenHoehe));
    item->setForeground(QColor::fromRgba(0xFF808080));
  }
  const int sichtbar = qMax(1, FSichtbareZeilen);
  FPopup->resize(ListenBreitePixel(), qMin(FListe->count(), sichtbar) * kZeilenHoehe + 4);
  if (!FPopup->isVisible()) {
    FPopup->move(mapToGlobal(QPoint(0, height())));
    FPopup->show();
  }
  // The first row is preselected, so Enter takes it without an arrow key.
  FListe->setCurrentRow(0);
}

void TKivERPSuchfeld::Waehlen(int APosition)
{
  if (APosition < 0 || APosition >= FListe->count())
    return;
  const int tag = FListe->item(APosition)->data(Qt::UserRole).toInt();
  if (tag < 0) {
    ListeSchliessen();
    SuchDialogOeffnen();
    return;
  }
  // An empty result replaces FVorschlaege without clearing FListe, so a row left from an earlier
  // search can point past its end.
  if (tag < FVorschlaege.size())
    ZeileUebernehmen(FVorschlaege[tag]);
}

void TKivERPSuchfeld::SuchDialogOeffnen()
{
  if (!Bearbeitbar())
    return;
  ListeSchliessen();
  // Without a dialog handler the list opens with an empty search text instead. A dialog left
  // without a choice puts the stored text back, discarding what was typed.
  if (OnSuchDialog) {
    TKivERPLookupZeile gewaehlt;
    bool uebernommen = false;
    OnSuchDialog(this, FEdit->text(), gewaehlt, uebernommen);
    if (uebernommen)
      ZeileUebernehmen(gewaehlt);
    else
      Anzeigen();
    if (FEdit->isEnabled() && FEdit->isVisible())
      FEdit->setFocus(Qt::OtherFocusReason);
  } else
    VorschlaegeFuellen(QString());
}

void TKivERPSuchfeld::Verlassen()
{
  FTimer->stop();
  ListeSchliessen();
  const QString t = Trim(FEdit->text());
  if (t == AngezeigterText()) {
    ERPFeldFehlerSetzen(FEdit, QString());
    return;
  }
  if (t.isEmpty()) {
    ERPFeldFehlerSetzen(FEdit, QString());
    WertLeeren();
    ++FSperre;
    FEdit->clear();
    --FSperre;
    return;
  }
  // The rows are searched for an equal display text first and for an equal key only after that, so
  // a row displayed as "DE" wins over one whose key is "DE".
  if (OnVorschlaege) {
    TKivERPLookupZeilen zeilen;
    bool mehr = false;
    OnVorschlaege(this, t, FMaxVorschlaege, zeilen, mehr);
    for (const TKivERPLookupZeile &z : zeilen)
      if (z.Anzeige.compare(t, Qt::CaseInsensitive) == 0) {
        ZeileUebernehmen(z);
        return;
      }
    // A typed key ("DE" for Deutschland) names its row as well as the display text does.
    for (const TKivERPLookupZeile &z : zeilen)
      if ((z.Wert.isEmpty() ? z.Id : z.Wert).compare(t, Qt::CaseInsensitive) == 0) {
        ZeileUebernehmen(z);
        return;
      }
    // A lone row counts as unique only if no more were announced; with a limit of one it could be
    // the first of many.
    if (zeilen.size() == 1 && !mehr) {
      ZeileUebernehmen(zeilen.first());
      return;
    }
    // Nothing fits: the typed text stays for correction and the field says why; the value is
    // unchanged, and a mask refuses to save while the mark stands.
    ERPFeldFehlerSetzen(FEdit, ERPTextFmt(QStringLiteral("Kein passender Eintrag: %s"), {t}));
    return;
  }
  Anzeigen();
}

QString TKivERPSuchfeld::Fehler() const { return ERPFeldFehler(FEdit); }

bool TKivERPSuchfeld::eventFilter(QObject *AObject, QEvent *AEvent)
{
  // Keys that reach the popup belong to the edit, which keeps the focus.
  if ((AObject == FPopup || AObject == FListe) && AEvent->type() == QEvent::KeyPress) {
    // Sent to the edit, the key passes through this filter again and is handled by the branch
    // below; returning true keeps the popup from acting on it as well.
    QApplication::sendEvent(FEdit, AEvent);
    return true;
  }
  if (AObject != FEdit)
    return QWidget::eventFilter(AObject, AEvent);
  if (AEvent->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(AEvent);
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ListeOffen()) {
        Waehlen(FListe->currentRow());
        return true;
      }
      return false;
    case Qt::Key_Escape:
      // With the list closed and the text equal to FAnzeige, Esc goes on to the edit; otherwise it
      // is used up here to restore the text.
      if (!ListeOffen() && FEdit->text() == FAnzeige)
        return false;
      ListeSchliessen();
      Anzeigen();
      ERPFeldFehlerSetzen(FEdit, QString());
      FEdit->selectAll();
      return true;
    case Qt::Key_Up:
      if (!ListeOffen())
        return false;
      if (FListe->currentRow() > 0)
        FListe->setCurrentRow(FListe->currentRow() - 1);
      return true;
    case Qt::Key_Down:
      if (ListeOffen()) {
        if (FListe->currentRow() < FListe->count() - 1)
          FListe->setCurrentRow(FListe->currentRow() + 1);
      } else
        VorschlaegeFuellen(Trim(FEdit->text()));
      return true;
    case Qt::Key_F4:
      SuchDialogOeffnen();
      return true;
    default:
      return false;
    }
  }
  // Our own drop-down opening is not leaving the field.
  if (ERPFeldVerlassen(AEvent))
    Verlassen();
  return QWidget::eventFilter(AObject, AEvent);
}

void TKivERPSuchfeld::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FPopup->resize(ListenBreitePixel(), FPopup->height());
}

void TKivERPSuchfeld::SetWertImFeld(bool AValue)
{
  if (FWertImFeld == AValue)
    return;
  FWertImFeld = AValue;
  Anzeigen();
}

void TKivERPSuchfeld::SetListenBreite(qreal AValue) { FListenBreite = AValue; }

qreal TKivERPSuchfeld::KnopfBreite() const { return FButton->width(); }

void TKivERPSuchfeld::SetKnopfBreite(qreal AValue) { FButton->setFixedWidth(qMax(16, int(std::lround(AValue)))); }

bool TKivERPSuchfeld::Bearbeitbar() const { return !FEdit->isReadOnly(); }

void TKivERPSuchfeld::SetBearbeitbar(bool AValue)
{
  // A disabled button stops clicks; F4 is stopped by the check in SuchDialogOeffnen.
  FEdit->setReadOnly(!AValue);
  FButton->setEnabled(AValue);
}

QString TKivERPSuchfeld::ERPFeld() const { return FEdit->ERPFeld(); }
void TKivERPSuchfeld::SetERPFeld(const QString &AValue) { FEdit->SetERPFeld(AValue); }
void TKivERPSuchfeld::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPSuchfeld() { RegisterControlClass<TKivERPSuchfeld>(QStringLiteral("TKivERPSuchfeld")); }
