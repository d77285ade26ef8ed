#pragma once
// Vocabulary shared by every unit of the docking library: positions and orientations with
// their JSON names, the two exception classes, the id rule and the layout store contract.
#include <QString>
#include <QStringList>

#include "platform/rtl/Exception.h"

namespace kivDockManager {

using TAlphaColor = quint32; // #AARRGGBB, 0 = not set

enum class TkivDockPosition { dkLeft, dkTop, dkRight, dkBottom, dkCenter, dkFloat };
enum class TkivDockOrientation { doHorizontal, doVertical };

KIV_DECLARE_EXCEPTION(EkivDockError, Exception)
KIV_DECLARE_EXCEPTION(EkivDockLayoutError, EkivDockError)

// A host keeps named layouts here instead of in profile files. Must not raise for unknown names.
class IkivDockLayoutStore {
public:
  virtual ~IkivDockLayoutStore() = default;
  virtual bool ReadLayout(const QString &AName, QString &AJson) = 0;
  virtual void WriteLayout(const QString &AName, const QString &AJson) = 0;
  virtual void DeleteLayout(const QString &AName) = 0;
  virtual QStringList LayoutNames() = 0;
};

QString DockPositionName(TkivDockPosition APosition);
QString DockOrientationName(TkivDockOrientation AOrientation);
bool TryParseDockOrientation(const QString &AText, TkivDockOrientation &AOrientation);
TkivDockOrientation DockPositionOrientation(TkivDockPosition APosition);
bool DockPositionIsLeading(TkivDockPosition APosition);
bool IsValidDockId(const QString &AId);
void CheckDockId(const QString &AId);

// Ids compare ignoring ASCII letter case only (ids are ASCII by rule; other text never matches
// loosely).
bool SameDockId(const QString &A, const QString &B);

} // namespace kivDockManager
