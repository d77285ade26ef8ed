#pragma once
// The paged data source of every module: lists and masks ask it for pages of rows, single rows,
// counts and groups, and hand it new and changed rows. Module tables go through the server's
// data service with a keyset cursor (pages of 50 ordered by the sort column and "id"); the
// tenants come from the tenant service and are searched and sorted here.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>

#include "platform/rtl/DateUtils.h"

// One row as lists and masks see it.
struct TERPDatensatz {
  QString Id;
  int32_t RowVersion = 0; // 0 when the table has no row version
  QStringList Zellen;     // one text per module column, in catalogue order; empty for null
  QString AngelegtAm;     // local time "dd.mm.yyyy hh:nn"
  QString AngelegtVon;
  QString GeaendertAm;
  QString GeaendertVon;
};
using TERPDatensaetze = QVector<TERPDatensatz>;

// One extra list condition; Art is an operator word ("gleich", "null", "ungleich", "kleiner",
// "groesser", "leer", "tag", "monat", "jahr").
struct TERPListenFilter {
  QString Feld;
  QString Wert;
  QString Art;
};

struct TERPGruppe {
  QString Wert;
  bool Leer = false; // the group of empty or null values
  int32_t Anzahl = 0;
  QStringList Summen;
};

struct TERPGruppenErgebnis {
  QString Typ = QStringLiteral("text");
  QString Intervall;
  bool Mehr = false;
  QStringList Summen;
  QVector<TERPGruppe> Gruppen;
};

class IERPDatenquelle {
public:
  static constexpr const char *IID = "{A7C4E1F2-3B6D-4E8A-9F01-5C2D7B8E4A13}";
  virtual ~IERPDatenquelle() = default;
  virtual void SetzeFilter(const QString &AFeld, const QString &AWert) = 0;
  virtual void SetzeSuche(const QString &ASuche, const QStringList &ASuchSpalten) = 0;
  virtual void SetzeSortierung(const QString &AFeld, bool AAbsteigend) = 0;
  virtual int32_t Anzahl() = 0;
  virtual void Zuruecksetzen() = 0;
  virtual TERPDatensaetze NaechsteSeite() = 0;
  virtual bool AlleGeladen() = 0;
  virtual bool Einzeln(const QString &AId, TERPDatensatz &ASatz) = 0;
  virtual TERPDatensaetze Alle(int32_t AMax) = 0;
  virtual TERPDatensaetze Detailzeilen(const QString &AParentFeld, const QString &AParentId) = 0;
  virtual bool Anlegen(const QStringList &AZellen, QString &AId) = 0;
  virtual bool AnlegenEntwurf(const QStringList &AZellen, QString &AId) = 0;
  virtual bool Speichern(const QString &AId, int32_t ARowVersion, const QStringList &AZellen) = 0;
  virtual bool Loeschen(const QString &AId, int32_t ARowVersion) = 0;
  virtual QStringList Spalten() = 0;
  virtual QString Modul() = 0;
  virtual void SetzeZusatzFilter(const QVector<TERPListenFilter> &AFilter) = 0;
  virtual bool KannGruppieren() = 0;
  // AGruppe is a column, or a column, ":" and the date interval ("tag", "monat", "jahr").
  virtual TERPGruppenErgebnis Gruppen(const QVector<TERPListenFilter> &AFilter, const QString &AGruppe,
                                      const QStringList &ASummen, bool AAbsteigend, int32_t AMax) = 0;
  // The cells the server filled in on the last Anlegen, AnlegenEntwurf or Speichern (column ->
  // value; the record number it drew), empty when it filled none.
  virtual QHash<QString, QString> Vergeben() const { return {}; }
};

// A module's server table through the data service.
class TERPTabelle : public IERPDatenquelle {
public:
  TERPTabelle(const QString &AModul, const QStringList &ASpalten, const QString &ASortSpalte, bool AAbsteigend);

  void SetzeFilter(const QString &AFeld, const QString &AWert) override;
  void SetzeSuche(const QString &ASuche, const QStringList &ASuchSpalten) override;
  void SetzeSortierung(const QString &AFeld, bool AAbsteigend) override;
  int32_t Anzahl() override;
  void Zuruecksetzen() override;
  TERPDatensaetze NaechsteSeite() override;
  bool AlleGeladen() override { return FAlleGeladen; }
  bool Einzeln(const QString &AId, TERPDatensatz &ASatz) override;
  TERPDatensaetze Alle(int32_t AMax) override;
  TERPDatensaetze Detailzeilen(const QString &AParentFeld, const QString &AParentId) override;
  bool Anlegen(const QStringList &AZellen, QString &AId) override;
  bool AnlegenEntwurf(const QStringList &AZellen, QString &AId) override;
  bool Speichern(const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override;
  bool Loeschen(const QString &AId, int32_t ARowVersion) override;
  QStringList Spalten() override { return FSpalten; }
  QString Modul() override { return FModul; }
  void SetzeZusatzFilter(const QVector<TERPListenFilter> &AFilter) override;
  bool KannGruppieren() override { return true; }
  TERPGruppenErgebnis Gruppen(const QVector<TERPListenFilter> &AFilter, const QString &AGruppe, const QStringList &ASummen,
                              bool AAbsteigend, int32_t AMax) override;
  QHash<QString, QString> Vergeben() const override { return FVergeben; }

  // The column the rows are ordered by (the sort column, or the second column when the sort
  // column is the fixed filter's).
  QString EffektiveSortSpalte() const;
  int32_t SeitenGroesse() const { return FSeitenGroesse; }
  // Alle and Detailzeilen read in keyset pages of this many rows (at least 1), so no answer
  // grows beyond what one message may carry; the rows and their order are those of one answer.
  static constexpr int32_t kLeseSeite = 1000;
  int32_t LeseSeitenGroesse() const { return FLeseSeite; }
  void SetLeseSeitenGroesse(int32_t AValue) { FLeseSeite = AValue < 1 ? 1 : AValue; }
  // How long a full read runs before the busy window shows its progress (ms; tests shorten it).
  int BeschaeftigtNach() const { return FBeschaeftigtNach; }
  void SetBeschaeftigtNach(int AMs) { FBeschaeftigtNach = AMs < 0 ? 0 : AMs; }

private:
  // Where a keyset read continues: behind the row with this sort value (null: a null value) and id.
  struct TCursor {
    bool Gesetzt = false;
    QVariant Sort;
    QString Id;
  };
  // AWhereJson: the where tree as JSON text (empty: none); ACursor (may be null): start behind
  // it and move it to the last row read.
  TERPDatensaetze Holen(const QString &AWhereJson, TCursor *ACursor, int32_t AMax, bool ASortiert);
  // All rows of the condition (at most AMax when it is not negative), page by page; after half a
  // second with more pages to come the busy window counts the rows read.
  TERPDatensaetze SeitenweiseLesen(const QString &AWhereJson, int32_t AMax);
  QString FilterBedingungJson() const;
  bool Einfuegen(const QStringList &AZellen, QString &AId, bool AEntwurf);

  QString FModul;
  QStringList FSpalten;
  QString FSortSpalte;
  bool FAbsteigend = false;
  QString FStandardSort;
  bool FStandardAbsteigend = false;
  QString FFilterFeld, FFilterWert;
  QString FSuche;
  QStringList FSuchSpalten;
  QVector<TERPListenFilter> FZusatz;
  int32_t FSeitenGroesse = 50;
  int32_t FLeseSeite = kLeseSeite;
  int FBeschaeftigtNach = 500;
  TCursor FCursor; // the list's paging; full reads keep their own
  bool FAlleGeladen = false;
  QHash<QString, QString> FVergeben;
};

// The tenants, from the tenant service; searched and sorted here.
class TERPMandantQuelle : public IERPDatenquelle {
public:
  explicit TERPMandantQuelle(const QStringList &ASpalten);

  void SetzeFilter(const QString &, const QString &) override {}
  void SetzeSuche(const QString &ASuche, const QStringList &ASuchSpalten) override;
  void SetzeSortierung(const QString &AFeld, bool AAbsteigend) override;
  int32_t Anzahl() override;
  void Zuruecksetzen() override { FGeliefert = false; }
  TERPDatensaetze NaechsteSeite() override;
  bool AlleGeladen() override { return FGeliefert; }
  bool Einzeln(const QString &AId, TERPDatensatz &ASatz) override;
  TERPDatensaetze Alle(int32_t AMax) override;
  TERPDatensaetze Detailzeilen(const QString &, const QString &) override { return {}; }
  bool Anlegen(const QStringList &AZellen, QString &AId) override;
  bool AnlegenEntwurf(const QStringList &AZellen, QString &AId) override { return Anlegen(AZellen, AId); }
  bool Speichern(const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override;
  bool Loeschen(const QString &AId, int32_t ARowVersion) override;
  QStringList Spalten() override { return FSpalten; }
  QString Modul() override { return QStringLiteral("mandant"); }
  void SetzeZusatzFilter(const QVector<TERPListenFilter> &) override {}
  bool KannGruppieren() override { return false; }
  TERPGruppenErgebnis Gruppen(const QVector<TERPListenFilter> &, const QString &, const QStringList &, bool, int32_t) override
  {
    return {};
  }

private:
  TERPDatensaetze Liste();
  QStringList FSpalten;
  bool FGeliefert = false;
  QString FSuche;
  int FSortIdx = 0;
  bool FSortDesc = false;
};

// The data source of a module; raises Exception ("Unbekanntes Modul: %s") for an unknown one.
std::shared_ptr<IERPDatenquelle> ERPDatenquelle(const QString &AModul);
bool ERPIstSystemSpalte(const QString &AName);
TERPListenFilter ERPListenFilter(const QString &AFeld, const QString &AWert, const QString &AArt);
// Empty for 0; otherwise the UTC time AZeit in local time, "dd.mm.yyyy hh:nn".
QString ERPZeitpunktText(TDateTime AZeit);
QString ERPAenderungsText(const QString &ALabel, const QString &AZeit, const QString &AVon);
QString ERPAenderungsInfo(const QString &AAngelegtAm, const QString &AAngelegtVon, const QString &AGeaendertAm,
                          const QString &AGeaendertVon);
