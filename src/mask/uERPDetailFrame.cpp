#include "mask/uERPDetailFrame.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <vector>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/kivERP.Zeitstrahl.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"

std::function<TSpaltenAuswahlErgebnis(const QString &, const QStringList &, const QStringList &, QStringList &, bool)>
    ERPDetailSpaltenAuswahl;
std::function<void(const QString &, bool, QString &)> ERPDetailEinstellungLesen;
std::function<void(const QString &, const QString &, bool)> ERPDetailEinstellungSchreiben;
std::function<bool(const QString &, const QString &, const QString &, int, QStringList &, QList<QStringList> &)>
    ERPDetailTabellenLader;
std::function<void(const QString &, const QString &, int, std::vector<TKivERPStuecklistenZeile> &)>
    ERPDetailStuecklisteLader;
std::function<bool(const QString &)> ERPDetailDarfDesignen;
std::function<void(const QString &)> ERPDetailMailAnzeigen;
std::function<void(TKivERPMailView *, const QString &)> ERPDetailMailAnsichtBinden;
bool ERPDetailElternSchreibgeschuetzt = false;

namespace {

const char *const kTagText = "kivTagText";
const char *const kTagObjekt = "kivTagObjekt";

}  // namespace

// ---------------------------------------------------------------------------------------------
QString ERPTagText(const QObject *AObjekt)
{
  return AObjekt == nullptr ? QString() : AObjekt->property(kTagText).toString();
}

void ERPSetzeTagText(QObject *AObjekt, const QString &AText)
{
  if (AObjekt != nullptr)
    AObjekt->setProperty(kTagText, AText);
}

QObject *ERPTagObjekt(const QObject *AObjekt)
{
  return AObjekt == nullptr ? nullptr : AObjekt->property(kTagObjekt).value<QObject *>();
}

void ERPSetzeTagObjekt(QObject *AObjekt, QObject *AZiel)
{
  if (AObjekt != nullptr)
    AObjekt->setProperty(kTagObjekt, QVariant::fromValue(AZiel));
}

bool ERPSpalteGeheim(const QString &AKey, const TERPColumnDef *AColumn)
{
  if (AColumn != nullptr && AColumn->Geheim)
    return true;
  return AKey.contains(u"password", Qt::CaseInsensitive) || AKey.contains(u"passwort", Qt::CaseInsensitive);
}

TERPEditorArt ERPEditorArt(const QWidget *AControl)
{
  if (AControl == nullptr)
    return TERPEditorArt::eaKeine;
  // Order matters: the telephone field is an edit.
  if (dynamic_cast<const TKivERPEdit *>(AControl) != nullptr)
    return TERPEditorArt::eaEdit;
  if (dynamic_cast<const TKivERPCheckBox *>(AControl) != nullptr)
    return TERPEditorArt::eaCheckBox;
  if (dynamic_cast<const TKivERPComboBox *>(AControl) != nullptr)
    return TERPEditorArt::eaComboBox;
  if (dynamic_cast<const TKivERPSuchfeld *>(AControl) != nullptr)
    return TERPEditorArt::eaSuchfeld;
  if (dynamic_cast<const TKivERPDatum *>(AControl) != nullptr)
    return TERPEditorArt::eaDatum;
  if (dynamic_cast<const TKivERPGtinFeld *>(AControl) != nullptr)
    return TERPEditorArt::eaGtin;
  if (dynamic_cast<const TKivERPUStIdFeld *>(AControl) != nullptr)
    return TERPEditorArt::eaUStId;
  if (dynamic_cast<const TKivERPBelegausgabe *>(AControl) != nullptr)
    return TERPEditorArt::eaBelegausgabe;
  if (dynamic_cast<const TKivERPTextfeld *>(AControl) != nullptr)
    return TERPEditorArt::eaTextfeld;
  if (dynamic_cast<const TKivERPMemo *>(AControl) != nullptr)
    return TERPEditorArt::eaMemo;
  return TERPEditorArt::eaKeine;
}

// ---------------------------------------------------------------------------------------------
TFrameERPDetail::TFrameERPDetail(QWidget *AOwner) : QWidget(AOwner)
{
  setObjectName(QStringLiteral("FrameERPDetail"));

  layHeader = new QWidget(this);
  layHeader->setObjectName(QStringLiteral("layHeader"));
  layHeader->setFixedHeight(28);
  SetAlign(layHeader, TAlignLayout::Top);
  lblTitle = new QLabel(QStringLiteral("Details"), layHeader);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  SetAlign(lblTitle, TAlignLayout::Client, QMarginsF(8, 0, 8, 0));

  lbSektionen = new QListWidget(this);
  lbSektionen->setObjectName(QStringLiteral("lbSektionen"));
  lbSektionen->setFixedWidth(160);
  SetAlign(lbSektionen, TAlignLayout::Left);
  connect(lbSektionen, &QListWidget::itemClicked, this, [this] { lbSektionenClick(lbSektionen); });

  sbContent = new QScrollArea(this);
  sbContent->setObjectName(QStringLiteral("sbContent"));
  sbContent->setFrameShape(QFrame::NoFrame);
  sbContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbContent->setWidgetResizable(false);
  FInhalt = new QWidget;
  FInhalt->setObjectName(QStringLiteral("sbContentInhalt"));
  sbContent->setWidget(FInhalt);
  sbContent->viewport()->installEventFilter(this);
  SetAlign(sbContent, TAlignLayout::Client);

  // Controls of an earlier build wait here, hidden and detached, until the event loop frees
  // them; the content itself only ever holds the current build.
  FAblage = new QWidget(this);
  FAblage->setObjectName(QStringLiteral("Ablage"));
  FAblage->hide();

  // The form's texts first, the code-made footer afterwards (it has no text of its own).
  ERPFormularUebersetzen(this);

  layFussDetail = new QWidget(this);
  layFussDetail->setObjectName(QStringLiteral("layFussDetail"));
  layFussDetail->setFixedHeight(22);
  SetAlign(layFussDetail, TAlignLayout::Bottom);
  lblFussDetail = new QLabel(layFussDetail);
  lblFussDetail->setObjectName(QStringLiteral("lblFussDetail"));
  lblFussDetail->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  SetAlign(lblFussDetail, TAlignLayout::Client, QMarginsF(8, 0, 8, 0));
  QPalette pal = lblFussDetail->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(ERPThemePalette().TextGedaempft));
  lblFussDetail->setPalette(pal);

  layHeader->hide();
  lbSektionen->hide();
}

TFrameERPDetail::~TFrameERPDetail()
{
  FWirdZerstoert = true;
  if (FGridTimer != nullptr)
    FGridTimer->stop();
  if (FNavTimer != nullptr)
    FNavTimer->stop();
  // A failure of the settings service never stops the frame from closing.
  try {
    GridsBreitenSpeichern();
  } catch (...) {
  }
  // No control may reach back into the frame while the children go: the registry and the
  // handlers are dropped before the widget tree is freed.
  FEditorKeys.clear();
  FEditorControls.clear();
  FBezugsfelder.clear();
  FGridAuftraege.clear();
  OnChanged = nullptr;
  OnFeldEreignis = nullptr;
  OnSektionGewechselt = nullptr;
  const auto kinder = findChildren<QObject *>();
  for (QObject *k : kinder)
    k->removeEventFilter(this);
  FGridCache.reset();
  FLookupCache.reset();
  FBezugCache.reset();
  FContainer.clear();
  FContainerPos.clear();
  FGridRowIds.clear();
  FGridRowVersions.clear();
  delete sbContent;
  sbContent = nullptr;
  FInhalt = nullptr;
  FNav = nullptr;
  FNavRahmen = nullptr;
  FKopf = nullptr;
}

void TFrameERPDetail::SetzeFussInfo(const QString &AText)
{
  if (lblFussDetail != nullptr)
    lblFussDetail->setText(AText);
}

// ---------------------------------------------------------------------------------------------
int TFrameERPDetail::SpaltenIndex(const QString &AKey) const
{
  for (qsizetype i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

int TFrameERPDetail::EditorIndex(const QString &AKey) const
{
  for (qsizetype i = 0; i < FEditorKeys.size(); ++i)
    if (FEditorKeys[i].compare(AKey, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

QWidget *TFrameERPDetail::EditorControl(const QString &AKey) const
{
  const int i = EditorIndex(AKey);
  return i < 0 ? nullptr : FEditorControls.value(i);
}

QList<QWidget *> TFrameERPDetail::EditorControlsVon(const QString &AKey) const
{
  QList<QWidget *> r;
  for (qsizetype i = 0; i < FEditorKeys.size(); ++i)
    if (FEditorKeys[i].compare(AKey, Qt::CaseInsensitive) == 0)
      r.append(FEditorControls.value(i));
  return r;
}

const TERPFieldLayout *TFrameERPDetail::LayoutObjektVon(const QString &AKey) const
{
  for (const TERPFieldLayout &l : FLayout)
    if (FeldLaufzeitSchluessel(l).compare(AKey, Qt::CaseInsensitive) == 0)
      return &l;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
QPointF TFrameERPDetail::DialogGroesse() const
{
  for (const TERPFieldLayout &l : FLayout)
    if (l.ControlType.compare(u"dialog", Qt::CaseInsensitive) == 0)
      return QPointF(l.W, l.H);
  return QPointF(0, 0);
}

QPointF TFrameERPDetail::DesignGroesse() const
{
  qreal breite = 0, hoehe = 0, menue = 0;
  const qsizetype sektionen = SektionenVon(FLayout).size();
  for (const TERPFieldLayout &l : FLayout) {
    const QString typ = l.ControlType;
    if (typ.compare(u"sektionsmenu", Qt::CaseInsensitive) == 0) {
      if (!(FMenueVerbergen && sektionen <= 1))
        menue = qMax(menue, qreal(l.W));
      continue;
    }
    if (typ.compare(u"sektion", Qt::CaseInsensitive) == 0 || typ.compare(u"dialog", Qt::CaseInsensitive) == 0)
      continue;
    if (l.Verankerung.compare(u"client", Qt::CaseInsensitive) == 0)
      continue;
    breite = qMax(breite, qreal(l.X) + l.W);
    hoehe = qMax(hoehe, qreal(l.Y) + l.H);
  }
  return QPointF(breite + menue, hoehe);
}

QWidget *TFrameERPDetail::EditorFokusZiel(QWidget *AControl) const
{
  // Composite fields take the focus in their inner edit or memo.
  if (AControl == nullptr)
    return nullptr;
  if (auto *s = dynamic_cast<TKivERPSuchfeld *>(AControl))
    return s->Edit();
  if (auto *d = dynamic_cast<TKivERPDatum *>(AControl))
    return d->Edit();
  if (auto *p = dynamic_cast<TKivERPPruefFeld *>(AControl))
    return p->Edit();
  if (auto *t = dynamic_cast<TKivERPTextfeld *>(AControl))
    return static_cast<QWidget *>(t->Memo());
  if (AControl->focusProxy() != nullptr)
    return AControl->focusProxy();
  return AControl;
}

namespace {

// Holds the typed characters meant for a window while a freshly opened mask waits for its start
// focus, and gives them to the field that takes it; without it the keys typed right after Enter
// went to the hidden list or the search box, depending on which event the loop took first.
// Keys with Ctrl, Alt or Meta pass: they belong to shortcuts, which a replay would not trigger.
class TStartTastenPuffer : public QObject {
public:
  TStartTastenPuffer(QObject *AOwner, QWidget *AFenster) : QObject(AOwner), FFenster(AFenster)
  {
    qApp->installEventFilter(this);
  }
  // With the frame gone the keys have no field to go to; they are dropped with it.
  ~TStartTastenPuffer() override
  {
    if (qApp != nullptr)
      qApp->removeEventFilter(this);
  }

  // Hands the held keys to the widget with the focus now, in the order they came.
  void Abgeben()
  {
    if (qApp != nullptr)
      qApp->removeEventFilter(this);
    std::vector<std::unique_ptr<QKeyEvent>> tasten = std::move(FTasten);
    FTasten.clear();
    QWidget *ziel = QApplication::focusWidget();
    if (ziel == nullptr)
      return;
    QPointer<QWidget> lebt(ziel);
    for (const auto &t : tasten) {
      if (lebt.isNull())
        break;
      std::unique_ptr<QKeyEvent> kopie(t->clone());
      QCoreApplication::sendEvent(ziel, kopie.get());
    }
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::KeyRelease)
      return false;
    auto *w = qobject_cast<QWidget *>(AWatched);
    if (w == nullptr || FFenster.isNull() || w->window() != FFenster)
      return false;
    auto *k = static_cast<QKeyEvent *>(AEvent);
    if (k->text().isEmpty() || !k->text().at(0).isPrint() ||
        (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
      return false;
    FTasten.emplace_back(static_cast<QKeyEvent *>(k->clone()));
    return true;
  }

private:
  QPointer<QWidget> FFenster;
  std::vector<std::unique_ptr<QKeyEvent>> FTasten;
};

} // namespace

bool TFrameERPDetail::StartfokusJetzt(const QString &AStart)
{
  if (FWirdZerstoert || !isVisible())
    return false;
  QWidget *ziel = nullptr;
  if (!AStart.isEmpty())
    ziel = EditorControl(AStart);
  if (ziel == nullptr) {
    for (QWidget *c : FEditorControls) {
      QWidget *f = EditorFokusZiel(c);
      if (f != nullptr && f->isEnabled() && f->isVisible() && (f->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        ziel = c;
        break;
      }
    }
  }
  // A mask without tab stops (a layout stored so) still takes the focus in its first field,
  // rather than leaving it where the window's chain puts it.
  if (ziel == nullptr) {
    for (QWidget *c : FEditorControls) {
      QWidget *f = EditorFokusZiel(c);
      if (f != nullptr && f->isEnabled() && f->isVisible() && f->focusPolicy() != Qt::NoFocus) {
        ziel = c;
        break;
      }
    }
  }
  QWidget *f = EditorFokusZiel(ziel);
  if (f != nullptr && f->isEnabled() && f->isVisible() && f->focusPolicy() != Qt::NoFocus)
    f->setFocus(Qt::OtherFocusReason);
  return true;
}

void TFrameERPDetail::StartfokusSetzen()
{
  QString start;
  for (const TERPFieldLayout &l : FLayout)
    if (l.ControlType.compare(u"dialog", Qt::CaseInsensitive) == 0)
      start = Trim(l.Optionen);
  // A mask shown already takes the focus at once, so the next key typed lands in its field.
  if (StartfokusJetzt(start))
    return;
  // Otherwise queued: the controls of a freshly built page exist and are shown only once the
  // current message has been handled. The frame may be gone by then. Characters typed at the
  // window meanwhile wait for the field.
  TStartTastenPuffer *puffer = nullptr;
  if (QWidget *fenster = window(); fenster != this && fenster->isVisible())
    puffer = new TStartTastenPuffer(this, fenster);
  QPointer<TFrameERPDetail> selbst(this);
  QPointer<TStartTastenPuffer> wartend(puffer);
  QMetaObject::invokeMethod(
      this,
      [selbst, start, wartend] {
        if (!selbst.isNull())
          selbst->StartfokusJetzt(start);
        if (!wartend.isNull()) {
          wartend->Abgeben();
          delete wartend.data();
        }
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
void TFrameERPDetail::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  InhaltGroesseAnpassen();
}

bool TFrameERPDetail::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (FWirdZerstoert)
    return QWidget::eventFilter(AWatched, AEvent);
  if (sbContent != nullptr && AWatched == sbContent->viewport() && AEvent->type() == QEvent::Resize) {
    InhaltGroesseAnpassen();
    return false;
  }
  if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut) {
    // The registered control or one of its inner editors: find the registered one.
    for (QObject *o = AWatched; o != nullptr && o != FInhalt; o = o->parent()) {
      auto *w = qobject_cast<QWidget *>(o);
      if (w != nullptr && FEditorControls.contains(w)) {
        // Focus moving inside one composite field is no enter or exit of the field.
        auto *fe = static_cast<QFocusEvent *>(AEvent);
        if (fe->reason() == Qt::PopupFocusReason)
          break;
        if (AEvent->type() == QEvent::FocusIn)
          EditorEnter(w);
        else
          EditorExit(w);
        break;
      }
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------------------------
QImage ChatGlyphBitmap(const QString &AName, int AGroesse, QRgb AFarbe)
{
  const QImage *bild = kivRibbon::GlyphBitmap(
      AName, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")}, AGroesse, AFarbe, AFarbe);
  return bild == nullptr ? QImage() : *bild;
}

// The glyph store's bitmap for the self-drawn controls; -1 keeps the glyph's own colours.
static const QImage *ERPDetailGlyphBitmap(const QString &AName, int AGroesse, int64_t AFarbe)
{
  const QRgb farbe = AFarbe < 0 ? 0 : QRgb(AFarbe);
  return kivRibbon::GlyphBitmap(AName, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")},
                                AGroesse, farbe, farbe);
}

void InitializeERPDetailFrame()
{
  // The ticket history chat draws its glyphs from the glyph store, coloured collection first.
  ERPVerlaufGlyphLader = ChatGlyphBitmap;
  // So do the timeline and the tiles of the CRM.
  ERPGlyphBitmapHook = ERPDetailGlyphBitmap;
}
