/*
 * Converts the objects of a detail mask to JSON text and back, keeps such layouts on the server
 * and in a local file, and builds and tidies a mask's default layout. One member table drives both
 * reading and writing, and reading also migrates old keys to ids. Loading asks the server hook
 * first and falls back to the local file; a hook that throws sets a shared flag, and saves stay
 * off the server until a later load clears it. Saving only the objects loads the stored design
 * first, so that script and events survive.
 */
#include "controls/uERPDetailLayout.h"

#include "controls/kivERP.SpaltenStil.h"
#include "core/uERPColumnDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

// ================================================================================================
// Format
// ================================================================================================

namespace {

// Stored control types, anchors and column names may come in any letter case, so the comparisons
// with fixed names here go through this instead of ==.
bool Gleich(const QString &A, const char *B)
{
  return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// These objects are known by their control type and keep their readable key: LayoutMigrieren skips
// them, so they never get an id and references to them stay as stored.
bool IstPseudoObjekt(const QString &AKind)
{
  return Gleich(AKind, "sektionsmenu") || Gleich(AKind, "kopfzeile") || Gleich(AKind, "dialog") ||
         Gleich(AKind, "sektion");
}

// The members of one stored object, in the order they are written. Shared defaults: the four
// inner spacings default to "pad", the four outer spacings to "margin".
enum class TArt { Text, Bool, Ganz, Single };
// Marks members whose default is not fixed but comes from another member of the same stored
// object, so it is known only while that object is being read.
enum class TGemeinsam { Keiner, Pad, Margin };

// One row of the table that both ObjektLesen and ObjektSchreiben walk. Exactly one of the four
// member pointers is set, the one that Art names; the others stay null, and the switches on Art
// dereference only the matching one. A row whose Art and pointer disagree would dereference a null
// member pointer.
struct TMitglied {
  const char *Name;
  TArt Art;
  QString TERPFieldLayout::*Text = nullptr;
  bool TERPFieldLayout::*Bool = nullptr;
  int32_t TERPFieldLayout::*Ganz = nullptr;
  float TERPFieldLayout::*Single = nullptr;
  const char *TextVorgabe = "";
  bool BoolVorgabe = false;
  int32_t GanzVorgabe = 0;
  float SingleVorgabe = 0;
  TGemeinsam Gemeinsam = TGemeinsam::Keiner;
};

using L = TERPFieldLayout;

// T, B, G and S build the rows. Each sets Art together with its pointer and default, so the two
// cannot drift apart as they could in rows written out by hand.
TMitglied T(const char *AName, QString L::*AFeld, const char *AVorgabe = "")
{
  TMitglied m{AName, TArt::Text};
  m.Text = AFeld;
  m.TextVorgabe = AVorgabe;
  return m;
}
TMitglied B(const char *AName, bool L::*AFeld, bool AVorgabe = false)
{
  TMitglied m{AName, TArt::Bool};
  m.Bool = AFeld;
  m.BoolVorgabe = AVorgabe;
  return m;
}
TMitglied G(const char *AName, int32_t L::*AFeld, int32_t AVorgabe = 0)
{
  TMitglied m{AName, TArt::Ganz};
  m.Ganz = AFeld;
  m.GanzVorgabe = AVorgabe;
  return m;
}
// With AGemeinsam set, AVorgabe is not used: the default is then the object's "pad" or "margin"
// value.
TMitglied S(const char *AName, float L::*AFeld, float AVorgabe = 0, TGemeinsam AGemeinsam = TGemeinsam::Keiner)
{
  TMitglied m{AName, TArt::Single};
  m.Single = AFeld;
  m.SingleVorgabe = AVorgabe;
  m.Gemeinsam = AGemeinsam;
  return m;
}

// The order here is the order in the written text, and a row's position is also its index in
// MitgliedIndex and in the value list of ObjektLesen. Names must be distinct, because writing
// appends them without a check for duplicates. A new stored field needs one row here and nothing
// else; its default is what older texts without that member read as.
const std::vector<TMitglied> &Mitglieder()
{
  static const std::vector<TMitglied> mitglieder{
      T("key", &L::Key),
      T("field", &L::Feld),
      T("caption", &L::Caption),
      T("ct", &L::ControlType, "edit"),
      T("lookup", &L::LookupModul),
      T("lookupdisp", &L::LookupAnzeige),
      T("lookupval", &L::LookupWert),
      T("lookupfilter", &L::LookupFilter),
      T("lookupzusatz", &L::LookupZusatz),
      B("lkrechts", &L::LookupRechts),
      G("lkabstand", &L::LookupAbstand, 8),
      T("lkfname", &L::LkSchriftname),
      S("lkfsize", &L::LkSchriftgroesse),
      B("lkbold", &L::LkFett),
      B("lkitalic", &L::LkKursiv),
      T("lkfcolor", &L::LkSchriftfarbe),
      B("lkborder", &L::LkRahmen),
      T("lkscolor", &L::LkRahmenfarbe),
      T("lkbcolor", &L::LkHintergrund),
      G("lkdropw", &L::LookupListenBreite),
      G("lkwidth", &L::LkBreite),
      T("options", &L::Optionen),
      T("gridmodul", &L::GridModul),
      T("gridparent", &L::GridParentFeld, "article_id"),
      T("gridcols", &L::GridSpalten),
      T("role", &L::Rolle),
      T("sektion", &L::Sektion),
      T("sektionen", &L::Sektionen),
      T("align", &L::Ausrichtung, "left"),
      T("numfmt", &L::Zahlformat),
      G("dec", &L::Dezimalstellen, -1),
      T("anchor", &L::Verankerung, "none"),
      T("recht", &L::Recht),
      B("required", &L::Pflichtfeld),
      B("readonly", &L::NurLesen),
      B("nolabel", &L::OhneLabel),
      T("parent", &L::Parent),
      B("locked", &L::Gesperrt),
      S("padl", &L::PadL, 0, TGemeinsam::Pad),
      S("padt", &L::PadT, 0, TGemeinsam::Pad),
      S("padr", &L::PadR, 0, TGemeinsam::Pad),
      S("padb", &L::PadB, 0, TGemeinsam::Pad),
      S("marl", &L::MarL, 0, TGemeinsam::Margin),
      S("mart", &L::MarT, 0, TGemeinsam::Margin),
      S("marr", &L::MarR, 0, TGemeinsam::Margin),
      S("marb", &L::MarB, 0, TGemeinsam::Margin),
      B("border", &L::Rahmen),
      T("sides", &L::RahmenSeiten),
      T("scolor", &L::Rahmenfarbe),
      S("bwidth", &L::RahmenBreite),
      S("fsize", &L::Schriftgroesse),
      T("fname", &L::Schriftname),
      B("fbold", &L::Fett),
      B("fital", &L::Kursiv),
      B("funder", &L::Unterstrichen),
      B("fstrike", &L::Durchgestrichen),
      T("fcolor", &L::Schriftfarbe),
      T("bcolor", &L::Hintergrundfarbe),
      T("kopffelder", &L::KopfFelder),
      G("tab", &L::TabReihenfolge),
      B("tabstop", &L::TabStopp, true),
      S("lw", &L::LabelBreite),
      T("glyph", &L::Glyph),
      T("ev", &L::Ereignisse),
      S("x", &L::X),
      S("y", &L::Y),
      S("w", &L::W, 420),
      S("h", &L::H, 26),
  };
  return mitglieder;
}

// The result points into AObjekt and is valid only while that object lives and is not changed.
// Null stands for a missing member, which the readers below treat like a wrong type.
const TJson *Mitglied(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it == AObjekt.end() ? nullptr : &*it;
}

// Members of a wrong type read as their defaults. Numbers that a 32-bit field cannot hold
// (fractions for integers, infinities or values beyond the Single range) count as wrong too.
QString TextLesen(const TJson *AWert, const QString &AVorgabe)
{
  return AWert && AWert->is_string() ? Utf8ToQString(AWert->get_ref<const std::string &>()) : AVorgabe;
}

// Only true and false count; a stored 1 or "true" is a wrong type and gives the default.
bool BoolLesen(const TJson *AWert, bool AVorgabe)
{
  return AWert && AWert->is_boolean() ? AWert->get<bool>() : AVorgabe;
}

// Accepts a whole number in any of the three forms the JSON library keeps: 8 and 8.0 both read as
// 8, while 8.5 and 2147483648 give the default.
int32_t GanzLesen(const TJson *AWert, int32_t AVorgabe)
{
  if (!AWert)
    return AVorgabe;
  // The unsigned form must be tested first, since is_number_integer is also true for it. Read as
  // int64_t, 18446744073709551615 would turn into -1 and pass the range check.
  if (AWert->is_number_unsigned()) {
    const auto w = AWert->get<uint64_t>();
    return w <= uint64_t(std::numeric_limits<int32_t>::max()) ? int32_t(w) : AVorgabe;
  }
  if (AWert->is_number_integer()) {
    const auto w = AWert->get<int64_t>();
    return w >= std::numeric_limits<int32_t>::min() && w <= std::numeric_limits<int32_t>::max() ? int32_t(w)
                                                                                                  : AVorgabe;
  }
  if (AWert->is_number_float()) {
    const double w = AWert->get<double>();
    // The range is checked before the cast, because converting a double outside the int32_t range
    // is undefined. The trunc comparison rejects fractions.
    if (std::isfinite(w) && std::trunc(w) == w && w >= std::numeric_limits<int32_t>::min() &&
        w <= std::numeric_limits<int32_t>::max())
      return int32_t(w);
  }
  return AVorgabe;
}

float SingleLesen(const TJson *AWert, float AVorgabe)
{
  if (!AWert || !AWert->is_number())
    return AVorgabe;
  const double w = AWert->get<double>();
  // The shortest text of the largest Single lies a little above it as a double; anything that
  // still rounds to it is taken, anything beyond is out of range.
  const double grenze = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // The limit is the midpoint between the largest Single, 2^128 - 2^104, and 2^128. From there on
  // a value would round up to infinity.
  if (!std::isfinite(w) || std::fabs(w) >= grenze)
    return AVorgabe;
  // 3.4028235e38, the short text of the largest Single, is a little above it as a double. It is
  // mapped to that largest value with its sign kept, so a stored maximum reads back unchanged.
  if (std::fabs(w) > double(std::numeric_limits<float>::max()))
    return std::copysign(std::numeric_limits<float>::max(), float(w > 0 ? 1 : -1));
  return float(w);
}

// A Single is written as the double of its shortest exact decimal form, so that reading and
// writing again gives the same digits ("0.1", not "0.10000000149011612").
TJson SingleJson(float AWert)
{
  // JSON has no form for infinity or NaN, so both are stored as 0.
  if (!std::isfinite(AWert))
    return 0.0;
  char puffer[64];
  // to_chars writes no terminator, so one byte of the buffer is held back for the zero that strtod
  // needs. For 0.1f the text is "0.1", and the double read from it is 0.1.
  const auto ende = std::to_chars(puffer, puffer + sizeof(puffer) - 1, AWert);
  *ende.ptr = 0;
  return std::strtod(puffer, nullptr);
}

// Index of each member name in Mitglieder(); "pad" and "margin" are the two shared defaults.
const std::unordered_map<std::string, int> &MitgliedIndex()
{
  // Built once, on first use, from the table itself, so the two cannot disagree. The index turns
  // the lookup for each stored member into one hash access instead of a walk through the whole
  // table.
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> i;
    for (int n = 0; n < int(Mitglieder().size()); ++n)
      i.emplace(Mitglieder()[n].Name, n);
    return i;
  }();
  return index;
}

// Works in two steps: first it notes where each known member's value is, then it fills the fields
// in table order. Unknown members are ignored, so they are gone after the next save. The noted
// pointers refer to AObjekt, which must stay unchanged meanwhile.
TERPFieldLayout ObjektLesen(const TJson &AObjekt)
{
  // One pass over the object's members; a member given twice counts with its first value.
  std::vector<const TJson *> werte(Mitglieder().size(), nullptr);
  const TJson *padWert = nullptr, *marginWert = nullptr;
  for (auto it = AObjekt.begin(); it != AObjekt.end(); ++it) {
    const std::string &name = it.key();
    const auto gefunden = MitgliedIndex().find(name);
    if (gefunden != MitgliedIndex().end()) {
      if (!werte[gefunden->second])
        werte[gefunden->second] = &it.value();
    } else if (name == "pad" && !padWert) {
      padWert = &it.value();
    } else if (name == "margin" && !marginWert) {
      marginWert = &it.value();
    }
  }
  TERPFieldLayout f;
  // The shared defaults are worked out only after the loop, because "pad" may be stored after
  // "padl". With "pad":5 and "padl":2 the left spacing becomes 2 and the other three become 5.
  const float pad = SingleLesen(padWert, 0);
  const float margin = SingleLesen(marginWert, 0);
  for (size_t n = 0; n < Mitglieder().size(); ++n) {
    const TMitglied &m = Mitglieder()[n];
    const TJson *wert = werte[n];
    switch (m.Art) {
    case TArt::Text:
      f.*m.Text = TextLesen(wert, QLatin1String(m.TextVorgabe));
      break;
    case TArt::Bool:
      f.*m.Bool = BoolLesen(wert, m.BoolVorgabe);
      break;
    case TArt::Ganz:
      f.*m.Ganz = GanzLesen(wert, m.GanzVorgabe);
      break;
    case TArt::Single: {
      const float vorgabe =
          m.Gemeinsam == TGemeinsam::Pad ? pad : m.Gemeinsam == TGemeinsam::Margin ? margin : m.SingleVorgabe;
      f.*m.Single = SingleLesen(wert, vorgabe);
      break;
    }
    }
  }
  return f;
}

// Writes every member, defaults included, so a stored text does not depend on later changes to the
// defaults. "pad" and "margin" are not written: the eight spacings carry their final values
// themselves.
TJson ObjektSchreiben(const TERPFieldLayout &AFeld)
{
  TJson o = TJson::object();
  // The names are distinct, so members are appended without the map's search for duplicates.
  auto &mitglieder = o.get_ref<TJson::object_t &>();
  mitglieder.reserve(Mitglieder().size());
  for (const TMitglied &m : Mitglieder()) {
    switch (m.Art) {
    case TArt::Text:
      // Empty event bindings are the one member left out. Reading gives a missing "ev" its
      // default, the empty text, so nothing changes on the way back.
      if (m.Text == &L::Ereignisse && AFeld.Ereignisse.isEmpty())
        break;
      mitglieder.emplace_back(m.Name, QStringToUtf8(AFeld.*m.Text));
      break;
    case TArt::Bool:
      mitglieder.emplace_back(m.Name, AFeld.*m.Bool);
      break;
    case TArt::Ganz:
      mitglieder.emplace_back(m.Name, AFeld.*m.Ganz);
      break;
    case TArt::Single:
      mitglieder.emplace_back(m.Name, SingleJson(AFeld.*m.Single));
      break;
    }
  }
  return o;
}

// The version written here must go up when the meaning of stored members changes, since
// FelderAusObjekt decides by it how an old text is to be read.
TJson LayoutObjekt(const TERPFieldLayoutArray &AFelder)
{
  TJson o = TJson::object();
  o["version"] = 6;
  TJson felder = TJson::array();
  for (const TERPFieldLayout &f : AFelder)
    felder.push_back(ObjektSchreiben(f));
  o["fields"] = std::move(felder);
  return o;
}

// The parsed top-level object of a layout text; nullopt for blank text, text that is no JSON
// and a top level that is no object.
std::optional<TJson> LayoutParsen(const QString &AText)
{
  if (Trim(AText).isEmpty())
    return std::nullopt;
  std::optional<TJson> wert = JsonTryParse(AText);
  if (!wert || !wert->is_object())
    return std::nullopt;
  return wert;
}

// A missing "fields" gives an empty list, but a "fields" that is no list, or an element that is no
// object, throws EInvalidCast. The exception passes through FelderAusJson and DesignAusJson to
// whoever loads the layout.
TERPFieldLayoutArray FelderAusObjekt(const TJson &AObjekt)
{
  TERPFieldLayoutArray felder;
  // A text without a version, or with an unusable one, counts as version 1, so the rules for old
  // layouts apply to it.
  const int32_t version = GanzLesen(Mitglied(AObjekt, "version"), 1);
  const TJson *liste = Mitglied(AObjekt, "fields");
  if (!liste)
    return felder;
  if (!liste->is_array())
    throw EInvalidCast(ERPText(QStringLiteral("Das Layout ist beschädigt: \"fields\" ist keine Liste.")));
  felder.reserve(int(liste->size()));
  int nummer = 0;
  for (const TJson &element : *liste) {
    ++nummer;
    if (!element.is_object())
      throw EInvalidCast(
          ERPTextFmt(QStringLiteral("Das Layout ist beschädigt: Objekt %d ist kein JSON-Objekt."), {nummer}));
    TERPFieldLayout f = ObjektLesen(element);
    // This has to happen before LayoutMigrieren, which replaces the key "ticket_number" by an id;
    // afterwards the comparison would no longer match.
    if (version < 4 && Gleich(f.Key, "ticket_number"))
      f.NurLesen = true;
    felder.push_back(std::move(f));
  }
  // Runs for every version. Objects that already carry an id are skipped, so a current layout
  // passes through unchanged.
  LayoutMigrieren(felder);
  return felder;
}

// Reading the bytes as Latin-1 loses nothing as long as JsonToAscii escapes all characters beyond
// ASCII.
QString JsonText(const TJson &AWert)
{
  return QString::fromLatin1(JsonToAscii(AWert));
}

} // namespace

QString FelderZuJson(const TERPFieldLayoutArray &AFelder)
{
  return JsonText(LayoutObjekt(AFelder));
}

// Blank text and text that is no JSON object give an empty list, so the result alone does not tell
// an unreadable layout from an empty one.
TERPFieldLayoutArray FelderAusJson(const QString &AText)
{
  const std::optional<TJson> objekt = LayoutParsen(AText);
  return objekt ? FelderAusObjekt(*objekt) : TERPFieldLayoutArray();
}

// Script and event bindings are written only when there are any; a design without them gives the
// same text as FelderZuJson.
QString DesignZuJson(const TERPDesign &ADesign)
{
  TJson o = LayoutObjekt(ADesign.Felder);
  if (!ADesign.Skript.isEmpty())
    o["script"] = QStringToUtf8(ADesign.Skript);
  if (!ADesign.Ereignisse.isEmpty())
    o["events"] = QStringToUtf8(ADesign.Ereignisse);
  return JsonText(o);
}

TERPDesign DesignAusJson(const QString &AText)
{
  TERPDesign design;
  const std::optional<TJson> objekt = LayoutParsen(AText);
  if (!objekt)
    return design;
  design.Felder = FelderAusObjekt(*objekt);
  design.Skript = TextLesen(Mitglied(*objekt, "script"), QString());
  design.Ereignisse = TextLesen(Mitglied(*objekt, "events"), QString());
  return design;
}

// Replaces readable keys by ids in two passes. The first gives each object its id and remembers
// old key and id; the second rewrites the parent references. They cannot be merged, because a
// child may stand before its parent in the list.
void LayoutMigrieren(TERPFieldLayoutArray &AFelder)
{
  QHash<QString, QString> neu;
  for (TERPFieldLayout &f : AFelder) {
    if (IstPseudoObjekt(f.ControlType) || IstObjektId(f.Key))
      continue;
    const QString alt = f.Key;
    // The id is computed from the old key, so an old layout that is loaded again without having
    // been saved gets the same ids each time. Only an object without a key gets a random one.
    const QString id = alt.isEmpty() ? NeueObjektId() : ObjektIdAusSchluessel(alt);
    // In old layouts the key of a data field was also its column. The column is saved here before
    // the key is overwritten; without this the field would lose its binding. Labels, groups and
    // tabs have no column and stay unbound.
    if (f.Feld.isEmpty() && !alt.isEmpty() && IstDatenfeldTyp(f.ControlType))
      f.Feld = alt;
    f.Key = id;
    if (!alt.isEmpty())
      neu.insert(alt.toLower(), id);
  }
  if (neu.isEmpty())
    return;
  for (TERPFieldLayout &f : AFelder) {
    // A parent reference may carry a page after "#". Only the part before it is looked up and the
    // rest is put back: "tabs_1#1" becomes the id of "tabs_1" followed by "#1". References to
    // unknown or skipped objects stay as they are.
    const int raute = f.Parent.indexOf(QLatin1Char('#'));
    const QString verweis = raute < 0 ? f.Parent : f.Parent.left(raute);
    const QString rest = raute < 0 ? QString() : f.Parent.mid(raute);
    const auto it = neu.constFind(verweis.toLower());
    if (it != neu.constEnd())
      f.Parent = *it + rest;
  }
}

QString NeueObjektId()
{
  return NewGuidText();
}

// The 32 hex digits of the MD5 are grouped 8-4-4-4-12, so that IstObjektId accepts the result.
// Outer blanks and letter case do not count: "Subject" and " subject " give the same id. Changing
// the computation would give old layouts and default masks different ids.
QString ObjektIdAusSchluessel(const QString &AKey)
{
  const QByteArray hex =
      QCryptographicHash::hash(Trim(AKey).toLower().toUtf8(), QCryptographicHash::Md5).toHex();
  const QString h = QString::fromLatin1(hex);
  return h.mid(0, 8) + QLatin1Char('-') + h.mid(8, 4) + QLatin1Char('-') + h.mid(12, 4) + QLatin1Char('-') +
         h.mid(16, 4) + QLatin1Char('-') + h.mid(20, 12);
}

// Checks the form only: 36 characters with hyphens at 8, 13, 18 and 23 and hex digits of either
// case elsewhere. LayoutMigrieren takes any key of this form as already migrated.
bool IstObjektId(const QString &AText)
{
  if (AText.size() != 36)
    return false;
  for (int i = 0; i < 36; ++i) {
    const char16_t c = AText[i].unicode();
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-')
        return false;
    } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
      return false;
    }
  }
  return true;
}

// Decides in LayoutMigrieren whether an old key is taken over as the column. A type missing here
// loses its binding when an old layout is migrated.
bool IstDatenfeldTyp(const QString &AKind)
{
  static const char *const arten[] = {"edit",     "memo",        "checkbox", "lookup",          "combo",
                                      "date",     "telefon",     "gtin",     "ustid",           "bezugsfeld",
                                      "stuecklistenart", "gruppenwahl", "belegausgabe"};
  for (const char *art : arten)
    if (Gleich(AKind, art))
      return true;
  return false;
}

// The name under which a mask knows the object at run time: the column for a bound field, the id
// for the others.
QString FeldLaufzeitSchluessel(const TERPFieldLayout &AFeld)
{
  return AFeld.Feld.isEmpty() ? AFeld.Key : AFeld.Feld;
}

// AText holds entries "event=routine" separated by "|". The first entry whose name matches wins,
// without regard to case or outer blanks; from "A=x|B=y" the event "b" gives "y". No match gives
// an empty text, as does an entry with nothing after the sign.
QString EreignisWert(const QString &AText, const QString &AEvent)
{
  const QString ereignis = Trim(AEvent);
  for (const QString &eintrag : AText.split(QLatin1Char('|'))) {
    const int gleich = eintrag.indexOf(QLatin1Char('='));
    // At least one character must stand before the equals sign, so an entry without a name, or
    // without the sign, never matches.
    if (gleich >= 1 && Trim(eintrag.left(gleich)).compare(ereignis, Qt::CaseInsensitive) == 0)
      return Trim(eintrag.mid(gleich + 1));
  }
  return QString();
}

// Replaces a matching entry in its place, appends a new one at the end, or removes it when the
// routine is blank: "A=x|B=y" with B and a blank routine becomes "A=x". Blank entries are dropped
// on the way, while other entries stay exactly as they were.
void EreignisSetzen(QString &AText, const QString &AEvent, const QString &ARoutine)
{
  const QString ereignis = Trim(AEvent);
  const QString routine = Trim(ARoutine);
  QStringList ergebnis;
  bool gefunden = false;
  for (const QString &eintrag : AText.split(QLatin1Char('|'))) {
    if (Trim(eintrag).isEmpty())
      continue;
    const int gleich = eintrag.indexOf(QLatin1Char('='));
    if (gleich >= 1 && Trim(eintrag.left(gleich)).compare(ereignis, Qt::CaseInsensitive) == 0) {
      gefunden = true;
      if (!routine.isEmpty())
        ergebnis << AEvent + QLatin1Char('=') + routine;
      continue;
    }
    ergebnis << eintrag;
  }
  if (!gefunden && !routine.isEmpty())
    ergebnis << AEvent + QLatin1Char('=') + routine;
  AText = ergebnis.join(QLatin1Char('|'));
}

namespace {

// Uses the invariant format, so a stored "9.5" reads the same under each regional setting. AWert
// is set only on success.
bool ZahlLesen(const QString &AText, float &AWert)
{
  double w = 0;
  if (!TryStrToFloat(Trim(AText), w, InvariantFormatSettings()) || !std::isfinite(w) ||
      std::fabs(w) > double(std::numeric_limits<float>::max()))
    return false;
  AWert = float(w);
  return true;
}

// Comma and bar separate the parts and entries of the header style. Left inside a font name or
// colour they would shift all parts after them, so they become blanks.
QString KopfTeilSauber(QString AText)
{
  AText.replace(QLatin1Char(','), QLatin1Char(' '));
  AText.replace(QLatin1Char('|'), QLatin1Char(' '));
  return AText;
}

} // namespace

// AText holds one entry per header field, separated by "|", each with the parts left edge, font
// name, size, bold and colour, separated by commas. An index without an entry gives the default
// style. Parts that are missing, and edge or size texts that are no number, leave their default in
// place, so short entries are fine.
TERPKopfFeldStil KopfFeldStilLesen(const QString &AText, int AIndex)
{
  TERPKopfFeldStil stil;
  const QStringList eintraege = AText.split(QLatin1Char('|'));
  if (AIndex < 0 || AIndex >= eintraege.size())
    return stil;
  const QStringList teile = eintraege[AIndex].split(QLatin1Char(','));
  float zahl = 0;
  if (teile.size() > 0 && ZahlLesen(teile[0], zahl))
    stil.Links = zahl;
  if (teile.size() > 1)
    stil.Schriftname = Trim(teile[1]);
  if (teile.size() > 2 && ZahlLesen(teile[2], zahl))
    stil.Groesse = zahl;
  // -1 stands for "not set", which is different from a stored 0; writing turns it back into an
  // empty part.
  if (teile.size() > 3)
    stil.Fett = StrToIntDef(Trim(teile[3]), -1);
  if (teile.size() > 4)
    stil.Farbe = Trim(teile[4]);
  return stil;
}

// Only the two header fields 0 and 1 have a style; other indexes change nothing. The text always
// ends up with exactly two entries, and the one not addressed is kept as it was.
void KopfFeldStilSchreiben(QString &AText, int AIndex, const TERPKopfFeldStil &AStil)
{
  if (AIndex != 0 && AIndex != 1)
    return;
  QStringList eintraege = AText.split(QLatin1Char('|'));
  while (eintraege.size() < 2)
    eintraege << QString();
  const TFormatSettings &inv = InvariantFormatSettings();
  // Unset values become empty parts, but their commas stay, since reading goes by position. Edge
  // 12.5, font Arial and nothing else for index 1 on an empty text give "|12.5,Arial,,,". The
  // invariant format matters here: a decimal comma would be read as a separator.
  eintraege[AIndex] = (AStil.Links >= 0 ? FormatFloat(QStringLiteral("0.##"), AStil.Links, inv) : QString()) +
                      QLatin1Char(',') + KopfTeilSauber(AStil.Schriftname) + QLatin1Char(',') +
                      (AStil.Groesse > 0 ? FormatFloat(QStringLiteral("0.##"), AStil.Groesse, inv) : QString()) +
                      QLatin1Char(',') + (AStil.Fett >= 0 ? IntToStr(AStil.Fett) : QString()) + QLatin1Char(',') +
                      KopfTeilSauber(AStil.Farbe);
  AText = eintraege[0] + QLatin1Char('|') + eintraege[1];
}

// ================================================================================================
// Store
// ================================================================================================

std::function<void(const QString &AName, QString &AJson)> LayoutServerLader;
// Both hooks report failure by throwing. While they are empty, layouts live in the local files
// alone.
std::function<void(const QString &AName, const QString &AJson)> LayoutServerSpeicherer;

namespace {

// Describes the latest LayoutTextLaden call, whatever layout it was for. LayoutTextSpeichern reads
// it, so the order of loads and saves matters.
bool GServerLadenFehlgeschlagen = false;

// Layout names are module ids in practice; whatever else a name holds, its file must stay in
// the layout folder. Separators, control characters and the escape character itself are
// written as "%XX", so distinct names keep distinct files.
QString SichererDateiname(const QString &AName)
{
  // "a/b" becomes "a%2Fb" and "a%2Fb" becomes "a%252Fb". Escaping the percent sign itself is what
  // keeps these two names apart.
  QString ergebnis;
  ergebnis.reserve(AName.size());
  for (QChar c : AName) {
    const char16_t u = c.unicode();
    if (u < 32 || u == 127 || u == u'/' || u == u'\\' || u == u'%')
      ergebnis += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    else
      ergebnis += c;
  }
  // "." and ".." alone would name the folder itself or its parent once ".json" is cut off by a
  // reader; the suffix prevents that, but an empty name should still have a visible file.
  if (ergebnis.isEmpty())
    ergebnis = QStringLiteral("%00");
  return ergebnis;
}

// A text that is not blank but does not read as a layout object is kept beside the layout
// file before it is replaced, so that nothing that was stored is lost by a save.
void UnlesbaresSichern(const QString &AName, const QString &AText, const QString &AEndung = QStringLiteral(".bak"))
{
  // LayoutParsen is the test for readable here, so only the top level counts. A readable or blank
  // text needs no copy and leaves an earlier backup alone.
  if (Trim(AText).isEmpty() || LayoutParsen(AText))
    return;
  const QString sicherung = LayoutDatei(AName) + AEndung;
  if (!ForceDirectories(LayoutVerzeichnis()))
    throw EInOutError(ERPTextFmt(QStringLiteral("Der Layout-Ordner %s kann nicht angelegt werden."),
                                 {LayoutVerzeichnis()}));
  QByteArray daten("\xEF\xBB\xBF");
  daten += AText.toUtf8();
  WriteFileAtomic(sicherung, daten);
}

} // namespace

// Tells the caller, after a load, that the server could not be asked and the layout shown may be
// the local one.
bool ServerLadenFehlgeschlagen()
{
  return GServerLadenFehlgeschlagen;
}

QString LayoutVerzeichnis()
{
  return ERPDatenDatei(QStringLiteral("layouts"));
}

// The name is lowered before it is escaped, so names that differ only in case share one file, also
// on file systems that do tell case apart.
QString LayoutDatei(const QString &AName)
{
  return LayoutVerzeichnis() + QLatin1Char('/') + SichererDateiname(AName.toLower()) + QStringLiteral(".json");
}

// A missing file gives an empty text, which the loaders treat like a layout that was never stored.
QString LayoutLokalLesen(const QString &AName)
{
  const QString datei = LayoutDatei(AName);
  if (!QFileInfo::exists(datei))
    return QString();
  return JsonBytesToText(ReadFileBytes(datei));
}

// The backup has to come first: once WriteFileAtomic has replaced the file, the old text is gone.
// If the backup fails with an exception, the old file has not been touched.
void LayoutLokalSchreiben(const QString &AName, const QString &AJson)
{
  if (!ForceDirectories(LayoutVerzeichnis()))
    throw EInOutError(ERPTextFmt(QStringLiteral("Der Layout-Ordner %s kann nicht angelegt werden."),
                                 {LayoutVerzeichnis()}));
  const QString datei = LayoutDatei(AName);
  if (QFileInfo::exists(datei))
    UnlesbaresSichern(AName, LayoutLokalLesen(AName));
  QByteArray daten("\xEF\xBB\xBF");
  daten += AJson.toUtf8();
  WriteFileAtomic(datei, daten);
}

// Takes the server's text when there is one, otherwise the local file. A blank answer from the
// server also falls back, but does not set the flag, so the next save still goes to the server.
QString LayoutTextLaden(const QString &AName)
{
  QString text;
  GServerLadenFehlgeschlagen = false;
  if (LayoutServerLader) {
    try {
      LayoutServerLader(AName, text);
    } catch (...) {
      // The hook may have filled part of the text before it threw; clearing it makes the check for
      // blank text below choose the local file.
      text.clear();
      GServerLadenFehlgeschlagen = true;
    }
  }
  if (Trim(text).isEmpty())
    text = LayoutLokalLesen(AName);
  return text;
}

QString LayoutNurLokalEndung()
{
  return QStringLiteral(".nurlokal");
}

// The local file is written in every case, the server copy only if possible. A server failure is
// not reported but leaves the marker file beside the layout; a failure to write the local file
// throws.
void LayoutTextSpeichern(const QString &AName, const QString &AJson)
{
  bool aufServer = false;
  // After a failed load the text being saved may rest on the local copy. Skipping the server then
  // keeps it from replacing a server layout that was never seen.
  if (LayoutServerSpeicherer && !GServerLadenFehlgeschlagen) {
    try {
      LayoutServerSpeicherer(AName, AJson);
      // Reached only if the hook did not throw, so a rejected save counts as not on the server.
      aufServer = true;
    } catch (...) {
    }
  }
  LayoutLokalSchreiben(AName, AJson);
  // A layout the server did not take is the only copy; the marker keeps the per-version
  // clean-up of the cache from deleting it. A later save that reaches the server removes it.
  const QString marke = LayoutDatei(AName) + LayoutNurLokalEndung();
  if (aufServer) {
    // The server has this text now, so the local file is only a cache again.
    QFile::remove(marke);
  } else if (!QFileInfo::exists(marke)) {
    QFile f(marke);
    (void)f.open(QIODevice::WriteOnly);  // the folder was just written to; a failure shows nowhere else
  }
}

TERPFieldLayoutArray LayoutLaden(const QString &AName)
{
  return FelderAusJson(LayoutTextLaden(AName));
}

TERPDesign DesignLaden(const QString &AName)
{
  return DesignAusJson(LayoutTextLaden(AName));
}

// Replaces objects, script and events together and does not load first, unlike LayoutSpeichern. It
// goes by the flag left by the last load.
void DesignSpeichern(const QString &AName, const TERPDesign &ADesign)
{
  LayoutTextSpeichern(AName, DesignZuJson(ADesign));
}

// For callers that hold only the objects: the stored design is loaded, its objects are exchanged
// and everything is written back, so script and event bindings are kept. The load also renews the
// server flag for the save at the end. A damaged object list throws in DesignAusJson, before
// anything is written.
void LayoutSpeichern(const QString &AName, const TERPFieldLayoutArray &AFelder)
{
  const QString text = LayoutTextLaden(AName);
  TERPDesign design = DesignAusJson(text);
  // The script and bindings of an unreadable stored text cannot be carried over: keep the text.
  // A text from the server gets its own name, as the local file is kept by the write below.
  if (text != LayoutLokalLesen(AName))
    UnlesbaresSichern(AName, text, QStringLiteral(".server.bak"));
  design.Felder = AFelder;
  LayoutTextSpeichern(AName, DesignZuJson(design));
}

// ------------------------------------------------------------------------------------------------
// Self-test

namespace {

// A small layout of the version before ids, with each case the migration tells apart: objects that
// keep their key, a container with pages, a child that refers to page 1, a bound field and a label
// without a column.
const char *const kVersion5Beispiel =
    R"({"version":5,"fields":[)"
    R"({"key":"sektionsmenu","ct":"sektionsmenu","sektionen":"Allgemein","x":0,"y":0,"w":150,"h":320},)"
    R"({"key":"tabs_1","ct":"tabs","options":"Eins|Zwei","sektion":"Allgemein","x":170,"y":16,"w":600,"h":400},)"
    R"({"key":"grp_1_0","ct":"groupbox","caption":"Gruppe","parent":"tabs_1#1","x":8,"y":8,"w":560,"h":200},)"
    R"({"key":"subject","ct":"edit","caption":"Betreff","parent":"grp_1_0","x":8,"y":24,"w":420,"h":26},)"
    R"({"key":"label_3","ct":"label","caption":"Hinweis","parent":"grp_1_0","x":8,"y":60,"w":420,"h":26},)"
    R"({"key":"dialog","ct":"dialog","w":800,"h":600}]})";

// Collects the lines of the self-test in the caller's text, which is held by reference and must
// outlive this object. One failed check makes the whole result negative, and later successes do
// not change that.
class TProtokoll {
public:
  explicit TProtokoll(QString &AText) : FText(AText) {}
  // Returns the outcome so that a check can also guard the ones that depend on it.
  bool Pruefen(bool AOk, const QString &AText)
  {
    FText += (AOk ? QStringLiteral("  OK     ") : QStringLiteral("  FEHLER ")) + AText + QStringLiteral("\r\n");
    if (!AOk)
      FBestanden = false;
    return AOk;
  }
  void Zeile(const QString &AText) { FText += AText + QStringLiteral("\r\n"); }
  bool Bestanden() const { return FBestanden; }

private:
  QString &FText;
  bool FBestanden = true;
};

// Gives -1 when the kind is not there; the self-test checks for that before it uses the indexes.
int ErstesVon(const TERPFieldLayoutArray &AFelder, const char *AKind)
{
  for (int i = 0; i < AFelder.size(); ++i)
    if (Gleich(AFelder[i].ControlType, AKind))
      return i;
  return -1;
}

} // namespace

// Runs the migration, the round trip through JSON and the column style functions on fixed texts
// and appends the results to AProtokoll. Exceptions become failed checks, so the caller gets false
// rather than an exception. It neither reads nor writes stored layouts.
bool DesignMigrationSelbsttest(QString &AProtokoll)
{
  TProtokoll p(AProtokoll);
  p.Zeile(QStringLiteral("Design-Migration (Version 5 -> 6)"));
  try {
    const TERPFieldLayoutArray felder = FelderAusJson(QString::fromLatin1(kVersion5Beispiel));
    p.Pruefen(felder.size() == 6, QStringLiteral("Alle sechs Objekte geladen"));

    const int menu = ErstesVon(felder, "sektionsmenu");
    const int tabs = ErstesVon(felder, "tabs");
    const int grp = ErstesVon(felder, "groupbox");
    const int edit = ErstesVon(felder, "edit");
    const int label = ErstesVon(felder, "label");
    // The checks below index the list with these values, so a missing kind ends the test here.
    if (menu < 0 || tabs < 0 || grp < 0 || edit < 0 || label < 0) {
      p.Pruefen(false, QStringLiteral("Objektarten vorhanden"));
      return false;
    }
    const TERPFieldLayout &m = felder[menu], &t = felder[tabs], &g = felder[grp], &e = felder[edit],
                          &l = felder[label];
    p.Pruefen(m.Key == QLatin1String("sektionsmenu"), QStringLiteral("Pseudo-Objekt behaelt seinen Schluessel"));
    p.Pruefen(IstObjektId(t.Key) && IstObjektId(g.Key) && IstObjektId(e.Key) && IstObjektId(l.Key),
              QStringLiteral("Objekte tragen interne Ids"));
    p.Pruefen(e.Feld == QLatin1String("subject"), QStringLiteral("Datenfeld: Bindung aus dem alten Schluessel"));
    p.Pruefen(g.Feld.isEmpty() && l.Feld.isEmpty() && t.Feld.isEmpty(),
              QStringLiteral("Gruppenbox, Beschriftung, Reiter ohne Bindung"));
    p.Pruefen(e.Parent == g.Key, QStringLiteral("Parent-Verweis auf die Gruppenbox folgt der Id"));
    p.Pruefen(g.Parent == t.Key + QStringLiteral("#1"), QStringLiteral("Parent-Verweis auf die Reiterseite folgt der Id"));
    p.Pruefen(t.Key == ObjektIdAusSchluessel(QStringLiteral("tabs_1")),
              QStringLiteral("Id deterministisch aus dem alten Schluessel"));
    p.Pruefen(FeldLaufzeitSchluessel(e) == QLatin1String("subject"),
              QStringLiteral("Laufzeitschluessel des Datenfelds = Spalte"));
    p.Pruefen(FeldLaufzeitSchluessel(l) == l.Key, QStringLiteral("Laufzeitschluessel der Beschriftung = Id"));

    const QString json = FelderZuJson(felder);
    // Blanks are removed so that the two text checks do not depend on how the JSON is spaced.
    QString ohneBlanks = json;
    ohneBlanks.remove(QLatin1Char(' '));
    p.Pruefen(ohneBlanks.contains(QLatin1String("\"version\":6")), QStringLiteral("Gespeichert als Version 6"));
    p.Pruefen(ohneBlanks.contains(QLatin1String("\"field\":\"subject\"")),
              QStringLiteral("Bindung als field gespeichert"));

    const TERPFieldLayoutArray wieder = FelderAusJson(json);
    // The comparison goes index by index, which is only valid if both lists have the same length.
    // Equal keys show that a migrated layout is not migrated a second time.
    if (p.Pruefen(wieder.size() == felder.size(), QStringLiteral("Erneut geladen: gleiche Objektzahl"))) {
      for (int i = 0; i < felder.size(); ++i) {
        const QString art = felder[i].ControlType;
        p.Pruefen(wieder[i].Key == felder[i].Key, QStringLiteral("Id stabil: ") + art);
        p.Pruefen(wieder[i].Parent == felder[i].Parent, QStringLiteral("Parent stabil: ") + art);
        p.Pruefen(wieder[i].Feld == felder[i].Feld, QStringLiteral("Bindung stabil: ") + art);
      }
    }

    const QString id1 = NeueObjektId(), id2 = NeueObjektId();
    p.Pruefen(id1 != id2, QStringLiteral("Neue Ids sind verschieden"));
    p.Pruefen(IstObjektId(NeueObjektId()), QStringLiteral("Neue Id hat das GUID-Format"));

    const QString stilText = QStringLiteral("currency,2,right,9,BI,#FF0000,Arial,140");
    const TKivERPSpaltenStil stil = SpaltenStilLesen(stilText);
    p.Pruefen(stil.Format == QLatin1String("currency") && stil.Dezimal == 2 &&
                  stil.Ausrichtung == QLatin1String("right") && stil.Schriftgroesse == 9 && stil.Fett &&
                  stil.Kursiv && !stil.Unterstrichen && stil.Farbe == QLatin1String("#FF0000") &&
                  stil.Schriftname == QLatin1String("Arial") && stil.Breite == 140,
              QStringLiteral("Spaltenstil gelesen"));
    p.Pruefen(SpaltenStilText(stil) == stilText, QStringLiteral("Spaltenstil geschrieben"));
    p.Pruefen(SpaltenStilText(SpaltenStilLesen(QStringLiteral("text"))) == QLatin1String("text"),
              QStringLiteral("Kurzer Eintrag bleibt kurz"));
    // Follows one list through adding, replacing and removing: two columns are appended, "number"
    // gets a new style, and an empty style takes "price" out, which must leave "number=,,center".
    QString liste = SpaltenStilSetzen(QString(), QStringLiteral("number"), QStringLiteral("text"));
    liste = SpaltenStilSetzen(liste, QStringLiteral("price"), QStringLiteral("currency,2,right"));
    p.Pruefen(liste == QLatin1String("number=text;price=currency,2,right"), QStringLiteral("Eintraege angehaengt"));
    liste = SpaltenStilSetzen(liste, QStringLiteral("number"), QStringLiteral(",,center"));
    p.Pruefen(SpaltenStilVon(liste, QStringLiteral("number")) == QLatin1String(",,center"),
              QStringLiteral("Eintrag ersetzt"));
    liste = SpaltenStilSetzen(liste, QStringLiteral("price"), QString());
    p.Pruefen(liste == QLatin1String("number=,,center"), QStringLiteral("Leerer Eintrag entfernt die Spalte"));
    QRgb farbe = 0;
    p.Pruefen(stil.FarbeWert(farbe) && farbe == 0xFFFF0000u, QStringLiteral("Farbe #RRGGBB gelesen"));
  } catch (const Exception &e) {
    p.Pruefen(false, e.Message());
  } catch (const std::exception &e) {
    p.Pruefen(false, QString::fromUtf8(e.what()));
  }
  p.Zeile(p.Bestanden() ? QStringLiteral("Design-Migration: bestanden")
                        : QStringLiteral("Design-Migration: NICHT bestanden"));
  return p.Bestanden();
}

// ================================================================================================
// Default layout and normalisation
// ================================================================================================

namespace {

// The width of 150 belongs with the field position of 170 in StandardLayout: SektionsmenuAnordnen
// later turns that 170 into 20, measured from the menu's right edge.
TERPFieldLayout Sektionsmenu(const QStringList &ASektionen)
{
  TERPFieldLayout f;
  f.Key = f.ControlType = QStringLiteral("sektionsmenu");
  f.Sektionen = ASektionen.join(QLatin1Char('|'));
  f.W = 150;
  f.H = 320;
  return f;
}

bool EnthaeltOhneFall(const QStringList &AListe, const QString &AText)
{
  return AListe.contains(AText, Qt::CaseInsensitive);
}

bool GleichEinem(const QString &AText, std::initializer_list<const char *> AListe)
{
  for (const char *s : AListe)
    if (Gleich(AText, s))
      return true;
  return false;
}

// The header names the record beside its first column: the column after it when that is the
// record's number (documents: type and number), else the first column that holds a name. The
// column next to the number is often something else (the customers' letter salutation, "Sehr
// geehrter Herr Lange,"; an article's EAN), so it is taken only when no name column exists.
QString KopfNamensSpalte(const QVector<TERPColumnDef> &AColumns)
{
  if (AColumns.size() < 2)
    return {};
  // For documents the second column is the number itself, so the header shows type and number.
  if (AColumns[1].Key.contains(QLatin1String("number"), Qt::CaseInsensitive))
    return AColumns[1].Key;
  // The order of the names decides, not that of the columns: with the columns number, ean, name
  // and company the result is "company". The search starts at 1 because the header already shows
  // column 0.
  for (const char *name : {"company", "name", "description", "caption", "title", "subject", "bezeichnung"})
    for (int i = 1; i < AColumns.size(); ++i)
      if (Gleich(AColumns[i].Key, name))
        return AColumns[i].Key;
  return AColumns[1].Key;
}

} // namespace

bool StandardLayoutZeigt(const QString &AModul, const QString &ASpalte)
{
  // An "_id" column is a row reference the user cannot read, unless a lookup names its row. A
  // VAT id is text, and every column of the tenant is one of its settings ("vat_id",
  // "sepa_creditor_id"), which the mask shows in its section.
  if (!ASpalte.endsWith(QLatin1String("_id"), Qt::CaseInsensitive) || ERPIstUStIdFeld(ASpalte) ||
      Gleich(AModul, "mandant"))
    return true;
  TERPBezug bezug;
  // Only the answer whether a reference exists is used here; FeldTypAbleiten asks for its details
  // later.
  return ERPBezugFuer(AModul, ASpalte, bezug);
}

// Builds a mask from the column list: the section menu, the header line and one field per column
// shown, stacked downwards within each section. Sections appear in the order in which the columns
// first name them.
TERPFieldLayoutArray StandardLayout(const QVector<TERPColumnDef> &AColumns, const QString &AModul)
{
  QStringList sektionen;
  for (const TERPColumnDef &c : AColumns)
    if (!Trim(c.Gruppe).isEmpty() && !EnthaeltOhneFall(sektionen, c.Gruppe))
      sektionen << c.Gruppe;

  TERPFieldLayoutArray layout;
  layout << Sektionsmenu(sektionen);

  TERPFieldLayout kopf;
  kopf.Key = kopf.ControlType = QStringLiteral("kopfzeile");
  kopf.Verankerung = QStringLiteral("top");
  kopf.Ausrichtung = QStringLiteral("left");
  kopf.Dezimalstellen = -1;
  kopf.W = 600;
  kopf.H = 32;
  // The header's options name its columns, such as "number|company". With a single column there is
  // no second part, and without columns the text stays empty.
  if (!AColumns.isEmpty())
    kopf.Optionen = AColumns[0].Key;
  if (const QString name = KopfNamensSpalte(AColumns); !name.isEmpty())
    kopf.Optionen += QLatin1Char('|') + name;
  layout << kopf;

  // The next free top edge for each section. Each section is a page of its own, so each one starts
  // again at 16.
  QHash<QString, float> naechstesY;
  for (const TERPColumnDef &c : AColumns) {
    if (!StandardLayoutZeigt(AModul, c.Key))
      continue;
    TERPFieldLayout f;
    // The same computation as in LayoutMigrieren, so a column's field has the same id in the
    // default mask as in a migrated old layout.
    f.Key = ObjektIdAusSchluessel(c.Key);
    f.Feld = c.Key;
    f.Sektion = c.Gruppe;
    f.Ausrichtung = QStringLiteral("left");
    f.Dezimalstellen = -1;
    f.NurLesen = Gleich(c.Key, "ticket_number");
    // Every field of the default mask is a tab stop: without one Tab left the mask at once and
    // the focus went on to the window's search box.
    f.TabStopp = true;
    f.X = 170;
    f.Y = naechstesY.value(c.Gruppe, 16);
    f.W = 460;
    // Number columns are set to the right with the format and decimals of the field rules; the
    // others keep left alignment and -1 decimals.
    const TERPFeldVorgabe vorgabe = GetFeldVorgabe(AModul, c.Key);
    if (vorgabe.IstZahl()) {
      f.Ausrichtung = QStringLiteral("right");
      f.Zahlformat = vorgabe.Format;
      f.Dezimalstellen = vorgabe.Dezimal;
    }
    if (GleichEinem(c.Key, {"long_text", "memo_text", "remark", "text"})) {
      f.ControlType = QStringLiteral("memo");
      f.H = 140;
    } else if (ERPIstKennzeichenFeld(c.Key)) {
      // Every yes/no column by the column rules, which hold all the names a fixed list had.
      f.ControlType = QStringLiteral("checkbox");
      f.H = 28;
    } else {
      f.ControlType = QStringLiteral("edit");
      f.H = 26;
      // Must run before the next top edge is computed, because it may change the height along with
      // the type.
      FeldTypAbleiten(f, AModul);
    }
    // Leaves 8 between fields: after an edit field at 16 with height 26 the next one starts at 50,
    // after a memo of 140 at 164.
    naechstesY.insert(c.Gruppe, f.Y + f.H + 8);
    layout << f;
  }
  return layout;
}

// Replaces a plain edit field by the control that the field rules name for its column and
// completes lookups that name no module. Other control types were chosen on purpose or derived
// earlier and are left alone, so a second call does no harm.
void FeldTypAbleiten(TERPFieldLayout &AFeld, const QString &AModul)
{
  const QString spalte = FeldLaufzeitSchluessel(AFeld);
  TERPBezug bezug;
  if (Gleich(AFeld.ControlType, "lookup")) {
    // A lookup that names its module is left as it is. For one without a module, the rules fill
    // only the empty parts, so settings already made are kept.
    if (AFeld.LookupModul.isEmpty() && ERPBezugFuer(AModul, spalte, bezug)) {
      AFeld.LookupModul = bezug.Modul;
      if (AFeld.LookupAnzeige.isEmpty())
        AFeld.LookupAnzeige = bezug.Anzeige;
      if (AFeld.LookupWert.isEmpty())
        AFeld.LookupWert = bezug.Wert;
      if (AFeld.LookupFilter.isEmpty())
        AFeld.LookupFilter = bezug.Filter;
      if (AFeld.LookupZusatz.isEmpty())
        AFeld.LookupZusatz = bezug.Zusatz;
    }
    return;
  }
  // The word "nurtext" in the options keeps a field a plain edit field, whatever the rules say for
  // its column.
  if (!Gleich(AFeld.ControlType, "edit") || AFeld.Optionen.contains(QLatin1String("nurtext"), Qt::CaseInsensitive))
    return;
  const QString art = ERPSteuerelementArt(AModul, spalte);
  if (Gleich(art, "lookup")) {
    ERPBezugFuer(AModul, spalte, bezug);
    AFeld.ControlType = QStringLiteral("lookup");
    AFeld.LookupModul = bezug.Modul;
    AFeld.LookupAnzeige = bezug.Anzeige;
    AFeld.LookupWert = bezug.Wert;
    AFeld.LookupFilter = bezug.Filter;
    AFeld.LookupZusatz = bezug.Zusatz;
  } else if (!Gleich(art, "edit")) {
    AFeld.ControlType = art;
    // This control needs far more room than an edit field. The default size of 460 by 26 becomes
    // 900 by 330, while a width from 700 or a height from 200 is kept.
    if (Gleich(art, "belegausgabe")) {
      if (AFeld.H < 200)
        AFeld.H = 330;
      if (AFeld.W < 700)
        AFeld.W = 900;
    }
  }
}

// The header line counts as anchored whatever its anchor says. An empty anchor, "none" and unknown
// words mean a free position, which SektionsmenuAnordnen may move.
bool IstVerankert(const TERPFieldLayout &AFeld)
{
  return Gleich(AFeld.ControlType, "kopfzeile") ||
         GleichEinem(AFeld.Verankerung, {"left", "top", "right", "bottom", "client"});
}

// Resets a size that cannot be meant to 0: NaN, infinity, anything beyond 2000 either way and
// remainders below 0.01. 2000 itself stays.
void MassBereinigen(float &AWert)
{
  if (!std::isfinite(AWert) || std::fabs(AWert) > 2000 || (AWert != 0 && std::fabs(AWert) < 0.01f))
    AWert = 0;
}

// The first section menu with a non-blank list sets the order; sections that only the objects name
// follow after it. A menu "A|B" and objects in "b" and "C" give A, B, C, since case does not
// count.
QStringList SektionenVon(const TERPFieldLayoutArray &ALayout)
{
  QStringList ergebnis;
  for (const TERPFieldLayout &f : ALayout) {
    if (!Gleich(f.ControlType, "sektionsmenu") || Trim(f.Sektionen).isEmpty())
      continue;
    for (const QString &teil : f.Sektionen.split(QLatin1Char('|'))) {
      const QString s = Trim(teil);
      if (!s.isEmpty() && !EnthaeltOhneFall(ergebnis, s))
        ergebnis << s;
    }
    break;
  }
  for (const TERPFieldLayout &f : ALayout) {
    if (Gleich(f.ControlType, "sektionsmenu"))
      continue;
    const QString s = Trim(f.Sektion);
    if (!s.isEmpty() && !EnthaeltOhneFall(ergebnis, s))
      ergebnis << s;
  }
  return ergebnis;
}

// Goes through the column style, so that colours of fields and columns accept the same notations.
bool FarbeAusHex(const QString &AText, QRgb &AFarbe)
{
  TKivERPSpaltenStil stil;
  stil.Farbe = AText;
  return stil.FarbeWert(AFarbe);
}

// Tidies a loaded layout before use: drops objects that cannot be placed, resets bad sizes, keeps
// one dialog object and makes sure there is a section menu. An empty layout stays empty and gets
// no menu.
void LayoutMitSektionsmenu(TERPFieldLayoutArray &ALayout)
{
  if (ALayout.isEmpty())
    return;
  TERPFieldLayoutArray ergebnis;
  ergebnis.reserve(ALayout.size());
  bool dialogGesehen = false;
  for (TERPFieldLayout f : ALayout) {
    // A position that is not a number cannot be placed either: it goes like a far-away one.
    if (!(std::fabs(f.X) <= 5000) || !(std::fabs(f.Y) <= 5000))
      continue;
    for (float *mass : {&f.PadL, &f.PadT, &f.PadR, &f.PadB, &f.MarL, &f.MarT, &f.MarR, &f.MarB, &f.RahmenBreite,
                        &f.Schriftgroesse, &f.LkSchriftgroesse, &f.LabelBreite})
      MassBereinigen(*mass);
    // An object that fills its container takes its size from there, so the stored one is cleared.
    if (Gleich(f.Verankerung, "client")) {
      f.W = 0;
      f.H = 0;
    }
    // The dialog object describes the window itself, so it belongs to no section or parent and has
    // no position. Only the first one counts; further ones are dropped.
    if (Gleich(f.ControlType, "dialog")) {
      if (dialogGesehen)
        continue;
      dialogGesehen = true;
      f.Sektion.clear();
      f.Parent.clear();
      f.X = 0;
      f.Y = 0;
    }
    ergebnis << f;
  }
  ALayout = std::move(ergebnis);
  if (ALayout.isEmpty())
    return;
  // Collected after the cleaning, so sections named only by dropped objects do not appear. The
  // list is used only if the menu is missing or its own list is blank; a filled list is not
  // extended.
  const QStringList sektionen = SektionenVon(ALayout);
  const int menu = [&] {
    for (int i = 0; i < ALayout.size(); ++i)
      if (Gleich(ALayout[i].ControlType, "sektionsmenu"))
        return i;
    return -1;
  }();
  if (menu < 0)
    ALayout.prepend(Sektionsmenu(sektionen));
  else if (Trim(ALayout[menu].Sektionen).isEmpty())
    ALayout[menu].Sektionen = sektionen.join(QLatin1Char('|'));
  // Comes last because it needs the menu, which may have been added only just before.
  SektionsmenuAnordnen(ALayout);
}

// Changes a freely placed menu into one anchored on the left and converts the objects beside it to
// positions measured from the menu's right edge. Without a menu nothing happens.
void SektionsmenuAnordnen(TERPFieldLayoutArray &ALayout)
{
  int menu = -1;
  for (int i = 0; i < ALayout.size() && menu < 0; ++i)
    if (Gleich(ALayout[i].ControlType, "sektionsmenu"))
      menu = i;
  if (menu < 0)
    return;
  TERPFieldLayout &m = ALayout[menu];
  // A menu anchored to a side has been converted already or was placed there on purpose. Leaving
  // here keeps a second call from moving the objects again.
  if (!m.Verankerung.isEmpty() && !Gleich(m.Verankerung, "none") && !Gleich(m.Verankerung, "client"))
    return;
  float rechts = m.X + m.W;
  // The negated comparison also catches NaN. A menu with "client" arrives from
  // LayoutMitSektionsmenu with width 0 and, unless it stands 40 or more to the right, gets 150
  // here.
  if (!(rechts >= 40))
    rechts = 150;
  float links = rechts;
  for (int i = 0; i < ALayout.size(); ++i)
    if (i != menu && !IstVerankert(ALayout[i]) && ALayout[i].X < links)
      links = ALayout[i].X;
  // Objects are moved only if even the leftmost free one stands beside the menu, with 8 of
  // tolerance. With a right edge of 150, objects from 142 on are moved, so 170 becomes 20 and 145
  // becomes 0. If one stands at 20, positions already count from the edge and all stay.
  if (links >= rechts - 8)
    for (int i = 0; i < ALayout.size(); ++i)
      if (i != menu && !IstVerankert(ALayout[i]))
        ALayout[i].X = std::max(ALayout[i].X - rechts, 0.0f);
  TERPFieldLayout &menuFeld = ALayout[menu];
  menuFeld.Verankerung = QStringLiteral("left");
  menuFeld.X = 0;
  menuFeld.Y = 0;
  // The width becomes the former right edge, not the former width: a menu at 10 with width 150 now
  // reaches from 0 to 160, the same edge that was subtracted from the objects.
  menuFeld.W = rechts;
}
