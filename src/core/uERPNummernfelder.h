#pragma once
// Which column of a module holds a record's number, and the number range it is drawn from. The
// client shows the hint that the number is given on saving; the server gives it. Documents draw
// their ranges by document type (core/uERPBelegarten.h).
#include "core/uERPBelegarten.h"

#include <QString>

#include <vector>

struct TERPNummernfeld {
  QString Modul; // module id
  QString Feld;  // the column that holds the record's number
  QString Kreis; // the number range key; empty when the number comes from elsewhere
};

// The row of module AModul (case-insensitive); false and an all-empty record when there is none.
bool NummernfeldSuchen(const QString &AModul, TERPNummernfeld &ANummernfeld);

// The document types (ERPBelegArten, BelegArtSchluessel) live in core/uERPBelegarten.h.
