// The designer frame's editing (placement of new objects, pages and bands, tree commands,
// deletion with inherited elements) and its data side (host sources, expression binding, base
// reports, embedded fonts).
#include "MainFrameTestHelpers.h"

#include "dock/toolbar/kivToolBar.Button.h"
#include "report/designer/kivReport.Designer.TextEditor.h"
#include "report/model/kivReport.Core.DataObjects.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>

using namespace kivReport;
using namespace kivMainFrameTest;

namespace {

// Gives each named field the text type, whatever it stands for, and adds no rows. The tests below
// look at source names, field names and bindings, so names are all they need.
std::shared_ptr<TkrMemoryDataSource> EditingSource(const QString &AName, const QStringList &AFields)
{
  auto source = std::make_shared<TkrMemoryDataSource>(AName);
  for (const QString &field : AFields)
    source->AddField(field, TkrFieldType::kftText);
  return source;
}

} // namespace

using DesignerEditing = DesignerFrameFixture;

// Each row builds its band from scratch, inserts one object through the frame and compares
// position, size and resulting band height. Lengths are in thousandths of a millimetre, so 40000
// is 40 mm.
TEST_F(DesignerEditing, InsertedObjectsFollowThePlacementRules)
{
  Surface()->SetSnapToGrid(false);
  struct TCase {
    const char *What;
    TkrObjectClass Class;
    TkrLength BandHeight;
    int Existing; // text objects of 40 mm already in the band, 2 mm apart
    TkrLength Left, Top, Width, Height, BandAfter;
  };
  // The new object starts 1 mm below the band's top and 2 mm right of the last one: 40000 + 2000 =
  // 42000. With four texts the last ends at 3 * 42000 + 40000 = 166000; a fifth at 168000 would
  // not fit the width, so it goes back to the left edge. Text and barcode give way to a low band:
  // 5000 - 1000 = 4000 and 10000 - 1000 = 9000. Chart and table go 2 mm below what is there: 7000
  // + 2000 = 9000. The chart ends at 69000, so the band grows to 70000; the table ends at 27000
  // and the 30000 band stays.
  const TCase cases[] = {
      {"text into an empty band", KrObjectClass<TkrTextObject>(), 30000, 0, 0, 1000, 40000, 6000, 30000},
      {"text into a 5 mm band", KrObjectClass<TkrTextObject>(), 5000, 0, 0, 1000, 40000, 4000, 5000},
      {"second text", KrObjectClass<TkrTextObject>(), 30000, 1, 42000, 1000, 40000, 6000, 30000},
      {"text beyond the content width", KrObjectClass<TkrTextObject>(), 30000, 4, 0, 1000, 40000, 6000, 30000},
      {"line", KrObjectClass<TkrLineObject>(), 30000, 0, 0, 1000, 40000, 0, 30000},
      {"check box", KrObjectClass<TkrCheckBoxObject>(), 30000, 0, 0, 1000, 5000, 5000, 30000},
      {"barcode capped by the band", KrObjectClass<TkrBarcodeObject>(), 10000, 0, 0, 1000, 40000, 9000, 10000},
      {"chart under one object", KrObjectClass<TkrChartObject>(), 10000, 1, 0, 9000, 120000, 60000, 70000},
      {"table", KrObjectClass<TkrTableObject>(), 30000, 1, 0, 9000, 120000, 18000, 30000},
  };
  for (const TCase &c : cases) {
    AdoptTestReport();
    // Has to follow AdoptTestReport, which leaves snapping on; the last part of this test relies
    // on that. With the grid active the 1 mm top would round to 0 and the rows would fail.
    Surface()->SetSnapToGrid(false);
    Data->SetHeight(c.BandHeight);
    // Step 42000 is the 40 mm width plus the 2 mm gap, so the objects stand exactly where earlier
    // insertions would have put them.
    for (int i = 0; i < c.Existing; ++i) {
      auto *text = Data->AddObject<TkrTextObject>();
      text->SetBounds(i * 42000, 1000, 40000, 6000);
    }
    // The texts were added straight to the model, not through the frame, so the views are brought
    // up to date before anything is selected.
    Frame->RefreshViews();
    // The selected band is the target of the insertion. Selection must come after AdoptTestReport,
    // because that replaces the report and its bands.
    Surface()->SetSelected(Data);
    TkrObject *object = Frame->InsertObject(c.Class);
    ASSERT_NE(object, nullptr) << c.What;
    EXPECT_EQ(object->Band(), Data) << c.What;
    EXPECT_EQ(object->Left(), c.Left) << c.What;
    EXPECT_EQ(object->Top(), c.Top) << c.What;
    EXPECT_EQ(object->Width(), c.Width) << c.What;
    EXPECT_EQ(object->Height(), c.Height) << c.What;
    EXPECT_EQ(Data->Height(), c.BandAfter) << c.What;
    EXPECT_EQ(Surface()->Selected(), object) << c.What;
    EXPECT_TRUE(Frame->Modified()) << c.What;
    // For lines, barcodes, charts and the like the cast gives null and the check of the default
    // text is passed over.
    if (auto *text = qobject_cast<TkrTextObject *>(object)) {
      EXPECT_EQ(text->Text, QStringLiteral("Text"));
    }
  }
  // Looked at once after the loop, and the log is not cleared between rows, so the entry may stem
  // from an earlier row than the last.
  EXPECT_TRUE(LogText().contains(QStringLiteral("Diagramm ")));

  // Snapping on (2.5 mm): 1 mm rounds to 0, 6 mm to 5 mm.
  AdoptTestReport();
  Surface()->SetSelected(Data);
  TkrObject *snapped = Frame->InsertObject(KrObjectClass<TkrTextObject>());
  EXPECT_EQ(snapped->Top(), 0);
  EXPECT_EQ(snapped->Height(), 5000);

  // Without any band there is nothing to insert into.
  Frame->AdoptReport(std::make_unique<TkrReport>());
  // Emptied so that the message must come from the next call and not from an earlier insertion.
  ClearLog();
  EXPECT_EQ(Frame->InsertObject(KrObjectClass<TkrTextObject>()), nullptr);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Kein Band vorhanden: zuerst über \"Bericht\" ein Band anlegen.")));
}

// Inserting a subreport object changes the report in two places: the object lands in the selected
// band, and a second page with one master data band is added for it. The two are tied together by
// the page name alone, so that is compared as well.
TEST_F(DesignerEditing, SubreportGetsItsOwnPageAndShapesTheirKind)
{
  Surface()->SetSelected(Data);
  auto *sub = qobject_cast<TkrSubreportObject *>(Frame->InsertObject(KrObjectClass<TkrSubreportObject>()));
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(Frame->Report()->PageCount(), 2);
  TkrPage *page = Frame->Report()->GetPage(1);
  EXPECT_TRUE(page->Subreport);
  ASSERT_EQ(page->Count(), 1);
  EXPECT_EQ(page->GetBand(0)->Kind(), TkrBandKind::bkMasterData);
  EXPECT_EQ(page->GetBand(0)->Height(), 6000);
  EXPECT_EQ(sub->PageName, page->Name());
  // Unlike the fixed default widths of the other objects, this one takes the whole content width
  // of the page it is inserted on.
  EXPECT_EQ(sub->Width(), Page->ContentWidth());
  EXPECT_TRUE(LogText().contains(QStringLiteral("Unterberichtsseite %1 angelegt.").arg(page->Name())));

  // The insertion before moved the selection to the new object, so the band is chosen again as the
  // target.
  Surface()->SetSelected(Data);
  auto *shape = qobject_cast<TkrShapeObject *>(Frame->InsertShape(TkrShapeKind::skStar));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Kind, TkrShapeKind::skStar);
}

// Works on one report from start to end, so each step builds on the previous ones: the copies made
// in the middle count in the later deletion, and the band order changes on the way.
TEST_F(DesignerEditing, TreeCommandsAndDeletionRules)
{
  auto *a = Data->AddObject<TkrTextObject>();
  a->SetBounds(0, 1000, 40000, 6000);
  auto *b = Data->AddObject<TkrTextObject>();
  b->SetBounds(50000, 1000, 40000, 6000);
  auto *c = Data->AddObject<TkrRectObject>();
  c->SetBounds(100000, 1000, 40000, 6000);
  Frame->RefreshViews();

  struct TCase {
    const char *What;
    TkrElement *Selected;
    TkrTreeCommand Command;
    bool Allowed;
  };
  // The rows ask only whether a command is allowed and execute nothing, so they all see the same
  // report and their order does not matter. Objects stand in the order a, b, c: a cannot go up, c
  // cannot go down. A new page needs no selection at all.
  const TCase cases[] = {
      {"first page up", Page, TkrTreeCommand::tcMoveUp, false},
      {"only page down", Page, TkrTreeCommand::tcMoveDown, false},
      {"only page delete", Page, TkrTreeCommand::tcDelete, false},
      {"last object down", c, TkrTreeCommand::tcMoveDown, false},
      {"first object up", a, TkrTreeCommand::tcMoveUp, false},
      {"object down", a, TkrTreeCommand::tcMoveDown, true},
      {"band up under another kind", Data, TkrTreeCommand::tcMoveUp, false},
      {"duplicate a band", Data, TkrTreeCommand::tcDuplicate, false},
      {"duplicate an object", a, TkrTreeCommand::tcDuplicate, true},
      {"insert text with a band", a, TkrTreeCommand::tcInsertText, true},
      {"new page", nullptr, TkrTreeCommand::tcNewPage, true},
  };
  for (const TCase &t : cases) {
    Surface()->SetSelected(t.Selected);
    EXPECT_EQ(Frame->CanExecuteTreeCommand(t.Command), t.Allowed) << t.What;
  }

  // Duplicating moves the copy by the grid (2.5 mm), or 1 mm below a finer grid.
  Surface()->SetSelected(a);
  Frame->ExecuteTreeCommand(TkrTreeCommand::tcDuplicate);
  auto *copy = qobject_cast<TkrObject *>(Surface()->Selected());
  ASSERT_NE(copy, nullptr);
  // a stands at 0 / 1000, and one grid step of 2500 in both directions gives 2500 / 3500.
  EXPECT_EQ(copy->Left(), 2500);
  EXPECT_EQ(copy->Top(), 3500);
  EXPECT_TRUE(LogText().contains(QStringLiteral("%1 dupliziert als %2.").arg(a->Name(), copy->Name())));
  // A grid of 0.5 mm would leave the copy almost on top of the original, so the shift stays at
  // 1000 here instead of 500.
  Surface()->SetGridSize(500);
  Surface()->SetSelected(a);
  Frame->ExecuteTreeCommand(TkrTreeCommand::tcDuplicate);
  EXPECT_EQ(qobject_cast<TkrObject *>(Surface()->Selected())->Left(), 1000);

  // A band moves among bands of its kind only.
  TkrBand *second = Page->AddBand(TkrBandKind::bkMasterData, 10000);
  Frame->RefreshViews();
  Surface()->SetSelected(second);
  ASSERT_TRUE(Frame->CanExecuteTreeCommand(TkrTreeCommand::tcMoveUp));
  Frame->ExecuteTreeCommand(TkrTreeCommand::tcMoveUp);
  EXPECT_EQ(Page->IndexOf(second), 1);

  // The only page stays and is selected again.
  Surface()->SetSelected(Page);
  Frame->DeleteSelection();
  EXPECT_EQ(Frame->Report()->PageCount(), 1);
  EXPECT_EQ(Surface()->Selected(), Page);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Die letzte Seite kann nicht gelöscht werden.")));

  // Three selected, one inherited: two go.
  b->MarkInherited();
  ClearLog();
  // Counted here and not written as a number, because the two copies made above are in the band
  // too: five objects before, three after.
  const int before = Data->Count();
  Surface()->SelectObjects({a, b, c}, a);
  // Takes a and c out of the band, so from here on the test works with b alone.
  Frame->DeleteSelection();
  EXPECT_EQ(Data->Count(), before - 2);
  // The count alone would also be right if the wrong two had gone; this makes sure the inherited
  // one is among those left.
  EXPECT_EQ(Data->IndexOf(b) >= 0, true);
  EXPECT_TRUE(LogText().contains(QStringLiteral("%1 ist aus dem Basisbericht geerbt und bleibt erhalten.").arg(b->Name())));
  EXPECT_TRUE(LogText().contains(QStringLiteral("2 Objekte gelöscht.")));

  // An inherited element alone: only hidden, with the hint in the status line.
  Surface()->SetSelected(b);
  // The command is reported as not allowed, yet DeleteSelection is called all the same: it must
  // keep the element by itself and not rely on the caller having asked first.
  EXPECT_FALSE(Frame->CanExecuteTreeCommand(TkrTreeCommand::tcDelete));
  Frame->DeleteSelection();
  EXPECT_GE(Data->IndexOf(b), 0);
  EXPECT_EQ(Frame->StatusLabel()->text(), QStringLiteral("Geerbtes Element: nur ausblenden (Sichtbar = Nein)."));

  // A page of several and a band go; the log names them.
  TkrPage *added = Frame->AddPage();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Frame->Report()->PageCount(), 2);
  // Copied before the deletion, since the page pointer must not be used afterwards. AddPage leaves
  // the new page selected, which is why DeleteSelection needs no SetSelected before it.
  const QString addedName = added->Name();
  Frame->DeleteSelection();
  EXPECT_EQ(Frame->Report()->PageCount(), 1);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Gelöscht: ") + addedName));
}

TEST_F(DesignerEditing, BandItemsAndTextButtons)
{
  // The menu items are indexed by the numeric value of the band kind. The page starts with header
  // and data band, so the footer is the third.
  Frame->miBandItems.at(int(TkrBandKind::bkPageFooter))->trigger();
  ASSERT_EQ(Page->Count(), 3);
  auto *footer = qobject_cast<TkrBand *>(Surface()->Selected());
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->Kind(), TkrBandKind::bkPageFooter);
  EXPECT_EQ(footer->Height(), 10000);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Band angelegt: %1 auf %2").arg(footer->DisplayText(), Page->Name())));

  Surface()->SetSelected(Data);
  auto *text = qobject_cast<TkrTextObject *>(Frame->InsertObject(KrObjectClass<TkrTextObject>()));
  ASSERT_NE(text, nullptr);
  // Called directly so that the button states are those of the current selection at this point.
  Frame->UpdateTextButtons();
  EXPECT_TRUE(Frame->btnTextBold->isEnabled());
  EXPECT_TRUE(Frame->btnAlignLeft->Down());
  // The handler is called without a real mouse click, so the pressed state of the bold button is
  // set by hand first. The alignment button needs no such step.
  Frame->btnTextBold->SetDown(true);
  Frame->TextFormatClick(Frame->btnTextBold);
  Frame->TextFormatClick(Frame->btnAlignRight);
  // Checked after both clicks, so setting the alignment must not have reset the bold style.
  EXPECT_TRUE(text->Bold);
  EXPECT_EQ(text->Align, TkrHAlign::haRight);
  Surface()->SetSelected(Data);
  Frame->UpdateTextButtons();
  // With a band selected the button is not just disabled but also raised, although the text keeps
  // its bold style.
  EXPECT_FALSE(Frame->btnTextBold->isEnabled());
  EXPECT_FALSE(Frame->btnTextBold->Down());
}

// ---------------------------------------------------------------------------------------------
// Data

TEST_F(DesignerEditing, ExpressionsBindTheBandOnlyToAPlainSourceField)
{
  // Both sources have a field called Name, so the source part of the expression decides the
  // binding. The second name contains a space and therefore appears in backticks within
  // expressions, but without them as the band's source.
  Frame->RegisterDataSource(EditingSource(QStringLiteral("Kunden"), {QStringLiteral("Name"), QStringLiteral("Umsatz"), QStringLiteral("Ort")}));
  Frame->RegisterDataSource(EditingSource(QStringLiteral("Meine Kunden"), {QStringLiteral("Name")}));
  const QStringList items = Frame->DataFieldItems();
  EXPECT_TRUE(items.contains(QStringLiteral("[Kunden.Ort]")));
  EXPECT_TRUE(items.contains(QStringLiteral("[`Meine Kunden`.Name]")));

  struct TCase {
    const char *Expression;
    const char *Bound; // empty: the band stays unbound
  };
  // The SUM row names a known source and field but wraps them in a call; the second row has the
  // plain form but a source that was not registered. Neither may bind the band, though the text is
  // inserted in every row.
  const TCase cases[] = {
      {"[SUM(Kunden.Umsatz)]", ""},
      {"[Unbekannt.Name]", ""},
      {"[Kunden.Name]", "Kunden"},
      {"[`Meine Kunden`.Name]", "Meine Kunden"},
  };
  for (const TCase &c : cases) {
    // A fresh report per row starts with an unbound band, so no binding carries over. The sources
    // were registered with the frame before the loop and still resolve after each adoption.
    AdoptTestReport();
    Surface()->SetSelected(Data);
    ClearLog();
    TkrTextObject *text = Frame->InsertExpression(QString::fromUtf8(c.Expression));
    ASSERT_NE(text, nullptr) << c.Expression;
    EXPECT_EQ(text->Text, QString::fromUtf8(c.Expression));
    EXPECT_EQ(Data->DataSource, QString::fromUtf8(c.Bound)) << c.Expression;
    // The log must mention a binding exactly when one is expected, so a message without a binding
    // fails as well.
    EXPECT_EQ(LogText().contains(QStringLiteral("an die Datenquelle")), *c.Bound != 0) << c.Expression;
  }
  // A page header takes no data source.
  Surface()->SetSelected(Header);
  Frame->InsertExpression(QStringLiteral("[Kunden.Name]"));
  EXPECT_TRUE(Header->DataSource.isEmpty());
}

// Each step that replaces the report is followed by a new look at Frame->Report(), because a
// pointer kept from before could belong to the replaced one.
TEST_F(DesignerEditing, HostSourcesSurviveNewOpenAndUndo)
{
  Frame->RegisterDataSource(EditingSource(QStringLiteral("kunden"), {QStringLiteral("A")}));
  Frame->RegisterDataSource(EditingSource(QStringLiteral("Kunden"), {QStringLiteral("Name")}));
  // Source names are compared without regard to case: the second registration replaces the first,
  // and field A goes with it. The list therefore holds one entry, not two.
  EXPECT_EQ(Frame->DataFieldItems(), QStringList{QStringLiteral("[Kunden.Name]")});

  Frame->NewReport();
  EXPECT_TRUE(Frame->Report()->HasDataSource(QStringLiteral("Kunden")));
  const QString file = Dir.filePath(QStringLiteral("x.krp"));
  Frame->SaveToFile(file);
  Frame->LoadFromFile(file);
  EXPECT_TRUE(Frame->Report()->HasDataSource(QStringLiteral("Kunden")));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Geladen: ") + file));
  // Gives Undo a step to take back.
  Frame->AddPage();
  Frame->Undo();
  EXPECT_TRUE(Frame->Report()->HasDataSource(QStringLiteral("Kunden")));
  Frame->UnregisterDataSource(QStringLiteral("KUNDEN"));
  EXPECT_FALSE(Frame->Report()->HasDataSource(QStringLiteral("Kunden")));
  // The source must be gone from the frame's own registrations too, not just from the report open
  // at the time; otherwise a new report would get it back.
  Frame->NewReport();
  EXPECT_FALSE(Frame->Report()->HasDataSource(QStringLiteral("Kunden")));
}

// Saves the fixture's report as the base, derives a new one from it, and then goes through
// refresh, detachment and a failed derivation in that order. Refresh needs the link to the base,
// so it has to come before DetachFromBase.
TEST_F(DesignerEditing, NewReportFromBaseIsDerivedAndProtected)
{
  QDir(Dir.path()).mkpath(QStringLiteral("vorlagen"));
  const QString base = Dir.filePath(QStringLiteral("vorlagen/Basis.krp"));
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  // The name is kept instead of the pointer, since NewFromBase puts another report in place and
  // the element is looked up there again.
  const QString name = text->Name();
  Frame->SaveToFile(base);

  ClearLog();
  Frame->RefreshFromBase();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Dieser Bericht hat keinen Basisbericht.")));

  Frame->NewFromBase(base);
  EXPECT_EQ(Frame->Report()->Title(), QStringLiteral("Neuer Bericht (aus Basis)"));
  // The derived report has no file of its own yet, so the base's path is not taken over as its
  // save target.
  EXPECT_TRUE(Frame->FileName().isEmpty());
  EXPECT_TRUE(Frame->Modified());
  EXPECT_TRUE(LogText().contains(QStringLiteral("Neuer Bericht aus Basisbericht ") + base));
  TkrElement *inherited = Frame->Report()->FindElement(name);
  ASSERT_NE(inherited, nullptr);
  EXPECT_TRUE(inherited->IsInherited());
  Surface()->SetSelected(inherited);
  Frame->DeleteSelection();
  // Searched by name again after the attempt to delete it: an inherited element stays.
  EXPECT_NE(Frame->Report()->FindElement(name), nullptr);

  Frame->RefreshFromBase();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Vom Basisbericht aktualisiert: Basis.krp")));
  EXPECT_TRUE(Frame->Modified());
  Frame->DetachFromBase();
  // Detaching ends the inheritance but keeps the element, under the same name.
  EXPECT_FALSE(Frame->Report()->FindElement(name)->IsInherited());
  EXPECT_TRUE(LogText().contains(QStringLiteral("Vom Basisbericht gelöst: Basis.krp. Alle Elemente gehören jetzt diesem Bericht.")));

  // A base that cannot be read leaves the edited report as it was.
  TkrReport *before = Frame->Report();
  const QString broken = Dir.filePath(QStringLiteral("kaputt.krp"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{kein json");
  file.close();
  // Supplies the path the menu command asks for, so no file dialog is needed. The lambda holds its
  // own copy of the string.
  Frame->ChooseBaseFile = [broken] { return broken; };
  Frame->SetModified(false);
  Frame->miNewFromBaseClick();
  EXPECT_EQ(Frame->Report(), before);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Basisbericht nicht lesbar: ")));
}

TEST_F(DesignerEditing, EmbeddingAFontLogsItsSizeAndRefusesOtherFiles)
{
  QFile source(QStringLiteral("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << "fonts-crosextra-caladea is installed by scripts/install-deps";
  QByteArray data = source.readAll();
  // Without this the count of padding bytes below could be negative.
  ASSERT_LT(data.size(), 150000);
  // Filling up to exactly 150000 bytes makes the logged size independent of the installed font:
  // 150000 / 1024 is 146.48, shown as 146 KB. The trailing zeros do not keep the font from being
  // recognised.
  data.append(QByteArray(150000 - data.size(), '\0'));
  const QString font = Dir.filePath(QStringLiteral("Caladea.ttf"));
  QFile target(font);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write(data);
  // Closing writes out buffered data before EmbedFontFile opens the file by its path.
  target.close();

  const QString family = Frame->EmbedFontFile(font);
  EXPECT_EQ(family, QStringLiteral("Caladea"));
  EXPECT_EQ(Frame->Report()->EmbeddedFontCount(), 1);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Schrift \"Caladea\" (Caladea.ttf, 146 KB) in den Bericht eingebettet.")));
  EXPECT_TRUE(Frame->InspectorFrame()->FontFamilies().contains(QStringLiteral("Caladea")));

  const QString fake = Dir.filePath(QStringLiteral("fake.ttf"));
  QFile other(fake);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  // The file name ends in .ttf but the content is no font, so the refusal must come from the
  // content. The count stays at the one font embedded before.
  other.write(QByteArray(4096, 'x'));
  other.close();
  Frame->ChooseFontFile = [fake] { return fake; };
  Frame->miEmbedFontClick();
  EXPECT_EQ(Frame->Report()->EmbeddedFontCount(), 1);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Schrift nicht eingebettet: ")));
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("Schrift nicht eingebettet: ")));
}

TEST_F(DesignerEditing, ImagesAndTheTextEditorWindow)
{
  // A missing image leaves the inserted object and says why.
  Surface()->SetSelected(Data);
  const QString missing = Dir.filePath(QStringLiteral("fehlt.png"));
  TkrImageObject *empty = Frame->InsertImage(missing);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Band(), Data);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Bild nicht geladen: ")));
  EXPECT_TRUE(Frame->StatusLabel()->text().contains(missing));

  QImage picture(40, 20, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  picture.fill(Qt::darkGreen);
  const QString png = Dir.filePath(QStringLiteral("bild.png"));
  ASSERT_TRUE(picture.save(png));
  Surface()->SetSelected(Data);
  TkrImageObject *image = Frame->InsertImage(png);
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->Data().isEmpty());
  EXPECT_GE(image->Height(), 15000);
  EXPECT_EQ(Surface()->Selected(), image);

  // The text editor window: OK takes the text while the object is still in the report.
  auto findEditor = [] {
    // Passes over hidden forms, so an editor that was closed earlier is not mistaken for the open
    // one.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *form = qobject_cast<TkrTextEditorForm *>(w); form && form->isVisible())
        return form;
    // The cast gives both return statements the same type; with a bare nullptr the lambda's return
    // type could not be deduced.
    return static_cast<TkrTextEditorForm *>(nullptr);
  };
  Surface()->SetSelected(Data);
  auto *text = qobject_cast<TkrTextObject *>(Frame->InsertObject(KrObjectClass<TkrTextObject>()));
  ASSERT_NE(text, nullptr);
  // Returns while the window is still open, which lets the test find it and operate it like a
  // user.
  Frame->EditSelectedTextInWindow();
  TkrTextEditorForm *editor = findEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Text bearbeiten – ") + text->Name());
  editor->TextMemo->setPlainText(QStringLiteral("Rechnung [Belege.Nummer]"));
  editor->btnOkClick();
  // No event loop runs here, so pending deleteLater calls are carried out by hand before the test
  // goes on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(text->Text, QStringLiteral("Rechnung [Belege.Nummer]"));

  // Deleted meanwhile: the answer is dropped.
  Surface()->SetSelected(text);
  Frame->EditSelectedTextInWindow();
  editor = findEditor();
  ASSERT_NE(editor, nullptr);
  // Removes the text object while its editor is still open, so the OK click below has no target
  // any more.
  Frame->DeleteSelection();
  editor->TextMemo->setPlainText(QStringLiteral("zu spät"));
  editor->btnOkClick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The pointer to the deleted text must not be read, so the texts still in the band are searched
  // instead: none may have received the late answer.
  for (int i = 0; i < Data->Count(); ++i) {
    if (auto *other = qobject_cast<TkrTextObject *>(Data->GetObject(i))) {
      EXPECT_NE(other->Text, QStringLiteral("zu spät"));
    }
  }
}
