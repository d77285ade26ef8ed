#pragma once
// The fixed table of the 358 tenant settings. Its order is the order of the cells of a tenant
// row; the table is compiled in as data.
#include <QString>
#include <QVector>

#include <cstdint>

struct TERPMandantFeld {
  QString Key;        // setting key and column name of its cell in a tenant row
  QString Caption;    // German caption
  QString Typ;        // "edit", "checkbox", "combo", "memo" or "lookup"
  QString Optionen;   // combo choices separated by "|", or the module id of a lookup
  QString Vorgabe;    // default value as text
  QString Sektion;    // section, or section "/" subsection
  bool Physisch = false;
  bool NurLesen = false;
  int32_t ListenBreite = 0;  // width in the list of tenants; 0 = not shown
  // The setting holds a secret: editors show it masked and never in the clear.
  bool Geheim = false;
};

// A new copy of all settings in table order; a backslash followed by n in a default becomes CR LF.
QVector<TERPMandantFeld> ERPMandantFelder();
// Position of the first setting whose key equals AKey ignoring ASCII case; -1 when there is none.
int32_t ERPMandantFeldIndex(const QString &AKey);
