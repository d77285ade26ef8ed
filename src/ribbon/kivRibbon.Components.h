#pragma once
// Owner and parent of ribbon components differ: the Qt parent is where a control shows, the owner
// is the component that frees it and among whose components it is found. A popup menu moved onto
// the form stays among its owner's components, and a button looks for its ribbon among its
// owner's components when no ancestor is a ribbon. The owner is held weakly; an owner that goes
// frees the components it owns that are not its Qt children (those go with it anyway).
//
// Also here: the small image list of the ribbon controls (tab images, button images), which any
// ribbon control may hold weakly through a QPointer.
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>

class QWidget;

namespace kivRibbon {

class TKivRibbon;

// Makes AOwner the owner of AComponent (null: no owner); the component leaves the list of its
// previous owner and is appended to AOwner's. Neither object has to be a widget.
void SetComponentOwner(QObject *AComponent, QObject *AOwner);
QObject *ComponentOwner(const QObject *AComponent);
// The live components of AOwner in the order they were given to it.
QList<QObject *> OwnedComponents(const QObject *AOwner);

// The nearest ancestor of AControl (along the Qt parents, AControl itself excluded) that is a
// ribbon; null when there is none.
TKivRibbon *FindRibbon(const QObject *AControl);
// The first ribbon among AOwner's components; null for a null owner or none.
TKivRibbon *FindRibbonAmongComponents(const QObject *AOwner);

// An image list: pictures by index, each drawn at the size asked for.
class TKivRibbonImageList : public QObject {
public:
  explicit TKivRibbonImageList(QObject *AOwner = nullptr);
  int Count() const { return int(FImages.size()); }
  void Add(const QImage &AImage) { FImages.append(AImage); }
  void Clear() { FImages.clear(); }
  // The picture at AIndex scaled to ASize (smoothly); a null image for an index outside the list.
  QImage Bitmap(const QSize &ASize, int AIndex) const;

private:
  QList<QImage> FImages;
};

} // namespace kivRibbon
