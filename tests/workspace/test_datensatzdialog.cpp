// The record dialog against a running kivERPServer, driven inside its own modal run: a new child
// record gets the presets of its parent (a ticket time under a task, a task under a ticket), an
// unchanged new record leaves no provisional record behind, presets count as a change, Ctrl+S
// with an empty mandatory field keeps the dialog open, the title bar is refused until the dialog
// has finished, and the dialog hides for the mask designer and comes back with the new layout.
#include "kivSatzHilfe.h"

#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "controls/kivERP.Basis.h"
#include "common/kivModal.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPModulDialoge.h"

using namespace kivSatzTest;

namespace {

// Runs AAktion in the next record dialog; a dialog a failed assertion left unfinished is closed
// (its changes reset), so the test fails instead of waiting.
void WennDialog(std::function<void(TERPDatensatzDialog *)> AAktion)
{
  kivTest::WennModal<TERPDatensatzDialog>([AAktion](TERPDatensatzDialog *ADialog) {
    AAktion(ADialog);
    if (!ADialog->Fertig()) {
      ADialog->Zuruecksetzen();
      ADialog->Schliessen();
    }
  });
}

// Sends a key to the dialog's window once it is the active one, as a user's key press would.
void Taste(TERPDatensatzDialog *ADialog, int ATaste, Qt::KeyboardModifiers AMod = Qt::NoModifier)
{
  ADialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ADialog));
  QWidget *ziel = ADialog->focusWidget() ? ADialog->focusWidget() : ADialog;
  QTest::keyClick(ziel, Qt::Key(ATaste), AMod);
}

// Clicks the button captioned AKnopf on the next modal window other than AAusser.
void Antworten(QWidget *AAusser, const QString &AKnopf)
{
  auto *timer = new QTimer;
  auto versuche = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, AAusser, AKnopf, versuche] {
    QWidget *m = QApplication::activeModalWidget();
    if (++*versuche > 1000 || (m != nullptr && m != AAusser && m->isVisible())) {
      timer->stop();
      timer->deleteLater();
      if (m != nullptr && m != AAusser)
        for (QPushButton *b : m->findChildren<QPushButton *>())
          if (b->text() == AKnopf) {
            b->click();
            break;
          }
    }
  });
  timer->start(5);
}

class DatensatzDialogE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(20);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, ticket_number, subject, owner_login) "
                             "VALUES ('t1', ?, 1, 'T00001', 'Drucker', 'zweiter')"),
              {FMandant});
      db.Exec(QStringLiteral("INSERT INTO ticket_aufgaben (id, tenant_id, row_version, ticket_id, subject, user_login) "
                             "VALUES ('a1', ?, 1, 't1', 'Toner bestellen', 'zweiter')"),
              {FMandant});
    });
    InitializeUERPDatensatzDialog();
  }
  void SetUp() override
  {
    TSatzSuite::SetUp();
    LayoutServerLader = [](const QString &AName, QString &AJson) { AJson = ERPDesign(AName); };
  }
  void TearDown() override
  {
    DesignerOeffnen = nullptr;
    DesignerSichtbar = nullptr;
    TSatzSuite::TearDown();
  }
  static QString Zeile(const QString &ATabelle, const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(ASpalte, ATabelle), {AId});
  }
  static int Lebend(const QString &ATabelle)
  {
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE is_deleted = 0").arg(ATabelle)).toInt();
  }
  // A kunden design whose name is mandatory; AExtra objects are appended.
  static void KundenDesign(const TERPFieldLayoutArray &AExtra = {})
  {
    TERPDesign design;
    design.Felder = StandardLayout(Modul(kKunden).Columns, kKunden);
    for (TERPFieldLayout &feld : design.Felder)
      if (feld.Feld == QLatin1String("name"))
        feld.Pflichtfeld = true;
    design.Felder << AExtra;
    ERPDesignSpeichern(kKunden, DesignZuJson(design));
  }
};

TEST_F(DatensatzDialogE2e, NeuesKindTraegtDieVorgabenSeinerElternUndVerschwindetUnveraendert)
{
  TBoxen boxen;
  ASSERT_TRUE(ERPDatensatzDialogOeffner);
  const QString ich = ERPAnmeldename;
  ASSERT_FALSE(ich.isEmpty());

  // A ticket time under a task: the task's ticket and the current user; closed unchanged, the
  // provisional record is gone again and the answer is false.
  QString entwurf;
  bool gesehen = false;
  WennDialog([&](TERPDatensatzDialog *d) {
    gesehen = true;
    EXPECT_TRUE(d->Neu());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Leistungen - neu anlegen"));
    EXPECT_TRUE(d->windowModality() == Qt::ApplicationModal);
    TFrameERPModul *f = d->Frame();
    ASSERT_TRUE(f->ImDetail());
    entwurf = f->AktuelleId();
    EXPECT_EQ(f->AktuellerWert(QStringLiteral("task_id")), QStringLiteral("a1"));
    EXPECT_EQ(f->AktuellerWert(QStringLiteral("ticket_id")), QStringLiteral("t1"));
    EXPECT_EQ(f->AktuellerWert(QStringLiteral("user_login")), ich);
    EXPECT_EQ(Zeile(QStringLiteral("ticket_zeiten"), entwurf, QStringLiteral("is_draft")), QStringLiteral("1"));
    EXPECT_FALSE(d->BtnLoeschen()->isVisible()) << "no delete for a new record";
    EXPECT_FALSE(d->BtnSpeichern()->isEnabled()) << "nothing changed";
    Taste(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(ERPDatensatzDialogOeffner(QStringLiteral("ticket_zeiten"), QStringLiteral("task_id"), QStringLiteral("a1"), QString()));
  ASSERT_TRUE(gesehen);
  ASSERT_FALSE(entwurf.isEmpty());
  EXPECT_EQ(Lebend(QStringLiteral("ticket_zeiten")), 0) << "the provisional record was deleted";
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

  // A task under a ticket is assigned to the ticket's owner; typed and saved with Ctrl+S, then
  // closed: the answer is true and the row is on the server.
  QString neu;
  WennDialog([&](TERPDatensatzDialog *d) {
    TFrameERPModul *f = d->Frame();
    neu = f->AktuelleId();
    EXPECT_EQ(f->AktuellerWert(QStringLiteral("assignee_login")), QStringLiteral("zweiter"));
    EXPECT_EQ(f->AktuellerWert(QStringLiteral("user_login")), ich);
    Tippen(*f, QStringLiteral("subject"), QStringLiteral("Nachfassen"));
    EXPECT_TRUE(d->BtnSpeichern()->isEnabled());
    Taste(d, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(d->Gespeichert());
    EXPECT_FALSE(d->Fertig()) << "saving does not close";
    Taste(d, Qt::Key_Escape);
  });
  EXPECT_TRUE(ERPDatensatzDialogOeffner(QStringLiteral("ticket_aufgaben"), QStringLiteral("ticket_id"), QStringLiteral("t1"), QString()));
  ASSERT_FALSE(neu.isEmpty());
  EXPECT_EQ(Zeile(QStringLiteral("ticket_aufgaben"), neu, QStringLiteral("subject")), QStringLiteral("Nachfassen"));
  EXPECT_EQ(Zeile(QStringLiteral("ticket_aufgaben"), neu, QStringLiteral("assignee_login")), QStringLiteral("zweiter"));
  EXPECT_EQ(Zeile(QStringLiteral("ticket_aufgaben"), neu, QStringLiteral("ticket_id")), QStringLiteral("t1"));
  EXPECT_EQ(Zeile(QStringLiteral("ticket_aufgaben"), neu, QStringLiteral("is_draft")), QStringLiteral("0"));

  // Presets given by a caller count as a change: closing asks, and "Speichern" (the recorder's
  // answer) saves them as they are.
  const int vorher = Lebend(QStringLiteral("ticket_notizen"));
  WennDialog([&](TERPDatensatzDialog *d) {
    EXPECT_TRUE(d->Frame()->KannSpeichern());
    EXPECT_TRUE(d->BtnSpeichern()->isEnabled());
    d->Schliessen();
  });
  EXPECT_TRUE(TERPDatensatzDialog::AusfuehrenNeu(QStringLiteral("ticket_notizen"),
                                                 {QStringLiteral("ticket_id"), QStringLiteral("subject"), QString()},
                                                 {QStringLiteral("t1"), QStringLiteral("Aus einer Mail"), QStringLiteral("x")}));
  EXPECT_EQ(Lebend(QStringLiteral("ticket_notizen")), vorher + 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT subject FROM ticket_notizen WHERE ticket_id = 't1' AND is_deleted = 0")),
            QStringLiteral("Aus einer Mail"));
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Texte()[0], QStringLiteral("frage|Schließen|Es gibt ungespeicherte Änderungen. Speichern?"));

  // Unknown modules and a record that does not exist show nothing.
  EXPECT_FALSE(TERPDatensatzDialog::Ausfuehren(QStringLiteral("gibtsnicht"), QString(), QString(), QString()));
  EXPECT_FALSE(TERPDatensatzDialog::Ausfuehren(kKunden, QString(), QString(), QStringLiteral("k999")));
}

TEST_F(DatensatzDialogE2e, StrgSMitLeeremPflichtfeldBleibtOffenTitelleisteErstNachDemEnde)
{
  KundenDesign();
  TBoxen boxen;
  const QString id = QStringLiteral("k005");
  bool gesehen = false;
  WennDialog([&](TERPDatensatzDialog *d) {
    gesehen = true;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Kunden - bearbeiten"));
    EXPECT_TRUE(d->BtnLoeschen()->isVisible());
    EXPECT_EQ(ServerSperren(id), 1) << "the record is locked while the dialog shows it";
    TFrameERPModul *f = d->Frame();
    Tippen(*f, QStringLiteral("name"), QString());
    Tippen(*f, QStringLiteral("city"), QStringLiteral("Leerort"));
    Taste(d, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->Fertig());
    EXPECT_FALSE(d->Gespeichert());
    EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 5")) << "nothing was sent";

    // Escape asks; "Speichern" fails on the same field, so the dialog stays.
    Taste(d, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->Fertig());
    // The title bar's close is refused while unfinished: it runs Close, which asks again.
    QCloseEvent zu;
    QApplication::sendEvent(d, &zu);
    EXPECT_FALSE(zu.isAccepted());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(boxen.Liste.size(), 2u);

    Tippen(*f, QStringLiteral("name"), QStringLiteral("Kunde Fuenf"));
    BildSichern(d, QStringLiteral("datensatzdialog.png"));
    Taste(d, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(d->Gespeichert());
    EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Leerort"));
    // Changed again and discarded: reset, not deleted, and the answer stays true.
    Tippen(*f, QStringLiteral("city"), QStringLiteral("Verworfen"));
    ERPDialogProtokoll = nullptr;
    // No recorder now: answer the question with "Verwerfen" through its own button.
    Antworten(d, QStringLiteral("Verwerfen"));
    d->close();
    EXPECT_TRUE(d->Fertig());
  });
  EXPECT_TRUE(TERPDatensatzDialog::Ausfuehren(kKunden, QString(), QString(), id));
  ASSERT_TRUE(gesehen);
  EXPECT_EQ(Kunde(id, QStringLiteral("name")), QStringLiteral("Kunde Fuenf"));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Leerort"));
  EXPECT_EQ(Kunde(id, QStringLiteral("is_deleted")), QStringLiteral("0"));
  EXPECT_EQ(ServerSperren(id), 0) << "the lock went with the dialog";
  for (const TBox &b : boxen.Liste)
    EXPECT_EQ(b.Art + QLatin1Char('|') + b.Text, QStringLiteral("frage|Es gibt ungespeicherte Änderungen. Speichern?"));
}

TEST_F(DatensatzDialogE2e, VerstecktSichFuerDenDesignerUndKommtMitDemNeuenLayoutZurueck)
{
  KundenDesign();
  // A stand-in for the designer: a window of its own that stores a layout with a dialog size.
  std::unique_ptr<QWidget> designer;
  int geoeffnet = 0;
  DesignerOeffnen = [&](const TERPModulDef &ADef, const TERPFieldLayoutArray &AFelder, std::function<void()>, const QString &) {
    ++geoeffnet;
    TERPDesign design;
    design.Felder = AFelder;
    TERPFieldLayout dialog;
    dialog.Key = QStringLiteral("dialog");
    dialog.ControlType = QStringLiteral("dialog");
    dialog.W = 700;
    dialog.H = 450;
    design.Felder << dialog;
    ERPDesignSpeichern(ADef.Id, DesignZuJson(design));
    designer = std::make_unique<QWidget>();
    designer->setWindowTitle(QStringLiteral("Designer"));
    designer->resize(300, 200);
    designer->show();
  };
  DesignerSichtbar = [&] { return designer && designer->isVisible(); };

  bool zurueck = false;
  WennDialog([&](TERPDatensatzDialog *d) {
    ASSERT_TRUE(d->BtnDesign()->isVisible());
    const QSize vorher = d->size();
    EXPECT_NE(vorher, QSize(700, 450));
    d->BtnDesign()->click();
    EXPECT_EQ(geoeffnet, 1);
    EXPECT_TRUE(d->isHidden());
    ASSERT_NE(d->DesignerTimer(), nullptr);
    EXPECT_EQ(d->DesignerTimer()->interval(), 400);
    // Hidden, the dialog blocks nothing: no modal window is left, the designer takes input.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::qWait(900);
    EXPECT_TRUE(d->isHidden()) << "still hidden while the designer shows";
    EXPECT_FALSE(d->Fertig()) << "the modal run goes on";
    designer->hide();
    zurueck = QTest::qWaitFor([d] { return d->isVisible(); }, 3000);
    EXPECT_TRUE(zurueck);
    EXPECT_EQ(d->size(), QSize(700, 450)) << "the new layout's dialog size";
    EXPECT_FALSE(d->DesignerTimer()->isActive());
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    Taste(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(TERPDatensatzDialog::Ausfuehren(kKunden, QString(), QString(), QStringLiteral("k007")));
  EXPECT_TRUE(zurueck);
}

} // namespace


TEST_F(DatensatzDialogE2e, EntwurfUnterEinerAufgabeTraegtTicketUndBenutzer)
{
  // The provisional child record the record-creating hook makes: a ticket time under a task
  // carries the task's ticket and the current user; unknown modules create nothing.
  const QString id = DatensatzEntwurfAnlegen(QStringLiteral("ticket_zeiten"), QStringLiteral("task_id"), QStringLiteral("a1"));
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(Zeile(QStringLiteral("ticket_zeiten"), id, QStringLiteral("task_id")), QStringLiteral("a1"));
  EXPECT_EQ(Zeile(QStringLiteral("ticket_zeiten"), id, QStringLiteral("ticket_id")), QStringLiteral("t1"));
  EXPECT_EQ(Zeile(QStringLiteral("ticket_zeiten"), id, QStringLiteral("user_login")), ERPAnmeldename);
  EXPECT_EQ(Zeile(QStringLiteral("ticket_zeiten"), id, QStringLiteral("is_draft")), QStringLiteral("1"));
  EXPECT_TRUE(DatensatzEntwurfAnlegen(QStringLiteral("gibtsnicht"), QStringLiteral("x"), QStringLiteral("y")).isEmpty());
  // A task under a ticket that cannot be read is created unassigned.
  QStringList felder, werte;
  KontextVorgaben(QStringLiteral("ticket_aufgaben"), QStringLiteral("ticket_id"), QStringLiteral("t-fehlt"), felder, werte);
  EXPECT_EQ(felder, (QStringList{QStringLiteral("ticket_id"), QStringLiteral("assignee_login"), QStringLiteral("user_login")}));
  EXPECT_EQ(werte, (QStringList{QStringLiteral("t-fehlt"), QString(), ERPAnmeldename}));
  // Delete the draft so later tests count live rows from nothing.
  kivServer::TDatenbank(FServer->DatenbankPfad()).Exec(QStringLiteral("DELETE FROM ticket_zeiten WHERE id = ?"), {id});
}
