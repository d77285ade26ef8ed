/*
 * Connects a lookup field to the rows of a module. Anbinden creates the binding and installs two
 * handlers on the field, which lead to Vorschlaege and Dialog. These two and AnzeigeFuer get their
 * rows through Zeilen, which loads them through a hook when the filter key has changed or the
 * cache was emptied. FCache and the four folded lists share their indexes, so whatever changes the
 * cache has to call CacheFalten before the lists are read again.
 */
#include "mask/uERPSuchfeldBindung.h"

#include <QPointer>

#include "controls/kivERP.Suchfeld.h"
#include "core/uERPSprache.h"
#include "mask/uERPSuchDialog.h"

namespace {

// Anbinden writes the binding under this property name and Von reads it back, so both must use the
// same one.
const char *const kBindungEigenschaft = "kivSuchfeldBindung";

} // namespace

TERPSuchfeldBindung::TERPSuchfeldBindung(TKivERPSuchfeld *AFeld) : QObject(AFeld), FFeld(AFeld) {}

TERPSuchfeldBindung *TERPSuchfeldBindung::Anbinden(TKivERPSuchfeld *AFeld, const QString &AModul, const QString &AAnzeige,
                                                   const QString &AWert, const QString &ATitel, TERPFilterWerte AFilterWerte)
{
  if (AFeld == nullptr)
    return nullptr;
  auto *b = new TERPSuchfeldBindung(AFeld);
  b->FModul = AModul;
  b->FAnzeige = AAnzeige;
  b->FWert = AWert;
  b->FTitel = ERPText(ATitel);
  b->FFilterWerte = std::move(AFilterWerte);
  // The field's handlers hold a guarded pointer: the binding is a child of the field and goes
  // with it, but a handler must never outlive a binding destroyed on its own.
  QPointer<TERPSuchfeldBindung> p(b);
  // The outputs are reset before the pointer is tested, so a field whose binding is gone gets an
  // empty list and not leftovers.
  AFeld->OnVorschlaege = [p](QObject *Sender, const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen,
                             bool &AMehr) {
    AZeilen.clear();
    AMehr = false;
    if (p)
      p->Vorschlaege(Sender, ASuchtext, AMax, AZeilen, AMehr);
  };
  AFeld->OnSuchDialog = [p](QObject *Sender, const QString &ASuchtext, TKivERPLookupZeile &AGewaehlt, bool &AUebernommen) {
    AUebernommen = false;
    if (p)
      p->Dialog(Sender, ASuchtext, AGewaehlt, AUebernommen);
  };
  if (AFeld->toolTip().isEmpty())
    AFeld->setToolTip(b->FTitel);
  // Stored as a plain QObject pointer, the type Von asks for. A second Anbinden overwrites both
  // the property and the handlers, while the earlier binding lives on as a child of the field.
  AFeld->setProperty(kBindungEigenschaft, QVariant::fromValue(static_cast<QObject *>(b)));
  return b;
}

TERPSuchfeldBindung *TERPSuchfeldBindung::Von(const TKivERPSuchfeld *AFeld)
{
  if (AFeld == nullptr)
    return nullptr;
  // An unset property yields a null pointer, which qobject_cast passes on as null.
  return qobject_cast<TERPSuchfeldBindung *>(AFeld->property(kBindungEigenschaft).value<QObject *>());
}

void TERPSuchfeldBindung::FilterSchluessel(QStringList &AWerte, QString &ASchluessel) const
{
  AWerte = FFilterWerte ? FFilterWerte() : QStringList();
  // The separator keeps the boundaries between values visible: "1", "23" and "12", "3" give
  // different keys.
  ASchluessel = AWerte.join(QChar(0x0001));
}

// Keeps the rows of one filter key at a time, so going back to earlier filter values loads again.
// The filter values are read on each call, which is how a change in the filter fields is noticed.
TKivERPLookupZeilen TERPSuchfeldBindung::Zeilen()
{
  QStringList werte;
  QString schluessel;
  FilterSchluessel(werte, schluessel);
  if (FCacheGueltig && schluessel == FCacheSchluessel)
    return FCache;
  FCache.clear();
  if (!FModul.isEmpty()) {
    // Filter values go to the context loader; without values, or without that loader, the plain
    // loader is used.
    if (!werte.isEmpty() && ERPKontextLookupLader)
      FCache = ERPKontextLookupLader(FModul, FAnzeige, FWert, werte);
    else if (ERPLookupLader)
      FCache = ERPLookupLader(FModul, FAnzeige, FWert);
  }
  FCacheSchluessel = schluessel;
  // An empty result counts as valid too, so a module without rows is not loaded again on each
  // keystroke.
  FCacheGueltig = true;
  CacheFalten();
  return FCache;
}

void TERPSuchfeldBindung::CacheFalten()
{
  FAnzeigeKlein.clear();
  FWertKlein.clear();
  FWertAscii.clear();
  FIdAscii.clear();
  FAnzeigeKlein.reserve(FCache.size());
  FWertKlein.reserve(FCache.size());
  FWertAscii.reserve(FCache.size());
  FIdAscii.reserve(FCache.size());
  for (const TKivERPLookupZeile &z : FCache) {
    FAnzeigeKlein << ERPSuchKlein(z.Anzeige);
    FWertKlein << ERPSuchKlein(z.Wert);
    FWertAscii << ERPAsciiKlein(z.Wert);
    FIdAscii << ERPAsciiKlein(z.Id);
  }
}

void TERPSuchfeldBindung::CacheLeeren()
{
  FCacheGueltig = false;
  FCache.clear();
  FCacheSchluessel.clear();
  // Folding the emptied cache empties the four lists as well, which keeps them as long as FCache.
  CacheFalten();
}

QString TERPSuchfeldBindung::AnzeigeFuer(const QString &AWert)
{
  if (AWert.isEmpty())
    return QString();
  // Called for its effect on FCache and the folded lists, not for the returned copy. The first row
  // whose value or id matches wins.
  Zeilen();
  const QString w = ERPAsciiKlein(AWert);
  for (qsizetype i = 0; i < FCache.size(); ++i)
    if (FWertAscii[i] == w || FIdAscii[i] == w)
      return FCache[i].Anzeige;
  return QString();
}

void TERPSuchfeldBindung::Zuordnen(const QString &AWert)
{
  // A value found in no row is passed on with an empty display text.
  if (FFeld != nullptr)
    FFeld->Zuordnen(AWert, AnzeigeFuer(AWert));
}

// Fills AZeilen in two passes that share one hit counter. With AMax 10 the eleventh hit, in either
// pass, sets AMehr and ends the search with ten rows delivered.
void TERPSuchfeldBindung::Vorschlaege(QObject *, const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen,
                                      bool &AMehr)
{
  AZeilen.clear();
  AMehr = false;
  Zeilen();
  const QString lokal = ERPSuchKlein(ASuchtext);
  const QString ascii = ERPAsciiKlein(ASuchtext);
  const qsizetype n = FCache.size();
  int treffer = 0;
  // First pass: display text starts with the search, or the value is the search.
  QVector<bool> erster(n, false);
  if (!ASuchtext.isEmpty())
    for (qsizetype i = 0; i < n; ++i) {
      if (!FAnzeigeKlein[i].startsWith(lokal) && FWertAscii[i] != ascii)
        continue;
      erster[i] = true;
      if (++treffer > AMax) {
        AMehr = true;
        return;
      }
      AZeilen << FCache[i];
    }
  // Second pass: contains, or every row for an empty search.
  for (qsizetype i = 0; i < n; ++i) {
    const bool hit = ASuchtext.isEmpty() ||
                     (!erster[i] && (FAnzeigeKlein[i].contains(lokal) || FWertKlein[i].contains(lokal)));
    if (!hit)
      continue;
    if (++treffer > AMax) {
      AMehr = true;
      return;
    }
    AZeilen << FCache[i];
  }
}

void TERPSuchfeldBindung::Dialog(QObject *, const QString &ASuchtext, TKivERPLookupZeile &AGewaehlt, bool &AUebernommen)
{
  AUebernommen = false;
  if (FModul.isEmpty())
    return;
  const QString modul = FModul;
  // The binding belongs to the field and could vanish while the modal loop runs, so the callbacks
  // hold a guarded pointer and their own copy of the module name.
  QPointer<TERPSuchfeldBindung> p(this);
  TERPSuchNeuLaden neuLaden = [p]() { return p ? p->Zeilen() : TKivERPLookupZeilen(); };
  TERPSuchVerwalten verwalten;
  // Left empty, this function makes the dialog omit its maintenance button, as happens for the
  // module "kontakte" in any letter case.
  if (ERPLookupDialogOeffner && modul.compare(QLatin1String("kontakte"), Qt::CaseInsensitive) != 0)
    verwalten = [p, modul]() {
      if (ERPLookupDialogOeffner)
        ERPLookupDialogOeffner(modul);
      // The dialog calls the reload function right after this one, so the emptied cache makes
      // Zeilen fetch the maintained rows.
      if (p)
        p->CacheLeeren();
    };
  AGewaehlt = TKivERPLookupZeile();
  const TKivERPLookupZeilen zeilen = Zeilen();
  AUebernommen = ERPSuchDialogZeigen(FTitel, ASuchtext, zeilen, std::move(verwalten), std::move(neuLaden), AGewaehlt);
}
