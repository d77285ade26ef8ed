#include "mail/uMailFilter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "mail/uMailTheme.h"
#include "platform/gui/ClassRegistry.h"

TMailFilter::TMailFilter(QWidget *AOwner) : QWidget(AOwner)
{
  setFocusPolicy(Qt::NoFocus);
  resize(142, 32);
}

void TMailFilter::SetFilter(TMailListFilter AValue)
{
  if (AValue == FFilter)
    return;
  FFilter = AValue;
  update();
  if (OnFilterChanged)
    OnFilterChanged(this, FFilter);
}

void TMailFilter::SetFilterOrdinal(int AValue)
{
  // Ordinals outside the enumeration are not a filter.
  if (AValue < 0 || AValue >= kMailListFilterCount)
    return;
  SetFilter(TMailListFilter(AValue));
}

void TMailFilter::SetzeFarben(QRgb AHintergrund, QRgb AFlaeche, QRgb ATextInaktiv, QRgb ATextAktiv, QRgb AAkzent)
{
  FEigene = {AHintergrund, AFlaeche, ATextInaktiv, ATextAktiv, AAkzent};
  FEigeneFarben = true;
  update();
}

void TMailFilter::FarbenZuruecksetzen()
{
  FEigeneFarben = false;
  update();
}

TMailFilterFarben TMailFilter::Farben() const
{
  if (FEigeneFarben)
    return FEigene;
  const bool dark = MailThemeIsDark();
  const QRgb akzent = MailThemeAccentColor();
  return {dark ? 0xFF252C36u : 0xFFF1F1F1u, dark ? 0xFF1E232Bu : 0xFFFFFFFFu, dark ? 0xFFF1F5FAu : 0xFF4F4F4Fu,
          akzent, akzent};
}

void TMailFilter::SetTabButtonStyleLookup(const QString &AValue)
{
  const QString neu = AValue.trimmed();
  if (neu.compare(FTabButtonStyleLookup.trimmed(), Qt::CaseInsensitive) == 0)
    return;
  FTabButtonStyleLookup = neu;
  update();
}

QRectF TMailFilter::AllTabRect() const
{
  return QRectF(0, 0, std::min(width(), kAllTabWidth), height());
}

QRectF TMailFilter::UnreadTabRect() const
{
  const QRectF all = AllTabRect();
  return QRectF(all.right(), 0, std::max<qreal>(width() - all.right(), 0), height());
}

void TMailFilter::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  const TMailFilterFarben f = Farben();
  p.fillRect(rect(), QColor::fromRgba(f.Hintergrund));
  QFont font = p.font();
  font.setPixelSize(14);
  p.setFont(font);
  const struct {
    QRectF Rect;
    const char *Text;
    bool Aktiv;
  } tabs[] = {{AllTabRect(), "Alle", FFilter == TMailListFilter::mlfAll},
              {UnreadTabRect(), "Ungelesen", FFilter == TMailListFilter::mlfUnread}};
  for (const auto &tab : tabs) {
    if (tab.Rect.width() <= 0)
      continue;
    p.fillRect(tab.Rect, QColor::fromRgba(tab.Aktiv ? f.Flaeche : f.Hintergrund));
    p.setPen(QColor::fromRgba(tab.Aktiv ? f.TextAktiv : f.TextInaktiv));
    // The tab captions are shown as they are, untranslated.
    p.drawText(tab.Rect, Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(tab.Text));
    if (tab.Aktiv)
      p.fillRect(QRectF(tab.Rect.left(), tab.Rect.bottom() - 2, tab.Rect.width(), 2), QColor::fromRgba(f.Akzent));
  }
}

void TMailFilter::mousePressEvent(QMouseEvent *AEvent)
{
  const QPointF pos = AEvent->position();
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(AEvent);
    return;
  }
  if (AllTabRect().contains(pos))
    SetFilter(TMailListFilter::mlfAll);
  else if (UnreadTabRect().contains(pos))
    SetFilter(TMailListFilter::mlfUnread);
  AEvent->accept();
}

void InitializeMailFilter()
{
  RegisterControlClass<TMailFilter>(QStringLiteral("TMailFilter"));
  RegisterControlClass<TMailFilterTabs>(QStringLiteral("TMailFilterTabs"));
}
