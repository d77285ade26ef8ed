#pragma once
// Guards of the fallback tests: the process-wide font availability lookup comes back as it was
// (its cache is emptied on every swap), and a few machines with fixed sets of families.
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include "html/text/kivHtml.FontFallback.h"

namespace kivTextTest {

class TAvailabilityGuard {
public:
  explicit TAvailabilityGuard(kivHtml::THtmlFontAvailabilityFunction AFunction)
      : FPreviousScript(kivHtml::SetHtmlScriptFontFunction({})),
        FPrevious(kivHtml::SetHtmlFontAvailabilityFunction(std::move(AFunction)))
  {
  }
  ~TAvailabilityGuard()
  {
    kivHtml::SetHtmlFontAvailabilityFunction(FPrevious);
    kivHtml::SetHtmlScriptFontFunction(FPreviousScript);
  }
  TAvailabilityGuard(const TAvailabilityGuard &) = delete;
  TAvailabilityGuard &operator=(const TAvailabilityGuard &) = delete;

private:
  kivHtml::THtmlScriptFontFunction FPreviousScript;
  kivHtml::THtmlFontAvailabilityFunction FPrevious;
};

// A machine whose installed families are the given names (compared ignoring case); counts the
// system lookups.
struct TFontMachine {
  QSet<QString> Families;
  std::shared_ptr<std::atomic<int>> Lookups = std::make_shared<std::atomic<int>>(0);

  explicit TFontMachine(const QStringList &ANames)
  {
    for (const QString &n : ANames)
      Families.insert(n.toLower());
  }
  kivHtml::THtmlFontAvailabilityFunction Function() const
  {
    auto families = Families;
    auto lookups = Lookups;
    return [families, lookups](const QString &AName) {
      lookups->fetch_add(1);
      return families.contains(AName.toLower());
    };
  }
};

inline QStringList WindowsFamilies()
{
  return {"Arial", "Segoe UI", "Segoe UI Emoji", "Segoe UI Symbol", "Tahoma", "Times New Roman", "Consolas",
          "Calibri", "Cambria", "Georgia", "Leelawadee UI", "Yu Gothic UI", "Microsoft YaHei UI", "Malgun Gothic",
          "Nirmala UI", "Myanmar Text", "Khmer UI", "Meiryo", "Verdana"};
}
inline QStringList BareLinuxFamilies() { return {"DejaVu Sans", "DejaVu Serif", "Liberation Sans"}; }
// Linux with the alias families the client draws with (the names with an installed candidate).
inline QStringList AliasLinuxFamilies()
{
  return {"DejaVu Sans", "Liberation Sans", "Noto Sans", "Arial", "Helvetica", "Segoe UI", "Segoe UI Emoji",
          "Segoe UI Symbol", "Tahoma", "Verdana", "Times New Roman", "Courier New", "Consolas", "Calibri",
          "Cambria", "Georgia"};
}

} // namespace kivTextTest
