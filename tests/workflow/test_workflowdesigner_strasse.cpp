// The workflow road against the stand-in with its demo rows: the administrator, who may design
// workflows, opens the designer from the main window's ribbon, names the workflow and sets its
// trigger in the inspector, adds an approval from the palette after the start node, adds the end
// after the approval, checks (F9), saves and activates (the server's finding on the open
// output is shown and the workflow stays a draft), connects "abgelehnt" by dragging on the
// canvas, sets the approver in the inspector, checks again, saves and activates, and test-runs
// it. A run that another user starts gives the administrator an approval, which he decides in
// "Meine Freigaben" from the ribbon; the run ends. Pictures of the designer and the dialog.
#include "kivWorkflowFensterHilfe.h"

#include "controls/kivERP.Grid.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "common/kivKinder.h"
#include "common/kivModal.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workflow/kivERP.Workflow.h"
#include "workflow/uERPWorkflowInit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace kivWorkflowTest;
using namespace kivRibbon;

namespace {

class WorkflowDesignerStrasse : public TWorkflowFensterSuite {
protected:
  void SetUp() override
  {
    TWorkflowFensterSuite::SetUp();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    ERPEinstellungenLaden();
  }
  void TearDown() override
  {
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
  }

  static TKivRibbonButton *RibbonKnopf(TKivRibbon *ARibbon, const QString &ASeite, const QString &ACaption)
  {
    for (int i = 0; i < ARibbon->PageCount(); ++i) {
      TKivRibbonPage *s = ARibbon->PageByIndex(i);
      if (s->Caption() != ASeite)
        continue;
      for (TKivRibbonGroup *g : kivTest::KinderVom<TKivRibbonGroup>(s))
        for (TKivRibbonButton *b : kivTest::KinderVom<TKivRibbonButton>(g))
          if (b->Caption() == ACaption)
            return b;
    }
    return nullptr;
  }
  static QPushButton *PalettenKnopf(TfrmWorkflowDesigner *AD, const QString &ATyp)
  {
    for (QPushButton *k : AD->FPalette->findChildren<QPushButton *>())
      if (k->property("kivWorkflowTyp").toString() == ATyp)
        return k;
    return nullptr;
  }
  static void KnotenKlicken(TKivERPWorkflowFlaeche *AF, const QString &AId)
  {
    const int i = AF->KnotenIndex(AId);
    ASSERT_GE(i, 0) << AId.toStdString();
    QTest::mouseClick(AF, Qt::LeftButton, Qt::NoModifier, AF->KnotenRect(i).center().toPoint());
    QCoreApplication::processEvents();
  }
  static QString KnotenVomTyp(TfrmWorkflowDesigner *AD, const QString &ATyp)
  {
    for (const TERPWorkflowKnoten &k : AD->FDef.Knoten)
      if (k.Typ == ATyp)
        return k.Id;
    return QString();
  }

  TWorkflowSicherung Sicherung;
};

TEST_F(WorkflowDesignerStrasse, EntwerfenAktivierenProbelaufUndFreigeben)
{
  InitializeWorkflow();
  auto w = std::make_unique<TfrmMain>();
  w->resize(1280, 800);
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
  Sicherung.Boxen.clear();

  // "Mandant" > "Workflow-Designer".
  TKivRibbonButton *designerKnopf = RibbonKnopf(w->Ribbon(), ERPText(QStringLiteral("Mandant")), ERPText(QStringLiteral("Workflow-Designer")));
  ASSERT_NE(designerKnopf, nullptr);
  ASSERT_TRUE(designerKnopf->isEnabled());
  designerKnopf->Click();
  QCoreApplication::processEvents();
  TfrmWorkflowDesigner *d = WorkflowDesignerInstanz();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(bool(ERPWorkflowLaeufeHook));
  // The offscreen screen is small: the picture gets the window's own size and the default shares.
  d->resize(1400, 860);
  d->PanelsAnordnen();
  QCoreApplication::processEvents();
  TKivERPWorkflowFlaeche *f = d->FFlaeche;
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Knoten().size(), 1);
  const QString start = f->Knoten()[0].Id;

  // The workflow's name and trigger in the inspector (no node selected).
  TfrmObjektInspektor *insp = d->FInspektor;
  // Each row as a user types it, after the inspector has drawn the rows (a module change rebuilds them).
  const auto eingeben = [insp](const char *AName, const QString &AWert) {
    QCoreApplication::processEvents();
    insp->RenderTimerTick();
    ASSERT_NE(insp->Editor(QString::fromUtf8(AName)), nullptr) << AName;
    insp->EditorEingeben(QString::fromUtf8(AName), AWert);
  };
  eingeben("Name", QStringLiteral("Große Kunden prüfen"));
  eingeben("Modul", QStringLiteral("kunden"));
  eingeben("Ereignis", QStringLiteral("manuell"));
  QCoreApplication::processEvents();
  EXPECT_EQ(d->FName, QStringLiteral("Große Kunden prüfen"));
  EXPECT_EQ(d->FDef.Ausloeser.Modul, QStringLiteral("kunden"));
  EXPECT_EQ(d->FDef.Ausloeser.Ereignis, QStringLiteral("manuell"));

  // Start selected, "Freigabe" from the palette: connected after the start.
  KnotenKlicken(f, start);
  ASSERT_EQ(d->FAuswahl, start);
  QPushButton *freigabeKnopf = PalettenKnopf(d, QStringLiteral("freigabe"));
  ASSERT_NE(freigabeKnopf, nullptr);
  QTest::mouseClick(freigabeKnopf, Qt::LeftButton);
  const QString freigabe = KnotenVomTyp(d, QStringLiteral("freigabe"));
  ASSERT_FALSE(freigabe.isEmpty());
  EXPECT_EQ(d->FAuswahl, freigabe);
  EXPECT_EQ(d->FDef.Naechster(start, QString()), freigabe);
  // "Ende" after it: through its first output.
  QTest::mouseClick(PalettenKnopf(d, QStringLiteral("ende")), Qt::LeftButton);
  const QString ende = KnotenVomTyp(d, QStringLiteral("ende"));
  ASSERT_FALSE(ende.isEmpty());
  EXPECT_EQ(d->FDef.Naechster(freigabe, QStringLiteral("genehmigt")), ende);

  // F9 names the open output; saving with activation brings the server's finding.
  QTest::keyClick(d, Qt::Key_F9);
  const QString offen = ERPText(QStringLiteral("Prüfung")) + QStringLiteral(": Knoten \"") + ERPText(QStringLiteral("Freigabe")) +
                        QStringLiteral("\": Ausgang \"abgelehnt\" ist nicht verbunden");
  EXPECT_EQ(d->ProtokollText(), offen);
  d->MenueEintrag(QStringLiteral("Speichern && aktivieren"))->trigger();
  EXPECT_EQ(d->ProtokollText(), offen + QLatin1Char('\n') +
                                    ERPText(QStringLiteral("Nicht aktiviert - erst die Punkte oben beheben. Gespeichert als Entwurf.")));
  ASSERT_FALSE(d->Id().isEmpty());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflows WHERE id = ?"), {d->Id()}), QStringLiteral("entwurf"));

  // "abgelehnt" dragged from its port onto the end node.
  const int fi = f->KnotenIndex(freigabe), ei = f->KnotenIndex(ende);
  const QPoint von = f->AusgangsPort(fi, 1).toPoint();
  const QPoint nach = f->KnotenRect(ei).center().toPoint();
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, von);
  QTest::mouseMove(f, (von + nach) / 2);
  QTest::mouseMove(f, nach);
  QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, nach);
  QCoreApplication::processEvents();
  EXPECT_EQ(d->FDef.Naechster(freigabe, QStringLiteral("abgelehnt")), ende);

  // The approval's properties: the administrator decides, never the one who started the run.
  KnotenKlicken(f, freigabe);
  eingeben("genehmiger", QStringLiteral("admin"));
  eingeben("vier_augen", QStringLiteral("ja"));
  QCoreApplication::processEvents();
  EXPECT_EQ(d->FDef.Eigenschaft(freigabe, QStringLiteral("genehmiger")), QStringLiteral("admin"));
  EXPECT_EQ(d->FDef.Eigenschaft(freigabe, QStringLiteral("vier_augen")), QStringLiteral("ja"));

  QTest::keyClick(d, Qt::Key_F9);
  EXPECT_EQ(d->ProtokollText(), ERPText(QStringLiteral("Prüfung: keine Lücken - der Workflow kann aktiviert werden.")));
  d->MenueEintrag(QStringLiteral("Speichern && aktivieren"))->trigger();
  EXPECT_EQ(d->FStatusWf, QStringLiteral("aktiv"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflows WHERE id = ?"), {d->Id()}), QStringLiteral("aktiv"));
  EXPECT_FALSE(d->FDirty);

  // Test run on the first customer: nothing is written, the server's log is shown.
  const QString kunde = DbWert(QStringLiteral("SELECT id FROM kunden WHERE tenant_id = ? AND is_deleted = 0 ORDER BY id LIMIT 1"), {ERPMandantId});
  const QString aufgabenVorher = DbWert(QStringLiteral("SELECT count(*) FROM workflow_aufgaben"));
  ERPWorkflowProbelaufAntwort = [&](QDialog &D) {
    D.findChild<QLineEdit *>(QStringLiteral("edRecordId"))->setText(kunde);
    return int(QDialog::Accepted);
  };
  d->MenueEintrag(QStringLiteral("Probelauf gegen einen Datensatz..."))->trigger();
  EXPECT_TRUE(d->ProtokollText().startsWith(ERPText(QStringLiteral("Probelauf")) + QStringLiteral(":\n")));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM workflow_aufgaben")), aufgabenVorher);
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
  f->AlleSichtbar();
  EXPECT_TRUE(Bild(d, QStringLiteral("strasse_designer.png")));
  const QString wf = d->Id();
  ERPWorkflowDesignerSchliessen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A runs it on the customer; the approval waits for the administrator.
  const QString lauf = DienstAls(QStringLiteral("a"))->Starten(wf, QStringLiteral("kunden"), kunde, QString());
  ASSERT_FALSE(lauf.isEmpty());
  const QString aufgabe = DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ? AND a.status = 'offen'"), {wf});
  ASSERT_NE(aufgabe, QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(ERPOffeneAufgabenAnzahl(), 1);

  // "Mandant" > "Meine Freigaben": approve it with a comment.
  TKivRibbonButton *freigabenKnopf = RibbonKnopf(w->Ribbon(), ERPText(QStringLiteral("Mandant")), ERPText(QStringLiteral("Meine Freigaben")));
  ASSERT_NE(freigabenKnopf, nullptr);
  ERPWorkflowKommentarAntwort = [](QDialog &D) {
    D.findChild<QPlainTextEdit *>(QStringLiteral("memKommentar"))->setPlainText(QStringLiteral("Bonität geprüft"));
    return int(QDialog::Accepted);
  };
  bool gesehen = false;
  kivTest::WennModal<TERPWorkflowAufgabenDialog>([&](TERPWorkflowAufgabenDialog *D) {
    gesehen = true;
    EXPECT_EQ(D->Ids(), QStringList{aufgabe});
    EXPECT_EQ(D->Grid()->Zelle(1, 0), QStringLiteral("Freigabe erforderlich")) << "the default title, as the server wrote it";
    EXPECT_EQ(D->Grid()->Zelle(2, 0), QStringLiteral("Große Kunden prüfen"));
    D->Grid()->setCurrentIndex(D->Grid()->model()->index(0, 0));
    EXPECT_TRUE(Bild(D, QStringLiteral("strasse_meine_freigaben.png")));
    D->Entscheiden(QStringLiteral("genehmigt"));
    EXPECT_TRUE(D->Ids().isEmpty());
    D->reject();
  });
  freigabenKnopf->Click();
  EXPECT_TRUE(gesehen);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {aufgabe}), QStringLiteral("genehmigt"));
  EXPECT_EQ(ERPOffeneAufgabenAnzahl(), 0);
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
}

} // namespace
