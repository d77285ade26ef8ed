/*
 * Stores layout profiles as user settings by putting the prefix before the profile name, so that
 * reading, saving, deleting and listing work on the shared settings cache and an empty value
 * counts as no profile.
 */
#include "connection/uERPConnection.DockLayouts.h"

#include <algorithm>

#include "connection/uERPConnection.Einstellungen.h"

TERPDockLayoutStore::TERPDockLayoutStore(const QString &APrefix) : FPrefix(APrefix) {}

bool TERPDockLayoutStore::ReadLayout(const QString &AName, QString &AJson)
{
  const QString text = ERPEinstellung(FPrefix + AName);
  if (text.isEmpty())
    return false;
  AJson = text;
  return true;
}

void TERPDockLayoutStore::WriteLayout(const QString &AName, const QString &AJson)
{
  ERPEinstellungSetzen(FPrefix + AName, AJson);
  ERPEinstellungenUebertragen();
}

void TERPDockLayoutStore::DeleteLayout(const QString &AName)
{
  // Without this check, deleting an unknown profile would add an empty setting and start a
  // transfer.
  if (ERPEinstellung(FPrefix + AName).isEmpty())
    return;
  ERPEinstellungSetzen(FPrefix + AName, QString());
  ERPEinstellungenUebertragen();
}

QStringList TERPDockLayoutStore::LayoutNames()
{
  QStringList names;
  // With the prefix "dock." the key "dock.Breit" is listed as "Breit"; a key equal to the prefix
  // has no name and is left out.
  for (const QString &key : ERPEinstellungsSchluessel())
    if (key.startsWith(FPrefix) && key.size() > FPrefix.size() && !ERPEinstellung(key).isEmpty())
      names.append(key.mid(FPrefix.size()));
  std::sort(names.begin(), names.end());
  return names;
}
