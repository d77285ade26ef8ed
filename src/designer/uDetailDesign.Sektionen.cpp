// Sections in the designer: the section entry the inspector shows for a row of the section menu,
// the binding that shows a section only for chosen entries of a selection field, and the section
// commands (add, delete, rename, move, change level) with their deferred steps. Bindings are
// written in the form the detail mask's section rules read, and everything that rewrites the
// menu's JSON keeps the members' order.
#include "designer/uDetailDesign.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "controls/uERPDialog.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/uERPSektionsRegeln.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Section names, keys and property names are compared through this helper, without regard to case.
bool SektGleich(const QString &A, const QString &B) { return CompareText(A, B) == 0; }

// A JSON object text, or nullopt when the text is blank, no JSON or no object.
std::optional<TJson> SektObjekt(const QString &AJson)
{
  const QString t = Trim(AJson);
  if (t.isEmpty())
    return std::nullopt;
  std::optional<TJson> j = JsonTryParse(t);
  if (!j || !j->is_object())
    return std::nullopt;
  return j;
}

// An object without members becomes an empty text instead of "{}", so a menu that loses its last
// binding is stored as if it had never had one.
QString SektSchreiben(const TJson &AObjekt)
{
  if (AObjekt.empty())
    return {};
  return QString::fromStdString(JsonToAscii(AObjekt));
}

// The parts "name=text" of an entry list, as (name, text), both trimmed.
QVector<QPair<QString, QString>> SektEintragsPaare(const QString &AListe)
{
  QVector<QPair<QString, QString>> paare;
  for (const QString &teil : AListe.split(QLatin1Char('|'))) {
    const qsizetype p = teil.indexOf(QLatin1Char('='));
    // Parts without '=' are no entries and are dropped. The first '=' separates, so "a=x=y" gives
    // the name "a" and the text "x=y".
    if (p < 0)
      continue;
    paare.append({Trim(teil.left(p)), Trim(teil.mid(p + 1))});
  }
  return paare;
}

// The index of the last list entry equal to AName (CompareText), -1 when none.
int SektLetzterIndex(const QStringList &AListe, const QString &AName)
{
  for (int i = int(AListe.size()) - 1; i >= 0; --i)
    if (SektGleich(AListe[i], AName))
      return i;
  return -1;
}

// Counterpart of SektLetzterIndex: the first equal entry, -1 when none. The two differ only when a
// list holds a name twice.
int SektErsterIndex(const QStringList &AListe, const QString &AName)
{
  for (int i = 0; i < AListe.size(); ++i)
    if (SektGleich(AListe[i], AName))
      return i;
  return -1;
}

// "A/B/C" gives "A/B". A section of the top level gives an empty path, so all top-level sections
// count as siblings.
QString SektElternPfad(const QString &APfad)
{
  const qsizetype p = APfad.lastIndexOf(QLatin1Char('/'));
  return p < 0 ? QString() : APfad.left(p);
}

// The name behind the last slash: "A/B/C" gives "C", and "A" stays "A".
QString SektBlatt(const QString &APfad)
{
  const qsizetype p = APfad.lastIndexOf(QLatin1Char('/'));
  return p < 0 ? APfad : APfad.mid(p + 1);
}

} // namespace

// --- bindings -----------------------------------------------------------------------------------

QString SektionsBindungLesen(const QString &AJson, const QString &ASektion)
{
  const std::optional<TJson> j = SektObjekt(AJson);
  if (!j)
    return {};
  // The member is looked up by the exact spelling of the section name, and a value that is no
  // string counts as no binding.
  const auto it = j->find(QStringToUtf8(ASektion));
  if (it == j->end() || !it->is_string())
    return {};
  return Utf8ToQString(it->get<std::string>());
}

// Returns the changed text and leaves storing it to the caller. An empty binding removes the
// section's member; a text that is no JSON object is replaced by a new object holding just this
// binding.
QString SektionsBindungSetzen(const QString &AJson, const QString &ASektion, const QString &ABindung)
{
  TJson j = SektObjekt(AJson).value_or(TJson::object());
  j.erase(QStringToUtf8(ASektion));
  if (!ABindung.isEmpty())
    j[QStringToUtf8(ASektion)] = QStringToUtf8(ABindung);
  return SektSchreiben(j);
}

// Splits "obj:k1=1|2" into AKey "k1" and the entries 1 and 2, and a field rule "art=3" into AFeld
// "art" and the entry 3. Returns false with all outputs empty when there is no '='. Callers
// recognise a steering object by a non-empty AKey, not by the return value alone.
bool BindungZerlegen(const QString &ABindung, QString &AKey, QString &AFeld, QStringList &AEintraege)
{
  AKey.clear();
  AFeld.clear();
  AEintraege.clear();
  const QString b = Trim(ABindung);
  const qsizetype gleich = b.indexOf(QLatin1Char('='));
  if (b.isEmpty() || gleich < 0)
    return false;
  // Blank parts are skipped, so "obj:k1=" has no entries; the inspector shows that as any entry.
  for (const QString &e : b.mid(gleich + 1).split(QLatin1Char('|')))
    if (!Trim(e).isEmpty())
      AEintraege << Trim(e);
  const QString links = b.left(gleich);
  if (b.startsWith(QLatin1String("obj:"), Qt::CaseInsensitive)) {
    // The mask reads "obj:k!=..." as a negated rule: that is no binding the designer wrote, so
    // it names no steering object and stays as it is, like a field rule.
    if (links.endsWith(QLatin1Char('!'))) {
      AFeld = Trim(links);
      return true;
    }
    AKey = Trim(links.mid(4));
  } else {
    // The '!' of a negated field rule "art!=3" is cut off; the caller gets the field "art" and is
    // not told of the negation.
    AFeld = Trim(links.endsWith(QLatin1Char('!')) ? links.chopped(1) : links);
  }
  return true;
}

// Keeps an entry of a steering object with one section: it is taken out of the bindings the other
// sections have to AKey. With "S1" bound to "obj:k=1|2", moving entry 2 to "S2" leaves "obj:k=1"
// for "S1" and returns "S1" in AEntferntAus. If several sections lose the entry, the last one is
// named. Text that is no JSON object comes back unchanged.
QString EintragAnderswoEntfernen(const QString &AJson, const QString &AKey, const QString &AEintrag,
                                 const QString &ASektion, QString &AEntferntAus)
{
  AEntferntAus.clear();
  const std::optional<TJson> j = SektObjekt(AJson);
  if (!j)
    return AJson;
  TJson neu = TJson::object();
  for (auto it = j->begin(); it != j->end(); ++it) {
    const QString sektion = Utf8ToQString(it.key());
    QString key, feld;
    QStringList eintraege;
    // Copied untouched are the target section's own binding, values that are no strings, field
    // rules and bindings to other objects.
    if (SektGleich(sektion, ASektion) || !it->is_string() ||
        !BindungZerlegen(Utf8ToQString(it->get<std::string>()), key, feld, eintraege) || key.isEmpty() ||
        !SektGleich(key, AKey)) {
      neu[it.key()] = it.value();
      continue;
    }
    QStringList rest;
    for (const QString &e : eintraege)
      if (!SektGleich(e, AEintrag))
        rest << e;
    // The entry was not in this binding, so the member keeps its original text instead of a newly
    // joined one.
    if (rest.size() == eintraege.size()) {
      neu[it.key()] = it.value();
      continue;
    }
    AEntferntAus = sektion;
    // A binding that loses its last entry is dropped altogether, because "obj:key=" without
    // entries would stand for any entry.
    if (!rest.isEmpty())
      neu[it.key()] = QStringToUtf8(QStringLiteral("obj:") + key + QLatin1Char('=') + rest.join(QLatin1Char('|')));
  }
  return SektSchreiben(neu);
}

// Gives "Caption (Feld)", with the field in place of a blank caption. The inspector offers this
// text and SektionEintragAnwenden finds the component again by comparing with it, so both have to
// use this function.
QString KomponentenAnzeige(const TERPFieldLayout &ALayout)
{
  const QString c = Trim(ALayout.Caption);
  return (c.isEmpty() ? ALayout.Feld : c) + QStringLiteral(" (") + ALayout.Feld + QLatin1Char(')');
}

// The list has the form "name=text|name=text". The kind "stuecklistenart" takes it from the shared
// rules and not from the object's options.
QString KomponentenEintraege(const TERPFieldLayout &ALayout)
{
  if (CompareText(ALayout.ControlType, QStringLiteral("stuecklistenart")) == 0)
    return ERPStuecklistenArten();
  return ALayout.Optionen;
}

// Only selection fields bound to a field can steer a section; without a field there is no value to
// go by.
bool IstSteuerobjekt(const TERPFieldLayout &ALayout)
{
  return (SektGleich(ALayout.ControlType, QStringLiteral("combo")) ||
          SektGleich(ALayout.ControlType, QStringLiteral("stuecklistenart"))) &&
         !ALayout.Feld.isEmpty();
}

// --- paths --------------------------------------------------------------------------------------

QString SektionPfadAbbilden(const QString &APfad, const QString &AAlt, const QString &ANeu)
{
  if (SektGleich(APfad, AAlt))
    return ANeu;
  // The slash belongs to the prefix, so renaming "A" to "X" turns "A/B" into "X/B" and leaves "AB"
  // alone.
  const QString praefix = AAlt + QLatin1Char('/');
  if (APfad.startsWith(praefix, Qt::CaseInsensitive))
    return ANeu + APfad.mid(AAlt.size());
  return APfad;
}

// Renames the members of an object keyed by section paths, sections below AAlt included, and
// carries the values over as they are.
QString SektionsJsonUmbenennen(const QString &AJson, const QString &AAlt, const QString &ANeu)
{
  const std::optional<TJson> j = SektObjekt(AJson);
  if (!j)
    return AJson;
  bool geaendert = false;
  TJson neu = TJson::object();
  for (auto it = j->begin(); it != j->end(); ++it) {
    const QString alt = Utf8ToQString(it.key());
    const QString name = SektionPfadAbbilden(alt, AAlt, ANeu);
    // Remembers whether a name really changed; if none did, the original text is returned and not
    // a newly written one.
    geaendert = geaendert || name != alt;
    // Two members meeting under one name keep the first one's value and place.
    if (!neu.contains(QStringToUtf8(name)))
      neu[QStringToUtf8(name)] = it.value();
  }
  return geaendert ? SektSchreiben(neu) : AJson;
}

// --- the section entry in the inspector --------------------------------------------------------

TERPFieldLayoutArray TfrmDetailDesign::KomponentenKandidaten() const
{
  // Each key is taken once and the first occurrence wins, so the state on the surface goes before
  // a stored object of the same key. The result holds copies: pointers into it last only as long
  // as the list.
  TERPFieldLayoutArray ergebnis;
  QStringList keys;
  const auto aufnehmen = [&](const TERPFieldLayout &L) {
    if (!IstSteuerobjekt(L))
      return;
    for (const QString &k : keys)
      if (SektGleich(k, L.Key))
        return;
    keys << L.Key;
    ergebnis.push_back(L);
  };
  // The surface first, in the order the objects were made, then the other sections' objects.
  for (const TItem &I : FItems)
    aufnehmen(I.Layout);
  // Objects of the active section are skipped here because the surface has already supplied them
  // in their current state.
  for (const TERPFieldLayout &L : FDesign)
    if (!L.Sektion.isEmpty() && !SektGleich(L.Sektion, FAktiveSektion))
      aufnehmen(L);
  return ergebnis;
}

// An object whose key is "sektionsmenu" goes before one that merely has that kind. The pointer
// leads into FItems, so it must not be kept across a rebuild of the surface; it is null when there
// is no menu.
const TERPFieldLayout *TfrmDetailDesign::SektionsmenuItem() const
{
  for (const TItem &I : FItems)
    if (I.Control && SektGleich(I.Layout.Key, QStringLiteral("sektionsmenu")))
      return &I.Layout;
  for (const TItem &I : FItems)
    if (I.Control && SektGleich(I.Layout.ControlType, QStringLiteral("sektionsmenu")))
      return &I.Layout;
  return nullptr;
}

bool TfrmDetailDesign::SektionEintragZeigen(const QString &ASektion)
{
  // An unknown section or a missing inspector gives false, and nothing is shown.
  const int index = SektLetzterIndex(FSektionen, ASektion);
  if (index < 0 || !FInspektor)
    return false;
  const TERPFieldLayout *Menu = SektionsmenuItem();
  const QString bindung = Menu ? SektionsBindungLesen(Menu->Optionen, ASektion) : QString();
  QString glyph = QStringLiteral("(default glyph)");
  if (Menu && !Trim(SektionsTabelleAusJson(Menu->Glyph).value(ASektion)).isEmpty())
    glyph = ERPText(QStringLiteral("(own glyph)"));

  const TERPFieldLayoutArray kandidaten = KomponentenKandidaten();
  QString komponenten = QStringLiteral("(none)");
  for (const TERPFieldLayout &K : kandidaten)
    komponenten += QLatin1Char('|') + KomponentenAnzeige(K);
  // Four parallel lists with names, values, choices and categories: the same position in each
  // describes one row. A new row has to be added to all four, and w[3] below counts on Component
  // staying fourth.
  QStringList n{QStringLiteral("Name"), QStringLiteral("Index"), QStringLiteral("Glyph"), QStringLiteral("Component")};
  // The index is shown counting from 1; SektionEintragAnwenden subtracts the 1 again.
  QStringList w{ASektion, QString::number(index + 1), glyph, QStringLiteral("(none)")};
  QStringList o{QString(), QString(), QStringLiteral("@glyphmap"), komponenten};
  QStringList k{QString(), QStringLiteral("Layout"), QStringLiteral("Appearance"), QStringLiteral("Behavior")};

  QString key, feld;
  QStringList eintraege;
  // A field rule has no key, so it leaves Component at "(none)" and adds no Entry row. The same
  // happens when the key belongs to none of the candidates.
  if (BindungZerlegen(bindung, key, feld, eintraege) && !key.isEmpty()) {
    for (const TERPFieldLayout &K : kandidaten) {
      if (!SektGleich(K.Key, key))
        continue;
      w[3] = KomponentenAnzeige(K);
      // "(any)" stays when the binding has no entries. Of several entries only the first is shown:
      // "obj:k=1|2" shows entry 1.
      QString wert = QStringLiteral("(any)"), option = QStringLiteral("(any)");
      for (const auto &[name, text] : SektEintragsPaare(KomponentenEintraege(K))) {
        // Name and text are joined by a blank, and SektionEintragAnwenden takes the part before
        // the first blank back as the name.
        option += QLatin1Char('|') + name + QLatin1Char(' ') + text;
        if (!eintraege.isEmpty() && SektGleich(eintraege.first(), name))
          wert = name + QLatin1Char(' ') + text;
      }
      n << QStringLiteral("Entry");
      w << wert;
      o << option;
      k << QStringLiteral("Behavior");
      break;
    }
  }
  InspektorZeigen(ASektion + QStringLiteral("  [section]"), n, w, o, k);
  EreignisseZeigen(QString());
  FInspektor->ZeigeEreignisse({}, {}, {});
  FInspektor->WaehleObjekt(QStringLiteral("|sektionsmenu"));
  return true;
}

// Applies one edited row to the menu object's layout L. True means that L itself was changed;
// false means that the input was refused or that a deferred step does the work, as for Name and
// Index, which rebuild the surface.
bool TfrmDetailDesign::SektionEintragAnwenden(TERPFieldLayout &L, const QString &AEigenschaft, const QString &AWert)
{
  const QString sektion = FMenuSektion;
  const QString t = Trim(AWert);
  if (SektGleich(AEigenschaft, QStringLiteral("Name"))) {
    if (t.isEmpty() || SektGleich(t, sektion))
      return false;
    // A name already in the section list is refused without a message, whatever its case.
    for (int i = 0; i < FCboSektion->count(); ++i)
      if (SektGleich(FCboSektion->itemText(i), t))
        return false;
    FMenuSektion = t;
    SektionUmbenennenVerzoegert(sektion, t);
    return false;
  }
  if (SektGleich(AEigenschaft, QStringLiteral("Index"))) {
    bool ok = false;
    // The input counts from 1: "3" becomes position 2. Text that is no number becomes -1 and is
    // dropped by the range check.
    int i = t.toInt(&ok);
    i = (ok ? i : 0) - 1;
    if (i >= 0 && i < FSektionen.size())
      SektionAnIndexVerzoegert(sektion, i);
    return false;
  }
  const QString bindung = SektionsBindungLesen(L.Optionen, sektion);
  QString key, feld;
  QStringList eintraege;
  // Only a binding to a steering object counts here; a field rule leaves hatKey false, and an
  // Entry is then refused.
  const bool hatKey = BindungZerlegen(bindung, key, feld, eintraege) && !key.isEmpty();
  if (SektGleich(AEigenschaft, QStringLiteral("Component"))) {
    const TERPFieldLayout *gewaehlt = nullptr;
    const TERPFieldLayoutArray kandidaten = KomponentenKandidaten();
    if (!TextEntspricht(AWert, QStringLiteral("(none)")))
      for (const TERPFieldLayout &K : kandidaten)
        if (SektGleich(t, Trim(KomponentenAnzeige(K)))) {
          gewaehlt = &K;
          break;
        }
    // Both "(none)" and a text that fits no candidate end here and remove the section's binding.
    if (!gewaehlt) {
      L.Optionen = SektionsBindungSetzen(L.Optionen, sektion, QString());
    } else {
      // Choosing the same component again keeps its entries. Another component starts without any,
      // because the old entries belong to the former component's list.
      const bool gleich = hatKey && SektGleich(key, gewaehlt->Key);
      L.Optionen = SektionsBindungSetzen(L.Optionen, sektion,
                                         QStringLiteral("obj:") + gewaehlt->Key + QLatin1Char('=') +
                                             (gleich ? eintraege.join(QLatin1Char('|')) : QString()));
    }
    // The Entry row comes and goes with the component, so the inspector is filled again, but only
    // after this edit has ended. By then another section may be on show, hence the comparison with
    // the captured name.
    Verzoegert([this, sektion] {
      if (SektGleich(FMenuSektion, sektion))
        InspektorFuellen();
    });
    return true;
  }
  if (SektGleich(AEigenschaft, QStringLiteral("Entry"))) {
    if (!hatKey)
      return false;
    // The value is the shown text, so "2 Preise" yields the entry name "2"; a text without a blank
    // is the name itself.
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const QString name = blank < 0 ? t : t.left(blank);
    if (TextEntspricht(AWert, QStringLiteral("(any)")) || name.isEmpty()) {
      // A key with nothing behind the '=' is the stored form of "(any)".
      L.Optionen = SektionsBindungSetzen(L.Optionen, sektion, QStringLiteral("obj:") + key + QLatin1Char('='));
      return true;
    }
    QString entferntAus;
    // The entry is first taken from the other sections, and the new binding is written into that
    // result; starting from L.Optionen again would bring the removed assignment back.
    const QString rest = EintragAnderswoEntfernen(L.Optionen, key, name, sektion, entferntAus);
    L.Optionen = SektionsBindungSetzen(rest, sektion, QStringLiteral("obj:") + key + QLatin1Char('=') + name);
    if (!entferntAus.isEmpty())
      ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                    ERPTextFmt(QStringLiteral("Der Eintrag war dem Bereich \"%s\" zugeordnet und wurde dort entfernt."),
                               {entferntAus}));
    return true;
  }
  return false;
}

// --- deferred section operations ------------------------------------------------------------------

void TfrmDetailDesign::SektionsmenuWaehlen(const QString &AMenuSektion)
{
  // Rebuilding the surface drops the selection; a section entry on show stays on show.
  if (AMenuSektion.isEmpty())
    return;
  for (const TItem &I : FItems)
    if (I.Control && SektGleich(I.Layout.Key, QStringLiteral("sektionsmenu"))) {
      FSurface->SetSelectedControl(I.Control.data());
      break;
    }
  FMenuSektion = AMenuSektion;
  InspektorFuellen();
}

// Moves a section to a position counted from 0. The checks run inside the deferred step, because
// the list may have changed since the call.
void TfrmDetailDesign::SektionAnIndexVerzoegert(const QString &AName, int ANeuerIndex)
{
  Verzoegert([this, AName, ANeuerIndex] {
    // Edits on the surface go into the design first; the rebuild further down would lose them
    // otherwise.
    FlaecheUebernehmen();
    const int i = SektLetzterIndex(FSektionen, AName);
    if (i < 0 || ANeuerIndex < 0 || ANeuerIndex >= FSektionen.size() || ANeuerIndex == i)
      return;
    const QString s = FSektionen.takeAt(i);
    // The position counts in the list without the moved entry, so the entry ends exactly at
    // ANeuerIndex: moving A to 2 in A, B, C, D gives B, C, A, D.
    FSektionen.insert(ANeuerIndex, s);
    // Remembered before the rebuild, which drops the selection, so that the section's entry can be
    // shown again afterwards.
    const QString menu = FMenuSektion;
    FlaecheUebernehmen();
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    AenderungFesthalten();
    SektionsmenuWaehlen(menu);
    InspektorFuellen();
  });
}

void TfrmDetailDesign::WechsleSektionVerzoegert(const QString &ASektion)
{
  Verzoegert([this, ASektion] {
    // The surface still holds the old section's objects, so it is taken over before FAktiveSektion
    // names the new one. Switching is no change of the design, and none is recorded.
    FlaecheUebernehmen();
    FAktiveSektion = ASektion;
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    SektionsmenuWaehlen(ASektion);
  });
}

void TfrmDetailDesign::NeueSektionVerzoegert(const QString &ASektion)
{
  Verzoegert([this, ASektion] {
    FlaecheUebernehmen();
    // The list is checked again when the step runs, so a name added in the meantime does not
    // appear twice; the section is made active either way.
    if (SektErsterIndex(FSektionen, ASektion) < 0)
      FSektionen << ASektion;
    FAktiveSektion = ASektion;
    // The menu objects carry the section list as text of their own, "A|B|C". It is set in the
    // design, from which the surface is then rebuilt.
    for (TERPFieldLayout &L : FDesign)
      if (SektGleich(L.ControlType, QStringLiteral("sektionsmenu")))
        L.Sektionen = FSektionen.join(QLatin1Char('|'));
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    AenderungFesthalten();
  });
}

// Moves a section path together with the sections below it: in the section list, in the objects'
// section, in the menu's bindings and in the active section. It neither rebuilds the surface nor
// records the change; the deferred steps do that after it.
void TfrmDetailDesign::SektionPfadErsetzen(const QString &AAltRef, const QString &ANeuRef)
{
  // The names may be entries of the list rewritten below: work on copies.
  const QString AAlt = AAltRef, ANeu = ANeuRef;
  for (QString &s : FSektionen)
    s = SektionPfadAbbilden(s, AAlt, ANeu);
  for (TERPFieldLayout &L : FDesign) {
    // An empty section means that the object belongs to none, and it stays empty.
    if (!L.Sektion.isEmpty())
      L.Sektion = SektionPfadAbbilden(L.Sektion, AAlt, ANeu);
    if (SektGleich(L.ControlType, QStringLiteral("sektionsmenu")))
      L.Optionen = SektionsJsonUmbenennen(L.Optionen, AAlt, ANeu);
  }
  FAktiveSektion = SektionPfadAbbilden(FAktiveSektion, AAlt, ANeu);
  // The menu object on the surface needs the same new bindings, because the callers take the
  // surface over once more right after this and old names would get back into the design.
  for (TItem &I : FItems)
    if (SektGleich(I.Layout.Key, QStringLiteral("sektionsmenu")))
      I.Layout.Optionen = SektionsJsonUmbenennen(I.Layout.Optionen, AAlt, ANeu);
}

// The names are captured by value, as the caller's strings may be gone when the step runs. The
// path is replaced between two take-overs of the surface, and the change is recorded only once the
// surface has been rebuilt.
void TfrmDetailDesign::SektionUmbenennenVerzoegert(const QString &AAlt, const QString &ANeu)
{
  Verzoegert([this, AAlt, ANeu] {
    FlaecheUebernehmen();
    SektionPfadErsetzen(AAlt, ANeu);
    const QString menu = FMenuSektion.isEmpty() ? QString() : SektionPfadAbbilden(FMenuSektion, AAlt, ANeu);
    FlaecheUebernehmen();
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    AenderungFesthalten();
    SektionsmenuWaehlen(menu);
  });
}

void TfrmDetailDesign::SektionLoeschenVerzoegert(const QString &AName)
{
  Verzoegert([this, AName] {
    FlaecheUebernehmen();
    // Determined before the list changes; an empty active section counts as deleted too, so that a
    // valid one is chosen afterwards.
    const bool warAktiv = SektGleich(AName, FAktiveSektion) || FAktiveSektion.isEmpty();
    // Runs backwards so that removing an entry does not shift those still to be checked. Every
    // entry of this name goes; sections below it have other full names and stay.
    for (int i = int(FSektionen.size()) - 1; i >= 0; --i)
      if (SektGleich(FSektionen[i], AName))
        FSektionen.removeAt(i);
    TERPFieldLayoutArray rest;
    // The section menu survives even when it belongs to the deleted section, since the remaining
    // sections are reached through it.
    for (const TERPFieldLayout &L : FDesign)
      if (SektGleich(L.ControlType, QStringLiteral("sektionsmenu")) || !SektGleich(L.Sektion, AName))
        rest.push_back(L);
    FDesign = rest;
    if (warAktiv)
      FAktiveSektion = FSektionen.isEmpty() ? QString() : FSektionen.first();
    SektionsauswahlFuellen();
    // Rebuilt before the surface is taken over, the other way round than in the neighbouring
    // steps: the old surface still holds the deleted section's objects and would bring them back
    // into the design.
    FlaecheAufbauen();
    FlaecheUebernehmen();
    AenderungFesthalten();
  });
}

// Swaps the section with the entry ADelta places away in the flat list, whatever the level of
// either. At both ends of the list nothing happens and no change is recorded.
void TfrmDetailDesign::SektionVerschiebenVerzoegert(const QString &AName, int ADelta)
{
  Verzoegert([this, AName, ADelta] {
    FlaecheUebernehmen();
    const int i = SektErsterIndex(FSektionen, AName);
    if (i < 0 || i + ADelta < 0 || i + ADelta >= FSektionen.size())
      return;
    FSektionen.swapItemsAt(i, i + ADelta);
    FlaecheUebernehmen();
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    AenderungFesthalten();
  });
}

// Works out the path a section gets one level deeper or higher, without changing anything. An
// empty result means that the step is not possible: unknown section, no sibling before it, already
// at the top, or the new path in use.
QString SektionEbenePfad(const QStringList &ASektionen, const QString &AName, bool ATiefer)
{
  const int i = SektErsterIndex(ASektionen, AName);
  if (i < 0)
    return {};
  const QString name = ASektionen[i];
  const QString eltern = SektElternPfad(name);
  QString blatt = SektBlatt(name);
  if (blatt.startsWith(QLatin1Char('/')))
    blatt.remove(0, 1);
  QString neu;
  if (ATiefer) {
    // The nearest sibling before the section becomes its parent. In the list A, A/x, B, moving B
    // deeper passes over "A/x", whose parent is "A", and stops at "A": the result is "A/B".
    for (int j = i - 1; j >= 0 && neu.isEmpty(); --j)
      if (SektGleich(SektElternPfad(ASektionen[j]), eltern))
        neu = ASektionen[j] + QLatin1Char('/') + blatt;
    if (neu.isEmpty())
      return {};
  } else {
    if (eltern.isEmpty())
      return {};
    const QString grosseltern = SektElternPfad(eltern);
    // The parent drops out of the path: "A/B/C" becomes "A/C", and "A/B" becomes "B" at the top
    // level.
    neu = grosseltern.isEmpty() ? blatt : grosseltern + QLatin1Char('/') + blatt;
  }
  // A path in use is refused, since two sections of one name would share their objects.
  if (SektErsterIndex(ASektionen, neu) >= 0)
    return {};
  return neu;
}

// A change of level is a rename of the path, so the sections below go along: when B becomes "A/B",
// "B/x" becomes "A/B/x". The place in the list stays the same.
void TfrmDetailDesign::SektionEbeneVerzoegert(const QString &AName, bool ATiefer)
{
  Verzoegert([this, AName, ATiefer] {
    FlaecheUebernehmen();
    const int i = SektErsterIndex(FSektionen, AName);
    const QString neu = SektionEbenePfad(FSektionen, AName, ATiefer);
    if (i < 0 || neu.isEmpty())
      return;
    // The list's own spelling is used, which may differ in case from AName.
    const QString alt = FSektionen[i];
    SektionPfadErsetzen(alt, neu);
    FlaecheUebernehmen();
    SektionsauswahlFuellen();
    FlaecheAufbauen();
    AenderungFesthalten();
  });
}

// --- the section commands -------------------------------------------------------------------------

void TfrmDetailDesign::btnSektionHinzuClick()
{
  if (FNurLesen)
    return;
  QString name;
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Sektion hinzufügen")), ERPText(QStringLiteral("Name der neuen Sektion:")),
                         name))
    return;
  name = Trim(name);
  if (name.isEmpty())
    return;
  // Compared without regard to case, so "Preise" and "preise" cannot exist side by side.
  if (SektErsterIndex(FSektionen, name) >= 0) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Sektion existiert bereits.")));
    return;
  }
  NeueSektionVerzoegert(name);
}

void TfrmDetailDesign::btnSektionLoeschenClick()
{
  if (FNurLesen || FAktiveSektion.isEmpty())
    return;
  // At least one section has to remain for the objects to belong to.
  if (FSektionen.size() <= 1) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Die letzte Sektion kann nicht gelöscht werden.")));
    return;
  }
  int anzahl = 0;
  for (const TItem &I : FItems)
    if (I.Control && SektGleich(I.Layout.Sektion, FAktiveSektion))
      ++anzahl;
  const QString name = FAktiveSektion;
  if (!ERPFrageDialog(ERPText(QStringLiteral("Sektion löschen")),
                      ERPTextFmt(QStringLiteral("Sektion \"%s\" mit %d Objekten löschen? (Rückgängig mit Strg+Z)"),
                                 {name, anzahl}),
                      ERPText(QStringLiteral("Löschen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  SektionLoeschenVerzoegert(name);
}

// True when the section menu was opened on a section row. Otherwise it explains where to click, so
// callers simply return on false.
bool TfrmDetailDesign::SektionZeileDa()
{
  if (!FPopupSektion.isEmpty())
    return true;
  ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                ERPText(QStringLiteral("Bitte mit der rechten Maustaste direkt auf eine Bereichszeile klicken.")));
  return false;
}

void TfrmDetailDesign::SektionUmbenennenClick()
{
  if (FNurLesen || !SektionZeileDa())
    return;
  const QString alt = FPopupSektion;
  QString neu = alt;
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Sektion umbenennen")),
                         ERPTextFmt(QStringLiteral("Neuer Name für \"%s\":"), {alt}), neu))
    return;
  neu = Trim(neu);
  // A new name that differs only in case counts as the same name, and nothing is renamed.
  if (neu.isEmpty() || SektGleich(neu, alt))
    return;
  // Two sections of one name would share their objects: a rename onto a name in use is refused,
  // as adding one is.
  if (SektErsterIndex(FSektionen, neu) >= 0) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Sektion existiert bereits.")));
    return;
  }
  SektionUmbenennenVerzoegert(alt, neu);
}

// Deletes the row the menu was opened on, which need not be the active section. Unlike
// btnSektionLoeschenClick it does not ask first.
void TfrmDetailDesign::SektionLoeschenClick()
{
  if (FNurLesen || !SektionZeileDa())
    return;
  if (FSektionen.size() <= 1) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Die letzte Sektion kann nicht gelöscht werden.")));
    return;
  }
  SektionLoeschenVerzoegert(FPopupSektion);
}

// Moving and changing the level do nothing without a section row; the hint of SektionZeileDa is
// not shown for them.
void TfrmDetailDesign::SektionNachObenClick()
{
  if (!FNurLesen && !FPopupSektion.isEmpty())
    SektionVerschiebenVerzoegert(FPopupSektion, -1);
}

void TfrmDetailDesign::SektionNachUntenClick()
{
  if (!FNurLesen && !FPopupSektion.isEmpty())
    SektionVerschiebenVerzoegert(FPopupSektion, 1);
}

// The section goes under the nearest sibling before it; without one SektionEbenePfad returns an
// empty path and nothing changes.
void TfrmDetailDesign::SektionTieferClick()
{
  if (!FNurLesen && !FPopupSektion.isEmpty())
    SektionEbeneVerzoegert(FPopupSektion, true);
}

void TfrmDetailDesign::SektionHoeherClick()
{
  if (!FNurLesen && !FPopupSektion.isEmpty())
    SektionEbeneVerzoegert(FPopupSektion, false);
}

void TfrmDetailDesign::SektionsmenuePopupAufbauen()
{
  if (!FSektionsMenue)
    return;
  // The menu may be built repeatedly; clearing it keeps the entries from piling up.
  FSektionsMenue->clear();
  const auto punkt = [this](const char *ACaption, const char *AGlyph, void (TfrmDetailDesign::*AAktion)()) {
    QAction *a = FSektionsMenue->addAction(ERPText(QString::fromUtf8(ACaption)));
    // The untranslated caption serves as a name that does not depend on the language.
    a->setObjectName(QString::fromUtf8(ACaption));
    MenuGlyph(a, QString::fromLatin1(AGlyph));
    QObject::connect(a, &QAction::triggered, this, [this, AAktion] { (this->*AAktion)(); });
  };
  // Adding is the one command here that needs no section row; the others work on FPopupSektion,
  // the row under the pointer when the menu opened.
  punkt("Sektion hinzufügen...", "add", &TfrmDetailDesign::btnSektionHinzuClick);
  punkt("Sektion umbenennen...", "rename_a", &TfrmDetailDesign::SektionUmbenennenClick);
  punkt("Sektion löschen", "delete_thin", &TfrmDetailDesign::SektionLoeschenClick);
  punkt("Nach oben", "arrow_up", &TfrmDetailDesign::SektionNachObenClick);
  punkt("Nach unten", "arrow_down", &TfrmDetailDesign::SektionNachUntenClick);
  punkt("Eine Ebene tiefer", "arrow_right", &TfrmDetailDesign::SektionTieferClick);
  punkt("Eine Ebene höher", "arrow_left", &TfrmDetailDesign::SektionHoeherClick);
}
