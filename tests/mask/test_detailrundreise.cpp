// Round trips of the detail mask: every built-in module's default layout (plain, with a section
// menu, and with every field in one view) shows a generated record and gives every value back
// unchanged without raising an event; values typed through QTest come back in storage form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>

#include "DetailTestHilfe.h"
#include "kivServer.Datenbank.h"
#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSpeicherform.h"

using namespace kivTest;
using kivTest::TKivServer;

namespace {

// Drives the detail mask with generated records and compares what it collects with what went in.
// LayoutFuer prepares one of three layouts, the frame shows a record for it, and CollectValues is
// checked column by column, section by section where the layout has sections. Only the layout
// without sections goes on to Eintippen, which simulates input and returns the values to expect. A
// set of input kinds already tried is carried through all modules, so each kind is typed once per
// run. The second suite sends a customer through the data source to a server and reads single
// cells straight from its database.
class DetailRundreise : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ERPModuleRegistrieren(); }
};

// The numeric value matters: it is passed to SatzFuer as its last argument and printed in the
// failure trace, where 0, 1 and 2 stand for the enumerators in this order.
enum class TVariante { Standard, Sektionsmenu, AlleFelder };

TERPFieldLayoutArray LayoutFuer(const TERPModulDef &AModul, TVariante AVariante)
{
  TERPFieldLayoutArray layout = StandardLayout(AModul.Columns, AModul.Id);
  if (AVariante == TVariante::Sektionsmenu)
    LayoutMitSektionsmenu(layout);
  // With every section name cleared, no field is kept back for another section. The typing step
  // and its checks rely on this, as they reach for controls without switching sections.
  if (AVariante == TVariante::AlleFelder)
    for (TERPFieldLayout &f : layout)
      f.Sektion.clear();
  return layout;
}

// Types a new value into the first control of each kind and answers the expected stored values.
QHash<QString, QString> Eintippen(TFrameERPDetail &AFrame, QSet<QString> &AArten)
{
  QHash<QString, QString> erwartet;
  // Answers true only if neither this kind nor this key has been used, and claims the kind in the
  // same step. It therefore has to stand last in the conditions below: asked before the read-only
  // or enabled test, a locked control would use up its kind and no later one would be typed into.
  auto neu = [&](const QString &AArt, const QString &AKey) {
    if (AArten.contains(AArt) || erwartet.contains(AKey.toLower()))
      return false;
    AArten.insert(AArt);
    return true;
  };
  const QStringList keys = AFrame.EditorKeys();
  const QList<QWidget *> controls = AFrame.EditorControls();
  for (int i = 0; i < keys.size(); ++i) {
    const QString key = keys[i];
    if (AFrame.EditorIndex(key) != i)
      continue;  // CollectValues reads the first control of a key only
    const int spalte = AFrame.SpaltenIndex(key);
    const TERPColumnDef *def = spalte >= 0 ? &AFrame.Columns()[spalte] : nullptr;
    QWidget *c = controls[i];
    switch (ERPEditorArt(c)) {
    case TERPEditorArt::eaEdit: {
      auto *e = static_cast<QLineEdit *>(c);
      // A telephone field is passed over even when it is editable. The break leaves only the
      // switch, so the loop goes on with the next control.
      if (e->isReadOnly() || !e->isEnabled() || dynamic_cast<TKivERPTelefon *>(e))
        break;
      QString format;
      int32_t dez = -1;
      const bool zahl = ERPZahlTagLesen(ERPTagText(e), format, dez);
      const bool geheim = ERPSpalteGeheim(key, def);
      // The number format is part of the kind, so "zahl:currency" and "zahl:float" are each typed
      // once. A secret column counts as "geheim" whatever its tag says.
      const QString art = geheim ? QStringLiteral("geheim") : zahl ? QStringLiteral("zahl:") + format : QStringLiteral("edit");
      if (!neu(art, key))
        break;
      e->selectAll();
      const QString text = zahl ? QStringLiteral("1.234,5") : geheim ? QStringLiteral("Neues-Kennwort") : QStringLiteral("Neu ä|ß");
      Tippen(e, text);
      // A number is typed in German notation but expected in the invariant form for the format and
      // decimals read from the control's tag. Other text must come back exactly as typed, umlaut
      // and bar included.
      erwartet.insert(key.toLower(), zahl ? FormatNumberInvariant(text, format, dez) : text);
      break;
    }
    case TERPEditorArt::eaDatum: {
      auto *d = static_cast<TKivERPDatum *>(c);
      const bool utc = key.endsWith(QLatin1String("_utc"), Qt::CaseInsensitive);
      // The key's ending is tested before MitZeit, so a "_utc" column counts as its own kind and
      // not as "zeit".
      const QString art = utc ? QStringLiteral("utc") : d->MitZeit() ? QStringLiteral("zeit") : QStringLiteral("datum");
      if (!d->Bearbeitbar() || !neu(art, key))
        break;
      d->Edit()->selectAll();
      // A time none of the generated records holds (their stamps now read as local times), so
      // the typing is a change.
      Tippen(d->Edit(), d->MitZeit() ? QStringLiteral("2.3.2025 11:45") : QStringLiteral("2.3.2025"));
      QTest::keyClick(d->Edit(), Qt::Key_Return);
      // The UTC value is fixed at one hour behind the typed time, 11:45 becoming 10:45Z. That
      // holds where local time is UTC+1 on 2 March, as in Central Europe before summer time
      // starts.
      erwartet.insert(key.toLower(), utc ? QStringLiteral("2025-03-02T10:45:00.000Z")
                                         : d->MitZeit() ? QStringLiteral("2025-03-02T11:45:00") : QStringLiteral("2025-03-02"));
      break;
    }
    case TERPEditorArt::eaCheckBox: {
      auto *b = static_cast<QCheckBox *>(c);
      if (!b->isEnabled() || !neu(QStringLiteral("checkbox"), key))
        break;
      // Read before the key press because Space toggles the box: one that was checked must then be
      // stored as "nein".
      const bool vorher = b->isChecked();
      QTest::keyClick(b, Qt::Key_Space);
      erwartet.insert(key.toLower(), vorher ? QStringLiteral("nein") : QStringLiteral("ja"));
      break;
    }
    case TERPEditorArt::eaComboBox: {
      auto *box = static_cast<TKivERPComboBox *>(c);
      // With fewer than two entries no key press could move the selection, and the check for a
      // changed index would fail.
      if (!box->isEnabled() || box->count() < 2 || !neu(QStringLiteral("combo"), key))
        break;
      const int vorher = box->currentIndex();
      // Moves away from the nearer end so that the step always has a target: with two entries,
      // index 0 goes down to 1 and index 1 goes up to 0. With nothing selected (-1), Down is used
      // as well.
      QTest::keyClick(box, vorher <= 0 ? Qt::Key_Down : Qt::Key_Up);
      EXPECT_NE(box->currentIndex(), vorher) << key.toStdString();
      erwartet.insert(key.toLower(), box->Schluessel(box->currentIndex()));
      break;
    }
    case TERPEditorArt::eaTextfeld: {
      auto *t = static_cast<TKivERPTextfeld *>(c);
      auto *m = static_cast<QPlainTextEdit *>(t->Memo());
      if (m->isReadOnly() || !neu(QStringLiteral("memo"), key))
        break;
      m->moveCursor(QTextCursor::End);
      Tippen(m, QStringLiteral(" Ö|"));
      // The expectation is taken from the control itself, since the old text stays in front of the
      // addition. The check on the ending ties it to what was typed; without it, a lost input
      // would go unnoticed here.
      erwartet.insert(key.toLower(), t->Wert());
      EXPECT_TRUE(t->Wert().endsWith(QStringLiteral(" Ö|"))) << key.toStdString();
      break;
    }
    case TERPEditorArt::eaSuchfeld: {
      auto *s = static_cast<TKivERPSuchfeld *>(c);
      if (!s->Bearbeitbar() || !neu(QStringLiteral("lookup"), key))
        break;
      // The row is handed over directly instead of being searched for. Id, display text and value
      // all differ, so expecting "K-77" proves that the value is collected and not one of the
      // other two.
      TKivERPLookupZeile z;
      z.Id = QStringLiteral("17");
      z.Anzeige = QStringLiteral("Müller | Söhne");
      z.Wert = QStringLiteral("K-77");
      s->ZeileUebernehmen(z);
      erwartet.insert(key.toLower(), QStringLiteral("K-77"));
      break;
    }
    case TERPEditorArt::eaGtin: {
      auto *g = static_cast<TKivERPGtinFeld *>(c);
      if (g->Edit()->isReadOnly() || !neu(QStringLiteral("gtin"), key))
        break;
      g->Edit()->selectAll();
      // A valid GTIN-8: the first seven digits weighted 3 and 1 in turn give 27+6+9+8+15+0+21 =
      // 86, and 4 is missing to 90, which is the last digit.
      Tippen(g->Edit(), QStringLiteral("96385074"));
      QFocusEvent weg(QEvent::FocusOut, Qt::TabFocusReason);  // the field reports when it is left
      QApplication::sendEvent(g->Edit(), &weg);
      erwartet.insert(key.toLower(), QStringLiteral("96385074"));
      break;
    }
    default:
      break;
    }
  }
  // Keys are in lower case, so callers have to lower theirs before looking one up. A control that
  // was skipped has no entry, which the caller reads as "must be unchanged".
  return erwartet;
}

TEST_F(DetailRundreise, JedesModulGibtJedenWertUnveraendertUndOhneEreignisZurueck)
{
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  // An exact count: adding or removing a built-in module means changing this number, or the test
  // stops here.
  ASSERT_EQ(module.size(), 187);
  // Both sets live outside the module loop. Because getippt is kept, a later module types only
  // into kinds that no earlier one offered, and often into none.
  QSet<QString> typen, getippt;
  int gepruefteFelder = 0, getippteFelder = 0, zahlFelder = 0, geheimFelder = 0;
  for (const TERPModulDef &m : module) {
    SCOPED_TRACE(m.Id.toStdString());
    TZahlVorgaben vorgaben(m.Id, m.Columns);
    for (TVariante variante : {TVariante::Standard, TVariante::Sektionsmenu, TVariante::AlleFelder}) {
      SCOPED_TRACE(static_cast<int>(variante));
      const TERPFieldLayoutArray layout = LayoutFuer(m, variante);
      const TGenerierterSatz satz = SatzFuer(m.Id, m.Columns, layout, static_cast<int>(variante));
      TFrameERPDetail frame;
      frame.resize(1000, 700);
      frame.SetModul(m.Id);
      frame.SetBearbeitbar(true);
      frame.SetActiveRecordId(QStringLiteral("1"));
      frame.SetLayout(layout);
      // Attached after the layout is set but before the record is shown, so events raised by
      // showing and collecting are logged while those from building the mask are not.
      TEreignisProtokoll protokoll;
      protokoll.Anhaengen(frame);
      frame.ShowRecord(m.Columns, satz.Werte);

      const QStringList zurueck = frame.CollectValues();
      ASSERT_EQ(zurueck.size(), m.Columns.size());
      for (int i = 0; i < m.Columns.size(); ++i) {
        const TERPFieldLayout *f = ObjektVon(layout, m.Columns[i].Key);
        QWidget *c = frame.EditorControl(m.Columns[i].Key);
        if (c) {
          ++gepruefteFelder;
          typen.insert(f ? f->ControlType.toLower() : QString());
          if (f && !f->Zahlformat.isEmpty())
            ++zahlFelder;
        }
        // A column without a control keeps the record's value, a secret as well (the server
        // never answers one, so in practice that is the empty text).
        EXPECT_EQ(zurueck[i], c ? satz.Erwartet[i] : satz.Werte[i])
            << m.Columns[i].Key.toStdString() << " (" << (f ? f->ControlType.toStdString() : "-") << ")";
        if (c && ERPSpalteGeheim(m.Columns[i].Key, &m.Columns[i])) {
          ++geheimFelder;
          auto *e = qobject_cast<QLineEdit *>(c);
          ASSERT_NE(e, nullptr) << "a secret is only ever a masked edit";
          EXPECT_EQ(e->echoMode(), QLineEdit::Password);
          // Every string contains the empty one, so this check needs generated records that fill
          // their secret columns.
          EXPECT_FALSE(e->displayText().contains(satz.Werte[i]));
        }
      }
      EXPECT_TRUE(protokoll.Ereignisse.isEmpty()) << protokoll.Ereignisse.join(QLatin1Char(' ')).toStdString();
      EXPECT_EQ(protokoll.Geaendert, 0);
      // Collecting changes nothing: a second call gives the same.
      EXPECT_EQ(frame.CollectValues(), zurueck);
      // Every other section shows its part of the record and gives it back unchanged as well.
      if (variante != TVariante::AlleFelder)
        for (const QString &pfad : SektionenVon(layout)) {
          frame.SektionWaehlen(pfad);
          // Processes events until the section has become active, so the values are not collected
          // in the middle of a switch.
          QTRY_COMPARE(frame.AktiveSektion(), pfad);
          const QStringList wieder = frame.CollectValues();
          // The record is not shown again after the switch: the new section has to fill its
          // controls from what the frame already holds. Columns without a control in this section
          // are skipped.
          for (int i = 0; i < m.Columns.size(); ++i)
            if (frame.EditorControl(m.Columns[i].Key)) {
              ++gepruefteFelder;
              EXPECT_EQ(wieder[i], satz.Erwartet[i]) << pfad.toStdString() << " " << m.Columns[i].Key.toStdString();
            }
          EXPECT_TRUE(protokoll.Ereignisse.isEmpty()) << protokoll.Ereignisse.join(QLatin1Char(' ')).toStdString();
          EXPECT_EQ(protokoll.Geaendert, 0);
        }

      if (variante != TVariante::AlleFelder)
        continue;
      // The checks above ran on a frame that was not shown; it is made visible only for the
      // simulated key presses.
      frame.show();
      const QHash<QString, QString> erwartet = Eintippen(frame, getippt);
      const QStringList nachher = frame.CollectValues();
      for (int i = 0; i < m.Columns.size(); ++i) {
        const QString k = m.Columns[i].Key.toLower();
        if (erwartet.contains(k)) {
          ++getippteFelder;
          EXPECT_EQ(nachher[i], erwartet.value(k)) << k.toStdString();
          // The log holds the key as the layout spells it, while k is in lower case, so the
          // original spelling is fetched through the editor index first.
          EXPECT_TRUE(protokoll.Ereignisse.contains(frame.EditorKeys()[frame.EditorIndex(k)] + QStringLiteral(":onchange")))
              << k.toStdString();
        } else {
          // Columns nobody typed into must still equal the values collected before, which shows
          // that input in one field does not spill into another.
          EXPECT_EQ(nachher[i], zurueck[i]) << k.toStdString();
        }
      }
      // Only a lower bound, as one field may report several changes while its text is being typed.
      if (!erwartet.isEmpty())
        EXPECT_GE(protokoll.Geaendert, erwartet.size());
    }
  }
  // The generated records reach every kind of value control of the default layouts.
  // (No default layout places a VAT id: its column "vat_id" ends in "_id" without a relation.)
  for (const char *typ : {"edit", "memo", "checkbox", "lookup", "date", "gtin", "telefon", "combo",
                          "stuecklistenart", "belegausgabe"})
    EXPECT_TRUE(typen.contains(QLatin1String(typ))) << typ;
  for (const char *art : {"edit", "geheim", "zahl:currency", "zahl:float", "datum", "zeit", "utc", "checkbox", "combo",
                          "memo", "lookup", "gtin"})
    EXPECT_TRUE(getippt.contains(QLatin1String(art))) << art;
  // Lower limits keep the test from passing on empty masks, where the loops would have nothing to
  // compare. The 12 typed fields match the twelve kinds listed above, each typed once.
  EXPECT_GT(gepruefteFelder, 3000);
  EXPECT_GT(zahlFelder, 50);
  EXPECT_GT(geheimFelder, 2);
  EXPECT_GE(getippteFelder, 12);
}

} // namespace

// --- against the server -----------------------------------------------------------------------

namespace {

class DetailRundreiseE2e : public kivTest::TAngemeldeteSuite {
protected:
  // Reads one cell of the customer table directly, past the data source and the mask. The column
  // name is quoted into the statement because a placeholder can stand only for a value; the id is
  // bound. The fallback text keeps a missing result apart from an empty cell.
  static QString Gespeichert(const QString &ASpalte, const QString &AId)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(QStringLiteral("SELECT %1 FROM kunden WHERE id = ?").arg(kivServer::Quote(ASpalte)), {AId})
        .value_or(QStringLiteral("<keine Zeile>"));
  }
};

// A customer with a password, read through the data source, shown, collected and saved
// unchanged: it reads back cell for cell the same, and the stored password is untouched.
TEST_F(DetailRundreiseE2e, KundeMitKennwortUnveraendertGespeichert)
{
  TERPModulDef m;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), m));
  TZahlVorgaben vorgaben(m.Id, m.Columns);
  TERPFieldLayoutArray layout = StandardLayout(m.Columns, m.Id);
  for (TERPFieldLayout &f : layout)
    f.Sektion.clear();
  auto q = ERPDatenquelle(m.Id);
  // Positions are used across both lists: the password's index comes from the data source, but is
  // applied to values built from the module's columns.
  ASSERT_EQ(q->Spalten().size(), m.Columns.size());
  const int kennwort = q->Spalten().indexOf(QStringLiteral("password"));
  ASSERT_GE(kennwort, 0);

  TGenerierterSatz satz = SatzFuer(m.Id, m.Columns, layout, 0);
  satz.Werte[kennwort] = QStringLiteral("Kennwort-1");
  QString id;
  ASSERT_TRUE(q->Anlegen(satz.Werte, id));
  ASSERT_EQ(Gespeichert(QStringLiteral("password"), id), QStringLiteral("Kennwort-1"));

  TERPDatensatz gelesen;
  ASSERT_TRUE(q->Einzeln(id, gelesen));
  TFrameERPDetail frame;
  frame.resize(1000, 700);
  frame.SetModul(m.Id);
  frame.SetBearbeitbar(true);
  frame.SetActiveRecordId(id);
  frame.SetLayout(layout);
  frame.ShowRecord(m.Columns, gelesen.Zellen);
  ASSERT_NE(frame.EditorControl(QStringLiteral("password")), nullptr);
  const QStringList gesammelt = frame.CollectValues();
  ASSERT_TRUE(q->Speichern(id, gelesen.RowVersion, gesammelt));

  TERPDatensatz wieder;
  ASSERT_TRUE(q->Einzeln(id, wieder));
  ASSERT_EQ(wieder.Zellen.size(), gelesen.Zellen.size());
  int verglichen = 0;
  for (int i = 0; i < gelesen.Zellen.size(); ++i) {
    EXPECT_EQ(wieder.Zellen[i], gelesen.Zellen[i]) << m.Columns[i].Key.toStdString();
    // Two empty cells agree without proving much, so only filled ones count towards the minimum of
    // more than 100.
    if (!gelesen.Zellen[i].isEmpty())
      ++verglichen;
  }
  EXPECT_GT(verglichen, 100);
  // Saving raises the version by one even though no value changed, so the second save below passes
  // the version from the re-read record.
  EXPECT_EQ(wieder.RowVersion, gelesen.RowVersion + 1);
  EXPECT_EQ(Gespeichert(QStringLiteral("password"), id), QStringLiteral("Kennwort-1"));

  // A password typed into the mask replaces it; a changed date goes to the server as ISO.
  frame.ShowRecord(m.Columns, wieder.Zellen);
  auto *e = qobject_cast<QLineEdit *>(frame.EditorControl(QStringLiteral("password")));
  ASSERT_NE(e, nullptr);
  // Typed without selecting first, unlike the birthday below. The exact match with "Kennwort-2"
  // therefore relies on the field being empty after the record is shown.
  Tippen(e, QStringLiteral("Kennwort-2"));
  auto *geburtstag = dynamic_cast<TKivERPDatum *>(frame.EditorControl(QStringLiteral("birthday")));
  ASSERT_NE(geburtstag, nullptr);
  geburtstag->Edit()->selectAll();
  Tippen(geburtstag->Edit(), QStringLiteral("24.12.1990"));
  QTest::keyClick(geburtstag->Edit(), Qt::Key_Return);
  ASSERT_TRUE(q->Speichern(id, wieder.RowVersion, frame.CollectValues()));
  EXPECT_EQ(Gespeichert(QStringLiteral("password"), id), QStringLiteral("Kennwort-2"));
  EXPECT_EQ(Gespeichert(QStringLiteral("birthday"), id), QStringLiteral("1990-12-24"));
}

} // namespace
