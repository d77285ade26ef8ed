// libFuzzer entry for the loader's cookie store: the input is written as the store file (mode
// 0600) and loaded. Checked: the jar then holds only valid cookies (a name without ";", "=" or
// controls, a host that is no public suffix, a path from "/", a future expiry, name and value
// within 4096 UTF-8 bytes, at most 3,300), and what the jar writes back is JSON that loads to
// the same number of cookies.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>

using namespace kivHtml;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

bool HasControl(const QString &AText)
{
  for (QChar c : AText)
    if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static QTemporaryDir dir;
  const QString path = dir.path() + "/store.json";
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(reinterpret_cast<const char *>(AData), qint64(ASize));
  }
  ::chmod(QFile::encodeName(path).constData(), 0600);

  THtmlBrowserResourceLoader loader(4, 1 << 16);
  loader.ConfigurePersistentCookies(path);
  const QList<THtmlCookie> cookies = loader.CookieJar().Cookies();
  Check(cookies.size() <= kCookieStoreMaxCookies);
  const int64_t now = HtmlUtcNowMs();
  for (const THtmlCookie &c : cookies) {
    Check(!c.Name.isEmpty() && !c.Name.contains(u';') && !c.Name.contains(u'='));
    Check(!HasControl(c.Name) && !HasControl(c.Value) && !c.Value.contains(u';'));
    Check(!c.Domain.isEmpty() && !c.Domain.startsWith(u'.') && !IsPublicSuffixDomain(c.Domain));
    for (QChar ch : c.Domain)
      Check(ch != u'/' && ch != u'\\' && ch != u':' && ch != u' ' && ch != u'@');
    Check(c.Path.startsWith(u'/'));
    Check(c.Persistent && c.ExpiresUtcMs > now - 60000);
    Check(Utf8Length(c.Name) + Utf8Length(c.Value) <= 4096);
  }
  // Written back and loaded again: the same cookies (none expires within the minute).
  const QString text = loader.SerializeCookies();
  Check(JsonTryParse(text).has_value());
  Check(loader.SavePersistentCookies(true));
  THtmlBrowserResourceLoader again(4, 1 << 16);
  again.ConfigurePersistentCookies(path);
  Check(again.CookieJar().Count() == loader.CookieJar().Count());
  return 0;
}
