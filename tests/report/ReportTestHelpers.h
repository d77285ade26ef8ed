#pragma once
// Small helpers the report model's test files share.
#include "platform/rtl/Exception.h"
#include "report/model/kivReport.Core.Elements.h"

#include <QStringList>

#include <functional>

// The message of the exception the action raises, "(kein Fehler)" when it raises none.
inline QString ErrorOf(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}

// The element's property row of that key; an empty row when it has none.
inline kivReport::TkrProperty RowOf(const kivReport::TkrElement &AElement, const QString &AKey)
{
  kivReport::TkrPropertyList rows;
  AElement.GetProperties(rows);
  for (const kivReport::TkrProperty &p : rows)
    if (p.Key == AKey)
      return p;
  return {};
}

// The keys of the element's property rows in their order.
inline QStringList Keys(const kivReport::TkrElement &AElement)
{
  kivReport::TkrPropertyList rows;
  AElement.GetProperties(rows);
  QStringList keys;
  for (const kivReport::TkrProperty &p : rows)
    keys << p.Key;
  return keys;
}
