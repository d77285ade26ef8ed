/*
 * Gives the CRM views their data access and the rules for reading it: which module and column
 * belong to a partner type, how stored text becomes numbers, times and colours, and which defaults
 * a new record starts with. Cells are found by column name through the module definition, then
 * converted by tolerant readers that return a neutral value for bad text. Activity kinds are kept
 * in one shared table, filled on first use and replaced by ERPCrmArtenLaden; stages are read
 * afresh on each call. Times are shown locally but written as UTC.
 */
#include "crm/uERPCrmDaten.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "connection/uERPConnection.Anmeldung.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPDatensatzDialog.h"

// Without this hook ERPCrmPartnerakteOeffnen does nothing. The three hooks after it replace a
// built-in default, which is used again as soon as they are empty.
std::function<void(const QString &ATyp, const QString &ANummer)> ERPCrmPartnerakteHook;
std::function<std::shared_ptr<IERPDatenquelle>(const QString &AModul)> ERPCrmQuelleHook;
std::function<bool()> ERPCrmAngemeldetHook;
std::function<bool(const QString &AModul, const QStringList &AFelder, const QStringList &AWerte)> ERPCrmNeuDialogHook;

namespace {

// One partner type: its code, the module that holds its records, and the column with its number
// there.
struct TCrmDatenPartnerTyp {
  const char *Code;
  const char *Modul;
  const char *Spalte;
};
constexpr TCrmDatenPartnerTyp kCrmDatenPartnerTypen[] = {
    {"K", "kunden", "customer_number"},
    {"I", "interessenten", "prospect_number"},
    {"L", "lieferanten", "supplier_number"},
};

// Ignores case and surrounding blanks, so " k " finds "K". The pointer refers to the constant
// table and stays valid; an unknown type gives nullptr.
const TCrmDatenPartnerTyp *CrmDatenPartnerTyp(const QString &ATyp)
{
  const QString t = ATyp.trimmed();
  for (const TCrmDatenPartnerTyp &p : kCrmDatenPartnerTypen)
    if (t.compare(QLatin1String(p.Code), Qt::CaseInsensitive) == 0)
      return &p;
  return nullptr;
}

// A built-in activity kind. Farbe includes full opacity (0xFF in front), which keeps it distinct
// from 0, used further down for "no colour".
struct TCrmDatenEingebaut {
  const char *Code;
  const char *Name;
  const char *Glyph;
  QRgb Farbe;
};
// The nine built-in activity kinds, in their order.
constexpr TCrmDatenEingebaut kCrmDatenArten[] = {
    {"anruf", "Anruf", "call", 0xFF2E7D32},
    {"termin", "Termin", "calendar_ltr", 0xFF1565C0},
    {"besuch", "Besuch", "people_team", 0xFF6A1B9A},
    {"notiz", "Notiz", "note", 0xFF8A94A6},
    {"aufgabe", "Aufgabe", "task_list_ltr", 0xFFEF6C00},
    {"email", "E-Mail", "mail", 0xFF00838F},
    {"ticket", "Ticket", "ticket_diagonal", 0xFFAD1457},
    {"beleg", "Beleg", "document", 0xFF5D4037},
    {"chance", "Chance", "lightbulb", 0xFFF9A825},
};

// The process-wide activity-kind table: created on first use, freed at program end.
struct TCrmDatenArtTabelle {
  // Keyed by the lower-case code. A hash has no dependable order, so Reihenfolge keeps the codes
  // in the order in which they were first set.
  QHash<QString, TERPCrmArt> Arten;
  QStringList Reihenfolge;
  void Setzen(const TERPCrmArt &AArt)
  {
    // A kind set again is replaced but keeps its place, so a server entry for "anruf" does not
    // move to the end.
    if (!Arten.contains(AArt.Code))
      Reihenfolge << AArt.Code;
    Arten.insert(AArt.Code, AArt);
  }
};
std::unique_ptr<TCrmDatenArtTabelle> &CrmDatenArtTabelle()
{
  // Null means "not loaded yet", which ERPCrmArt and ERPCrmArtCodes test for.
  static std::unique_ptr<TCrmDatenArtTabelle> tabelle;
  return tabelle;
}

const QString kCrmDatenTextFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString CrmDatenLogin()
{
  return ERPAnmeldename;
}

} // namespace

std::shared_ptr<IERPDatenquelle> ERPCrmQuelle(const QString &AModul)
{
  if (ERPCrmQuelleHook)
    return ERPCrmQuelleHook(AModul);
  return ERPDatenquelle(AModul);
}

bool ERPCrmAngemeldet()
{
  if (ERPCrmAngemeldetHook)
    return ERPCrmAngemeldetHook();
  return ERPAngemeldet;
}

// ---------------------------------------------------------------------------------------------
QString ERPCrmPartnerModul(const QString &ATyp)
{
  const TCrmDatenPartnerTyp *p = CrmDatenPartnerTyp(ATyp);
  return p == nullptr ? QString() : QString::fromLatin1(p->Modul);
}

QString ERPCrmPartnerNummernSpalte(const QString &ATyp)
{
  const TCrmDatenPartnerTyp *p = CrmDatenPartnerTyp(ATyp);
  return p == nullptr ? QString() : QString::fromLatin1(p->Spalte);
}

QString ERPCrmPartnerArtName(const QString &ATyp)
{
  const TCrmDatenPartnerTyp *p = CrmDatenPartnerTyp(ATyp);
  if (p == nullptr)
    return {};
  switch (p->Code[0]) {
  case 'K':
    return ERPText(QStringLiteral("Kunde"));
  case 'I':
    return ERPText(QStringLiteral("Interessent"));
  // Only "L" can arrive here, since the lookup returns nothing but the three rows of the table.
  default:
    return ERPText(QStringLiteral("Lieferant"));
  }
}

void ERPCrmPartnerakteOeffnen(const QString &ATyp, const QString &ANummer)
{
  if (ERPCrmPartnerakteHook && !ATyp.isEmpty() && !ANummer.isEmpty())
    ERPCrmPartnerakteHook(ATyp, ANummer);
}

// ---------------------------------------------------------------------------------------------
int ERPCrmSpalte(const QString &AModul, const QString &ASpalte)
{
  // The position found here is also the position of the value in a record's Zellen, so it can be
  // used as an index there; -1 when the module or column is unknown.
  TERPModulDef def;
  if (!ERPModulSuchen(AModul, def))
    return -1;
  for (int i = 0; i < def.Columns.size(); ++i)
    if (def.Columns[i].Key.compare(ASpalte, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString ERPCrmZelle(const QString &AModul, const TERPDatensatz &ASatz, const QString &ASpalte)
{
  const int i = ERPCrmSpalte(AModul, ASpalte);
  // A record with fewer cells than the module has columns gives empty text, not an access past its
  // end.
  if (i < 0 || i >= ASatz.Zellen.size())
    return {};
  return ASatz.Zellen[i];
}

// ---------------------------------------------------------------------------------------------
double ERPCrmZahl(const QString &AText)
{
  QString s = AText.trimmed();
  if (s.isEmpty())
    return 0;
  // A comma marks German notation: "1.234,56" loses its point, then becomes "1234.56". Without a
  // comma the point is the decimal sign, so "1.234" is read as 1.234 and not as 1234.
  if (s.contains(QLatin1Char(','))) {
    s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  bool ok = false;
  const double v = s.toDouble(&ok);
  // "inf" and "nan" are letters to a user, not numbers.
  if (!ok || !std::isfinite(v))
    return 0;
  return v;
}

QString ERPCrmBetrag(double ABetrag, bool AMitCent)
{
  // German notation whatever the user's language: the amounts are euros in CRM texts.
  static const QLocale deutsch(QLocale::German, QLocale::Germany);
  // 1234.56 gives "1.234,56 €" with cents and "1.235 €" without.
  return deutsch.toString(ABetrag, 'f', AMitCent ? 2 : 0) + QStringLiteral(" €");
}

bool ERPCrmDatumTextLesen(const QString &AText, TDateTime &AWert)
{
  const QString s = AText.trimmed();
  if (s.isEmpty())
    return false;
  // The whole text must fit a format, so the one with seconds is tried first and the shorter one
  // next. AWert is written only on success; callers keep the value they set beforehand.
  for (const QString &f : {kCrmDatenTextFormat, QStringLiteral("dd.MM.yyyy HH:mm")}) {
    const QDateTime dt = QDateTime::fromString(s, f);
    if (dt.isValid()) {
      AWert = QDateTimeToDateTime(dt);
      return true;
    }
  }
  const QDate d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
  if (d.isValid()) {
    // A date without a time becomes midnight of that day.
    AWert = EncodeDate(d.year(), d.month(), d.day());
    return true;
  }
  return false;
}

// Treats both notations as UTC and returns local time: 10:00 becomes 12:00 where local time is two
// hours ahead. 0 means unreadable. ERPCrmDatum and ERPCrmZeitLokal read the same notations under
// other rules, so the three are not interchangeable.
TDateTime ERPCrmUtcLokal(const QString &AText)
{
  TDateTime v = 0;
  if (ERPCrmDatumTextLesen(AText, v) || TryISO8601ToDate(AText.trimmed(), v, true))
    return UtcToLocal(v);
  return 0;
}

// Takes the German notation exactly as written, without a time zone shift, as suits a document
// date.
TDateTime ERPCrmDatum(const QString &AText)
{
  TDateTime v = 0;
  if (ERPCrmDatumTextLesen(AText, v))
    return v;
  if (!AText.trimmed().isEmpty() && TryISO8601ToDate(AText.trimmed(), v, false))
    return v;
  return 0;
}

TDateTime ERPCrmZeitLokal(const QString &AText)
{
  TDateTime v = 0;
  // ISO text is tried first and returned without a further UtcToLocal; only the German notation
  // below is taken as UTC and shifted. Converting both would move ISO times twice.
  if (!AText.trimmed().isEmpty() && TryISO8601ToDate(AText.trimmed(), v, false))
    return v;
  if (ERPCrmDatumTextLesen(AText, v))
    return UtcToLocal(v);
  return 0;
}

QString ERPCrmUtcText(TDateTime ALokal)
{
  // The value is converted before formatting, and the "Z" is then added by hand. Local 09:00 at
  // two hours ahead of UTC is written as 07:00:00Z. Fractions of a second are dropped.
  const QDateTime utc = DateTimeToQDateTime(LocalToUtc(ALokal), true);
  return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QRgb ERPCrmFarbe(const QString &AText, QRgb ADefault)
{
  QString s = AText.trimmed();
  if (s.startsWith(QLatin1Char('#')))
    s.remove(0, 1);
  // Exactly six digits are accepted, with or without "#"; the short form "#FFF" gives the default.
  if (s.size() != 6)
    return ADefault;
  // ASCII hex digits only: other scripts' digits count as digits for QChar but are no colour.
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
      return ADefault;
  }
  // The digits were checked above, so the conversion cannot fail. Opacity is always set: "#1565C0"
  // gives 0xFF1565C0 and black gives 0xFF000000, so a default of 0 can never be mistaken for a
  // real colour.
  return 0xFF000000u | s.toUInt(nullptr, 16);
}

QString ERPCrmInitialen(const QString &AText)
{
  QString s = AText.trimmed();
  // Strips a login down to the user part: "FIRMA\vor.nach@host" first loses "@host", then
  // "FIRMA\". The remaining "vor.nach" splits into two parts and gives "VN".
  const int at = s.indexOf(QLatin1Char('@'));
  if (at >= 0)
    s = s.left(at);
  const int bs = s.lastIndexOf(QLatin1Char('\\'));
  if (bs >= 0)
    s = s.mid(bs + 1);
  QStringList teile;
  QString teil;
  for (const QChar c : s) {
    if (c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(' ')) {
      // Empty parts are skipped, so doubled or leading separators do not count as a name.
      if (!teil.isEmpty())
        teile << teil;
      teil.clear();
    } else {
      teil += c;
    }
  }
  if (!teil.isEmpty())
    teile << teil;
  // A single part gives its first two letters, "admin" becoming "AD". With three or more parts the
  // middle ones are ignored: "a-b-c" gives "AC".
  if (teile.size() < 2)
    return s.left(2).toUpper();
  return (teile.first().left(1) + teile.last().left(1)).toUpper();
}

bool ERPCrmIstWahr(const QString &AText)
{
  // A fixed list of words and not a numeric test: "1" and "-1" are true, while "2" is false like
  // any other text.
  const QString s = AText.trimmed().toLower();
  return s == QLatin1String("1") || s == QLatin1String("ja") || s == QLatin1String("j") ||
         s == QLatin1String("true") || s == QLatin1String("wahr") || s == QLatin1String("yes") ||
         s == QLatin1String("-1");
}

// ---------------------------------------------------------------------------------------------
void ERPCrmArtenLaden()
{
  auto &tabelle = CrmDatenArtTabelle();
  if (!tabelle)
    tabelle = std::make_unique<TCrmDatenArtTabelle>();
  // Starts over on each call, so kinds that no longer exist on the server disappear. The built-in
  // ones go in first, to be there even if the rest fails.
  tabelle->Arten.clear();
  tabelle->Reihenfolge.clear();
  for (const TCrmDatenEingebaut &e : kCrmDatenArten)
    tabelle->Setzen({QString::fromLatin1(e.Code), ERPText(QString::fromUtf8(e.Name)), QString::fromLatin1(e.Glyph),
                     e.Farbe});
  // Without a login the table holds only the built-in kinds. It then counts as loaded, so the
  // server's kinds appear only after another call of this function, not through ERPCrmArt.
  if (!ERPCrmAngemeldet())
    return;
  const QString modul = QStringLiteral("crm_aktivitaetsarten");
  try {
    const TERPDatensaetze zeilen = ERPCrmQuelle(modul)->Alle(500);
    for (const TERPDatensatz &z : zeilen) {
      TERPCrmArt art;
      // Lower case here and in ERPCrmArt, or the lookup would miss codes the server writes
      // differently.
      art.Code = ERPCrmZelle(modul, z, QStringLiteral("code")).trimmed().toLower();
      if (art.Code.isEmpty())
        continue;
      art.Name = ERPCrmZelle(modul, z, QStringLiteral("name"));
      art.Glyph = ERPCrmZelle(modul, z, QStringLiteral("glyph"));
      art.Farbe = ERPCrmFarbe(ERPCrmZelle(modul, z, QStringLiteral("color")), 0);
      const auto alt = tabelle->Arten.constFind(art.Code);
      // A server row may leave name, glyph or colour empty and then inherits them from the entry
      // already there. The iterator is used only up to this point, as the insertion in Setzen may
      // invalidate it.
      if (alt != tabelle->Arten.constEnd()) {
        if (art.Name.isEmpty())
          art.Name = alt->Name;
        if (art.Glyph.isEmpty())
          art.Glyph = alt->Glyph;
        if (art.Farbe == 0)
          art.Farbe = alt->Farbe;
      }
      tabelle->Setzen(art);
    }
  } catch (...) {
    // The built-in kinds are enough to work with; the server's are a refinement.
  }
}

TERPCrmArt ERPCrmArt(const QString &ACode)
{
  // Loads on demand, so the first call may query the server.
  if (!CrmDatenArtTabelle())
    ERPCrmArtenLaden();
  const QString code = ACode.trimmed().toLower();
  const auto it = CrmDatenArtTabelle()->Arten.constFind(code);
  if (it != CrmDatenArtTabelle()->Arten.constEnd())
    return *it;
  // An unknown code is still displayable: it serves as its own name, with the note glyph and no
  // colour.
  return {ACode, ACode, QStringLiteral("note"), 0};
}

QStringList ERPCrmArtCodes()
{
  if (!CrmDatenArtTabelle())
    ERPCrmArtenLaden();
  return CrmDatenArtTabelle()->Reihenfolge;
}

// Returns the stages in display order. Unlike the activity kinds there is no built-in set, and an
// exception from the data source goes on to the caller.
TERPCrmPhasen ERPCrmPhasenLaden()
{
  const QString modul = QStringLiteral("crm_phasen");
  const TERPDatensaetze zeilen = ERPCrmQuelle(modul)->Alle(200);
  TERPCrmPhasen phasen;
  for (const TERPDatensatz &z : zeilen) {
    TERPCrmPhase p;
    p.Code = ERPCrmZelle(modul, z, QStringLiteral("code")).trimmed();
    // Rows without a code are dropped, since ERPCrmPhaseIndex could not find them by it.
    if (p.Code.isEmpty())
      continue;
    p.Name = ERPCrmZelle(modul, z, QStringLiteral("name"));
    if (p.Name.isEmpty())
      p.Name = p.Code;
    // Halves go to the even neighbour, whatever rounding mode the process is in.
    const double sort = ERPCrmZahl(ERPCrmZelle(modul, z, QStringLiteral("sort")));
    // The rounding mode is shared state of the thread, so the previous one is noted and put back
    // right after use. 2.5 becomes 2 and 3.5 becomes 4.
    const int modus = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double gerundet = std::nearbyint(sort);
    std::fesetround(modus);
    // Limited before the cast, because converting a double outside the int32_t range is undefined.
    p.Sort = int32_t(std::clamp(gerundet, double(INT32_MIN), double(INT32_MAX)));
    p.Wahrscheinlichkeit = ERPCrmZahl(ERPCrmZelle(modul, z, QStringLiteral("probability")));
    p.Gewonnen = ERPCrmIstWahr(ERPCrmZelle(modul, z, QStringLiteral("is_won")));
    p.Verloren = ERPCrmIstWahr(ERPCrmZelle(modul, z, QStringLiteral("is_lost")));
    p.Farbe = ERPCrmFarbe(ERPCrmZelle(modul, z, QStringLiteral("color")), 0);
    phasen << p;
  }
  // Stable, so stages with the same sort number keep the order in which the data source delivered
  // them.
  std::stable_sort(phasen.begin(), phasen.end(),
                   [](const TERPCrmPhase &A, const TERPCrmPhase &B) { return A.Sort < B.Sort; });
  return phasen;
}

int ERPCrmPhaseIndex(const TERPCrmPhasen &APhasen, const QString &ACode)
{
  for (int i = 0; i < APhasen.size(); ++i)
    if (APhasen[i].Code.compare(ACode, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
bool ERPCrmDatensatzOeffnen(const QString &AModul, const QString &AId)
{
  if (AModul.isEmpty() || AId.isEmpty())
    return false;
  // Mails have their own dialog instead of the record dialog. The result is false even when it was
  // shown, so false does not prove that nothing opened.
  if (AModul.compare(QLatin1String("posteingang"), Qt::CaseInsensitive) == 0) {
    if (ERPMailDialogZeigen)
      ERPMailDialogZeigen(AId);
    return false;
  }
  return TERPDatensatzDialog::Ausfuehren(AModul, QString(), QString(), AId);
}

void ERPCrmAktivitaetVorgaben(const QString &AArt, const QString &ATyp, const QString &ANummer, TDateTime ADatum,
                              TDateTime ANow, QStringList &AFelder, QStringList &AWerte)
{
  // AFelder and AWerte are parallel lists: each field added needs its value at the same position.
  // Whatever they held before is replaced.
  AFelder = {QStringLiteral("kind"), QStringLiteral("owner_login")};
  AWerte = {AArt, CrmDatenLogin()};
  if (!ATyp.isEmpty() && !ANummer.isEmpty()) {
    AFelder << QStringLiteral("partner_type") << QStringLiteral("partner_number");
    AWerte << ATyp << ANummer;
  }
  if (AArt.compare(QLatin1String("termin"), Qt::CaseInsensitive) == 0) {
    TDateTime beginn;
    if (ADatum >= 1) {
      beginn = ADatum;
      // A day picked without a time arrives as midnight and is moved to 09:00. An explicit time is
      // kept, though midnight itself cannot be told apart from no time.
      if (TimeOf(ADatum) == 0)
        beginn = DateOf(ADatum) + EncodeTime(9, 0, 0, 0);
    } else {
      // The next full hour after now: 14:20 plus 60 minutes is 15:20, cut to 15:00. The date is
      // taken from the later time as well, so 23:30 leads to 00:00 of the following day.
      const TDateTime spaeter = IncMinute(ANow, 60);
      beginn = DateOf(spaeter) + EncodeTime(HourOf(spaeter), 0, 0, 0);
    }
    AFelder << QStringLiteral("start_utc") << QStringLiteral("end_utc");
    // Start and end are computed locally, one hour apart, and converted to UTC only here.
    AWerte << ERPCrmUtcText(beginn) << ERPCrmUtcText(IncMinute(beginn, 60));
  } else if (AArt.compare(QLatin1String("anruf"), Qt::CaseInsensitive) == 0) {
    AFelder << QStringLiteral("direction");
    AWerte << QStringLiteral("aus");
  }
}

namespace {
bool CrmDatenNeuDialog(const QString &AModul, const QStringList &AFelder, const QStringList &AWerte)
{
  if (ERPCrmNeuDialogHook)
    return ERPCrmNeuDialogHook(AModul, AFelder, AWerte);
  return TERPDatensatzDialog::AusfuehrenNeu(AModul, AFelder, AWerte);
}
} // namespace

bool ERPCrmAktivitaetNeu(const QString &AArt, const QString &ATyp, const QString &ANummer, TDateTime ADatum)
{
  QStringList felder, werte;
  // The current time is passed in, so the defaults depend on nothing but their arguments and the
  // login.
  ERPCrmAktivitaetVorgaben(AArt, ATyp, ANummer, ADatum, Now(), felder, werte);
  return CrmDatenNeuDialog(QStringLiteral("crm_aktivitaeten"), felder, werte);
}

void ERPCrmChanceVorgaben(const QString &ATyp, const QString &ANummer, const QString &APhase, QStringList &AFelder,
                          QStringList &AWerte)
{
  AFelder = {QStringLiteral("owner_login"), QStringLiteral("status")};
  AWerte = {CrmDatenLogin(), QStringLiteral("offen")};
  // A stage is preset only if the caller names one; otherwise the field is left out, not set to
  // empty.
  if (!APhase.isEmpty()) {
    AFelder << QStringLiteral("stage_code");
    AWerte << APhase;
  }
  if (!ATyp.isEmpty() && !ANummer.isEmpty()) {
    AFelder << QStringLiteral("partner_type") << QStringLiteral("partner_number");
    AWerte << ATyp << ANummer;
  }
}

bool ERPCrmChanceNeu(const QString &ATyp, const QString &ANummer, const QString &APhase)
{
  QStringList felder, werte;
  ERPCrmChanceVorgaben(ATyp, ANummer, APhase, felder, werte);
  return CrmDatenNeuDialog(QStringLiteral("crm_chancen"), felder, werte);
}

// Stores an activity directly, without the dialog of ERPCrmAktivitaetNeu. Returns the new id, or
// empty text when the module is unknown or the record was not created.
QString ERPCrmAktivitaetAnlegen(const QString &AArt, const QString &ATyp, const QString &ANummer,
                                const QString &ABetreff, const QString &ABeschreibung, TDateTime ADatum)
{
  const QString modul = QStringLiteral("crm_aktivitaeten");
  TERPModulDef def;
  if (!ERPModulSuchen(modul, def))
    return {};
  // One empty cell per column, so that each index from ERPCrmSpalte for this module is valid in
  // the list.
  QStringList zellen;
  for (int i = 0; i < def.Columns.size(); ++i)
    zellen << QString();
  const auto setzen = [&](const QString &ASpalte, const QString &AWert) {
    const int i = ERPCrmSpalte(modul, ASpalte);
    // Columns the module lacks are skipped silently.
    if (i >= 0)
      zellen[i] = AWert;
  };
  setzen(QStringLiteral("kind"), AArt);
  setzen(QStringLiteral("subject"), ABetreff);
  setzen(QStringLiteral("description"), ABeschreibung);
  setzen(QStringLiteral("partner_type"), ATyp);
  setzen(QStringLiteral("partner_number"), ANummer);
  setzen(QStringLiteral("owner_login"), CrmDatenLogin());
  const TDateTime jetzt = Now();
  if (AArt.compare(QLatin1String("termin"), Qt::CaseInsensitive) == 0) {
    // Without a date the appointment starts at this very moment, not at the next full hour as in
    // the dialog's defaults.
    const TDateTime beginn = ADatum >= 1 ? ADatum : jetzt;
    setzen(QStringLiteral("start_utc"), ERPCrmUtcText(beginn));
    setzen(QStringLiteral("end_utc"), ERPCrmUtcText(IncMinute(beginn, 60)));
    setzen(QStringLiteral("duration_min"), QStringLiteral("60"));
    setzen(QStringLiteral("done"), QStringLiteral("0"));
  } else if (AArt.compare(QLatin1String("aufgabe"), Qt::CaseInsensitive) == 0) {
    // A task without a date stays open with no due time.
    if (ADatum >= 1)
      setzen(QStringLiteral("due_at_utc"), ERPCrmUtcText(ADatum));
    setzen(QStringLiteral("done"), QStringLiteral("0"));
  } else {
    // For the remaining kinds a date means something still to do: open and due then. Without a
    // date the entry records something that has happened, so it is stored as done now.
    if (ADatum >= 1) {
      setzen(QStringLiteral("due_at_utc"), ERPCrmUtcText(ADatum));
      setzen(QStringLiteral("done"), QStringLiteral("0"));
    } else {
      setzen(QStringLiteral("done"), QStringLiteral("1"));
      setzen(QStringLiteral("done_at_utc"), ERPCrmUtcText(jetzt));
    }
    if (AArt.compare(QLatin1String("anruf"), Qt::CaseInsensitive) == 0)
      setzen(QStringLiteral("direction"), QStringLiteral("aus"));
  }
  QString id;
  // The id is passed on only if creation succeeded, so callers can test for empty text.
  if (ERPCrmQuelle(modul)->Anlegen(zellen, id))
    return id;
  return {};
}

void FinalizeUERPCrmDaten()
{
  // Leaves the table null; a later ERPCrmArt would build it again, so this belongs after the last
  // use.
  CrmDatenArtTabelle().reset();
}
