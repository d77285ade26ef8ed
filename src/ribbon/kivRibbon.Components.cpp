#include "kivRibbon.Components.h"

#include "kivRibbon.Ribbon.h"

#include <QHash>
#include <QPointer>

namespace kivRibbon {

namespace {

// One record per object that owns or is owned; UI thread only. The records go when their object
// is destroyed (a connection to destroyed() on a context object that lives as long as the table).
struct TOwnerLinks {
  QPointer<QObject> Owner;
  QList<QPointer<QObject>> Components;
};

class TComponentTable : public QObject {
public:
  QHash<const QObject *, TOwnerLinks> Links;

  TOwnerLinks &Ensure(QObject *AObject)
  {
    auto it = Links.find(AObject);
    if (it != Links.end())
      return *it;
    connect(AObject, &QObject::destroyed, this, [this](QObject *AGone) { Forget(AGone); });
    return Links[AObject];
  }

  void RemoveFromOwner(QObject *AComponent, QObject *AOwner)
  {
    auto it = Links.find(AOwner);
    if (it == Links.end())
      return;
    it->Components.removeIf([AComponent](const QPointer<QObject> &p) { return p.isNull() || p == AComponent; });
  }

  void Forget(QObject *AGone)
  {
    auto it = Links.find(AGone);
    if (it == Links.end())
      return;
    TOwnerLinks links = *it;
    Links.erase(it);
    if (!links.Owner.isNull())
      RemoveFromOwner(AGone, links.Owner);
    // An owner frees what it owns; its Qt children are freed by Qt right after this signal.
    for (const QPointer<QObject> &c : links.Components) {
      if (c.isNull() || c->parent() == AGone)
        continue;
      auto ci = Links.find(c.data());
      if (ci != Links.end())
        ci->Owner = nullptr;
      delete c.data();
    }
  }
};

TComponentTable &Table()
{
  static TComponentTable *table = new TComponentTable; // lives to the end of the process
  return *table;
}

} // namespace

void SetComponentOwner(QObject *AComponent, QObject *AOwner)
{
  if (!AComponent || AComponent == AOwner)
    return;
  TComponentTable &t = Table();
  TOwnerLinks &links = t.Ensure(AComponent);
  if (links.Owner == AOwner)
    return;
  if (!links.Owner.isNull())
    t.RemoveFromOwner(AComponent, links.Owner);
  links.Owner = AOwner;
  if (AOwner)
    t.Ensure(AOwner).Components.append(AComponent);
}

QObject *ComponentOwner(const QObject *AComponent)
{
  const TComponentTable &t = Table();
  auto it = t.Links.constFind(AComponent);
  return it == t.Links.constEnd() ? nullptr : it->Owner.data();
}

QList<QObject *> OwnedComponents(const QObject *AOwner)
{
  QList<QObject *> r;
  const TComponentTable &t = Table();
  auto it = t.Links.constFind(AOwner);
  if (it == t.Links.constEnd())
    return r;
  for (const QPointer<QObject> &c : it->Components)
    if (!c.isNull())
      r.append(c.data());
  return r;
}

TKivRibbon *FindRibbon(const QObject *AControl)
{
  for (QObject *p = AControl ? AControl->parent() : nullptr; p; p = p->parent())
    if (auto *r = dynamic_cast<TKivRibbon *>(p))
      return r;
  return nullptr;
}

TKivRibbon *FindRibbonAmongComponents(const QObject *AOwner)
{
  for (QObject *c : OwnedComponents(AOwner))
    if (auto *r = dynamic_cast<TKivRibbon *>(c))
      return r;
  return nullptr;
}

TKivRibbonImageList::TKivRibbonImageList(QObject *AOwner) : QObject(AOwner) {}

QImage TKivRibbonImageList::Bitmap(const QSize &ASize, int AIndex) const
{
  if (AIndex < 0 || AIndex >= FImages.size() || ASize.isEmpty())
    return QImage();
  const QImage &img = FImages.at(AIndex);
  if (img.size() == ASize)
    return img;
  return img.scaled(ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace kivRibbon
