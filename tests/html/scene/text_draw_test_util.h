#pragma once
// Shared by the text item and row chrome tests: draw contexts that answer from a table of bitmaps
// and log every question in order, with the position in the recording canvas's operations at
// which it was asked, so a test can read canvas operations and context calls as one sequence.
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.RowChrome.h"
#include "html/scene/kivHtml.TextDraw.h"

namespace kivTextDrawTest {

inline QString TextDrawRectText(const kivHtml::TRectF &R)
{
  return QStringLiteral("%1 %2 %3 %4").arg(R.Left).arg(R.Top).arg(R.Right).arg(R.Bottom);
}

struct TTextDrawLogEntry {
  int Position = 0; // number of canvas operations recorded before the call
  QString Text;
};

// The background part both contexts share. FitBitmapRect places the bitmap at its own size at the
// target's top left (or at FitSize when set); DrawBackgroundBitmapClipped draws it with the clip
// on the canvas, so pictures show it; DrawSoftShadow draws a grey rectangle 3 px lower when
// PaintShadows is set.
template <class TBase> class TTextDrawBackgroundContext : public TBase {
public:
  QHash<QString, QImage> Bitmaps;
  bool Remote = false; // AllowRemoteImages
  bool PaintShadows = false;
  QSizeF FitSize;
  const kivHtml::THtmlRecordingCanvas *Recording = nullptr;
  std::vector<TTextDrawLogEntry> Log;

  void Note(const QString &AText) { Log.push_back({Recording ? int(Recording->Ops().size()) : 0, AText}); }
  QStringList LogTexts() const
  {
    QStringList texts;
    for (const TTextDrawLogEntry &e : Log)
      texts << e.Text;
    return texts;
  }
  // Context calls and the drawing operations (with clips) of the recording canvas in the order
  // they happened; state changes, saves and restores left out.
  QStringList Sequence() const
  {
    QStringList lines;
    size_t next = 0;
    const auto &ops = Recording->Ops();
    for (int i = 0; i <= ops.size(); ++i) {
      while (next < Log.size() && Log[next].Position <= i)
        lines << Log[next++].Text;
      if (i == ops.size())
        break;
      switch (ops[i].Kind) {
      case kivHtml::THtmlCanvasOpKind::hcoSave:
      case kivHtml::THtmlCanvasOpKind::hcoRestore:
      case kivHtml::THtmlCanvasOpKind::hcoSetFill:
      case kivHtml::THtmlCanvasOpKind::hcoSetStroke:
      case kivHtml::THtmlCanvasOpKind::hcoSetFont:
        break;
      default:
        lines << ops[i].ToText();
      }
    }
    return lines;
  }

  bool AllowRemoteImages() override { return Remote; }
  bool IsRemoteUrl(const QString &AUrl) override
  {
    return AUrl.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           AUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
  }
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override
  {
    Note(QStringLiteral("cached? ") + AUrl);
    if (!Bitmaps.contains(AUrl))
      return false;
    ABitmap = Bitmaps.value(AUrl);
    return true;
  }
  void QueueImageLoad(const QString &AUrl) override { Note(QStringLiteral("queue ") + AUrl); }
  kivHtml::TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const kivHtml::TRectF &ATargetRect,
                                kivHtml::THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct,
                                float ASizeWPct, float ASizeHPct, float ASizeWPx, float ASizeHPx,
                                kivHtml::THtmlBackgroundPositionKind APosX, kivHtml::THtmlBackgroundPositionKind APosY,
                                bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx, bool AHasPosYPx, float APosXPct,
                                float APosYPct, float APosXPx, float APosYPx) override
  {
    Note(QStringLiteral("fit %1x%2 in %3 size=%4 %5%6 %7,%8 %9,%10 pos=%11,%12 %13%14%15%16 %17,%18 %19,%20")
             .arg(ABitmapWidth)
             .arg(ABitmapHeight)
             .arg(TextDrawRectText(ATargetRect))
             .arg(int(ASize))
             .arg(int(AHasSizeWPct))
             .arg(int(AHasSizeHPct))
             .arg(ASizeWPct)
             .arg(ASizeHPct)
             .arg(ASizeWPx)
             .arg(ASizeHPx)
             .arg(int(APosX))
             .arg(int(APosY))
             .arg(int(AHasPosXPct))
             .arg(int(AHasPosYPct))
             .arg(int(AHasPosXPx))
             .arg(int(AHasPosYPx))
             .arg(APosXPct)
             .arg(APosYPct)
             .arg(APosXPx)
             .arg(APosYPx));
    const float w = FitSize.isValid() ? float(FitSize.width()) : ABitmapWidth;
    const float h = FitSize.isValid() ? float(FitSize.height()) : ABitmapHeight;
    return {ATargetRect.Left, ATargetRect.Top, ATargetRect.Left + w, ATargetRect.Top + h};
  }
  void DrawBackgroundBitmapClipped(kivHtml::IHtmlCanvas &ACanvas, const QImage &ABitmap,
                                   const kivHtml::TRectF &AClipRect, const kivHtml::TRectF &ABaseRect,
                                   kivHtml::THtmlBackgroundRepeatKind ARepeat) override
  {
    Note(QStringLiteral("background %1x%2 clip %3 base %4 repeat=%5")
             .arg(ABitmap.width())
             .arg(ABitmap.height())
             .arg(TextDrawRectText(AClipRect))
             .arg(TextDrawRectText(ABaseRect))
             .arg(int(ARepeat)));
    ACanvas.Save();
    ACanvas.IntersectClipRect(AClipRect);
    ACanvas.DrawImage(ABitmap, {0, 0, float(ABitmap.width()), float(ABitmap.height())}, ABaseRect, 1.0f);
    ACanvas.Restore();
  }
  void DrawSoftShadow(kivHtml::IHtmlCanvas &ACanvas, const kivHtml::TRectF &ARect, float ACornerRadius) override
  {
    Note(QStringLiteral("shadow %1 r=%2").arg(TextDrawRectText(ARect)).arg(ACornerRadius));
    if (!PaintShadows)
      return;
    ACanvas.Save();
    ACanvas.SetFillSolid(0x50000000u);
    ACanvas.FillRect({ARect.Left + 1, ARect.Top + 3, ARect.Right + 1, ARect.Bottom + 3}, ACornerRadius, ACornerRadius);
    ACanvas.Restore();
  }
};

class TTextItemContext final : public TTextDrawBackgroundContext<kivHtml::IHtmlTextPaintItemDrawContext> {
public:
  kivHtml::TRectF Visible{-1e6f, -1e6f, 1e6f, 1e6f};
  bool IsRectVisible(const kivHtml::TRectF &ARect) override
  {
    return ARect.Right > Visible.Left && ARect.Left < Visible.Right && ARect.Bottom > Visible.Top &&
           ARect.Top < Visible.Bottom;
  }
};

using TRowPaintContext = TTextDrawBackgroundContext<kivHtml::IHtmlTableRowPaintContext>;

} // namespace kivTextDrawTest
