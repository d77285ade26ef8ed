#include "mail/uMailMessageRowLayout.h"

#include "mail/uMailTheme.h"

#include <cmath>

namespace {

TMailText *RowMetaLabel(TMailBox *AParent, const QString &AName)
{
  auto *l = new TMailText(AParent, AName, TMailAlign::Top);
  l->SetBoxHeight(16);
  l->SetMargins(QMarginsF(0, 5, 0, 0));
  l->SetFontSize(12);
  l->SetColor(0xFF5D6673);
  l->SetHorzAlign(TMailTextAlign::Trailing);
  l->SetStyleLookup(QStringLiteral("kivmailrowmetalabel"));
  return l;
}

} // namespace

TMailMessageRowLayout::TMailMessageRowLayout(QWidget *AParent) : TMailBox(AParent)
{
  resize(720, 60);
  auto *unread = new TMailBox(this, QStringLiteral("UnreadBar"), TMailAlign::Left);
  unread->SetBoxWidth(4);
  auto *bottom = new TMailBox(this, QStringLiteral("BottomLine"), TMailAlign::Bottom);
  bottom->SetBoxHeight(1);
  bottom->SetFill(0xFFE3E3E3);
  // The size column ends the row and the received column stands left of it, as in the header.
  auto *size = new TMailBox(this, QStringLiteral("SizeCol"), TMailAlign::Right);
  size->SetBoxWidth(72);
  size->SetPadding(QMarginsF(0, 0, 5, 0));
  RowMetaLabel(size, QStringLiteral("SizeLabel"));
  auto *received = new TMailBox(this, QStringLiteral("ReceivedCol"), TMailAlign::Right);
  received->SetBoxWidth(128);
  received->SetPadding(QMarginsF(0, 0, 5, 0));
  RowMetaLabel(received, QStringLiteral("DateLabel"));
  auto *host = new TMailBox(this, QStringLiteral("LeftHost"), TMailAlign::Client);
  host->SetPadding(QMarginsF(0, 0, 8, 0));
  (new TMailBox(host, QStringLiteral("LeftOffset"), TMailAlign::Left))->SetBoxWidth(34);
  auto *from = new TMailBox(host, QStringLiteral("FromCol"), TMailAlign::Left);
  from->SetBoxWidth(146);
  from->SetPadding(QMarginsF(0, 0, 4, 0));
  auto *fromLabel = new TMailText(from, QStringLiteral("FromLabel"), TMailAlign::Client);
  fromLabel->SetMargins(QMarginsF(0, 5, 0, 0));
  fromLabel->SetFontSize(12);
  fromLabel->SetColor(0xFF1A66CC);
  fromLabel->SetVertAlign(TMailTextAlign::Leading);
  fromLabel->SetStyleLookup(QStringLiteral("kivmailrowfromlabel"));
  (new TMailBox(host, QStringLiteral("FromAttachGap"), TMailAlign::Left))->SetBoxWidth(9);
  auto *attach = new TMailBox(host, QStringLiteral("AttachCol"), TMailAlign::Left);
  attach->SetBoxWidth(24);
  auto *icon = new TMailPath(attach, QStringLiteral("AttachIcon"));
  icon->setGeometry(6, 5, 12, 12);
  icon->SetStroke(0xFF7A7A7A, 1.1);
  icon->SetPathData(QString::fromLatin1(kMailAttachmentGlyph));
  icon->hide();
  auto *subjectCol = new TMailBox(host, QStringLiteral("SubjectCol"), TMailAlign::Client);
  subjectCol->SetPadding(QMarginsF(2, 0, 6, 0));
  auto *subject = new TMailText(subjectCol, QStringLiteral("SubjectLabel"), TMailAlign::Top);
  subject->SetBoxHeight(16);
  subject->SetMargins(QMarginsF(0, 3, 0, 0));
  subject->SetFontSize(12);
  subject->SetColor(0xFF1A66CC);
  subject->SetStyleLookup(QStringLiteral("kivmailrowsubjectlabel"));
  auto *preview = new TMailText(subjectCol, QStringLiteral("PreviewLabel"), TMailAlign::Top);
  preview->SetBoxHeight(36);
  preview->SetFontSize(12);
  preview->SetColor(0xFF6E7781);
  preview->SetStyleLookup(QStringLiteral("kivmailrowpreviewlabel"));

  MailDesignRequireResource(true, QStringLiteral("MailMessageRowLayout"));
  FUnreadBar = MailDesignFind<TMailBox>(this, QStringLiteral("UnreadBar"));
  FBottomLine = MailDesignFind<TMailBox>(this, QStringLiteral("BottomLine"));
  FReceivedCol = MailDesignFind<TMailBox>(this, QStringLiteral("ReceivedCol"));
  FSizeCol = MailDesignFind<TMailBox>(this, QStringLiteral("SizeCol"));
  FLeftHost = MailDesignFind<TMailBox>(this, QStringLiteral("LeftHost"));
  FLeftOffset = MailDesignFind<TMailBox>(this, QStringLiteral("LeftOffset"));
  FFromCol = MailDesignFind<TMailBox>(this, QStringLiteral("FromCol"));
  FFromAttachGap = MailDesignFind<TMailBox>(this, QStringLiteral("FromAttachGap"));
  FAttachCol = MailDesignFind<TMailBox>(this, QStringLiteral("AttachCol"));
  FSubjectCol = MailDesignFind<TMailBox>(this, QStringLiteral("SubjectCol"));
  FDateLabel = MailDesignFind<TMailText>(this, QStringLiteral("DateLabel"));
  FSizeLabel = MailDesignFind<TMailText>(this, QStringLiteral("SizeLabel"));
  FFromLabel = MailDesignFind<TMailText>(this, QStringLiteral("FromLabel"));
  FSubjectLabel = MailDesignFind<TMailText>(this, QStringLiteral("SubjectLabel"));
  FPreviewLabel = MailDesignFind<TMailText>(this, QStringLiteral("PreviewLabel"));
  FAttachIcon = MailDesignFind<TMailPath>(this, QStringLiteral("AttachIcon"));
  MailDesignRequire(FUnreadBar && FBottomLine && FReceivedCol && FSizeCol && FLeftHost && FLeftOffset && FFromCol &&
                        FFromAttachGap && FAttachCol && FSubjectCol && FDateLabel && FSizeLabel && FFromLabel &&
                        FSubjectLabel && FPreviewLabel && FAttachIcon,
                    QStringLiteral("MailMessageRowLayout controls not loaded correctly."));
  MailDesignPrefixComponentNames(this, QStringLiteral("mailmessagerow"));

  SetHitTest(false);
  FPreviewLabel->SetWordWrap(true);
  FPreviewLabel->SetVertAlign(TMailTextAlign::Leading);
  FPreviewLabel->SetTrimming(false);
  ApplyColors(false);
}

void TMailMessageRowLayout::SetColumnWidths(qreal ALeftOffsetWidth, qreal AFromWidth, qreal AAttachWidth,
                                             qreal AReceivedWidth, qreal ASizeWidth)
{
  FLeftOffset->SetBoxWidth(ALeftOffsetWidth);
  FFromCol->SetBoxWidth(AFromWidth);
  FAttachCol->SetBoxWidth(AAttachWidth);
  FReceivedCol->SetBoxWidth(AReceivedWidth);
  FSizeCol->SetBoxWidth(ASizeWidth);
  FAttachIcon->move(int(std::lround((AAttachWidth - FAttachIcon->width()) / 2)), FAttachIcon->y());
  Realign();
  FLeftHost->Realign();
}

QString TMailMessageRowLayout::PreviewText(const QString &APreview)
{
  if (APreview.size() <= kPreviewMaxLength)
    return APreview;
  qsizetype n = kPreviewMaxLength;
  // A cut between the two halves of a surrogate pair would show a broken character.
  if (APreview.at(n - 1).isHighSurrogate() && APreview.at(n).isLowSurrogate())
    --n;
  return APreview.left(n).trimmed() + QStringLiteral("...");
}

void TMailMessageRowLayout::Configure(const QString &AFromDisplay, const QString &ASubject, const QString &APreview,
                                      const QString &ADateText, const QString &ASizeText, bool AUnread,
                                      bool AHasAttachments)
{
  FPreviewLabel->SetText(PreviewText(APreview));
  const QString from = AFromDisplay.trimmed();
  FFromLabel->SetText(from.isEmpty() ? QStringLiteral("(ohne Absender)") : from);
  const QString subject = ASubject.trimmed();
  FSubjectLabel->SetText(subject.isEmpty() ? QStringLiteral("(ohne Betreff)") : subject);
  FDateLabel->SetText(ADateText.trimmed().isEmpty() ? QStringLiteral("--") : ADateText);
  FSizeLabel->SetText(ASizeText);
  FAttachIcon->setVisible(AHasAttachments);
  ApplyColors(AUnread);
}

void TMailMessageRowLayout::ApplyColors(bool AUnread)
{
  FBottomLine->SetFill(MailThemeLineColor());
  FUnreadBar->SetFill(AUnread ? MailThemeAccentColor() : 0);
  FAttachIcon->SetStroke(MailThemeMutedTextColor(), 1.1);
  // No style resource of the labels' names exists here, so every label takes the theme colours.
  FFromLabel->SetColor(MailThemeTextColor());
  FPreviewLabel->SetColor(MailThemeMutedTextColor());
  const QRgb meta = AUnread ? MailThemeAccentColor() : MailThemeSecondaryTextColor();
  FSubjectLabel->SetColor(AUnread ? MailThemeAccentColor() : MailThemeTextColor());
  FDateLabel->SetColor(meta);
  FSizeLabel->SetColor(meta);
  for (TMailText *l : {FSubjectLabel, FDateLabel, FSizeLabel})
    l->SetBold(AUnread);
}
