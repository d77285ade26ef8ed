/*
 * Turns the compiled-in JSON resource into the page, group and entry structures the ribbon is
 * built from, and resolves popup menu texts into handler and tag. Reading runs top down from
 * ERPRibbonKatalog through KatalogLesen to EintragLesen, and an exception at any level abandons
 * the whole catalogue. Menu entries are stored as raw strings; PopupEintragAufloesen interprets
 * them separately, one at a time.
 */
#include "shell/uERPRibbonKatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// A missing key or a value that is not a string gives an empty string, so callers check the fields
// they require themselves.
QString Text(const QJsonObject &AObjekt, const char *AName)
{
  return AObjekt.value(QLatin1String(AName)).toString();
}

// Just a real JSON boolean counts: "false" in quotes or 0 yields AVorgabe.
bool Schalter(const QJsonObject &AObjekt, const char *AName, bool AVorgabe)
{
  const QJsonValue v = AObjekt.value(QLatin1String(AName));
  return v.isBool() ? v.toBool() : AVorgabe;
}

// Fills Knopf or Menue according to "art" and leaves the other at its defaults, so readers must
// look at Art first.
TERPKatalogEintrag EintragLesen(const QJsonObject &AObjekt)
{
  TERPKatalogEintrag e;
  const QString art = Text(AObjekt, "art");
  if (art == u"knopf") {
    e.Art = TERPKatalogEintrag::TArt::Knopf;
    e.Knopf.Caption = Text(AObjekt, "caption");
    e.Knopf.Uebersetzt = Schalter(AObjekt, "uebersetzt", true);
    e.Knopf.Gross = Schalter(AObjekt, "gross", false);
    e.Knopf.Glyphe = Text(AObjekt, "glyphe");
    e.Knopf.Tag = Text(AObjekt, "tag");
    e.Knopf.Handler = Text(AObjekt, "handler");
    if (e.Knopf.Caption.isEmpty() || e.Knopf.Handler.isEmpty())
      throw std::runtime_error("ribbon catalogue: button without caption or handler");
  } else if (art == u"menue") {
    e.Art = TERPKatalogEintrag::TArt::Menue;
    e.Menue.Caption = Text(AObjekt, "caption");
    e.Menue.Uebersetzt = Schalter(AObjekt, "uebersetzt", true);
    e.Menue.Klein = Schalter(AObjekt, "klein", false);
    e.Menue.Glyphe = Text(AObjekt, "glyphe");
    e.Menue.Feld = Text(AObjekt, "feld");
    for (const QJsonValue &t : AObjekt.value(QLatin1String("eintraege")).toArray())
      e.Menue.Eintraege << t.toString();
    if (e.Menue.Caption.isEmpty() || e.Menue.Eintraege.isEmpty())
      throw std::runtime_error("ribbon catalogue: menu without caption or entries");
  } else if (art == u"trenner") {
    e.Art = TERPKatalogEintrag::TArt::Trenner;
  } else {
    throw std::runtime_error("ribbon catalogue: unknown entry kind");
  }
  return e;
}

// A missing or mistyped "seiten" reads as an empty array and ends in the "no pages" exception.
// Pages without groups and groups without entries are accepted.
QVector<TERPKatalogSeite> KatalogLesen()
{
  QFile f(QStringLiteral(":/kiverp/ribbon_katalog.json"));
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("ribbon catalogue: resource missing");
  QJsonParseError fehler{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &fehler);
  if (fehler.error != QJsonParseError::NoError || !doc.isObject())
    throw std::runtime_error("ribbon catalogue: not a JSON object");
  QVector<TERPKatalogSeite> seiten;
  for (const QJsonValue &sv : doc.object().value(QLatin1String("seiten")).toArray()) {
    const QJsonObject so = sv.toObject();
    TERPKatalogSeite s;
    s.Caption = Text(so, "seite");
    for (const QJsonValue &gv : so.value(QLatin1String("gruppen")).toArray()) {
      const QJsonObject go = gv.toObject();
      TERPKatalogGruppe g;
      g.Caption = Text(go, "gruppe");
      g.Uebersetzt = Schalter(go, "uebersetzt", true);
      for (const QJsonValue &ev : go.value(QLatin1String("eintraege")).toArray())
        g.Eintraege << EintragLesen(ev.toObject());
      s.Gruppen << g;
    }
    seiten << s;
  }
  if (seiten.isEmpty())
    throw std::runtime_error("ribbon catalogue: no pages");
  return seiten;
}

struct TBefehl {
  const char16_t *Schluessel;
  const char *Handler;
  const char *Tag;
};

// The fixed "@" commands of the popup menus, in the order they are compared.
constexpr TBefehl KBefehle[] = {
    {u"@mandant", "MandantEinstellungenClick", ""},
    {u"@neu", "NeuerMandantClick", ""},
    {u"@mailoptionen", "MailOptionenClick", ""},
    {u"@hell", "ThemeHellClick", ""},
    {u"@dunkel", "ThemeDunkelClick", ""},
    {u"@orvandt", "ThemeOrvandtClick", ""},
    {u"@uebernahme", "BelegflussClick", ""},
    {u"@vorgaben", "VorgabenClick", ""},
    {u"@ki", "KiClick", ""},
    {u"@datenschutz", "DatenschutzClick", ""},
    {u"@andocken", "AnordnungClick", "andocken"},
    {u"@anordnung", "AnordnungClick", "zuruecksetzen"},
};

} // namespace

const QVector<TERPKatalogSeite> &ERPRibbonKatalog()
{
  // Initialised on the first call and kept until the program ends, so the returned reference stays
  // valid. If reading throws, the static remains uninitialised and the next call tries again.
  static const QVector<TERPKatalogSeite> katalog = KatalogLesen();
  return katalog;
}

TERPPopupEintrag PopupEintragAufloesen(const QString &AText)
{
  TERPPopupEintrag e;
  // Splitting at the first "=" lets a key contain more of them:
  // "Rechnungen=belege|document_type=R" gives the key "belege|document_type=R".
  const qsizetype p = AText.indexOf(u'=');
  e.Caption = p < 0 ? AText : AText.left(p);
  const QString schluessel = p < 0 ? QString() : AText.mid(p + 1);
  for (const TBefehl &b : KBefehle)
    if (schluessel == QStringView(b.Schluessel)) {
      e.Handler = QString::fromLatin1(b.Handler);
      e.Tag = QString::fromLatin1(b.Tag);
      return e;
    }
  // Reached when no fixed command matched, so an unlisted "@" key is treated as a module tag too.
  // "Text=" has an empty key and becomes a placeholder just like "Text".
  if (!schluessel.isEmpty()) {
    e.Handler = QStringLiteral("ModulKnopfClick");
    e.Tag = schluessel;
  } else {
    e.Handler = QStringLiteral("PlatzhalterKnopfClick");
    e.Tag = e.Caption;
  }
  return e;
}

// For "R" and "Rechnungen" the result is "belege|document_type=R|Rechnungen"; the parts are joined
// as they are, without escaping "|".
QString BelegTag(const QString &ATyp, const QString &ACaption)
{
  return QStringLiteral("belege|document_type=") + ATyp + u'|' + ACaption;
}
