// libFuzzer target for the mail import's reader: arbitrary bytes as an Internet message, read by
// MailLesen as the import does, then every promise of its result checked: the limits hold (parts,
// decoded bytes), every file name is a base name without control characters of at most 255
// characters, the texts are valid UTF-8 after the round trip the store makes, and the parts'
// bytes come back unchanged through the Base64 form the mail service answers. A crash, a
// sanitizer report or a broken promise is a finding.
#include "kivServer.MailMime.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace kivServer;

namespace {

void Pruefen(bool AOk)
{
  if (!AOk)
    std::abort();
}

void TextPruefen(const QString &AText)
{
  const QByteArray u = AText.toUtf8();
  Pruefen(QString::fromUtf8(u).toUtf8() == u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  const QByteArray roh(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(AGroesse));
  bool ok = false;
  const TMailGelesen m = MailLesen(roh, &ok);
  Pruefen(ok);
  Pruefen(m.Teile.size() <= kMailMaxTeile);
  qsizetype summe = 0;
  for (const TMailTeil &t : m.Teile) {
    Pruefen(!t.Dateiname.isEmpty() && t.Dateiname.size() <= 255);
    Pruefen(!t.Dateiname.contains(QLatin1Char('/')) && !t.Dateiname.contains(QLatin1Char('\\')));
    Pruefen(t.Dateiname != QLatin1String(".") && t.Dateiname != QLatin1String(".."));
    for (const QChar c : t.Dateiname)
      Pruefen(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f));
    Pruefen(QByteArray::fromBase64(t.Daten.toBase64()) == t.Daten);
    summe += t.Daten.size();
  }
  Pruefen(summe <= kMailMaxDekodiert);
  for (const QString *t : {&m.Betreff, &m.VonName, &m.VonAdresse, &m.An, &m.Cc, &m.MessageId, &m.Text, &m.Html})
    TextPruefen(*t);
  for (const QChar c : m.Betreff)
    Pruefen(c.unicode() >= 0x20 || c == QLatin1Char('\t'));
  // The file name rule on its own, with the bytes as a name.
  const QString n = MailDateiname(QString::fromUtf8(roh.left(600)));
  Pruefen(!n.isEmpty() && n.size() <= 255);
  return 0;
}
