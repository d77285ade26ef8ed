#pragma once
// Ties one lookup field to a lookup module: it answers the field's suggestion and search-dialog
// requests from the module's lookup rows, which it fetches once through the lookup hooks of the
// controls' base unit and keeps per filter key, and it turns a stored value back into its
// display text when a record is shown.
//
// The binding is a child of its field (it dies with it); callers may keep the pointer but never
// delete it. Suggestions and display-text look-ups run over the cached rows only; the texts are
// folded to lower case once per loaded row set, so a keystroke costs one scan without any
// per-row case conversion.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "controls/kivERP.Basis.h"

class TKivERPSuchfeld;

// The current values of the fields a lookup is filtered by, in the order of its filter keys.
using TERPFilterWerte = std::function<QStringList()>;

class TERPSuchfeldBindung : public QObject {
  Q_OBJECT
public:
  // Binds AFeld to the module (replacing the field's OnVorschlaege and OnSuchDialog), stores
  // the title translated, and sets the field's hint to it when the hint is empty. AFilterWerte
  // may be empty (no filter).
  static TERPSuchfeldBindung *Anbinden(TKivERPSuchfeld *AFeld, const QString &AModul, const QString &AAnzeige,
                                      const QString &AWert, const QString &ATitel,
                                      TERPFilterWerte AFilterWerte = nullptr);
  // The binding Anbinden put on AFeld (the last one when bound twice); null when none.
  static TERPSuchfeldBindung *Von(const TKivERPSuchfeld *AFeld);

  TKivERPSuchfeld *Feld() const { return FFeld; }
  QString Modul() const { return FModul; }
  QString AnzeigeSpalte() const { return FAnzeige; }
  QString WertSpalte() const { return FWert; }
  QString Titel() const { return FTitel; }
  bool HatFilter() const { return static_cast<bool>(FFilterWerte); }

  // The rows for the current filter values: cached, or loaded through the hooks.
  TKivERPLookupZeilen Zeilen();
  void CacheLeeren();
  bool CacheGueltig() const { return FCacheGueltig; }

  // The display text of a stored value (matched against Wert or Id, ASCII case ignored); empty
  // when AWert is empty or no row has it.
  QString AnzeigeFuer(const QString &AWert);
  // Shows a stored value with its display text in the field, without any search.
  void Zuordnen(const QString &AWert);

  // The field's OnVorschlaege: at most AMax rows, prefix hits before contains hits.
  void Vorschlaege(QObject *Sender, const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen, bool &AMehr);
  // The field's OnSuchDialog: the modal search dialog over Zeilen, with "Verwalten..." when the
  // lookup table can be maintained.
  void Dialog(QObject *Sender, const QString &ASuchtext, TKivERPLookupZeile &AGewaehlt, bool &AUebernommen);

private:
  explicit TERPSuchfeldBindung(TKivERPSuchfeld *AFeld);
  void FilterSchluessel(QStringList &AWerte, QString &ASchluessel) const;
  void CacheFalten();

  TKivERPSuchfeld *FFeld = nullptr;
  QString FModul;
  QString FAnzeige;
  QString FWert;
  QString FTitel;
  TERPFilterWerte FFilterWerte;
  TKivERPLookupZeilen FCache;
  QString FCacheSchluessel;
  bool FCacheGueltig = false;
  // Lower-case forms of the cached rows, by the user's locale (display, value) and ASCII (value).
  QStringList FAnzeigeKlein;
  QStringList FWertKlein;
  QStringList FWertAscii;
  QStringList FIdAscii;
};
