#pragma once
// Fonts of the mask controls: families through the alias table, sizes as pixel sizes.
#include <QFont>
#include <QString>

// The UI family (the one the style would give) at APixel, bold when AFett.
QFont ERPMaskenSchrift(qreal APixel, bool AFett = false);
// AFamilie through the alias table at APixel.
QFont ERPMaskenSchrift(const QString &AFamilie, qreal APixel, bool AFett = false);
