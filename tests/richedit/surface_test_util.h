#pragma once
// Helpers of the editor surface tests: a shown surface over a document, carets and ranges by
// text in the model, the viewer's selection, and pictures of the surface for the artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <memory>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "richedit/kivRichEditor.HtmlSurface.h"
#include "richedit_test_util.h"

namespace kivSurfaceTest {

using kivHtml::THtmlTextSourceRange;
using kivHtml::THtmlViewerEditAction;
using kivRichEditor::TKivHtmlEditorSurface;
using kivRichEditor::TKivSurfaceViewStep;
using kivRichEditor::TKivSurfaceViewTrace;

// The surface measures text with Qt, as in the client.
class TSurfaceFixture : public ::testing::Test {
protected:
  TSurfaceFixture() { kivHtml::InstallHtmlQtTextMeasurer(); }
  kivHtml::THtmlViewerLifetime FLifetime;

  std::unique_ptr<TKivHtmlEditorSurface> MakeSurface(const QString &AHtml, int AWidth = 600, int AHeight = 400)
  {
    auto surface = std::make_unique<TKivHtmlEditorSurface>();
    surface->resize(AWidth, AHeight);
    surface->show();
    surface->LoadHtmlDocument(AHtml);
    QCoreApplication::processEvents();
    return surface;
  }
};

// A 2 x 2 red PNG as a data URL.
inline QString RedPixelDataUrl()
{
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

inline THtmlTextSourceRange CaretAt(TKivHtmlEditorSurface &S, const QString &ANeedle, int ADelta = 0)
{
  return kivRichEditTest::CaretAt(*S.DocumentModel(), ANeedle, ADelta);
}

inline THtmlTextSourceRange RangeOf(TKivHtmlEditorSurface &S, const QString &ANeedle)
{
  return kivRichEditTest::RangeOf(*S.DocumentModel(), ANeedle);
}

inline THtmlTextSourceRange ViewerSelection(TKivHtmlEditorSurface &S)
{
  THtmlTextSourceRange r;
  S.Viewport()->TryGetSelectionSourceRange(r);
  return r;
}

// The document's body text as the model holds it (tags removed), for short assertions.
inline QString BodyText(TKivHtmlEditorSurface &S)
{
  QString out;
  for (const kivHtml::THtmlNode *n : S.DocumentModel()->Document()->EditableTextNodes())
    out += n->Text + u'|';
  return out;
}

inline bool TypeKey(TKivHtmlEditorSurface &S, int AKey, char16_t AChar, Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
  return S.Viewport()->Canvas()->HandleKeyDown(AKey, AChar, AMods);
}

// Saves what the surface shows under the build tree's test-artefacts/richedit/.
inline bool SaveSurfacePicture(TKivHtmlEditorSurface &S, const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_RICHEDIT_ARTEFACTS_DIR);
  if (!QDir().mkpath(dir))
    return false;
  QCoreApplication::processEvents();
  const QImage picture = S.grab().toImage();
  return !picture.isNull() && picture.save(dir + u'/' + AName + QStringLiteral(".png"));
}

} // namespace kivSurfaceTest
