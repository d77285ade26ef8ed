// The mail binding against a real kivERPServer (mails written by Python's e-mail package,
// imported by the server's own import) and the loopback picture server: pages, sync, message
// loads with inline pictures, read marks, status, delete, tickets, pictures and attachments.
// The view is a recorder of what the binding asks of it.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <QThreadPool>
#include <QUrl>

#include <sys/stat.h>

#include <mutex>

#include "../common/kivProzessPeer.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.MailView.h"
#include "controls/uMailAttachmentStrip.h"
#include "mail_test_helfer.h"
#include "controls/uERPDialog.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/viewer/uHtmlViewer.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "mail/uERPMailBindung.h"
#include "platform/os/Paths.h"
#include "shell/uERPHintergrund.h"

using namespace kivMail;

namespace {

// Records every request of the binding and behaves like the mail view for selection.
class TAnsichtProtokoll : public IERPMailAnsicht {
public:
  std::vector<TERPMailZeile> Zeilen;
  QString Gezeigt;  // FAktuelleId of the view
  QString Zustand;  // "leer:<text>", "laden:<text>", "nachricht"
  TERPMailKopf Kopf;
  std::vector<TERPMailAnhang> Anhaenge;
  QString PreparedHtml;
  bool Extern = false;
  int SetItemsZahl = 0, Nachrichten = 0, LoadMoreDoneZahl = 0;
  QStringList Ausgewaehlt;  // OnSelect reports
  bool BilderLaufen = false;
  qreal Scroll = 0;

  QWidget *MenuEltern() override { return nullptr; }
  void Clear() override { Zeilen.clear(); }
  void SetItems(const std::vector<TERPMailZeile> &A, bool) override
  {
    Zeilen = A;
    Scroll = 0;  // a new list starts at its top
    ++SetItemsZahl;
  }
  void AppendItems(const std::vector<TERPMailZeile> &A, bool) override { Zeilen.insert(Zeilen.end(), A.begin(), A.end()); }
  void LoadMoreDone(bool) override { ++LoadMoreDoneZahl; }
  int Index(const QString &AId) const
  {
    for (size_t i = 0; i < Zeilen.size(); ++i)
      if (Zeilen[i].Id == AId)
        return int(i);
    return -1;
  }
  bool Melden(const QString &AId)
  {
    if (!AId.isEmpty() && AId != Gezeigt) {
      Gezeigt = AId;
      Ausgewaehlt << AId;
      if (OnSelect)
        OnSelect(AId);
    }
    return true;
  }
  bool SelectId(const QString &AId) override { return Index(AId) >= 0 && Melden(AId); }
  bool SelectFirst() override { return !Zeilen.empty() && Melden(Zeilen.front().Id); }
  void ListeAuswahlLoeschen() override {}
  void SetUnread(const QString &AId, bool AU) override
  {
    if (const int i = Index(AId); i >= 0)
      Zeilen[size_t(i)].Ungelesen = AU;
  }
  bool UngelesenVon(const QString &AId) override
  {
    const int i = Index(AId);
    return i >= 0 && Zeilen[size_t(i)].Ungelesen;
  }
  void UpdateVorschau(const QString &AId, const QString &AV) override
  {
    if (const int i = Index(AId); i >= 0)
      Zeilen[size_t(i)].Vorschau = AV;
  }
  QString VorschauVon(const QString &AId) override
  {
    const int i = Index(AId);
    return i >= 0 ? Zeilen[size_t(i)].Vorschau : QString();
  }
  bool RemoveId(const QString &AId) override
  {
    const int i = Index(AId);
    if (i < 0)
      return false;
    Zeilen.erase(Zeilen.begin() + i);
    if (Gezeigt == AId)
      Gezeigt.clear();
    return true;
  }
  void SetInfo(const QString &AInfo) override { Kopf.Info = AInfo; }
  bool PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName) override
  {
    const int i = Index(AId);
    if (i < 0)
      return false;
    ATyp = Zeilen[size_t(i)].PartnerTyp;
    ANummer = Zeilen[size_t(i)].PartnerNummer;
    AName = Zeilen[size_t(i)].PartnerName;
    return true;
  }
  void UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer, const QString &AName,
                     const QString &AArt) override
  {
    if (const int i = Index(AId); i >= 0) {
      Zeilen[size_t(i)].PartnerTyp = ATyp;
      Zeilen[size_t(i)].PartnerNummer = ANummer;
      Zeilen[size_t(i)].PartnerName = AName;
    }
    if (Kopf.Id == AId) {
      Kopf.PartnerTyp = ATyp;
      Kopf.PartnerNummer = ANummer;
      Kopf.PartnerName = AName;
      Kopf.PartnerArt = AArt;
    }
  }
  TERPMailKopf KopfDaten() override { return Kopf; }
  int Count() override { return int(Zeilen.size()); }
  std::vector<TERPMailZeile> Items() override { return Zeilen; }
  QString SelectedId() override { return Gezeigt; }
  qreal ListeScrollPos() override { return Scroll; }
  void SetListeScrollPos(qreal A) override { Scroll = A; }
  void ShowLoading(const QString &A) override { Zustand = QStringLiteral("laden:") + A; }
  void ShowEmpty(const QString &A) override
  {
    Zustand = QStringLiteral("leer:") + A;
    Gezeigt.clear();
    Kopf = {};
  }
  void ShowMessage(const TERPMailKopf &AKopf, const std::vector<TERPMailAnhang> &AA, const kivHtml::THtmlPreparedDocument &ADoc,
                   bool AExtern) override
  {
    Zustand = QStringLiteral("nachricht");
    Gezeigt = AKopf.Id;
    Kopf = AKopf;
    Anhaenge = AA;
    PreparedHtml = ADoc.PreparedHtml;
    Extern = AExtern;
    ++Nachrichten;
  }
  void SetImagesLoading(bool A) override { BilderLaufen = A; }
  float ViewerBreite() override { return 200; }
};

bool Warten(const std::function<bool()> &ABis, int AMs = 15000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Lets every queued job and continuation finish.
void Ruhe()
{
  Warten([] { return !HintergrundLaeuft(); });
  QCoreApplication::processEvents();
}

} // namespace

class MailBindungPeer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    // The picture server first: the fixtures point at it.
    FBilder = new QProcess();
    FBilder->setProcessChannelMode(QProcess::MergedChannels);
    FBilder->start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(KIV_MAIL_BILDER_SERVER)});
    QString log;
    if (!KivProzessWarten(*FBilder, QStringLiteral("PORT \\d+"), log))
      return;
    FBildBasis = QStringLiteral("http://127.0.0.1:") + QRegularExpression(QStringLiteral("PORT (\\d+)")).match(log).captured(1);

    // Page requests take a moment, so that loads overlap the way they do over a real network.
    qputenv("KIVERP_MAIL_TEST", "1");
    qputenv("KIVERP_MAIL_TEST_LATENZ", "NachrichtenSeiteSortiert=60");
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer({QStringLiteral("--mail-test")});
    qunsetenv("KIVERP_MAIL_TEST_LATENZ");
    qunsetenv("KIVERP_MAIL_TEST");
    if (!FServer->Laeuft())
      return;
    ImportierenAlle();
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    kivHtml::THtmlBrowserLoaderSettings s = kivHtml::SharedBrowserResourceLoader().Settings();
    s.AllowPrivateHosts = true;
    kivHtml::SharedBrowserResourceLoader().SetSettings(s);
  }
  static void TearDownTestSuite()
  {
    Ruhe();
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
    if (FBilder) {
      FBilder->closeWriteChannel();
      {
        TKivProzessStopp stopp{*FBilder};
        (void)stopp;
      }
      delete FBilder;
      FBilder = nullptr;
    }
  }
  static void ImportierenAlle()
  {
    QTemporaryDir dir;
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(KIV_MAIL_BINDUNG_FIXTURES), dir.path(), FBildBasis, QStringLiteral("120")});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    const QString mandant =
        db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    ASSERT_FALSE(mandant.isEmpty());
    for (const char *konto : {"team", "masse", "leer"})
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                             " VALUES (?, ?, 1, 0, ?, 'admin', 'team', '', '1')"),
              {QString::fromLatin1(konto), mandant, QStringLiteral("Postfach ") + QString::fromLatin1(konto)});
    for (const QFileInfo &f : QDir(dir.path()).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
      QFile d(f.filePath());
      ASSERT_TRUE(d.open(QIODevice::ReadOnly));
      const QString konto = f.baseName().startsWith(QLatin1String("bulk")) ? QStringLiteral("masse") : QStringLiteral("team");
      const auto r = kivServer::InTransaktion(db, [&] {
        return kivServer::MailImportieren(db, mandant, konto, d.readAll(), 1765000000000, QStringLiteral("test"));
      });
      ASSERT_FALSE(r.Id.isEmpty()) << f.fileName().toStdString() << " " << r.Fehler.toStdString();
      FIds[f.baseName()] = r.Id;
    }
  }
  void SetUp() override
  {
    ASSERT_FALSE(FBildBasis.isEmpty()) << "python3 picture server did not start";
    ASSERT_TRUE(FServer && FServer->Laeuft());
    MailKompaktCacheLeeren();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Dialoge << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    // No read marks unless a case asks for them: they would change the server's pages meanwhile.
    LesenNachSekundenSetzen(0);
  }
  void TearDown() override
  {
    Ruhe();
    ERPDialogProtokoll = nullptr;
  }
  std::unique_ptr<TERPMailBindung> Binden(TAnsichtProtokoll &AView, const QString &AKonto)
  {
    auto b = std::make_unique<TERPMailBindung>(nullptr, &AView);
    b->SetKontoId(AKonto);
    b->OnHinweis = [this](QObject *, const QString &A) { Hinweise << A; };
    return b;
  }
  static QString Id(const char *AName) { return FIds.value(QString::fromLatin1(AName)); }

  QStringList Hinweise, Dialoge;
  static inline QProcess *FBilder = nullptr;
  static inline QString FBildBasis;
  static inline QHash<QString, QString> FIds;
};

TEST_F(MailBindungPeer, SeitenWeiterLadenUndLeererOrdner)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("masse"));
  b->Laden();
  EXPECT_TRUE(b->Laedt());
  ASSERT_TRUE(Warten([&] { return !b->Laedt() && v.Zustand == QLatin1String("nachricht"); }));
  EXPECT_EQ(v.Count(), 50);
  EXPECT_EQ(b->Geladen(), 50);
  EXPECT_TRUE(b->MehrVorhanden());
  EXPECT_EQ(v.Ausgewaehlt, QStringList{v.Zeilen.front().Id});  // the first row is shown
  b->WeitereLaden();
  b->WeitereLaden();  // refused while the first next page runs
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(v.Count(), 100);
  QSet<QString> ids;
  for (const auto &z : v.Zeilen)
    ids.insert(z.Id);
  EXPECT_EQ(ids.size(), 100);  // offset 50: no row twice
  b->WeitereLaden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(v.Count(), 120);
  EXPECT_FALSE(b->MehrVorhanden());
  const int fertig = v.LoadMoreDoneZahl;
  b->WeitereLaden();  // nothing more: the view's loading-more state ends
  EXPECT_EQ(v.LoadMoreDoneZahl, fertig + 1);
  EXPECT_FALSE(b->Laedt());

  b->SetKontoId(QStringLiteral("leer"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(v.Zustand, QStringLiteral("leer:Keine E-Mails in dieser Ansicht."));
  EXPECT_TRUE(b->AktuelleId().isEmpty());
  EXPECT_FALSE(b->HatExterneBilder());
}

TEST_F(MailBindungPeer, ZweiSchnelleOrdnerwechselZeigenNurDenZweiten)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("masse"));
  int geladen = 0;
  b->OnGeladen = [&](QObject *) { ++geladen; };
  b->Laden();
  b->SetKontoId(QStringLiteral("team"));
  b->Laden();
  Ruhe();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(geladen, 1);
  EXPECT_EQ(v.SetItemsZahl, 1);
  EXPECT_GE(v.Count(), 5);
  for (const auto &z : v.Zeilen)
    EXPECT_FALSE(z.Betreff.startsWith(QLatin1String("Massenmail"))) << z.Betreff.toStdString();
}

TEST_F(MailBindungPeer, MailAnzeigenWaehrendEinesLadensAuchAusserhalbDerSeite)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  b->Laden();
  b->MailAnzeigen(Id("bulk-100"));  // not in the team mailbox
  ASSERT_TRUE(Warten([&] { return !b->Laedt() && v.Zustand == QLatin1String("nachricht"); }));
  EXPECT_EQ(v.Kopf.Id, Id("bulk-100"));
  EXPECT_EQ(b->AktuelleId(), Id("bulk-100"));
  // In the page: the selection does the rest.
  b->MailAnzeigen(Id("text"));
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == Id("text"); }));
  EXPECT_EQ(v.Ausgewaehlt.back(), Id("text"));
}

TEST_F(MailBindungPeer, AbgleichUnveraendertUndVeraendert)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("masse"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  b->WeitereLaden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  ASSERT_EQ(v.Count(), 100);
  int geladen = 0;
  b->OnGeladen = [&](QObject *) { ++geladen; };
  b->Abgleichen();
  ASSERT_TRUE(Warten([&] { return !b->AbgleichLaeuft(); }));
  EXPECT_EQ(v.Count(), 100);  // unchanged first page: several pages stay
  EXPECT_EQ(geladen, 0);

  // A change on the server (read state of the second row) collapses the list to its first page
  // and keeps the selected mail and the scroll position.
  const QString zweite = v.Zeilen[1].Id;
  b->MailAnzeigen(v.Zeilen[3].Id);
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == v.Zeilen[3].Id; }));
  const QString gewaehlt = v.Gezeigt;
  v.Scroll = 123;
  const bool warUngelesen = v.Zeilen[1].Ungelesen;
  ASSERT_TRUE(ERPMailService()->GelesenSetzen(zweite, warUngelesen));
  b->Abgleichen();
  ASSERT_TRUE(Warten([&] { return !b->AbgleichLaeuft(); }));
  EXPECT_EQ(v.Count(), 50);
  EXPECT_EQ(b->Geladen(), 50);
  EXPECT_EQ(geladen, 1);
  EXPECT_EQ(v.Gezeigt, gewaehlt);
  EXPECT_EQ(v.Scroll, 123);
  EXPECT_EQ(v.UngelesenVon(zweite), !warUngelesen);
  ASSERT_TRUE(ERPMailService()->GelesenSetzen(zweite, !warUngelesen));
}

TEST_F(MailBindungPeer, NachrichtMitInlineBildernAnhaengenUndExternemBild)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  b->NachrichtZeigen(Id("newsletter"));
  EXPECT_EQ(v.Zustand, QStringLiteral("laden:Nachricht wird geladen ..."));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht"); }));
  EXPECT_EQ(v.Kopf.Betreff, QStringLiteral("Newsletter Dezember"));
  EXPECT_EQ(v.Kopf.Von, QStringLiteral("Nachrichten GmbH <news@nachrichten.example>"));
  EXPECT_TRUE(v.Kopf.Info.contains(QStringLiteral("Postfach team")));
  EXPECT_TRUE(v.Extern);
  EXPECT_TRUE(b->HatExterneBilder());
  // Three inline parts and the PDF, in answer order, inline parts included.
  int inl = 0;
  for (const auto &a : v.Anhaenge)
    inl += a.IsInline;
  EXPECT_EQ(inl, 3);
  EXPECT_EQ(v.Anhaenge.size(), 4u);
  // Every cid: became a file of the mail's private folder, which exists with mode 0600.
  const QString html = b->AktuellesHtml();
  EXPECT_FALSE(html.contains(QStringLiteral("cid:"))) << html.toStdString();
  const QString ordner = ProgramTempFolder() + QStringLiteral("/Mailbilder/") + Id("newsletter");
  const QStringList dateien = QDir(ordner).entryList({QStringLiteral("*.png"), QStringLiteral("*.gif")}, QDir::Files);
  EXPECT_EQ(dateien.size(), 3) << dateien.join(QLatin1Char(',')).toStdString();
  for (const QString &d : dateien) {
    EXPECT_TRUE(html.contains(QUrl::fromLocalFile(ordner + QLatin1Char('/') + d).toString(QUrl::FullyEncoded))) << d.toStdString();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(ordner + QLatin1Char('/') + d).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(v.PreparedHtml.isEmpty());
  // The prepared document keeps the local references the viewer is to read.
  EXPECT_TRUE(v.PreparedHtml.contains(QUrl::fromLocalFile(ordner).toString(QUrl::FullyEncoded))) << v.PreparedHtml.left(3000).toStdString();

  // Shown again: answered from the cache and the files, the server is not asked.
  const auto vorher = QFileInfo(ordner + QLatin1Char('/') + dateien.value(0)).lastModified();
  b->NachrichtZeigen(QString());
  EXPECT_EQ(v.Zustand, QStringLiteral("leer:Wählen Sie eine E-Mail aus."));
  b->NachrichtZeigen(Id("newsletter"));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht"); }));
  EXPECT_EQ(QFileInfo(ordner + QLatin1Char('/') + dateien.value(0)).lastModified(), vorher);
}

TEST_F(MailBindungPeer, TextOhneBetreffEmojiUndAbNachB)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  struct Fall {
    const char *Name, *Betreff;
  };
  for (const Fall &f : {Fall{"text", "Nur Text"}, Fall{"ohnebetreff", "(ohne Betreff)"}, Fall{"emoji", "Feier 🎉 mit 👍🏽"}}) {
    b->NachrichtZeigen(Id(f.Name));
    ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht") && v.Kopf.Id == Id(f.Name); })) << f.Name;
    EXPECT_EQ(v.Kopf.Betreff, QString::fromUtf8(f.Betreff));
    EXPECT_FALSE(v.Extern);
  }
  // The plain text comes through the text-to-HTML road, escaped.
  b->NachrichtZeigen(Id("text"));
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == Id("text"); }));
  EXPECT_TRUE(v.PreparedHtml.contains(QStringLiteral("Lieferung &amp; Rechnung"))) << v.PreparedHtml.toStdString();

  // A then B at once: only B is shown, A's answer is dropped.
  const int n = v.Nachrichten;
  b->NachrichtZeigen(Id("emoji"));
  b->NachrichtZeigen(Id("ohnebetreff"));
  Ruhe();
  EXPECT_EQ(v.Nachrichten, n + 1);
  EXPECT_EQ(v.Kopf.Id, Id("ohnebetreff"));
  // An id the server does not know: the mail is gone.
  b->NachrichtZeigen(QStringLiteral("gibtesnicht"));
  ASSERT_TRUE(Warten([&] { return v.Zustand.startsWith(QLatin1String("leer:")); }));
  EXPECT_EQ(v.Zustand, QStringLiteral("leer:Die E-Mail ist nicht mehr vorhanden."));
}

// A mail left before its load began is neither asked of the server nor given its inline parts
// or a preparation; clearing the pane drops a load still under way instead of showing its mail
// over the empty pane. The test holds the message lock, so both requests are made before either
// job runs.
TEST_F(MailBindungPeer, VerlasseneNachrichtWirdNichtGeladenUndNichtGezeigt)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  const QString a = Id("schaufenster");
  const QString ordner = ProgramTempFolder() + QStringLiteral("/Mailbilder/") + a;
  struct Fall {
    const char *Danach;  // empty: no mail
    const char *Zustand;
    int Gezeigt;
  };
  for (const Fall &f : {Fall{"text", "nachricht", 1}, Fall{"", "leer:Wählen Sie eine E-Mail aus.", 0}}) {
    QDir(ordner).removeRecursively();
    MailKompaktVergessen(a);
    const int n = v.Nachrichten;
    const QString danach = f.Danach[0] ? Id(f.Danach) : QString();
    {
      std::lock_guard<std::mutex> g(MailNachrichtSperre());
      b->NachrichtZeigen(a);
      b->NachrichtZeigen(danach);
    }
    Ruhe();
    EXPECT_EQ(v.Zustand, QString::fromUtf8(f.Zustand)) << f.Danach;
    EXPECT_EQ(v.Nachrichten, n + f.Gezeigt) << f.Danach;
    EXPECT_EQ(v.Kopf.Id, danach) << f.Danach;
    EXPECT_EQ(b->AktuelleId(), danach) << f.Danach;
    QString text;
    EXPECT_FALSE(MailKompaktLesen(a, text)) << f.Danach;  // the server was not asked
    EXPECT_TRUE(QDir(ordner).isEmpty()) << f.Danach;      // no inline part fetched
  }
}

// An inline part the server does not deliver stays a cid: reference, and the shown preparation is
// that of the mail as it really reads (not of the mail with every part); the next display fetches
// the part again.
TEST_F(MailBindungPeer, FehlenderInlineTeilBleibtAussenUndKommtBeimNaechstenMal)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  const QString mail = Id("schaufenster");
  const QString ordner = ProgramTempFolder() + QStringLiteral("/Mailbilder/") + mail;
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  const QString teil =
      db.Wert(QStringLiteral("SELECT id FROM kiv_mail_teile WHERE mail_id = ? AND is_inline = 1 ORDER BY rowid LIMIT 1"), {mail})
          .value_or(QString());
  ASSERT_FALSE(teil.isEmpty());
  auto zeigen = [&] {
    QDir(ordner).removeRecursively();
    MailKompaktVergessen(mail);
    b->NachrichtZeigen(QString());
    b->NachrichtZeigen(mail);
    Ruhe();
    return v.Zustand == QLatin1String("nachricht") && v.Kopf.Id == mail;
  };
  auto dateien = [&] { return QDir(ordner).entryList({QStringLiteral("*.png"), QStringLiteral("*.gif")}, QDir::Files); };
  const QString ordnerUrl = QUrl::fromLocalFile(ordner).toString(QUrl::FullyEncoded);
  auto verweise = [&](const QString &AHtml) { return int(AHtml.count(ordnerUrl)); };

  // The part's bytes are out of reach (kept aside): the server answers it empty.
  db.Exec(QStringLiteral("INSERT INTO kiv_mail_teile (id, mail_id, content_id, is_inline, bytes)"
                         " SELECT id || '-weg', mail_id, content_id, 0, bytes FROM kiv_mail_teile WHERE id = ?"),
          {teil});
  db.Exec(QStringLiteral("UPDATE kiv_mail_teile SET bytes = NULL WHERE id = ?"), {teil});
  const bool gezeigt = zeigen();
  db.Exec(QStringLiteral("UPDATE kiv_mail_teile SET bytes = (SELECT bytes FROM kiv_mail_teile WHERE id = ? || '-weg') WHERE id = ?"),
          {teil, teil});
  db.Exec(QStringLiteral("DELETE FROM kiv_mail_teile WHERE id = ? || '-weg'"), {teil});
  ASSERT_TRUE(gezeigt);
  EXPECT_EQ(dateien().size(), 2) << dateien().join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(verweise(b->AktuellesHtml()), 2) << b->AktuellesHtml().toStdString();
  EXPECT_TRUE(b->AktuellesHtml().contains(QStringLiteral("cid:")));
  EXPECT_EQ(v.PreparedHtml, kivHtml::PrepareHtmlDocumentForWidth(b->AktuellesHtml(), 320).PreparedHtml);

  // Shown again: the part arrives.
  ASSERT_TRUE(zeigen());
  EXPECT_EQ(dateien().size(), 3);
  EXPECT_EQ(verweise(b->AktuellesHtml()), 3);
  EXPECT_FALSE(b->AktuellesHtml().contains(QStringLiteral("cid:")));
  EXPECT_EQ(v.PreparedHtml, kivHtml::PrepareHtmlDocumentForWidth(b->AktuellesHtml(), 320).PreparedHtml);
}

TEST_F(MailBindungPeer, LesemarkeNachVerzoegerungUndNichtBeimVerlassen)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("masse"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt() && v.Zustand == QLatin1String("nachricht"); }));
  const QString a = v.Zeilen[0].Id, c = v.Zeilen[1].Id;
  ASSERT_TRUE(ERPMailService()->GelesenSetzen(a, false));
  ASSERT_TRUE(ERPMailService()->GelesenSetzen(c, false));
  v.Zeilen[0].Ungelesen = v.Zeilen[1].Ungelesen = true;
  MailKompaktCacheLeeren();
  LesenNachSekundenSetzen(1);
  int gelesen = 0;
  b->OnGelesen = [&](QObject *) { ++gelesen; };
  // Leaving A before the delay: no read mark for A.
  b->NachrichtZeigen(a);
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == a && b->GelesenTimerAktiv(); }));
  b->NachrichtZeigen(c);
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == c; }));
  ASSERT_TRUE(Warten([&] { return gelesen > 0; }, 5000));
  Ruhe();
  EXPECT_FALSE(v.UngelesenVon(c));
  EXPECT_TRUE(v.UngelesenVon(a));
  const auto seite = MailSeiteLesen(ERPMailService()->NachrichtenSeiteSortiert(QStringLiteral("masse"), QString(), QString(), QString(), 0, 50), false);
  for (const auto &z : seite) {
    if (z.Id == a)
      EXPECT_TRUE(z.Ungelesen);
    if (z.Id == c)
      EXPECT_FALSE(z.Ungelesen);
  }
  // Delay 0: never marked automatically.
  LesenNachSekundenSetzen(0);
  b->NachrichtZeigen(a);
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == a; }));
  EXPECT_FALSE(b->GelesenTimerAktiv());
}

TEST_F(MailBindungPeer, IgnorierenJeAnsichtUndLoeschen)
{
  struct Fall {
    const char *Status;
    bool TicketListe;
    bool Bleibt;
  };
  for (const Fall &f : {Fall{"neu", false, false}, Fall{"", false, true}}) {
    TAnsichtProtokoll v;
    auto b = Binden(v, QStringLiteral("team"));
    b->SetStatus(QString::fromLatin1(f.Status));
    b->Laden();
    ASSERT_TRUE(Warten([&] { return !b->Laedt() && v.Zustand == QLatin1String("nachricht"); }));
    const QString id = Id("text");
    ASSERT_GE(v.Index(id), 0) << f.Status;
    b->MailAnzeigen(id);
    ASSERT_TRUE(Warten([&] { return v.Kopf.Id == id; }));
    const int vorher = v.Count();
    b->Ignorieren();
    EXPECT_EQ(v.Index(id) >= 0, f.Bleibt) << f.Status << " " << Hinweise.join(QLatin1Char('|')).toStdString() << " " << vorher << "->"
                                          << v.Count() << " status=" << b->Status().toStdString() << " ticket=" << b->TicketId().toStdString();
    if (f.Bleibt) {
      EXPECT_TRUE(v.VorschauVon(id).startsWith(IgnoriertPraefix()));
      EXPECT_TRUE(b->AktuellIgnoriert());
      b->Ignorieren();  // back to "neu"
      EXPECT_FALSE(v.VorschauVon(id).startsWith(IgnoriertPraefix()));
    } else {
      EXPECT_EQ(v.Zustand, QStringLiteral("leer:Keine E-Mail ausgewählt."));
      EXPECT_TRUE(b->AktuelleId().isEmpty());
      ERPMailService()->StatusSetzen(id, QStringLiteral("neu"));
    }
    EXPECT_TRUE(Hinweise.contains(QStringLiteral("E-Mail nach \"Ignoriert\" verschoben.")));
  }
  // A status the server refuses (a mail it does not know) changes nothing and says so.
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  const auto vorher = v.Zeilen;
  b->StatusSetzenFuer(QStringLiteral("gibtesnicht"), QStringLiteral("ignoriert"));
  EXPECT_EQ(Hinweise.back(), QStringLiteral("Der Status konnte nicht gesetzt werden."));
  EXPECT_EQ(v.Count(), int(vorher.size()));

  // Deleting a mail without ticket and partner removes it on the server and in the list.
  b->MailAnzeigen(Id("loeschen"));
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == Id("loeschen"); }));
  EXPECT_TRUE(b->AktuellLoeschbar());
  EXPECT_TRUE(b->Loeschen());
  EXPECT_LT(v.Index(Id("loeschen")), 0);
  EXPECT_TRUE(Hinweise.contains(QStringLiteral("E-Mail gelöscht.")));
  EXPECT_TRUE(ERPMailService()->NachrichtKompakt(Id("loeschen")).isEmpty());
}

TEST_F(MailBindungPeer, TicketAusMailUndZugeordnetesTicket)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  b->MailAnzeigen(Id("ohnebetreff"));
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == Id("ohnebetreff"); }));
  QString vorschlag;
  QString neueId;
  b->OnTicketDialog = [&](QObject *, const QString &AJson, QString &ATicketId) {
    vorschlag = AJson;
    ATicketId = neueId;
  };
  QStringList geoeffnet;
  b->OnTicketOeffnen = [&](QObject *, const QString &AId, const QString &ANr) { geoeffnet << AId + QLatin1Char('/') + ANr; };
  const QString id = Id("ohnebetreff");
  const QString nr0 = b->TicketAnlegen();
  QString nr = nr0;
  if (!vorschlag.isEmpty()) {
    // A new ticket cancelled in the dialog: nothing happens.
    EXPECT_TRUE(nr0.isEmpty());
    EXPECT_TRUE(b->AktuellesTicketId().isEmpty());
    nr = ERPMailService()->TicketAusMail(id, QString());
  } else {
    // The server's suggested ticket: the mail is assigned and its row says so.
    EXPECT_FALSE(nr0.isEmpty());
    EXPECT_TRUE(v.VorschauVon(id).startsWith(TicketPraefix(nr0))) << v.VorschauVon(id).toStdString();
  }
  ASSERT_FALSE(nr.isEmpty());
  geoeffnet.clear();
  // Delete is refused once a ticket is linked.
  MailKompaktCacheLeeren();
  b->NachrichtZeigen(Id("ohnebetreff"));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht"); }));
  EXPECT_EQ(b->AktuellesTicketNr(), nr);
  EXPECT_FALSE(b->AktuellLoeschbar());
  EXPECT_FALSE(b->Loeschen());
  ASSERT_FALSE(Dialoge.isEmpty());
  EXPECT_TRUE(Dialoge.back().contains(QStringLiteral("Sie ist einem Ticket oder Partner zugeordnet."))) << Dialoge.back().toStdString();
  b->TicketOeffnen();
  ASSERT_EQ(geoeffnet.size(), 1);
  EXPECT_EQ(geoeffnet.front(), b->AktuellesTicketId() + QLatin1Char('/') + nr);
}

TEST_F(MailBindungPeer, ExterneBilderLadenSpeichernUndVertrauterAbsenderEinmal)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  b->NachrichtZeigen(Id("bildernews"));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht"); }));
  ASSERT_TRUE(b->HatExterneBilder());
  const int n = v.Nachrichten;
  b->BilderLaden();
  EXPECT_TRUE(b->BilderLaufen());
  EXPECT_TRUE(v.BilderLaufen);
  b->BilderLaden();  // a second request while one runs does nothing
  ASSERT_TRUE(Warten([&] { return !b->BilderLaufen(); }));
  EXPECT_FALSE(v.BilderLaufen);
  // Two addresses (the src and the table background), both fetched; the wrong type is PNG bytes.
  EXPECT_TRUE(Hinweise.contains(QStringLiteral("2 Bilder werden geladen ...")));
  EXPECT_TRUE(Hinweise.filter(QRegularExpression(QStringLiteral("^\\d+ von 2 Bildern geladen"))).size() == 1) << Hinweise.join(QLatin1Char('|')).toStdString();
  // Stored: the mail is shown again from the server.
  ASSERT_TRUE(Warten([&] { return v.Nachrichten > n; }));

  // Trusted sender: the download starts by itself right after the first display, once.
  ASSERT_TRUE(ERPMailService()->Vertrauen(QStringLiteral("sender"), QStringLiteral("freund@vertraut.example")));
  MailKompaktCacheLeeren();
  Hinweise.clear();
  b->NachrichtZeigen(Id("vertraut"));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht") && v.Kopf.Id == Id("vertraut"); }));
  Warten([&] { return Hinweise.filter(QStringLiteral("Bildern geladen")).size() > 0; }, 10000);
  Ruhe();
  Warten([&] { return !b->BilderLaufen(); });
  Ruhe();
  EXPECT_EQ(Hinweise.filter(QStringLiteral("Bilder werden geladen")).size(), 1) << Hinweise.join(QLatin1Char('|')).toStdString();
  // Shown again by the user: no second automatic download for this mail in this binding.
  MailKompaktCacheLeeren();
  b->NachrichtZeigen(Id("vertraut"));
  Ruhe();
  Warten([&] { return !b->BilderLaufen(); });
  EXPECT_EQ(Hinweise.filter(QStringLiteral("Bilder werden geladen")).size(), 1);
}

TEST_F(MailBindungPeer, AnhaengeMitFeindlichenNamenUndBrowserKopie)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("team"));
  QStringList geoeffnet;
  b->DateiOeffnenHook = [&](const QString &APfad) {
    geoeffnet << APfad;
    return true;
  };
  b->NachrichtZeigen(Id("feindlich"));
  ASSERT_TRUE(Warten([&] { return v.Zustand == QLatin1String("nachricht"); }));
  ASSERT_EQ(v.Anhaenge.size(), 4u);
  const QString wurzel = ProgramTempFolder() + QStringLiteral("/Anhaenge/");
  QStringList namen;
  for (const auto &a : v.Anhaenge) {
    b->ViewOpenAttachment(a);
    Ruhe();
    ASSERT_FALSE(geoeffnet.isEmpty());
    const QString p = geoeffnet.back();
    EXPECT_TRUE(p.startsWith(wurzel + a.Id + QLatin1Char('/'))) << p.toStdString();
    EXPECT_EQ(QFileInfo(p).canonicalFilePath(), QFileInfo(p).absoluteFilePath());
    namen << QFileInfo(p).fileName();
  }
  EXPECT_EQ(namen, (QStringList{QStringLiteral("x"), QStringLiteral("b"), QString(200, QLatin1Char('n')), QStringLiteral("evil.desktop")}));
  // A hostile id is never asked for and names no folder.
  TERPMailAnhang boese;
  boese.Id = QStringLiteral("../../etc");
  boese.FileName = QStringLiteral("passwd");
  const int vorher = geoeffnet.size();
  b->ViewOpenAttachment(boese);
  Ruhe();
  EXPECT_EQ(geoeffnet.size(), vorher);

  // The desktop opener itself refuses a launcher: the user is told where the file lies.
  b->DateiOeffnenHook = nullptr;
  Dialoge.clear();
  b->ViewOpenAttachment(v.Anhaenge[3]);
  Ruhe();
  ASSERT_EQ(Dialoge.size(), 1);
  EXPECT_TRUE(Dialoge.front().contains(QStringLiteral("Gespeichert: ") + wurzel)) << Dialoge.front().toStdString();

  // The browser copy of the newsletter: a policy element and the inline files beside it.
  b->DateiOeffnenHook = [&](const QString &APfad) {
    geoeffnet << APfad;
    return true;
  };
  b->NachrichtZeigen(Id("newsletter"));
  ASSERT_TRUE(Warten([&] { return v.Kopf.Id == Id("newsletter"); }));
  b->NachrichtImBrowser();
  const QString kopie = geoeffnet.back();
  EXPECT_EQ(kopie, ProgramTempFolder() + QStringLiteral("/Mailbilder/") + Id("newsletter") + QStringLiteral("/nachricht.html"));
  QFile f(kopie);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray inhalt = f.readAll();
  EXPECT_TRUE(inhalt.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(inhalt.contains("Content-Security-Policy"));
  EXPECT_EQ(Hinweise.back(), QStringLiteral("Die Nachricht wurde im Browser geöffnet."));

  // Links: web and mail addresses only.
  QStringList links;
  b->LinkOeffnenHook = [&](const QString &A) {
    links << A;
    return true;
  };
  for (const char *l : {"https://x.example/", "MAILTO:a@b.de", "javascript:alert(1)", "/relativ", "file:///etc/passwd"})
    b->LinkOeffnen(QString::fromLatin1(l));
  EXPECT_EQ(links, (QStringList{QStringLiteral("https://x.example/"), QStringLiteral("MAILTO:a@b.de")}));
}

TEST_F(MailBindungPeer, FehlschlaegeLassenNichtsHaengen)
{
  TAnsichtProtokoll v;
  auto b = Binden(v, QStringLiteral("masse"));
  b->Laden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  ASSERT_TRUE(b->MehrVorhanden());
  // A next page that fails (a search text longer than the server takes) reports the error and
  // clears the busy flag; the next "load more" works with offset 50.
  b->SetSuche(QString(2000, QLatin1Char('s')));
  b->WeitereLaden();
  ASSERT_TRUE(b->Laedt());
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(v.Count(), 50);
  ASSERT_FALSE(Hinweise.isEmpty());
  EXPECT_TRUE(Hinweise.back().startsWith(QStringLiteral("Fehler: "))) << Hinweise.back().toStdString();
  b->SetSuche(QString());
  b->WeitereLaden();
  ASSERT_TRUE(Warten([&] { return !b->Laedt(); }));
  EXPECT_EQ(v.Count(), 100);
  // The same for a sync: it does not block the next one.
  b->SetSuche(QString(2000, QLatin1Char('s')));
  b->Abgleichen();
  ASSERT_TRUE(b->AbgleichLaeuft());
  ASSERT_TRUE(Warten([&] { return !b->AbgleichLaeuft(); }));
  b->SetSuche(QString());

  // A binding freed with a message job in flight: its continuation never touches the binding or
  // the view it was bound to.
  TAnsichtProtokoll v2;
  auto b2 = Binden(v2, QStringLiteral("team"));
  b2->NachrichtZeigen(Id("newsletter"));
  const QString zustand = v2.Zustand;
  b2.reset();
  Ruhe();
  EXPECT_EQ(v2.Zustand, zustand);
  EXPECT_EQ(v2.Nachrichten, 0);
}

// A binding made as a child of its view goes with the view: QWidget's destructor deletes it after
// the view's own part is gone, so it must not touch the view's handlers then (the undefined
// downcast and the second destruction of each handler show under the sanitizer build).
TEST(MailBindungLebensdauer, KindDerAnsichtGehtMitIhr)
{
  if (!kivHtml::IsHtmlViewerInitialized())
    kivHtml::InitializeHtmlViewer();
  auto *view = new TKivERPMailView;
  QPointer<TERPMailBindung> b = new TERPMailBindung(view, view);
  bool gewaehlt = false;
  b->View()->OnSelect = [&](const QString &) { gewaehlt = true; };
  ASSERT_TRUE(view->OnSelect);
  view->OnSelect(view, QStringLiteral("x"));
  EXPECT_TRUE(gewaehlt);
  delete view;
  EXPECT_TRUE(b.isNull());

  // A binding freed before its view leaves the view without its handlers.
  TKivERPMailView zweite;
  auto *c = new TERPMailBindung(nullptr, &zweite);
  ASSERT_TRUE(zweite.OnSelect);
  delete c;
  EXPECT_FALSE(zweite.OnSelect);
}

// The real mail view bound to the server: empty, loading and the newsletter with its inline
// pictures, attachment strip, pictures bar and partner row; pictures of each for a person to
// look at in test-artefacts/mail/.
TEST_F(MailBindungPeer, EchteAnsichtLeerLadenUndNewsletter)
{
  // The program starts the viewer's unit (its image-load workers) at start-up; so does this case.
  if (!kivHtml::IsHtmlViewerInitialized())
    kivHtml::InitializeHtmlViewer();
  TKivERPMailView view;
  view.resize(1200, 820);
  view.show();
  TERPMailBindung b(nullptr, &view);
  b.SetPartnerAnzeigen(true);
  b.SetKontoId(QStringLiteral("team"));
  const QString ordner = mailtest::ArtefaktOrdner();
  EXPECT_TRUE(view.Leer()->isVisible());
  view.grab().save(ordner + QStringLiteral("/bindung-leer.png"));
  b.Laden();
  ASSERT_TRUE(Warten([&] { return !b.Laedt() && !view.KopfDaten().Id.isEmpty(); }));
  b.NachrichtZeigen(Id("schaufenster"));
  EXPECT_FALSE(view.Kopf()->isVisible());  // loading: header hidden, viewer with its text
  view.grab().save(ordner + QStringLiteral("/bindung-laden.png"));
  ASSERT_TRUE(Warten([&] { return view.KopfDaten().Id == Id("schaufenster") && view.Kopf()->isVisible(); }));
  Ruhe();
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.BilderBalken()->isVisible());
  EXPECT_TRUE(view.AnhangPanel()->isVisible());
  EXPECT_TRUE(view.PartnerZeile()->isVisible());
  EXPECT_EQ(view.KopfDaten().Betreff, QStringLiteral("Newsletter Dezember"));
  EXPECT_EQ(view.Anhaenge()->Items().size(), 1u);  // the PDF; inline parts stay off the strip
  // The inline pictures (48 x 48, red and green) are read from their local files and painted.
  QImage bild;
  const bool gemalt = Warten([&] {
    bild = view.grab().toImage();
    return mailtest::ZaehleNahe(bild, bild.rect(), qRgb(220, 30, 30), 12) >= 40 * 40 &&
           mailtest::ZaehleNahe(bild, bild.rect(), qRgb(30, 170, 60), 12) >= 40 * 40;
  }, 10000);
  bild.save(ordner + QStringLiteral("/bindung-newsletter.png"));
  EXPECT_TRUE(gemalt);
  // The viewer reads the inline files below the trusted mail-picture folder, and no other file.
  const QString wurzel = ProgramTempFolder() + QStringLiteral("/Mailbilder");
  const QString teil = QDir(wurzel + QLatin1Char('/') + Id("schaufenster")).entryInfoList({QStringLiteral("*.png")}, QDir::Files).value(0).filePath();
  ASSERT_FALSE(teil.isEmpty());
  EXPECT_FALSE(kivHtml::SharedBrowserResourceLoader().ResolveLocalFilePath(QUrl::fromLocalFile(teil).toString()).isEmpty());
  EXPECT_TRUE(kivHtml::SharedBrowserResourceLoader().ResolveLocalFilePath(QStringLiteral("file:///etc/hostname")).isEmpty());
}
