// libFuzzer target for what telephony reads from outside: the first input byte picks the call-link
// parser, the hand-over file reader, the reader of the server's search answer or the repair of
// names from the line driver; the rest is the input. None may crash or trip a sanitizer, and each
// result must keep its own rules (a parsed link has line "Link" and no call id; no number or
// name starts with a placeholder character).
#include "telephony/uERPAnrufLink.h"
#include "telephony/uERPTelefonTexte.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

using namespace kivTelefonie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  const QByteArray rest(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  switch (AData[0] % 4) {
  case 0: {
    TERPAnruf a;
    if (ERPAnrufLinkLesen(QString::fromUtf8(rest), a)) {
      if (a.CallId != 0 || a.Leitung != QLatin1String("Link"))
        std::abort();
      for (const QString &s : {a.Nummer, a.Name})
        if (s.startsWith(QLatin1Char('{')) || s.startsWith(QLatin1Char('%')))
          std::abort();
    }
    break;
  }
  case 1: {
    const QString t = ERPAnrufDateiText(rest);
    if (t != t.trimmed())
      std::abort();
    break;
  }
  case 2: {
    const TKivERPLookupZeilen z = ERPAnrufTrefferLesen(QString::fromUtf8(rest));
    for (const TKivERPLookupZeile &r : z)
      if (r.Wert.size() < 2 || r.Wert[1] != QLatin1Char('|'))
        std::abort();
    break;
  }
  default: {
    const QString s = QString::fromLatin1(rest);
    const QString r = ERPTapiTextReparieren(s);
    if (r.contains(QChar(0xFFFD)) && !s.contains(QChar(0xFFFD)))
      std::abort();
    (void)ERPTapiVarText(QString::fromUtf16(reinterpret_cast<const char16_t *>(rest.constData()), rest.size() / 2));
    break;
  }
  }
  return 0;
}
