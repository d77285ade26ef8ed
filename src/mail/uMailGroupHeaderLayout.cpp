/*
 * Builds the band, arrow and title of a group header as nested boxes, then fetches the parts back
 * by object name into four pointers. Configure and ApplyColors work through those pointers, so
 * they rely on the constructor having run to its end. Configure can be called again for a new
 * title or collapse state and takes the current theme colours each time.
 */
#include "mail/uMailGroupHeaderLayout.h"

#include "mail/uMailTheme.h"

TMailGroupHeaderLayout::TMailGroupHeaderLayout(QWidget *AParent) : TMailBox(AParent)
{
  resize(640, 29);
  // The children as the design lays them out.
  auto *bg = new TMailBox(this, QStringLiteral("Bg"), TMailAlign::Client);
  bg->SetFill(0xFFE6E6E6);
  auto *header = new TMailBox(bg, QStringLiteral("Header"), TMailAlign::Top);
  header->SetBoxHeight(29);
  header->SetPadding(QMarginsF(8, 3, 6, 2));
  auto *arrow = new TMailText(header, QStringLiteral("ArrowLabel"), TMailAlign::Left);
  arrow->SetBoxWidth(16);
  arrow->SetFontSize(13);
  arrow->SetColor(0xFF6A6A6A);
  auto *text = new TMailText(header, QStringLiteral("TextLabel"), TMailAlign::Client);
  text->SetPadding(QMarginsF(5, 0, 0, 0));
  text->SetBold(true);
  text->SetColor(0xFF5A5A5A);

  MailDesignRequireResource(true, QStringLiteral("MailGroupHeaderLayout"));
  // The lookups use the plain names, so they stand before the call that prefixes the component
  // names.
  FBg = MailDesignFind<TMailBox>(this, QStringLiteral("Bg"));
  FHeader = MailDesignFind<TMailBox>(this, QStringLiteral("Header"));
  FArrowLabel = MailDesignFind<TMailText>(this, QStringLiteral("ArrowLabel"));
  FTextLabel = MailDesignFind<TMailText>(this, QStringLiteral("TextLabel"));
  MailDesignRequire(FBg && FHeader && FArrowLabel && FTextLabel,
                    QStringLiteral("MailGroupHeaderLayout controls not loaded correctly."));
  MailDesignPrefixComponentNames(this, QStringLiteral("mailgroupheader"));

  SetHitTest(false);
  for (TMailBox *b : {FBg, FHeader, static_cast<TMailBox *>(FArrowLabel), static_cast<TMailBox *>(FTextLabel)})
    b->SetHitTest(false);
  // A style name that is already set is kept; the default fills in just for an empty one.
  if (FArrowLabel->StyleLookup().isEmpty())
    FArrowLabel->SetStyleLookup(QStringLiteral("kivmailgroupheaderarrowlabel"));
  if (FTextLabel->StyleLookup().isEmpty())
    FTextLabel->SetStyleLookup(QStringLiteral("kivmailgroupheadertextlabel"));
  // Replaces the fixed greys given to the band and the labels above with the theme's colours.
  ApplyColors();
}

void TMailGroupHeaderLayout::Configure(const QString &ATitle, bool ACollapsed)
{
  FArrowLabel->SetText(ACollapsed ? QStringLiteral("\u25B6") : QStringLiteral("\u25BC"));
  FTextLabel->SetText(ATitle);
  ApplyColors();
}

void TMailGroupHeaderLayout::ApplyColors()
{
  FBg->SetFill(MailThemeGroupHeaderColor());
  // No style resource of the labels' names exists here, so both take the theme colour.
  const QRgb text = MailThemeSecondaryTextColor();
  FArrowLabel->SetColor(text);
  FTextLabel->SetColor(text);
}
