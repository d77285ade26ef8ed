// The column format dialog of the line items: reading and writing the format text, filling the
// rows, taking over through the real buttons and cell editors, and cancelling with Escape.
#include "kivDesignerHilfe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "common/kivModal.h"
#include "controls/kivERP.SpaltenStil.h"
#include "designer/uPositionenFormatDialog.h"

using namespace kivDesignerTest;

namespace {

// Puts the dialog's test answer and the box recorder back.
struct TFormatHooks {
  // Both hooks are globals, and some tests assign lambdas that capture their locals by reference.
  // A destructor also runs when a failed ASSERT returns early, so no later test calls into a
  // finished one.
  ~TFormatHooks()
  {
    FormatDialogAntwort = nullptr;
    ERPDialogProtokoll = nullptr;
  }
};

QString FmZelle(TFormatDialog *AD, int AZeile, int ASpalte)
{
  const QTableWidgetItem *i = AD->Grid()->item(AZeile, ASpalte);
  return i ? i->text() : QStringLiteral("<none>");
}

// Writes into the item directly, bypassing the cell editor. The cell must already have an item, as
// the pointer is not checked.
void FmSetzen(TFormatDialog *AD, int AZeile, int ASpalte, const QString &AText)
{
  AD->Grid()->item(AZeile, ASpalte)->setText(AText);
}

// The rows follow this order: 0 Menge, 1 Preis, 2 Rabatt. The caption list is shorter on purpose
// of coverage: Menge has a caption, Preis an empty one and Rabatt none at all.
const QStringList kFmKeys = {QStringLiteral("Menge"), QStringLiteral("Preis"), QStringLiteral("Rabatt")};
const QStringList kFmCaptions = {QStringLiteral("Anzahl"), QString()};

} // namespace

TEST(DesignerFormat, ReadingTakesBothSeparatorsAndKeepsTheLastEntryPerKey)
{
  // Key is the lookup key after reading, which is lower case whatever the text used. Rest is
  // everything behind the third comma, left unsplit.
  struct Fall {
    const char *Text;
    const char *Key;
    const char *Format, *Nachkomma, *Ausrichtung, *Rest;
  };
  // In the fourth case the later entry replaces the earlier one as a whole: "text" and "links" are
  // gone and only the 3 remains. In the last one only the first "=" separates, so "a=b" is the
  // format.
  const Fall faelle[] = {
      {"menge=float,0,rechts", "menge", "float", "0", "rechts", ""},
      {" MENGE = Float , 2 , Links ", "menge", "float", "2", "links", ""},
      {"a=x;;kaputt;|menge=currency", "menge", "currency", "", "", ""},
      {"menge=text,1,links|menge=,3,", "menge", "", "3", "", ""},
      {"menge=float,0,rechts,11,B,#FF0000,Arial,80", "menge", "float", "0", "rechts", "11,B,#FF0000,Arial,80"},
      {"preis=a=b,1", "preis", "a=b", "1", "", ""},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Text);
    const auto m = PositionenFormateLesen(QString::fromUtf8(f.Text));
    // value() would hand back a default entry for a missing key, so the presence check comes first
    // and ends the test.
    ASSERT_TRUE(m.contains(QString::fromUtf8(f.Key)));
    const TPositionenFormat p = m.value(QString::fromUtf8(f.Key));
    EXPECT_EQ(p.Format, QString::fromUtf8(f.Format));
    EXPECT_EQ(p.Nachkomma, QString::fromUtf8(f.Nachkomma));
    EXPECT_EQ(p.Ausrichtung, QString::fromUtf8(f.Ausrichtung));
    EXPECT_EQ(p.Rest, QString::fromUtf8(f.Rest));
  }
  // Entries without "=" and empty entries are skipped entirely.
  EXPECT_EQ(PositionenFormateLesen(QStringLiteral("kaputt;;|ohne gleich")).size(), 0);
  // "a" and "A" are one key, which leaves two entries: a and b.
  EXPECT_EQ(PositionenFormateLesen(QStringLiteral("a=1;b=2|A=3")).size(), 2);
}

TEST(DesignerFormat, FillingShowsCaptionsStoredValuesAndGermanAlignment)
{
  std::unique_ptr<TFormatDialog> d(TFormatDialog::CreateNeu(QStringLiteral("Spaltenformate <b>Positionen</b>")));
  // The stored text differs from the columns in case, order and separators and uses English
  // alignments. The rows still follow kFmKeys, and left and right appear as "links" and "rechts".
  d->Fuellen(kFmKeys, kFmCaptions, QStringLiteral("MENGE=float,0,right|rabatt=,,left;preis=,2,zentriert"));
  // The title is plain text: markup from a stored caption stays visible as typed.
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Spaltenformate <b>Positionen</b>"));
  ASSERT_EQ(d->Grid()->rowCount(), 3);
  ASSERT_EQ(d->Grid()->columnCount(), 4);
  EXPECT_EQ(d->Grid()->columnWidth(0), 220);
  EXPECT_EQ(d->Grid()->columnWidth(3), 110);
  EXPECT_EQ(FmZelle(d.get(), 0, 0), QStringLiteral("Anzahl  (Menge)"));
  EXPECT_EQ(FmZelle(d.get(), 1, 0), QStringLiteral("Preis"));
  EXPECT_EQ(FmZelle(d.get(), 2, 0), QStringLiteral("Rabatt"));
  // Column 0 only labels the row, so it must not be editable.
  EXPECT_FALSE(d->Grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(FmZelle(d.get(), 0, 1), QStringLiteral("float"));
  EXPECT_EQ(FmZelle(d.get(), 0, 2), QStringLiteral("0"));
  EXPECT_EQ(FmZelle(d.get(), 0, 3), QStringLiteral("rechts"));
  // An empty stored format is displayed as the default text. Ergebnis() turns it back into an
  // empty part, hence "Preis=,2,zentriert" below.
  EXPECT_EQ(FmZelle(d.get(), 1, 1), TFormatDialog::VorgabeText());
  EXPECT_EQ(FmZelle(d.get(), 1, 2), QStringLiteral("2"));
  // An alignment the drop-down does not list is shown as stored, so taking over keeps it.
  EXPECT_EQ(FmZelle(d.get(), 1, 3), QStringLiteral("zentriert"));
  EXPECT_EQ(FmZelle(d.get(), 2, 3), QStringLiteral("links"));
  EXPECT_EQ(d->Ergebnis(), QStringLiteral("Menge=float,0,rechts;Preis=,2,zentriert;Rabatt=,,links"));
}

TEST(DesignerFormat, TakingOverWritesColumnKeysAndDropsDefaultsAndStaleKeys)
{
  struct Fall {
    const char *Gespeichert;
    // An empty function means taking over without touching a cell, which shows what the dialog
    // alone does to the stored text.
    std::function<void(TFormatDialog *)> Aendern;
    const char *Erwartet;
  };
  const Fall faelle[] = {
      // Only decimals: empty format and alignment around them.
      {"", [](TFormatDialog *D) { FmSetzen(D, 1, 2, QStringLiteral(" 2 ")); }, "Preis=,2,"},
      // Everything at its default gives the empty text.
      {"menge=float,0,rechts", [](TFormatDialog *D) {
         // The default text counts in lower case too. With the decimals empty and the alignment at
         // its default, the entry for Menge disappears.
         FmSetzen(D, 0, 1, QStringLiteral("(vorgabe)"));
         FmSetzen(D, 0, 2, QString());
         FmSetzen(D, 0, 3, TFormatDialog::VorgabeText());
       }, ""},
      // Keys that are no longer columns go; the column's case wins; "|" becomes ";".
      {"alt=float,1,links|MENGE=integer,,|preis=currency,2,rechts", nullptr, "Menge=integer,,;Preis=currency,2,rechts"},
      // Font, colour and width after the third part survive a changed format.
      {"menge=float,0,rechts,11,B,#FF0000,Arial,80", [](TFormatDialog *D) { FmSetzen(D, 0, 1, QStringLiteral("integer")); },
       "Menge=integer,0,rechts,11,B,#FF0000,Arial,80"},
      // ... and an entry that only holds those parts is not dropped when the three are defaults.
      {"rabatt=,,,12", nullptr, "Rabatt=,,,12"},
  };
  TFormatHooks hooks;
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Gespeichert);
    // The hook answers in place of a user: it edits the cells, and returning true takes the result
    // over.
    FormatDialogAntwort = [&f](TFormatDialog *D) {
      if (f.Aendern)
        f.Aendern(D);
      return true;
    };
    // The text goes in as the stored value and comes out as the result.
    QString text = QString::fromUtf8(f.Gespeichert);
    EXPECT_TRUE(SpaltenFormateBearbeiten(QStringLiteral("T"), kFmKeys, kFmCaptions, text));
    EXPECT_EQ(text, QString::fromUtf8(f.Erwartet));
  }
}

TEST(DesignerFormat, WrittenEntriesReadBackAsColumnStyles)
{
  // The grid of the line items reads the same option text as column styles.
  TFormatHooks hooks;
  // Only format and decimals change, so the text becomes "Menge=float,3,rechts,11,BU,#00FF00,,90".
  // The empty part before 90 must survive, or the width would move into another position.
  FormatDialogAntwort = [](TFormatDialog *D) {
    FmSetzen(D, 0, 1, QStringLiteral("float"));
    FmSetzen(D, 0, 2, QStringLiteral("3"));
    return true;
  };
  QString text = QStringLiteral("menge=,,rechts,11,BU,#00FF00,,90");
  ASSERT_TRUE(SpaltenFormateBearbeiten(QStringLiteral("T"), kFmKeys, kFmCaptions, text));
  // The key was written as "Menge" but is looked up as "menge", so the lookup has to ignore case.
  const TKivERPSpaltenStil s = SpaltenStilLesen(SpaltenStilVon(text, QStringLiteral("menge")));
  EXPECT_EQ(s.Format, QStringLiteral("float"));
  EXPECT_EQ(s.Dezimal, 3);
  EXPECT_EQ(s.Ausrichtung, QStringLiteral("rechts"));
  EXPECT_FLOAT_EQ(s.Schriftgroesse, 11);
  EXPECT_TRUE(s.Fett);
  EXPECT_TRUE(s.Unterstrichen);
  EXPECT_EQ(s.Farbe, QStringLiteral("#00FF00"));
  EXPECT_FLOAT_EQ(s.Breite, 90);
}

TEST(DesignerFormat, EscapeAndCancelKeepTheTextAndTheButtonsTakeOverEditedCells)
{
  TFormatHooks hooks;
  const QString gespeichert = QStringLiteral("menge=float,0,rechts");
  QString text = gespeichert;
  // The action is registered before the call below because that call blocks until the dialog
  // closes. The cell is changed first, so that Escape has something to discard.
  kivTest::WennModal<TFormatDialog>([](TFormatDialog *D) {
    FmSetzen(D, 0, 1, QStringLiteral("text"));
    QTest::keyClick(D, Qt::Key_Escape);
  });
  EXPECT_FALSE(SpaltenFormateBearbeiten(QStringLiteral("T"), kFmKeys, kFmCaptions, text));
  EXPECT_EQ(text, gespeichert);

  kivTest::WennModal<TFormatDialog>([](TFormatDialog *D) {
    QTest::mouseClick(D->findChild<QPushButton *>(QStringLiteral("btnAbbrechen")), Qt::LeftButton);
  });
  EXPECT_FALSE(SpaltenFormateBearbeiten(QStringLiteral("T"), kFmKeys, kFmCaptions, text));
  EXPECT_EQ(text, gespeichert);

  // The drop-down editor of a cell still open when "Übernehmen" is clicked counts.
  kivTest::WennModal<TFormatDialog>([](TFormatDialog *D) {
    QTableWidget *g = D->Grid();
    g->setCurrentCell(1, 1);
    // Opens the real cell editor, which is created as a child of the viewport and found there by
    // its object name.
    g->editItem(g->item(1, 1));
    auto *box = g->viewport()->findChild<QComboBox *>(QStringLiteral("cbFormatZelle"));
    if (!box) {
      ADD_FAILURE() << "no drop-down editor";
      // Without closing the dialog here the modal call would not return and the test would hang.
      D->reject();
      return;
    }
    EXPECT_EQ(box->count(), 6);
    EXPECT_EQ(box->currentText(), TFormatDialog::VorgabeText());
    // This changes only the editor, not yet the cell item. The click on the button has to commit
    // the open editor before the result is read.
    box->setCurrentIndex(box->findText(QStringLiteral("currency")));
    DesignerBild(D, QStringLiteral("inspektor/format-dialog.png"));
    auto *ueber = D->findChild<QPushButton *>(QStringLiteral("btnUebernehmen"));
    if (!ueber) {
      ADD_FAILURE() << "no button";
      D->reject();
      return;
    }
    EXPECT_TRUE(ueber->isDefault());
    QTest::mouseClick(ueber, Qt::LeftButton);
  });
  EXPECT_TRUE(SpaltenFormateBearbeiten(QStringLiteral("T"), kFmKeys, kFmCaptions, text));
  // Rabatt is missing because all its parts are at their defaults, and "menge" now has the
  // column's spelling.
  EXPECT_EQ(text, QStringLiteral("Menge=float,0,rechts;Preis=currency,,"));
}

TEST(DesignerFormat, DesignerEntryUsesTheDetailModuleOrExplains)
{
  TFormatHooks hooks;
  const TERPModulDef modul = DesignerModul(QStringLiteral("artikel"));
  // first() below needs at least one column.
  ASSERT_FALSE(modul.Columns.isEmpty());
  QString titel;
  QStringList zeilen;
  FormatDialogAntwort = [&](TFormatDialog *D) {
    titel = D->windowTitle();
    for (int r = 0; r < D->Grid()->rowCount(); ++r)
      zeilen << FmZelle(D, r, 0);
    FmSetzen(D, 0, 2, QStringLiteral("4"));
    return true;
  };
  QString text;
  ASSERT_TRUE(SpaltenformateBearbeiten(nullptr, QStringLiteral("artikel"), text));
  EXPECT_EQ(titel, QStringLiteral("Spaltenformate ") + modul.Caption);
  ASSERT_EQ(zeilen.size(), modul.Columns.size());
  const TERPColumnDef &erste = modul.Columns.first();
  // The label rule is the same as for the line items: the key alone without a caption, otherwise
  // the caption, two spaces and the key in brackets.
  EXPECT_EQ(zeilen.first(), erste.Caption.isEmpty() ? erste.Key : erste.Caption + QStringLiteral("  (") + erste.Key + ')');
  EXPECT_EQ(text, erste.Key + QStringLiteral("=,4,"));

  // No detail module: a hint, nothing changed, and the dialog never opens.
  QStringList boxen;
  // Records kind, title and text of a message box joined by "|", so one comparison covers all
  // three.
  ERPDialogProtokoll = [&boxen](const QString &AArt, const QString &ATitel, const QString &AText) {
    boxen << AArt + '|' + ATitel + '|' + AText;
  };
  FormatDialogAntwort = [](TFormatDialog *) -> bool {
    ADD_FAILURE() << "the dialog opened without a module";
    return true;
  };
  text = QStringLiteral("x=float,,");
  EXPECT_FALSE(SpaltenformateBearbeiten(nullptr, QStringLiteral("gibt_es_nicht"), text));
  // A module name of blanks only is treated like an unknown one.
  EXPECT_FALSE(SpaltenformateBearbeiten(nullptr, QStringLiteral("  "), text));
  EXPECT_EQ(text, QStringLiteral("x=float,,"));
  // One hint per refused call. The check also guards first() against an empty list.
  ASSERT_EQ(boxen.size(), 2);
  EXPECT_EQ(boxen.first(), QStringLiteral("info|Hinweis|Bitte zuerst ein Detailmodul (GridModul) wählen."));
}
