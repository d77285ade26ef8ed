#pragma once
// Pages and reports for the preview tests, the page view inside a shown scroll area, painting to
// an image and mouse events with global positions.
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "report/preview/kivReport.Preview.View.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>

#include <memory>

namespace kivPreviewTest {

using namespace kivReport;

inline QString PvtArtefactsDir()
{
  QDir().mkpath(QString::fromUtf8(KIV_PREVIEW_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_PREVIEW_ARTEFACTS_DIR);
}

// A4 pages, each with a black square at 5..15 mm and its number as text at 20 mm.
inline std::unique_ptr<TkrRenderedReport> PvtPages(int ACount)
{
  auto pages = std::make_unique<TkrRenderedReport>(QStringLiteral("Testseiten"));
  for (int p = 1; p <= ACount; ++p) {
    TkrRenderedPage *page = pages->AddPage(210000, 297000);
    TkrDrawItem square;
    square.Kind = TkrDrawKind::kdkRect;
    square.Left = square.Top = 5000;
    square.Width = square.Height = 10000;
    square.FillColor = 0xFF000000;
    page->Add(square);
    TkrDrawItem text;
    text.Kind = TkrDrawKind::kdkText;
    text.Text = QStringLiteral("Seite %1").arg(p);
    text.FontFamily = QStringLiteral("Roboto");
    text.FontSize = 14;
    text.Left = text.Top = 20000;
    text.Width = 100000;
    text.Height = 10000;
    text.TextColor = 0xFF000000;
    page->Add(text);
  }
  return pages;
}

// A report of ACount A4 pages, each with a title band holding "Seite n".
inline std::unique_ptr<TkrReport> PvtReport(int ACount, const QString &ATitle = QStringLiteral("Testbericht"))
{
  InitializeKivReportModel();
  auto report = std::make_unique<TkrReport>();
  report->SetTitle(ATitle);
  for (int p = 1; p <= ACount; ++p) {
    TkrPage *page = report->AddPage();
    TkrBand *band = page->AddBand(TkrBandKind::bkReportTitle, 20000);
    auto *text = band->AddObject<TkrTextObject>();
    text->SetBounds(0, 0, 100000, 10000);
    text->SetText(QStringLiteral("Seite %1").arg(p));
  }
  return report;
}

// The view in a shown scroll area whose viewport (without scroll bars) is AWidth × AHeight.
struct TViewInArea {
  std::unique_ptr<QScrollArea> Area = std::make_unique<QScrollArea>();
  TkrPreviewView *View = new TkrPreviewView;
  TViewInArea(int AWidth, int AHeight)
  {
    Area->setFrameShape(QFrame::NoFrame);
    Area->setWidgetResizable(false);
    Area->setWidget(View);
    Area->resize(AWidth, AHeight);
    Area->show();
    View->UpdateSize();
  }
};

// The visible part of the view as painted.
inline QImage PvtPaint(TkrPreviewView &AView) { return AView.grab(AView.VisibleRect()).toImage(); }

inline void PvtMouse(QWidget &AWidget, QEvent::Type AType, QPoint AGlobal, Qt::MouseButton AButton)
{
  const Qt::MouseButtons buttons = AType == QEvent::MouseButtonRelease ? Qt::NoButton
                                   : AType == QEvent::MouseMove && AButton == Qt::NoButton
                                       ? Qt::MouseButtons(Qt::NoButton)
                                       : Qt::MouseButtons(AButton);
  const QPointF local = AWidget.mapFromGlobal(QPointF(AGlobal));
  QMouseEvent e(AType, local, local, QPointF(AGlobal), AButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&AWidget, &e);
}

} // namespace kivPreviewTest
