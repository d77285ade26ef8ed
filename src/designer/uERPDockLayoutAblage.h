#pragma once
// Where the mask designer keeps its window layouts: user settings on the server (mirrored in the
// local settings file), with the tenant's settings of the same keys as defaults. Public layouts are
// listed in "designer.layouts"; internal ones (names beginning with ".") are not. The object has
// no state of its own; the designer hands one to its docking manager.
#include <QString>
#include <QStringList>

#include "dock/docking/kivDockManager.Types.h"

class TERPDockLayoutAblage : public kivDockManager::IkivDockLayoutStore {
public:
  // Longest layout name that is stored; the settings key must stay within the server's limit.
  static constexpr int MaxNamenLaenge = 200;

  bool ReadLayout(const QString &AName, QString &AJson) override;
  // Raises Exception for a name over MaxNamenLaenge characters; an empty name does nothing.
  void WriteLayout(const QString &AName, const QString &AJson) override;
  void DeleteLayout(const QString &AName) override;
  QStringList LayoutNames() override;

  static QString EinstellungsSchluessel(const QString &AName);
  // The entries of "designer.layouts", empty parts dropped.
  static QStringList Liste();
};
