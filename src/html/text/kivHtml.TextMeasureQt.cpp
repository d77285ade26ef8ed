#include "html/text/kivHtml.TextMeasureQt.h"

#include "platform/fonts/FontAliases.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>

#include <cmath>
#include <mutex>

namespace kivHtml {

namespace {

// Glyph advances are taken at this pixel size and scaled: a pixel size is free of the screen's
// DPI, and unhinted advances scale linearly, so fractional CSS sizes measure fractionally.
constexpr double KQtMeasureReferencePx = 256.0;

struct TQtMeasureFamilies {
  std::mutex Lock;
  QHash<QString, QString> Resolved;
};

TQtMeasureFamilies &QtMeasureFamilies()
{
  static TQtMeasureFamilies families;
  return families;
}

QString QtMeasureUnquote(QString AName)
{
  AName = AName.trimmed();
  if (AName.size() >= 2 && (AName.front() == u'"' || AName.front() == u'\'') && AName.back() == AName.front())
    AName = AName.mid(1, AName.size() - 2).trimmed();
  return AName;
}

QString QtMeasureResolveUncached(const QString &AFamilyList)
{
  const QStringList installed = QFontDatabase::families();
  for (const QString &part : AFamilyList.split(u',')) {
    const QString name = QtMeasureUnquote(part);
    if (name.isEmpty())
      continue;
    const QString lower = name.toLower();
    if (lower == u"sans-serif" || lower == u"system-ui")
      return FontFamilyFor(QStringLiteral("Arial"));
    if (lower == u"serif")
      return FontFamilyFor(QStringLiteral("Times New Roman"));
    if (lower == u"monospace")
      return FontFamilyFor(QStringLiteral("Courier New"));
    if (HasFontAlias(name))
      return FontFamilyFor(name);
    for (const QString &f : installed)
      if (f.compare(name, Qt::CaseInsensitive) == 0)
        return f;
  }
  return FontFamilyFor(QString());
}

} // namespace

QString ResolveHtmlMeasureFamily(const QString &AFamilyList)
{
  TQtMeasureFamilies &families = QtMeasureFamilies();
  {
    std::lock_guard<std::mutex> guard(families.Lock);
    auto it = families.Resolved.constFind(AFamilyList);
    if (it != families.Resolved.constEnd())
      return it.value();
  }
  const QString resolved = QtMeasureResolveUncached(AFamilyList);
  std::lock_guard<std::mutex> guard(families.Lock);
  if (families.Resolved.size() > 4096)
    families.Resolved.clear();
  families.Resolved.insert(AFamilyList, resolved);
  return resolved;
}

float THtmlQtTextMeasurer::RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx)
{
  if (AText.isEmpty() || !std::isfinite(ASizePx) || ASizePx <= 0)
    return 0;
  QFont font(ResolveHtmlMeasureFamily(AFamily));
  font.setPixelSize(int(KQtMeasureReferencePx));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setBold((AStyles & 1) != 0);
  font.setItalic((AStyles & 2) != 0);
  font.setUnderline((AStyles & 4) != 0);
  font.setStrikeOut((AStyles & 8) != 0);
  QTextLayout layout(AText, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  double width = 0;
  if (line.isValid()) {
    line.setLineWidth(1.0e7);
    width = line.naturalTextWidth();
  }
  layout.endLayout();
  const double result = width * double(ASizePx) / KQtMeasureReferencePx;
  return std::isfinite(result) && result > 0 ? float(result) : 0.0f;
}

void InstallHtmlQtTextMeasurer()
{
  SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
}

} // namespace kivHtml
