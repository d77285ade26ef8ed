#pragma once
// Shared pieces of the token drawing tests: guards that bring the emoji renderer, the raw
// measurer and the font availability back as they were, a text token builder and a draw context
// that records what the painter asked of it.
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <utility>

#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.TextScripts.h"
#include "html/text/text_fallback_util.h"
#include "html/text/text_test_util.h"

namespace kivTokenDrawTest {

class TEmojiDrawerGuard {
public:
  explicit TEmojiDrawerGuard(kivHtml::THtmlEmojiImageDrawer ADrawer)
      : FPrevious(kivHtml::SetHtmlEmojiImageDrawer(std::move(ADrawer)))
  {
  }
  ~TEmojiDrawerGuard() { kivHtml::SetHtmlEmojiImageDrawer(std::move(FPrevious)); }
  TEmojiDrawerGuard(const TEmojiDrawerGuard &) = delete;
  TEmojiDrawerGuard &operator=(const TEmojiDrawerGuard &) = delete;

private:
  kivHtml::THtmlEmojiImageDrawer FPrevious;
};

// A text token with its shaping summary filled the way the inline layout fills it.
inline kivHtml::THtmlTextLayoutToken TokenDrawTextToken(const QString &AText, const kivHtml::TRectF &ARect,
                                                        float AFontSize, kivHtml::THtmlTextDirectionKind ADirection =
                                                                             kivHtml::THtmlTextDirectionKind::mtdLtr,
                                                        const QString &AFamily = QStringLiteral("Arial"))
{
  kivHtml::THtmlTextLayoutToken t;
  t.Kind = kivHtml::THtmlLayoutRunKind::mlrText;
  t.Text = AText;
  t.Rect = ARect;
  kivHtml::THtmlTextLayoutTokenStyle &style = t.EditStyle();
  style.FontSize = AFontSize;
  style.FontFamily = AFamily;
  style.FontColor = 0xFF102030u;
  t.TextDirection = ADirection;
  t.ClusterCount = int(AText.size());
  kivHtml::SummarizeTokenShaping(AText, AFamily, int(ADirection), style.NeedsComplexShaping, t.ShapingRunSignature,
                                 style.ShapingRunCount, style.ShapingFontFamily, style.PrimaryScript);
  return t;
}

// Answers from a table of bitmaps and records every question.
class TTokenDrawContext final : public kivHtml::IHtmlTextTokenDrawContext {
public:
  QHash<QString, QImage> Bitmaps;
  bool Remote = false; // AllowRemoteImages
  kivHtml::TRectF Visible{-1e6f, -1e6f, 1e6f, 1e6f};
  QStringList Asked;
  QStringList Queued;

  bool IsRectVisible(const kivHtml::TRectF &ARect) override
  {
    return ARect.Right > Visible.Left && ARect.Left < Visible.Right && ARect.Bottom > Visible.Top &&
           ARect.Top < Visible.Bottom;
  }
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override
  {
    Asked << AUrl;
    if (!Bitmaps.contains(AUrl))
      return false;
    ABitmap = Bitmaps.value(AUrl);
    return true;
  }
  void QueueImageLoad(const QString &AUrl) override { Queued << AUrl; }
  bool AllowRemoteImages() override { return Remote; }
  bool IsRemoteUrl(const QString &AUrl) override
  {
    return AUrl.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           AUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
  }
};

} // namespace kivTokenDrawTest
