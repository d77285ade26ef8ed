#pragma once
// A form with a ribbon docked at its top, measured with the fixed measurer so that every caption
// width is exact, and helpers for grabbing and sampling what the ribbon paints.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"

#include "common/kivMausSicherung.h"

namespace kivRibbon {

// Switches to the compact presentation, shown in the ribbon's own compact row; a ribbon whose row
// was taken away gets a plain widget in its place.
inline QWidget *CompactPresentation(TKivRibbon &ARibbon)
{
  if (!ARibbon.MacToolbar())
    ARibbon.AttachMacToolbar(new QWidget(&ARibbon));
  ARibbon.SetPresentationMode(TKivRibbonPresentationMode::rpmMacToolbar);
  return ARibbon.MacToolbar();
}

class RibbonForm : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
    Form = std::make_unique<QWidget>();
    Form->resize(980, 400);
    Ribbon = new TKivRibbon(Form.get());
  }
  void TearDown() override
  {
    Form.reset();
    ResetRibbonTextMeasurer();
  }
  // A test that ends with a button still pressed must not hand it on to the next one.
  kivTest::TMausSicherung FMaus;
  TKivRibbonPage *AddPage(const QString &ACaption)
  {
    auto *p = new TKivRibbonPage(Ribbon);
    p->SetCaption(ACaption);
    return p;
  }
  // Saves the grab for a person to look at and returns it for sampling.
  static QImage Grab(QWidget *AWidget, const QString &AName)
  {
    const QImage img = AWidget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
#ifdef KIV_RIBBON_ARTEFACTS_DIR
    QDir().mkpath(QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR));
    img.save((QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"));
#else
    (void)AName;
#endif
    return img;
  }
  // True when every pixel of the rectangle has the colour.
  static bool Solid(const QImage &AImage, const QRect &ARect, QRgb AColor)
  {
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
      for (int x = ARect.left(); x <= ARect.right(); ++x)
        if (AImage.pixel(x, y) != AColor)
          return false;
    return true;
  }

  std::unique_ptr<QWidget> Form;
  TKivRibbon *Ribbon = nullptr;
};

} // namespace kivRibbon
