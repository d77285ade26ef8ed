// The SQL wizard over a test-only SQLite connection (the ERP registers none), checked against the
// sqlite3 program on the same database, and the label wizard.
#include "Designer2TestHelpers.h"

#include "report/designer/kivReport.Designer.Dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace kivDesigner2Test;

namespace {

// A connection over an SQLite file for the tests. Table and field names come from the database's
// own catalogue; parameters are bound as values.
class TSqliteTestConnection : public IkrSqlConnection {
public:
  // The create flag lets the fixture pass a path that does not exist yet; SQLite then makes the
  // database file.
  TSqliteTestConnection(const QString &AName, const QString &AFile) : FName(AName)
  {
    sqlite3_open_v2(AFile.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  ~TSqliteTestConnection() override { sqlite3_close(FDb); }
  // One string may hold several statements separated by semicolons, which the fixture uses to
  // create and fill its tables in one call.
  void Exec(const char *ASql) { sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr); }
  QString GetName() const override { return FName; }
  QStringList TableNames() override
  {
    QStringList names;
    Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {}, [&](sqlite3_stmt *S) {
      names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(S, 0)));
    });
    return names;
  }
  std::vector<TkrField> TableFields(const QString &ATable) override
  {
    std::vector<TkrField> fields;
    // The function form of the table information accepts a bound argument, so the table name never
    // becomes part of the SQL text. A declared type containing "INT" in any case gives an integer
    // field; everything else is treated as text.
    Query("SELECT name, type FROM pragma_table_info(?1)", {ATable}, [&](sqlite3_stmt *S) {
      const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(S, 1))).toUpper();
      fields.push_back({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(S, 0))),
                        type.contains(QLatin1String("INT")) ? TkrFieldType::kftInteger : TkrFieldType::kftText});
    });
    // SQLite reports no error for an unknown table here but simply returns no rows, so an empty
    // result is what identifies a missing table.
    if (fields.empty())
      throw EkrDataError(QStringLiteral("Tabelle %1 fehlt.").arg(ATable));
    return fields;
  }
  IkrDataSourcePtr OpenQuery(const QString &AName, const QString &ASql, const std::vector<TkrSqlParam> &AParams) override
  {
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = ASql.toUtf8();
    // When compiling fails, SQLite sets the statement pointer to null, so there is nothing to
    // finalize before throwing.
    if (sqlite3_prepare_v2(FDb, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
      throw EkrDataError(QString::fromUtf8(sqlite3_errmsg(FDb)));
    for (const TkrSqlParam &p : AParams) {
      // Parameter names come without the colon that SQLite expects. An index of 0 means the
      // statement does not mention the parameter; it is then skipped and not recorded in
      // LastParams.
      const int index = sqlite3_bind_parameter_index(stmt, (QLatin1Char(':') + p.Name).toUtf8().constData());
      if (index <= 0)
        continue;
      LastParams << (p.Value.IsNull() ? QStringLiteral("%1=null").arg(p.Name) : p.Name + QLatin1Char('=') + p.Value.AsText());
      // Null is bound as a real SQL null, other values as text. SQLITE_TRANSIENT makes SQLite copy
      // the bytes, which is necessary because the temporary UTF-8 buffer is gone after the call.
      if (p.Value.IsNull())
        sqlite3_bind_null(stmt, index);
      else
        sqlite3_bind_text(stmt, index, p.Value.AsText().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
    auto source = std::make_shared<TkrMemoryDataSource>(AName);
    const int n = sqlite3_column_count(stmt);
    // Result columns are declared as text whatever their type in the table, matching the string
    // values that the loop below stores.
    for (int i = 0; i < n; ++i)
      source->AddField(QString::fromUtf8(sqlite3_column_name(stmt, i)), TkrFieldType::kftText);
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<TkrValue> row;
      // The type is checked before the text is read, so a null stays distinct from an empty
      // string.
      for (int i = 0; i < n; ++i)
        row.push_back(sqlite3_column_type(stmt, i) == SQLITE_NULL
                        ? TkrValue::Null()
                        : TkrValue::FromString(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)))));
      source->AddValues(row);
    }
    // The order matters: the message is read while the failed step is still the connection's
    // latest result, then the statement is finalized, and only then is the exception thrown.
    // Throwing earlier would leave the statement open.
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(FDb));
    sqlite3_finalize(stmt);
    if (!error.isEmpty())
      throw EkrDataError(error);
    return source;
  }
  // Entries have the form "Ort=Bonn" or "Ort=null" and accumulate over successive queries; running
  // a new query does not clear the list.
  QStringList LastParams;

private:
  // Shared path for the catalogue queries: arguments are bound as text and ARow is called once per
  // row. Column pointers are valid only during that call, so the callbacks copy them into QString.
  // A statement that does not compile yields no rows.
  void Query(const char *ASql, const QStringList &AArgs, const std::function<void(sqlite3_stmt *)> &ARow)
  {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, ASql, -1, &stmt, nullptr) != SQLITE_OK)
      return;
    // SQLite numbers parameters from 1, so list element 0 belongs to ?1.
    for (int i = 0; i < AArgs.size(); ++i)
      sqlite3_bind_text(stmt, i + 1, AArgs.at(i).toUtf8().constData(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      ARow(stmt);
    sqlite3_finalize(stmt);
  }
  QString FName;
  sqlite3 *FDb = nullptr;
};

// Dir is declared first and therefore destroyed last, after the report and the connection have let
// go of the database file inside it. Calls and Accepted hold how often the wizard finished and
// with what outcome.
struct TSqlFixture {
  QTemporaryDir Dir;
  QString File;
  TPanelReport Data;
  std::shared_ptr<TSqliteTestConnection> Connection;
  int Calls = 0;
  bool Accepted = false;

  TSqlFixture()
  {
    File = Dir.filePath(QStringLiteral("test.db"));
    Connection = std::make_shared<TSqliteTestConnection>(QStringLiteral("Testdaten"), File);
    // The row counts below rest on this data: three customers, two of them in Bonn, and four
    // orders, of which three exceed 40.
    Connection->Exec("CREATE TABLE kunden (id INTEGER, name TEXT, ort TEXT);"
                     "CREATE TABLE auftraege (nr INTEGER, kunde_id INTEGER, betrag INTEGER);"
                     "INSERT INTO kunden VALUES (1, 'Alpha', 'Bonn'), (2, 'Beta', 'Köln'), (3, 'Gamma', 'Bonn');"
                     "INSERT INTO auftraege VALUES (10, 1, 100), (11, 1, 50), (12, 3, 70), (13, 2, 20);");
    Data.Report->RegisterConnection(Connection);
  }
  // An empty name starts a new query; the name of a stored one opens it for editing. The callback
  // refers to this fixture, so the form has to finish before the fixture goes away.
  TkrSqlWizardForm *Open(const QString &AName = {})
  {
    return TkrSqlWizardForm::Execute(Data.Report.get(), AName, [this](bool A) {
      ++Calls;
      Accepted = A;
    });
  }
};

// Rows the sqlite3 program counts for a statement on the same file.
int SqlitePeerCount(const QString &AFile, const QString &ASql)
{
  QProcess p;
  // The statement is placed inside a subselect, so it must come without a closing semicolon. The
  // program sees only the text, which means parameters have to be written out as literals.
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), AFile, QStringLiteral("SELECT COUNT(*) FROM (%1);").arg(ASql)});
  // A timeout or an error code gives -1, which cannot be confused with a genuine count of 0.
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return -1;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
}

} // namespace

TEST(SqlWizard, GeneratedStatementsAndTheirMessages)
{
  TSqlFixture f;
  TkrSqlWizardForm *form = f.Open();
  EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("Abfrage1"));
  EXPECT_EQ(form->MessageText(), QString());
  ASSERT_EQ(form->TableList()->count(), 2);
  // No table is chosen yet, so there is nothing to select from and building the statement throws.
  EXPECT_THROW(form->BuildSql(), EkrError);
  ASSERT_TRUE(form->SelectTable(QStringLiteral("kunden")));
  EXPECT_EQ(form->FieldList()->count(), 3);
  // The field name is matched without regard to case, while the generated SQL keeps the spelling
  // from the database. Fields start out checked, so id and name remain.
  form->CheckField(QStringLiteral("KUNDEN.ORT"), false);
  EXPECT_EQ(form->BuildSql(), QStringLiteral("SELECT kunden.id,\r\n       kunden.name\r\nFROM kunden"));
  form->CheckField(QStringLiteral("kunden.id"), false);
  form->CheckField(QStringLiteral("kunden.name"), false);
  // With no field checked the statement falls back to the table's star instead of an empty and
  // invalid select list.
  EXPECT_EQ(form->BuildSql(), QStringLiteral("SELECT kunden.*\r\nFROM kunden"));

  // The call returns false for the missing fields, but the joined table stays chosen. GenerateSql
  // therefore finds a half-finished join and reports it instead of silently leaving it out.
  EXPECT_TRUE(form->SelectJoin(QStringLiteral("auftraege"), QString(), QString()) == false);
  form->GenerateSql();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Verknüpfung: bitte beide Felder wählen."));
  ASSERT_TRUE(form->SelectJoin(QStringLiteral("auftraege"), QStringLiteral("id"), QStringLiteral("kunde_id")));
  // A condition of blanks counts as none, so no WHERE line appears in the statement below.
  form->WhereEdit()->setText(QStringLiteral("   "));
  ASSERT_TRUE(form->SelectOrder(QStringLiteral("auftraege.betrag"), true));
  form->GenerateSql();
  EXPECT_EQ(form->MessageText(), QString());
  // The memo shows the lines; the statement itself has CR LF between them.
  EXPECT_EQ(form->SqlMemo()->toPlainText(), QStringLiteral("SELECT kunden.id,\n       kunden.name,\n       kunden.ort\n"
                                                           "FROM kunden\nJOIN auftraege ON kunden.id = auftraege.kunde_id\n"
                                                           "ORDER BY auftraege.betrag DESC"));
  EXPECT_EQ(form->BuildSql(), QStringLiteral("SELECT kunden.id,\r\n       kunden.name,\r\n       kunden.ort\r\n"
                                             "FROM kunden\r\nJOIN auftraege ON kunden.id = auftraege.kunde_id\r\n"
                                             "ORDER BY auftraege.betrag DESC"));
  // The blanks around the condition are trimmed, and WHERE is placed before ORDER BY as SQL
  // requires.
  form->WhereEdit()->setText(QStringLiteral(" ort = :Ort "));
  EXPECT_TRUE(form->BuildSql().contains(QStringLiteral("\r\nWHERE ort = :Ort\r\nORDER BY")));
  SaveArtefact(form, QStringLiteral("dialog-sql-wizard.png"));
  form->close();
  // Closing without accepting still reports back, once and with false.
  EXPECT_EQ(f.Calls, 1);
  EXPECT_FALSE(f.Accepted);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SqlWizardPeer, RowCountsMatchTheSqlite3Program)
{
  if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
    GTEST_SKIP() << "sqlite3 fehlt (scripts/install-deps)";
  TSqlFixture f;
  // The default value is what the test query binds for :Ort, as no one enters a value here.
  TkrReportParameters params(1);
  params[0].Name = QStringLiteral("Ort");
  params[0].DefaultValue = QStringLiteral("Bonn");
  f.Data.Report->SetParameters(params);
  TkrSqlWizardForm *form = f.Open();
  form->SelectTable(QStringLiteral("kunden"));
  // PeerSql is null where the generated text can be run as it stands. The case with :Ort needs its
  // own version with the literal 'Bonn', because the program is given no parameter values.
  struct TCase {
    const char *Where;
    bool Join;
    const char *PeerSql;
  };
  // Expected counts are 3 customers, then 2 in Bonn (Alpha and Gamma), then 3 joined orders with
  // 100, 50 and 70. The join case comes last because a selected join would remain in the form for
  // later cases.
  const TCase cases[] = {{"", false, nullptr},
                         {"kunden.ort = :Ort", false, "SELECT * FROM kunden WHERE ort = 'Bonn'"},
                         {"auftraege.betrag > 40", true, nullptr}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Where);
    form->WhereEdit()->setText(QString::fromUtf8(c.Where));
    if (c.Join) {
      ASSERT_TRUE(form->SelectJoin(QStringLiteral("auftraege"), QStringLiteral("id"), QStringLiteral("kunde_id")));
    }
    const QString sql = form->BuildSql();
    ASSERT_TRUE(form->TestQuery()) << form->ResultText().toStdString();
    const QString peerSql = c.PeerSql ? QString::fromUtf8(c.PeerSql) : sql;
    const int peer = SqlitePeerCount(f.File, peerSql);
    // Stops on -1, so a failed run of the program is not mistaken for a difference in the row
    // count.
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(form->ResultText().startsWith(QStringLiteral("In Ordnung: %1 Datensätze; Felder: ").arg(peer)))
      << form->ResultText().toStdString();
  }
  // The parameter travels as a bound value, never inside the statement text.
  EXPECT_TRUE(f.Connection->LastParams.contains(QStringLiteral("Ort=Bonn")));
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SqlWizard, NullParameterStoreRenameAndRefusedRename)
{
  TSqlFixture f;
  TkrSqlWizardForm *form = f.Open();
  // The report has no parameter of this name, so it is bound as null. The comparison with null
  // matches nothing, but the second half of the condition is then true for every row, hence 3
  // records.
  form->SqlMemo()->setPlainText(QStringLiteral("SELECT * FROM kunden WHERE ort = :Unbekannt OR :Unbekannt IS NULL"));
  ASSERT_TRUE(form->TestQuery()) << form->ResultText().toStdString();
  EXPECT_EQ(form->ResultText(), QStringLiteral("In Ordnung: 3 Datensätze; Felder: id, name, ort"));
  // The name occurs twice in the statement but is one parameter to SQLite, so it is bound and
  // recorded once.
  EXPECT_EQ(f.Connection->LastParams, QStringList{QStringLiteral("Unbekannt=null")});
  form->SqlMemo()->setPlainText(QStringLiteral("SELECT * FROM gibtsnicht"));
  EXPECT_FALSE(form->TestQuery());
  EXPECT_TRUE(form->ResultText().startsWith(QStringLiteral("Fehler: ")));
  // Accept refuses a query that cannot be run: the form stays open with a message and the callback
  // is not called. That is why Calls is still exactly 1 after the successful Accept further down.
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Die Abfrage lässt sich nicht ausführen – siehe unten."));
  form->SqlMemo()->setPlainText(QStringLiteral("SELECT id, name FROM kunden"));
  form->NameEdit()->setText(QStringLiteral("Kunden"));
  form->Accept();
  ASSERT_EQ(f.Calls, 1);
  EXPECT_TRUE(f.Accepted);
  TkrSqlSource stored;
  ASSERT_TRUE(f.Data.Report->FindSqlSource(QStringLiteral("Kunden"), stored));
  EXPECT_EQ(stored.Connection, QStringLiteral("Testdaten"));
  // Removes the finished form before a second one is opened on the same report.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Editing: a refused new name keeps the old source.
  form = f.Open(QStringLiteral("Kunden"));
  EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("Kunden"));
  EXPECT_EQ(form->SqlMemo()->toPlainText(), QStringLiteral("SELECT id, name FROM kunden"));
  form->NameEdit()->setText(QStringLiteral("Kunden neu"));
  // The blank makes the new name invalid. The check has to come before the old source is touched,
  // since that one must still be found afterwards.
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Name der Datenquelle \"Kunden neu\": nur Buchstaben, Ziffern und _."));
  EXPECT_TRUE(f.Data.Report->FindSqlSource(QStringLiteral("Kunden"), stored));
  EXPECT_EQ(f.Calls, 1);
  form->NameEdit()->setText(QStringLiteral("KundenNeu"));
  form->Accept();
  EXPECT_EQ(f.Calls, 2);
  // A successful rename replaces the entry: the old name is gone, the new one is found and the
  // total stays at 1.
  EXPECT_FALSE(f.Data.Report->FindSqlSource(QStringLiteral("Kunden"), stored));
  EXPECT_TRUE(f.Data.Report->FindSqlSource(QStringLiteral("KundenNeu"), stored));
  EXPECT_EQ(f.Data.Report->SqlSourceNames().size(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SqlWizard, WithoutConnectionShowsTheNotice)
{
  TPanelReport data;
  int calls = 0;
  // The form opens even without a connection and explains the situation in its message line, so
  // the caller always gets a window back here.
  TkrSqlWizardForm *form = TkrSqlWizardForm::Execute(data.Report.get(), QString(), [&](bool) { ++calls; });
  EXPECT_EQ(form->MessageText(), QStringLiteral("Keine Datenbankverbindung angemeldet (TkivReportDesigner.RegisterConnection)."));
  EXPECT_FALSE(form->TestQuery());
  EXPECT_EQ(form->ResultText(), QStringLiteral("Keine Verbindung gewählt."));
  // A refused Accept leaves the form open without calling back, so the count is 0 until close
  // reports once.
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Bitte eine Verbindung wählen."));
  EXPECT_EQ(calls, 0);
  form->close();
  EXPECT_EQ(calls, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---------------------------------------------------------------------------------------

namespace {

// The callback ignores its argument and just counts, so Calls shows whether a form has finished,
// not how.
struct TLabelFixture {
  TGermanLocale Locale;
  TPanelReport Data;
  int Calls = 0;
  TkrLabelWizardForm *Open()
  {
    return TkrLabelWizardForm::Execute(Data.Report.get(), Data.Page, [this](bool) { ++Calls; });
  }
};

} // namespace

TEST(LabelWizard, PresetsAsData)
{
  const std::vector<TkrLabelPreset> &presets = KrLabelPresets();
  // The order of the presets matters, as this test and the Apply test pick them by index.
  ASSERT_EQ(presets.size(), 7u);
  EXPECT_EQ(presets[4].Name, QStringLiteral("Avery L7160 – 63,5 × 38,1 mm, 21 je Blatt"));
  EXPECT_DOUBLE_EQ(presets[4].MarginLeft, 7.2);
  EXPECT_EQ(presets[6].Name, QStringLiteral("Benutzerdefiniert"));
}

TEST(LabelWizard, RangesWidthAndSource)
{
  TLabelFixture f;
  f.Data.Page->SetOrientation(TkrOrientation::orLandscape);
  TkrLabelWizardForm *form = f.Open();
  // The wizard opens with the report's data source already selected, so the later Accept needs no
  // choice of source.
  EXPECT_EQ(form->SourceBox()->currentText(), QStringLiteral("Positionen"));
  EXPECT_EQ(form->WidthEdit()->text(), QStringLiteral("70"));
  EXPECT_EQ(form->TopEdit()->text(), QStringLiteral("0,5"));
  SaveArtefact(form, QStringLiteral("dialog-labels.png"));

  // 3 × 80 mm does not fit an A4 portrait sheet, even though the page is landscape now.
  form->WidthEdit()->setText(QStringLiteral("80"));
  // Three labels of 80 mm need 240 mm. That exceeds the 210 mm of A4 portrait but would fit the
  // 297 mm of landscape, so measuring the page as it currently lies would wrongly let it through.
  form->LeftEdit()->setText(QStringLiteral("0"));
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Die Etiketten sind breiter als das Blatt."));
  form->ColumnsEdit()->setText(QStringLiteral("0"));
  form->Accept();
  EXPECT_EQ(form->MessageText(), QStringLiteral("Spalten: bitte einen Wert von 1 bis 20 angeben."));
  form->ColumnsEdit()->setText(QStringLiteral("3"));
  form->HeightEdit()->setText(QStringLiteral("4,5"));
  form->Accept();
  // The width of 80 mm is still too large for three columns, yet the height is reported. The
  // ranges of the single fields are thus checked before the total width.
  EXPECT_EQ(form->MessageText(), QStringLiteral("Höhe: bitte einen Wert von 5 bis 300 angeben."));
  EXPECT_EQ(f.Calls, 0);

  // "70,5" reads as 70.5 mm.
  ASSERT_TRUE(form->SelectPreset(QStringLiteral("Avery L7160")));
  // The beginning of the preset's name is enough to select it, and its values replace those typed
  // before, including the height refused above.
  EXPECT_EQ(form->LeftEdit()->text(), QStringLiteral("7,2"));
  form->WidthEdit()->setText(QStringLiteral("63,5"));
  form->Accept();
  // This layout fits: 7.2 + 3 × 63.5 + 2 × 2.5 = 202.7 mm on a sheet of 210 mm.
  ASSERT_EQ(f.Calls, 1) << form->MessageText().toStdString();
  // Accepting turns the landscape page to A4 portrait and stores margins and label sizes in
  // micrometres, for example 7,2 mm as 7200. The right margin becomes 0.
  EXPECT_EQ(f.Data.Page->Orientation(), TkrOrientation::orPortrait);
  EXPECT_EQ(f.Data.Page->Paper(), QStringLiteral("a4"));
  EXPECT_EQ(f.Data.Page->MarginLeft(), 7200);
  EXPECT_EQ(f.Data.Page->MarginTop(), 15100);
  EXPECT_EQ(f.Data.Page->MarginRight(), 0);
  EXPECT_EQ(f.Data.Data->Columns, 3);
  EXPECT_EQ(f.Data.Data->ColumnWidth, 63500);
  EXPECT_EQ(f.Data.Data->ColumnGap, 2500);
  EXPECT_EQ(f.Data.Data->Height(), 38100);
  EXPECT_EQ(f.Data.Data->DataSource, QStringLiteral("Positionen"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  form = f.Open();
  EXPECT_FALSE(form->SelectPreset(QStringLiteral("avery")));
  form->WidthEdit()->setText(QStringLiteral("70,5"));
  // Two columns are needed here because three of 70.5 mm would take 211.5 mm, more than the sheet
  // is wide.
  form->ColumnsEdit()->setText(QStringLiteral("2"));
  form->Accept();
  EXPECT_EQ(f.Data.Data->ColumnWidth, 70500);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A fresh report has no data source, which Accept refuses with its own message. The form is
  // closed and deleted before this local report goes out of scope.
  TkrReport empty;
  TkrPage *page = empty.AddPage();
  TkrLabelWizardForm *none = TkrLabelWizardForm::Execute(&empty, page, [](bool) {});
  none->Accept();
  EXPECT_EQ(none->MessageText(), QStringLiteral("Bitte eine Datenquelle wählen (Fenster „Daten“)."));
  none->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(LabelWizard, ApplyWritesQuotedFieldsOnceWithoutAWindow)
{
  TPanelReport data;
  TkrPage *page = data.Report->AddPage();
  auto two = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Adressen"));
  // The second name contains a blank and a full stop. Without quoting, the full stop could not be
  // told from the one separating source and field.
  two->AddField(QStringLiteral("Name"), TkrFieldType::kftText).AddField(QStringLiteral("Artikel Nr."), TkrFieldType::kftText);
  data.Report->RegisterDataSource(two);
  const TkrLabelPreset preset = KrLabelPresets()[0];
  // Apply works on the page alone and needs no form. On an empty page it creates the master data
  // band and one text object in it.
  TkrLabelWizardForm::Apply(page, preset, QStringLiteral("Adressen"));
  ASSERT_EQ(page->Count(), 1);
  TkrBand *band = page->GetBand(0);
  EXPECT_EQ(band->Kind(), TkrBandKind::bkMasterData);
  ASSERT_EQ(band->Count(), 1);
  auto *text = qobject_cast<TkrTextObject *>(band->GetObject(0));
  ASSERT_TRUE(text);
  // The fields stand one per line, joined by CR LF, and only the name with special characters is
  // put in backquotes.
  EXPECT_EQ(text->Text, QStringLiteral("[Adressen.Name]\r\n[Adressen.`Artikel Nr.`]"));
  EXPECT_EQ(text->Width(), 62000);
  EXPECT_EQ(text->Height(), 31000);
  EXPECT_EQ(text->VAlign, TkrVAlign::vaTop);
  // A second run reuses the band and takes over the new preset's two columns, but adds no further
  // text object. The band pointer from the first run has to stay valid for these checks.
  TkrLabelWizardForm::Apply(page, KrLabelPresets()[3], QStringLiteral("Adressen"));
  EXPECT_EQ(band->Count(), 1);
  EXPECT_EQ(band->Columns, 2);
  // A source name that the report does not know adds no object to the band.
  TkrLabelWizardForm::Apply(page, preset, QStringLiteral("Fehlt"));
  EXPECT_EQ(band->Count(), 1);
}
