/*
 * Builds the program's version from the compiled-in text on first use and keeps it in GVersion,
 * from which the build number is also cut. FinalizeUERPVersion empties that store, so a later
 * query determines the version again.
 */
#include "shell/uERPVersion.h"

#include <QStringList>

#ifndef KIV_BUILD_NUMMER
#define KIV_BUILD_NUMMER "0"
#endif

namespace {

QString GVersion;

bool IstGanzzahl(const QString &ATeil)
{
  bool ok = false;
  ATeil.toInt(&ok);
  return ok;
}

} // namespace

bool VersionGueltig(const QString &AText)
{
  const QStringList teile = AText.trimmed().split(QLatin1Char('.'));
  if (teile.size() != 4)
    return false;
  for (const QString &t : teile)
    if (!IstGanzzahl(t))
      return false;
  return true;
}

QString VersionErmitteln(const QString &AText)
{
  // A valid four-part text is returned without the 16-bit cut below: "1.2.3.70000" keeps its last
  // part.
  if (AText.size() > 1 && VersionGueltig(AText))
    return AText.trimmed();
  // The fixed numeric form: four 16-bit parts, missing or unreadable ones count as 0.
  const QStringList teile = AText.trimmed().split(QLatin1Char('.'));
  QStringList zahlen;
  for (int i = 0; i < 4; ++i) {
    uint wert = 0;
    if (i < teile.size()) {
      bool ok = false;
      wert = teile[i].toUInt(&ok);
      if (!ok)
        wert = 0;
    }
    zahlen << QString::number(wert & 0xFFFFu);
  }
  return zahlen.join(QLatin1Char('.'));
}

QString VersionErmitteln()
{
#ifdef KIV_VERSION
  return VersionErmitteln(QStringLiteral(KIV_VERSION "." KIV_BUILD_NUMMER));
#else
  return QStringLiteral("0.0.0.0");
#endif
}

QString ProgrammVersion()
{
  if (GVersion.isEmpty())
    GVersion = VersionErmitteln();
  return GVersion;
}

QString ProgrammBuild()
{
  const QStringList teile = ProgrammVersion().split(QLatin1Char('.'));
  return teile.size() == 4 ? teile[3] : QStringLiteral("0");
}

void FinalizeUERPVersion() { GVersion.clear(); }
