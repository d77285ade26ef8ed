#include "crm/uERPCrmPartnerWahl.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <optional>

#include "connection/uERPConnection.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "mask/uERPSuchDialog.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Json.h"
#include "workspace/uERPLookupZeilen.h"

// When set, it replaces the clock that measures the cache's age, so expiry can be brought about
// without waiting.
std::function<int64_t()> ERPCrmTickHook;

namespace {

// Five minutes in milliseconds.
constexpr int64_t kCrmWahlCacheMs = 300000;
// Applies to the contacts on both paths; the partner requests pass -1 as their limit instead.
constexpr int32_t kCrmWahlKontakteMax = 20000;

struct TCrmWahlCache {
  TKivERPLookupZeilen Zeilen;
  // The time at which loading began, so the duration of the load counts towards the age.
  int64_t Tick = 0;
};
// Tells which path built the last list. An answer from the cache leaves it unchanged.
bool GCrmWahlVomServer = false;

// An empty optional means nothing is cached, which differs from a cached list without rows. As a
// static inside the function it is created on first use and does not depend on the initialisation
// order of other units.
std::optional<TCrmWahlCache> &CrmWahlCache()
{
  static std::optional<TCrmWahlCache> cache;
  return cache;
}

QString CrmWahlTypName(const QString &ATyp)
{
  if (ATyp == QLatin1String("I"))
    return ERPText(QStringLiteral("Interessent"));
  if (ATyp == QLatin1String("L"))
    return ERPText(QStringLiteral("Lieferant"));
  return ERPText(QStringLiteral("Kunde"));
}

// --- one server answer ------------------------------------------------------------------------
// The workspace's context loader and the data source read the four tables page by page, a
// thousand full rows a round trip. While both are the real ones, CRMService.PartnerWahl answers
// the same rows (the columns used here, same order) at once, and they are turned into the same
// choice rows as the loader makes. A replaced hook is always asked instead.

struct TCrmWahlTeil {
  bool Gelesen = false;          // false: not asked (module unknown) or not allowed
  QVector<QStringList> Zeilen;   // id, then the cells of Spalten
  QStringList Spalten;
};

bool CrmWahlVomServer()
{
  using TLader = TKivERPLookupZeilen (*)(const QString &, const QString &, const QString &, const QStringList &);
  if (ERPCrmQuelleHook || !ERPCrmAngemeldet())
    return false;
  // target gives a pointer only if the stored callable is exactly such a function pointer. A
  // lambda yields null, and another function of the same signature fails the comparison of
  // addresses; both lead to the loader path.
  const TLader *lader = ERPKontextLookupLader.target<TLader>();
  return lader != nullptr && *lader == &LookupZeilenGefiltert;
}

// The part's request for a module: the wanted columns the catalogue has, sorted as its data source.
TJson CrmWahlAnfrage(const TERPModulDef &ADef, const QStringList &AWunsch, QStringList &ASpalten, int32_t ALimit)
{
  TJson spalten = TJson::array();
  // Follows the order of AWunsch, not that of the catalogue. A column the catalogue lacks is left
  // out of both lists, so ASpalten and the requested columns stay parallel.
  for (const QString &w : AWunsch)
    for (const TERPColumnDef &c : ADef.Columns)
      if (c.Key.compare(w, Qt::CaseInsensitive) == 0) {
        // Keeps the wanted spelling, because CrmWahlZelle looks names up with regard to case; the
        // request carries the catalogue's spelling.
        ASpalten << w;
        spalten.push_back(QStringToUtf8(c.Key));
        break;
      }
  TJson t{{"modul", QStringToUtf8(ADef.Id)}, {"spalten", spalten}, {"limit", ALimit}};
  if (!ADef.Columns.isEmpty())
    t["sortierung"] = {{"spalte", QStringToUtf8(ADef.Columns.first().Key)},
                       {"absteigend", ADef.Sortierung.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0}};
  return t;
}

// Reads the parts in one call; false when the call or its answer failed (nothing is used then).
bool CrmWahlLesen(const QVector<TJson> &AAnfragen, QVector<TCrmWahlTeil> &ATeile)
{
  TJson teile = TJson::array();
  for (const TJson &a : AAnfragen)
    teile.push_back(a);
  kivRemoting::TMessage anfrage;
  auto nachricht = ERPNachricht();
  anfrage.ClientId = nachricht->EnsureClientId();
  anfrage.InitializeRequest(QString::fromLatin1(kivRemoting::kLibraryName), QStringLiteral("CRMService"), QStringLiteral("PartnerWahl"));
  anfrage.WriteString(QStringLiteral("AAbfrage"), QString::fromStdString(JsonToAscii(TJson{{"teile", teile}})));
  const kivRemoting::TMessage antwort = kivRemoting::Decode(ERPKanal()->Dispatch(kivRemoting::Encode(anfrage)));
  if (antwort.Kind != kivRemoting::TMessageKind::Answer)
    return false;
  const std::optional<TJson> j = JsonTryParse(antwort.ReadString(QLatin1String(kivRemoting::kResultName)));
  // Parts are matched to requests by position alone, so an answer with a different number of parts
  // is rejected as a whole.
  if (!j || !j->is_object() || !j->contains("teile") || !(*j)["teile"].is_array() || (*j)["teile"].size() != ATeile.size())
    return false;
  for (qsizetype i = 0; i < ATeile.size(); ++i) {
    const TJson &t = (*j)["teile"][size_t(i)];
    // Such a part keeps Gelesen at false, while the remaining parts are still used.
    if (!t.is_array())
      continue;
    ATeile[i].Gelesen = true;
    ATeile[i].Zeilen.reserve(qsizetype(t.size()));
    for (const TJson &z : t) {
      // A cell that is no string becomes an empty one, so the later cells keep their positions. A
      // row that is no array stays as an empty list and drops out later for want of a number.
      QStringList zellen;
      if (z.is_array())
        for (const TJson &c : z)
          zellen << (c.is_string() ? Utf8ToQString(c.get<std::string>()) : QString());
      ATeile[i].Zeilen << zellen;
    }
  }
  return true;
}

QString CrmWahlZelle(const TCrmWahlTeil &ATeil, const QStringList &AZeile, const char *ASpalte)
{
  // The id occupies position 0 of the row, hence the shift by one: the column at index 1 of
  // Spalten is cell 2. An unknown column or a row that is too short gives an empty text.
  const qsizetype i = ATeil.Spalten.indexOf(QLatin1String(ASpalte));
  return i < 0 ? QString() : AZeile.value(i + 1);
}

// The partner rows as the workspace's loader makes them for one partner type.
TKivERPLookupZeilen CrmWahlPartnerZeilen(const TCrmWahlTeil &ATeil, const char *ANummer)
{
  TKivERPLookupZeilen r;
  r.reserve(ATeil.Zeilen.size());
  for (const QStringList &s : ATeil.Zeilen) {
    // The number becomes the key of the row, so a row without one cannot be chosen and is skipped.
    const QString nr = CrmWahlZelle(ATeil, s, ANummer).trimmed();
    if (nr.isEmpty())
      continue;
    QString name = CrmWahlZelle(ATeil, s, "company");
    // Without a company the personal name is used, and after that the number. Trimming removes the
    // blank left over when one of the two parts is empty.
    if (name.isEmpty())
      name = (CrmWahlZelle(ATeil, s, "first_name") + QLatin1Char(' ') + CrmWahlZelle(ATeil, s, "name")).trimmed();
    if (name.isEmpty())
      name = nr;
    QString anzeige = name;
    if (const QString ort = CrmWahlZelle(ATeil, s, "city"); !ort.isEmpty())
      anzeige += QStringLiteral("  (") + ort + QLatin1Char(')');
    anzeige += QStringLiteral("  ") + nr;
    // Company "Muster GmbH", city "Ulm" and number 1001 show as "Muster GmbH  (Ulm)  1001", with
    // 1001 as the value and the bare company as the additional text.
    r << TKivERPLookupZeile{s.value(0), anzeige, nr, name};
  }
  return r;
}

// One contact as the choice reads it: id and the five cells by name.
struct TCrmWahlKontakt {
  // Kunde, Interessent and Lieferant hold partner numbers, not names; Nummer is the contact's own
  // number.
  QString Id, Nummer, Kunde, Interessent, Lieferant, Name, Vorname;
};

} // namespace

int64_t ERPCrmTicks()
{
  if (ERPCrmTickHook)
    return ERPCrmTickHook();
  // The steady clock does not jump when the system time is changed. Its start is arbitrary, so
  // only differences between two ticks mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ERPCrmPartnerZeilenVomServer() { return GCrmWahlVomServer; }

// The next call of ERPCrmPartnerZeilen loads again; lists already handed out are copies and stay
// as they are.
void ERPCrmPartnerCacheLeeren()
{
  CrmWahlCache().reset();
}

TKivERPLookupZeilen ERPCrmPartnerZeilen(bool AErzwingen)
{
  auto &cache = CrmWahlCache();
  const int64_t jetzt = ERPCrmTicks();
  // An age of 299999 ms is still answered from the cache, 300000 ms is not. AErzwingen skips the
  // cache but still renews it below.
  if (!AErzwingen && cache && jetzt - cache->Tick < kCrmWahlCacheMs)
    return cache->Zeilen;

  // The order is binding: the index into this array also addresses teilIndex, teile and typNamen.
  static const QString kTypen[] = {QStringLiteral("K"), QStringLiteral("I"), QStringLiteral("L")};
  const QString modul = QStringLiteral("kontaktadressen");
  TERPModulDef kontaktDef;
  const bool mitKontakten = ERPModulSuchen(modul, kontaktDef);

  // The server's parts: index 0..2 the partner types whose module the catalogue knows (-1: not
  // asked), 3 the contacts.
  bool vomServer = false;
  QVector<TCrmWahlTeil> teile(4);
  int teilIndex[4] = {-1, -1, -1, -1};
  if (CrmWahlVomServer()) {
    QVector<TJson> anfragen;
    QVector<TCrmWahlTeil> gelesen;
    for (int t = 0; t < 3; ++t) {
      TERPModulDef def;
      if (!ERPModulSuchen(ERPCrmPartnerModul(kTypen[t]), def))
        continue;
      teilIndex[t] = int(anfragen.size());
      // Appended before the request is built, because CrmWahlAnfrage writes the column names into
      // this last element. It also keeps both lists equally long, which the check of the answer
      // needs.
      gelesen << TCrmWahlTeil();
      anfragen << CrmWahlAnfrage(def,
                                 {ERPCrmPartnerNummernSpalte(kTypen[t]), QStringLiteral("company"), QStringLiteral("first_name"),
                                  QStringLiteral("name"), QStringLiteral("city")},
                                 gelesen.last().Spalten, -1);
    }
    if (mitKontakten) {
      teilIndex[3] = int(anfragen.size());
      gelesen << TCrmWahlTeil();
      anfragen << CrmWahlAnfrage(kontaktDef,
                                 {QStringLiteral("number"), QStringLiteral("customer_number"), QStringLiteral("prospect_number"),
                                  QStringLiteral("supplier_number"), QStringLiteral("name"), QStringLiteral("first_name")},
                                 gelesen.last().Spalten, kCrmWahlKontakteMax);
    }
    try {
      // With no known module there is nothing to send. An exception only switches to the other
      // path and shows no message.
      vomServer = !anfragen.isEmpty() && CrmWahlLesen(anfragen, gelesen);
    } catch (...) {
      vomServer = false;
    }
    // Moves the answers back to their fixed indexes. A part that was not requested stays empty and
    // unread.
    if (vomServer)
      for (int t = 0; t < 4; ++t)
        if (teilIndex[t] >= 0)
          teile[t] = std::move(gelesen[teilIndex[t]]);
  }

  TKivERPLookupZeilen zeilen;
  if (ERPCrmAngemeldet() && ERPKontextLookupLader) {
    for (int t = 0; t < 3; ++t) {
      const QString &typ = kTypen[t];
      TKivERPLookupZeilen teil;
      if (vomServer) {
        // A type that was not requested or not allowed has no rows here and is simply absent from
        // the list. The text behind qPrintable lives only until the end of this statement, so the
        // pointer must not be kept.
        teil = CrmWahlPartnerZeilen(teile[t], qPrintable(ERPCrmPartnerNummernSpalte(typ)));
      } else {
        try {
          // Caught for each type separately, so a failure with one still leaves the partners of
          // the others.
          teil = ERPKontextLookupLader(ERPCrmPartnerModul(typ), QStringLiteral("company"), ERPCrmPartnerNummernSpalte(typ), {typ});
        } catch (...) {
          teil.clear();
        }
      }
      const QString name = CrmWahlTypName(typ);
      zeilen.reserve(zeilen.size() + teil.size());
      for (TKivERPLookupZeile z : teil) {
        // The type makes the key unique across the tables: customer 1001 becomes "K|1001" and
        // supplier 1001 becomes "L|1001".
        z.Wert = typ + QLatin1Char('|') + z.Wert;
        // Has to happen before the type is appended to Anzeige, otherwise the partner's name would
        // contain the bracketed type.
        if (z.Zusatz.isEmpty())
          z.Zusatz = z.Anzeige;
        z.Anzeige += QStringLiteral("  [") + name + QLatin1Char(']');
        zeilen << z;
      }
    }
  }

  if (mitKontakten) {
    QVector<TCrmWahlKontakt> kontakte;
    bool gelesen = true;
    if (vomServer) {
      const TCrmWahlTeil &k = teile[3];
      // A contact part that was not readable leaves the list with partners only; the data source
      // is not asked in its place.
      gelesen = k.Gelesen;
      kontakte.reserve(k.Zeilen.size());
      for (const QStringList &z : k.Zeilen)
        kontakte << TCrmWahlKontakt{z.value(0),
                                    CrmWahlZelle(k, z, "number").trimmed(),
                                    CrmWahlZelle(k, z, "customer_number").trimmed(),
                                    CrmWahlZelle(k, z, "prospect_number").trimmed(),
                                    CrmWahlZelle(k, z, "supplier_number").trimmed(),
                                    CrmWahlZelle(k, z, "name").trimmed(),
                                    CrmWahlZelle(k, z, "first_name").trimmed()};
    } else {
      try {
        const TERPDatensaetze saetze = ERPCrmQuelle(modul)->Alle(kCrmWahlKontakteMax);
        const auto zelle = [&](const TERPDatensatz &ASatz, const char *ASpalte) {
          return ERPCrmZelle(modul, ASatz, QLatin1String(ASpalte)).trimmed();
        };
        kontakte.reserve(saetze.size());
        for (const TERPDatensatz &k : saetze)
          kontakte << TCrmWahlKontakt{k.Id,
                                      zelle(k, "number"),
                                      zelle(k, "customer_number"),
                                      zelle(k, "prospect_number"),
                                      zelle(k, "supplier_number"),
                                      zelle(k, "name"),
                                      zelle(k, "first_name")};
      } catch (...) {
        // The partners collected so far are kept, and the list is returned without contacts.
        gelesen = false;
      }
    }
    if (gelesen) {
      const QString typNamen[] = {CrmWahlTypName(kTypen[0]), CrmWahlTypName(kTypen[1]), CrmWahlTypName(kTypen[2])};
      QHash<QString, QString> partnerNamen;
      partnerNamen.reserve(zeilen.size());
      // Maps a key such as "K|1001" to the partner's name, so each contact finds its partner
      // without a search through all rows.
      for (const TKivERPLookupZeile &z : zeilen)
        partnerNamen.insert(z.Wert, z.Zusatz);
      for (const TCrmWahlKontakt &k : kontakte) {
        if (k.Nummer.isEmpty())
          continue;
        QString schluessel;
        // The first number present decides, in the order customer, prospect, supplier. A contact
        // with both a customer and a supplier number therefore appears once, under the customer;
        // one without any partner number is left out.
        if (!k.Kunde.isEmpty())
          schluessel = QStringLiteral("K|") + k.Kunde;
        else if (!k.Interessent.isEmpty())
          schluessel = QStringLiteral("I|") + k.Interessent;
        else if (!k.Lieferant.isEmpty())
          schluessel = QStringLiteral("L|") + k.Lieferant;
        else
          continue;
        QString name = k.Name;
        // Gives "name, first name" when both exist, and the one that is present without a comma
        // otherwise.
        if (!k.Vorname.isEmpty())
          name = name.isEmpty() ? k.Vorname : name + QStringLiteral(", ") + k.Vorname;
        if (name.isEmpty())
          continue;
        // If the partner is not in the list, its number is shown; mid(2) cuts the type and the bar
        // off the key.
        const QString partner = partnerNamen.value(schluessel, schluessel.mid(2));
        TKivERPLookupZeile z;
        z.Id = k.Id;
        // The third section marks a contact: "K|1001|5" is contact 5 of customer 1001, while a
        // partner row ends after the number.
        z.Wert = schluessel + QLatin1Char('|') + k.Nummer;
        const QChar typ = schluessel.front();
        z.Anzeige = name + QStringLiteral("  →  ") + partner + QStringLiteral("  [") +
                    typNamen[typ == QLatin1Char('K') ? 0 : typ == QLatin1Char('I') ? 1 : 2] + QLatin1Char(']');
        z.Zusatz = partner;
        zeilen << z;
      }
    }
  }

  GCrmWahlVomServer = vomServer;
  // Stores the tick taken on entry, not the time at which loading ended.
  cache = TCrmWahlCache{zeilen, jetzt};
  return zeilen;
}

bool ERPCrmPartnerWahlLesen(const TKivERPLookupZeile &AZeile, QString &ATyp, QString &ANummer, QString &AKontakt,
                            QString &AName)
{
  // Cleared first, so all four results are empty whenever the function returns false.
  ATyp.clear();
  ANummer.clear();
  AKontakt.clear();
  AName.clear();
  const QStringList teile = AZeile.Wert.split(QLatin1Char('|'));
  // Type and number are required: "K|1001" is accepted, "K|" and a value without a bar are
  // refused.
  if (teile.size() < 2 || teile[1].trimmed().isEmpty())
    return false;
  ATyp = teile[0].trimmed().toUpper();
  ANummer = teile[1].trimmed();
  if (teile.size() > 2)
    AKontakt = teile[2].trimmed();
  // For a contact this is the partner's name, not the contact's, because Zusatz holds the partner
  // there.
  AName = AZeile.Zusatz.isEmpty() ? ANummer : AZeile.Zusatz;
  return true;
}

bool ERPCrmPartnerWaehlen(const QString &ATitel, const QString &ASuche, QString &ATyp, QString &ANummer,
                          QString &AKontakt, QString &AName)
{
  // Cleared before the dialog opens, so a cancelled choice leaves empty results and not the
  // caller's old values.
  ATyp.clear();
  ANummer.clear();
  AKontakt.clear();
  AName.clear();
  TKivERPLookupZeile gewaehlt;
  // The dialog reloads only after its maintenance action; with nothing to maintain here, that
  // action is the reload itself.
  const bool ok = ERPSuchDialogZeigen(
      ATitel, ASuche, ERPCrmPartnerZeilen(false), [] {}, [] { return ERPCrmPartnerZeilen(true); }, gewaehlt);
  if (!ok)
    return false;
  return ERPCrmPartnerWahlLesen(gewaehlt, ATyp, ANummer, AKontakt, AName);
}
