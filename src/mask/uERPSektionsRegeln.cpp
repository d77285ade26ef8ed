/*
 * Evaluates stored visibility rules against field values and builds the section tree from
 * slash-separated paths. A rule is looked up by path in the JSON options of the first menu object,
 * split at its operator and compared with the value a callback returns. Rule text without an
 * operator leaves its section visible. The tree keeps its nodes in one flat array and links them
 * by index, and no function holds state between calls.
 */
#include "mask/uERPSektionsRegeln.h"

#include <nlohmann/json.hpp>

#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool GleichOhneFallSektionsRegeln(const QString &A, const QString &B)
{
  return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

bool WertPasst(const QString &AWert, const QStringList &AWerte)
{
  const QString wert = Trim(AWert);
  for (const QString &w : AWerte)
    if (GleichOhneFallSektionsRegeln(wert, Trim(w)))
      return true;
  return false;
}

// Runtime key of the layout object with the given id, false when the layout has none.
bool ObjektSchluessel(const TERPFieldLayoutArray &ALayout, const QString &AObjektId, QString &AKey)
{
  for (const TERPFieldLayout &f : ALayout)
    if (GleichOhneFallSektionsRegeln(f.Key, AObjektId)) {
      // The rule names the layout's own key, but the value callback expects the runtime key, so
      // the id has to be translated here before a value can be fetched.
      AKey = FeldLaufzeitSchluessel(f);
      return true;
    }
  return false;
}

} // namespace

TSektionsTabelle SektionsTabelleAusJson(const QString &AText)
{
  TSektionsTabelle tabelle;
  const QString text = Trim(AText);
  if (text.isEmpty())
    return tabelle;
  const std::optional<TJson> json = JsonTryParse(text);
  if (!json || !json->is_object())
    return tabelle;
  for (auto it = json->begin(); it != json->end(); ++it) {
    if (!it.value().is_string())
      continue;
    const QString name = Utf8ToQString(it.key());
    // A name given twice keeps its first value, as a lookup by name would find it.
    if (!tabelle.contains(name))
      tabelle.insert(name, Utf8ToQString(it.value().get<std::string>()));
  }
  return tabelle;
}

int SektionsmenuIndex(const TERPFieldLayoutArray &ALayout)
{
  for (int i = 0; i < ALayout.size(); ++i)
    if (GleichOhneFallSektionsRegeln(ALayout[i].ControlType, QStringLiteral("sektionsmenu")))
      return i;
  return -1;
}

QString SektionsRegel(const TERPFieldLayoutArray &ALayout, const QString &APfad)
{
  const int menu = SektionsmenuIndex(ALayout);
  if (menu < 0)
    return {};
  // A path without an entry yields an empty string, which SektionsRegelErfuellt treats as visible.
  // Unlike the other comparisons here, this lookup is case-sensitive.
  return SektionsTabelleAusJson(ALayout[menu].Optionen).value(APfad);
}

bool SektionsRegelErfuellt(const QString &ARegel, const TERPFieldLayoutArray &ALayout, const TSektionsFeldwert &AFeldwert)
{
  const QString regel = Trim(ARegel);
  if (regel.isEmpty())
    return true;
  // Calling an unset std::function would throw, so without a callback each field reads as empty.
  const auto feldwert = [&](const QString &AKey) { return AFeldwert ? AFeldwert(AKey) : QString(); };

  if (regel.startsWith(QLatin1String("obj:"), Qt::CaseInsensitive)) {
    const QString rest = regel.mid(4);
    const qsizetype ungleich = rest.indexOf(QLatin1String("!="));
    const qsizetype gleich = rest.indexOf(QLatin1Char('='));
    if (gleich < 0)
      return true;
    // "!=" negates only when it comes before the first "=". In "a!=b" the positions are 1 and 2,
    // so two characters are skipped; in "a=b!=c" they are 3 and 1, so the value is "b!=c".
    const bool negiert = ungleich >= 0 && ungleich < gleich;
    const qsizetype trenner = negiert ? ungleich : gleich;
    const QString objektId = Trim(rest.left(trenner));
    QStringList werte;
    for (const QString &w : rest.mid(trenner + (negiert ? 2 : 1)).split(QLatin1Char('|')))
      if (!Trim(w).isEmpty())
        werte << w;
    if (werte.isEmpty())
      return true;
    QString key;
    if (!ObjektSchluessel(ALayout, objektId, key))
      return true;
    return WertPasst(feldwert(key), werte) != negiert;
  }

  const qsizetype ungleich = regel.indexOf(QLatin1String("!="));
  // Must be tested before the plain "=", because "!=" contains one: "typ!=a" would otherwise be
  // read as field "typ!" with value "a".
  if (ungleich >= 0) {
    // Empty parts are kept, so "typ!=" holds one empty value and shows the section only while the
    // field is not blank.
    const QStringList werte = regel.mid(ungleich + 2).split(QLatin1Char('|'));
    return !WertPasst(feldwert(Trim(regel.left(ungleich))), werte);
  }
  const qsizetype gleich = regel.indexOf(QLatin1Char('='));
  if (gleich >= 0) {
    const QStringList werte = regel.mid(gleich + 1).split(QLatin1Char('|'));
    return WertPasst(feldwert(Trim(regel.left(gleich))), werte);
  }
  return true;
}

TSektionsBaum SektionsBaumAufbauen(const QStringList &APfade)
{
  TSektionsBaum baum;
  for (const QString &pfad : APfade) {
    int knoten = -1;
    QString knotenPfad;
    for (const QString &roh : pfad.split(QLatin1Char('/'))) {
      const QString teil = Trim(roh);
      if (teil.isEmpty())
        continue;
      knotenPfad = knotenPfad.isEmpty() ? teil : knotenPfad + QLatin1Char('/') + teil;
      // This reference may point into an element of baum.Knoten, and the append below can move
      // those elements. Don't use it after the append; the parent is indexed afresh there.
      const QVector<int> &geschwister = knoten < 0 ? baum.Wurzeln : baum.Knoten[knoten].Kinder;
      int gefunden = -1;
      for (int g : geschwister)
        if (GleichOhneFallSektionsRegeln(baum.Knoten[g].Pfad, knotenPfad)) {
          gefunden = g;
          break;
        }
      if (gefunden < 0) {
        gefunden = int(baum.Knoten.size());
        baum.Knoten.append(TSektionsKnoten{knotenPfad, teil, knoten, {}});
        if (knoten < 0)
          baum.Wurzeln << gefunden;
        else
          baum.Knoten[knoten].Kinder << gefunden;
      }
      knoten = gefunden;
    }
    // One entry per input path keeps this list parallel to APfade. "A/B" and "a/C" create nodes 0
    // "A", 1 "A/B" and 2 "a/C" under node 0, giving 1 and 2 here.
    baum.Endknoten << knoten;
  }
  return baum;
}
