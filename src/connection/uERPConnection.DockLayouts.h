#pragma once
// Named dock layouts kept as user settings on the server, for the designers' layout profiles:
// the profile "Name" is the setting APrefix + "Name". Writes and deletions are sent at once, so
// a profile saved here is on the server when the call returns (when signed in; otherwise with
// the next transfer). A deleted profile is an empty setting, which the server removes.
#include <QString>
#include <QStringList>

#include "dock/docking/kivDockManager.Types.h"

class TERPDockLayoutStore : public kivDockManager::IkivDockLayoutStore {
public:
  // APrefix names the owner, e.g. "dock.maskdesigner.".
  explicit TERPDockLayoutStore(const QString &APrefix);
  QString Prefix() const { return FPrefix; }
  bool ReadLayout(const QString &AName, QString &AJson) override;
  void WriteLayout(const QString &AName, const QString &AJson) override;
  void DeleteLayout(const QString &AName) override;
  // Names of the non-empty settings under the prefix, sorted.
  QStringList LayoutNames() override;

private:
  QString FPrefix;
};
