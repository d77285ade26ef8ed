/*
 * Backs the scripts' test object with a list of texts, served through the descriptions that
 * KpsIndexedProperties returns. A failed index or a call to Fail raises an ordinary host
 * exception, so tests can watch how it travels through the bridge.
 */
#include "kpsTestHost.h"

namespace kivPascalScript {

int TTestItem::Alive = 0;

TTestItem::TTestItem(QObject *AParent) : QObject(AParent) { ++Alive; }
TTestItem::TTestItem(const QString &AName, int ACount) : FName(AName)
{
  // Does not delegate to the other constructor, so it must count itself to balance the destructor.
  ++Alive;
  for (int i = 0; i < ACount; ++i)
    FItems << QString::number(i);
}
TTestItem::~TTestItem() { --Alive; }

void TTestItem::Fail() const { throw EConvertError(QStringLiteral("Host sagt nein.")); }

QList<TkpsIndexedPropertyInfo> TTestItem::KpsIndexedProperties() const
{
  TkpsIndexedPropertyInfo items;
  items.Name = QStringLiteral("Items");
  items.IsDefault = true;
  items.IndexTypes = {QMetaType::fromType<int>()};
  items.ValueType = QMetaType::fromType<QString>();
  items.Writable = true;
  TkpsIndexedPropertyInfo cell;
  cell.Name = QStringLiteral("Cell");
  cell.IndexTypes = {QMetaType::fromType<int>(), QMetaType::fromType<int>()};
  cell.ValueType = QMetaType::fromType<int>();
  return {items, cell};
}

QVariant TTestItem::KpsReadIndexed(int AProperty, const QVariantList &AIndexes)
{
  // 1 is Cell's position in the returned list; indexes 2 and 4 give 24, without a range check.
  if (AProperty == 1)
    return AIndexes.at(0).toInt() * 10 + AIndexes.at(1).toInt();
  const int i = AIndexes.at(0).toInt();
  if (i < 0 || i >= FItems.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Index %1 gibt es nicht.").arg(i));
  return FItems.at(i);
}

void TTestItem::KpsWriteIndexed(int AProperty, const QVariantList &AIndexes, const QVariant &AValue)
{
  // AProperty needs no check while Items is the sole entry marked writable.
  const int i = AIndexes.at(0).toInt();
  if (i < 0 || i >= FItems.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Index %1 gibt es nicht.").arg(i));
  FItems[i] = AValue.toString();
}

}  // namespace kivPascalScript
