#pragma once
// The row reader the report store and the document sources read through: the client passes one
// over its module data sources, the stand-in server one over its own tables, so both run the
// same code. Rows come as positional cells in the module's column order.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>

struct TERPBerichtZeile {
  QString Id;
  int32_t RowVersion = 0;
  QStringList Zellen;
};
using TERPBerichtZeilen = QVector<TERPBerichtZeile>;

class IERPBerichtDaten {
public:
  virtual ~IERPBerichtDaten() = default;
  // Whether the module can be read at all (the client: a data source exists).
  virtual bool Vorhanden(const QString &AModul) = 0;
  // Every row, in the module's default order (sort column, then id).
  virtual TERPBerichtZeilen Zeilen(const QString &AModul) = 0;
  // The rows whose column AFeld equals AWert.
  virtual TERPBerichtZeilen ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) = 0;
  virtual bool Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) = 0;
  virtual bool Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) = 0;
  // False when the row version no longer matches (or the row is gone).
  virtual bool Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AZellen) = 0;
  // The record lock: 0 held, 1 held by another (AInhaber describes who), 2 not possible.
  virtual int Sperren(const QString &AModul, const QString &AId, const QString &ATitel, QString &AInhaber) {
    Q_UNUSED(AModul); Q_UNUSED(AId); Q_UNUSED(ATitel); Q_UNUSED(AInhaber);
    return 2;
  }
  virtual void Entsperren(const QString &AModul, const QString &AId) { Q_UNUSED(AModul); Q_UNUSED(AId); }
  // A setting of the current tenant ("vertrieb_email", "mitarbeiter_maildomain"); empty when unset.
  virtual QString MandantWert(const QString &AFeld) { Q_UNUSED(AFeld); return {}; }
};
using IERPBerichtDatenPtr = std::shared_ptr<IERPBerichtDaten>;
