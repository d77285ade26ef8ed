// The main window's backstage pages "Optionen" and "Info" and what their choices do: the language
// stored per computer with the restart offer, the design per user, the telephony action while
// the telephony unit is missing, and the theme applied to the whole window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "common/kivModal.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPRessourcen.h"
#include "core/uERPSprache.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.BackstageSection.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uERPVersion.h"
#include "shell/uMain.h"

#include "common/kivBeendenSicherung.h"

using namespace kivRibbon;

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

// Counts its close requests.
class TBackstageFenster : public TfrmMain {
public:
  int Geschlossen = 0;

protected:
  void closeEvent(QCloseEvent *AEvent) override
  {
    ++Geschlossen;
    TfrmMain::closeEvent(AEvent);
  }
};

void PumpenMainBackstage()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(10);
  }
}

TKivRibbonBackstageAction *Aktion(TfrmMain &W, const char *AName)
{
  return dynamic_cast<TKivRibbonBackstageAction *>(W.Backstage()->findChild<QWidget *>(QLatin1String(AName)));
}

// Chooses an item of a combo as the user does: the drop-down reports it.
void Waehlen(QComboBox *ACombo, int AIndex)
{
  ACombo->setCurrentIndex(AIndex);
  emit ACombo->activated(AIndex);
}

class Backstage : public ::testing::Test {
protected:
  void SetUp() override
  {
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    ERPSpracheSpeichern(QString());
    ERPEinstellungenLaden();
    ERPEinstellungSetzen(QStringLiteral("ui.style"), QString());
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ERPTapiEinstellungen = nullptr;
    ERPTapiLog = nullptr;
    ERPTapiStopp = nullptr;
    ERPCrmThemeAnwenden = nullptr;
    ERPServerUrl.clear();
    ERPSpracheSpeichern(QString());
    ThemeSetzen(ThemeHell, false);
    // The stored design must not reach the next suite's windows.
    FinalizeUERPConnectionEinstellungen();
    QFile::remove(ERPEinstellungsDatei());
  }

  // Choosing a new language closes the window for the restart, which starts the shut-down.
  kivTest::TBeendenSicherung FBeenden;
};

TEST_F(Backstage, OptionenUndInfoWerdenBeimErzeugenGebaut)
{
  ERPServerUrl = QStringLiteral("https://erp.example.test:8443/");
  TBackstageFenster w;
  PumpenMainBackstage();
  const QList<TKivRibbonBackstageSection *> sektionen = w.Backstage()->Sections();
  ASSERT_EQ(sektionen.size(), 2);
  EXPECT_EQ(sektionen[0]->Caption(), QStringLiteral("Optionen"));
  EXPECT_EQ(sektionen[0]->Glyph(), QStringLiteral("settings"));
  EXPECT_EQ(sektionen[1]->Caption(), QStringLiteral("Info"));
  EXPECT_EQ(sektionen[1]->Glyph(), QStringLiteral("info"));
  auto *kopf = sektionen[1]->findChild<QLabel *>(QStringLiteral("Ueberschrift"));
  ASSERT_NE(kopf, nullptr);
  EXPECT_EQ(kopf->text(), QStringLiteral("kivERP"));

  // The language combo sits where the page puts it; the design combo has the three themes.
  TKivERPComboBox *sprache = w.SprachAuswahl();
  ASSERT_NE(sprache, nullptr);
  EXPECT_EQ(sprache->parentWidget(), sektionen[0]);
  EXPECT_EQ(sprache->geometry(), QRect(190, 170, 280, 26));
  QComboBox *design = w.DesignAuswahl();
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(design->geometry(), QRect(190, 208, 280, 26));
  ASSERT_EQ(design->count(), 3);
  EXPECT_EQ(design->itemText(0), QStringLiteral("Automatisch (wie das System)"));
  EXPECT_EQ(design->itemText(1), QStringLiteral("Hell"));
  EXPECT_EQ(design->itemText(2), QStringLiteral("Dunkel"));

  // The two actions; telephony is disabled with the common hint while its unit is missing.
  TKivRibbonBackstageAction *tasten = Aktion(w, "aktTastenbelegung");
  TKivRibbonBackstageAction *telefonie = Aktion(w, "aktTelefonie");
  ASSERT_NE(tasten, nullptr);
  ASSERT_NE(telefonie, nullptr);
  EXPECT_EQ(tasten->geometry(), QRect(28, 260, 720, 80));
  EXPECT_EQ(tasten->Heading(), QStringLiteral("Tastenbelegung..."));
  EXPECT_EQ(tasten->Glyph(), QStringLiteral("keyboard"));
  EXPECT_TRUE(tasten->isEnabled());
  EXPECT_EQ(telefonie->geometry(), QRect(28, 352, 720, 80));
  EXPECT_EQ(telefonie->Caption(), QStringLiteral("Telefonie (TAPI)..."));
  EXPECT_EQ(telefonie->Glyph(), QStringLiteral("call"));
  EXPECT_FALSE(telefonie->isEnabled());
  EXPECT_EQ(telefonie->toolTip(), ERPInVorbereitungText(QStringLiteral("Telefonie (TAPI)...")));

  // "Info": the version and the server of the window's creation, which a later change does not reach.
  ASSERT_NE(w.InfoVersion(), nullptr);
  EXPECT_EQ(w.InfoVersion()->text(), QStringLiteral("kivERP ") + ProgrammVersion());
  EXPECT_EQ(w.InfoVersion()->geometry(), QRect(224, 172, 640, 24));
  EXPECT_EQ(w.InfoServer()->text(), QStringLiteral("https://erp.example.test:8443/"));
  EXPECT_EQ(w.InfoServer()->geometry(), QRect(224, 206, 640, 24));
  EXPECT_EQ(w.InfoServer()->textFormat(), Qt::PlainText);
  ERPServerUrl = QStringLiteral("https://anderer.example.test/");
  w.ThemeWaehlen(ThemeDunkel, false);
  EXPECT_EQ(w.InfoServer()->text(), QStringLiteral("https://erp.example.test:8443/"));

  // A filled telephony unit enables the action.
  ERPTapiEinstellungen = [] { return false; };
  TBackstageFenster mitTelefonie;
  EXPECT_TRUE(Aktion(mitTelefonie, "aktTelefonie")->isEnabled());
  EXPECT_TRUE(Aktion(mitTelefonie, "aktTelefonie")->toolTip().isEmpty());
}

TEST_F(Backstage, OhneSprachbibliothekSystemspracheUndDieEingebauteSprache)
{
  // The test program has no language library beside it: only German is built in.
  ASSERT_FALSE(ERPLibLaden(ERPSlotSprachen));
  struct TFall {
    const char *Gespeichert;
    int Gewaehlt;
  };
  // Nothing stored, the built-in language in any case, a language no longer offered.
  for (const TFall f : {TFall{"", 0}, TFall{"DE", 1}, TFall{"it", 0}}) {
    ERPSpracheSpeichern(QLatin1String(f.Gespeichert));
    TBackstageFenster w;
    TKivERPComboBox *c = w.SprachAuswahl();
    ASSERT_EQ(c->count(), 2);
    EXPECT_EQ(c->itemText(0), QStringLiteral("Systemsprache"));
    EXPECT_EQ(c->itemText(1), QStringLiteral("Deutsch"));
    EXPECT_EQ(w.SprachKennungen(), (QStringList{QString(), QStringLiteral("de")}));
    EXPECT_EQ(c->currentIndex(), f.Gewaehlt) << f.Gespeichert;
  }
}

TEST_F(Backstage, SpracheWaehlenSpeichertFragtUndStartetNeu)
{
  QStringList fragen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    fragen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
  };
  ERPSpracheSpeichern(QStringLiteral("de"));
  TBackstageFenster w;
  w.show();
  PumpenMainBackstage();
  TKivERPComboBox *c = w.SprachAuswahl();
  ASSERT_EQ(c->currentIndex(), 1);

  // The stored language again: nothing asked, nothing stored.
  ERPLokalWertSetzen(QStringLiteral("ui.sprache"), QStringLiteral("DE"));
  Waehlen(c, 1);
  EXPECT_TRUE(fragen.isEmpty());
  EXPECT_EQ(ERPLokalWert(QStringLiteral("ui.sprache")), QStringLiteral("DE"));
  EXPECT_EQ(w.Geschlossen, 0);

  // "Systemsprache" stores the empty code, asks, and "Neu starten" (the recorded answer is yes)
  // closes the window with the restart requested.
  Waehlen(c, 0);
  EXPECT_EQ(ERPLokalWert(QStringLiteral("ui.sprache")), QString());
  ASSERT_EQ(fragen.size(), 1);
  EXPECT_EQ(fragen[0], QStringLiteral("frage|Sprache|Die Sprache wird nach einem Neustart von kivERP übernommen. Jetzt neu starten?"));
  EXPECT_TRUE(w.NeustartNachEnde());
  EXPECT_EQ(w.Geschlossen, 1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Backstage, SpaeterLaesstDasProgrammLaufenUndDieWahlGespeichert)
{
  ERPSpracheSpeichern(QStringLiteral("de"));
  TBackstageFenster w;
  w.show();
  PumpenMainBackstage();
  QStringList knoepfe;
  kivTest::WennModal<QDialog>([&](QDialog *D) {
    QAbstractButton *spaeter = nullptr;
    for (QAbstractButton *b : D->findChildren<QAbstractButton *>()) {
      knoepfe << b->text();
      if (b->text() == QStringLiteral("Später"))
        spaeter = b;
    }
    ASSERT_NE(spaeter, nullptr);
    spaeter->click();
  });
  Waehlen(w.SprachAuswahl(), 0);
  EXPECT_TRUE(knoepfe.contains(QStringLiteral("Neu starten"))) << knoepfe.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(w.NeustartNachEnde());
  EXPECT_EQ(w.Geschlossen, 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(ERPLokalWert(QStringLiteral("ui.sprache")), QString());
}

TEST_F(Backstage, DesignAuswahlUndThemeWaehlen)
{
  int crm = 0;
  ERPCrmThemeAnwenden = [&] { ++crm; };
  TBackstageFenster w;
  PumpenMainBackstage();
  EXPECT_EQ(crm, 1) << "the window's creation applies the stored theme";
  crm = 0;
  QComboBox *d = w.DesignAuswahl();

  // At start-up the theme is applied without storing anything.
  w.ThemeWaehlen(ThemeHaus, false);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QString());
  EXPECT_EQ(AktivesTheme(), ThemeHaus);
  EXPECT_EQ(d->currentIndex(), 1) << "the house style shows as \"Hell\"";
  EXPECT_EQ(crm, 1) << "an open CRM window takes the theme too";

  // Choosing "Hell" leaves the house style for the light theme and stores it.
  Waehlen(d, 1);
  EXPECT_EQ(AktivesTheme(), ThemeHell);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("hell"));
  EXPECT_EQ(crm, 2);
  // The item of the active theme again does nothing.
  ERPEinstellungSetzen(QStringLiteral("ui.style"), QString());
  Waehlen(d, 1);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QString());
  EXPECT_EQ(crm, 2);
  Waehlen(d, 2);
  EXPECT_EQ(AktivesTheme(), ThemeDunkel);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("dunkel"));
  EXPECT_TRUE(IstDunkel());
}

TEST_F(Backstage, TelefonieOeffnetDieEinstellungenUndStartetDenMonitorNurNachOk)
{
  QStringList protokoll;
  ERPTapiLog = [&](const QString &AZeile) { protokoll << AZeile; };
  int stopps = 0;
  ERPTapiStopp = [&] { ++stopps; };
  bool ok = false;
  int dialoge = 0;
  ERPTapiEinstellungen = [&] {
    ++dialoge;
    return ok;
  };
  TBackstageFenster w;
  PumpenMainBackstage();
  TKivRibbonBackstageAction *telefonie = Aktion(w, "aktTelefonie");
  ASSERT_NE(telefonie, nullptr);
  w.Ribbon()->ToggleBackstage();
  ASSERT_FALSE(w.Backstage()->isHidden());

  telefonie->OnClick(telefonie);
  EXPECT_TRUE(w.Backstage()->isHidden());
  EXPECT_EQ(dialoge, 1);
  EXPECT_TRUE(protokoll.isEmpty()) << "cancelled: the monitor stays as it is";

  ok = true;
  telefonie->OnClick(telefonie);
  EXPECT_EQ(dialoge, 2);
  ASSERT_EQ(protokoll.size(), 1);
  EXPECT_TRUE(protokoll[0].startsWith(QStringLiteral("TapiStarten: "))) << protokoll[0].toStdString();
  EXPECT_EQ(stopps, 1);

  // Without the unit the click only tells so.
  ERPTapiEinstellungen = nullptr;
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &, const QString &AText) { boxen << AArt + QLatin1Char('|') + AText; };
  w.TelefonieClick(telefonie);
  EXPECT_EQ(boxen, QStringList{QStringLiteral("info|") + ERPInVorbereitungText(QStringLiteral("Telefonie (TAPI)..."))});
  EXPECT_EQ(protokoll.size(), 1);
}

TEST_F(Backstage, BilderDerSeitenOptionenUndInfo)
{
  ERPServerUrl = QStringLiteral("https://127.0.0.1:8443/");
  for (const int theme : {ThemeHell, ThemeDunkel}) {
    TBackstageFenster w;
    w.resize(1100, 640);
    w.show();
    // After the start-up step, which applies the stored theme.
    PumpenMainBackstage();
    w.ThemeWaehlen(theme, false);
    ASSERT_EQ(w.DesignAuswahl()->currentIndex(), theme);
    w.Ribbon()->ToggleBackstage();
    for (int seite = 0; seite < 2; ++seite) {
      w.Backstage()->SetActiveIndex(seite);
      PumpenMainBackstage();
      TKivRibbonBackstageSection *s = w.Backstage()->Sections()[seite];
      ASSERT_TRUE(s->isVisible());
      EXPECT_GT(s->width(), 700);
      const QString name = QStringLiteral("backstage_%1_%2.png")
                               .arg(seite == 0 ? QStringLiteral("optionen") : QStringLiteral("info"),
                                    theme == ThemeDunkel ? QStringLiteral("dunkel") : QStringLiteral("hell"));
      QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
      const QImage bild = w.grab().toImage();
      ASSERT_FALSE(bild.isNull());
      EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + name));
      // The page's background is the theme's content colour.
      const QPoint innen = s->mapTo(&w, QPoint(s->width() - 20, s->height() - 20));
      EXPECT_EQ(bild.pixel(innen) | 0xFF000000u, ThemePalette().Inhalt | 0xFF000000u) << name.toStdString();
    }
  }
}

} // namespace
