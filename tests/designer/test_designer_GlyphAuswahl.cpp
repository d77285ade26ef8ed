// The glyph picker: groups and search over the store's names, choosing tiles by mouse, own SVG
// source in the preview, the section map in and out (read back by Python's json), and cancel.
#include "kivDesignerHilfe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "common/kivModal.h"
#include "designer/uGlyphAuswahl.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

using namespace kivDesignerTest;

namespace {

struct TGlyphHooks {
  ~TGlyphHooks() { GlyphAuswahlAntwort = nullptr; }
};

const QString kGaSvg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                                      "<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" fill=\"#c00\"/></svg>");

QPoint GaKachelMitte(TfrmGlyphAuswahl *AD, const QString &AName)
{
  const QStringList namen = AD->KachelNamen();
  const int r = static_cast<int>(namen.indexOf(AName));
  EXPECT_GE(r, 0) << AName.toStdString();
  QListView *v = AD->Kacheln();
  v->scrollTo(v->model()->index(r, 0));
  return v->visualRect(v->model()->index(r, 0)).center();
}

} // namespace

TEST(DesignerGlyphAuswahl, GroupsTakeTheFirstMatchingKeyword)
{
  ASSERT_EQ(GlyphGruppen().size(), 11);
  struct Fall {
    const char *Name;
    int Gruppe;
  };
  const Fall faelle[] = {
      {"money_calculator", 1}, {"print_thin", 2},   {"Clipboard_Paste", 2}, {"emoji_add", 3},
      {"video_clip", 4},       {"pin_off", 5},      {"calendar", 6},        {"settings", 7},
      {"arrow_left", 8},       {"paint_brush", 9},  {"xyz_qqq", 10},        {"", 10},
      // A keyword inside a longer keyword is not a word of its own; elsewhere it still counts.
      {"archive_arrow_back", 2}, {"crown", 2},      {"dock_row", 2},        {"headphones", 4},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(GlyphGruppeVon(QString::fromUtf8(f.Name)), f.Gruppe) << f.Name;
}

TEST(DesignerGlyphAuswahl, SearchAndGroupsFillTheTilesAndTheHitCount)
{
  TfrmGlyphAuswahl d({});
  const QStringList alle = d.AlleNamen();
  if (alle.isEmpty())
    GTEST_SKIP() << "no glyph data in this build";
  // Sorted without regard to case and each name once.
  for (int i = 1; i < alle.size(); ++i)
    ASSERT_LT(alle.at(i - 1).compare(alle.at(i), Qt::CaseInsensitive), 0) << alle.at(i).toStdString();
  EXPECT_EQ(alle.size(), kivRibbon::AvailableGlyphNames().size());

  d.resize(1000, 660);
  d.Fuellen();
  EXPECT_EQ(d.KachelNamen().size(), std::min<qsizetype>(alle.size(), TfrmGlyphAuswahl::MaxKacheln));

  // Every name with "Alle" and no search: more than 600 hits, the first 600 as tiles.
  ASSERT_GT(alle.size(), TfrmGlyphAuswahl::MaxKacheln);
  EXPECT_EQ(d.Treffer()->text(), QStringLiteral("%1 Treffer (erste 600)").arg(alle.size()));
  EXPECT_EQ(d.KachelNamen(), alle.mid(0, 600));

  // The search is trimmed and ignores case; every arrow is in the arrow group.
  d.Filter()->setText(QStringLiteral("  ARROW "));
  QStringList pfeile;
  for (const QString &n : alle)
    if (n.contains(QStringLiteral("arrow"), Qt::CaseInsensitive))
      pfeile << n;
  ASSERT_FALSE(pfeile.isEmpty());
  EXPECT_EQ(d.Treffer()->text(), pfeile.size() > 600 ? QStringLiteral("%1 Treffer (erste 600)").arg(pfeile.size())
                                                     : QStringLiteral("%1 Treffer").arg(pfeile.size()));
  EXPECT_EQ(d.KachelNamen(), pfeile.mid(0, 600));
  EXPECT_EQ(d.Kacheln()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), pfeile.first());
  d.Gruppen()->setCurrentRow(8);
  for (const QString &k : d.KachelNamen())
    if (k.startsWith(QStringLiteral("arrow"), Qt::CaseInsensitive))
      EXPECT_EQ(GlyphGruppeVon(k), 8) << k.toStdString();
  EXPECT_TRUE(d.KachelNamen().contains(QStringLiteral("arrow_left")));

  // A search with more than 600 hits in "Alle" makes 600 tiles.
  d.Gruppen()->setCurrentRow(0);
  d.Filter()->setText(QStringLiteral("_"));
  int unterstrich = 0;
  for (const QString &n : alle)
    unterstrich += n.contains(QLatin1Char('_')) ? 1 : 0;
  ASSERT_GT(unterstrich, 600);
  EXPECT_EQ(d.Treffer()->text(), QStringLiteral("%1 Treffer (erste 600)").arg(unterstrich));
  EXPECT_EQ(d.KachelNamen().size(), 600);

  d.Filter()->setText(QStringLiteral("calendar"));
  d.Gruppen()->setCurrentRow(6);
  int kalender = 0;
  for (int i = 0; i < alle.size(); ++i)
    kalender += d.GruppeVon(i) == 6 && alle.at(i).contains(QStringLiteral("calendar"), Qt::CaseInsensitive) ? 1 : 0;
  ASSERT_GT(kalender, 0);
  EXPECT_EQ(d.Treffer()->text(), QStringLiteral("%1 Treffer").arg(kalender));
  EXPECT_EQ(d.KachelNamen().size(), kalender);

  // A group with a search nobody matches: no tiles, "0 Treffer".
  d.Filter()->setText(QStringLiteral("zz_keiner_zz"));
  EXPECT_EQ(d.Treffer()->text(), QStringLiteral("0 Treffer"));
  EXPECT_TRUE(d.KachelNamen().isEmpty());
}

TEST(DesignerGlyphAuswahl, SingleChoiceHighlightsTheCurrentGlyphAndTakesClicksAndSvg)
{
  TGlyphHooks hooks;
  if (!kivRibbon::GlyphExists(QStringLiteral("calendar")))
    GTEST_SKIP() << "no glyph data in this build";
  // Opening on "calendar": the search holds it and its tile is the highlighted one.
  QString filter, hervor, vorschau, caption;
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    filter = D->Filter()->text();
    hervor = D->HervorgehobeneKachel();
    vorschau = D->Vorschau()->Glyph();
    caption = D->VorschauName()->text();
    return false;
  };
  QString erg = QStringLiteral("bleibt nicht");
  EXPECT_FALSE(TfrmGlyphAuswahl::Auswaehlen(QStringLiteral("calendar"), erg));
  EXPECT_TRUE(erg.isEmpty());
  EXPECT_EQ(filter, QStringLiteral("calendar"));
  EXPECT_EQ(hervor.toLower(), QStringLiteral("calendar"));
  EXPECT_EQ(vorschau, QStringLiteral("calendar"));
  EXPECT_EQ(caption, QStringLiteral("calendar"));

  // Typed SVG shows in the preview; clearing the memo brings back the library glyph.
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    D->Tabs()->setCurrentWidget(D->TabSvg());
    D->Memo()->setPlainText(QStringLiteral("  ") + kGaSvg + QStringLiteral("\n"));
    EXPECT_EQ(D->Vorschau()->SvgText(), kGaSvg);
    EXPECT_EQ(D->VorschauName()->text(), QStringLiteral("eigener SVG-Code"));
    DesignerBild(D, QStringLiteral("inspektor/glyph-svg.png"));
    D->Memo()->setPlainText(QString());
    EXPECT_TRUE(D->Vorschau()->SvgText().isEmpty());
    EXPECT_EQ(D->Vorschau()->Glyph(), QStringLiteral("calendar"));
    D->Memo()->setPlainText(kGaSvg);
    return true;
  };
  EXPECT_TRUE(TfrmGlyphAuswahl::Auswaehlen(QStringLiteral("calendar"), erg));
  EXPECT_EQ(erg, kGaSvg);

  // An SVG value opens on the SVG tab; text that is neither SVG nor empty is ignored.
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    EXPECT_EQ(D->Tabs()->currentWidget(), D->TabSvg());
    EXPECT_EQ(D->VorschauName()->text(), QStringLiteral("eigener SVG-Code"));
    D->Memo()->setPlainText(QStringLiteral("kein svg"));
    return true;
  };
  EXPECT_TRUE(TfrmGlyphAuswahl::Auswaehlen(QStringLiteral("\n ") + kGaSvg, erg));
  EXPECT_TRUE(erg.isEmpty());

  // Through the designer's entry point with real mouse clicks: a click chooses and highlights,
  // a double click chooses and closes with OK.
  QString glyph = QStringLiteral("calendar");
  GlyphAuswahlAntwort = nullptr;
  kivTest::WennModal<TfrmGlyphAuswahl>([](TfrmGlyphAuswahl *D) {
    D->Filter()->setText(QStringLiteral("calendar"));
    QApplication::processEvents();
    const QStringList namen = D->KachelNamen();
    if (namen.size() < 2) {
      ADD_FAILURE() << "too few calendar glyphs";
      D->reject();
      return;
    }
    const QString zweite = namen.at(1);
    QTest::mouseClick(D->Kacheln()->viewport(), Qt::LeftButton, {}, GaKachelMitte(D, zweite));
    EXPECT_EQ(D->Auswahl(), zweite);
    EXPECT_EQ(D->HervorgehobeneKachel(), zweite);
    EXPECT_EQ(D->VorschauName()->text(), zweite);
    DesignerBild(D, QStringLiteral("inspektor/glyph-auswahl.png"));
    const QString erste = namen.at(0);
    const QPoint mitte = GaKachelMitte(D, erste);
    QTest::mouseClick(D->Kacheln()->viewport(), Qt::LeftButton, {}, mitte);
    QTest::mouseDClick(D->Kacheln()->viewport(), Qt::LeftButton, {}, mitte);
    if (D->isVisible()) {
      ADD_FAILURE() << "a double click did not close the picker";
      D->reject();
    }
  });
  EXPECT_TRUE(GlyphAuswaehlen(nullptr, glyph));
  EXPECT_NE(glyph, QStringLiteral("calendar"));
  EXPECT_TRUE(glyph.contains(QStringLiteral("calendar"), Qt::CaseInsensitive));

  // Escape cancels and leaves the value alone.
  kivTest::WennModal<TfrmGlyphAuswahl>([](TfrmGlyphAuswahl *D) { QTest::keyClick(D, Qt::Key_Escape); });
  const QString vorher = glyph;
  EXPECT_FALSE(GlyphAuswaehlen(nullptr, glyph));
  EXPECT_EQ(glyph, vorher);
}

TEST(DesignerGlyphAuswahl, SectionsModeEditsTheMapAndMarksSections)
{
  TGlyphHooks hooks;
  const QStringList sektionen = {QStringLiteral("Kopf"), QStringLiteral("Daten"), QStringLiteral("Fuß")};
  const QString eingabe = QStringLiteral("{\"Kopf\":\"calendar\",\"Daten\":\"") +
                          QString(kGaSvg).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QStringLiteral("\"}");
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    EXPECT_EQ(D->windowTitle(), QStringLiteral("Glyphe der Bereiche"));
    // The preselection ignores case; an SVG value opens the SVG tab.
    EXPECT_EQ(D->Bereiche()->currentText(), QStringLiteral("Daten  \u2022"));
    EXPECT_EQ(D->Bereiche()->itemText(0), QStringLiteral("Kopf  \u2022"));
    EXPECT_EQ(D->Bereiche()->itemText(2), QStringLiteral("Fuß"));
    EXPECT_EQ(D->Tabs()->currentWidget(), D->TabSvg());
    EXPECT_EQ(D->Memo()->toPlainText(), kGaSvg);
    EXPECT_EQ(D->VorschauName()->text(), QStringLiteral("Daten\neigener SVG-Code"));
    DesignerBild(D, QStringLiteral("inspektor/glyph-bereiche.png"));
    // "Standard-Glyph" removes the entry and its mark.
    QTest::mouseClick(D->findChild<QPushButton *>(QStringLiteral("btnStandard")), Qt::LeftButton);
    EXPECT_EQ(D->Bereiche()->itemText(1), QStringLiteral("Daten"));
    EXPECT_FALSE(D->Map().contains(QStringLiteral("Daten")));
    EXPECT_EQ(D->VorschauName()->text(), QStringLiteral("Daten\n(Standard-Glyph)"));
    // Switching to "Kopf" loads its library glyph on the library tab.
    D->Bereiche()->setCurrentIndex(0);
    EXPECT_EQ(D->Tabs()->currentWidget(), D->TabLib());
    EXPECT_EQ(D->Auswahl(), QStringLiteral("calendar"));
    D->StandardClick();
    D->Bereiche()->setCurrentIndex(2);
    D->KachelClick(QStringLiteral("home"));
    EXPECT_EQ(D->Bereiche()->itemText(2), QStringLiteral("Fuß  \u2022"));
    D->StandardClick();
    return true;
  };
  QString erg;
  // OK with no entries left gives the empty text.
  EXPECT_TRUE(TfrmGlyphAuswahl::SektionenBearbeiten(sektionen, eingabe, QStringLiteral("DATEN"), erg));
  EXPECT_TRUE(erg.isEmpty());

  // Cancel hands back the input; no sections returns false at once.
  GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *D) {
    D->KachelClick(QStringLiteral("home"));
    return false;
  };
  EXPECT_FALSE(TfrmGlyphAuswahl::SektionenBearbeiten(sektionen, eingabe, QString(), erg));
  EXPECT_EQ(erg, eingabe);
  GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *) -> bool {
    ADD_FAILURE() << "opened without sections";
    return true;
  };
  EXPECT_FALSE(TfrmGlyphAuswahl::SektionenBearbeiten({}, eingabe, QString(), erg));
  EXPECT_EQ(erg, eingabe);
}

TEST(DesignerGlyphAuswahl, HostileMapTextsStartFromAnEmptyMap)
{
  TGlyphHooks hooks;
  const QString tief = QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'));
  const QString faelle[] = {QStringLiteral("kein json"), QStringLiteral("[\"Kopf\"]"), QStringLiteral("\"Kopf\""),
                            QStringLiteral("{\"Kopf\":"), tief, QStringLiteral("{\"Kopf\":") + tief + '}'};
  for (const QString &f : faelle) {
    GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *D) {
      EXPECT_TRUE(D->Map().isEmpty());
      EXPECT_EQ(D->Bereiche()->itemText(0), QStringLiteral("Kopf"));
      return true;
    };
    QString erg;
    EXPECT_TRUE(TfrmGlyphAuswahl::SektionenBearbeiten({QStringLiteral("Kopf")}, f, QString(), erg)) << f.left(40).toStdString();
    EXPECT_TRUE(erg.isEmpty());
  }
  // Members that are no strings are read as their JSON text; names of unknown sections are kept.
  GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *D) {
    EXPECT_EQ(D->Map().value(QStringLiteral("Kopf")), QStringLiteral("12"));
    EXPECT_EQ(D->Map().value(QStringLiteral("Alt")), QStringLiteral("home"));
    return true;
  };
  QString erg;
  EXPECT_TRUE(TfrmGlyphAuswahl::SektionenBearbeiten({QStringLiteral("Kopf")}, QStringLiteral("{\"Kopf\":12,\"Alt\":\"home\"}"),
                                                    QString(), erg));
  EXPECT_EQ(erg, QStringLiteral("{\"Alt\":\"home\",\"Kopf\":\"12\"}"));
}

TEST(DesignerGlyphAuswahl, PythonJsonReadsEveryWrittenMap)
{
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import json")}) != 0)
    GTEST_SKIP() << "python3 is not installed";
  TGlyphHooks hooks;
  // Section names and values with quotes, backslashes, control characters, umlauts and a
  // character beyond the basic plane: all written as escapes, all read back unchanged.
  const QStringList sektionen = {QStringLiteral("Kopf \"A\""), QStringLiteral("Zeile\\2\t"), QStringLiteral("Fuß €"),
                                 QString::fromUtf8("Bild \xF0\x9F\x98\x80")};
  const QStringList werte = {QStringLiteral("calendar"), QStringLiteral("<svg><text>\"\\\u0001</text></svg>"),
                             QStringLiteral("home"), QStringLiteral("<svg>\u00e4\u0394\u20ac</svg>")};
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    for (int i = 0; i < sektionen.size(); ++i) {
      D->Bereiche()->setCurrentIndex(i);
      if (werte.at(i).startsWith('<'))
        D->Memo()->setPlainText(werte.at(i));
      else
        D->KachelClick(werte.at(i));
    }
    return true;
  };
  QString erg;
  ASSERT_TRUE(TfrmGlyphAuswahl::SektionenBearbeiten(sektionen, QString(), QString(), erg));
  for (const QChar c : erg)
    ASSERT_TRUE(c.unicode() >= 32 && c.unicode() < 127) << "not pure ASCII: " << erg.toStdString();

  QJsonObject erwartet;
  for (int i = 0; i < sektionen.size(); ++i)
    erwartet.insert(sektionen.at(i), werte.at(i));
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import json,sys\n"
                          "a=json.loads(sys.stdin.readline()); b=json.loads(sys.stdin.readline())\n"
                          "assert isinstance(a, dict), type(a)\n"
                          "assert all(isinstance(v, str) for v in a.values())\n"
                          "assert a == b, (a, b)\n"
                          "print(len(a))\n")});
  ASSERT_TRUE(p.waitForStarted());
  p.write(erg.toUtf8() + '\n' + QJsonDocument(erwartet).toJson(QJsonDocument::Compact) + '\n');
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished());
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("4"));
}
