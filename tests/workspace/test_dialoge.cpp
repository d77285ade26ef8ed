// The lookup, grid and row dialogs against a running kivERPServer, driven inside their modal
// runs: the grid dialog shows a customer's contacts, edits one row, reports a stale edit without
// losing it and inserts a row under the parent; the row dialog leaves out the parent and every
// system column and masks secrets; the lookup dialog leaves no provisional record behind and asks
// before it drops a change.
#include "kivSatzHilfe.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include "common/kivModal.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Datum.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPFeldRegeln.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPModulDialoge.h"
#include "common/kivSatzHooks.h"

using namespace kivSatzTest;

namespace {

// Runs AAktion in the next dialog of type T; a dialog a failed assertion left open is closed,
// so the test fails instead of waiting.
template <typename T> void Modal(std::function<void(T *)> AAktion)
{
  kivTest::WennModal<T>([AAktion](T *ADialog) {
    AAktion(ADialog);
    if (ADialog->isVisible())
      ADialog->done(mrCancel);
  });
}

QLineEdit *EditVon(TERPGridRowDialog *AD, const QString &AKey)
{
  return qobject_cast<QLineEdit *>(AD->Eingabe(AKey));
}

class DialogeE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(20);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] {
      const char *const kontakte[][4] = {{"c1", "K00001", "Albers", "Anna"},
                                         {"c2", "K00001", "Berg", "Bernd"},
                                         {"c3", "K00001", "Claasen", "Clara"},
                                         {"c4", "K00002", "Dorn", "Dieter"}};
      for (const auto &k : kontakte)
        db.Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, number, customer_number, name, first_name) "
                               "VALUES (?, ?, 1, ?, ?, ?, ?)"),
                {QString::fromLatin1(k[0]), FMandant, QStringLiteral("A-") + QString::fromLatin1(k[0]),
                 QString::fromLatin1(k[1]), QString::fromLatin1(k[2]), QString::fromLatin1(k[3])});
    });
  }
  static QString Kontakt(const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT %1 FROM kontaktadressen WHERE id = ?").arg(ASpalte), {AId});
  }
  static QStringList Spalte(QTableWidget *AGrid, int ASpalte)
  {
    QStringList r;
    for (int i = 0; i < AGrid->rowCount(); ++i)
      r << (AGrid->item(i, ASpalte) ? AGrid->item(i, ASpalte)->text() : QString());
    return r;
  }
};

TEST_F(DialogeE2e, GridDialogZeigtBearbeitetMeldetVeraltetesUndLegtUnterDemElternteilAn)
{
  kivTest::TSatzHooks hooks;
  TBoxen boxen;
  const QString kunde = QStringLiteral("K00001");

  // Grid columns that name no column show all of them.
  {
    TERPGridDialog alle(QStringLiteral("kontaktadressen"), QStringLiteral("customer_number"), kunde, QStringLiteral(" gibtsnicht | "));
    EXPECT_EQ(alle.Grid()->columnCount(), int(Modul(QStringLiteral("kontaktadressen")).Columns.size()));
    EXPECT_EQ(alle.windowTitle(), QStringLiteral("Kontaktadressen"));
  }

  bool gesehen = false;
  Modal<TERPGridDialog>([&](TERPGridDialog *g) {
    gesehen = true;
    QTableWidget *grid = g->Grid();
    // Only the known columns, in the order asked for, with their captions.
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Vorname"));
    EXPECT_EQ(grid->columnWidth(0), 130);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Spalte(grid, 0), (QStringList{QStringLiteral("Albers"), QStringLiteral("Berg"), QStringLiteral("Claasen")}));

    // Edit the second row: the parent field is not offered and is written from the parent id.
    ASSERT_EQ(g->RowIds(), (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    grid->selectRow(1);
    Modal<TERPGridRowDialog>([&](TERPGridRowDialog *r) {
      EXPECT_EQ(r->windowTitle(), QStringLiteral("Zeile bearbeiten"));
      EXPECT_FALSE(r->EditKeys().contains(QStringLiteral("customer_number")));
      ASSERT_NE(EditVon(r, QStringLiteral("name")), nullptr);
      EXPECT_EQ(EditVon(r, QStringLiteral("name"))->text(), QStringLiteral("Berg"));
      EditVon(r, QStringLiteral("name"))->setText(QStringLiteral("Bergmann"));
      BildSichern(r, QStringLiteral("zeilendialog.png"));
      r->BtnOk()->click();
    });
    g->BearbeitenKlick();
    EXPECT_EQ(Kontakt(QStringLiteral("c2"), QStringLiteral("name")), QStringLiteral("Bergmann"));
    EXPECT_EQ(Kontakt(QStringLiteral("c2"), QStringLiteral("customer_number")), kunde);
    EXPECT_EQ(Kontakt(QStringLiteral("c2"), QStringLiteral("row_version")), QStringLiteral("2"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("Bergmann"));
    EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

    // Someone else changed the third row meanwhile: the refused save is shown, the row dialog
    // stays open with what was typed; cancelled, the grid shows the server's row.
    kivServer::TDatenbank(FServer->DatenbankPfad())
        .Exec(QStringLiteral("UPDATE kontaktadressen SET name = 'Claasen-Fremd', row_version = 2 WHERE id = 'c3'"));
    grid->selectRow(2);
    Modal<TERPGridRowDialog>([&](TERPGridRowDialog *r) {
      EditVon(r, QStringLiteral("name"))->setText(QStringLiteral("Veraltet"));
      r->BtnOk()->click();
      EXPECT_TRUE(r->isVisible()) << "a refused write keeps the dialog";
      EXPECT_EQ(EditVon(r, QStringLiteral("name"))->text(), QStringLiteral("Veraltet"));
      ASSERT_EQ(boxen.Liste.size(), 1u);
      EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("fehler"));
      EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Speichern fehlgeschlagen"));
      EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("zwischenzeitlich geändert"))) << boxen.Liste[0].Text.toStdString();
      r->reject();
    });
    g->BearbeitenKlick();
    EXPECT_EQ(Kontakt(QStringLiteral("c3"), QStringLiteral("name")), QStringLiteral("Claasen-Fremd"));
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("Claasen-Fremd"));

    // A new row lands under the parent.
    Modal<TERPGridRowDialog>([&](TERPGridRowDialog *r) {
      EXPECT_EQ(EditVon(r, QStringLiteral("name"))->text(), QString());
      EditVon(r, QStringLiteral("name"))->setText(QStringLiteral("Neumann"));
      r->BtnOk()->click();
    });
    g->NeuKlick();
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(DbWert(QStringLiteral("SELECT customer_number FROM kontaktadressen WHERE name = 'Neumann'")), kunde);

    // A delete on a stale version is reported, and the row stays.
    kivServer::TDatenbank(FServer->DatenbankPfad())
        .Exec(QStringLiteral("UPDATE kontaktadressen SET row_version = 5 WHERE id = 'c1'"));
    boxen.Liste.clear();
    grid->selectRow(int(g->RowIds().indexOf(QStringLiteral("c1"))));
    g->LoeschenKlick();
    EXPECT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste.empty() ? QString() : boxen.Liste[0].Titel, QStringLiteral("Löschen fehlgeschlagen"));
    EXPECT_EQ(Kontakt(QStringLiteral("c1"), QStringLiteral("is_deleted")), QStringLiteral("0"));
    EXPECT_EQ(grid->rowCount(), 4);
    BildSichern(g, QStringLiteral("griddialog.png"));
    g->reject();
  });
  GridDialogZeigen(QStringLiteral("kontaktadressen"), QStringLiteral("customer_number"), kunde,
                   QStringLiteral("name| unbekannt |first_name"));
  EXPECT_TRUE(gesehen);
  EXPECT_EQ(Kontakt(QStringLiteral("c4"), QStringLiteral("name")), QStringLiteral("Dorn")) << "another parent's row untouched";
}

TEST_F(DialogeE2e, ZeilendialogLaesstSystemspaltenAusUndMaskiertGeheimes)
{
  // Payments: the parent field and every system column stay out, the two the common nine miss
  // included; the catalogue's own columns are all there.
  const TERPModulDef zahlungen = Modul(QStringLiteral("belegzahlungen"));
  QStringList keys{QStringLiteral("id"), QStringLiteral("row_version"), QStringLiteral("tenant_id")};
  QStringList captions{QString(), QString(), QString()};
  for (const TERPColumnDef &c : zahlungen.Columns) {
    keys << c.Key;
    captions << c.Caption;
  }
  keys << QStringLiteral("is_draft") << QStringLiteral("deleted_by");
  captions << QString() << QString();
  QStringList werte;
  for (const QString &k : keys)
    werte << (k == QLatin1String("payment_date") ? QStringLiteral("2026-03-01") : QStringLiteral("w-") + k);
  TERPGridRowDialog z(keys, captions, werte, QStringLiteral("document_id"), QStringLiteral("belegzahlungen"));
  for (const QString &k : keys) {
    const bool erwartet = !ERPIstSystemSpalte(k) && k != QLatin1String("document_id");
    EXPECT_EQ(z.EditKeys().contains(k), erwartet) << k.toStdString();
  }
  EXPECT_FALSE(z.EditKeys().contains(QStringLiteral("source_system")));
  EXPECT_FALSE(z.EditKeys().contains(QStringLiteral("external_id")));
  EXPECT_EQ(z.EditKeys().size(), zahlungen.Columns.size() - 3);
  // Untouched, every value comes back as it was, the date in its stored form.
  auto *datum = dynamic_cast<TKivERPDatum *>(z.Eingabe(QStringLiteral("payment_date")));
  ASSERT_NE(datum, nullptr);
  QStringList erwartet = werte;
  for (int i = 0; i < keys.size(); ++i)
    if (z.EditKeys().contains(keys[i]) && ERPSteuerelementArt(QStringLiteral("belegzahlungen"), keys[i]) == u"checkbox")
      erwartet[i] = QStringLiteral("nein");
  EXPECT_EQ(z.Zellen(), erwartet);
  datum->SetText(QStringLiteral("15.04.2026"));
  EXPECT_EQ(z.Zellen()[keys.indexOf(QStringLiteral("payment_date"))], QStringLiteral("2026-04-15"));
  // Rows sit 34 apart from y 8, and the scrolled area is as high as its rows.
  z.show();
  QApplication::processEvents();
  QWidget *erste = z.Eingabe(z.EditKeys()[0])->parentWidget();
  QWidget *zweite = z.Eingabe(z.EditKeys()[1])->parentWidget();
  EXPECT_EQ(erste->y(), 8);
  EXPECT_EQ(zweite->y(), 42);
  EXPECT_EQ(erste->height(), 28);
  EXPECT_GE(z.Bereich()->widget()->height(), 8 + 34 * int(z.EditKeys().size()));

  // Mailboxes: the password is typed blind, never filled, and collects empty when untouched.
  const TERPModulDef postfach = Modul(QStringLiteral("postfaecher"));
  QStringList pk, pc, pw;
  for (const TERPColumnDef &c : postfach.Columns) {
    pk << c.Key;
    pc << c.Caption;
    pw << (c.Key == QLatin1String("password_new") ? QStringLiteral("geheim-gespeichert")
           : c.Key == QLatin1String("enabled")    ? QStringLiteral("1")
                                                  : QString());
  }
  TERPGridRowDialog p(pk, pc, pw, QString(), QStringLiteral("postfaecher"));
  auto *kennwort = qobject_cast<QLineEdit *>(p.Eingabe(QStringLiteral("password_new")));
  ASSERT_NE(kennwort, nullptr);
  EXPECT_EQ(kennwort->echoMode(), QLineEdit::Password);
  EXPECT_EQ(kennwort->text(), QString());
  const int iKennwort = pk.indexOf(QStringLiteral("password_new"));
  EXPECT_EQ(p.Zellen()[iKennwort], QString());
  kennwort->setText(QStringLiteral("neu-getippt"));
  EXPECT_EQ(p.Zellen()[iKennwort], QStringLiteral("neu-getippt"));
  // A check box stored as "1" comes back as "ja" unchanged.
  ASSERT_EQ(ERPSteuerelementArt(QStringLiteral("postfaecher"), QStringLiteral("enabled")), QStringLiteral("checkbox"));
  auto *aktiv = qobject_cast<QCheckBox *>(p.Eingabe(QStringLiteral("enabled")));
  ASSERT_NE(aktiv, nullptr);
  EXPECT_TRUE(aktiv->isChecked());
  EXPECT_EQ(p.Zellen()[pk.indexOf(QStringLiteral("enabled"))], QStringLiteral("ja"));
}

TEST_F(DialogeE2e, LookupDialogLaesstKeinenEntwurfZurueckUndFragtVorDemVerwerfen)
{
  TBoxen boxen;
  const int vorher = DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE is_deleted = 0")).toInt();

  // "Neu" makes a provisional record; closing the dialog gives it up on the server.
  QString entwurf;
  Modal<TERPLookupDialog>([&](TERPLookupDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Verwalten: Kunden"));
    TFrameERPModul *f = d->Frame();
    EXPECT_FALSE(f->ImDetail());
    EXPECT_EQ(f->Rows().size(), 20u);
    EXPECT_TRUE(d->BtnBearbeiten()->isEnabled());
    EXPECT_FALSE(d->BtnSpeichern()->isEnabled());
    d->BtnNeu()->click();
    ASSERT_TRUE(f->ImDetail());
    entwurf = f->EntwurfId();
    EXPECT_FALSE(entwurf.isEmpty());
    EXPECT_FALSE(d->BtnBearbeiten()->isEnabled());
    EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE is_deleted = 0")).toInt(), vorher + 1);
    d->BtnSchliessen()->click();
  });
  LookupVerwalten(kKunden);
  ASSERT_FALSE(entwurf.isEmpty());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE is_deleted = 0")).toInt(), vorher)
      << "no provisional record stays behind";
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

  // A changed record: closing asks, and "Speichern" (the recorder's answer) saves it.
  const QString id = QStringLiteral("k012");
  Modal<TERPLookupDialog>([&](TERPLookupDialog *d) {
    TFrameERPModul *f = d->Frame();
    f->Suche()->DatensatzMarkieren(f->IndexVonId(id));
    d->BtnBearbeiten()->click();
    ASSERT_TRUE(f->ImDetail());
    Tippen(*f, QStringLiteral("city"), QStringLiteral("Nachschlagestadt"));
    EXPECT_TRUE(d->BtnSpeichern()->isEnabled());
    EXPECT_TRUE(d->BtnLoeschen()->isEnabled());
    d->reject();
  });
  LookupVerwalten(kKunden);
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Texte()[0], QStringLiteral("frage|Schließen|Es gibt ungespeicherte Änderungen. Speichern?"));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Nachschlagestadt"));
  EXPECT_EQ(ServerSperren(id), 0);

  // Unknown modules open nothing.
  LookupVerwalten(QStringLiteral("gibtsnicht"));
}

} // namespace
