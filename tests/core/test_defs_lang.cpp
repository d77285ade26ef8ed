// Every German text of the definition data that the program translates has its entries in the
// translation sources, in all three languages.
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

using Katalog = QMap<QString, nlohmann::ordered_json>;

// Merges all JSON files into one map keyed by the German text. If two files hold the same key, the
// one read later wins. A broken file is reported and skipped, so the others are still loaded.
Katalog LangDaten() {
  Katalog R;
  const QDir Dir(QString::fromUtf8(KIV_DEFS_LANG_DIR));
  for (const QString &Name : Dir.entryList({"*.json"}, QDir::Files)) {
    QFile F(Dir.filePath(Name));
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << qPrintable(Name);
    const QByteArray B = F.readAll();
    // The last argument turns exceptions off; a syntax error gives a discarded value instead,
    // which is tested below.
    const auto Doc = nlohmann::ordered_json::parse(B.constBegin(), B.constEnd(), nullptr, false);
    if (Doc.is_discarded() || !Doc.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << qPrintable(Name);
      continue;
    }
    for (auto It = Doc.begin(); It != Doc.end(); ++It) R.insert(QString::fromStdString(It.key()), It.value());
  }
  return R;
}

// Collects the format placeholders in order: "%d von %-5s" gives %d and %-5s. A percent sign
// followed by a blank or the end of the text is ordinary text.
QStringList Platzhalter(const QString &T) {
  QStringList R;
  static const QRegularExpression Re(QStringLiteral("%(%|-?\\d*(\\.\\d+)?[sdfgeuxnm])"));
  for (auto It = Re.globalMatch(T); It.hasNext();) R << It.next().captured(0);
  return R;
}

// Texts without an entry are collected for one summary at the end, whereas an incomplete entry
// fails at once. ASSERT_TRUE leaves this function, so the languages after a missing one are not
// looked at for that text.
void Pruefe(const Katalog &K, const QString &Text, QStringList &AFehlend) {
  if (Text.isEmpty()) return;
  const auto It = K.find(Text);
  if (It == K.end()) {
    AFehlend << Text;
    return;
  }
  for (const char *Sprache : {"en", "es", "fr"}) {
    const auto E = It->find(Sprache);
    ASSERT_TRUE(E != It->end() && E->is_string() && !E->get<std::string>().empty())
        << qPrintable(Text) << " " << Sprache;
    // Order counts as well as number, because arguments are filled in by position.
    EXPECT_EQ(Platzhalter(QString::fromStdString(E->get<std::string>())), Platzhalter(Text)) << qPrintable(Text);
  }
}

} // namespace

TEST(DefsLang, EveryDefinitionTextIsTranslated) {
  const Katalog K = LangDaten();
  QStringList Fehlend;
  for (int I = 0; I < ERPModulAnzahl(); ++I) {
    TERPModulDef D;
    ERPModulAn(I, D);
    if (D.Id.startsWith("x_")) continue;  // tables registered by other tests
    Pruefe(K, D.Caption, Fehlend);
    for (const TERPColumnDef &C : D.Columns) {
      Pruefe(K, C.Caption, Fehlend);
      // A group is a path, and each part between slashes needs a translation of its own.
      for (const QString &Teil : C.Gruppe.split('/')) Pruefe(K, Teil, Fehlend);
    }
  }
  for (const TERPMandantFeld &F : ERPMandantFelder()) {
    Pruefe(K, F.Caption, Fehlend);
    for (const QString &Teil : F.Sektion.split('/')) Pruefe(K, Teil, Fehlend);
    // The shown text of every worded combo choice, for an editor built from the table.
    if (F.Typ == "combo")
      for (const QString &Option : F.Optionen.split('|')) {
        const QString Anzeige = Option.section('=', -1);
        // Only choices with a lower-case letter count as words; a pure code such as EUR needs no
        // entry.
        if (std::any_of(Anzeige.begin(), Anzeige.end(), [](QChar C) { return C.isLower(); })) Pruefe(K, Anzeige, Fehlend);
      }
  }
  for (const TERPAusgabeFormat &F : ERPAusgabeFormate()) Pruefe(K, F.Name, Fehlend);
  for (const QString &E : ERPStuecklistenArten().split('|')) Pruefe(K, E.section('=', 1), Fehlend);
  QString Zuordnung, Arten;
  ERPPositionsarten("belegpositionen", Zuordnung, Arten);
  // Cuts the code off the front and the flags off the end: "A=Artikelposition:ps" becomes
  // "Artikelposition". Going by the last colon keeps a colon inside the name.
  for (const QString &E : Arten.split('|')) Pruefe(K, E.section('=', 1).section(':', 0, -2), Fehlend);
  // The same caption occurs in many modules; without this the count would be of uses, not of
  // texts.
  Fehlend.removeDuplicates();
  EXPECT_TRUE(Fehlend.isEmpty()) << Fehlend.size() << " texts without translation, first: "
                                 << qPrintable(Fehlend.mid(0, 20).join(" | "));
}
