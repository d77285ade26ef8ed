#pragma once
// Helpers of the detail-mask tests: a generated record for any module (a valid value of each
// field's kind, with umlauts and "|", combo codes also outside the options), number presets so
// that number edits appear, an event recorder, finding controls and child-row grids in a mask,
// and a user's pick in the lookup search dialog.
#include <QDeadlineTimer>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QPushButton>
#include <QTimer>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QStringList>
#include <QVector>

#include <functional>
#include <ostream>
#include <vector>

#include "common/kivTestPrint.h"

#include "controls/uERPDetailLayout.h"
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPColumnDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPZahlen.h"
#include "mask/uERPDetailFrame.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Grid.h"
#include "mask/uERPSuchDialog.h"

inline void PrintTo(const QStringList &AListe, std::ostream *AStream)
{
  *AStream << '[';
  for (int i = 0; i < AListe.size(); ++i)
    *AStream << (i ? ", \"" : "\"") << AListe[i].toStdString() << '"';
  *AStream << ']';
}

namespace kivTest {

// Number presets for the usual number columns of a module; undone by the destructor.
class TZahlVorgaben {
public:
  explicit TZahlVorgaben(const QString &AModul, const QVector<TERPColumnDef> &AColumns) : FModul(AModul)
  {
    for (const TERPColumnDef &c : AColumns) {
      const QString k = c.Key.toLower();
      if (ERPSteuerelementArt(AModul, k) != QLatin1String("edit") || k.contains(QLatin1String("password")))
        continue;
      QString format;
      int dez = -1;
      if (k.contains(QLatin1String("price")) || k.contains(QLatin1String("amount")) || k.endsWith(QLatin1String("total")))
        format = QStringLiteral("currency"), dez = 2;
      else if (k.contains(QLatin1String("quantity")) || k.contains(QLatin1String("weight")))
        format = QStringLiteral("float"), dez = 3;
      else if (k.contains(QLatin1String("percent")) || k.endsWith(QLatin1String("_rate")))
        format = QStringLiteral("percent"), dez = -1;
      else if (k.endsWith(QLatin1String("_count")) || k.endsWith(QLatin1String("_days")))
        format = QStringLiteral("integer"), dez = 0;
      if (format.isEmpty())
        continue;
      SetFeldVorgabe(AModul, c.Key, format, dez, QString());
      FSpalten << c.Key;
    }
  }
  ~TZahlVorgaben()
  {
    for (const QString &s : FSpalten)
      SetFeldVorgabe(FModul, s, QString(), -1, QString());
  }
  int Anzahl() const { return FSpalten.size(); }

private:
  QString FModul;
  QStringList FSpalten;
};

// Types AText into AWidget as key events; characters beyond ASCII (umlauts) as key events that
// carry only their text, the way an input method delivers them.
inline void Tippen(QWidget *AWidget, const QString &AText)
{
  for (const QChar ch : AText) {
    if (ch.unicode() < 128) {
      QTest::keyClick(AWidget, ch.toLatin1());
      continue;
    }
    QKeyEvent druck(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QKeyEvent los(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(AWidget, &druck);
    QApplication::sendEvent(AWidget, &los);
  }
}

// A data object of a hand-made layout: bound to column AKey, placed at AY.
inline TERPFieldLayout Objekt(const QString &AKey, const QString &ATyp, float AY, const QString &ASektion = QString())
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(AKey);
  f.Feld = AKey;
  f.Caption = AKey;
  f.ControlType = ATyp;
  f.Sektion = ASektion;
  f.Ausrichtung = QStringLiteral("left");
  f.Dezimalstellen = -1;
  f.TabStopp = true;
  f.X = 170;
  f.Y = AY;
  f.W = 300;
  f.H = ATyp == QLatin1String("memo") ? 80 : 26;
  return f;
}

inline QVector<TERPColumnDef> Spalten(const QStringList &AKeys)
{
  QVector<TERPColumnDef> r;
  for (const QString &k : AKeys)
    r << ERPColumnDef(k, k, 100, true, QString());
  return r;
}

// The first layout object of a column, or null.
inline const TERPFieldLayout *ObjektVon(const TERPFieldLayoutArray &ALayout, const QString &AKey)
{
  for (const TERPFieldLayout &f : ALayout)
    if (FeldLaufzeitSchluessel(f).compare(AKey, Qt::CaseInsensitive) == 0)
      return &f;
  return nullptr;
}

// Whether the shipped field presets make a column of a module a number column (the server then
// refuses text in it); read once from the data file the server's presets come from.
inline bool IstZahlenSpalte(const QString &AModul, const QString &ASpalte)
{
  static const QSet<QString> zahlen = [] {
    QSet<QString> r;
    QFile f(QString::fromUtf8(KIV_FELDVORGABEN_JSON));
    if (!f.open(QIODevice::ReadOnly))
      return r;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
      for (const QJsonValue &v : it.value().toArray()) {
        const QString fmt = v.toObject().value(QStringLiteral("fmt")).toString();
        if (fmt == QLatin1String("currency") || fmt == QLatin1String("float") || fmt == QLatin1String("percent") ||
            fmt == QLatin1String("integer"))
          r.insert(it.key().toLower() + QLatin1Char('.') + v.toObject().value(QStringLiteral("key")).toString().toLower());
      }
    return r;
  }();
  return zahlen.contains(AModul.toLower() + QLatin1Char('.') + ASpalte.toLower());
}

struct TGenerierterWert {
  QString Wert;      // what the record holds
  QString Erwartet;  // what CollectValues must give back
};

// A valid value of the field's kind for column AIdx; ANr varies the choice between records.
inline TGenerierterWert WertFuer(const QString &AModul, const TERPColumnDef &AColumn, const TERPFieldLayout *AFeld,
                                 int AIdx, int ANr)
{
  const QString typ = AFeld ? AFeld->ControlType.toLower() : QString();
  const QString k = AColumn.Key.toLower();
  const bool ungerade = (AIdx + ANr) % 2 == 1;
  auto gleich = [](const QString &W) { return TGenerierterWert{W, W}; };
  // A number column takes numbers only (the server refuses text there), also where the design
  // shows it as a plain edit or not at all; the invariant text comes back unchanged.
  if (IstZahlenSpalte(AModul, AColumn.Key) && (!AFeld || (typ == QLatin1String("edit") && AFeld->Zahlformat.isEmpty())))
    return gleich(QStringLiteral("%1.25").arg(AIdx));
  if (!AFeld)
    return gleich(QStringLiteral("roh|%1-Ä").arg(AIdx));
  if (ERPSpalteGeheim(AColumn.Key, &AColumn))
    return {QStringLiteral("Geheim-%1").arg(AIdx), QString()};  // never sent back untouched
  if (typ == QLatin1String("checkbox"))
    return gleich(ungerade ? QStringLiteral("ja") : QStringLiteral("nein"));
  if (typ == QLatin1String("date")) {
    if (ERPDatumsArt(k) == QLatin1String("zeitpunkt"))
      return gleich(k.endsWith(QLatin1String("_utc")) ? QStringLiteral("2025-03-0%1T09:30:00.000Z").arg(1 + AIdx % 9)
                                                       : QStringLiteral("2025-03-0%1T10:30:00").arg(1 + AIdx % 9));
    return gleich(QStringLiteral("2024-02-%1").arg(10 + AIdx % 19));
  }
  if (typ == QLatin1String("lookup"))
    return gleich(QStringLiteral("W-%1|Ü").arg(AIdx));
  if (typ == QLatin1String("combo")) {
    if (ungerade)
      return gleich(QStringLiteral("fremd|Ö%1").arg(AIdx));  // not among the options: kept as an extra item
    const QString opt = ERPAusgabeFormatOptionen(QString());
    return gleich(opt.section(QLatin1Char('|'), 0, 0).section(QLatin1Char('='), 0, 0));
  }
  if (typ == QLatin1String("stuecklistenart"))
    return gleich(ungerade ? QStringLiteral("2") : QStringLiteral("Ä9"));
  if (typ == QLatin1String("gtin"))
    return gleich(ungerade ? QStringLiteral("4006381333931") : QStringLiteral("96385074"));
  if (typ == QLatin1String("ustid"))
    return gleich(QStringLiteral("DE136695976"));
  if (typ == QLatin1String("telefon"))
    return gleich(QStringLiteral("+49 (621) 1234567-%1").arg(AIdx));
  if (typ == QLatin1String("belegausgabe"))
    return gleich(ungerade ? QString() : QStringLiteral("{\"R\":{\"format\":\"x|y\",\"email\":\"r\\u00E4@beispiel.de\"}}"));
  if (typ == QLatin1String("memo"))
    return gleich(QStringLiteral("Zeile %1\nÄrger | Öl ß").arg(AIdx));
  const auto [format, dez] = std::pair<QString, int32_t>(AFeld->Zahlformat, AFeld->Dezimalstellen);
  if (!format.isEmpty() && format.compare(QLatin1String("text"), Qt::CaseInsensitive) != 0) {
    // more decimals than shown, and a negative number
    if (format.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
      return gleich(ungerade ? QStringLiteral("-42") : QStringLiteral("1200"));
    return gleich(ungerade ? QStringLiteral("1234.56789") : QStringLiteral("-0.5"));
  }
  Q_UNUSED(AModul);
  return gleich(QStringLiteral("Text %1 äöü ÄÖÜ ß | Ende").arg(AIdx));
}

struct TGenerierterSatz {
  QStringList Werte;
  QStringList Erwartet;
};

inline TGenerierterSatz SatzFuer(const QString &AModul, const QVector<TERPColumnDef> &AColumns,
                                 const TERPFieldLayoutArray &ALayout, int ANr)
{
  TGenerierterSatz s;
  for (int i = 0; i < AColumns.size(); ++i) {
    const TGenerierterWert w = WertFuer(AModul, AColumns[i], ObjektVon(ALayout, AColumns[i].Key), i, ANr);
    s.Werte << w.Wert;
    s.Erwartet << w.Erwartet;
  }
  return s;
}

// Counts every field event and change notification of a frame.
struct TEreignisProtokoll {
  QStringList Ereignisse;  // "key:event"
  int Geaendert = 0;
  void Anhaengen(TFrameERPDetail &AFrame)
  {
    AFrame.OnFeldEreignis = [this](const QString &AKey, const QString &AEreignis) {
      Ereignisse << AKey + QLatin1Char(':') + AEreignis;
    };
    AFrame.OnChanged = [this](QObject *) { ++Geaendert; };
  }
  void Leeren()
  {
    Ereignisse.clear();
    Geaendert = 0;
  }
};

// Several control classes carry no meta-object of their own: these find them by their C++ type.
template <class T>
QList<T *> Alle(QWidget *AEltern)
{
  QList<T *> r;
  for (QWidget *w : AEltern->findChildren<QWidget *>())
    if (T *k = dynamic_cast<T *>(w))
      r << k;
  return r;
}

template <class T>
T *Erstes(QWidget *AEltern)
{
  const QList<T *> l = Alle<T>(AEltern);
  return l.isEmpty() ? nullptr : l.first();
}

// The child-row grid of the mask bound to AFeld, and its buttons ("+", "☰").
inline TKivERPGrid *GridVon(TFrameERPDetail *AFrame, const QString &AFeld)
{
  for (TKivERPGrid *g : AFrame->Inhalt()->findChildren<TKivERPGrid *>())
    if (g->ERPFeld() == AFeld)
      return g;
  return nullptr;
}

inline QPushButton *KnopfVon(TKivERPGrid *AGrid, const QString &AText)
{
  for (QPushButton *k : AGrid->parentWidget()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
    if (ERPTagObjekt(k) == AGrid && k->text() == AText)
      return k;
  return nullptr;
}

// The rows of a grid, cells joined by "|".
inline QStringList Zeilen(const TKivERPGrid *AGrid)
{
  QStringList r;
  for (int z = 0; z < AGrid->ZeilenAnzahl(); ++z) {
    QStringList zellen;
    for (int s = 0; s < AGrid->SpaltenAnzahl(); ++s)
      zellen << AGrid->Zelle(s, z);
    r << zellen.join(u'|');
  }
  return r;
}

// Waits until ABedingung holds, at most ten seconds: generous, so that a loaded machine passes,
// and the wait ends as soon as the condition holds.
inline bool Warten(const std::function<bool()> &ABedingung)
{
  for (QDeadlineTimer frist(10000); !ABedingung() && !frist.hasExpired();)
    QTest::qWait(5);
  return ABedingung();
}

// Picks the row with id AId in the next lookup search dialog, or cancels it when AId is empty;
// AZeilen receives the rows it offered.
inline void SuchDialogWaehlt(const QString &AId, TKivERPLookupZeilen *AZeilen = nullptr)
{
  ERPSuchDialogGeoeffnet = [AId, AZeilen](TERPSuchDialog *d) {
    if (AZeilen != nullptr)
      *AZeilen = d->Zeilen();
    QTimer::singleShot(0, d, [d, AId] {
      for (int i = 0; i < d->Gefiltert().size(); ++i)
        if (d->Zeilen()[d->Gefiltert()[i]].Id == AId) {
          d->Grid()->selectRow(i);
          d->Uebernehmen();
          return;
        }
      d->reject();
    });
  };
}

} // namespace kivTest
