// The mail view composite: list pass-throughs, the header of a shown mail with its partner chip,
// attachments and pictures bar, the three states, partner clicks through the message loop and
// the pictures menu. Offscreen pictures of the view land in the build tree's test-artefacts/mail.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "controls/kivERP.MailView.h"
#include "controls/uEmojiText.h"
#include "controls/uMailSenderAvatar.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/viewer/uHtmlViewer.h"
#include "mail/kivERP.MailListe.h"

namespace mailview_tests {

namespace {

QString MailViewArtefakte()
{
  const QString dir = QDir::cleanPath(QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR) + QStringLiteral("/../mail"));
  QDir().mkpath(dir);
  return dir;
}

// Runs the event loop in short turns until the condition holds or AMs milliseconds have passed;
// false means it ran out of time. The condition is tested before the clock, so it is asked at
// least once. With a condition that stays false this is a plain pause during which events are
// still handled.
bool MailViewWarten(const std::function<bool()> &AFertig, int AMs = 8000)
{
  QElapsedTimer t;
  t.start();
  while (!AFertig()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Ids have the form "m" and a number. The number moves the received time, so m3 is newer than m2,
// and tests about "newest first" rest on that.
TKivERPMailItem Item(const QString &AId, const QString &AVon, int64_t AGroesse = 0, bool AUngelesen = false)
{
  TKivERPMailItem i;
  i.Id = AId;
  i.Von = AVon;
  // The address is the name in lower case without blanks, so two items with the same sender name
  // also share the address.
  i.VonAdresse = AVon.toLower().remove(QLatin1Char(' ')) + QStringLiteral("@example.com");
  i.Betreff = QStringLiteral("Betreff ") + AId;
  i.Vorschau = QStringLiteral("Vorschau ") + AId;
  i.EmpfangenUtc = 46000 + AId.mid(1).toInt();
  i.GroesseBytes = AGroesse;
  i.Ungelesen = AUngelesen;
  return i;
}

TKivERPMailKopf Kopf(const QString &AId, bool AChip = false, const QString &ANummer = QString(),
                     const QString &AName = QString(), const QString &AArt = QString())
{
  TKivERPMailKopf k;
  k.Id = AId;
  k.Betreff = QStringLiteral("Herbstaktion: 20 % auf alles");
  k.Von = QStringLiteral("Veva-Lena Meier");
  // Mixed case on purpose: the menu test shows this spelling in its entry but expects the
  // lower-case form in the event.
  k.VonAdresse = QStringLiteral("Veva.Meier@Shop.Example.COM");
  k.An = QStringLiteral("einkauf@muster.example");
  k.Datum = QStringLiteral("Mi 16.12.2026 09:14");
  k.Info = QStringLiteral("Newsletter");
  k.PartnerChip = AChip;
  k.PartnerNummer = ANummer;
  k.PartnerName = AName;
  k.PartnerArt = AArt;
  return k;
}

kivHtml::THtmlPreparedDocument Dokument(const QString &AHtml, float ABreite)
{
  return kivHtml::PrepareHtmlDocumentForWidth(AHtml, ABreite);
}

// Press and release at the same point. The release has the button as its cause but no longer as
// held, as Qt reports a real click.
void Klick(QWidget *AWidget, QPoint APos, Qt::MouseButton AKnopf)
{
  QMouseEvent druck(QEvent::MouseButtonPress, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AKnopf, AKnopf,
                    Qt::NoModifier);
  QApplication::sendEvent(AWidget, &druck);
  QMouseEvent los(QEvent::MouseButtonRelease, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AKnopf, Qt::NoButton,
                  Qt::NoModifier);
  QApplication::sendEvent(AWidget, &los);
}

// Leaves out the window background, so areas that no part of the view paints stay white.
QImage MailViewBild(QWidget &W)
{
  QImage img(W.size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  W.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The list and the view's own copy of the items

TEST(MailView, ItemsWerdenZuListenzeilenUndGroessenspalteFolgtDenGroessen)
{
  TKivERPMailView v;
  TKivERPMailItem a = Item(QStringLiteral("m1"), QStringLiteral("Anna Alt"), 0, true);
  a.HatAnhaenge = true;
  a.PartnerZeigen = true;
  a.PartnerNummer = QStringLiteral("K-100");
  a.PartnerName = QStringLiteral("Alt GmbH");
  v.SetItems({a, Item(QStringLiteral("m2"), QStringLiteral("Bert Bau"))}, true);
  ASSERT_EQ(v.Liste()->Count(), 2);
  // The row is looked up by id, because the list keeps its own order and the index in SetItems()
  // need not match.
  const TKivERPMailListeEintrag &e = v.Liste()->Eintraege()[size_t(v.Liste()->IndexOfId(QStringLiteral("m1")))];
  EXPECT_EQ(e.FromName, a.Von);
  EXPECT_EQ(e.FromAddress, a.VonAdresse);
  EXPECT_EQ(e.Subject, a.Betreff);
  EXPECT_EQ(e.Preview, a.Vorschau);
  EXPECT_EQ(e.ReceivedUtc, a.EmpfangenUtc);
  // The item says unread and the list says read, so the value is turned round on the way.
  EXPECT_FALSE(e.IsRead);
  EXPECT_TRUE(e.HasAttachments);
  EXPECT_TRUE(e.PartnerZeigen);
  EXPECT_EQ(e.PartnerNummer, QStringLiteral("K-100"));
  // The item has no source for these fields, so the row must leave them empty.
  EXPECT_TRUE(e.ToText.isEmpty() && e.ConversationId.isEmpty() && e.PhotoPath.isEmpty());
  EXPECT_TRUE(v.Liste()->MehrVorhanden());

  // Size column: all sizes 0 hide it, one size shows it, for a page and for an appended page.
  EXPECT_FALSE(v.Liste()->Columns().Has(TKivERPMailListeSpalte::mlsGroesse));
  v.AppendItems({Item(QStringLiteral("m3"), QStringLiteral("Cora Chen"), 2048)}, false);
  EXPECT_EQ(v.Count(), 3);
  EXPECT_EQ(v.Liste()->Count(), 3);
  EXPECT_TRUE(v.Liste()->Columns().Has(TKivERPMailListeSpalte::mlsGroesse));
  EXPECT_FALSE(v.Liste()->MehrVorhanden());
  // A new page decides afresh from its own sizes, so the column shown for the 2048 byte mail goes
  // away again.
  v.SetItems({Item(QStringLiteral("m4"), QStringLiteral("Dora Dahl"))}, false);
  EXPECT_FALSE(v.Liste()->Columns().Has(TKivERPMailListeSpalte::mlsGroesse));
  EXPECT_TRUE(v.Liste()->Columns().Has(TKivERPMailListeSpalte::mlsEmpfangen));

  v.Clear();
  EXPECT_EQ(v.Count(), 0);
  EXPECT_EQ(v.Liste()->Count(), 0);
}

TEST(MailView, LesestatusVorschauUndPartnerGehenAnItemUndListe)
{
  TKivERPMailView v;
  v.SetItems({Item(QStringLiteral("m1"), QStringLiteral("Anna Alt"), 0, true), Item(QStringLiteral("m2"), QStringLiteral("Bert Bau"))},
             false);
  EXPECT_TRUE(v.UngelesenVon(QStringLiteral("m1")));
  v.SetUnread(QStringLiteral("m1"), false);
  EXPECT_FALSE(v.UngelesenVon(QStringLiteral("m1")));
  EXPECT_TRUE(v.Liste()->IsRead(QStringLiteral("m1")));
  v.SetUnread(QStringLiteral("m2"), true);
  EXPECT_FALSE(v.Liste()->IsRead(QStringLiteral("m2")));
  // An unknown id also answers false, so this result alone does not mean that the mail exists and
  // has been read.
  EXPECT_FALSE(v.UngelesenVon(QStringLiteral("fehlt")));

  v.UpdateVorschau(QStringLiteral("m2"), QStringLiteral("Neue Vorschau"));
  EXPECT_EQ(v.VorschauVon(QStringLiteral("m2")), QStringLiteral("Neue Vorschau"));
  EXPECT_EQ(v.Liste()->PreviewOf(QStringLiteral("m2")), QStringLiteral("Neue Vorschau"));
  EXPECT_EQ(v.VorschauVon(QStringLiteral("fehlt")), QString());

  // A mail only in the list: its row changes, the header (another mail) stays.
  v.ShowMessage(Kopf(QStringLiteral("m1"), true, QStringLiteral("K-1"), QStringLiteral("Alt GmbH")), {},
                Dokument(QStringLiteral("<p>x</p>"), 400), false);
  // The mail is not the one in the header, so item and row take the new partner while header and
  // chip keep theirs.
  v.UpdatePartner(QStringLiteral("m2"), QStringLiteral("kunde"), QStringLiteral("K-2"), QStringLiteral("Bau AG"),
                  QStringLiteral("Kunde"));
  QString typ, nummer, name;
  ASSERT_TRUE(v.PartnerVon(QStringLiteral("m2"), typ, nummer, name));
  EXPECT_EQ(nummer, QStringLiteral("K-2"));
  EXPECT_EQ(name, QStringLiteral("Bau AG"));
  EXPECT_EQ(v.Liste()->Eintraege()[size_t(v.Liste()->IndexOfId(QStringLiteral("m2")))].PartnerNummer, QStringLiteral("K-2"));
  EXPECT_EQ(v.KopfDaten().PartnerNummer, QStringLiteral("K-1"));
  // The number is K-1, yet the chip shows the name: a name goes before the number, and the kind is
  // left out when it is empty.
  EXPECT_EQ(v.ChipText()->Text(), QStringLiteral("Alt GmbH"));

  // The mail in the header answers from the header and its chip follows an update.
  ASSERT_TRUE(v.PartnerVon(QStringLiteral("m1"), typ, nummer, name));
  EXPECT_EQ(nummer, QStringLiteral("K-1"));
  v.UpdatePartner(QStringLiteral("m1"), QStringLiteral("lieferant"), QStringLiteral("L-9"), QString(),
                  QStringLiteral("Lieferant"));
  EXPECT_EQ(v.KopfDaten().PartnerArt, QStringLiteral("Lieferant"));
  // With an empty name the number takes its place, followed by the kind.
  EXPECT_EQ(v.ChipText()->Text(), QStringLiteral("L-9  ·  Lieferant"));
  EXPECT_FALSE(v.PartnerVon(QString(), typ, nummer, name));
  EXPECT_FALSE(v.PartnerVon(QStringLiteral("fehlt"), typ, nummer, name));
}

TEST(MailView, AuswahlMeldetNurEineAndereMail)
{
  TKivERPMailView v;
  QStringList gemeldet;
  // Notes each reported id in order, so both a missing and a surplus event show up in the list.
  v.OnSelect = [&](QObject *S, const QString &AId) {
    EXPECT_EQ(S, &v);
    gemeldet << AId;
  };
  v.SetItems({Item(QStringLiteral("m1"), QStringLiteral("Anna")), Item(QStringLiteral("m2"), QStringLiteral("Bert")),
              Item(QStringLiteral("m3"), QStringLiteral("Cora"))},
             false);
  ASSERT_TRUE(v.SelectId(QStringLiteral("m2")));
  EXPECT_EQ(v.SelectedId(), QStringLiteral("m2"));
  EXPECT_TRUE(v.SelectId(QStringLiteral("m2")));  // the shown mail again: nothing
  // An unknown id returns false, raises nothing and, as the next check shows, does not disturb
  // what was reported so far.
  EXPECT_FALSE(v.SelectId(QStringLiteral("fehlt")));
  EXPECT_EQ(gemeldet, QStringList{QStringLiteral("m2")});

  // The first row in the list (newest first) is m3.
  ASSERT_TRUE(v.SelectFirst());
  EXPECT_EQ(gemeldet.last(), QStringLiteral("m3"));
  const int vorher = gemeldet.size();
  EXPECT_TRUE(v.SelectFirst());
  EXPECT_EQ(gemeldet.size(), vorher) << "re-selecting the shown mail raises nothing";

  // Removing the shown mail forgets it: selecting the first row again is a new selection.
  v.ListeAuswahlLoeschen();
  // An empty id matches nothing and is refused before a real one is removed.
  EXPECT_FALSE(v.RemoveId(QString()));
  EXPECT_TRUE(v.RemoveId(QStringLiteral("m3")));
  // The removed mail was the shown one, so the view forgets its id and does not move on to a
  // neighbour by itself.
  EXPECT_EQ(v.SelectedId(), QString());
  EXPECT_EQ(v.Count(), 2);
  ASSERT_TRUE(v.SelectFirst());
  EXPECT_EQ(gemeldet.last(), QStringLiteral("m2"));
  ASSERT_TRUE(v.SelectId(QStringLiteral("m2")));
  v.RemoveId(QStringLiteral("m2"));
  v.ListeAuswahlLoeschen();
  v.SetItems({Item(QStringLiteral("m2"), QStringLiteral("Bert"))}, false);
  ASSERT_TRUE(v.SelectFirst());
  EXPECT_EQ(gemeldet.last(), QStringLiteral("m2"));
  // A drag from the view's own list gives the id of the selected row; a drag from any other
  // object, here the view itself, gives an empty id.
  EXPECT_EQ(v.IdVonDragQuelle(v.Liste()), QStringLiteral("m2"));
  EXPECT_EQ(v.IdVonDragQuelle(&v), QString());
}

TEST(MailView, ListenereignisseKommenMitDerAnsichtAlsAbsender)
{
  TKivERPMailView v;
  v.SetItems({Item(QStringLiteral("m1"), QStringLiteral("Anna"))}, true);

  // Without a handler the view answers the list's wish for more itself: nothing more.
  v.Liste()->RequestLoadMore();
  // The request is answered through the event loop and not inside the call, so the test has to
  // wait for it.
  ASSERT_TRUE(MailViewWarten([&] { return !v.Liste()->LadeAngefordert(); }, 2000));
  EXPECT_FALSE(v.Liste()->MehrVorhanden());

  int mehr = 0;
  // The handler does nothing but count. The request therefore stays open until LoadMoreDone() is
  // called, and the owner has to make that call even when there is nothing more to load.
  v.OnLoadMore = [&](QObject *S) {
    EXPECT_EQ(S, &v);
    ++mehr;
  };
  v.SetItems({Item(QStringLiteral("m1"), QStringLiteral("Anna"))}, true);
  v.Liste()->RequestLoadMore();
  ASSERT_TRUE(MailViewWarten([&] { return mehr == 1; }, 2000));
  EXPECT_TRUE(v.Liste()->LadeAngefordert()) << "the handler answers with LoadMoreDone";
  v.LoadMoreDone(false);
  EXPECT_FALSE(v.Liste()->LadeAngefordert());

  std::vector<std::pair<TMailSortField, bool>> sortiert;
  v.OnSortChanged = [&](QObject *S, TMailSortField F, bool D) {
    // Compares sender and stored field inside the handler, since an owner may well read SortFeld()
    // there in order to load the next page.
    EXPECT_EQ(S, &v);
    EXPECT_EQ(v.SortFeld(), F) << "stored before the event";
    sortiert.emplace_back(F, D);
  };
  EXPECT_EQ(v.SortFeld(), TMailSortField::msfDate);
  EXPECT_TRUE(v.SortAbsteigend());
  // Changed at the list, not at the view: the list's own event has to bring field and direction up
  // to the view.
  v.Liste()->ApplySort(TMailSortField::msfSubject, false);
  ASSERT_EQ(sortiert.size(), 1u);
  EXPECT_EQ(sortiert[0], std::make_pair(TMailSortField::msfSubject, false));
  EXPECT_FALSE(v.SortAbsteigend());

  QStringList doppelt, fallen;
  v.OnItemDblClick = [&](QObject *, const QString &AId) { doppelt << AId; };
  v.OnItemDrop = [&](QObject *, const QString &AId, QPointF) { fallen << AId; };
  // The view has put its own handlers into the list. Calling them directly tests the hand-over
  // without any mouse events, and lets the test pass an empty id.
  v.Liste()->OnItemDblClick(v.Liste(), QString());
  v.Liste()->OnItemDblClick(v.Liste(), QStringLiteral("m1"));
  v.Liste()->OnItemDrop(v.Liste(), QString(), QPointF());
  v.Liste()->OnItemDrop(v.Liste(), QStringLiteral("m1"), QPointF(3, 4));
  EXPECT_EQ(doppelt, QStringList{QStringLiteral("m1")}) << "rows without an id raise nothing";
  EXPECT_EQ(fallen, QStringList{QStringLiteral("m1")});

  // A link the viewer activates reaches the owner with its href.
  QStringList links;
  v.OnLinkClick = [&](QObject *S, const QString &AHref) {
    EXPECT_EQ(S, &v);
    links << AHref;
  };
  // As with the list, the handler that the view placed in the viewport is called directly instead
  // of clicking a link in a document.
  v.Viewer()->Viewport()->OnLinkClick(v.Viewer()->Viewport(), QStringLiteral("https://shop.example.com/a"));
  EXPECT_EQ(links, QStringList{QStringLiteral("https://shop.example.com/a")});
}

// ---------------------------------------------------------------------------------------------
// Header, attachments, pictures bar and states

TEST(MailView, KopfZeigtDieMailUndSeineHoeheFolgtDenZeilen)
{
  TKivERPMailView v;
  v.resize(1200, 700);
  v.show();
  // One ordinary attachment and one inline picture, so the number of chips shows whether the
  // inline part was left out.
  const TMailAttachmentStripItems anhaenge = {
      {QStringLiteral("a1"), QStringLiteral("Preisliste.pdf"), QStringLiteral("application/pdf"), 120000, false},
      {QStringLiteral("a2"), QStringLiteral("logo.png"), QStringLiteral("image/png"), 900, true},
  };
  TKivERPMailKopf k = Kopf(QStringLiteral("m1"));
  k.Cc = QStringLiteral("chef@muster.example");
  v.ShowMessage(k, anhaenge, Dokument(QStringLiteral("<p>Hallo</p>"), 500), true);

  // The view has no items here: showing a mail sets the selected id from the header alone.
  EXPECT_EQ(v.SelectedId(), QStringLiteral("m1"));
  EXPECT_EQ(v.BetreffText()->Text(), k.Betreff);
  EXPECT_EQ(v.AbsenderText()->Text(), k.Von);
  // Recipients and copies share one line, three blanks apart.
  EXPECT_EQ(v.EmpfaengerText()->Text(), QStringLiteral("An: einkauf@muster.example   Cc: chef@muster.example"));
  EXPECT_EQ(v.DatumText()->Text(), k.Datum);
  EXPECT_EQ(v.InfoText()->Text(), k.Info);
  // The avatar follows the rule of every sender avatar: "Veva-Lena Meier" gives "VM"... by its
  // first and last part, and the colour of name and address.
  EXPECT_EQ(v.Avatar()->DisplayName(), k.Von);
  EXPECT_EQ(v.Avatar()->Address(), k.VonAdresse);
  EXPECT_EQ(TMailSenderAvatar::InitialsFor(v.Avatar()->DisplayName(), v.Avatar()->Address()), QStringLiteral("VM"));
  EXPECT_EQ(v.Avatar()->geometry(), QRect(0, 4, 44, 44));
  // A header line with the address in angle brackets keeps the line whole; the avatar reads only
  // the name.
  TKivERPMailKopf mitAdresse = k;
  mitAdresse.Von = k.Von + QStringLiteral(" <") + k.VonAdresse + QStringLiteral(">");
  v.ShowMessage(mitAdresse, anhaenge, Dokument(QStringLiteral("<p>Hallo</p>"), 500), true);
  EXPECT_EQ(v.AbsenderText()->Text(), mitAdresse.Von);
  // The part in angle brackets is cut off for the avatar. Left in, it would become the last part
  // of the name and change both initials and colour.
  EXPECT_EQ(v.Avatar()->DisplayName(), k.Von);
  EXPECT_EQ(TMailSenderAvatar::InitialsFor(v.Avatar()->DisplayName(), v.Avatar()->Address()), QStringLiteral("VM"));
  v.ShowMessage(k, anhaenge, Dokument(QStringLiteral("<p>Hallo</p>"), 500), true);

  // Only the attachment that is not inline reaches the strip; the panel shows it.
  EXPECT_EQ(v.Anhaenge()->Count(), 1);
  EXPECT_FALSE(v.AnhangPanel()->isHidden());
  EXPECT_TRUE(v.PartnerZeile()->isHidden());
  EXPECT_FALSE(v.BilderBalken()->isHidden());
  EXPECT_FALSE(v.BilderLink()->isHidden());
  EXPECT_TRUE(v.Leer()->isHidden());
  EXPECT_TRUE(v.Kopf()->isVisible());
  EXPECT_TRUE(v.Viewer()->isVisible());
  // The bar is showing, so pictures from the net are still held back and the viewer must not be
  // allowed to fetch them.
  EXPECT_FALSE(v.Viewer()->AllowRemoteImages());

  // Header height: 122, the partner row 28 + 2, the attachment panel 56 + 4.
  struct {
    bool Chip;
    bool Anhang;
    qreal Hoehe;
  } faelle[] = {{false, false, 122}, {true, false, 152}, {false, true, 182}, {true, true, 212}};
  // The two extra rows add up independently: 122 + 30 = 152 with the partner row, 122 + 60 = 182
  // with attachments, and 122 + 30 + 60 = 212 with both. The same view is used throughout, so rows
  // must also disappear again.
  for (const auto &f : faelle) {
    v.ShowMessage(Kopf(QStringLiteral("m2"), f.Chip), f.Anhang ? anhaenge : TMailAttachmentStripItems{},
                  Dokument(QStringLiteral("<p>x</p>"), 500), false);
    EXPECT_EQ(v.KopfHoehe(), f.Hoehe) << f.Chip << f.Anhang;
    EXPECT_EQ(v.Kopf()->height(), qRound(f.Hoehe)) << f.Chip << f.Anhang;
    EXPECT_TRUE(v.BilderBalken()->isHidden());
    // The viewer starts below the header, the pane's padding and its own margin.
    EXPECT_EQ(v.Viewer()->geometry().top(), 6 + qRound(f.Hoehe) + 8);
  }

  // Many attachments: the panel grows by whole rows so that every chip stays in reach, also
  // when the pane gets narrower.
  TMailAttachmentStripItems viele;
  for (int i = 0; i < 6; ++i)
    viele.push_back({QStringLiteral("v%1").arg(i), QStringLiteral("Anlage %1.pdf").arg(i), QStringLiteral("application/pdf"), 1000, false});
  v.ShowMessage(Kopf(QStringLiteral("m3")), viele, Dokument(QStringLiteral("<p>x</p>"), 500), false);
  for (int breite : {1200, 1000}) {
    v.resize(breite, 700);
    QCoreApplication::processEvents();
    const int zeilen = v.Anhaenge()->RowsForWidth(v.Anhaenge()->width());
    // With a single row the formula below would come out as the plain 56 and prove nothing about
    // growing, so the test insists on more than one.
    ASSERT_GT(zeilen, 1) << breite;
    // Each further row adds 56 pixels, a chip of 48 and the gap of 8. Two rows give 112, and the
    // header then grows to 122 + 112 + 4 = 238.
    EXPECT_EQ(v.AnhangPanel()->height(), 56 + (zeilen - 1) * 56) << breite;
    EXPECT_EQ(v.Kopf()->height(), 122 + v.AnhangPanel()->height() + 4) << breite;
    // The last chip is the lowest one; if it ends inside the strip, up to the padding, the others
    // do as well.
    const QRectF letzter = v.Anhaenge()->ChipRect(v.Anhaenge()->Count() - 1);
    EXPECT_LE(letzter.bottom(), v.Anhaenge()->height() + TMailAttachmentStrip::kPadding) << breite;
  }
  v.resize(1200, 700);

  // Fetching the pictures: the bar says so and hides its link; done, it is as before.
  v.ShowMessage(k, {}, Dokument(QStringLiteral("<p>x</p>"), 500), true);
  // While loading runs the link is hidden, so the same pictures cannot be asked for a second time
  // through it.
  v.SetImagesLoading(true);
  EXPECT_EQ(v.BilderText()->Text(), QStringLiteral("Bilder werden geladen ..."));
  EXPECT_TRUE(v.BilderLink()->isHidden());
  v.SetImagesLoading(false);
  EXPECT_EQ(v.BilderText()->Text(), QStringLiteral("Externe Bilder wurden zum Schutz Ihrer Privatsphäre blockiert."));
  EXPECT_FALSE(v.BilderLink()->isHidden());
  v.SetInfo(QStringLiteral("Gelesen"));
  EXPECT_EQ(v.InfoText()->Text(), QStringLiteral("Gelesen"));
}

TEST(MailView, LadenLeerUndZeigenWechselnDieTeile)
{
  TKivERPMailView v;
  v.resize(1000, 600);
  v.show();
  // A new view starts in the empty state with its own default text, before any call was made.
  EXPECT_FALSE(v.Leer()->isHidden());
  EXPECT_EQ(v.Leer()->text(), QStringLiteral("Wählen Sie eine E-Mail aus."));
  EXPECT_TRUE(v.Viewer()->isHidden());

  v.ShowMessage(Kopf(QStringLiteral("m1"), true), {}, Dokument(QStringLiteral("<p>x</p>"), 400), true);
  // Loading hides header, bar and attachments, which still belong to the mail before, but keeps
  // the viewer in place.
  v.ShowLoading(QStringLiteral("Lade ..."));
  EXPECT_TRUE(v.Leer()->isHidden());
  EXPECT_TRUE(v.Kopf()->isHidden());
  EXPECT_TRUE(v.BilderBalken()->isHidden());
  EXPECT_TRUE(v.AnhangPanel()->isHidden());
  EXPECT_FALSE(v.Viewer()->isHidden());
  EXPECT_FALSE(v.Viewer()->AllowRemoteImages());
  EXPECT_EQ(v.SelectedId(), QStringLiteral("m1")) << "loading keeps the selected mail";

  // Unlike loading, the empty state also forgets the mail: id and header data go back to their
  // defaults.
  v.ShowEmpty(QStringLiteral("Keine E-Mails"));
  EXPECT_EQ(v.SelectedId(), QString());
  EXPECT_EQ(v.KopfDaten(), TKivERPMailKopf());
  EXPECT_TRUE(v.Viewer()->isHidden());
  EXPECT_TRUE(v.Kopf()->isHidden());
  EXPECT_FALSE(v.Leer()->isHidden());
  EXPECT_EQ(v.Leer()->text(), QStringLiteral("Keine E-Mails"));
  EXPECT_FALSE(v.Viewer()->AllowRemoteImages());
}

TEST(MailView, ViewerBreiteHatEinMinimum)
{
  TKivERPMailView v;
  v.resize(1200, 600);
  v.show();
  v.ShowLoading(QString());
  QCoreApplication::processEvents();
  // 1200 - 560 list - 5 splitter - 16 - 12 padding.
  EXPECT_EQ(v.ViewerBreite(), 607);
  v.resize(700, 600);
  QCoreApplication::processEvents();
  // The sum would give 700 - 560 - 5 - 16 - 12 = 107, which is raised to the minimum of 320. A
  // document prepared for this width can therefore be wider than the pane.
  EXPECT_EQ(v.ViewerBreite(), 320);
  // The viewer is hidden from here on, so its own geometry no longer follows the pane and the
  // width has to come from the view's size.
  v.ShowEmpty(QString());
  v.resize(1200, 600);
  EXPECT_EQ(v.ViewerBreite(), 607) << "a hidden viewer: the width it will get";
}

// ---------------------------------------------------------------------------------------------
// Partner chip

TEST(MailView, ChipFolgtDemPartner)
{
  TKivERPMailView v;
  v.resize(1400, 600);
  v.show();
  const TKivERPThemePalette p = ERPThemePalette();
  // The number decides whether there is a partner: blanks alone count as none, even when name and
  // kind are given. With a partner the trimmed name is shown, or the number if there is no name,
  // and the kind follows if it is set.
  struct {
    QString Nummer, Name, Art;
    QString Text;
    bool MitPartner;
  } faelle[] = {
      {QStringLiteral("K-100"), QStringLiteral("  Alt GmbH "), QStringLiteral("Kunde"), QStringLiteral("Alt GmbH  ·  Kunde"), true},
      {QStringLiteral("K-100"), QString(), QString(), QStringLiteral("K-100"), true},
      {QStringLiteral("   "), QStringLiteral("Alt GmbH"), QStringLiteral("Kunde"),
       QStringLiteral("Keinem Partner zugeordnet - zuordnen ..."), false},
  };
  for (const auto &f : faelle) {
    v.ShowMessage(Kopf(QStringLiteral("m1"), true, f.Nummer, f.Name, f.Art), {}, Dokument(QStringLiteral("<p>x</p>"), 400),
                  false);
    EXPECT_FALSE(v.PartnerZeile()->isHidden());
    EXPECT_EQ(v.ChipText()->Text(), f.Text);
    EXPECT_EQ(v.Chip()->Fuellung(), f.MitPartner ? p.Sekundaer : p.Inhalt);
    EXPECT_EQ(v.Chip()->Strich(), f.MitPartner ? p.Akzent : p.Linie);
    EXPECT_EQ(v.Chip()->Gestrichelt(), !f.MitPartner);
    // Without a partner the dot has no fill at all, in keeping with the dashed outline of the
    // chip.
    EXPECT_EQ(v.ChipPunkt()->Fuellung(), f.MitPartner ? p.Akzent : QRgb(0));
    EXPECT_EQ(v.ChipText()->Color(), f.MitPartner ? p.Text : p.TextGedaempft);
    EXPECT_EQ(v.ChipText()->font().bold(), f.MitPartner);
    EXPECT_EQ(v.ChipText()->font().italic(), !f.MitPartner);
    EXPECT_EQ(v.Chip()->toolTip(), f.MitPartner ? QStringLiteral("Partnerakte öffnen") : QString());
    EXPECT_EQ(v.ChipPfeil()->Color(), p.TextGedaempft);
    // Measured with the chip's current font, which is bold with a partner and italic without; the
    // same text in another style has another width.
    const qreal text = QFontMetricsF(v.ChipText()->font(), v.ChipText()).horizontalAdvance(f.Text);
    // The fixed parts add up to 8 + 10 + 6 + 22 + 12 = 58, so the minimum of 120 takes over for
    // texts narrower than 62 pixels.
    EXPECT_EQ(v.Chip()->width(), qRound(std::max<qreal>(120, 8 + text + 10 + 6 + 22 + 12))) << f.Text.toStdString();
  }
  // A short text: at least 120.
  v.ShowMessage(Kopf(QStringLiteral("m1"), true, QStringLiteral("K"), QStringLiteral("A")), {},
                Dokument(QStringLiteral("<p>x</p>"), 400), false);
  EXPECT_EQ(v.Chip()->width(), 120);
  // A row narrower than the chip wants: the row's width.
  v.ShowMessage(Kopf(QStringLiteral("m1"), true, QStringLiteral("K-1"), QString(200, QLatin1Char('W'))), {},
                Dokument(QStringLiteral("<p>x</p>"), 400), false);
  // The view is narrowed after the mail is shown, so the chip has to be cut to the row again on a
  // resize.
  v.resize(1000, 600);
  QCoreApplication::processEvents();
  ASSERT_GT(v.PartnerZeile()->width(), 80);
  EXPECT_EQ(v.Chip()->width(), v.PartnerZeile()->width());
  // Without the row flag the row stays hidden.
  v.ShowMessage(Kopf(QStringLiteral("m1"), false, QStringLiteral("K-1")), {}, Dokument(QStringLiteral("<p>x</p>"), 400),
                false);
  // The flag alone decides about the row; a partner number without it is not shown.
  EXPECT_TRUE(v.PartnerZeile()->isHidden());
}

TEST(MailView, PartnerklickLaeuftUeberDieNachrichtenschleife)
{
  TKivERPMailView v;
  v.resize(1400, 600);
  v.show();
  struct TAufruf {
    QString Id;
    bool Menu;
    QPointF Pos;
  };
  std::vector<TAufruf> aufrufe;
  v.OnPartner = [&](QObject *S, const QString &AId, bool AMenu, QPointF APos) {
    EXPECT_EQ(S, &v);
    aufrufe.push_back({AId, AMenu, APos});
  };
  // The left button on the chip's body opens the partner's file if there is a partner. The arrow,
  // the right button and a chip without a partner all lead to the menu, and the middle button does
  // nothing.
  struct {
    bool MitPartner;
    bool AufPfeil;
    Qt::MouseButton Knopf;
    int Erwartet;  // -1 nothing, 0 file, 1 menu
  } faelle[] = {
      {true, false, Qt::LeftButton, 0},  {true, false, Qt::RightButton, 1},  {true, true, Qt::LeftButton, 1},
      {true, true, Qt::RightButton, 1},  {true, false, Qt::MiddleButton, -1}, {false, false, Qt::LeftButton, 1},
      {false, true, Qt::LeftButton, 1},  {false, false, Qt::RightButton, 1},
  };
  for (const auto &f : faelle) {
    aufrufe.clear();
    v.ShowMessage(Kopf(QStringLiteral("m7"), true, f.MitPartner ? QStringLiteral("K-1") : QString(), QStringLiteral("Alt")),
                  {}, Dokument(QStringLiteral("<p>x</p>"), 400), false);
    // Lets pending layout work finish, since the arrow's position is read from its geometry next.
    QCoreApplication::processEvents();
    const QPoint pos = f.AufPfeil ? v.ChipPfeil()->geometry().center() : QPoint(40, v.Chip()->height() / 2);
    Klick(v.Chip(), pos, f.Knopf);
    EXPECT_TRUE(aufrufe.empty()) << "runs after the mouse handling";
    QCoreApplication::processEvents();
    if (f.Erwartet < 0) {
      EXPECT_TRUE(aufrufe.empty());
      continue;
    }
    ASSERT_EQ(aufrufe.size(), 1u) << f.MitPartner << f.AufPfeil << f.Knopf;
    EXPECT_EQ(aufrufe[0].Id, QStringLiteral("m7"));
    EXPECT_EQ(aufrufe[0].Menu, f.Erwartet == 1) << f.MitPartner << f.AufPfeil << f.Knopf;
    // The position is the chip's lower left corner in screen coordinates, wherever the click fell,
    // so a menu can open right below the chip. It is passed for the file case as well.
    EXPECT_EQ(aufrufe[0].Pos, QPointF(v.Chip()->mapToGlobal(QPoint(0, v.Chip()->height()))));
  }

  // No header id: nothing.
  aufrufe.clear();
  // The chip is visible and has a partner number, but without a mail id there is nothing the owner
  // could look up, so the click is dropped.
  v.ShowMessage(Kopf(QString(), true, QStringLiteral("K-1")), {}, Dokument(QStringLiteral("<p>x</p>"), 400), false);
  Klick(v.Chip(), QPoint(40, 10), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(aufrufe.empty());
}

TEST(MailView, PartnerklickNachDemFreigebenBeruehrtNichts)
{
  int aufrufe = 0;
  // Held by a plain pointer, because the view has to be destroyed between the click and the moment
  // when its queued request is due.
  auto *v = new TKivERPMailView;
  v->resize(1400, 600);
  v->show();
  v->OnPartner = [&](QObject *, const QString &, bool, QPointF) { ++aufrufe; };
  v->ShowMessage(Kopf(QStringLiteral("m1"), true, QStringLiteral("K-1")), {}, Dokument(QStringLiteral("<p>x</p>"), 400), false);
  Klick(v->Chip(), QPoint(40, 10), Qt::LeftButton);
  delete v;  // the queued request is still in the loop
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The count stays 0: the request must notice that its view is gone and must neither call the
  // handler nor touch the freed object.
  EXPECT_EQ(aufrufe, 0);
}

// ---------------------------------------------------------------------------------------------
// Pictures bar and menu

TEST(MailView, BilderKlickOhneMenueHandlerLaedtDirekt)
{
  TKivERPMailView v;
  v.resize(1200, 600);
  v.show();
  int laden = 0;
  v.OnLoadImages = [&](QObject *S) {
    EXPECT_EQ(S, &v);
    ++laden;
  };
  v.ShowMessage(Kopf(QStringLiteral("m1")), {}, Dokument(QStringLiteral("<p>x</p>"), 400), true);
  QCoreApplication::processEvents();
  // The whole bar reacts to the left button, not just the link; the next click falls on the link's
  // place and counts the same, once.
  Klick(v.BilderBalken(), QPoint(20, 10), Qt::LeftButton);
  EXPECT_EQ(laden, 1);
  Klick(v.BilderBalken(), v.BilderLink()->geometry().center(), Qt::LeftButton);
  EXPECT_EQ(laden, 2);
  Klick(v.BilderBalken(), QPoint(20, 10), Qt::RightButton);
  EXPECT_EQ(laden, 2);
  // On this path the menu is not even built, which is what tells it apart from the menu path of
  // the next test.
  EXPECT_EQ(v.BilderMenu(), nullptr);
}

TEST(MailView, BilderMenueEintraegeUndVertrauen)
{
  TKivERPMailView v;
  v.resize(1200, 600);
  v.show();
  std::vector<std::pair<QString, QString>> vertraut;
  int laden = 0, browser = 0;
  v.OnLoadImages = [&](QObject *) { ++laden; };
  v.OnVertrauen = [&](QObject *S, const QString &AArt, const QString &AWert) {
    EXPECT_EQ(S, &v);
    vertraut.emplace_back(AArt, AWert);
  };
  v.OnImBrowser = [&](QObject *) { ++browser; };

  // Nothing shown yet: loading and the browser copy are off.
  v.BilderKlick();
  ASSERT_NE(v.BilderMenu(), nullptr);
  // Kept to show later that the same menu is used again: texts and enabled states are refreshed at
  // each opening, the menu object is not replaced.
  QMenu *menu = v.BilderMenu();
  EXPECT_FALSE(v.MenuLaden()->isEnabled());
  EXPECT_FALSE(v.MenuBrowser()->isEnabled());
  EXPECT_FALSE(v.MenuEinstellungen()->isEnabled()) << "no settings handler";
  menu->hide();

  v.ShowMessage(Kopf(QStringLiteral("m1")), {}, Dokument(QStringLiteral("<p>x</p>"), 400), true);
  v.BilderKlick();
  EXPECT_EQ(v.BilderMenu(), menu) << "built once";
  const QList<QAction *> eintraege = menu->actions();
  // Five commands and a separator, which stands third.
  ASSERT_EQ(eintraege.size(), 6);
  EXPECT_TRUE(eintraege[2]->isSeparator());
  EXPECT_TRUE(v.MenuLaden()->isEnabled());
  EXPECT_TRUE(v.MenuBrowser()->isEnabled());
  EXPECT_TRUE(v.MenuAbsender()->isEnabled());
  // The entry shows the address as the mail spells it. The domain entry below is already in lower
  // case, and so are both values handed to OnVertrauen.
  EXPECT_EQ(v.MenuAbsender()->text(),
            QStringLiteral("Absender zur Liste sicherer Absender hinzufügen (Veva.Meier@Shop.Example.COM)"));
  EXPECT_TRUE(v.MenuDomaene()->isEnabled());
  EXPECT_EQ(v.MenuDomaene()->text(), QStringLiteral("Die Domäne @shop.example.com zur Liste sicherer Absender hinzufügen"));
  // Below the link (the screen may push it to the left).
  EXPECT_EQ(menu->pos().y(), v.BilderLink()->mapToGlobal(QPoint(0, v.BilderLink()->height())).y());
  // trigger() acts like a pick from the menu. It does nothing for a disabled action, which the
  // address without a domain makes use of further down.
  v.MenuAbsender()->trigger();
  v.MenuDomaene()->trigger();
  v.MenuLaden()->trigger();
  v.MenuBrowser()->trigger();
  menu->hide();
  ASSERT_EQ(vertraut.size(), 2u);
  EXPECT_EQ(vertraut[0], std::make_pair(QStringLiteral("sender"), QStringLiteral("veva.meier@shop.example.com")));
  EXPECT_EQ(vertraut[1], std::make_pair(QStringLiteral("domain"), QStringLiteral("shop.example.com")));
  EXPECT_EQ(laden, 1);
  EXPECT_EQ(browser, 1);

  // An address without "@": no domain, "?" in its entry.
  TKivERPMailKopf k = Kopf(QStringLiteral("m2"));
  // The sender entry stays usable, as there is still an address; the domain entry alone is turned
  // off.
  k.VonAdresse = QStringLiteral("postmaster");
  v.ShowMessage(k, {}, Dokument(QStringLiteral("<p>x</p>"), 400), true);
  v.BilderKlick();
  EXPECT_FALSE(v.MenuDomaene()->isEnabled());
  EXPECT_EQ(v.MenuDomaene()->text(), QStringLiteral("Die Domäne @? zur Liste sicherer Absender hinzufügen"));
  EXPECT_TRUE(v.MenuAbsender()->isEnabled());
  // A disabled entry must not report an empty or made-up domain, so the number of reports stays at
  // two.
  v.MenuDomaene()->trigger();
  menu->hide();
  EXPECT_EQ(vertraut.size(), 2u);

  // No address: the sender entry reads plain and is off.
  k.VonAdresse.clear();
  v.ShowMessage(k, {}, Dokument(QStringLiteral("<p>x</p>"), 400), true);
  // The handler is set after the menu was built. The entry becomes usable all the same, because
  // its state is worked out each time the menu opens.
  v.OnBilderEinstellungen = [](QObject *) {};
  v.BilderKlick();
  EXPECT_FALSE(v.MenuAbsender()->isEnabled());
  EXPECT_EQ(v.MenuAbsender()->text(), QStringLiteral("Absender zur Liste sicherer Absender hinzufügen"));
  EXPECT_TRUE(v.MenuEinstellungen()->isEnabled());
  menu->hide();
}

// ---------------------------------------------------------------------------------------------
// Pictures of the view

class MailViewBilder : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FOrdner.isValid());
    // Resolves symbolic links, so that the registered folder and the file URLs built from FPfad
    // have the same spelling. This matters where the temporary folder is itself reached through a
    // link.
    FPfad = QFileInfo(FOrdner.path()).canonicalFilePath();
    // Registered in SetUp(), before any document refers to a file in this folder.
    kivHtml::SharedBrowserResourceLoader().RegisterTrustedLocalRoot(FPfad);
  }
  // A picture as the binding writes an inline part: a file, referenced by a file URL.
  QString Bilddatei(const QString &AName, QSize AGroesse, QRgb AFarbe)
  {
    QImage img(AGroesse, QImage::Format_ARGB32);
    img.fill(QColor::fromRgba(AFarbe));
    QPainter p(&img);
    // Darkens the upper left quarter, so the picture is not one flat area. Three quarters keep the
    // exact colour that the test counts later.
    p.fillRect(QRect(QPoint(0, 0), AGroesse / 2), QColor::fromRgba(AFarbe).darker(140));
    p.end();
    const QString pfad = FPfad + QLatin1Char('/') + AName;
    // EXPECT and not ASSERT: ASSERT returns without a value and can therefore not be used in a
    // function that returns a string.
    EXPECT_TRUE(img.save(pfad, "PNG"));
    return QUrl::fromLocalFile(pfad).toString();
  }
  // Saves the picture and keeps it in FBild, so the pixel checks look at the same image that lies
  // in the folder. Each call replaces the one before.
  void Speichern(TKivERPMailView &V, const QString &AName)
  {
    const QImage bild = MailViewBild(V);
    EXPECT_TRUE(bild.save(MailViewArtefakte() + QLatin1Char('/') + AName));
    FBild = bild;
  }
  // Declared first, so it is built before the other members and destroyed after them. The view is
  // a local of the test body and is gone before either.
  kivHtml::THtmlViewerLifetime FViewerLeben;  // the image loader's workers
  QTemporaryDir FOrdner;
  QString FPfad;
  QImage FBild;
};

TEST_F(MailViewBilder, NewsletterLadenUndLeer)
{
  TKivERPMailView v;
  v.resize(1280, 800);
  v.show();
  TKivERPMailItems items;
  // m12 is the newest mail, has an attachment mark (12 % 3 is 0) and counts as read; the first
  // three are unread.
  for (int i = 1; i <= 12; ++i) {
    TKivERPMailItem it = Item(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("Shop Newsletter") : QStringLiteral("Bert Bau"),
                              1000 * i, i < 4);
    it.HatAnhaenge = i % 3 == 0;
    items.push_back(it);
  }
  v.SetItems(items, false);
  v.SelectId(QStringLiteral("m12"));

  const QString banner = Bilddatei(QStringLiteral("banner.png"), QSize(560, 120), 0xFF2B78C5);
  const QString produkt = Bilddatei(QStringLiteral("produkt.png"), QSize(160, 120), 0xFFC05A28);
  // Both paths go in with a single arg() call, so a percent sign in the first is not taken for a
  // placeholder of the second. "20 % auf" is left alone, as no digit follows the sign. The last
  // picture points to the net and must stay unfetched.
  const QString html = QStringLiteral(
      "<html><body style=\"font-family:sans-serif\"><table width=\"600\"><tr><td><img src=\"%1\" width=\"560\" "
      "height=\"120\" alt=\"Banner\"></td></tr><tr><td><h1>Herbstaktion</h1><p>Liebe Kundin, lieber Kunde, "
      "in dieser Woche gibt es 20 % auf alles.</p><img src=\"%2\" width=\"160\" height=\"120\"> <img src=\"%2\" "
      "width=\"160\" height=\"120\"><p><a href=\"https://shop.example.com/aktion\">Zur Aktion</a></p>"
      "<img src=\"https://tracker.example.com/pixel.gif\" width=\"1\" height=\"1\"></td></tr></table></body></html>")
                           .arg(banner, produkt);
  const TMailAttachmentStripItems anhaenge = {
      {QStringLiteral("a1"), QStringLiteral("Preisliste Herbst.pdf"), QStringLiteral("application/pdf"), 182000, false},
      {QStringLiteral("a2"), QStringLiteral("Bestellformular.xlsx"), QStringLiteral("application/vnd.ms-excel"), 24000, false},
      {QStringLiteral("a3"), QStringLiteral("banner.png"), QStringLiteral("image/png"), 900, true},
  };
  // The document is laid out for the width the viewer will have, so ViewerBreite() has to be asked
  // after the view got its size.
  v.ShowMessage(Kopf(QStringLiteral("m12"), true, QStringLiteral("K-100"), QStringLiteral("Shop Example GmbH"),
                     QStringLiteral("Lieferant")),
                anhaenge, Dokument(html, float(v.ViewerBreite())), true);
  // The first paint is deferred and the pictures arrive from the image loader's threads: wait
  // until the banner's blue shows (or give up after a while and fail below).
  const auto punkte = [&v](QRgb AFarbe) {
    const QImage bild = MailViewBild(v);
    // The area is translated into the view's coordinates, because the picture shows the whole
    // view. Colours in the list or header are thereby left out of the count.
    const QRect viewer(v.Viewer()->mapTo(&v, QPoint(0, 0)), v.Viewer()->size());
    int n = 0;
    for (int y = viewer.top(); y < viewer.bottom(); y += 2)
      for (int x = viewer.left(); x < viewer.right(); x += 2)
        n += bild.pixel(x, y) == AFarbe;
    return n;
  };
  const auto blauePunkte = [&] { return punkte(0xFF2B78C5u); };
  const auto orangePunkte = [&] { return punkte(0xFFC05A28u); };
  // The result is not used: after a timeout the picture is still saved, and the counts below fail.
  // At full size the banner keeps 560 * 120 * 3 / 4 = 50400 pixels of its colour, of which every
  // second one in both directions is read, about 12600, well over the 1000 asked for.
  MailViewWarten([&] { return v.Viewer()->PendingImageLoadCount() == 0 && blauePunkte() > 1000 && orangePunkte() > 1000; },
                 15000);
  Speichern(v, QStringLiteral("mailview_newsletter.png"));

  // What the picture must show: the bar's yellow, the avatar's colour by the rule, the inline
  // banner's blue from the file, and the partner chip's fill.
  const QPoint balken = v.BilderBalken()->mapTo(&v, QPoint(4, v.BilderBalken()->height() / 2));
  EXPECT_EQ(FBild.pixel(balken), 0xFFFDF3D7u);
  const QPoint avatar = v.Avatar()->mapTo(&v, QPoint(6, 22));
  EXPECT_EQ(FBild.pixel(avatar), TMailSenderAvatar::ColorFor(v.KopfDaten().Von, v.KopfDaten().VonAdresse));
  const QPoint chip = v.Chip()->mapTo(&v, QPoint(v.Chip()->width() - 30, v.Chip()->height() / 2));
  EXPECT_EQ(FBild.pixel(chip), ERPThemePalette().Sekundaer);
  EXPECT_GT(blauePunkte(), 1000) << "the inline banner is painted from its file";
  EXPECT_GT(orangePunkte(), 1000) << "the product picture (used twice) is painted";
  EXPECT_FALSE(v.Viewer()->AllowRemoteImages());
  // Checks that the layout gives the link at least its text's width; the rest of the bar must not
  // squeeze it.
  const qreal link = QFontMetricsF(v.BilderLink()->font()).horizontalAdvance(v.BilderLink()->Text());
  EXPECT_GE(v.BilderLink()->width(), link) << "the link is not cut";

  v.ShowLoading(QStringLiteral("E-Mail wird geladen ..."));
  // A condition that is never true makes this a pause of 200 ms, in which the deferred painting of
  // the loading state can take place.
  MailViewWarten([] { return false; }, 200);
  Speichern(v, QStringLiteral("mailview_laden.png"));
  // The same spot as before, now read from the new picture: the yellow of the bar must be gone.
  EXPECT_NE(FBild.pixel(balken), 0xFFFDF3D7u);

  v.ShowEmpty(QStringLiteral("Wählen Sie eine E-Mail aus."));
  MailViewWarten([] { return false; }, 100);
  Speichern(v, QStringLiteral("mailview_leer.png"));
  const QPoint mitte = v.Leer()->mapTo(&v, v.Leer()->rect().center());
  // Counts the darker pixels in a box of 240 x 20 around the middle. The limit is low, since the
  // number depends on the font.
  int dunkel = 0;
  for (int y = mitte.y() - 10; y < mitte.y() + 10; ++y)
    for (int x = mitte.x() - 120; x < mitte.x() + 120; ++x)
      dunkel += qGray(FBild.pixel(x, y)) < 200;
  EXPECT_GT(dunkel, 20) << "the empty text is painted in the middle of the pane";
}

} // namespace mailview_tests
