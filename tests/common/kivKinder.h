#pragma once
// The direct children of an object that are of one type. The ribbon's classes carry no meta
// object, so findChildren cannot tell them apart; dynamic_cast can.
#include <QList>
#include <QObject>

namespace kivTest {

template <typename T> QList<T *> KinderVom(QObject *AEltern)
{
  QList<T *> liste;
  for (QObject *k : AEltern->children())
    if (auto *t = dynamic_cast<T *>(k))
      liste << t;
  return liste;
}

} // namespace kivTest
