#pragma once
// Column styles of the list grid in their text form: one style is eight comma-separated parts
// (format, decimals, alignment, font size, emphasis letters B/I/U, colour, font name, width);
// a list of styles is "column=style" entries separated by ";". The list frame, the detail mask
// and the mask designer store them in user settings and read them with these routines.
#include <QString>
#include <QtGui/qrgb.h>

#include <cstdint>

struct TKivERPSpaltenStil {
  QString Format;          // number format key, lower case ("auto", "text", "currency", ...)
  int32_t Dezimal = -1;    // decimals; -1 = not set
  QString Ausrichtung;     // lower case: "left"/"links", "center"/"zentriert", "right"/"rechts"
  float Schriftgroesse = 0; // below 6 = not set
  bool Fett = false;
  bool Kursiv = false;
  bool Unterstrichen = false;
  QString Farbe;           // "#RRGGBB" or "RRGGBB"; empty = not set
  QString Schriftname;     // empty = not set
  float Breite = 0;        // 0 or less = not set

  // True when the style changes the cell's font or text colour.
  bool HatSchrift() const;
  // The opaque colour of Farbe; false when it is not six hexadecimal digits.
  bool FarbeWert(QRgb &AColor) const;
};

TKivERPSpaltenStil SpaltenStilLesen(const QString &AText);
QString SpaltenStilText(const TKivERPSpaltenStil &AStil);
// The style text of ASpalte in a list, empty when the list has none.
QString SpaltenStilVon(const QString &AListe, const QString &ASpalte);
// The list with ASpalte's entry replaced in place, appended, or (empty AStil) removed.
QString SpaltenStilSetzen(const QString &AListe, const QString &ASpalte, const QString &AStil);
