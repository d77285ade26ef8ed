// The sending dialog without a server: the clean file name of the server's name, reading the
// answer of "Erzeugen" strictly, files that never overwrite, and the dialog built from an info.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "documents/uERPBelegAusgabeDialog.h"
#include "platform/os/Paths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace kivBelege;

namespace {

// Each row sends one server name through ERPBelegDateiname and compares the whole result. Only the
// last path part survives, with the backslash counting as a separator too, so
// "C:\\temp\\..\\r.xml" ends as "r.xml". The flag, not the old ending, decides the extension:
// "x.exe" becomes "x.pdf". If nothing usable remains, "Beleg" stands in.
TEST(BelegAusgabe, SaubereDateinamen)
{
  // The control character row is written as two literals because a hex escape takes every hex
  // digit that follows; joined up, the "b" of "b.pdf" would become part of the escape.
  struct {
    const char *Name;
    bool Xml;
    const char *Erwartet;
  } const faelle[] = {
      {"../../.bashrc", false, "bashrc.pdf"}, {"a/b.pdf", false, "b.pdf"},       {"x.exe", false, "x.pdf"},
      {"", false, "Beleg.pdf"},               {"RE2026.XML", true, "RE2026.xml"}, {"C:\\temp\\..\\r.xml", true, "r.xml"},
      {"a\x01\x1f" "b.pdf", false, "ab.pdf"}, {"...", true, "Beleg.xml"},        {"x..y.pdf", false, "xy.pdf"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(ERPBelegDateiname(QString::fromLatin1(f.Name), f.Xml), QLatin1String(f.Erwartet)) << f.Name;
  // The limit applies to the whole returned name: 300 letters come back as 120 characters.
  EXPECT_EQ(ERPBelegDateiname(QString(300, QLatin1Char('z')), false).size(), 120);
}

// The return value sorts the answers: 1 is a file, 0 a refusal by the server, -1 an accepted
// answer without data, -2 an unreadable one. All calls share the same output variables, so the
// checks also show that nothing is left over from the call before, such as "a.xml" giving way to
// the default name.
TEST(BelegAusgabe, ErzeugenStrengGelesen)
{
  QString name, hinweise, meldung;
  QByteArray daten;
  EXPECT_EQ(ERPErzeugenLesen(QStringLiteral(R"({"ok":true,"name":"a.xml","daten":"PGE+PC9hPg==","hinweise":"h"})"), name, daten, hinweise, meldung), 1);
  EXPECT_EQ(daten, QByteArray("<a></a>"));
  EXPECT_EQ(hinweise, QStringLiteral("h"));
  EXPECT_EQ(ERPErzeugenLesen(QStringLiteral(R"({"ok":true,"daten":""})"), name, daten, hinweise, meldung), -1); // nothing, no message
  EXPECT_EQ(name, QStringLiteral("Beleg.pdf"));
  EXPECT_TRUE(meldung.isEmpty());
  // The star is not a Base64 character. A lenient decoder would skip it and deliver "<a></a>"
  // again, so the answer has to be refused as a whole and the data left empty.
  EXPECT_EQ(ERPErzeugenLesen(QStringLiteral(R"({"ok":true,"daten":"PGE+*PC9hPg=="})"), name, daten, hinweise, meldung), -2);
  EXPECT_EQ(meldung, QStringLiteral("Keine lesbare Antwort des Servers."));
  EXPECT_TRUE(daten.isEmpty());
  EXPECT_EQ(ERPErzeugenLesen(QStringLiteral(R"({"ok":false})"), name, daten, hinweise, meldung), 0);
  EXPECT_EQ(meldung, QStringLiteral("Erzeugen fehlgeschlagen."));
  // Valid JSON is not enough; an array in place of the object counts as unreadable.
  EXPECT_EQ(ERPErzeugenLesen(QStringLiteral("[]"), name, daten, hinweise, meldung), -2);
}

// Both names clean up to "x.pdf", so the second call has to move on to "x (2).pdf", and reading
// the first file back shows its bytes untouched.
TEST(BelegAusgabe, AblegenUeberschreibtNie)
{
  const QString a = ERPBelegDateiAblegen(QStringLiteral("../x.pdf"), false, "eins");
  const QString b = ERPBelegDateiAblegen(QStringLiteral("x.pdf"), false, "zwei");
  EXPECT_EQ(QFileInfo(a).fileName(), QStringLiteral("x.pdf"));
  EXPECT_EQ(QFileInfo(b).fileName(), QStringLiteral("x (2).pdf"));
  EXPECT_EQ(QFileInfo(a).absolutePath(), ProgramTempFolder() + QStringLiteral("/belege"));
  QFile fa(a);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  EXPECT_EQ(fa.readAll(), QByteArray("eins"));
  // The mask drops the file type bits and leaves the permissions: the folder is open to its owner
  // only.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(a).absolutePath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file left behind would shift the numbering, and the next run would no longer get plain
  // "x.pdf" from its first call.
  QFile::remove(a);
  QFile::remove(b);
}

TEST(BelegAusgabe, DialogAusDerInfo)
{
  kivTest::TBoxen boxen;
  // The format is chosen by id, not by position: 7 is the second entry. The customer's 99 matches
  // no entry, so the dialog can only show the bare number.
  const auto info = TERPJsonLesen::Lesen(QStringLiteral(
      R"({"belegart_name":"Rechnung","nummer":"RE1","kunde":"K1","name":"Berg","format":7,"format_kunde":99,"leitweg":"991-1",)"
      R"("an":"  ","relay":false,"formate":[{"id":1,"name":"PDF per E-Mail"},{"id":7,"name":"XRechnung (CII) per E-Mail","erechnung":true}],)"
      R"("pruefung":{"ok":true,"befunde":"keine"}})"));
  ASSERT_TRUE(info);
  TERPBelegAusgabeDialog d(QStringLiteral("re1"), info->Wurzel());
  EXPECT_EQ(d.size(), QSize(760, 640));
  EXPECT_EQ(d.Kopf()->text(), QStringLiteral("Rechnung RE1  -  K1 Berg"));
  EXPECT_EQ(d.Versand()->text(), QStringLiteral("Noch nicht elektronisch versendet."));
  EXPECT_EQ(d.FormatId(), 7);
  EXPECT_EQ(d.Vorgabe()->text(), QStringLiteral("Einstellung beim Kunden: 99    Leitweg-ID: 991-1"));
  EXPECT_EQ(d.PruefStatus()->text(), QStringLiteral("✓ E-Rechnung gültig (EN 16931)"));
  EXPECT_FALSE(d.KnopfSenden()->isEnabled()); // no relay
  d.Senden();                                  // blanks only: refused before any server call
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral("Bitte eine E-Mail-Adresse angeben."));
  d.Format()->setCurrentIndex(0); // no electronic invoice: no server call either
  EXPECT_EQ(d.PruefStatus()->text(), QStringLiteral("Keine E-Rechnung - der Beleg wird als PDF ausgegeben."));
  // The folder is created first because saving an image does not create it. The picture is for
  // looking at; no check depends on it.
  QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
  d.grab().save((QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/ausgabe_dialog.png")));

  // With almost every key missing, the dialog still has to build: no formats to choose, and 0 as
  // the format id.
  const auto ohne = TERPJsonLesen::Lesen(QStringLiteral(R"({"nummer":"X"})"));
  TERPBelegAusgabeDialog d2(QStringLiteral("x"), ohne->Wurzel());
  EXPECT_EQ(d2.Format()->count(), 0);
  EXPECT_EQ(d2.FormatId(), 0);

  // No setting at the customer (0) names the format the server then takes, never a bare "0".
  const auto keine = TERPJsonLesen::Lesen(QStringLiteral(
      R"({"nummer":"RE2","format":1,"format_kunde":0,"formate":[{"id":1,"name":"PDF per E-Mail"},{"id":7,"name":"XRechnung (CII) per E-Mail"}]})"));
  TERPBelegAusgabeDialog d3(QStringLiteral("re2"), keine->Wurzel());
  EXPECT_EQ(d3.Vorgabe()->text(), QStringLiteral("Einstellung beim Kunden: keine - es gilt die Vorgabe PDF per E-Mail"));
}

} // namespace
