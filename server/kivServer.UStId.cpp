/*
 * Answers VAT-id checks from a local register table and keeps a history of the answers for each
 * record. Pruefen validates the parameters and the right, looks up the number and the tenant's own
 * number, stores the result through ZeileSchreiben and then answers with JSON; Verlauf reads these
 * rows back. The register is filled separately: UStIdVerzeichnisLaden decodes a file,
 * UStIdVerzeichnisLesen turns it into entries with the help of Felder, and the table is replaced
 * as a whole. Both paths normalise numbers with UStIdServerNormalisieren, which is what makes the
 * plain comparison in Nachschlagen work.
 */
#include "kivServer.UStId.h"

#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "platform/rtl/Json.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <utility>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace kivServer {

namespace {

// Applies to the number as typed in a request, blanks and dots included, but to the normalised
// number in a register file.
constexpr int kMaxUStId = 32;
constexpr int kMaxName = 500;
constexpr int kMaxAdresse = 1000;
constexpr qint64 kMaxDateiBytes = 64LL * 1024 * 1024;

const char kKeinLand[] = "Für dieses Land bietet das EU-Portal keine Prüfung an.";
const char kNichtErreichbar[] = "Das EU-Portal (VIES) ist nicht erreichbar.";

std::string U8UStId(const QString &s) { return s.toStdString(); }

QString Str(const TUStIdAufruf &A, const char *AName) { return A.Anfrage.ReadString(QLatin1String(AName)); }

// Counts UTF-16 units of the value as handed in; a value of exactly AMax units passes.
void BegrenzenUStId(const QString &AWert, int AMax, const char *AName)
{
  if (AWert.size() > AMax)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist zu lang (höchstens %2 Zeichen).")
                                    .arg(QLatin1String(AName))
                                    .arg(AMax));
}

void Recht(const TUStIdAufruf &A, const QString &AModul, const char *AAktion)
{
  if (!RechtEnthalten(A.S.Rechte, AModul, QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(AModul, QLatin1String(AAktion)));
}

// The module of a check: a catalogue module or a custom table of the tenant.
QString Modul(const TUStIdAufruf &A)
{
  // Lower case before the rights check and the storing, so "Kunden" and "kunden" share one
  // history.
  const QString m = Str(A, "AModul").trimmed().toLower();
  if (m.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"AModul\" ist leer."));
  // Comes before the lookups, so an overlong name does not reach the query for custom tables.
  BegrenzenUStId(m, 64, "AModul");
  if (!ModulSchema(m) && !IstCustomTabelle(A.Db, A.S.MandantId, m))
    throw EERPUngueltigeAnfrage(QStringLiteral("Unbekanntes Modul: %1").arg(m.left(64)));
  return m;
}

// An empty id is accepted. Pruefen then stores an empty record_id, and Verlauf finds the row again
// under the same empty id.
QString Id(const TUStIdAufruf &A)
{
  const QString id = Str(A, "AId").trimmed();
  BegrenzenUStId(id, 200, "AId");
  return id;
}

// The member states' codes, from the country table the client's offline check uses too.
const QSet<QString> &EuLaender()
{
  // Built once, on first use. If the resource cannot be opened or parsed, the set stays empty for
  // the life of the process and Pruefen answers kKeinLand for any number.
  static const QSet<QString> s = [] {
    QSet<QString> r;
    QFile f(QStringLiteral(":/kivserver/ustid_laender.json"));
    if (!f.open(QIODevice::ReadOnly))
      return r;
    const std::optional<TJson> j = JsonTryParse(f.readAll());
    if (!j || !j->is_array())
      return r;
    // An entry without "EU" counts as no member state. One without "Kennung" would add an empty
    // string, which the length test in UStIdLandGeprueft keeps from matching.
    for (const TJson &land : *j)
      if (land.is_object() && land.value("EU", false))
        r.insert(Utf8ToQString(land.value("Kennung", std::string())));
    return r;
  }();
  return s;
}

// Gefunden and Gueltig are separate because the register may also hold a number marked as not
// valid; Gueltig has a meaning only when Gefunden is true.
struct TTreffer {
  bool Gefunden = false;
  bool Gueltig = false;
  QString Name, Adresse;
};

TTreffer Nachschlagen(TDatenbank &ADb, const QString &AUStId)
{
  TTreffer t;
  // A tenant without a number of its own arrives here with an empty string and counts as not
  // found.
  if (AUStId.isEmpty())
    return t;
  auto q = ADb.Abfrage(QStringLiteral("SELECT name, adresse, gueltig FROM kiv_ustid_verzeichnis WHERE ustid = ?"), {AUStId});
  if (q->Next()) {
    t.Gefunden = true;
    t.Name = q->Text(0);
    t.Adresse = q->Text(1);
    t.Gueltig = q->Int(2) != 0;
  }
  return t;
}

QString Referenz()
{
  // The 32 characters leave out I, O, 0 and 1, which are easily confused. As 256 is a multiple of
  // 32, the remainder favours no character.
  static const char kZeichen[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const QByteArray b = ZufallsBytes(16);
  QString r = QStringLiteral("WAPI");
  // The cast keeps the index from becoming negative where char is signed: byte 0 gives "A", byte
  // 255 gives 255 % 32 = 31 and so "9". Sixteen bytes make a reference of 20 characters with the
  // prefix.
  for (char c : b)
    r += QLatin1Char(kZeichen[static_cast<unsigned char>(c) % 32]);
  return r;
}

// Takes the texts from the finished answer, so the stored row and the reply agree. Failed checks
// are stored too, with their message.
void ZeileSchreiben(TUStIdAufruf &A, const QString &AModul, const QString &AId, const QString &AUStId, const json &AAntwort,
                    const QString &AAnfragerUStId)
{
  // The row holds UTC, whereas the dates in the answer of Pruefen are local time; Verlauf converts
  // back.
  const QString jetzt = QDateTime::fromMSecsSinceEpoch(A.Jetzt, Qt::UTC).toString(Qt::ISODateWithMs);
  // For string members only: value() with a string default throws on another type, so the booleans
  // "gueltig" and "anfrager" must not be read this way.
  auto text = [&](const char *AKey) { return Utf8ToQString(AAntwort.value(AKey, std::string())); };
  A.Db.Exec(QStringLiteral("INSERT INTO ustidpruefungen (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                           " updated_at_utc, updated_by, source_system, checked_at_utc, vat_id, result, trader_name,"
                           " trader_address, request_id, requester_vat_id, message, checked_by, module, record_id)"
                           " VALUES (?, ?, 1, 0, ?, ?, ?, ?, 'ustid', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {NeueId(), A.S.MandantId, jetzt, A.S.Login, jetzt, A.S.Login, jetzt, AUStId, text("ergebnis"), text("name"),
             text("adresse"), text("referenz"), AAnfragerUStId, text("meldung"), A.S.Login, AModul, AId});
}

// Validates and checks the right before anything is looked up. The outcome is "fehler" (country
// not covered, or register empty), "gueltig" or "ungueltig", and each of these is stored as a row.
void Pruefen(TUStIdAufruf &A)
{
  const QString ustidRoh = Str(A, "AUStId");
  BegrenzenUStId(ustidRoh, kMaxUStId, "AUStId");
  const QString modul = Modul(A);
  const QString id = Id(A);
  // Only an editor of the record may store a check result for it.
  Recht(A, modul, "bearbeiten");

  const QString ustid = UStIdServerNormalisieren(ustidRoh);
  const QDateTime jetzt = QDateTime::fromMSecsSinceEpoch(A.Jetzt);
  // Starts as a complete failure answer, so the client finds the same keys on each path; the
  // branches below overwrite just what they have learned.
  json j;
  j["ergebnis"] = "fehler";
  j["gueltig"] = false;
  j["ustid"] = U8UStId(ustid);
  j["name"] = "";
  j["adresse"] = "";
  j["referenz"] = "";
  j["datum"] = U8UStId(jetzt.toString(QStringLiteral("yyyy-MM-dd")));
  j["geprueft_am"] = U8UStId(jetzt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
  j["meldung"] = "";
  j["anfrager"] = false;
  QString anfragerUStId;

  // An empty register says nothing about a number. Without this test each number would be reported
  // as "ungueltig" until a register is loaded.
  const bool registerLeer =
      !A.Db.Wert(QStringLiteral("SELECT 1 FROM kiv_ustid_verzeichnis LIMIT 1")).has_value();
  // The country comes first, so an uncovered one gets its own message even while the register is
  // empty. A number shorter than two characters fails the length test here as well.
  if (!UStIdLandGeprueft(ustid.left(2))) {
    j["meldung"] = kKeinLand;
  } else if (registerLeer) {
    j["meldung"] = kNichtErreichbar;
  } else {
    // Missing and marked as not valid give the same "ungueltig"; the name and address of such an
    // entry are not passed on.
    const TTreffer t = Nachschlagen(A.Db, ustid);
    if (t.Gefunden && t.Gueltig) {
      j["ergebnis"] = "gueltig";
      j["gueltig"] = true;
      j["name"] = U8UStId(t.Name);
      j["adresse"] = U8UStId(t.Adresse);
    } else {
      j["ergebnis"] = "ungueltig";
    }
    // A qualified confirmation needs the tenant's own number, valid in the register.
    const QString eigene = UStIdServerNormalisieren(
        A.Db.Wert(QStringLiteral("SELECT vat_id FROM mandant WHERE id = ? AND is_deleted = 0"), {A.S.MandantId}).value_or(QString()));
    const TTreffer e = Nachschlagen(A.Db, eigene);
    // Does not depend on the outcome above: a number found "ungueltig" also gets a reference when
    // the tenant's own number is valid.
    if (e.Gefunden && e.Gueltig) {
      j["anfrager"] = true;
      j["referenz"] = U8UStId(Referenz());
      anfragerUStId = eigene;
    }
  }
  // Stored before the answer is written; if the insert throws, no result goes into the answer.
  ZeileSchreiben(A, modul, id, ustid, j, anfragerUStId);
  // The replace handler puts a substitute character in place of invalid UTF-8, where dump would
  // otherwise throw.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName),
                        QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)));
}

// Needs just the right to view the module, unlike Pruefen. The query is tied to the tenant of the
// session, so the same record id in another tenant stays out.
void Verlauf(TUStIdAufruf &A)
{
  const QString modul = Modul(A);
  const QString id = Id(A);
  Recht(A, modul, "ansehen");
  // Newest first; rowid settles the order of checks stored within the same millisecond.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT checked_at_utc, vat_id, result, trader_name, trader_address, request_id,"
                                       " requester_vat_id, message, checked_by, id FROM ustidpruefungen"
                                       " WHERE tenant_id = ? AND module = ? AND record_id = ? AND is_deleted = 0"
                                       " ORDER BY checked_at_utc DESC, rowid DESC"),
                        {A.S.MandantId, modul, id});
  json l = json::array();
  while (q->Next()) {
    // The stored text carries its UTC mark, so toLocalTime shifts it properly. A text that does
    // not parse gives an empty "geprueft_am", while "geprueft_am_utc" still passes it on
    // unchanged.
    const QDateTime zeit = QDateTime::fromString(q->Text(0), Qt::ISODateWithMs);
    const QString ergebnis = q->Text(2);
    l.push_back({{"id", U8UStId(q->Text(9))},
                 {"geprueft_am", U8UStId(zeit.isValid() ? zeit.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString())},
                 {"geprueft_am_utc", U8UStId(q->Text(0))},
                 {"ustid", U8UStId(q->Text(1))},
                 {"ergebnis", U8UStId(ergebnis)},
                 {"gueltig", ergebnis == QLatin1String("gueltig")},
                 {"name", U8UStId(q->Text(3))},
                 {"adresse", U8UStId(q->Text(4))},
                 {"referenz", U8UStId(q->Text(5))},
                 {"anfrager_ustid", U8UStId(q->Text(6))},
                 {"meldung", U8UStId(q->Text(7))},
                 {"geprueft_von", U8UStId(q->Text(8))}});
  }
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName),
                        QString::fromStdString(l.dump(-1, ' ', false, json::error_handler_t::replace)));
}

// One line split at ";" with optional double quotes; false when a quote is not closed or text
// follows a closing quote.
bool Felder(const QString &AZeile, QStringList &AFelder)
{
  AFelder.clear();
  QString feld;
  int i = 0;
  const int n = int(AZeile.size());
  // One field per pass. The line a;"b;c""d"; gives three fields: a, then b;c"d, then an empty one,
  // because a closing ";" starts another field.
  while (true) {
    feld.clear();
    // A quote opens a quoted field only as its very first character; after a blank, or in the
    // middle of a field, it is ordinary text.
    if (i < n && AZeile[i] == QLatin1Char('"')) {
      ++i;
      bool zu = false;
      while (i < n) {
        if (AZeile[i] == QLatin1Char('"')) {
          // A doubled quote stands for one and must be tested before the closing quote, or the
          // field would end at its first half.
          if (i + 1 < n && AZeile[i + 1] == QLatin1Char('"')) {
            feld += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          zu = true;
          break;
        }
        feld += AZeile[i++];
      }
      if (!zu || (i < n && AZeile[i] != QLatin1Char(';')))
        return false;
    } else {
      while (i < n && AZeile[i] != QLatin1Char(';'))
        feld += AZeile[i++];
    }
    AFelder << feld;
    if (i >= n)
      return true;
    ++i; // the ";"
  }
}

} // namespace

QString UStIdServerNormalisieren(const QString &AText)
{
  QString r;
  r.reserve(AText.size());
  for (QChar c : AText) {
    if (c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('-'))
      continue;
    // Only a-z are raised; other letters stay as they are and are refused later when they come
    // from a register file.
    const ushort u = c.unicode();
    r += (u >= 'a' && u <= 'z') ? QChar(u - 32) : c;
  }
  // Done after the loop, so that "gr 123.456-789" is already "GR123456789" and becomes
  // "EL123456789".
  if (r.startsWith(QLatin1String("GR")))
    r.replace(0, 2, QStringLiteral("EL"));
  return r;
}

bool UStIdLandGeprueft(const QString &ALand) { return ALand.size() == 2 && EuLaender().contains(ALand); }

QVector<TUStIdEintrag> UStIdVerzeichnisLesen(const QString &AText)
{
  QString text = AText;
  // A byte order mark would otherwise stick to the first field and keep the header line from being
  // recognised.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  // The pair goes first. Replacing single carriage returns first would turn each Windows line end
  // into two and double the line numbers in the messages.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList zeilen = text.split(QLatin1Char('\n'));
  QVector<TUStIdEintrag> r;
  QSet<QString> gesehen;
  bool vorErsterZeile = true;
  auto fehler = [](int AZeile, const QString &AText) {
    return Exception(QStringLiteral("USt-IdNr.-Verzeichnis, Zeile %1: %2").arg(AZeile).arg(AText));
  };
  QStringList f;
  for (int i = 0; i < zeilen.size(); ++i) {
    const int nr = i + 1;
    const QString &z = zeilen[i];
    // Blank lines are skipped but still counted in nr, so messages match what an editor shows.
    if (z.trimmed().isEmpty())
      continue;
    if (!Felder(z, f))
      throw fehler(nr, QStringLiteral("Anführungszeichen nicht geschlossen oder Text hinter dem schließenden Anführungszeichen."));
    if (f.size() != 4)
      throw fehler(nr, QStringLiteral("%1 Felder statt 4 (ustid;name;adresse;gueltig).").arg(f.size()));
    const bool kopf = f[0].trimmed().compare(QLatin1String("ustid"), Qt::CaseInsensitive) == 0 &&
                      f[1].trimmed().compare(QLatin1String("name"), Qt::CaseInsensitive) == 0 &&
                      f[2].trimmed().compare(QLatin1String("adresse"), Qt::CaseInsensitive) == 0 &&
                      f[3].trimmed().compare(QLatin1String("gueltig"), Qt::CaseInsensitive) == 0;
    // Cleared by the first line that is not blank, header or not. A header further down is
    // therefore read as an entry: "USTID" passes as a number, but "gueltig" in the last field is
    // then refused.
    const bool ersteZeile = std::exchange(vorErsterZeile, false);
    if (kopf && ersteZeile)
      continue;
    TUStIdEintrag e;
    e.UStId = UStIdServerNormalisieren(f[0]);
    if (e.UStId.size() < 3 || e.UStId.size() > kMaxUStId)
      throw fehler(nr, QStringLiteral("Die USt-IdNr. muss 3 bis %1 Zeichen haben.").arg(kMaxUStId));
    // The first two characters must be letters A-Z; after them digits, "+" and "*" are allowed as
    // well.
    for (int k = 0; k < e.UStId.size(); ++k) {
      const ushort u = e.UStId[k].unicode();
      const bool buchstabe = u >= 'A' && u <= 'Z';
      const bool ziffer = u >= '0' && u <= '9';
      if (k < 2 ? !buchstabe : !(buchstabe || ziffer || u == '+' || u == '*'))
        throw fehler(nr, QStringLiteral("Die USt-IdNr. \"%1\" beginnt nicht mit zwei Buchstaben oder enthält unerlaubte Zeichen.")
                             .arg(f[0].left(40)));
    }
    // Compares the normalised form, so "DE 1" and "de1" are the same number and the second is
    // refused.
    if (gesehen.contains(e.UStId))
      throw fehler(nr, QStringLiteral("Die USt-IdNr. %1 steht schon in einer früheren Zeile.").arg(e.UStId));
    gesehen.insert(e.UStId);
    e.Name = f[1].trimmed();
    e.Adresse = f[2].trimmed();
    if (e.Name.size() > kMaxName || e.Adresse.size() > kMaxAdresse)
      throw fehler(nr, QStringLiteral("Name (höchstens %1) oder Adresse (höchstens %2 Zeichen) ist zu lang.").arg(kMaxName).arg(kMaxAdresse));
    const QString g = f[3].trimmed().toLower();
    if (g == QLatin1String("1") || g == QLatin1String("ja") || g == QLatin1String("true"))
      e.Gueltig = true;
    else if (g == QLatin1String("0") || g == QLatin1String("nein") || g == QLatin1String("false"))
      e.Gueltig = false;
    else
      throw fehler(nr, QStringLiteral("\"gueltig\" muss 1, 0, ja, nein, true oder false sein, nicht \"%1\".").arg(f[3].left(20)));
    r << e;
  }
  return r;
}

// Reading, decoding and parsing all finish before the transaction starts, so the old register is
// deleted only once the new entries are known to be good.
int UStIdVerzeichnisLaden(TDatenbank &ADb, const QString &APfad)
{
  QFile datei(APfad);
  if (!datei.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("USt-IdNr.-Verzeichnis %1 lässt sich nicht lesen: %2").arg(APfad, datei.errorString()));
  if (datei.size() > kMaxDateiBytes)
    throw Exception(QStringLiteral("USt-IdNr.-Verzeichnis %1 ist größer als 64 MiB.").arg(APfad));
  const QByteArray bytes = datei.read(kMaxDateiBytes + 1);
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The decoder converts when its result is assigned to a QString. With auto the conversion would
  // be put off, and hasError would be asked too early.
  const QString text = utf8(bytes);
  if (utf8.hasError())
    throw Exception(QStringLiteral("USt-IdNr.-Verzeichnis %1 ist kein UTF-8-Text.").arg(APfad));
  const QVector<TUStIdEintrag> eintraege = UStIdVerzeichnisLesen(text);
  InTransaktion(ADb, [&] {
    // A file without entries is accepted and leaves the register empty, which Pruefen then reports
    // as not reachable.
    ADb.Exec(QStringLiteral("DELETE FROM kiv_ustid_verzeichnis"));
    // Prepared once and used again for each entry; Reset has to come before the next values are
    // bound.
    TAbfrage q(ADb.Handle(), QStringLiteral("INSERT INTO kiv_ustid_verzeichnis (ustid, name, adresse, gueltig) VALUES (?, ?, ?, ?)"));
    for (const TUStIdEintrag &e : eintraege) {
      q.Reset();
      q.BindAll({e.UStId, e.Name, e.Adresse, e.Gueltig ? 1 : 0});
      q.Exec();
    }
  });
  return int(eintraege.size());
}

void UStIdDiensteRegistrieren(const std::function<void(const char *, const char *, TUStIdHandler)> &ARegistrieren)
{
  ARegistrieren("UStIdService", "Pruefen", Pruefen);
  ARegistrieren("UStIdService", "Verlauf", Verlauf);
}

} // namespace kivServer
