#include "controls/kivERP.MailView.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

#include "platform/gui/ClassRegistry.h"
#include "platform/gui/EdgeAlign.h"

namespace {

void Fuellung(QWidget *AWidget, QRgb AFarbe)
{
  QPalette p = AWidget->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(AFarbe));
  AWidget->setPalette(p);
  AWidget->setAutoFillBackground(true);
}

} // namespace

TKivERPMailView::TKivERPMailView(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  setObjectName(QStringLiteral("MailView"));
  resize(1000, 600);

  FListePanel = new QWidget(this);
  FListePanel->setObjectName(QStringLiteral("ListePanel"));
  FListePanel->resize(560, height());
  SetAlign(FListePanel, TAlignLayout::Left);
  FListePanel->installEventFilter(this);

  FListeKopf = new QWidget(FListePanel);
  FListeKopf->setObjectName(QStringLiteral("ListeKopf"));
  FListeKopf->resize(FListePanel->width(), 0);
  SetAlign(FListeKopf, TAlignLayout::Top);

  FSplitter = new QWidget(this);
  FSplitter->setObjectName(QStringLiteral("Splitter"));
  FSplitter->resize(5, height());
  FSplitter->setCursor(Qt::SplitHCursor);
  SetAlign(FSplitter, TAlignLayout::Left);
  FSplitter->installEventFilter(this);

  FRechts = new QWidget(this);
  FRechts->setObjectName(QStringLiteral("Nachricht"));
  SetAlign(FRechts, TAlignLayout::Client);
  SetPadding(FRechts, QMarginsF(16, 6, 12, 0));

  FLeer = new QLabel(ERPUebersetze(QStringLiteral("Wählen Sie eine E-Mail aus.")), FRechts);
  FLeer->setObjectName(QStringLiteral("Leer"));
  FLeer->setAlignment(Qt::AlignCenter);
  FLeer->setWordWrap(true);
  SetAlign(FLeer, TAlignLayout::Client);

  ERPThemeAnwenden(FPalette);
  Realign(this);
  FGemeldeteBreite = FListePanel->width();
}

void TKivERPMailView::BreiteMelden()
{
  if (FListePanel->width() == FGemeldeteBreite)
    return;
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
  FListePanel->setVisible(AWert);
  FSplitter->setVisible(AWert);
  Realign(this);
}

void TKivERPMailView::ShowEmpty(const QString &AText)
{
  FLeer->setText(AText);
  FLeer->show();
}

void TKivERPMailView::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  Fuellung(FListePanel, APalette.Inhalt);
  Fuellung(FRechts, APalette.Inhalt);
  Fuellung(FSplitter, APalette.Linie);
  QPalette p = FLeer->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.TextGedaempft));
  FLeer->setPalette(p);
}

bool TKivERPMailView::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  if (AObjekt == FListePanel && AEvent->type() == QEvent::Resize) {
    BreiteMelden();
  } else if (AObjekt == FSplitter) {
    const QEvent::Type typ = AEvent->type();
    if (typ != QEvent::MouseButtonPress && typ != QEvent::MouseMove && typ != QEvent::MouseButtonRelease)
      return QWidget::eventFilter(AObjekt, AEvent);
    auto *m = static_cast<QMouseEvent *>(AEvent);
    switch (typ) {
    case QEvent::MouseButtonPress:
      if (m->button() == Qt::LeftButton) {
        FZugStart = mapFromGlobal(m->globalPosition()).x();
        FZugBreite = ListeBreite();
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (FZugStart >= 0) {
        const qreal x = mapFromGlobal(m->globalPosition()).x();
        const qreal grenze = std::max<qreal>(0, width() - FSplitter->width());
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
  return QWidget::eventFilter(AObjekt, AEvent);
}

void InitializeKivERPMailView() { RegisterControlClass<TKivERPMailView>(QStringLiteral("TKivERPMailView")); }
