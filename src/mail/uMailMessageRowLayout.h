#pragma once
// The designed layout of one message row of the mail list component: unread bar, sender,
// attachment glyph, subject over a two-line preview, date and size columns, bottom line.
#include "mail/uMailDesign.h"

class TMailMessageRowLayout : public TMailBox {
public:
  static constexpr int kPreviewMaxLength = 520;

  explicit TMailMessageRowLayout(QWidget *AParent = nullptr);

  void SetColumnWidths(qreal ALeftOffsetWidth, qreal AFromWidth, qreal AAttachWidth, qreal AReceivedWidth,
                       qreal ASizeWidth);
  void Configure(const QString &AFromDisplay, const QString &ASubject, const QString &APreview,
                 const QString &ADateText, const QString &ASizeText, bool AUnread, bool AHasAttachments);
  void ApplyColors(bool AUnread);

  // The preview as shown: at most 520 characters, else the first 520 trimmed and "...".
  static QString PreviewText(const QString &APreview);

  TMailBox *UnreadBar() const { return FUnreadBar; }
  TMailBox *BottomLine() const { return FBottomLine; }
  TMailBox *LeftOffset() const { return FLeftOffset; }
  TMailBox *FromCol() const { return FFromCol; }
  TMailBox *AttachCol() const { return FAttachCol; }
  TMailBox *SubjectCol() const { return FSubjectCol; }
  TMailBox *ReceivedCol() const { return FReceivedCol; }
  TMailBox *SizeCol() const { return FSizeCol; }
  TMailText *FromLabel() const { return FFromLabel; }
  TMailText *SubjectLabel() const { return FSubjectLabel; }
  TMailText *PreviewLabel() const { return FPreviewLabel; }
  TMailText *DateLabel() const { return FDateLabel; }
  TMailText *SizeLabel() const { return FSizeLabel; }
  TMailPath *AttachIcon() const { return FAttachIcon; }

private:
  TMailBox *FUnreadBar = nullptr;
  TMailBox *FBottomLine = nullptr;
  TMailBox *FReceivedCol = nullptr;
  TMailBox *FSizeCol = nullptr;
  TMailBox *FLeftHost = nullptr;
  TMailBox *FLeftOffset = nullptr;
  TMailBox *FFromCol = nullptr;
  TMailBox *FFromAttachGap = nullptr;
  TMailBox *FAttachCol = nullptr;
  TMailBox *FSubjectCol = nullptr;
  TMailText *FDateLabel = nullptr;
  TMailText *FSizeLabel = nullptr;
  TMailText *FFromLabel = nullptr;
  TMailText *FSubjectLabel = nullptr;
  TMailText *FPreviewLabel = nullptr;
  TMailPath *FAttachIcon = nullptr;
};
