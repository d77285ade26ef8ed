#pragma once
// Finding a frame of a given kind inside a document page.
#include <QWidget>

// The first T in a depth-first walk through AWurzel's widgets, AWurzel itself first. The frames
// of later units have no meta-object of their own, so the walk casts.
template <class T>
T *TiefeSuchen(QWidget *AWurzel)
{
  if (!AWurzel)
    return nullptr;
  if (auto *treffer = dynamic_cast<T *>(AWurzel))
    return treffer;
  for (QObject *kind : AWurzel->children())
    if (auto *w = qobject_cast<QWidget *>(kind))
      if (auto *treffer = TiefeSuchen<T>(w))
        return treffer;
  return nullptr;
}
