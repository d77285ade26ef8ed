// Shared pieces of the selection, canvas and editing tests: a small document with paragraphs, a
// link, an image, a rule and a table; finding tokens by text; focusing the canvas offscreen; and
// a recorder of edit commands.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include "viewer_lifecycle_test_util.h"

namespace kivViewerInputTest {

using namespace kivHtml;

// A 2 x 2 red PNG as a data URL (decoded into the shared bitmap cache when the scene is built).
inline QString RedPngDataUrl()
{
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

inline QString InputDocument()
{
  return QStringLiteral("<html><body><p>Guten Tag Welt,</p><p>die <a href=\"https://a.example/x\">Rechnung</a> "
                        "liegt bei.</p><img src=\"%1\" width=\"40\" height=\"30\"><hr><table><tr><td>Zelle eins</td>"
                        "<td>Zelle zwei</td></tr></table></body></html>")
      .arg(RedPngDataUrl());
}

// The first token whose text (trimmed) is AText, -1 when none.
inline int TokenIndexOf(const THtmlViewerViewport &AViewport, const QString &AText, int AFrom = 0)
{
  const THtmlSelectableTextTokens &tokens = AViewport.SelectionTokens();
  for (int i = AFrom; i < tokens.size(); ++i)
    if (tokens.at(i).Text.trimmed() == AText)
      return i;
  return -1;
}

inline int FirstImageToken(const THtmlViewerViewport &AViewport)
{
  const THtmlSelectableTextTokens &tokens = AViewport.SelectionTokens();
  for (int i = 0; i < tokens.size(); ++i)
    if (tokens.at(i).IsImage)
      return i;
  return -1;
}

inline TPointF Centre(const TRectF &ARect) { return TPointF{(ARect.Left + ARect.Right) / 2, (ARect.Top + ARect.Bottom) / 2}; }

// A document point as a canvas point for QTest.
inline QPoint CanvasPoint(const THtmlViewerViewport &AViewport, TPointF ADocPoint)
{
  const TPointF p = AViewport.DocumentToCanvas(ADocPoint);
  return QPoint(int(std::lround(p.X)), int(std::lround(p.Y)));
}

// Shows the viewport's window active with the canvas focused (offscreen windows activate too).
inline bool FocusCanvas(THtmlViewerViewport &AViewport)
{
  QWidget *window = AViewport.window();
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 2000))
    return false;
  AViewport.Canvas()->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  return AViewport.Canvas()->hasFocus();
}

struct TEditCommand {
  THtmlViewerEditAction Action;
  THtmlTextSourceRange Range;
  QString Replacement;
};

// Records every edit command and accepts it (or not).
struct TEditRecorder {
  QList<TEditCommand> Commands;
  bool Accept = true;
  void Attach(THtmlViewerViewport &AViewport)
  {
    AViewport.OnEditCommand = [this](QObject *, THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                                     const QString &AReplacement, bool &AAccepted) {
      Commands.append({AAction, ARange, AReplacement});
      AAccepted = Accept;
    };
  }
};

} // namespace kivViewerInputTest
