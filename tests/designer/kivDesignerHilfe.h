#pragma once
// What the designer suites share: layout objects made by hand, opening the designer on a module,
// and the global hooks each test puts back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "common/kivBoxen.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace kivDesignerTest {

inline TERPFieldLayout Objekt(const QString &AKey, const QString &AArt, float X, float Y, float W, float H,
                              const QString &ASektion = QString(), const QString &AParent = QString())
{
  TERPFieldLayout l;
  l.Key = AKey;
  l.ControlType = AArt;
  l.Caption = AKey;
  l.X = X;
  l.Y = Y;
  l.W = W;
  l.H = H;
  l.Sektion = ASektion;
  l.Parent = AParent;
  return l;
}

inline TERPModulDef DesignerModul(const QString &AId)
{
  ERPModuleRegistrieren();
  TERPModulDef def;
  EXPECT_TRUE(ERPModulSuchen(AId, def)) << AId.toStdString();
  return def;
}

inline void DesignerBild(QWidget *AWidget, const QString &AName)
{
  const QString ordner = QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR);
  QDir().mkpath(QFileInfo(ordner + QLatin1Char('/') + AName).absolutePath());
  const QImage bild = AWidget->grab().toImage();
  ASSERT_FALSE(bild.isNull());
  EXPECT_TRUE(bild.save(ordner + QLatin1Char('/') + AName)) << AName.toStdString();
}

// Puts back every hook a designer test may set, and closes the designer.
class TDesignerAufraeumen {
public:
  ~TDesignerAufraeumen()
  {
    FinalizeDetailDesign();
    QApplication::processEvents();
    ERPFrageAntwort = nullptr;
    ERPEingabeAntwort = nullptr;
    ERPSperrDialog = nullptr;
  }
};

inline QRectF Lage(TfrmDetailDesign *AD, const QString &AKey)
{
  QWidget *w = AD->ControlVon(AKey);
  return w ? TKivERPDesignSurface::ControlBounds(w) : QRectF();
}

inline const TERPFieldLayout *Suche(const TERPFieldLayoutArray &ALayout, const QString &AKey)
{
  for (const TERPFieldLayout &l : ALayout)
    if (l.Key == AKey)
      return &l;
  return nullptr;
}

} // namespace kivDesignerTest
