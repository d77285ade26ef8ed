#pragma once
// The modal lookup search dialog: the user narrows a list of lookup rows handed in by typing and
// picks one. It never fetches rows itself; a caller may offer "Verwalten..." (maintain the lookup
// table) together with a reload function, and the list is refreshed after maintenance.
//
// The search is a linear scan per keystroke over lower-case forms of the row texts made once per
// row set (TERPSuchTexte), so typing never converts a row's case again.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "controls/kivERP.Basis.h"

class QLabel;
class TERPDialogKnopf;
class TKivERPEdit;
class TKivERPGrid;

using TERPSuchNeuLaden = std::function<TKivERPLookupZeilen()>;
using TERPSuchVerwalten = std::function<void()>;

// Lower case by the user's locale (display texts and contains tests).
QString ERPSuchKlein(const QString &AText);
// Lower case of the ASCII letters only (value comparisons).
QString ERPAsciiKlein(const QString &AText);

// The folded texts of one row set and the two-group match of the search.
class TERPSuchTexte {
public:
  enum TGruppe { gKeine = 0, gAnfang = 1, gEnthalten = 2 };

  void Setzen(const TKivERPLookupZeilen &AZeilen);
  int Anzahl() const { return int(FAnzeigeKlein.size()); }
  // Group of row AIndex for a search text folded with ERPSuchKlein (ALokal) and ERPAsciiKlein
  // (AAscii): gAnfang when the display text starts with it or the value equals it (ASCII case
  // ignored), gEnthalten when display or value contains it; an empty search puts every row into
  // gEnthalten.
  TGruppe Gruppe(int AIndex, const QString &ALokal, const QString &AAscii) const;
  const QString &WertAscii(int AIndex) const { return FWertAscii[AIndex]; }

private:
  QStringList FAnzeigeKlein;
  QStringList FWertKlein;
  QStringList FWertAscii;
};

class TERPSuchDialog : public QDialog {
public:
  static constexpr int kMaxAnzeige = 2000;

  TERPSuchDialog(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                 TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden, QWidget *AParent = nullptr);
  // The same, under the name the callers of the form know.
  static TERPSuchDialog *ErzeugeFuer(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                                     TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden);

  // Copies the selected row; false (and an empty row) when none is selected.
  bool GewaehlteZeile(TKivERPLookupZeile &AZeile) const;

  TKivERPEdit *Edit() const { return FEdit; }
  TKivERPGrid *Grid() const { return FGrid; }
  QLabel *Info() const { return FInfo; }
  TERPDialogKnopf *BtnOk() const { return FBtnOk; }
  TERPDialogKnopf *BtnVerwalten() const { return FBtnVerwalten; }
  const TKivERPLookupZeilen &Zeilen() const { return FZeilen; }
  // Indexes into Zeilen of the rows shown, in display order.
  const QVector<int> &Gefiltert() const { return FGefiltert; }
  // The number of hits before the list was cut to kMaxAnzeige.
  int TrefferGesamt() const { return FTrefferGesamt; }

  void Filtern();
  void Uebernehmen();
  void VerwaltenKlick();

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void ZeilenSetzen(const TKivERPLookupZeilen &AZeilen);

  TKivERPLookupZeilen FZeilen;
  TERPSuchTexte FTexte;
  QVector<int> FGefiltert;
  int FTrefferGesamt = 0;
  TKivERPEdit *FEdit = nullptr;
  TKivERPGrid *FGrid = nullptr;
  QLabel *FInfo = nullptr;
  TERPDialogKnopf *FBtnOk = nullptr;
  TERPDialogKnopf *FBtnVerwalten = nullptr;
  TERPSuchVerwalten FVerwalten;
  TERPSuchNeuLaden FNeuLaden;
};

// Shows the dialog modally; true and the chosen row in AGewaehlt when the user took one.
// AGewaehlt is emptied first and stays empty otherwise.
bool ERPSuchDialogZeigen(const QString &ATitel, const QString &ASuchtext, const TKivERPLookupZeilen &AZeilen,
                         TERPSuchVerwalten AVerwalten, TERPSuchNeuLaden ANeuLaden, TKivERPLookupZeile &AGewaehlt);

// Test and tool support: called with the dialog right before its modal loop starts (null: none).
extern std::function<void(TERPSuchDialog *ADialog)> ERPSuchDialogGeoeffnet;
