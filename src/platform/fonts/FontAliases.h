#pragma once
// Layouts, designs and code name the font families of another desktop ("Segoe UI", "Arial",
// "Consolas", ...). This one table maps them to families installed here, metric-compatible where
// such a family exists (Arial -> Liberation Sans, Calibri -> Carlito), close otherwise. Every
// painter and measurer takes its fonts through it, so a name means the same font everywhere.
//
// Sizes given to AliasedFont are pixel sizes: the numbers in layouts describe geometry in
// device-independent pixels, and pixel-sized fonts keep that geometry at every screen DPI.
#include <QFont>
#include <QString>

// The installed family to use for AFamily: the first installed candidate of its alias entry; an
// installed family without an entry is used as it is; anything else falls back to the default
// sans-serif chain. Without a QGuiApplication (no font database) the first candidate is taken.
// Names are compared ignoring case and surrounding blanks.
QString FontFamilyFor(const QString &AFamily);
// True when the alias table has an entry for AFamily (ignoring case and surrounding blanks).
bool HasFontAlias(const QString &AFamily);

// A font of the mapped family; an alias that names a weight ("Segoe UI Semibold", "... Light")
// carries it. APixelSize <= 0 keeps the default size.
QFont AliasedFont(const QString &AFamily, qreal APixelSize = 0);

// The family that stands for the user interface's default face ("Segoe UI").
QString DefaultUiFontFamily();
