/*
 * Gives scripts a QObject whose properties cover the value kinds the bridge has to convert: text,
 * numbers, currency, enumeration, flags, variant, list and object pointer. The meta-object exposes
 * the properties and invokable methods, while indexed access goes through the
 * IkpsIndexedProperties overrides. The data fields are public, so a test can set up or check the
 * C++ side without the bridge. A second, plain class covers objects without invokable constructors
 * or indexed properties.
 */
#pragma once
// Host classes that the bridge, interpreter and whole-program tests hand to scripts.
#include "script/kivPascalScript.Host.h"
#include "platform/rtl/Currency.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace kivPascalScript {

class TTestItem : public QObject, public IkpsIndexedProperties {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int Count READ Count)
  Q_PROPERTY(TFarbe Farbe MEMBER FFarbe)
  Q_PROPERTY(QChar Zeichen MEMBER FZeichen)
  Q_PROPERTY(double Preis MEMBER FPreis)
  Q_PROPERTY(TCurrency Betrag MEMBER FBetrag)
  Q_PROPERTY(QVariant Wert MEMBER FWert)
  Q_PROPERTY(QStringList Zeilen MEMBER FZeilen)
  Q_PROPERTY(qint64 Gross MEMBER FGross)
  Q_PROPERTY(TTestItem *Kind MEMBER FKind)
  Q_PROPERTY(TFlags Merkmale READ Merkmale)

public:
  enum TFarbe { fRot, fGruen, fBlau };
  Q_ENUM(TFarbe)
  enum TFlag { mNeu = 1, mGesperrt = 2 };
  Q_DECLARE_FLAGS(TFlags, TFlag)
  Q_FLAG(TFlags)

  Q_INVOKABLE explicit TTestItem(QObject *AParent = nullptr);
  // Fills the items with their own positions as text: a count of 3 gives "0", "1", "2".
  Q_INVOKABLE TTestItem(const QString &AName, int ACount);
  ~TTestItem() override;

  QString Name() const { return FName; }
  void SetName(const QString &AValue) { FName = AValue; }
  int Count() const { return FItems.size(); }
  TFlags Merkmale() const { return FMerkmale; }

  Q_INVOKABLE int Add(int A, int B) const { return A + B; }
  Q_INVOKABLE QString Join(const QString &A, const QString &B) const { return A + B; }
  // Differs from the other Join only in argument count, so a call must pick by count.
  Q_INVOKABLE QString Join(const QString &A) const { return A + A; }
  // The non-const reference is what marks A as a var parameter.
  Q_INVOKABLE void Tausche(int &A, int B) { A = B; }
  Q_INVOKABLE QList<int> Zahlen() const { return {1, 2, 3}; }
  Q_INVOKABLE void Fail() const;
  Q_INVOKABLE void Append(const QString &AText) { FItems << AText; }
  Q_INVOKABLE QChar Erstes(QChar A) const { return A; }
  Q_INVOKABLE void SetzeKind(TTestItem *AKind) { FKind = AKind; }

  // Items[i] (default, read and write) and Cell[c, r] (read only)
  QList<TkpsIndexedPropertyInfo> KpsIndexedProperties() const override;
  QVariant KpsReadIndexed(int AProperty, const QVariantList &AIndexes) override;
  void KpsWriteIndexed(int AProperty, const QVariantList &AIndexes, const QVariant &AValue) override;

  QStringList FItems;
  QString FName;
  TFarbe FFarbe = fRot;
  QChar FZeichen = u'x';
  double FPreis = 0;
  TCurrency FBetrag;
  QVariant FWert;
  QStringList FZeilen;
  qint64 FGross = 0;
  // Not owned: the destructor leaves it alone, so whoever sets it keeps the object alive.
  TTestItem *FKind = nullptr;
  TFlags FMerkmale;
  static int Alive;  // instances currently alive
};

// A class without invokable constructors.
class TTestPlain : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Wert MEMBER FWert)
public:
  int FWert = 7;
};

}  // namespace kivPascalScript
