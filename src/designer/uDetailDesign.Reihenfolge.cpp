// The tab order of the input fields and the alignment order (priority) of the objects of the
// active section, both set in the small reordering dialog.
#include "designer/uDetailDesign.h"

#include <QHash>
#include <QList>
#include <QSet>

#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "designer/uTabReihenfolge.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace {
bool RfTabArt(const QString &AArt)
{
  for (const char *a : {"edit", "memo", "checkbox", "lookup", "combo", "date", "telefon", "gtin", "ustid", "stuecklistenart"})
    if (AArt == QLatin1String(a))
      return true;
  return false;
}

struct TRfKandidat {
  QString Key, Titel;
  int Index = 0;
  float Y = 0;
};
} // namespace

void TfrmDetailDesign::btnTabReihenfolgeClick()
{
  std::vector<TRfKandidat> k;
  for (const TItem &I : FItems) {
    const TERPFieldLayout &L = I.Layout;
    if (!I.Control || CompareText(L.Sektion, FAktiveSektion) != 0 || !L.TabStopp || !RfTabArt(L.ControlType))
      continue;
    k.push_back({L.Key, ObjektTitel(L), L.TabReihenfolge < 1 ? 100000 : int(L.TabReihenfolge), L.Y});
  }
  // Stable: equal indexes and equal heights keep the order of the surface.
  std::stable_sort(k.begin(), k.end(), [](const TRfKandidat &A, const TRfKandidat &B) {
    return A.Index != B.Index ? A.Index < B.Index : A.Y < B.Y;
  });
  if (k.empty()) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Keine Eingabefelder in dieser Sektion."));
    return;
  }
  QStringList texte, keys;
  for (const TRfKandidat &c : k) {
    texte << c.Titel;
    keys << c.Key;
  }
  if (!TabReihenfolgeBearbeiten(texte, keys))
    return;
  for (int pos = 0; pos < keys.size(); ++pos)
    for (TItem &I : FItems)
      if (I.Control && CompareText(I.Layout.Key, keys[pos]) == 0) {
        I.Layout.TabReihenfolge = pos + 1;
        break;
      }
  AenderungFesthalten();
}

void TfrmDetailDesign::btnAlignReihenfolgeClick()
{
  FlaecheUebernehmen();
  QStringList texte, keys;
  for (const TERPFieldLayout &L : FDesign) {
    if (CompareText(L.Sektion, FAktiveSektion) != 0 || L.ControlType == QLatin1String("sektionsmenu") ||
        L.ControlType == QLatin1String("sektion") || L.ControlType == QLatin1String("dialog"))
      continue;
    keys << L.Key;
    texte << ObjektTitel(L) + QStringLiteral("  [") + (L.Verankerung.isEmpty() ? QStringLiteral("none") : L.Verankerung) +
                 QLatin1Char(']');
  }
  if (keys.size() < 2) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("In dieser Sektion gibt es weniger als zwei Objekte."));
    return;
  }
  const QStringList vorher = keys;
  if (!TabReihenfolgeBearbeiten(texte, keys))
    return;
  QSet<QString> kandidaten;
  for (const QString &k : vorher)
    kandidaten.insert(k.toLower());
  TERPFieldLayoutArray neu;
  // Stored layouts may hold a key twice: each candidate is taken once, none is lost.
  QHash<QString, QList<int>> nachKey;
  for (int i = 0; i < FDesign.size(); ++i) {
    const TERPFieldLayout &L = FDesign[i];
    const bool kandidat = CompareText(L.Sektion, FAktiveSektion) == 0 && L.ControlType != QLatin1String("sektionsmenu") &&
                          L.ControlType != QLatin1String("sektion") && L.ControlType != QLatin1String("dialog");
    if (kandidat) {
      nachKey[L.Key.toLower()] << i;
    } else {
      neu.push_back(L);
    }
  }
  for (const QString &k : keys) {
    QList<int> &frei = nachKey[k.toLower()];
    if (!frei.isEmpty())
      neu.push_back(FDesign[frei.takeFirst()]);
  }
  // Installing the new order and then recording against the old one makes it one undo step.
  const TDesignSchnappschuss alt = DesignSchnappschuss(FDesign, FLastSnapshot);
  DesignSetzen(neu);
  FLastSnapshot = alt;
  AenderungFesthalten();
}
