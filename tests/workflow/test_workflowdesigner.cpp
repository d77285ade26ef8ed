// The workflow designer window against the stand-in: no window offline or without the design
// right; an empty list starts a new workflow; saving with activation shows the server's findings
// and stays a draft; a draft save keeps "aktiv" and turns "inaktiv" into "entwurf"; the list
// names active runs; the dock layout lands in the user settings on the server; a second opening
// with an id opens that workflow without asking; templates, the test run and deleting.
#include "kivWorkflowFensterHilfe.h"

#include "common/kivAbbrechen.h"

#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "workflow/uERPWorkflowInit.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTest>

#include <stdexcept>

using namespace kivWorkflowTest;

namespace {

class WorkflowDesignerE2e : public TWorkflowFensterSuite {
protected:
  void SetUp() override
  {
    TWorkflowFensterSuite::SetUp();
    Mitschnitt = std::make_shared<TDienstMitschnitt>(ERPWorkflowService());
    WorkflowDienstHook = [this] { return Mitschnitt; };
  }
  // Opens the designer through the main window's hook.
  TfrmWorkflowDesigner *Oeffnen(const QString &AId = QString())
  {
    InitializeWorkflow();
    ERPWorkflowDesignerOeffnen(AId);
    QCoreApplication::processEvents();
    return WorkflowDesignerInstanz();
  }
  QString Speichern(const QString &AName, const QString &ADefinition, const QString &AStatus)
  {
    return Str(Json(ERPWorkflowService()->Speichern(QString(), QString(), AName, ADefinition, AStatus)), "id");
  }
  QString ServerStatus(const QString &AId) { return DbWert(QStringLiteral("SELECT status FROM workflows WHERE id = ?"), {AId}); }
  QStringList ProtokollZeilen(TfrmWorkflowDesigner *AD) { return AD->ProtokollText().split(QLatin1Char('\n')); }

  TWorkflowSicherung Sicherung;
  std::shared_ptr<TDienstMitschnitt> Mitschnitt;
};

TEST(WorkflowDesignerAblage, SchluesselDerLayouts)
{
  EXPECT_EQ(TERPWorkflowDockAblage::EinstellungsSchluessel(QStringLiteral(".persoenlich")), QStringLiteral("workflow.dock.intern.persoenlich"));
  EXPECT_EQ(TERPWorkflowDockAblage::EinstellungsSchluessel(QStringLiteral("abc")), QStringLiteral("workflow.dock.abc"));
  EXPECT_TRUE(TERPWorkflowDockAblage().LayoutNames().isEmpty());
}

TEST_F(WorkflowDesignerE2e, OhneAnmeldungUndOhneRechtKeinFenster)
{
  InitializeWorkflow();
  ERPAngemeldet = false;
  ERPWorkflowDesignerOeffnen(QString());
  ERPAngemeldet = true;
  const QString rechte = ERPRechte;
  ERPRechte = QStringLiteral("kunden:ansehen;workflow:starten");
  ERPWorkflowDesignerOeffnen(QString());
  ERPRechte = rechte;
  EXPECT_EQ(WorkflowDesignerInstanz(), nullptr);
  EXPECT_FALSE(ERPWorkflowDesignerOffen());
  const QString titel = QStringLiteral("info|") + ERPText(QStringLiteral("Workflow-Designer")) + QLatin1Char('|');
  EXPECT_EQ(Sicherung.Boxen,
            (QStringList{titel + ERPText(QStringLiteral("Der Workflow-Designer braucht eine Server-Anmeldung.")),
                         titel + ERPText(QStringLiteral("Für den Workflow-Designer fehlt das Recht \"workflow:designen\"."))}));
  // The server refuses such a user whatever the client does.
  EXPECT_ANY_THROW(DienstAls(QStringLiteral("ohne"))->Liste());
}

// A service whose list fails: the window still opens for drawing and says why it cannot store.
class TDienstOhneListe : public TDienstMitschnitt {
public:
  using TDienstMitschnitt::TDienstMitschnitt;
  QString Liste() override { throw std::runtime_error("Operation \"Liste\" unbekannt"); }
};

TEST_F(WorkflowDesignerE2e, OhneListeNurEntwurf)
{
  auto dienst = std::make_shared<TDienstOhneListe>(ERPWorkflowService());
  WorkflowDienstHook = [dienst] { return dienst; };
  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ProtokollText(), ERPText(QStringLiteral("Workflows konnten nicht geladen werden")) +
                                    QStringLiteral(": Operation \"Liste\" unbekannt"));
  EXPECT_EQ(d->StatusText(), ERPText(QStringLiteral("Server ohne Workflow-Dienst - nur Entwurf, kein Speichern.")));
  ASSERT_EQ(d->FDef.Knoten.size(), 1);
  EXPECT_EQ(d->FDef.Knoten[0].Typ, QStringLiteral("start"));
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
}

TEST_F(WorkflowDesignerE2e, NeuerWorkflowPruefenUndAktivierenMitZweiFehlern)
{
  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(ERPWorkflowDesignerOffen());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("kivERP ") + ERPText(QStringLiteral("Workflow-Designer")));
  // An empty list: a new workflow with its start node.
  EXPECT_EQ(d->Liste()->count(), 0);
  EXPECT_EQ(d->FName, ERPText(QStringLiteral("Neuer Workflow")));
  EXPECT_EQ(d->FStatusWf, QStringLiteral("entwurf"));
  ASSERT_EQ(d->FDef.Knoten.size(), 1);
  EXPECT_EQ(d->FDef.Knoten[0].Typ, QStringLiteral("start"));
  EXPECT_EQ(QPoint(d->FDef.Knoten[0].X, d->FDef.Knoten[0].Y), QPoint(60, 120));
  EXPECT_EQ(d->FDef.Ausloeser.Ereignis, QStringLiteral("angelegt"));
  EXPECT_FALSE(d->FDirty);
  EXPECT_EQ(d->StatusText(), ERPText(QStringLiteral("Neuer Workflow - Auslöser im Objektinspektor festlegen, Knoten aus der Palette einfügen.")));

  // F9: the two gaps of a new workflow.
  QTest::keyClick(d, Qt::Key_F9);
  const QString pruefung = ERPText(QStringLiteral("Prüfung")) + QStringLiteral(": ");
  const QStringList luecken{pruefung + QStringLiteral("Knoten \"%1\" hat keinen Nachfolger").arg(ERPText(QStringLiteral("Start"))),
                            pruefung + QStringLiteral("Der Auslöser braucht ein Modul")};
  EXPECT_EQ(ProtokollZeilen(d), luecken);
  EXPECT_EQ(d->Dock()->ActivePanel()->Id(), QStringLiteral("protokoll"));

  // Saving with activation: the server finds the same two, stores a draft, and says why.
  ASSERT_TRUE(d->WorkflowSpeichern(true));
  EXPECT_EQ(Mitschnitt->SpeicherStatus, QStringList{QStringLiteral("aktiv")});
  QStringList erwartet = luecken;
  erwartet << ERPText(QStringLiteral("Nicht aktiviert - erst die Punkte oben beheben. Gespeichert als Entwurf."));
  EXPECT_EQ(ProtokollZeilen(d), erwartet);
  ASSERT_FALSE(d->Id().isEmpty());
  EXPECT_EQ(d->FStatusWf, QStringLiteral("entwurf"));
  EXPECT_EQ(ServerStatus(d->Id()), QStringLiteral("entwurf"));
  EXPECT_FALSE(d->FDirty);
  ASSERT_EQ(d->Liste()->count(), 1);
  EXPECT_EQ(d->Liste()->currentRow(), 0);
  EXPECT_EQ(d->Liste()->item(0)->text(), ERPText(QStringLiteral("Neuer Workflow")) + QStringLiteral("   [") +
                                             ERPText(QStringLiteral("entwurf")) + QLatin1Char(']'));
  EXPECT_EQ(d->StatusText(), ERPTextFmt(QStringLiteral("%s gespeichert [%s]"), {d->FName, ERPText(QStringLiteral("entwurf"))}));

  // A blank name is not sent.
  d->FName = QStringLiteral("  ");
  EXPECT_FALSE(d->WorkflowSpeichern(false));
  EXPECT_EQ(Mitschnitt->SpeicherStatus.size(), 1);
  EXPECT_EQ(Sicherung.Boxen.last(), QStringLiteral("info|") + d->windowTitle() + QLatin1Char('|') +
                                        ERPText(QStringLiteral("Bitte dem Workflow einen Namen geben (Objektinspektor > Workflow > Name).")));
}

TEST_F(WorkflowDesignerE2e, EntwurfSpeichernBehaeltAktivUndMachtInaktivZumEntwurf)
{
  const QString id = Speichern(QStringLiteral("Prüfung Neukunde"), FreigabeDefinition(QStringLiteral("b"), false), QStringLiteral("aktiv"));
  ASSERT_EQ(ServerStatus(id), QStringLiteral("aktiv"));
  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  // A list entry opens the workflow.
  for (int i = 0; i < d->Liste()->count(); ++i)
    if (d->Liste()->item(i)->text().startsWith(QStringLiteral("Prüfung Neukunde   [")))
      d->Liste()->setCurrentRow(i);
  EXPECT_EQ(d->Id(), id);
  EXPECT_EQ(d->FName, QStringLiteral("Prüfung Neukunde"));
  EXPECT_EQ(d->FDef.Knoten.size(), 4);
  EXPECT_TRUE(d->StatusText().startsWith(QStringLiteral("Prüfung Neukunde  [") + ERPText(QStringLiteral("aktiv")) + QStringLiteral("]  Version ")))
      << d->StatusText().toStdString();

  d->InspektorWert(QStringLiteral("Beschreibung"), QStringLiteral("Neue Kunden prüft B."));
  ASSERT_TRUE(d->FDirty);
  QTest::keySequence(d, QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(Mitschnitt->SpeicherStatus, QStringList{QStringLiteral("aktiv")});
  EXPECT_EQ(ServerStatus(id), QStringLiteral("aktiv"));
  EXPECT_EQ(d->ProtokollText(), QString()) << "no findings";

  d->MenueEintrag(QStringLiteral("Deaktivieren"))->trigger();
  EXPECT_EQ(d->FStatusWf, QStringLiteral("inaktiv"));
  EXPECT_EQ(ServerStatus(id), QStringLiteral("inaktiv"));
  EXPECT_EQ(d->StatusText(), ERPTextFmt(QStringLiteral("%s ist inaktiv"), {QStringLiteral("Prüfung Neukunde")}));
  EXPECT_TRUE(d->Liste()->item(0)->text().endsWith(QStringLiteral("[") + ERPText(QStringLiteral("inaktiv")) + QLatin1Char(']')));

  d->MenueEintrag(QStringLiteral("Speichern (Entwurf)"))->trigger();
  EXPECT_EQ(Mitschnitt->SpeicherStatus, (QStringList{QStringLiteral("aktiv"), QStringLiteral("entwurf")}));
  EXPECT_EQ(ServerStatus(id), QStringLiteral("entwurf"));
  EXPECT_EQ(d->FStatusWf, QStringLiteral("entwurf"));
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
}

TEST_F(WorkflowDesignerE2e, ListeZeigtAktiveLaeufeUndZweitesOeffnenMitId)
{
  const QString mit = Speichern(QStringLiteral("A mit Lauf"), FreigabeDefinition(QStringLiteral("b"), false), QStringLiteral("aktiv"));
  const QString ohne = Speichern(QStringLiteral("B ohne Lauf"), FreigabeDefinition(QStringLiteral("b"), false), QStringLiteral("aktiv"));
  const QString kunde = DbWert(QStringLiteral("SELECT id FROM kunden WHERE tenant_id = ? AND is_deleted = 0 LIMIT 1"), {ERPMandantId});
  ASSERT_FALSE(ERPWorkflowService()->Starten(mit, QStringLiteral("kunden"), kunde, QString()).isEmpty());

  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  QStringList zeilen;
  for (int i = 0; i < d->Liste()->count(); ++i)
    zeilen << d->Liste()->item(i)->text();
  const QString aktiv = QStringLiteral("   [") + ERPText(QStringLiteral("aktiv")) + QLatin1Char(']');
  EXPECT_TRUE(zeilen.contains(QStringLiteral("A mit Lauf") + aktiv + QStringLiteral("  (1)"))) << zeilen.join('\n').toStdString();
  EXPECT_TRUE(zeilen.contains(QStringLiteral("B ohne Lauf") + aktiv)) << zeilen.join('\n').toStdString();

  // The runs command hands the open workflow to the main window's hook.
  QStringList laeufe;
  ERPWorkflowLaeufeHook = [&](const QString &AId) { laeufe << AId; };
  d->WorkflowOeffnen(mit);
  d->MenueEintrag(QStringLiteral("Läufe und Protokoll"))->trigger();
  EXPECT_EQ(laeufe, QStringList{mit});

  // Unsaved changes, and a second opening with an id: that workflow, no question.
  d->InspektorWert(QStringLiteral("Name"), QStringLiteral("A geändert"));
  ASSERT_TRUE(d->FDirty);
  ERPWorkflowDesignerOeffnen(ohne);
  EXPECT_EQ(WorkflowDesignerInstanz(), d);
  EXPECT_EQ(d->Id(), ohne);
  EXPECT_EQ(d->FName, QStringLiteral("B ohne Lauf"));
  EXPECT_FALSE(d->FDirty);
  EXPECT_EQ(d->Liste()->currentItem()->text().section(QStringLiteral("   ["), 0, 0), QStringLiteral("B ohne Lauf"));
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();

  // Changing the list entry with unsaved changes asks; "Speichern" (the default) saves first.
  d->InspektorWert(QStringLiteral("Name"), QStringLiteral("B geändert"));
  for (int i = 0; i < d->Liste()->count(); ++i)
    if (d->Liste()->item(i)->text().startsWith(QStringLiteral("A mit Lauf")))
      d->Liste()->setCurrentRow(i);
  EXPECT_EQ(Sicherung.Boxen, QStringList{QStringLiteral("auswahl|") + d->windowTitle() + QLatin1Char('|') +
                                         ERPText(QStringLiteral("Der Workflow wurde geändert. Speichern?"))});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name FROM workflows WHERE id = ?"), {ohne}), QStringLiteral("B geändert"));
  EXPECT_EQ(d->Id(), mit);

  // Closing without a question when the main window says so.
  d->InspektorWert(QStringLiteral("Name"), QStringLiteral("nicht gespeichert"));
  QPointer<TfrmWorkflowDesigner> p(d);
  ERPWorkflowDesignerSchliessen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ERPWorkflowDesignerOffen());
  EXPECT_TRUE(p.isNull());
  EXPECT_EQ(Sicherung.Boxen.size(), 1);
}

TEST_F(WorkflowDesignerE2e, FensterlayoutLandetInDenBenutzereinstellungen)
{
  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  const QString panels[] = {QStringLiteral("entwurf"), QStringLiteral("palette"), QStringLiteral("inspektor"),
                            QStringLiteral("liste"), QStringLiteral("text"), QStringLiteral("protokoll")};
  for (const QString &p : panels)
    EXPECT_TRUE(d->Dock()->IsPanelVisible(p)) << p.toStdString();
  // "Ansicht": a panel entry closes a visible panel and shows it again.
  d->PanelUmschalten(QStringLiteral("protokoll"));
  EXPECT_FALSE(d->Dock()->IsPanelVisible(QStringLiteral("protokoll")));
  EXPECT_FALSE(d->MenueEintrag(QStringLiteral("Protokoll"))->isChecked());
  d->PanelUmschalten(QStringLiteral("protokoll"));
  EXPECT_TRUE(d->MenueEintrag(QStringLiteral("Protokoll"))->isChecked());
  // Every tool button has a glyph of the store.
  QSet<QString> namen;
  for (const QString &n : kivRibbon::AvailableGlyphNames())
    namen << n.toLower();
  for (kivToolBar::TkivToolButton *k : d->Knoepfe())
    EXPECT_TRUE(namen.contains(d->KnopfGlyph(k).toLower())) << d->KnopfGlyph(k).toStdString();
  EXPECT_EQ(d->Knoepfe().size(), 13);
  // Nothing covers the menu bar.
  EXPECT_EQ(d->childAt(20, 14)->objectName(), QStringLiteral("mnuDatei"));
  d->resize(1400, 860);
  d->PanelsAnordnen();
  EXPECT_TRUE(Bild(d, QStringLiteral("designer_neu.png")));

  d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ERPWorkflowDesignerOffen());
  const QString layout = ERPEinstellung(QStringLiteral("workflow.dock.intern.persoenlich"));
  EXPECT_FALSE(layout.trimmed().isEmpty());
  // Sent at once: the server holds it for the administrator.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'workflow.dock.intern.persoenlich'")), layout);
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("workflow.leisten")).trimmed().isEmpty());

  // The next window reads it back.
  d = Oeffnen();
  ASSERT_NE(d, nullptr);
  QString gelesen;
  EXPECT_TRUE(TERPWorkflowDockAblage().ReadLayout(QStringLiteral(".persoenlich"), gelesen));
  EXPECT_EQ(gelesen, layout);
  // "Werkzeugleisten zurücksetzen" empties its setting.
  d->MenueEintrag(QStringLiteral("Werkzeugleisten zurücksetzen"))->trigger();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("workflow.leisten")), QString());
}

TEST_F(WorkflowDesignerE2e, VorgabenProbelaufUndLoeschen)
{
  TfrmWorkflowDesigner *d = Oeffnen();
  ASSERT_NE(d, nullptr);
  // Three templates from the server, inserted as a new unsaved workflow.
  d->VorgabenZeigen();
  ASSERT_NE(d->VorgabenMenue(), nullptr);
  const QList<QAction *> vorgaben = d->VorgabenMenue()->actions();
  ASSERT_EQ(vorgaben.size(), 3);
  d->VorgabenMenue()->hide();
  const QString name = vorgaben[0]->text();
  vorgaben[0]->trigger();
  EXPECT_EQ(d->FName, name);
  EXPECT_TRUE(d->FDirty);
  EXPECT_TRUE(d->Id().isEmpty());
  EXPECT_GT(d->FDef.Knoten.size(), 1);
  EXPECT_EQ(d->StatusText(), ERPTextFmt(QStringLiteral("Vorgabe \"%s\" eingefügt - anpassen und speichern"), {name}));

  // The test run asks for a record of the trigger's module and shows the server's answer.
  QStringList fragen;
  ERPWorkflowProbelaufAntwort = [&](QDialog &D) {
    fragen << D.findChild<QLabel *>(QStringLiteral("lblFrage"))->text();
    D.findChild<QLineEdit *>(QStringLiteral("edRecordId"))->setText(QStringLiteral("  "));
    return int(QDialog::Accepted);
  };
  d->Probelauf();
  ASSERT_EQ(fragen.size(), 1);
  EXPECT_TRUE(fragen[0].contains(QLatin1Char('"') + d->FDef.Ausloeser.Modul + QLatin1Char('"'))) << fragen[0].toStdString();
  EXPECT_TRUE(d->ProtokollText().startsWith(ERPText(QStringLiteral("Probelauf")) + QStringLiteral(":\n")));
  EXPECT_GT(d->ProtokollText().size(), ERPText(QStringLiteral("Probelauf")).size() + 2) << "the server's log";
  // A schedule asks nothing.
  d->FDef.Ausloeser.Ereignis = QStringLiteral("Zeitplan");
  d->Probelauf();
  EXPECT_EQ(fragen.size(), 1);
  // Cancelled: nothing is sent, the protocol stays.
  d->FDef.Ausloeser.Ereignis = QStringLiteral("manuell");
  const QString vorher = d->ProtokollText();
  for (int weg = 0; weg < 3; ++weg) {
    ERPWorkflowProbelaufAntwort = kivTest::AuswegAntwort(weg, ERPText(QStringLiteral("Abbrechen")));
    d->Probelauf();
    EXPECT_EQ(d->ProtokollText(), vorher) << kivTest::AuswegName(weg);
  }

  // Deleting an unsaved workflow just starts a new one.
  d->WorkflowLoeschen();
  EXPECT_EQ(d->FName, ERPText(QStringLiteral("Neuer Workflow")));
  EXPECT_FALSE(d->FDirty);
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();

  // A saved one after the question; the list is empty again, so a new workflow follows.
  d->FName = QStringLiteral("Weg damit");
  ASSERT_TRUE(d->WorkflowSpeichern(false));
  const QString id = d->Id();
  d->WorkflowLoeschen();
  EXPECT_EQ(Sicherung.Boxen.last(), QStringLiteral("frage|") + d->windowTitle() + QLatin1Char('|') +
                                        ERPTextFmt(QStringLiteral("Workflow \"%s\" löschen? Laufende Instanzen werden nicht fortgesetzt."),
                                                   {QStringLiteral("Weg damit")}));
  EXPECT_EQ(d->Liste()->count(), 0);
  EXPECT_TRUE(d->Id().isEmpty());
  EXPECT_EQ(d->FName, ERPText(QStringLiteral("Neuer Workflow")));
  EXPECT_NE(DbWert(QStringLiteral("SELECT count(*) FROM workflows WHERE id = ? AND is_deleted = 0"), {id}), QStringLiteral("1"));
}

} // namespace
