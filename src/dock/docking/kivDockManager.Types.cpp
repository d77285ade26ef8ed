/*
 * Turns the docking enums into their stored words and back, tells how a docked position divides
 * space, and holds the rule for ids. The functions keep no state. Orientation parsing leans on the
 * same case-blind comparison as the ids, and CheckDockId is the throwing form of IsValidDockId.
 */
#include "dock/docking/kivDockManager.Types.h"

namespace kivDockManager {

QString DockPositionName(TkivDockPosition APosition)
{
  switch (APosition) {
  case TkivDockPosition::dkLeft: return QStringLiteral("left");
  case TkivDockPosition::dkTop: return QStringLiteral("top");
  case TkivDockPosition::dkRight: return QStringLiteral("right");
  case TkivDockPosition::dkBottom: return QStringLiteral("bottom");
  case TkivDockPosition::dkCenter: return QStringLiteral("center");
  case TkivDockPosition::dkFloat: return QStringLiteral("float");
  }
  // Reached by a value outside the enum, which yields an empty string.
  return {};
}

QString DockOrientationName(TkivDockOrientation AOrientation)
{
  return AOrientation == TkivDockOrientation::doVertical ? QStringLiteral("vertical")
                                                          : QStringLiteral("horizontal");
}

bool SameDockId(const QString &A, const QString &B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
    // Adding 32 maps 'A' (65) to 'a' (97). "Dock1" equals "dOCK1", while "Ä" and "ä" stay
    // different.
    if (a >= 'A' && a <= 'Z')
      a += 32;
    if (b >= 'A' && b <= 'Z')
      b += 32;
    if (a != b)
      return false;
  }
  return true;
}

bool TryParseDockOrientation(const QString &AText, TkivDockOrientation &AOrientation)
{
  // The result is set before any test, so failed parsing leaves horizontal behind, not the
  // caller's earlier value.
  AOrientation = TkivDockOrientation::doHorizontal;
  if (SameDockId(AText, QStringLiteral("horizontal")))
    return true;
  if (SameDockId(AText, QStringLiteral("vertical"))) {
    AOrientation = TkivDockOrientation::doVertical;
    return true;
  }
  return false;
}

TkivDockOrientation DockPositionOrientation(TkivDockPosition APosition)
{
  // Top and bottom stack panes, hence vertical. Center and float also end up as horizontal.
  return APosition == TkivDockPosition::dkTop || APosition == TkivDockPosition::dkBottom
             ? TkivDockOrientation::doVertical
             : TkivDockOrientation::doHorizontal;
}

bool DockPositionIsLeading(TkivDockPosition APosition)
{
  return APosition == TkivDockPosition::dkLeft || APosition == TkivDockPosition::dkTop;
}

bool IsValidDockId(const QString &AId)
{
  // The empty test must come before at(0). A length of 128 passes, 129 fails.
  if (AId.isEmpty() || AId.size() > 128)
    return false;
  // "-a" and ".a" are refused, "_a" and "a-b.c" are accepted.
  if (AId.at(0) == u'-' || AId.at(0) == u'.')
    return false;
  for (const QChar c : AId) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '_' || u == '.' || u == '-';
    if (!ok)
      return false;
  }
  return true;
}

void CheckDockId(const QString &AId)
{
  if (!IsValidDockId(AId))
    throw EkivDockError(
        QStringLiteral("Ungültige Id \"%1\": erlaubt sind A\u2013Z, a\u2013z, 0\u20139, \"_\", \".\" und \"-\" "
                       "(höchstens 128 Zeichen).")
            .arg(AId));
}

} // namespace kivDockManager
