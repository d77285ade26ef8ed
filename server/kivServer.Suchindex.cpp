#include "kivServer.Suchindex.h"

#include "kivServer.Datenbank.h"

#include <QCryptographicHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>

namespace kivServer {

namespace {

// The index rows: one per module row, the integer key stays stable under VACUUM.
const char *const kSuchZuordnung = "kiv_suchindex";
const char *const kSuchText = "kiv_suchtext";
// Modules whose insert trigger is paused by a bulk writer of this transaction.
const char *const kSuchPause = "kiv_suchindex_pause";
// Key ranges of index rows whose texts are still to be written (TSuchindexStapel::Spaeter). The
// keys are integer primary keys, which VACUUM keeps.
const char *const kSuchOffen = "kiv_suchindex_offen";

QString SuchTriggerName(const TModulSchema &AModul, const char *AArt)
{
  return Quote(QStringLiteral("kiv_such_%1_%2").arg(AModul.Id, QLatin1String(AArt)));
}

// The indexed text: the non-empty columns, each led by the unit separator, which no search text
// needs to span (hits are checked against the columns one by one anyway). Empty columns add
// nothing, so they cost no trigrams.
QString SuchTextAusdruck(const QStringList &ASpalten, const QString &AZeile)
{
  QStringList teile;
  for (const QString &s : ASpalten)
    teile << QStringLiteral("coalesce(char(31) || nullif(%1.%2, ''), '')").arg(AZeile, Quote(s));
  return teile.join(QStringLiteral(" || "));
}

QString SuchindexStempel()
{
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData("kiv-suchindex-4\n");
  for (const TModulSchema &m : ModulSchemas()) {
    const QStringList spalten = SuchSpalten(m);
    if (spalten.isEmpty())
      continue;
    h.addData(m.Id.toUtf8() + ':' + spalten.join(QLatin1Char(',')).toUtf8() + '\n');
  }
  return QString::fromLatin1(h.result().toHex());
}

void SuchindexEntfernen(TDatenbank &ADb)
{
  QStringList trigger;
  auto q = ADb.Abfrage(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kiv\\_such\\_%' ESCAPE '\\'"));
  while (q->Next())
    trigger << q->Text(0);
  q.reset();
  for (const QString &t : trigger)
    ADb.Exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(Quote(t)));
  ADb.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(kSuchText)));
  ADb.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(kSuchZuordnung)));
  ADb.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(kSuchPause)));
  ADb.Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(kSuchOffen)));
}

void SuchOffenAnlegen(TDatenbank &ADb)
{
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, modul TEXT NOT NULL, von INTEGER NOT NULL, bis INTEGER NOT NULL)")
               .arg(QLatin1String(kSuchOffen)));
}

// A JSON array of the texts, for json_each: quotes, backslashes and control characters escaped.
// Written straight into a buffer of the exact size: the bulk writers hand over tens of thousands
// of texts at once.
QString JsonTextListe(const QStringList &ATexte)
{
  // Brackets, a comma between texts, quotes around each.
  qsizetype laenge = 2 + std::max<qsizetype>(ATexte.size() - 1, 0);
  for (const QString &t : ATexte) {
    laenge += t.size() + 2;
    for (const QChar c : t)
      if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
        laenge += 1;
      else if (c.unicode() < 0x20)
        laenge += 5;
  }
  QString r(laenge, Qt::Uninitialized);
  QChar *z = r.data();
  *z++ = QLatin1Char('[');
  for (qsizetype i = 0; i < ATexte.size(); ++i) {
    if (i > 0)
      *z++ = QLatin1Char(',');
    *z++ = QLatin1Char('"');
    for (const QChar c : ATexte[i]) {
      if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
        *z++ = QLatin1Char('\\');
        *z++ = c;
      } else if (c.unicode() < 0x20) {
        static const char kHex[] = "0123456789abcdef";
        for (const char h : {'\\', 'u', '0', '0'})
          *z++ = QLatin1Char(h);
        *z++ = QLatin1Char(kHex[c.unicode() >> 4]);
        *z++ = QLatin1Char(kHex[c.unicode() & 15]);
      } else {
        *z++ = c;
      }
    }
    *z++ = QLatin1Char('"');
  }
  *z++ = QLatin1Char(']');
  Q_ASSERT(z == r.data() + r.size());
  return r;
}

QString SuchModulLiteral(const TModulSchema &AModul)
{
  return QStringLiteral("'%1'").arg(QString(AModul.Id).replace(QLatin1Char('\''), QStringLiteral("''")));
}

} // namespace

QStringList SuchSpalten(const TModulSchema &AModul)
{
  QStringList r;
  for (const QString &s : AModul.EigeneSpalten)
    if (!IstGeheimeSpalte(s))
      r << s;
  return r;
}

void SuchindexAnlegen(TDatenbank &ADb)
{
  const QString stempel = SuchindexStempel();
  const bool vorhanden = ADb.Wert(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {QLatin1String(kSuchText)}).has_value();
  if (vorhanden && ADb.Wert(QStringLiteral("SELECT value FROM kiv_meta WHERE key = 'suchindex'")).value_or(QString()) == stempel) {
    // Rows left pending when the server last stopped are indexed now.
    SuchOffenAnlegen(ADb);
    SuchindexNachholen(ADb);
    return;
  }
  SuchindexEntfernen(ADb);
  // A rebuilt index holds every row: nothing is pending.
  SuchOffenAnlegen(ADb);
  ADb.Exec(QStringLiteral("CREATE TABLE %1 (rowid INTEGER PRIMARY KEY, modul TEXT NOT NULL, satz_id TEXT NOT NULL,"
                          " UNIQUE (modul, satz_id))")
               .arg(QLatin1String(kSuchZuordnung)));
  // Case folded by the tokenizer; hits are checked with LIKE afterwards, so the result is
  // exactly what a scan with LIKE finds. The index keeps only which rows hold a trigram, not
  // where (detail = none): a search asks for rows holding all of its trigrams, a few more
  // candidates than the phrase would give, which the LIKE check drops, while writing a row
  // costs about a third less.
  ADb.Exec(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(text, tokenize = 'trigram', detail = none, columnsize = 0)")
               .arg(QLatin1String(kSuchText)));
  ADb.Exec(QStringLiteral("CREATE TABLE %1 (modul TEXT PRIMARY KEY NOT NULL)").arg(QLatin1String(kSuchPause)));
  for (const TModulSchema &m : ModulSchemas()) {
    const QStringList spalten = SuchSpalten(m);
    if (spalten.isEmpty())
      continue;
    const QString tabelle = Quote(m.Id);
    const QString modul = SuchModulLiteral(m);
    const QString schluessel = QStringLiteral("(SELECT rowid FROM %1 WHERE modul = %2 AND satz_id = %3.id)").arg(QLatin1String(kSuchZuordnung), modul);
    QStringList spaltenListe;
    for (const QString &s : spalten)
      spaltenListe << Quote(s);
    // A row replacing another of the same id (REPLACE without recursive triggers fires no delete
    // trigger) keeps its index row and gets its text anew. No conflict clause here: the outer
    // statement's clause would override it and give the index row a new key.
    ADb.Exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2"
                            " WHEN NOT EXISTS (SELECT 1 FROM %8 WHERE modul = %4) BEGIN"
                            " INSERT INTO %3 (modul, satz_id) SELECT %4, new.id WHERE NOT EXISTS"
                            " (SELECT 1 FROM %3 WHERE modul = %4 AND satz_id = new.id);"
                            " DELETE FROM %5 WHERE rowid = %6;"
                            " INSERT INTO %5 (rowid, text) VALUES (%6, %7); END")
                 .arg(SuchTriggerName(m, "ai"), tabelle, QLatin1String(kSuchZuordnung), modul, QLatin1String(kSuchText),
                      schluessel.arg(QStringLiteral("new")), SuchTextAusdruck(spalten, QStringLiteral("new")),
                      QLatin1String(kSuchPause)));
    ADb.Exec(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN"
                            " DELETE FROM %3 WHERE rowid = %4;"
                            " DELETE FROM %5 WHERE modul = %6 AND satz_id = old.id; END")
                 .arg(SuchTriggerName(m, "ad"), tabelle, QLatin1String(kSuchText), schluessel.arg(QStringLiteral("old")),
                      QLatin1String(kSuchZuordnung), modul));
    ADb.Exec(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF id, %2 ON %3 BEGIN"
                            " UPDATE %4 SET satz_id = new.id WHERE modul = %5 AND satz_id = old.id;"
                            " UPDATE %6 SET text = %7 WHERE rowid = %8; END")
                 .arg(SuchTriggerName(m, "au"), spaltenListe.join(QStringLiteral(", ")), tabelle, QLatin1String(kSuchZuordnung),
                      modul, QLatin1String(kSuchText), SuchTextAusdruck(spalten, QStringLiteral("new")),
                      schluessel.arg(QStringLiteral("new"))));
    // Rows written before the index existed.
    ADb.Exec(QStringLiteral("INSERT INTO %1 (modul, satz_id) SELECT %2, id FROM %3").arg(QLatin1String(kSuchZuordnung), modul, tabelle));
    ADb.Exec(QStringLiteral("INSERT INTO %1 (rowid, text) SELECT i.rowid, %2 FROM %3 t JOIN %4 i ON i.modul = %5 AND i.satz_id = t.id")
                 .arg(QLatin1String(kSuchText), SuchTextAusdruck(spalten, QStringLiteral("t")), tabelle,
                      QLatin1String(kSuchZuordnung), modul));
  }
  ADb.Exec(QStringLiteral("INSERT OR REPLACE INTO kiv_meta (key, value) VALUES ('suchindex', ?)"), {stempel});
}

qlonglong SuchindexNachholen(TDatenbank &ADb, qlonglong AMax)
{
  struct TOffen {
    qlonglong Id, Von, Bis;
    QString Modul;
  };
  QVector<TOffen> offen;
  {
    auto q = ADb.Abfrage(QStringLiteral("SELECT id, von, bis, modul FROM %1 ORDER BY id").arg(QLatin1String(kSuchOffen)));
    while (q->Next())
      offen.append({q->Text(0).toLongLong(), q->Text(1).toLongLong(), q->Text(2).toLongLong(), q->Text(3)});
  }
  qlonglong rest = 0, budget = AMax;
  for (const TOffen &o : std::as_const(offen)) {
    qlonglong bis = o.Bis;
    if (AMax > 0) {
      if (budget <= 0) {
        rest += o.Bis - o.Von + 1;
        continue;
      }
      bis = std::min(o.Bis, o.Von + budget - 1);
      budget -= bis - o.Von + 1;
    }
    const TModulSchema *m = ModulSchema(o.Modul);
    const QStringList spalten = m ? SuchSpalten(*m) : QStringList();
    // Keys of the range that belong to another module, or whose row was written again through
    // the trigger meanwhile (it has its text), are left alone; rows deleted meanwhile took their
    // key rows with them. In key order the texts append to the index.
    if (!spalten.isEmpty())
      ADb.Exec(QStringLiteral("INSERT INTO %1 (rowid, text) SELECT i.rowid, %2 FROM %3 i CROSS JOIN %4 t ON t.id = i.satz_id"
                              " WHERE i.rowid BETWEEN ?1 AND ?2 AND i.modul = ?3"
                              " AND i.rowid NOT IN (SELECT rowid FROM %1 WHERE rowid BETWEEN ?1 AND ?2) ORDER BY i.rowid")
                   .arg(QLatin1String(kSuchText), SuchTextAusdruck(spalten, QStringLiteral("t")), QLatin1String(kSuchZuordnung), Quote(m->Id)),
               {o.Von, bis, o.Modul});
    if (bis >= o.Bis) {
      ADb.Exec(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(kSuchOffen)), {o.Id});
    } else {
      ADb.Exec(QStringLiteral("UPDATE %1 SET von = ? WHERE id = ?").arg(QLatin1String(kSuchOffen)), {bis + 1, o.Id});
      rest += o.Bis - bis;
    }
  }
  return rest;
}

TSuchindexStapel::TSuchindexStapel(TDatenbank &ADb, const TModulSchema &AModul, const QStringList &ASpalten, TArt AArt)
    : FDb(ADb), FModul(AModul), FArt(AArt)
{
  const QStringList spalten = SuchSpalten(FModul);
  if (spalten.isEmpty())
    return;
  for (const QString &s : spalten)
    FTextSpalten << int(ASpalten.indexOf(s));
  FDb.Exec(QStringLiteral("INSERT OR IGNORE INTO %1 (modul) VALUES (?)").arg(QLatin1String(kSuchPause)), {FModul.Id});
  FOffen = true;
}

TSuchindexStapel::~TSuchindexStapel()
{
  // Only reached with the marker still set when the writer failed; its transaction is rolled
  // back then, but a caller that catches and goes on must not keep a paused index.
  try {
    MarkeEntfernen();
  } catch (...) {
  }
}

void TSuchindexStapel::MarkeEntfernen()
{
  if (!FOffen)
    return;
  FOffen = false;
  FDb.Exec(QStringLiteral("DELETE FROM %1 WHERE modul = ?").arg(QLatin1String(kSuchPause)), {FModul.Id});
}

void TSuchindexStapel::Neu(const QString &AId, const QStringList &AWerte)
{
  if (!FOffen)
    return;
  if (FArt == TArt::Spaeter) {
    FNeu.append({AId, QString()});
    return;
  }
  // The trigger's text (SuchTextAusdruck): each non-empty column led by the unit separator.
  qsizetype laenge = 0;
  for (const int i : std::as_const(FTextSpalten))
    if (i >= 0 && i < AWerte.size() && !AWerte[i].isEmpty())
      laenge += 1 + AWerte[i].size();
  QString text;
  text.reserve(laenge);
  for (const int i : std::as_const(FTextSpalten))
    if (i >= 0 && i < AWerte.size() && !AWerte[i].isEmpty()) {
      text += QChar(31);
      text += AWerte[i];
    }
  FNeu.append({AId, text});
}

void TSuchindexStapel::Abschliessen(const QStringList &AIds)
{
  if (!FOffen)
    return;
  MarkeEntfernen();
  QStringList nachIds = AIds;
  if (!FNeu.isEmpty() && !NeueSchreiben())
    for (const auto &n : std::as_const(FNeu))
      nachIds << n.first;
  FNeu.clear();
  if (!nachIds.isEmpty())
    NachIdsSchreiben(nachIds);
}

// Index rows with keys after the highest one, their texts under the same keys: no row is looked
// up. False when an id was indexed already (or given twice); its rows then go the way of ids.
bool TSuchindexStapel::NeueSchreiben()
{
  // In id order the index rows append to both B-trees of the key table.
  // Writers that insert in key order hand the rows over in that order already.
  const auto kleiner = [](const auto &a, const auto &b) { return a.first < b.first; };
  if (!std::is_sorted(FNeu.cbegin(), FNeu.cend(), kleiner))
    std::sort(FNeu.begin(), FNeu.end(), kleiner);
  QStringList ids;
  ids.reserve(FNeu.size());
  for (const auto &n : std::as_const(FNeu))
    ids << n.first;
  const QString zuordnung = QLatin1String(kSuchZuordnung);
  const qlonglong erster = FDb.Wert(QStringLiteral("SELECT coalesce(max(rowid), 0) + 1 FROM %1").arg(zuordnung)).value().toLongLong();
  FDb.Exec(QStringLiteral("INSERT OR IGNORE INTO %1 (rowid, modul, satz_id) SELECT ? + key, ?, value FROM json_each(?)").arg(zuordnung),
           {erster, FModul.Id, JsonTextListe(ids)});
  if (FDb.Aenderungen() != ids.size())
    return false;
  if (FArt == TArt::Spaeter) {
    FDb.Exec(QStringLiteral("INSERT INTO %1 (modul, von, bis) VALUES (?, ?, ?)").arg(QLatin1String(kSuchOffen)),
             {FModul.Id, erster, erster + qlonglong(ids.size()) - 1});
    return true;
  }
  QStringList texte;
  texte.reserve(FNeu.size());
  for (const auto &n : std::as_const(FNeu))
    texte << n.second;
  FDb.Exec(QStringLiteral("INSERT INTO %1 (rowid, text) SELECT ? + key, value FROM json_each(?)").arg(QLatin1String(kSuchText)),
           {erster, JsonTextListe(texte)});
  return true;
}

void TSuchindexStapel::NachIdsSchreiben(const QStringList &AIds)
{
  // The ids travel as one bound JSON array. Index rows are added in key order and their texts
  // written in index-row order: both then append to their B-trees instead of splitting pages.
  const QString liste = JsonTextListe(AIds);
  const QString zuordnung = QLatin1String(kSuchZuordnung);
  FDb.Exec(QStringLiteral("INSERT OR IGNORE INTO %1 (modul, satz_id) SELECT ?, value FROM json_each(?) ORDER BY value").arg(zuordnung),
           {FModul.Id, liste});
  const bool alleNeu = FDb.Aenderungen() == AIds.size();
  // Rows written again under an id the index knew (REPLACE) lose their old text first.
  if (!alleNeu)
    FDb.Exec(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT i.rowid FROM json_each(?) j CROSS JOIN %2 i ON i.modul = ? AND i.satz_id = j.value)")
                 .arg(QLatin1String(kSuchText), zuordnung),
             {liste, FModul.Id});
  // DISTINCT: an id given twice gets one text.
  FDb.Exec(QStringLiteral("INSERT INTO %1 (rowid, text) SELECT i.rowid, %2 FROM (SELECT DISTINCT value FROM json_each(?)) j CROSS JOIN %3 i"
                          " ON i.modul = ? AND i.satz_id = j.value CROSS JOIN %4 t ON t.id = j.value ORDER BY i.rowid")
               .arg(QLatin1String(kSuchText), SuchTextAusdruck(SuchSpalten(FModul), QStringLiteral("t")), zuordnung, Quote(FModul.Id)),
           {liste, FModul.Id});
}

TSuchindexOhneTrigger::TSuchindexOhneTrigger(TDatenbank &ADb, const QString &ATabelle) : FDb(ADb)
{
  // Statements prepared while the setting differs are prepared anew by SQLite, so no statement
  // runs with or without trigger code by mistake.
  int an = 0;
  sqlite3_db_config(FDb.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &an);
  if (!an)
    return;
  const bool fremde = FDb.Wert(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?"
                                              " AND name NOT LIKE 'kiv\\_such\\_%' ESCAPE '\\' LIMIT 1"),
                               {ATabelle})
                          .has_value();
  if (fremde)
    return;
  sqlite3_db_config(FDb.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  FAktiv = true;
}

TSuchindexOhneTrigger::~TSuchindexOhneTrigger()
{
  if (FAktiv)
    sqlite3_db_config(FDb.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

QString SuchindexAusdruck(const QString &AText)
{
  // Trigrams need three characters (code points, not UTF-16 units). Each distinct trigram of the
  // text is one quoted term, all of them required; the index keeps no positions to ask for them
  // in a row.
  const QList<uint> z = AText.toUcs4();
  if (z.size() < 3)
    return {};
  QStringList terme;
  QSet<QString> gesehen;
  for (qsizetype i = 0; i + 3 <= z.size(); ++i) {
    // A control character (a NUL ends the query text inside FTS5) makes no term: the candidates
    // only grow by it, and the LIKE conditions still decide.
    if (z[i] < 0x20 || z[i + 1] < 0x20 || z[i + 2] < 0x20 || z[i] == 0x7f || z[i + 1] == 0x7f || z[i + 2] == 0x7f)
      continue;
    QString g = QString::fromUcs4(reinterpret_cast<const char32_t *>(z.constData() + i), 3);
    if (gesehen.contains(g))
      continue;
    gesehen.insert(g);
    terme << QLatin1Char('"') + g.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
  }
  return terme.join(QLatin1Char(' '));
}

} // namespace kivServer
