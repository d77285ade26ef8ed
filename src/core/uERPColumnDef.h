#pragma once
// One column of a module: the server column it shows, its header text, default list width and
// visibility, and the detail-mask section its field belongs to. The list frame declares the
// record for its own use; it lives here because the module catalogue below the controls builds
// every module's columns with it.
#include <QString>

struct TERPColumnDef {
  QString Key;          // column name of the server table (the cell's key)
  QString Caption;      // German header text
  float Width = 0;      // default width in pixels
  bool Visible = false; // shown in the list by default
  QString Gruppe;       // detail-mask section; the list frame does not read it
  // The column holds a secret (a password): masks and lists show it masked, never in the clear.
  bool Geheim = false;
};

// Only fills the record; checks nothing, so empty texts and a zero width are stored unchanged.
inline TERPColumnDef ERPColumnDef(const QString &AKey, const QString &ACaption, float AWidth, bool AVisible,
                                  const QString &AGruppe) {
  TERPColumnDef R;
  R.Key = AKey;
  R.Caption = ACaption;
  R.Width = AWidth;
  R.Visible = AVisible;
  R.Gruppe = AGruppe;
  return R;
}
