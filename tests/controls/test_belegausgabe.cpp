/*
 * Checks a control that holds one row per code, with a format combo and an e-mail edit, and reads
 * and writes all rows as one JSON object. Rows at their default are left out of the object, and
 * members without a row are carried along, so a row added later can take its value from them. User
 * input and Setzen report changes through OnWertGeaendert; SetText stays silent but sets the value
 * against which the next change is compared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"

namespace {

// Options are split at "|" and empty parts are skipped. The key before "=" is trimmed, but the
// text after it keeps its spaces: "druck = Papier" gives key "druck" and text " Papier". Without
// "=" the part itself is the key.
const QString kFormate = QStringLiteral("1=Druck|2=PDF per E-Mail||druck = Papier|XRechnung");

struct Feld {
  TKivERPBelegausgabe B;
  int Meldungen = 0;
  Feld()
  {
    // Set before the rows are added, so a report from ZeileHinzufuegen would be counted too; the
    // tests expect none.
    B.OnWertGeaendert = [this](QObject *) { ++Meldungen; };
    B.ZeileHinzufuegen(u"R"_qs, u"Rechnung"_qs, kFormate);
    B.ZeileHinzufuegen(u"A"_qs, u"Angebot"_qs, kFormate);
  }
};

TEST(Belegausgabe, FormatOptionen)
{
  Feld f;
  const TKivERPBelegausgabeZeile *z = f.B.Zeile(u"r"_qs);
  ASSERT_TRUE(z);
  ASSERT_EQ(z->Format->count(), 4);
  EXPECT_EQ(z->Format->Schluessel(0), u"1");
  EXPECT_EQ(z->Format->itemText(1), u"PDF per E-Mail");
  EXPECT_EQ(z->Format->Schluessel(2), u"druck");
  EXPECT_EQ(z->Format->itemText(2), u" Papier");
  EXPECT_EQ(z->Format->Schluessel(3), u"XRechnung");
  EXPECT_EQ(z->Format->currentIndex(), 0);
  // A code that differs only in case adds nothing.
  f.B.ZeileHinzufuegen(u"a"_qs, u"Noch ein Angebot"_qs, kFormate);
  EXPECT_EQ(f.B.ZeilenAnzahl(), 2);
  EXPECT_EQ(f.B.height(), 2 * 30 + 22 + 2);
}

TEST(Belegausgabe, AllesAufVorgabeIstLeer)
{
  Feld f;
  EXPECT_EQ(f.B.Text(), QString());
  // The default key with a blank address equals the untouched row, so there is neither output nor
  // a report.
  f.B.Setzen(u"R"_qs, u"1"_qs, u"  "_qs);
  EXPECT_EQ(f.B.Text(), QString());
  EXPECT_EQ(f.Meldungen, 0);
}

TEST(Belegausgabe, RundreiseMitFremdenMitgliedern)
{
  Feld f;
  const QString ein = QStringLiteral(
      R"({"X":{"format":7},"A":{"format":"5","email":"b\u00FCro@example.org"},"version":2,"R":{"format":"Druck","email":null},"liste":[1,{"a":null}]})");
  // A comes before R here but is written after it, because rows are written in the order they were
  // added. The null address counts as none, and "5" comes back as the number 5.
  f.B.SetText(ein);
  EXPECT_EQ(f.Meldungen, 0);
  // A key that is no option shows as an extra option, selected.
  EXPECT_EQ(f.B.FormatVon(u"A"_qs), u"5");
  EXPECT_EQ(f.B.Zeile(u"A"_qs)->Format->currentText(), u"Format 5 (unbekannt)");
  EXPECT_EQ(f.B.EmailVon(u"A"_qs), u"büro@example.org");
  EXPECT_EQ(f.B.FormatVon(u"R"_qs), u"druck");  // the option's own key, found without regard to case
  // Foreign members first, in their order; then the rows; numbers as numbers, non-ASCII escaped.
  EXPECT_EQ(f.B.Text(), QStringLiteral(R"({"X":{"format":7},"version":2,"liste":[1,{"a":null}],"R":{"format":"druck"},)"
                                       R"("A":{"format":5,"email":"b\u00FCro@example.org"}})"));
  // Read back the same.
  Feld g;
  g.B.SetText(f.B.Text());
  EXPECT_EQ(g.B.Text(), f.B.Text());
  // Keys 5 and "5" read the same.
  g.B.SetText(QStringLiteral(R"({"A":{"format":5}})"));
  EXPECT_EQ(g.B.FormatVon(u"A"_qs), u"5");
  // Four options plus one unknown key. g had already read a 5 from the earlier text, so the extra
  // option does not pile up.
  EXPECT_EQ(g.B.Zeile(u"A"_qs)->Format->count(), 5);
}

TEST(Belegausgabe, NutzerAenderungenMeldenEinmal)
{
  Feld f;
  f.B.SetText(QStringLiteral(R"({"R":{"format":2}})"));
  const TKivERPBelegausgabeZeile *r = f.B.Zeile(u"R"_qs);
  QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"ä"_qs);
  QApplication::sendEvent(r->Email, &umlaut);
  QTest::keyClicks(r->Email, u"@x.de"_qs);
  EXPECT_EQ(f.Meldungen, 6);  // one report per typed character, each a new text
  EXPECT_EQ(f.B.Text(), QStringLiteral(R"({"R":{"format":2,"email":"\u00E4@x.de"}})"));
  // The index is still 1, so this activation changes nothing and is not reported. Moving to index
  // 0 and activating it then counts once, from 6 to 7.
  emit r->Format->activated(0);
  r->Format->setCurrentIndex(0);
  emit r->Format->activated(0);
  EXPECT_EQ(f.Meldungen, 7);
  f.B.Setzen(u"A"_qs, u"druck"_qs, u"a@b.c"_qs);
  EXPECT_EQ(f.Meldungen, 8);
  // Format 1 is the default for R but is still written, because the row has an address.
  EXPECT_EQ(f.B.Text(), QStringLiteral(R"({"R":{"format":1,"email":"\u00E4@x.de"},"A":{"format":"druck","email":"a@b.c"}})"));
  f.B.Setzen(u"Q"_qs, u"1"_qs, u"x"_qs);  // no such row
  EXPECT_EQ(f.Meldungen, 8);
}

TEST(Belegausgabe, KeinObjektLaesstAllesAufVorgabe)
{
  std::string tief(2000, '[');
  tief += std::string(2000, ']');
  for (const QString &text : {u"kein json"_qs, u"[1,2]"_qs, u"\"R\""_qs, QString::fromStdString(tief),
                              QStringLiteral("{\"R\":") + QString::fromStdString(tief) + u"}"_qs}) {
    Feld f;
    // Moves R off its default first, so that falling back to "1" shows SetText resetting the row.
    f.B.Setzen(u"R"_qs, u"2"_qs, QString());
    f.Meldungen = 0;
    f.B.SetText(text);
    EXPECT_EQ(f.B.FormatVon(u"R"_qs), u"1") << text.left(40).toStdString();
    EXPECT_EQ(f.B.Text(), QString());
    EXPECT_EQ(f.Meldungen, 0);
    // Stored as the last value: a user change is reported against it.
    f.B.Setzen(u"R"_qs, u"1"_qs, QString());
    EXPECT_EQ(f.Meldungen, 1);
  }
}

TEST(Belegausgabe, EinsamesSurrogatBleibtGueltigesJson)
{
  Feld f;
  // A surrogate without its partner has no valid UTF-8 form; the output must still parse and, as
  // the loop checks, be pure ASCII.
  f.B.SetText(u"{\"R\":{\"format\":1,\"email\":\"x"_qs + QChar(0xD800) + u"y\"}}"_qs);
  const QString t = f.B.Text();
  EXPECT_TRUE(JsonTryParse(t).has_value()) << t.toStdString();
  for (QChar c : t)
    EXPECT_LT(c.unicode(), 128);
}

TEST(Belegausgabe, NeueZeileUebernimmtDenLetztenWert)
{
  TKivERPBelegausgabe b;
  b.SetText(QStringLiteral(R"({"L":{"format":2,"email":"l@x.de"}})"));
  EXPECT_EQ(b.Text(), QStringLiteral(R"({"L":{"format":2,"email":"l@x.de"}})"));  // carried as a foreign member
  b.ZeileHinzufuegen(u"L"_qs, u"Lieferschein"_qs, kFormate);
  EXPECT_EQ(b.FormatVon(u"L"_qs), u"2");
  EXPECT_EQ(b.EmailVon(u"L"_qs), u"l@x.de");
  // The member now belongs to the row, so it is written once and not also as a foreign member.
  EXPECT_EQ(b.Text(), QStringLiteral(R"({"L":{"format":2,"email":"l@x.de"}})"));
  b.ZeilenLeeren();
  EXPECT_EQ(b.ZeilenAnzahl(), 0);
  EXPECT_EQ(b.FormatVon(u"L"_qs), QString());
}

TEST(Belegausgabe, BreitenHinweisUndBearbeitbar)
{
  Feld f;
  // Widths below the minimum are raised: 10 becomes 40 here and 80 for the format column, and
  // header and combo follow.
  f.B.SetBreiteBelegart(10);
  f.B.SetBreiteFormat(10);
  EXPECT_EQ(f.B.BreiteBelegart(), 40);
  EXPECT_EQ(f.B.BreiteFormat(), 80);
  EXPECT_EQ(f.B.KopfLabels()[0]->width(), 40);
  EXPECT_EQ(f.B.Zeile(u"R"_qs)->Format->width(), 80);
  EXPECT_EQ(f.B.KopfLabels()[2]->text(), u"E-Mail-Adresse (leer = Adresse des Kunden)");

  f.B.SetHinweis(u"E-Rechnungen gehen an die hinterlegte Adresse."_qs);
  EXPECT_TRUE(f.B.HinweisLabel()->isVisibleTo(&f.B));
  EXPECT_EQ(f.B.minimumHeight(), 2 * 30 + 22 + 40);
  // A blank note counts as none: the minimum height falls from 122 to 82, while the height already
  // reached stays.
  f.B.SetHinweis(u"  "_qs);
  EXPECT_FALSE(f.B.HinweisLabel()->isVisibleTo(&f.B));
  EXPECT_EQ(f.B.minimumHeight(), 2 * 30 + 22);
  EXPECT_GE(f.B.height(), 2 * 30 + 22 + 40 + 2);  // never shrinks

  f.B.SetBearbeitbar(false);
  EXPECT_FALSE(f.B.Zeile(u"R"_qs)->Format->isEnabled());
  EXPECT_TRUE(f.B.Zeile(u"R"_qs)->Email->isReadOnly());
  f.B.ZeileHinzufuegen(u"G"_qs, u"Gutschrift"_qs, kFormate);
  EXPECT_FALSE(f.B.Zeile(u"G"_qs)->Format->isEnabled());

  TKivERPThemePalette p;
  p.TextGedaempft = 0xFF123456;
  f.B.ERPThemeAnwenden(p);
  EXPECT_EQ(f.B.KopfLabels()[1]->palette().color(QPalette::WindowText).rgba(), 0xFF123456u);
}

}  // namespace

TEST(Belegausgabe, KopfUndHinweisIn11PixelnPassenInDieBreite)
{
  // The headers measured in points came out a third larger and the third one pushed the control
  // past its 760 pixels; in pixels the three fit the row beside the two columns.
  Feld f;
  f.B.SetHinweis(u"E-Rechnungen gehen an die hinterlegte Adresse."_qs);
  f.B.show();
  QApplication::processEvents();
  const QList<QLabel *> kopf = f.B.KopfLabels();
  for (QLabel *l : kopf) {
    EXPECT_EQ(l->font().pixelSize(), 11) << l->text().toStdString();
    EXPECT_TRUE(l->font().bold());
  }
  EXPECT_EQ(f.B.HinweisLabel()->font().pixelSize(), 11);
  EXPECT_EQ(f.B.width(), 760);
  // The space left for the third column: 760 - 170 - 6 - 330 - 6 = 248 pixels.
  const int rest = 760 - 170 - 6 - 330 - 6;
  EXPECT_LE(kopf[2]->sizeHint().width(), rest);
  EXPECT_GE(kopf[2]->width(), kopf[2]->sizeHint().width());  // not cut
  // right() is the last pixel inside the label, so one that ends at the 760 pixel edge gives 759.
  EXPECT_EQ(kopf[2]->geometry().right(), 759);
}
