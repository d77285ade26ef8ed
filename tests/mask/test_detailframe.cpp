// The detail frame itself: its form, the hooks of the unit, the sizes the record dialog asks for
// and the queued start focus.
#include "mask/uERPDetailFrame.h"

#include "controls/kivERP.Edit.h"
#include "core/uERPColumnDef.h"
#include "mask/kivERP.VerlaufChat.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The key is built from the type and the position, e.g. "edit" at 0, 40 gives the text "edit040".
// Two objects of the same type at the same place therefore get the same key, so callers vary Y
// where each object must be told apart.
TERPFieldLayout Obj(const QString &ATyp, float AX, float AY, float AW, float AH)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(ATyp + QString::number(AX) + QString::number(AY));
  f.ControlType = ATyp;
  f.X = AX;
  f.Y = AY;
  f.W = AW;
  f.H = AH;
  return f;
}

// A tab stop bound to AFeld, always at X 0 and 24 high. The tests place such fields 40 apart so
// that neither their areas nor their keys collide.
TERPFieldLayout Feld(const QString &AFeld, float AY)
{
  TERPFieldLayout f = Obj(QStringLiteral("edit"), 0, AY, 300, 24);
  f.Feld = AFeld;
  f.TabStopp = true;
  return f;
}

QVector<TERPColumnDef> SpaltenDetailframe(const QStringList &AKeys)
{
  QVector<TERPColumnDef> r;
  for (const QString &k : AKeys)
    r << ERPColumnDef(k, k, 100, true, QString());
  return r;
}

// One round may run a step that posts the next one, so the loop is turned three times. It does not
// wait for timers that are due later.
void WartenDetailframe()
{
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
}

}  // namespace

TEST(DetailFrame, FormUndFusszeile)
{
  QWidget fenster;
  fenster.resize(800, 500);
  // The window owns the frame and deletes it at the end of the test, so f must not be deleted
  // here.
  auto *f = new TFrameERPDetail(&fenster);
  f->setGeometry(0, 0, 800, 500);
  fenster.show();
  EXPECT_EQ(f->lblTitle->text(), QStringLiteral("Details"));
  // isHidden on a child reports its own hidden flag, so these checks do not depend on whether the
  // window is visible.
  EXPECT_TRUE(f->layHeader->isHidden());
  EXPECT_TRUE(f->lbSektionen->isHidden());
  EXPECT_EQ(f->sbContent->widget(), f->Inhalt());
  // Footer: 22 high at the bottom; its label fills it with 8 on each side, muted colour.
  EXPECT_EQ(f->layFussDetail->geometry(), QRect(0, 478, 800, 22));
  // The label's position is relative to the footer: 800 less 8 on each side leaves 784.
  EXPECT_EQ(f->lblFussDetail->geometry(), QRect(8, 0, 784, 22));
  EXPECT_EQ(f->lblFussDetail->palette().color(QPalette::WindowText).rgba(), ERPThemePalette().TextGedaempft);
  // The scroll area gets what the footer leaves: 500 - 22 = 478.
  EXPECT_EQ(f->sbContent->geometry(), QRect(0, 0, 800, 478));
  f->SetzeFussInfo(QStringLiteral("Geändert von Anna"));
  EXPECT_EQ(f->lblFussDetail->text(), QStringLiteral("Geändert von Anna"));
  // Nothing is built or cached before a record is shown.
  EXPECT_TRUE(f->EditorKeys().isEmpty());
  EXPECT_EQ(f->Nav(), nullptr);
  EXPECT_EQ(f->Kopf(), nullptr);
  EXPECT_FALSE(f->Bearbeitbar());
  EXPECT_TRUE(f->AktiveSektion().isEmpty());
}

TEST(DetailFrame, HooksSindAnfangsLeer)
{
  // The hooks are global and each check asks whether one is empty. The test therefore also depends
  // on other tests in the same program putting back the hooks they set.
  EXPECT_FALSE(ERPDetailSpaltenAuswahl);
  EXPECT_FALSE(ERPDetailEinstellungLesen);
  EXPECT_FALSE(ERPDetailEinstellungSchreiben);
  EXPECT_FALSE(ERPDetailTabellenLader);
  EXPECT_FALSE(ERPDetailStuecklisteLader);
  EXPECT_FALSE(ERPDetailDarfDesignen);
  EXPECT_FALSE(ERPDetailMailAnzeigen);
  EXPECT_FALSE(ERPDetailMailAnsichtBinden);
  EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt);
}

TEST(DetailFrame, DialogGroesse)
{
  struct Fall {
    const char *Name;
    TERPFieldLayoutArray Layout;
    QPointF Erwartet;
  };
  // The two spellings matter. If only the lower-case type counted, the second case would return
  // 1000 x 700 of d2 instead of 640 x 480 of d1.
  TERPFieldLayout d1 = Obj(QStringLiteral("Dialog"), 0, 0, 640, 480);
  TERPFieldLayout d2 = Obj(QStringLiteral("dialog"), 0, 0, 1000, 700);
  const Fall faelle[] = {
      {"ohne dialog", {Obj(QStringLiteral("edit"), 0, 0, 10, 10)}, QPointF(0, 0)},
      {"der erste zaehlt", {Obj(QStringLiteral("edit"), 0, 0, 10, 10), d1, d2}, QPointF(640, 480)},
      {"leer", {}, QPointF(0, 0)},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    TFrameERPDetail frame;
    frame.SetLayout(f.Layout);
    EXPECT_EQ(frame.DialogGroesse(), f.Erwartet);
  }
}

TEST(DetailFrame, DesignGroesse)
{
  // Only the width of the menu enters the result, 180; its height of 360 appears in none of the
  // expected sizes. With hiding switched on, a menu of one section adds nothing, while one of two
  // sections still adds its width.
  TERPFieldLayout menue = Obj(QStringLiteral("SektionsMenu"), 0, 0, 180, 360);
  TERPFieldLayout menueZwei = menue;
  menueZwei.Sektionen = QStringLiteral("A|B");
  TERPFieldLayout menueEins = menue;
  menueEins.Sektionen = QStringLiteral("A");
  // Client, section and dialog objects are made far larger than the rest, so that counting even
  // one of them by mistake would change the expected size.
  TERPFieldLayout client = Obj(QStringLiteral("edit"), 50, 50, 5000, 5000);
  client.Verankerung = QStringLiteral("CLIENT");
  TERPFieldLayout sektion = Obj(QStringLiteral("sektion"), 0, 0, 9000, 9000);
  TERPFieldLayout dialog = Obj(QStringLiteral("dialog"), 0, 0, 9000, 9000);
  // The extent is the furthest right and bottom edge, taken separately. Here a reaches 170 + 460 =
  // 630 across and 42 down, b reaches 120 across and 500 + 140 = 640 down, which gives 630 x 640.
  // With the menu it is 180 + 630 = 810 wide.
  TERPFieldLayout a = Obj(QStringLiteral("edit"), 170, 16, 460, 26);
  TERPFieldLayout b = Obj(QStringLiteral("memo"), 20, 500, 100, 140);
  struct Fall {
    const char *Name;
    TERPFieldLayoutArray Layout;
    bool Verbergen;
    QPointF Erwartet;
  };
  const Fall faelle[] = {
      {"nur Menue, verborgen, eine Sektion", {menueEins}, true, QPointF(0, 0)},
      {"nur Menue, verborgen, zwei Sektionen", {menueZwei}, true, QPointF(180, 0)},
      {"nur Menue, nicht verborgen", {menueEins}, false, QPointF(180, 0)},
      {"alles client", {client, client}, false, QPointF(0, 0)},
      {"client plus Menue", {client, menueZwei}, false, QPointF(180, 0)},
      {"Ausdehnung", {a, b, sektion, dialog, client}, false, QPointF(630, 640)},
      {"Ausdehnung plus Menue", {menueZwei, a, b}, true, QPointF(810, 640)},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    TFrameERPDetail frame;
    frame.SetMenueVerbergen(f.Verbergen);
    frame.SetLayout(f.Layout);
    EXPECT_EQ(frame.DesignGroesse(), f.Erwartet);
  }
}

// ---------------------------------------------------------------------------------------------
TEST(DetailFrame, StartfokusDesLetztenDialogobjekts)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailframe({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  TERPFieldLayout d1 = Obj(QStringLiteral("dialog"), 0, 0, 600, 400);
  d1.Optionen = QStringLiteral("a");
  TERPFieldLayout d2 = Obj(QStringLiteral("dialog"), 0, 0, 600, 400);
  // The last dialog decides the start field, unlike the dialog size, where the first one counts.
  // The blanks and the capital show that the name is trimmed and compared ignoring case.
  d2.Optionen = QStringLiteral("  C ");
  TFrameERPDetail f;
  f.resize(700, 500);
  f.SetModul(QStringLiteral("m"));
  f.SetBearbeitbar(true);
  f.SetLayout({d1, Feld(QStringLiteral("a"), 0), Feld(QStringLiteral("b"), 40), Feld(QStringLiteral("c"), 80), d2});
  f.ShowRecord(spalten, {});
  f.show();
  // hasFocus is true only inside the active window, so showing the frame is not enough for the
  // checks below.
  f.activateWindow();
  f.StartfokusSetzen();
  // Queued: nothing happens before the loop turns.
  EXPECT_FALSE(f.EditorControl(QStringLiteral("c"))->hasFocus());
  WartenDetailframe();
  EXPECT_TRUE(f.EditorControl(QStringLiteral("c"))->hasFocus());
}

TEST(DetailFrame, StartfokusOhneStartfeldNimmtDasErsteTabstoppFeld)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailframe({QStringLiteral("a"), QStringLiteral("b")});
  TERPFieldLayout a = Feld(QStringLiteral("a"), 0);
  a.TabStopp = false;  // not a tab stop: skipped by the fallback
  TFrameERPDetail f;
  f.resize(700, 500);
  f.SetBearbeitbar(true);
  f.SetLayout({a, Feld(QStringLiteral("b"), 40)});
  f.ShowRecord(spalten, {});
  f.show();
  f.activateWindow();
  f.StartfokusSetzen();
  WartenDetailframe();
  EXPECT_TRUE(f.EditorControl(QStringLiteral("b"))->hasFocus());
}

TEST(DetailFrame, StartfeldOhneFokusLaesstDenFokus)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailframe({QStringLiteral("a"), QStringLiteral("b")});
  TERPFieldLayout nurLesen = Feld(QStringLiteral("a"), 0);
  // The dialog names this field, but being read-only it takes no focus. A match is found all the
  // same, so the search for the first tab stop must not start.
  nurLesen.NurLesen = true;
  TERPFieldLayout dialog = Obj(QStringLiteral("dialog"), 0, 0, 600, 400);
  dialog.Optionen = QStringLiteral("a");
  TFrameERPDetail f;
  f.resize(700, 500);
  f.SetBearbeitbar(true);
  f.SetLayout({nurLesen, Feld(QStringLiteral("b"), 40), dialog});
  f.ShowRecord(spalten, {});
  f.show();
  f.activateWindow();
  QWidget *b = f.EditorControl(QStringLiteral("b"));
  // The focus is placed on b beforehand to show that the request leaves it where it was.
  b->setFocus();
  WartenDetailframe();
  ASSERT_TRUE(b->hasFocus());
  f.StartfokusSetzen();
  WartenDetailframe();
  EXPECT_TRUE(b->hasFocus()) << "the fallback applies only when no control matches the start field";
  EXPECT_FALSE(f.EditorControl(QStringLiteral("a"))->hasFocus());
}

TEST(DetailFrame, StartfokusNachDemFreigebenDesRahmens)
{
  // Held by pointer so that the frame can be destroyed while its queued steps are still pending.
  auto f = std::make_unique<TFrameERPDetail>();
  f->SetBearbeitbar(true);
  f->SetLayout({Feld(QStringLiteral("a"), 0)});
  f->ShowRecord(SpaltenDetailframe({QStringLiteral("a")}), {});
  f->show();
  f->StartfokusSetzen();
  // The second call leaves more than one request pending when the frame goes.
  f->StartfokusSetzen();
  f.reset();
  WartenDetailframe();  // the queued steps find the frame gone and do nothing
  SUCCEED();

  // A hidden frame takes no focus.
  TFrameERPDetail versteckt;
  versteckt.SetBearbeitbar(true);
  versteckt.SetLayout({Feld(QStringLiteral("a"), 0)});
  versteckt.ShowRecord(SpaltenDetailframe({QStringLiteral("a")}), {});
  // The field is an editable tab stop, so only the missing show() keeps the focus away.
  versteckt.StartfokusSetzen();
  WartenDetailframe();
  EXPECT_FALSE(versteckt.EditorControl(QStringLiteral("a"))->hasFocus());
}

TEST(DetailFrame, InitialisierungSetztDenGlyphLieferantenDesChats)
{
  // Cleared first, so that a provider found afterwards can only come from the initialisation.
  ERPVerlaufGlyphLader = nullptr;
  InitializeERPDetailFrame();
  ASSERT_TRUE(ERPVerlaufGlyphLader);
  EXPECT_TRUE(ERPVerlaufGlyphLader(QStringLiteral("gibt_es_nicht_xyz"), 16, 0xFF000000).isNull());
  // The provider is global; it is emptied again so that later tests do not inherit it.
  ERPVerlaufGlyphLader = nullptr;
}
