// libFuzzer target for the mail rules that read outside text (sender names and addresses, file
// names of attachments, tags of the mailbox tree, the theme file's bytes). Checks the rules'
// promises: initials are "?" or at most two whole code points, the avatar colour is a palette
// entry, the badge label is "DATEI" or one to four characters of the name, decoded folder ids
// give back a tag that decodes the same, and the theme word is one of the two.
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "controls/uMailAttachmentStrip.h"
#include "controls/uMailSenderAvatar.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "mail/uMailTheme.h"
#include "mail/uMailTree.h"

namespace {

void Check(bool AOk)
{
  if (!AOk)
    std::abort();
}

// A string whose surrogates all come in pairs.
bool PairsWhole(const QString &AText)
{
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= AText.size() || !AText.at(i + 1).isLowSurrogate())
        return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QString text = QString::fromUtf8(bytes);
  const qsizetype cut = text.indexOf(QLatin1Char('\n'));
  const QString name = cut < 0 ? text : text.left(cut);
  const QString address = cut < 0 ? QString() : text.mid(cut + 1);

  const QString initials = TMailSenderAvatar::InitialsFor(name, address);
  Check(!initials.isEmpty() && initials.size() <= 4);
  for (const QChar c : initials)
    Check(!(c >= u'a' && c <= u'z'));
  const QRgb colour = TMailSenderAvatar::ColorFor(name, address);
  const auto &palette = TMailSenderAvatar::Palette();
  Check(std::find(palette.begin(), palette.end(), colour) != palette.end());
  Check(TMailSenderAvatar::ColorFor(name.toUpper(), address.toUpper()) ==
            TMailSenderAvatar::ColorFor(name.toLower(), address.toLower()) ||
        name.toUpper().toLower() != name.toLower() || address.toUpper().toLower() != address.toLower());

  const QString label = TMailAttachmentStrip::BadgeLabelFor(text);
  Check(label == QLatin1String("DATEI") || (!label.isEmpty() && kivHtml::SplitGraphemeClusters(label).size() <= 4));
  // The label of a well-formed name never holds half a pair.
  Check(!PairsWhole(text) || PairsWhole(label));
  (void)TMailAttachmentStrip::BadgeColorFor(text);
  Check(TMailAttachmentStrip::DisplayFileName(text).size() == text.size());
  if (PairsWhole(text))
    Check(PairsWhole(TMailSenderAvatar::InitialsFor(name, address)));

  QString mailbox, folder;
  if (TMailTree::TryDecodeFolderNode(text, mailbox, folder)) {
    Check(!mailbox.trimmed().isEmpty() && !folder.trimmed().isEmpty());
    QString m2, f2;
    Check(TMailTree::TryDecodeFolderNode(QStringLiteral("F:") + mailbox + QStringLiteral("::") + folder, m2, f2));
    Check(m2 == mailbox && f2 == folder);
  }
  if (TMailTree::TryDecodeMailboxNode(text, mailbox)) {
    Check(!mailbox.isEmpty() && mailbox == mailbox.trimmed());
    QString again;
    Check(TMailTree::TryDecodeMailboxNode(TMailTree::EncodeMailboxNode(mailbox), again) && again == mailbox);
  }
  (void)TMailTree::IsFavoritesNode(text);

  const QString word = MailThemeWordFromBytes(bytes);
  Check(word == QLatin1String("dark") || word == QLatin1String("win10"));
  return 0;
}
