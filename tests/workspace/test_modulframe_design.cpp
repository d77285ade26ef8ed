// The customer mask against a running kivERPServer when the module has no stored layout yet: the
// first frame builds the default and stores it, which moves the server's design stamp, and the
// main window's timer reloads the designs of the open masks when it sees the stamp move. Whether
// that reload comes before the record is opened, after it, or the layout was stored before the
// frame was made, the mask must look the same, keep the field focus and what was typed.
#include "kivSatzHilfe.h"

#include "connection/uERPConnection.Einstellungen.h"

#include <QFile>

namespace {

using namespace kivSatzTest;

class ModulMaskeDesignE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite() { Starten(5); }
  void SetUp() override
  {
    TSatzSuite::SetUp();
    LayoutServerLader = [](const QString &AName, QString &AJson) { AJson = ERPDesign(AName); };
    LayoutServerSpeicherer = [](const QString &AName, const QString &AJson) { ERPDesignSpeichern(AName, AJson); };
  }
  void TearDown() override
  {
    LayoutServerSpeicherer = nullptr;
    TSatzSuite::TearDown();
  }

  // Neither the server nor this machine holds a customer layout.
  static void KeinLayout()
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("DELETE FROM kiv_design_roles WHERE modul = 'kunden'"));
    db.Exec(QStringLiteral("DELETE FROM kiv_design_state WHERE modul = 'kunden'"));
    QFile::remove(LayoutDatei(kKunden));
    ERPDesignsNeuLaden();
    ASSERT_TRUE(ERPDesign(kKunden).isEmpty());
  }

  // What the main window does on its timer when the stamp has moved.
  static void StandGeaendert(TFrameERPModul &AFrame)
  {
    ERPDesignsNeuLaden();
    AFrame.DesignNeuLaden();
    QApplication::processEvents();
  }

  std::unique_ptr<TFrameERPModul> AktiverFrame()
  {
    auto f = Frame();
    f->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
    return f;
  }

  static void Oeffnen(TFrameERPModul &AFrame)
  {
    ASSERT_FALSE(AFrame.Ids().isEmpty());
    ASSERT_TRUE(AFrame.OeffneDatensatz(AFrame.Ids().first()));
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
  }

  static QString ErsteSpalte() { return Modul(kKunden).Columns.value(0).Key; }

  // The edit of the mask's field AKey, where the focus and the keys go.
  static QLineEdit *Edit(TFrameERPModul &AFrame, const QString &AKey)
  {
    QWidget *c = AFrame.Detail()->EditorControl(AKey);
    if (c == nullptr)
      return nullptr;
    if (auto *e = qobject_cast<QLineEdit *>(c))
      return e;
    return c->findChild<QLineEdit *>();
  }

  static QString Text(TFrameERPModul &AFrame, const QString &AKey)
  {
    QLineEdit *e = Edit(AFrame, AKey);
    return e ? e->text() : QStringLiteral("<kein Feld>");
  }

  // Where the first field's edit starts, seen from the frame: it moves with the caption column.
  static int FeldLinks(TFrameERPModul &AFrame)
  {
    QLineEdit *e = Edit(AFrame, ErsteSpalte());
    return e ? e->mapTo(&AFrame, QPoint(0, 0)).x() : -1;
  }

  // The first bound object of the design the frame shows.
  static const TERPFieldLayout *ErstesFeld(const TFrameERPModul &AFrame)
  {
    for (const TERPFieldLayout &l : AFrame.Design().Felder)
      if (l.Feld == ErsteSpalte())
        return &l;
    return nullptr;
  }

  // Typed at the window as a user would: to whatever has the focus.
  static void Tippen(const QString &AText)
  {
    QWidget *ziel = QApplication::focusWidget();
    ASSERT_NE(ziel, nullptr) << "the keys reach no widget";
    QTest::keyClicks(ziel, AText);
  }
};

TEST_F(ModulMaskeDesignE2e, DieMaskeIstGleichWannImmerDerNeueDesignStandKommt)
{
  TBoxen boxen;
  const QString erste = ErsteSpalte();
  ASSERT_FALSE(erste.isEmpty());

  // 1: the reload comes while the list is shown, before the record is opened.
  KeinLayout();
  const QString standVorher = ERPDesignStand();
  int vorDemOeffnen = -1;
  {
    auto f = AktiverFrame();
    EXPECT_NE(ERPDesignStand(), standVorher) << "storing the default moves the stamp";
    StandGeaendert(*f);
    Oeffnen(*f);
    vorDemOeffnen = FeldLinks(*f);
    EXPECT_EQ(QApplication::focusWidget(), Edit(*f, erste));
    Tippen(QStringLiteral("WW"));
    EXPECT_TRUE(Text(*f, erste).startsWith(QStringLiteral("WW"))) << Text(*f, erste).toStdString();
    f->ZeigeListe();
  }

  // 2: the reload comes right after the record opened and a key was typed.
  KeinLayout();
  int nachDemOeffnen = -1;
  {
    auto f = AktiverFrame();
    Oeffnen(*f);
    ASSERT_EQ(QApplication::focusWidget(), Edit(*f, erste));
    Tippen(QStringLiteral("W"));
    StandGeaendert(*f);
    nachDemOeffnen = FeldLinks(*f);
    EXPECT_EQ(QApplication::focusWidget(), Edit(*f, erste)) << "the focus survives the reload";
    Tippen(QStringLiteral("W"));
    EXPECT_TRUE(Text(*f, erste).startsWith(QStringLiteral("WW"))) << Text(*f, erste).toStdString();
    f->ZeigeListe();
  }

  // 3: the layout was stored before the frame was made.
  int gespeichert = -1;
  {
    ASSERT_FALSE(ERPDesign(kKunden).isEmpty());
    auto f = AktiverFrame();
    Oeffnen(*f);
    gespeichert = FeldLinks(*f);
    EXPECT_EQ(QApplication::focusWidget(), Edit(*f, erste));
    // The default places its fields at 170 beside a 150 wide free-standing menu; docked, the
    // menu takes its width at the left and the fields start 20 beside it.
    const TERPFieldLayout *feld = ErstesFeld(*f);
    ASSERT_NE(feld, nullptr);
    EXPECT_EQ(feld->X, 20.0f);
    const TERPFieldLayout &menu = f->Design().Felder.first();
    EXPECT_EQ(menu.ControlType, QStringLiteral("sektionsmenu"));
    EXPECT_EQ(menu.Verankerung, QStringLiteral("left"));
    EXPECT_EQ(menu.W, 150.0f);
    f->ZeigeListe();
  }

  EXPECT_GT(gespeichert, 0);
  EXPECT_EQ(vorDemOeffnen, gespeichert);
  EXPECT_EQ(nachDemOeffnen, gespeichert);
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

// A design that did change is built anew, and the focus goes back into the field that had it.
TEST_F(ModulMaskeDesignE2e, EinGeaendertesDesignBehaeltDasFokusfeld)
{
  TBoxen boxen;
  KeinLayout();
  auto f = AktiverFrame();
  Oeffnen(*f);
  QLineEdit *name = Edit(*f, QStringLiteral("name"));
  ASSERT_NE(name, nullptr);
  name->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), name);

  TERPFieldLayoutArray layout = f->Design().Felder;
  for (TERPFieldLayout &l : layout)
    if (l.Feld == QLatin1String("name"))
      l.Caption = QStringLiteral("Firmenname");
  LayoutSpeichern(kKunden, layout);
  StandGeaendert(*f);

  QLineEdit *neu = Edit(*f, QStringLiteral("name"));
  ASSERT_NE(neu, nullptr);
  bool umbenannt = false;
  for (const TERPFieldLayout &l : f->Design().Felder)
    umbenannt = umbenannt || (l.Feld == QLatin1String("name") && l.Caption == QLatin1String("Firmenname"));
  EXPECT_TRUE(umbenannt) << "the changed design is shown";
  EXPECT_EQ(QApplication::focusWidget(), neu);
  Tippen(QStringLiteral("X"));
  EXPECT_TRUE(neu->text().contains(QLatin1Char('X'))) << neu->text().toStdString();
  f->ZeigeListe();
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

} // namespace
