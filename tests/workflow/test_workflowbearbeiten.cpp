// Editing a workflow in the designer: the palette, the canvas records and subtitles, adding
// nodes with their defaults and the automatic connection, connecting and deleting through the
// canvas, the inspector rows and what edited rows, the memo and the script editor write back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QScrollArea>
#include <QTest>

#include <stdexcept>

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"
#include "controls/kivERP.Basis.h"
#include "designer/uObjektInspektor.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "workflow/uERPWorkflowBearbeiten.h"

// The editing part with the host's hooks recording what they were asked to do.
class TWfTestBearbeitung : public TERPWorkflowBearbeitung {
public:
  QStringList Panels;
  QStringList Menues;
  QString RegelnAntwort;
  bool RegelnFehler = false;
  int RegelnAufrufe = 0;

protected:
  void PanelAktivieren(const QString &APanelId) override { Panels << APanelId; }
  void KnotenMenueZeigen(const QPointF &) override { Menues << FAuswahl; }
  QString RegelnLaden() override
  {
    ++RegelnAufrufe;
    if (RegelnFehler)
      throw std::runtime_error("Server nicht erreichbar");
    return RegelnAntwort;
  }
  QStringList BenutzerLaden() override { return {QStringLiteral("anna"), QStringLiteral("bernd")}; }
};

struct TWorkflowBearbeitenFixture : ::testing::Test {
  kivTest::TMausSicherung Maus;
  QWidget Fenster;
  TWfTestBearbeitung B;
  decltype(ERPMeldungAnzeiger) AlteMeldung;
  QStringList Meldungen;

  void SetUp() override
  {
    AlteMeldung = ERPMeldungAnzeiger;
    ERPMeldungAnzeiger = [this](const QString &ATitel, const QString &AText) { Meldungen << ATitel + "|" + AText; };
    Fenster.setWindowTitle("kivERP Workflow-Designer");
    Fenster.resize(1200, 700);
    B.FFlaeche = new TKivERPWorkflowFlaeche(&Fenster);
    B.FPalette = new QScrollArea(&Fenster);
    B.FInspektor = new TfrmObjektInspektor(&Fenster);
    B.FText = new QPlainTextEdit(&Fenster);
    B.FCode = new kivCodingEditor::TkivCodingEditor(&Fenster);
    B.FTextTitel = new QLabel(&Fenster);
    B.BearbeitungVerbinden();
    // A new workflow as the designer starts it.
    B.FDef.AusJson(QString());
    B.FDef.Ausloeser.Ereignis = "angelegt";
    B.FDef.Knoten.append(TERPWorkflowKnoten{"k0", "start", "Start", 60, 120, {}});
    B.FName = "Neuer Workflow";
    B.FStatusWf = "entwurf";
    B.FlaecheAufbauen();
  }
  void TearDown() override { ERPMeldungAnzeiger = AlteMeldung; }

  QString Hinzufuegen(const QString &ATyp)
  {
    B.KnotenHinzufuegen(ATyp);
    return B.FAuswahl;
  }
  const TERPWorkflowKnoten &Knoten(const QString &AId) { return B.FDef.Knoten[B.FDef.KnotenIndex(AId)]; }
  QStringList KantenText() const
  {
    QStringList s;
    for (const TERPWorkflowKante &k : B.FDef.Kanten)
      s << k.Von + ">" + k.Nach + ":" + k.Ausgang;
    return s;
  }
  QString Zeile(const TERPWorkflowInspektorZeilen &Z, const QString &AName, int ASpalte) const
  {
    const int i = int(Z.Namen.indexOf(AName));
    if (i < 0)
      return "<fehlt>";
    return ASpalte == 0 ? Z.Werte[i] : ASpalte == 1 ? Z.Optionen[i] : Z.Kategorien[i];
  }
};

TEST_F(TWorkflowBearbeitenFixture, PaletteNachGruppenMitAblaufDreimal)
{
  QStringList folge;
  QPushButton *freigabe = nullptr;
  for (QObject *o : B.FPalette->widget()->children()) {
    if (auto *l = qobject_cast<QLabel *>(o))
      folge << "#" + l->text();
    else if (auto *k = qobject_cast<QPushButton *>(o)) {
      folge << k->property("kivWorkflowTyp").toString();
      EXPECT_EQ(k->toolTip(), k->text());
      EXPECT_EQ(k->height(), 30);
      if (k->property("kivWorkflowTyp").toString() == "freigabe")
        freigabe = k;
    }
  }
  EXPECT_EQ(folge, (QStringList{"#Ablauf", "bedingung", "#Daten", "feld_setzen", "beleg_uebernehmen", "datensatz_anlegen",
                                "#Freigabe", "aufgabe", "freigabe", "#Kommunikation", "email", "beleg_senden", "#Ablauf",
                                "warten", "#Erweiterung", "skript", "webhook", "ki", "#Ablauf", "notiz", "ablehnen",
                                "ende"}));
  // The button adds a node of its type.
  ASSERT_NE(freigabe, nullptr);
  freigabe->click();
  EXPECT_EQ(B.FDef.Knoten.size(), 2);
  EXPECT_EQ(B.FDef.Knoten[1].Typ, "freigabe");
}

// Docked at its least width of 120 the palette keeps every button inside the panel: a long
// caption is shortened with "…" on the button, text and hint keep the whole name.
TEST_F(TWorkflowBearbeitenFixture, PaletteBeiKleinsterBreite)
{
  B.FPalette->setGeometry(0, 0, 120, 700);
  Fenster.show();
  QCoreApplication::processEvents();
  const int sicht = B.FPalette->viewport()->width();
  int zuLang = 0;
  for (QPushButton *k : B.FPalette->widget()->findChildren<QPushButton *>()) {
    EXPECT_LE(k->geometry().right(), sicht - 1) << k->text().toStdString();
    EXPECT_GT(k->width(), 60) << k->text().toStdString();
    EXPECT_EQ(k->toolTip(), k->text());
    if (k->fontMetrics().horizontalAdvance(k->text()) > k->width() - 12)
      ++zuLang;
  }
  EXPECT_GT(zuLang, 0) << "no caption long enough to need shortening at this width";
  EXPECT_LE(B.FPalette->widget()->width(), sicht);
  const QString ordner = QString::fromUtf8(KIV_WORKFLOW_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  EXPECT_TRUE(B.FPalette->grab().save(ordner + QStringLiteral("/palette-120.png")));
}

TEST_F(TWorkflowBearbeitenFixture, NeuerKnotenMitVorgabenUndAutomatischerVerbindung)
{
  // With the start node selected: the approval gets its four defaults, in catalogue order, a
  // free place right of the start node and an unnamed edge from it.
  B.FAuswahl = "k0";
  B.FDirty = false;
  const QString f = Hinzufuegen("freigabe");
  const TERPWorkflowKnoten &k = Knoten(f);
  EXPECT_TRUE(f.startsWith('k'));
  EXPECT_EQ(k.Titel, "Freigabe");
  EXPECT_EQ(QPoint(k.X, k.Y), QPoint(300, 120));
  QStringList eig;
  for (const TERPNameWert &nw : k.Eigenschaften)
    eig << nw.Name + "=" + nw.Wert;
  EXPECT_EQ(eig, (QStringList{"titel=Freigabe erforderlich", "frist_tage=3", "bei_ablauf=warten", "vier_augen=nein"}));
  EXPECT_EQ(KantenText(), QStringList{"k0>" + f + ":"});
  EXPECT_TRUE(B.FDirty);
  EXPECT_EQ(B.FFlaeche->Auswahl(), f);
  EXPECT_EQ(B.FFlaeche->Knoten().size(), 2);

  // The approval is selected: the next node hangs on its first output "genehmigt".
  const QString n = Hinzufuegen("notiz");
  EXPECT_EQ(KantenText().last(), f + ">" + n + ":genehmigt");

  // A condition whose "ja" is already connected by a named edge still gets a second "ja" edge.
  B.FAuswahl = f;
  const QString b = Hinzufuegen("bedingung");
  const QString x = Hinzufuegen("notiz");
  B.FAuswahl = b;
  const QString y = Hinzufuegen("notiz");
  EXPECT_EQ(KantenText().mid(KantenText().size() - 2), (QStringList{b + ">" + x + ":ja", b + ">" + y + ":ja"}));

  // An unnamed edge holds it back; "ende" gets none, "ablehnen" does.
  const int vorher = int(B.FDef.Kanten.size());
  B.FAuswahl = "k0";
  Hinzufuegen("notiz");
  EXPECT_EQ(B.FDef.Kanten.size(), vorher);
  const QString e = Hinzufuegen("ende");
  EXPECT_EQ(B.FDef.Kanten.size(), vorher + 1);
  EXPECT_EQ(B.FAuswahl, e);
  Hinzufuegen("notiz");
  EXPECT_EQ(B.FDef.Kanten.size(), vorher + 1);
  EXPECT_EQ(B.FAuswahl.toLower(), B.FDef.Knoten.last().Id.toLower());
  B.FAuswahl.clear();
  const QString a = Hinzufuegen("ablehnen");
  EXPECT_EQ(B.FDef.Kanten.size(), vorher + 1);
  B.FAuswahl = a;
  const QString z = Hinzufuegen("notiz");
  EXPECT_EQ(KantenText().last(), a + ">" + z + ":");
  // Ids stay unique.
  QStringList ids;
  for (const TERPWorkflowKnoten &kn : B.FDef.Knoten)
    ids << kn.Id.toLower();
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), B.FDef.Knoten.size());
}

TEST_F(TWorkflowBearbeitenFixture, VerbindenUeberDieFlaecheErsetztDenAusgang)
{
  B.FAuswahl = "k0";
  const QString b = Hinzufuegen("bedingung");
  B.FAuswahl.clear();
  const QString ja = Hinzufuegen("notiz");
  B.FAuswahl.clear();
  const QString n1 = Hinzufuegen("notiz");
  B.FAuswahl.clear();
  const QString n2 = Hinzufuegen("ende");
  B.FlaecheKanteErzeugt(b, ja, "ja");
  B.FlaecheKanteErzeugt(b, n1, "nein");
  EXPECT_EQ(B.FLetzterStatus, "Verbunden: " + b + " -> " + n1 + " (nein)");
  B.FDirty = false;

  // Dragging "nein" onto a second target through the canvas: the handler runs after the mouse
  // handler, replaces the arrays, and the earlier "nein" edge goes.
  TKivERPWorkflowFlaeche &f = *B.FFlaeche;
  f.SetZoom(0.5);
  f.SetScroll(QPointF(0, 0));
  const int bi = f.KnotenIndex(b), zi = f.KnotenIndex(n2);
  // At half zoom the two ports lie closer than their hit boxes; below the lower one only it counts.
  const QPoint von = (f.AusgangsPort(bi, 1) + QPointF(0, 5)).toPoint();
  const QPoint nach = f.KnotenRect(zi).center().toPoint();
  QTest::mousePress(&f, Qt::LeftButton, {}, von);
  QTest::mouseMove(&f, nach);
  QTest::mouseRelease(&f, Qt::LeftButton, {}, nach);
  EXPECT_FALSE(B.FDirty);
  QCoreApplication::processEvents();
  EXPECT_TRUE(B.FDirty);
  EXPECT_EQ(KantenText(), (QStringList{"k0>" + b + ":", b + ">" + ja + ":ja", b + ">" + n2 + ":nein"}));
  EXPECT_EQ(f.Kanten().size(), 3);
  EXPECT_EQ(B.FLetzterStatus, "Verbunden: " + b + " -> " + n2 + " (nein)");

  // Self-connections and connections from unknown nodes are ignored.
  B.FDirty = false;
  B.FlaecheKanteErzeugt(b, b.toUpper(), "ja");
  B.FlaecheKanteErzeugt("weg", b, "");
  EXPECT_FALSE(B.FDirty);
  EXPECT_EQ(B.FDef.Kanten.size(), 3);
}

TEST_F(TWorkflowBearbeitenFixture, LoeschenAuswaehlenVerschieben)
{
  B.FAuswahl = "k0";
  const QString n = Hinzufuegen("notiz");
  const QString e = Hinzufuegen("ende");
  EXPECT_EQ(B.FDef.Kanten.size(), 2);

  // The start node stays, with a box in the window's caption.
  B.FDirty = false;
  B.KnotenLoeschen("K0");
  EXPECT_EQ(Meldungen, QStringList{"kivERP Workflow-Designer|Der Startknoten bleibt."});
  EXPECT_EQ(B.FDef.Knoten.size(), 3);
  EXPECT_FALSE(B.FDirty);

  // The delete command removes the canvas's selected node with its edges ...
  B.FFlaeche->Auswaehlen(n);
  B.FAuswahl = n;
  B.AuswahlLoeschen();
  EXPECT_EQ(B.FDef.Knoten.size(), 2);
  EXPECT_TRUE(B.FDef.Kanten.isEmpty());
  EXPECT_EQ(B.FAuswahl, "");
  EXPECT_TRUE(B.FDirty);
  // ... or the selected edge.
  B.FlaecheKanteErzeugt("k0", e, "");
  B.FFlaeche->Auswaehlen("");
  B.FlaecheKanteGewaehlt("k0", e, "");
  EXPECT_EQ(B.FLetzterStatus, "Verbindung k0 -> " + e + " () gewählt - Entf löscht sie");
  const QPointF mitte = (B.FFlaeche->AusgangsPort(0, 0) + B.FFlaeche->EingangsPort(1)) / 2;
  QTest::mouseClick(B.FFlaeche, Qt::LeftButton, {}, mitte.toPoint());
  ASSERT_EQ(B.FFlaeche->KanteAuswahl(), 0);
  QTest::keyClick(B.FFlaeche, Qt::Key_Delete);
  EXPECT_TRUE(B.FDef.Kanten.isEmpty());

  // Selecting, double click (also activates the text panel), moving, context menu.
  B.FlaecheKnotenDoppelklick(e);
  EXPECT_EQ(B.FAuswahl, e);
  EXPECT_EQ(B.Panels, QStringList{"text"});
  EXPECT_EQ(B.FInspektor->ObjektName(), "Ende [Ende]");
  B.FlaecheKnotenVerschoben(e, 410, 230);
  EXPECT_EQ(QPoint(Knoten(e).X, Knoten(e).Y), QPoint(410, 230));
  B.FlaecheKontextmenue("", QPointF(5, 5));
  EXPECT_TRUE(B.Menues.isEmpty());
  B.FlaecheKontextmenue("k0", QPointF(5, 5));
  EXPECT_EQ(B.Menues, QStringList{"k0"});
}

TEST_F(TWorkflowBearbeitenFixture, UntertitelUndFlaechenSaetze)
{
  struct Fall {
    QString Typ;
    QList<TERPNameWert> Eig;
    QString Erwartet;
  };
  const QString lang(60, QLatin1Char('x'));
  const QList<Fall> faelle = {
      {"bedingung", {{"feld", "status"}, {"wert", "offen"}}, "status gleich offen"},
      {"aufgabe", {{"rolle", "einkauf"}}, "Aufgabe: einkauf"},
      {"freigabe", {{"genehmiger", "anna"}, {"rolle", "chef"}}, "Freigabe: anna"},
      {"feld_setzen", {{"feld", "status"}, {"wert", "erledigt"}}, "status = erledigt"},
      {"warten", {}, "1 tage"},
      {"ki", {{"variable", ""}}, "KI-Schritt -> {var:}"},
      {"ki", {}, "KI-Schritt -> {var:ki}"},
      {"webhook", {{"url", "https://x.example/h"}}, "POST https://x.example/h"},
      {"beleg_senden", {}, "Format beleg"},
      {"email", {{"an", "{email}"}}, "an {email}"},
      {"notiz", {}, "Protokoll"},
      {"xyz", {}, ""},
      {"feld_setzen", {{"feld", lang}}, lang.left(46) + QChar(0x2026)},
      {"feld_setzen", {{"feld", QString(45, 'y')}}, QString(45, 'y') + " = "},
  };
  for (const Fall &f : faelle) {
    TERPWorkflowKnoten k{"t", f.Typ, "", 0, 0, f.Eig};
    const QString s = B.KnotenUntertitel(k);
    EXPECT_EQ(s, f.Erwartet) << f.Typ.toStdString();
    EXPECT_LE(s.size(), 48);
  }

  // Records: a title falls back to the type name; an unknown type has colour 0 and one
  // unnamed output; every record starts without the error border.
  B.FDef.Knoten.append(TERPWorkflowKnoten{"u", "xyz", "", 0, 0, {}});
  B.FDef.Knoten.append(TERPWorkflowKnoten{"f", "freigabe", "", 0, 0, {}});
  B.FDef.Kanten.append(TERPWorkflowKante{"f", "u", "abgelehnt"});
  B.FAuswahl = "F";
  B.FlaecheAufbauen();
  const auto &r = B.FFlaeche->Knoten();
  ASSERT_EQ(r.size(), 3);
  EXPECT_EQ(r[1].Titel, "");
  EXPECT_EQ(r[1].Farbe, 0u);
  EXPECT_EQ(r[1].Ausgaenge, QStringList{QString()});
  EXPECT_EQ(r[2].Titel, "Freigabe");
  EXPECT_EQ(r[2].Farbe, 0xFFC62828u);
  EXPECT_EQ(r[2].Ausgaenge, (QStringList{"genehmigt", "abgelehnt"}));
  EXPECT_EQ(r[0].Ausgaenge, QStringList{QString()});
  EXPECT_FALSE(r[2].Fehler);
  EXPECT_EQ(B.FFlaeche->Kanten(), (QVector<TKivERPWfKante>{{"f", "u", "abgelehnt"}}));
  EXPECT_EQ(B.FFlaeche->Auswahl(), "F");
}

TEST_F(TWorkflowBearbeitenFixture, InspektorDesWorkflows)
{
  TERPWorkflowInspektorZeilen z = B.InspektorZeilen();
  EXPECT_EQ(z.Titel, "Workflow");
  EXPECT_EQ(z.Namen, (QStringList{"Name", "Code", "Beschreibung", "Status", "Modul", "Ereignis", "Feld", "Wert",
                                  "Bedingung", "Zeitplan", "Vor dem Speichern", "Belegart", "Variablen"}));
  EXPECT_EQ(z.Kategorien.count("Workflow"), 5);
  EXPECT_EQ(z.Kategorien.count("Auslöser"), 8);
  EXPECT_EQ(Zeile(z, "Name", 0), "Neuer Workflow");
  EXPECT_EQ(Zeile(z, "Vor dem Speichern", 0), "nein");
  EXPECT_EQ(Zeile(z, "Vor dem Speichern", 1), "ja|nein");
  EXPECT_EQ(Zeile(z, "Ereignis", 1),
            "angelegt|geaendert|angelegt_geaendert|feld_geaendert|status|beleg_uebernommen|manuell|zeitplan");
  EXPECT_TRUE(Zeile(z, "Modul", 1).split('|').contains("berichte"));
  EXPECT_EQ(Zeile(z, "Feld", 1), "");

  // "Status" changes nothing, not even the changed flag.
  B.FDirty = false;
  B.InspektorWert("Status", "aktiv");
  EXPECT_EQ(B.FStatusWf, "entwurf");
  EXPECT_FALSE(B.FDirty);

  // The module: the "Feld" options follow after the inspector's report, through the queue.
  B.InspektorAufbauen();
  B.InspektorWert("Modul", "berichte");
  EXPECT_TRUE(B.FDirty);
  EXPECT_EQ(B.FDef.Ausloeser.Modul, "berichte");
  const int feld = int(B.FInspektor->Namen().indexOf("Feld"));
  ASSERT_GE(feld, 0);
  EXPECT_EQ(B.FInspektor->Optionen()[feld], "");
  QCoreApplication::processEvents();
  EXPECT_TRUE(B.FInspektor->Optionen()[feld].startsWith("report_key|description|report_kind|"));

  // The other rows write into the trigger and the definition.
  B.InspektorWert("Vor dem Speichern", "JA");
  B.InspektorWert("Ereignis", "status");
  B.InspektorWert("Feld", "status");
  B.InspektorWert("Wert", "offen");
  B.InspektorWert("Variablen", "a=1");
  B.InspektorWert("Name", "Große Rechnungen");
  B.InspektorWert("Code", "GR");
  B.InspektorWert("Beschreibung", "Prüft große Rechnungen");
  EXPECT_TRUE(B.FDef.Ausloeser.VorSpeichern);
  EXPECT_EQ(B.FDef.Ausloeser.Ereignis, "status");
  EXPECT_EQ(B.FDef.Ausloeser.Wert, "offen");
  EXPECT_EQ(B.FDef.Variablen, "a=1");
  EXPECT_EQ(B.FName, "Große Rechnungen");
  EXPECT_EQ(B.FCode_, "GR");
  // The text panel shows the new description at once.
  EXPECT_EQ(B.FTextEigenschaft, "@beschreibung");
  EXPECT_EQ(B.FText->toPlainText(), "Prüft große Rechnungen");
  EXPECT_EQ(B.FTextTitel->text(), "Beschreibung des Workflows");
  // Typing into the memo writes the description.
  B.FText->setPlainText("Neu");
  EXPECT_EQ(B.FDef.Beschreibung, "Neu");
}

TEST_F(TWorkflowBearbeitenFixture, InspektorEinesKnotensUndTextfeld)
{
  B.FDef.Ausloeser.Modul = "berichte";
  B.FRegelCodes.clear();
  B.RegelnAntwort = R"([{"code":"L-R","name":"Lieferschein"},{"code":7},"x",{"name":"ohne"}])";
  B.FAuswahl = "k0";
  const QString a = Hinzufuegen("aufgabe");
  B.KnotenEigenschaftSetzen(a, "TEXT", "Zeile 1\r\nZeile 2\nZeile 3");
  B.TextAnzeigen();
  TERPWorkflowInspektorZeilen z = B.InspektorZeilen();
  EXPECT_EQ(z.Titel, "Aufgabe [Aufgabe]");
  EXPECT_EQ(z.Namen, (QStringList{"Titel", "Typ", "titel", "text", "zustaendig", "rolle", "frist_tage", "warten"}));
  EXPECT_EQ(Zeile(z, "Typ", 0), "Aufgabe");
  EXPECT_EQ(Zeile(z, "Typ", 1), "Aufgabe");
  EXPECT_EQ(Zeile(z, "text", 0), "Zeile 1  Zeile 2 Zeile 3");
  EXPECT_EQ(Zeile(z, "text", 2), "Eigenschaften");
  EXPECT_EQ(Zeile(z, "frist_tage", 0), "3");
  EXPECT_EQ(Zeile(z, "warten", 1), "ja|nein");
  EXPECT_EQ(Zeile(z, "zustaendig", 1), "anna|bernd");
  EXPECT_EQ(Zeile(z, "rolle", 1), "");

  // The text panel shows the first memo property with caption and hint.
  EXPECT_EQ(B.FTextEigenschaft, "text");
  EXPECT_TRUE(B.FText->toPlainText().endsWith("Zeile 2\nZeile 3"));
  EXPECT_TRUE(B.FCode->isHidden());
  EXPECT_FALSE(B.FText->isHidden());
  EXPECT_TRUE(B.FTextTitel->text().startsWith("Aufgabe: Text"));

  // The one-line inspector text stored back; the row "Typ" is ignored; the title is the node's.
  B.FDirty = false;
  B.InspektorWert("text", Zeile(z, "text", 0));
  EXPECT_EQ(B.FDef.Eigenschaft(a, "text"), "Zeile 1  Zeile 2 Zeile 3");
  EXPECT_EQ(B.FText->toPlainText(), "Zeile 1  Zeile 2 Zeile 3");
  EXPECT_TRUE(B.FDirty);
  B.InspektorWert("Typ", "Freigabe");
  EXPECT_EQ(Knoten(a).Typ, "aufgabe");
  B.InspektorWert("Titel", "Prüfen");
  EXPECT_EQ(Knoten(a).Titel, "Prüfen");
  EXPECT_EQ(B.FFlaeche->Knoten()[1].Titel, "Prüfen");
  B.InspektorWert("rolle", "einkauf");
  EXPECT_EQ(B.FFlaeche->Knoten()[1].Untertitel, "Aufgabe: einkauf");
  // A new key is appended, an existing one (any case) replaced.
  const int n = int(Knoten(a).Eigenschaften.size());
  B.KnotenEigenschaftSetzen(a, "ROLLE", "verkauf");
  B.KnotenEigenschaftSetzen(a, "neu", "1");
  EXPECT_EQ(Knoten(a).Eigenschaften.size(), n + 1);
  EXPECT_EQ(B.FDef.Eigenschaft(a, "rolle"), "verkauf");

  // A script node: the code editor, and its edits are stored.
  B.FAuswahl = a;
  const QString s = Hinzufuegen("skript");
  EXPECT_EQ(B.FTextEigenschaft, "quelle");
  EXPECT_FALSE(B.FCode->isHidden());
  EXPECT_TRUE(B.FText->isHidden());
  B.FCode->SetText("begin Flow.Log('x'); end.");
  EXPECT_EQ(B.FDef.Eigenschaft(s, "quelle"), "begin Flow.Log('x'); end.");
  // A node without multi-line text.
  const QString w = Hinzufuegen("warten");
  EXPECT_EQ(B.FTextEigenschaft, "");
  EXPECT_EQ(B.FTextTitel->text(), "(dieser Knoten hat keinen mehrzeiligen Text)");
  B.FText->setPlainText("ignoriert");
  EXPECT_EQ(Knoten(w).Eigenschaften.size(), 3);

  // Options by kind: rule codes from the server's list (objects only), modules, columns.
  const QString r = Hinzufuegen("beleg_uebernehmen");
  z = B.InspektorZeilen();
  EXPECT_EQ(Zeile(z, "regel", 1), "L-R|7|");
  EXPECT_EQ(Zeile(z, "mengen", 1), "offen|voll");
  const QString d = Hinzufuegen("datensatz_anlegen");
  z = B.InspektorZeilen();
  EXPECT_TRUE(Zeile(z, "modul", 1).split('|').contains("berichte"));
  const QString c = Hinzufuegen("bedingung");
  z = B.InspektorZeilen();
  EXPECT_TRUE(Zeile(z, "feld", 1).startsWith("report_key|"));
  EXPECT_TRUE(Zeile(z, "operator", 1).startsWith("gleich|ungleich|groesser|"));
  // An unknown type shows only "Titel" and "Typ".
  B.FDef.Knoten.append(TERPWorkflowKnoten{"u", "xyz", "U", 0, 0, {}});
  B.FAuswahl = "u";
  z = B.InspektorZeilen();
  EXPECT_EQ(z.Namen, (QStringList{"Titel", "Typ"}));
  EXPECT_EQ(z.Titel, "U []");
}

TEST_F(TWorkflowBearbeitenFixture, SignaturSchluesselNurMaskiert)
{
  // As the server answers a stored key: empty value and the marker.
  B.FDef.Knoten.append(TERPWorkflowKnoten{"w", "webhook", "Hook", 0, 0, {{"url", "https://x.example"}, {"secret", ""},
                                                                          {"secret_gesetzt", "ja"}}});
  B.FDef.Knoten.append(TERPWorkflowKnoten{"v", "webhook", "Ohne", 0, 0, {}});
  const QString maske = QString(6, QChar(0x2022));
  B.FAuswahl = "w";
  EXPECT_EQ(Zeile(B.InspektorZeilen(), "secret", 0), maske);
  B.FAuswahl = "v";
  EXPECT_EQ(Zeile(B.InspektorZeilen(), "secret", 0), "");

  // The mask coming back changes nothing; a typed key is stored and shows masked too.
  B.FAuswahl = "w";
  B.FDirty = false;
  B.InspektorWert("secret", maske);
  EXPECT_FALSE(B.FDirty);
  EXPECT_EQ(B.FDef.Eigenschaft("w", "secret"), "");
  B.FAuswahl = "v";
  B.InspektorWert("secret", "geheim123");
  EXPECT_TRUE(B.FDirty);
  EXPECT_EQ(B.FDef.Eigenschaft("v", "secret"), "geheim123");
  const TERPWorkflowInspektorZeilen z = B.InspektorZeilen();
  EXPECT_EQ(Zeile(z, "secret", 0), maske);
  EXPECT_FALSE(z.Werte.join('|').contains("geheim123"));
}

TEST_F(TWorkflowBearbeitenFixture, RegelCodesBleibenBeiFehlerLeer)
{
  B.RegelnFehler = true;
  EXPECT_TRUE(B.RegelCodes().isEmpty());
  EXPECT_TRUE(B.RegelCodes().isEmpty());
  EXPECT_EQ(B.RegelnAufrufe, 2);
  B.RegelnFehler = false;
  B.RegelnAntwort = "kein json";
  EXPECT_TRUE(B.RegelCodes().isEmpty());
  B.RegelnAntwort = R"([{"code":"A-B"}])";
  EXPECT_EQ(B.RegelCodes(), QStringList{"A-B"});
  // Cached from now on.
  B.RegelnAntwort = R"([{"code":"C-D"}])";
  EXPECT_EQ(B.RegelCodes(), QStringList{"A-B"});
  EXPECT_EQ(B.RegelnAufrufe, 4);
}
