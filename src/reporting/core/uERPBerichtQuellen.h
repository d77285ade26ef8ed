#pragma once
// The ERP's report data sources: an in-memory source over rows of texts with typed fields, the
// field type of a column from its name, and one document loaded as the three sources every
// document report uses: "Beleg" (header), "Positionen" (line items in position order) and
// "Steuern" (tax summary per rate). Values stay in the server's text form until a report asks.
#include "reporting/core/uERPBerichtDaten.h"

#include "platform/rtl/Currency.h"
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.Expressions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

using TERPBerichtFelder = std::vector<kivReport::TkrField>;
using TERPBerichtZellen = QVector<QStringList>;

class TERPBerichtQuelle : public kivReport::IkrDataSource {
public:
  TERPBerichtQuelle(const QString &AName, TERPBerichtFelder AFelder, TERPBerichtZellen AZeilen);
  QString GetName() const override { return FName; }
  int FieldCount() const override { return int(FFelder.size()); }
  kivReport::TkrField GetField(int AIndex) const override { return FFelder[size_t(AIndex)]; }
  void First() override { FIndex = 0; }
  bool Eof() const override { return FIndex >= FZeilen.size(); }
  void Next() override { ++FIndex; }
  kivReport::TkrValue GetValue(int AFieldIndex) const override;

  const TERPBerichtZellen &Zeilen() const { return FZeilen; }

private:
  QString FName;
  TERPBerichtFelder FFelder;
  TERPBerichtZellen FZeilen;
  int32_t FIndex = 0;
};

kivReport::TkrFieldType BerichtFeldTyp(const QString &ASpalte);
// One field per column of the module, in catalogue order; empty for an unknown module.
void BerichtFelderAusModul(const QString &AModul, TERPBerichtFelder &AFelder);

// A currency amount with a decimal comma, else a decimal point; no thousands separators.
bool BerichtBetragLesen(const QString &AText, TCurrency &AWert);
// The amount of the named cell, 0 when the cell is missing or no amount.
TCurrency BerichtBetrag(const TERPBerichtFelder &AFelder, const QStringList &AZeile, const QString &AFeld);
QString BerichtZelle(const TERPBerichtFelder &AFelder, const QStringList &AZeile, const QString &AFeld);
// Two decimals, decimal comma, no thousands separators ("1234,50").
QString BerichtBetragText(TCurrency AWert);

// Orders line item rows by their position (sub-positions after their parent).
void PositionenOrdnen(const TERPBerichtFelder &AFelder, TERPBerichtZellen &AZeilen);
// The sort key of one row as integers; compares like the "%6.6d" texts joined by ".".
std::vector<int64_t> PositionenSchluessel(const TERPBerichtFelder &AFelder, const QStringList &AZeile,
                                          const QHash<QString, int64_t> &ANummern);

// The tax summary over ordered line items: rows (prozent, basis, betrag); the main rate (the
// largest basis, the first on a tie) or empty.
void BerichtSteuernBerechnen(const TERPBerichtFelder &AFelder, const TERPBerichtZellen &AZeilen,
                             TERPBerichtZellen &ASteuern, QString &AHauptsatz);
// basis × rate / 100 to whole cents, halves to even.
TCurrency BerichtSteuerBetrag(TCurrency ABasis, TCurrency ASatz);

// The mail address of a handler: umlauts spelled out, lower case, dots for spaces, "@" domain;
// the general sales address for a blank name or one with other characters than letters, spaces
// and "-"; empty when the domain is not configured.
QString BerichtBearbeiterMail(const QString &ABearbeiter, const QString &AVertriebMail, const QString &ADomain);

// Completes the header's name and address from the supplier with the header's address number.
void BerichtLieferantErgaenzen(IERPBerichtDaten &ADaten, const TERPBerichtFelder &AFelder, QStringList &AZeile);
// Appends steuer_prozent, bearbeiter, bearbeiter_mail and zeichen.
void BerichtKopfErgaenzen(IERPBerichtDaten &ADaten, TERPBerichtFelder &AFelder, QStringList &AZeile,
                          const QString &AHauptsatz);
// Letterhead, footer, dates in the document's language and the payment term of a document header
// (appended as fields "firma", "firma_absender", "datum_text", "faellig_text", "zahlungsbedingung" ...).
void BerichtBriefErgaenzen(IERPBerichtDaten &ADaten, TERPBerichtFelder &AFelder, QStringList &AZeile);

bool BelegQuellenLaden(IERPBerichtDaten &ADaten, const QString &ABelegId, kivReport::IkrDataSourcePtr &ABeleg,
                       kivReport::IkrDataSourcePtr &APositionen, QString &ASprache,
                       kivReport::IkrDataSourcePtr &ASteuern);
