#pragma once
// The records through which a mail message and its attachments reach the preparation of the
// mail view: plain values that own their texts.
#include <QList>
#include <QString>

#include <cstdint>

namespace kivHtml {

struct TMailViewerAttachmentDto {
  QString Id;
  QString MessageId;      // the message it belongs to
  QString FileName;
  QString MimeType;       // used in a data URI
  int64_t SizeBytes = 0;
  QString StorageType;    // how the content is stored
  QString FilePath;       // local file with the content when there is no inline content
  QString ContentId;      // what "cid:" URLs of the HTML body name
  bool IsInline = false;
  QString ContentBase64;  // used in a data URI
};

struct TMailViewerMessageDto {
  QString Id;             // in the mail store
  QString MailboxId;
  QString FolderId;
  QString MessageId;      // the message's own identifier
  QString ServerItemId;
  QString FromDisplay;
  QString FromEmail;
  QString ToDisplay;
  QString CcDisplay;
  QString BccDisplay;
  QString Subject;
  QString ReceivedText;
  QString PreviewText;
  QString BodyPlain;
  QString BodyHtml;
  int64_t SizeBytes = 0;
  bool HasAttachments = false;
  bool IsUnread = false;
  bool RemoteImagesAllowed = false;
  QList<TMailViewerAttachmentDto> Attachments;
};

} // namespace kivHtml
