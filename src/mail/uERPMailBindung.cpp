/*
 * Connects a mail view to the mail service: it loads the list page by page, shows the selected
 * mail, and carries out status changes, deletion, tickets, picture downloads and attachments. The
 * view's callbacks, set in Verbinden, call methods on the UI thread; slow work goes through
 * ImHintergrund to the thread pool, and its continuation returns to the UI thread, where the
 * binding's fields and the view are touched. Jobs work on copied values, and two counters, one for
 * the list and one for the shown mail, let late results be recognised and dropped. After a change
 * the server accepted, the mail's cached compact answer must be forgotten before the mail is shown
 * again, and the list row is adjusted locally instead of reloading the list.
 */
#include "mail/uERPMailBindung.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <thread>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/DateiOeffnen.h"
#include "platform/gui/ShellOeffnen.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "shell/uERPHintergrund.h"

using namespace kivMail;

namespace {

// The same name has to go to HintergrundBeginnt and HintergrundEndet, so both take it from here.
const QString &MailHintergrundName()
{
  static const QString n = QStringLiteral("E-Mail");
  return n;
}

// -1 means not loaded yet, 0 switches the automatic read mark off. Atomic because the first list
// job stores it on a pool thread while the UI thread reads it in GelesenTimerStarten.
std::atomic<int> GMailLesenNachSekunden{-1};

// The program's own Exception carries its text as a QString; what() of other exceptions is read as
// UTF-8.
QString FehlerText(const std::exception &E)
{
  if (const auto *x = dynamic_cast<const Exception *>(&E))
    return x->Message();
  return QString::fromUtf8(E.what());
}

// Jobs travel from the UI thread to the pool and back through Qt's queues. Their locks already
// order a job's data, but they live inside Qt, where a race detector built over our code cannot
// see them; this lock states each hand-over in our code too: held by the sender around the start
// or the post, taken once by the receiver on arrival. It is never held together with another of
// the binding's locks.
std::mutex &UebergabeSperre()
{
  static std::mutex m;
  return m;
}

// An empty critical section: the lock is free only after the sender has left its block, so what
// the sender wrote before is visible from here on.
void Angekommen() { std::lock_guard<std::mutex> g(UebergabeSperre()); }

// Holding the lock around start cannot block the caller for long: start just queues the work,
// which then waits in Angekommen on its pool thread until this function has returned.
template <typename F>
void AufPool(F &&AArbeit)
{
  std::lock_guard<std::mutex> g(UebergabeSperre());
  QThreadPool::globalInstance()->start(std::forward<F>(AArbeit));
}

// Runs AArbeit on the UI thread after the current event, unless the token's binding is gone or
// the program is shutting down. The token moves along: a pool thread keeps no reference to the
// binding once it has handed over (the binding's end releases the token's shared count).
void AufUiThread(QPointer<TERPMailBindung> &&AToken, std::function<void()> AArbeit)
{
  std::lock_guard<std::mutex> g(UebergabeSperre());
  // The application object is the target, not the binding, so the post needs no living binding;
  // whether there still is one is decided on arrival.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [AToken = std::move(AToken), AArbeit = std::move(AArbeit)] {
        Angekommen();
        // Tested in the same UI turn that runs AArbeit, so a continuation may use the binding
        // without testing the token first.
        if (!AToken || BeendenAngefordert())
          return;
        AArbeit();
      },
      Qt::QueuedConnection);
}

// When GlyphBitmap gives no picture the icon is empty, and a menu entry then shows its text alone.
QIcon MailGlyphe(const QString &AName)
{
  static const QStringList sammlungen{QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  const TKivERPThemePalette p = ERPThemePalette();
  const QImage *bild = kivRibbon::GlyphBitmap(AName, sammlungen, 32, p.Text, p.Text);
  return bild ? QIcon(QPixmap::fromImage(*bild)) : QIcon();
}

// The message job's result, filled on the pool thread and read by the continuation only.
struct TMailNachrichtErgebnis {
  // Stays true when the service answered with an empty text; the continuation then reports the
  // mail as no longer there. A job that was overtaken also leaves it true, but its continuation
  // returns before reading it.
  bool Leer = true;
  TERPMailKompakt Mail;
  // Filled on the pool thread except for PartnerArt, which the continuation adds on the UI thread.
  TERPMailKopf Kopf;
  QString Html;       // body after the inline rewrite, before the plain-text fallback
  bool Extern = false;
  kivHtml::THtmlPreparedDocument Doc;
};

// Both times arrive in UTC and are shown in local time; a time of 0 counts as missing and adds no
// text. The sent time follows the received time in brackets.
QString DatumText(const TERPMailKompakt &M)
{
  QString r;
  if (M.ReceivedUtc != 0)
    r = FormatDateTime(QStringLiteral("dddd, d. mmmm yyyy hh:nn"), UtcToLocal(M.ReceivedUtc));
  if (M.HatGesendet && M.SentUtc != 0)
    r += QStringLiteral("   ") +
         ERPTextFmt(QStringLiteral("(gesendet %s)"), {FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), UtcToLocal(M.SentUtc))});
  return r;
}

} // namespace

// The default lock of ImHintergrund. The users of the second service channel run under it,
// BilderLaden taking it itself for its one service call, so their calls on that channel do not
// overlap.
std::mutex &MailJobSperre()
{
  static std::mutex m;
  return m;
}

// A lock of its own for message jobs, which use the third channel: opening a mail does not wait
// for a list page or an attachment that is still loading.
std::mutex &MailNachrichtSperre()
{
  static std::mutex m;
  return m;
}

// Fills the viewer's shared caches ahead of the showing and blocks the calling pool thread until
// that is done. It is a head start only: if building fails, the exception ends in the inner thread
// and the mail is still shown.
void MailSzeneVorbauen(const kivHtml::THtmlPreparedDocument &ADoc, float ASzenenBreite)
{
  if (ADoc.PreparedHtml.isEmpty())
    return;
  // The viewer would scan the whole text for its background colour; it finds the colour here.
  kivHtml::RememberDocumentBodyBackgroundColor(ADoc.PreparedHtml);
  // The inline pictures are files by now: decoded here, the scene is built with their sizes and
  // the view queues no load, so no picture arriving after the first paint stales the painted
  // layers on the UI thread, and the next showing of the mail finds this very scene (its key names
  // the picture sizes it was built with).
  kivHtml::WarmLocalImagesForScene(ADoc.PreloadHints);
  // Written as a negated comparison so that a NaN width is turned away as well as 0 or 1, the
  // widths of a view that has not been laid out.
  if (!(ASzenenBreite > 1) || ADoc.Blocks.isEmpty())
    return;
  // A large newsletter's scene took seconds on the UI thread when the viewer built it there.
  std::unique_ptr<QThread> faden(QThread::create([&] {
    try {
      // Remote pictures are off in the mail view until the binding fetched them.
      if (kivHtml::BuildWarmScene(ADoc.PreparedHtml, ADoc.Blocks, ADoc.PreloadHints, false, ASzenenBreite))
        // Where the cells and nested documents paint, measured here too: the view's first paint
        // would otherwise walk every cell of the mail on the UI thread to cull its layers.
        kivHtml::PrecomputeSceneInks(ADoc.PreparedHtml, false, ASzenenBreite, ADoc.PreloadHints);
    } catch (...) {
    }
  }));
  // The stack size counts only when set before start; this is why the scene gets a thread of its
  // own instead of running directly on the pool thread.
  faden->setStackSize(uint(kivHtml::KHtmlSceneThreadStackBytes));
  faden->start();
  // The thread's function holds references to ADoc and ASzenenBreite, and a QThread must not be
  // destroyed while it runs, so the function waits here.
  faden->wait();
}

// Can answer -1 as long as neither a list load nor a shown mail has fetched the setting.
int MailLesenNachSekunden() { return GMailLesenNachSekunden.load(); }
// Takes effect with the next mail shown; a timer already running keeps its old span.
void LesenNachSekundenSetzen(int ASekunden) { GMailLesenNachSekunden.store(ASekunden); }

// A failed call gives 3, the same value the reader uses for a missing entry. Callers store the
// result, so after one failure 3 stays in force and the service is not asked again.
int MailEinstellungenLaden(IERPMailService &AProxy)
{
  try {
    return MailLesenNachSekundenLesen(AProxy.Einstellungen());
  } catch (...) {
    return 3;
  }
}

// --- construction -----------------------------------------------------------------------------

TERPMailBindung::TERPMailBindung(QObject *AOwner, TKivERPMailView *AView)
    : QObject(AOwner), FEigeneAnsicht(ERPMailAnsichtFuer(AView)), FView(FEigeneAnsicht.get())
{
  // The adapter around AView belongs to the binding through FEigeneAnsicht; FView merely points to
  // it.
  Verbinden();
}

// Here AView stays the caller's. The destructor reaches into it once more to clear the callbacks.
TERPMailBindung::TERPMailBindung(QObject *AOwner, IERPMailAnsicht *AView) : QObject(AOwner), FView(AView) { Verbinden(); }

// Called once by each constructor. The callbacks capture this without any guard, so whatever is
// set here has to be cleared in the destructor.
void TERPMailBindung::Verbinden()
{
  FView->OnSelect = [this](const QString &AId) { NachrichtZeigen(AId); };
  FView->OnLoadMore = [this] { SeiteLaden(true); };
  FView->OnOpenAttachment = [this](const TERPMailAnhang &A) { ViewOpenAttachment(A); };
  FView->OnLoadImages = [this] { BilderLaden(); };
  FView->OnVertrauen = [this](const QString &AArt, const QString &AWert) { ViewVertrauen(AArt, AWert); };
  FView->OnBilderEinstellungen = [this] {
    if (OnBilderEinstellungen)
      OnBilderEinstellungen(this);
  };
  FView->OnImBrowser = [this] { NachrichtImBrowser(); };
  FView->OnLinkClick = [this](const QString &AHref) { LinkOeffnen(AHref); };
  // Builds the sort key from field and direction: sender, descending, gives "from_desc"; a field
  // without its own case sorts by date. Laden then starts again at the first page, since the
  // offsets of the old order mean nothing in the new one.
  FView->OnSortChanged = [this](TMailSortField AFeld, bool AAbsteigend) {
    switch (AFeld) {
    case TMailSortField::msfFrom: FSort = QStringLiteral("from"); break;
    case TMailSortField::msfSubject: FSort = QStringLiteral("subject"); break;
    case TMailSortField::msfSize: FSort = QStringLiteral("size"); break;
    default: FSort = QStringLiteral("date"); break;
    }
    FSort += AAbsteigend ? QStringLiteral("_desc") : QStringLiteral("_asc");
    Laden();
  };
  FView->OnItemContextMenu = [this](const QString &AId, const QPointF &APos) { KontextMenueZeigen(AId, APos); };

  // One shot per shown mail; GelesenTimerStarten arms it again for the next.
  FGelesenTimer.setSingleShot(true);
  connect(&FGelesenTimer, &QTimer::timeout, this, [this] { GelesenTimerAbgelaufen(); });
  // The list is compared with the server once a minute until SetAbgleichIntervall sets another
  // span.
  FAbgleichTimer.setInterval(60000);
  connect(&FAbgleichTimer, &QTimer::timeout, this, [this] { Abgleichen(); });
  FAbgleichTimer.start();
  MenuBauen();
  SetPartnerAnzeigen(false);
  // The viewer may read the inline pictures written below this folder, and no other file.
  const QString wurzel = MailBilderWurzel();
  if (!wurzel.isEmpty())
    kivHtml::SharedBrowserResourceLoader().RegisterTrustedLocalRoot(wurzel);
}

// The view may live longer than the binding, so its callbacks, which hold a bare this, are emptied
// first. Jobs still running are not waited for: their token reads null afterwards and AufUiThread
// drops the continuation.
TERPMailBindung::~TERPMailBindung()
{
  FGelesenTimer.stop();
  FAbgleichTimer.stop();
  if (FView) {
    FView->OnSelect = nullptr;
    FView->OnLoadMore = nullptr;
    FView->OnOpenAttachment = nullptr;
    FView->OnLoadImages = nullptr;
    FView->OnVertrauen = nullptr;
    FView->OnBilderEinstellungen = nullptr;
    FView->OnImBrowser = nullptr;
    FView->OnLinkClick = nullptr;
    FView->OnSortChanged = nullptr;
    FView->OnItemContextMenu = nullptr;
    FView->OnPartner = nullptr;
  }
  delete FPartnerMenu;
  // The menu's Qt parent is the widget from MenuEltern, not the binding, so the binding's end
  // would not take it along.
  delete FMenu;
}

// Starting a QTimer with an interval also restarts it, so the new span counts from this call.
void TERPMailBindung::SetAbgleichIntervall(int AMs) { FAbgleichTimer.start(AMs); }

void TERPMailBindung::Hinweis(const QString &AText)
{
  if (OnHinweis)
    OnHinweis(this, AText);
}

void TERPMailBindung::Geaendert()
{
  if (OnChanged)
    OnChanged(this);
}

// --- jobs -------------------------------------------------------------------------------------

void TERPMailBindung::ImHintergrund(TJob AJob, TJob ADanach, std::mutex *ASperre, TJob AFehler, TJob ANachSperre)
{
  // Runs AJob on a pool thread under the lock, then ANachSperre without it, then ADanach or, after
  // an exception, AFehler on the UI thread. AJob and ANachSperre must not touch the binding, which
  // can be gone by then; callers hand them copied values and share the result through a
  // shared_ptr.
  std::mutex *sperre = ASperre ? ASperre : &MailJobSperre();
  QPointer<TERPMailBindung> token(this);
  // Reported before the job is queued, so waiting in the pool already counts as activity. Each
  // path through the job reaches the matching HintergrundEndet at its end.
  HintergrundBeginnt(MailHintergrundName());
  AufPool([token, sperre, AJob = std::move(AJob), ADanach = std::move(ADanach), AFehler = std::move(AFehler),
           ANachSperre = std::move(ANachSperre)]() mutable {
    Angekommen();
    QString fehler;
    bool ok = true;
    if (BeendenAngefordert()) {
      ok = false;
    } else {
      try {
        {
          // The guard's block ends before ANachSperre starts, and it also frees the lock when AJob
          // throws.
          std::lock_guard<std::mutex> g(*sperre);
          AJob();
        }
        // The continuation is posted only after this step, so the UI waits for it although other
        // jobs do not. An exception in it makes the whole job count as failed: AFehler runs then,
        // not ADanach.
        if (ANachSperre && !BeendenAngefordert())
          ANachSperre();
      } catch (const std::exception &E) {
        ok = false;
        fehler = FehlerText(E);
      } catch (...) {
        ok = false;
        fehler = QStringLiteral("?");
      }
    }
    // Both outcomes travel in one function, so exactly one of ADanach and AFehler can run per job.
    // During shutdown neither does, as AufUiThread tests for that again.
    std::function<void()> weiter = [token, ok, fehler, ADanach = std::move(ADanach), AFehler = std::move(AFehler)] {
      if (ok) {
        if (ADanach)
          ADanach();
        return;
      }
      token->Hinweis(ERPTextFmt(QStringLiteral("Fehler: %s"), {fehler}));
      // Tested again because the OnHinweis handler just called is foreign code and may have ended
      // the binding.
      if (token && AFehler)
        AFehler();
    };
    // Both the token and the function holding its copy are moved away, leaving this thread no
    // reference to the binding.
    AufUiThread(std::move(token), std::move(weiter));
    HintergrundEndet(MailHintergrundName());
  });
}

// --- the list ---------------------------------------------------------------------------------

void TERPMailBindung::Laden()
{
  // The current mail is only a soft wish: if the new list no longer holds it, the first row is
  // selected instead. MailAnzeigen sets the hard wish.
  FGewuenschteId = FAktuelleId;
  FGewuenschtExplizit = false;
  SeiteLaden(false);
}

// Shows a given mail even when the list does not hold it. While a page is loading the wish is just
// noted and SeiteUebernehmen fulfils it; otherwise it is met at once.
void TERPMailBindung::MailAnzeigen(const QString &AId)
{
  if (AId.isEmpty())
    return;
  FGewuenschteId = AId;
  FGewuenschtExplizit = true;
  if (FLaedt)
    return;
  // Met right here, so a later first page must not treat it as an explicit wish again.
  FGewuenschtExplizit = false;
  // A row in the list is shown by way of the selection, which comes back through OnSelect; only a
  // mail without a row is loaded directly below.
  if (FView->SelectId(AId))
    return;
  FView->ListeAuswahlLoeschen();
  NachrichtZeigen(AId);
}

// Emptying the cache first makes the mail shown after the reload come from the server instead of
// from memory.
void TERPMailBindung::Aktualisieren()
{
  MailKompaktCacheLeeren();
  Laden();
}

void TERPMailBindung::WeitereLaden() { SeiteLaden(true); }

// AWeiter false starts the list over, true appends the next page. The answer is matched to its
// request by the generation, so changing a filter during a load is allowed.
void TERPMailBindung::SeiteLaden(bool AWeiter)
{
  // A further page is refused while any page is loading. When the end is already reached the view
  // still gets its LoadMoreDone, or it would go on waiting.
  if (AWeiter && (FLaedt || !FMehrVorhanden)) {
    if (!FLaedt)
      FView->LoadMoreDone(false);
    return;
  }
  if (!AWeiter) {
    // Makes answers of older page loads and of a running sync stale; their continuations compare
    // this number and drop the rows.
    ++FListenGeneration;
    FGeladen = 0;
    FMehrVorhanden = false;
    FView->Clear();
    if (FView->SelectedId().isEmpty())
      FView->ShowEmpty(ERPText(QStringLiteral("E-Mails werden geladen ...")));
  }
  const int generation = FListenGeneration;
  // The rows taken so far are the offset of the next page: after one full page of 50 the next
  // request starts at 50.
  const int offset = FGeladen;
  const QString status = StatusArgument(FStatus, FNurNeu);
  const QString suche = FSuche.trimmed();
  const QString konto = FKontoId;
  // A ticket replaces the other filters: that request carries only the ticket, the offset and the
  // page size, no account, status, search or sort.
  const QString ticket = FTicketId;
  const QString sort = FSort;
  const bool partner = FPartnerAnzeigen;
  FLaedt = true;
  auto proxy = ERPMailServiceZweitkanal();
  auto antwort = std::make_shared<QString>();
  ImHintergrund(
      [=] {
        // The delay for the read mark is fetched along with the first list, on the pool thread,
        // which normally spares GelesenTimerStarten a service call on the UI thread.
        if (GMailLesenNachSekunden.load() < 0)
          GMailLesenNachSekunden.store(MailEinstellungenLaden(*proxy));
        *antwort = ticket.isEmpty() ? proxy->NachrichtenSeiteSortiert(konto, status, suche, sort, offset, 50)
                                    : proxy->NachrichtenTicket(ticket, offset, 50);
      },
      [=, this] {
        if (generation != FListenGeneration)
          return;  // a newer first page was asked for; that load clears the flag
        FLaedt = false;
        SeiteUebernehmen(MailSeiteLesen(*antwort, partner), AWeiter);
      },
      nullptr,
      [=, this] {
        // A failed load must not leave the list busy for ever: the next page or a sync may run.
        if (generation != FListenGeneration)
          return;
        FLaedt = false;
        if (AWeiter)
          FView->LoadMoreDone(FMehrVorhanden);
      });
}

void TERPMailBindung::SeiteUebernehmen(const std::vector<TERPMailZeile> &AZeilen, bool AWeiter)
{
  // A full page means there may be more. With exactly 100 mails the second page still says so; the
  // third request, at offset 100, brings no rows and ends the paging. The 50 has to match the page
  // size in the requests.
  FMehrVorhanden = AZeilen.size() >= 50;
  FGeladen += int(AZeilen.size());
  if (AWeiter) {
    FView->AppendItems(AZeilen, FMehrVorhanden);
  } else {
    FView->SetItems(AZeilen, FMehrVorhanden);
    if (AZeilen.empty()) {
      // A mail still loading would otherwise appear beside the empty list.
      NachrichtVerwerfen();
      FAktuelleId.clear();
      FAktuellesTicketId.clear();
      FAktuellerStatus.clear();
      FHatExterneBilder = false;
      FView->ShowEmpty(ERPText(QStringLiteral("Keine E-Mails in dieser Ansicht.")));
    } else if (FGewuenschteId.isEmpty() || !FView->SelectId(FGewuenschteId)) {
      // Reached when there is no wish or its row is not in the first page: an explicitly wished
      // mail is shown without a row, anything else falls back to the first row.
      if (FGewuenschtExplizit && !FGewuenschteId.isEmpty()) {
        FView->ListeAuswahlLoeschen();
        NachrichtZeigen(FGewuenschteId);
      } else {
        FView->SelectFirst();
      }
    }
    FGewuenschtExplizit = false;
  }
  if (OnGeladen)
    OnGeladen(this);
  Geaendert();
}

// Compares the answer with the first 50 shown rows, so that a sync without news leaves selection
// and scrolling alone.
bool TERPMailBindung::ErsteSeiteGleich(const std::vector<TERPMailZeile> &AZeilen)
{
  const std::vector<TERPMailZeile> gezeigt = FView->Items();
  const int b = std::min(int(gezeigt.size()), 50);
  const int n = int(AZeilen.size());
  // With 120 rows shown and 50 answered, b is 50 and the rows are compared. With 30 shown and 31
  // answered, or 120 shown and 49 answered, the counts differ and the list is taken anew.
  if (n != b && !(n >= 50 && int(gezeigt.size()) > 50))
    return false;
  for (int i = 0; i < std::min(n, b); ++i) {
    const TERPMailZeile &a = gezeigt[size_t(i)];
    const TERPMailZeile &z = AZeilen[size_t(i)];
    // The preview also carries the marks for ticket and ignored mails, so a change of status shows
    // up here without a field of its own.
    if (a.Id != z.Id || a.Ungelesen != z.Ungelesen || a.Vorschau != z.Vorschau || a.Betreff != z.Betreff ||
        a.PartnerNummer != z.PartnerNummer || a.PartnerName != z.PartnerName)
      return false;
  }
  return true;
}

// Fetches the first page again and replaces the list only when it differs. It leaves the
// generation alone, so a real load started meanwhile wins over the sync.
void TERPMailBindung::Abgleichen()
{
  if (FLaedt || FAbgleichLaeuft || (FView->Count() == 0 && FGeladen <= 0))
    return;
  const int generation = FListenGeneration;
  const QString status = StatusArgument(FStatus, FNurNeu);
  const QString suche = FSuche.trimmed();
  const QString konto = FKontoId;
  const QString ticket = FTicketId;
  const QString sort = FSort;
  const bool partner = FPartnerAnzeigen;
  FAbgleichLaeuft = true;
  auto proxy = ERPMailServiceZweitkanal();
  auto antwort = std::make_shared<QString>();
  ImHintergrund(
      [=] {
        *antwort = ticket.isEmpty() ? proxy->NachrichtenSeiteSortiert(konto, status, suche, sort, 0, 50)
                                    : proxy->NachrichtenTicket(ticket, 0, 50);
      },
      [=, this] {
        // Cleared before any return, and again in the error path; left set, it would stop later
        // syncs.
        FAbgleichLaeuft = false;
        if (generation != FListenGeneration || FLaedt)
          return;
        const std::vector<TERPMailZeile> zeilen = MailSeiteLesen(*antwort, partner);
        if (ErsteSeiteGleich(zeilen))
          return;
        const QString gewaehlt = FView->SelectedId();
        const qreal scroll = FView->ListeScrollPos();
        // The list shrinks back to the first page: with 120 rows shown before, 50 remain and the
        // next page is asked for from offset 50.
        FGeladen = int(zeilen.size());
        FMehrVorhanden = zeilen.size() >= 50;
        FView->SetItems(zeilen, FMehrVorhanden);
        // The old scroll position is restored only if the selected mail is still in the list.
        if (!gewaehlt.isEmpty() && FView->SelectId(gewaehlt))
          FView->SetListeScrollPos(scroll);
        if (OnGeladen)
          OnGeladen(this);
        Geaendert();
      },
      nullptr, [=, this] { FAbgleichLaeuft = false; });
}

// --- status, read marks, deleting -------------------------------------------------------------

void TERPMailBindung::StatusSetzenFuer(const QString &AIdRef, const QString &AStatus)
{
  const QString AId = AIdRef;  // the current mail's field may be passed in and cleared meanwhile
  // Other values are refused here; the "ticket" status comes about through TicketAnlegen.
  if (AId.isEmpty() || (AStatus != QLatin1String("neu") && AStatus != QLatin1String("ignoriert")))
    return;
  // The server's answer decides: a refused change leaves list, cache and timer as they are.
  if (!ERPMailService()->StatusSetzen(AId, AStatus)) {
    Hinweis(ERPText(QStringLiteral("Der Status konnte nicht gesetzt werden.")));
    return;
  }
  // The cached answer still holds the old status and would show it at the next opening.
  MailKompaktVergessen(AId);
  // Otherwise the running timer would still mark the mail as read after it was moved.
  if (AId == FAktuelleId)
    GelesenTimerStoppen();
  ListeNachStatusAnpassen(AId, AStatus, false, QString());
  Hinweis(AStatus == QLatin1String("ignoriert") ? ERPText(QStringLiteral("E-Mail nach \"Ignoriert\" verschoben."))
                                               : ERPText(QStringLiteral("E-Mail wird nicht mehr ignoriert.")));
}

// Works as a switch: an ignored mail goes back to "neu".
void TERPMailBindung::Ignorieren()
{
  if (FAktuelleId.isEmpty())
    return;
  StatusSetzenFuer(FAktuelleId, IstIgnoriert(FAktuelleId) ? QStringLiteral("neu") : QStringLiteral("ignoriert"));
}

// Asks three sources in turn: the list filter, since a list filtered by "ignoriert" holds such
// mails only; the mark in the row's preview; and the loaded mail, which need not have a row.
bool TERPMailBindung::IstIgnoriert(const QString &AId)
{
  if (AId.isEmpty())
    return false;
  if (FStatus == QLatin1String("ignoriert"))
    return true;
  if (FView->VorschauVon(AId).startsWith(IgnoriertPraefix(), Qt::CaseInsensitive))
    return true;
  return AId == FAktuelleId && FAktuellerStatus == QLatin1String("ignoriert") && FAktuellesTicketId.isEmpty();
}

bool TERPMailBindung::AktuellIgnoriert() { return IstIgnoriert(FAktuelleId); }

void TERPMailBindung::ListeNachStatusAnpassen(const QString &AIdRef, const QString &AStatus, bool AEntfernen,
                                              const QString &ATicketNr)
{
  // A copy: callers pass the current mail's field, which leaving the list clears below.
  const QString AId = AIdRef;
  // The row stays if the list would still contain it: in a ticket's list, without a status filter,
  // or when the filter equals the new status. Under the filter "neu" a mail set to "ignoriert"
  // leaves; without a filter it stays and gets the prefix.
  const bool bleibt = !AEntfernen && (!FTicketId.isEmpty() || FStatus.isEmpty() || FStatus == AStatus);
  if (bleibt) {
    // The old prefix goes first, so repeated changes do not pile prefixes up. A ticket number
    // takes precedence over the ignored mark.
    QString vorschau = PraefixEntfernen(FView->VorschauVon(AId));
    if (!ATicketNr.isEmpty())
      vorschau = TicketPraefix(ATicketNr) + vorschau;
    else if (AStatus == QLatin1String("ignoriert"))
      vorschau = IgnoriertPraefix() + vorschau;
    FView->UpdateVorschau(AId, vorschau);
    if (AId == FAktuelleId) {
      FAktuellerStatus = AStatus;
      FView->SetInfo(PostfachInfoText(FAktuellesKonto, AStatus, ATicketNr));
    }
  } else {
    if (AId == FAktuelleId) {
      GelesenTimerStoppen();
      // A load of this mail still under way must not bring it back into the pane after it left the
      // list.
      NachrichtVerwerfen();
      FAktuelleId.clear();
      FAktuellesTicketId.clear();
      FAktuellesTicketNr.clear();
      FAktuellerStatus.clear();
    }
    // The server's list under the same filters lost this row too: the next page starts one
    // earlier, and the footer counts what is really shown.
    if (FView->RemoveId(AId) && FGeladen > 0)
      --FGeladen;
    if (FView->SelectedId().isEmpty())
      FView->ShowEmpty(ERPText(QStringLiteral("Keine E-Mail ausgewählt.")));
  }
  Geaendert();
  if (OnGelesen)
    OnGelesen(this);
}

// Timer and id belong together: an id left behind would no longer match any running timer.
void TERPMailBindung::GelesenTimerStoppen()
{
  FGelesenTimer.stop();
  FGelesenId.clear();
}

void TERPMailBindung::GelesenTimerStarten(const QString &AId, bool AIstGelesen)
{
  GelesenTimerStoppen();
  if (AIstGelesen || AId.isEmpty())
    return;
  // Normally set by the first list load; if that has not got so far, the setting is fetched here
  // on the UI thread.
  int s = GMailLesenNachSekunden.load();
  if (s < 0) {
    s = MailEinstellungenLaden(*ERPMailService());
    GMailLesenNachSekunden.store(s);
  }
  if (s <= 0)
    return;
  FGelesenId = AId;
  // The settings reader holds the value to at most 3600 seconds, so the product stays at or below
  // 3,600,000 ms and fits an int.
  FGelesenTimer.start(s * 1000);
}

void TERPMailBindung::GelesenTimerAbgelaufen()
{
  FGelesenTimer.stop();
  const QString id = FGelesenId;
  FGelesenId.clear();
  // The current mail can change without the timer being stopped, for instance through the context
  // menu or while the next mail is loading; the old one must then stay unread.
  if (id.isEmpty() || id != FAktuelleId)
    return;
  auto proxy = ERPMailServiceZweitkanal();
  auto ok = std::make_shared<bool>(false);
  ImHintergrund([=] { *ok = proxy->GelesenSetzen(id, true); },
                [=, this] {
                  // A refusal is passed over quietly, since the user did not ask for this mark;
                  // GelesenSetzenFuer reports it.
                  if (!*ok)
                    return;
                  MailKompaktVergessen(id);
                  FView->SetUnread(id, false);
                  if (OnGelesen)
                    OnGelesen(this);
                  Geaendert();
                });
}

void TERPMailBindung::GelesenSetzenFuer(const QString &AId, bool AGelesen)
{
  if (AId.isEmpty())
    return;
  // A mail just marked unread by hand would otherwise be set to read again when the timer fires.
  if (AId == FAktuelleId)
    GelesenTimerStoppen();
  if (ERPMailService()->GelesenSetzen(AId, AGelesen)) {
    MailKompaktVergessen(AId);
    FView->SetUnread(AId, !AGelesen);
    if (OnGelesen)
      OnGelesen(this);
    Hinweis(AGelesen ? ERPText(QStringLiteral("E-Mail als gelesen markiert."))
                     : ERPText(QStringLiteral("E-Mail als ungelesen markiert.")));
    Geaendert();
  } else {
    Hinweis(ERPText(QStringLiteral("Gelesen-Zustand konnte nicht gesetzt werden.")));
  }
}

void TERPMailBindung::GelesenUmschalten()
{
  if (FAktuelleId.isEmpty())
    return;
  // The unread state is passed as the wanted read state: an unread mail becomes read and a read
  // one unread.
  GelesenSetzenFuer(FAktuelleId, FView->UngelesenVon(FAktuelleId));
}

bool TERPMailBindung::AktuellGelesen() { return !FAktuelleId.isEmpty() && !FView->UngelesenVon(FAktuelleId); }

bool TERPMailBindung::Loeschen()
{
  if (FAktuelleId.isEmpty())
    return false;
  // A copy, because adjusting the list clears FAktuelleId.
  const QString id = FAktuelleId;
  bool ok = false;
  try {
    ok = ERPMailService()->MailLoeschen(id);
  } catch (const std::exception &E) {
    // Session errors are left to the common handler; the dialog appears only for errors it did not
    // take over.
    if (!ERPSitzungsfehlerBehandeln(&E))
      ERPInfoDialog(ERPText(QStringLiteral("E-Mail löschen")), FehlerText(E));
    return false;
  }
  if (!ok) {
    ERPInfoDialog(ERPText(QStringLiteral("E-Mail löschen")),
                  ERPText(QStringLiteral("Die E-Mail wurde nicht gelöscht. Sie ist einem Ticket oder Partner zugeordnet.")));
    return false;
  }
  MailKompaktVergessen(id);
  // With removal requested, status and ticket number play no part, so both are passed empty.
  ListeNachStatusAnpassen(id, QString(), true, QString());
  Hinweis(ERPText(QStringLiteral("E-Mail gelöscht.")));
  return true;
}

// For the current mail its loaded fields decide. For another row there is only the preview to go
// by: "Ticket 17  -  Text" counts as a ticket, while a mail that merely begins with "Ticket" lacks
// the separator and does not.
bool TERPMailBindung::HatTicket(const QString &AId)
{
  if (AId.isEmpty())
    return false;
  if (AId == FAktuelleId)
    return !FAktuellesTicketId.isEmpty() || FAktuellerStatus == QLatin1String("ticket");
  const QString v = FView->VorschauVon(AId);
  return v.startsWith(ERPText(QStringLiteral("Ticket")) + QLatin1Char(' '), Qt::CaseInsensitive) &&
         v.contains(QLatin1String("  -  "));
}

// Decides whether the menu offers deletion. The server has the last word in Loeschen and can still
// refuse.
bool TERPMailBindung::Loeschbar(const QString &AId)
{
  if (AId.isEmpty())
    return false;
  const TERPMailKopf kopf = FView->KopfDaten();
  // The header's id shows whether the current mail has really been loaded. A mail made current by
  // the context menu alone may differ from it; then the row's partner and ticket marks are used.
  if (AId == FAktuelleId && AId == kopf.Id)
    return FAktuellLoeschbar && kopf.PartnerNummer.isEmpty();
  QString typ, nummer, name;
  FView->PartnerVon(AId, typ, nummer, name);
  return nummer.isEmpty() && !HatTicket(AId);
}

bool TERPMailBindung::AktuellLoeschbar() { return Loeschbar(FAktuelleId); }

// --- tickets ----------------------------------------------------------------------------------

QString TERPMailBindung::TicketAnlegen()
{
  // The service's suggestion says whether a new ticket is needed. If so, the dialog creates it and
  // the mail is assigned to its id; otherwise the service links the mail to an existing ticket. An
  // empty result means cancelled or failed, and nothing is changed here then.
  if (FAktuelleId.isEmpty())
    return {};
  const QString id = FAktuelleId;
  auto dienst = ERPMailService();
  const QString vorschlag = dienst->TicketVorschlag(id);
  const QJsonDocument d = QJsonDocument::fromJson(vorschlag.toUtf8());
  if (!d.isObject())
    return {};
  const QJsonObject o = d.object();
  const bool neu = o.value(QLatin1String("neu")).toBool(false);
  QString ticketId = o.value(QLatin1String("ticketId")).toString();
  QString nummer;
  if (neu) {
    if (!OnTicketDialog)
      return {};
    // Emptied so that an id still empty after the dialog means it was cancelled, whatever the
    // suggestion contained.
    ticketId.clear();
    OnTicketDialog(this, vorschlag, ticketId);
    if (ticketId.isEmpty())
      return {};
    nummer = dienst->TicketAusMailZuordnen(id, ticketId);
  } else {
    nummer = dienst->TicketAusMail(id, QString());
  }
  if (nummer.isEmpty())
    return {};
  MailKompaktVergessen(id);
  // Another mail may have become current while the dialog was open; its ticket fields must not be
  // overwritten.
  if (id == FAktuelleId) {
    FAktuellesTicketId = ticketId;
    FAktuellesTicketNr = nummer;
  }
  ListeNachStatusAnpassen(id, QStringLiteral("ticket"), false, nummer);
  Hinweis(neu ? ERPTextFmt(QStringLiteral("Ticket %s angelegt."), {nummer})
              : ERPTextFmt(QStringLiteral("E-Mail dem Ticket %s zugeordnet."), {nummer}));
  if (!neu && !ticketId.isEmpty() && OnTicketOeffnen)
    OnTicketOeffnen(this, ticketId, nummer);
  return nummer;
}

void TERPMailBindung::TicketOeffnen()
{
  if (!FAktuellesTicketId.isEmpty() && OnTicketOeffnen)
    OnTicketOeffnen(this, FAktuellesTicketId, FAktuellesTicketNr);
}

// --- context menu -----------------------------------------------------------------------------

void TERPMailBindung::MenuBauen()
{
  // Built once and reused. The entries whose text or state depends on the mail are kept in fields,
  // so KontextMenueZeigen can adjust them before each popup.
  FMenu = new QMenu(FView->MenuEltern());
  auto eintrag = [this](const QString &ACaption, const QString &AGlyphe, std::function<void()> AAktion) {
    QAction *a = FMenu->addAction(MailGlyphe(AGlyphe), ACaption);
    // The binding is the connection's context object, so Qt cuts the connection when the binding
    // ends.
    connect(a, &QAction::triggered, this, [AAktion = std::move(AAktion)] { AAktion(); });
    return a;
  };
  eintrag(ERPText(QStringLiteral("Jetzt abrufen (alle Postfächer)")), QStringLiteral("mail_inbox_arrow_down"), [this] {
    if (OnAbrufen)
      OnAbrufen(this);
  });
  FMenu->addSeparator();
  eintrag(ERPText(QStringLiteral("Ticket aus E-Mail erstellen")), QStringLiteral("ticket_diagonal"), [this] { TicketAnlegen(); });
  eintrag(ERPText(QStringLiteral("Zugeordnetes Ticket öffnen")), QStringLiteral("ticket_horizontal"), [this] {
    if (!FAktuellesTicketId.isEmpty())
      TicketOeffnen();
    else
      Hinweis(ERPText(QStringLiteral("Diese E-Mail ist keinem Ticket zugeordnet.")));
  });
  FMenu->addSeparator();
  FMenuIgnorieren = eintrag(ERPText(QStringLiteral("Ignorieren (kein Ticket)")), QStringLiteral("mail_dismiss"), [this] { Ignorieren(); });
  FMenuGelesen = eintrag(ERPText(QStringLiteral("Als gelesen markieren")), QStringLiteral("mail_read"), [this] { GelesenUmschalten(); });
  FMenuLoeschen = eintrag(ERPText(QStringLiteral("E-Mail löschen")), QStringLiteral("dismiss"), [this] { Loeschen(); });
  CrmMenuEintraegeBauen();
  FMenu->addSeparator();
  eintrag(ERPText(QStringLiteral("Aktualisieren")), QStringLiteral("arrow_sync"), [this] { Aktualisieren(); });
}

void TERPMailBindung::KontextMenueZeigen(const QString &AId, const QPointF &AScreenPos)
{
  if (AId.isEmpty())
    return;
  // The menu actions work on the current mail, so the clicked one is made current first; its
  // content is not loaded here.
  FAktuelleId = AId;
  if (FView->UngelesenVon(AId)) {
    FMenuGelesen->setText(ERPText(QStringLiteral("Als gelesen markieren")));
    FMenuGelesen->setIcon(MailGlyphe(QStringLiteral("mail_read")));
  } else {
    FMenuGelesen->setText(ERPText(QStringLiteral("Als ungelesen markieren")));
    FMenuGelesen->setIcon(MailGlyphe(QStringLiteral("mail_unread")));
  }
  if (IstIgnoriert(AId)) {
    FMenuIgnorieren->setText(ERPText(QStringLiteral("Nicht mehr ignorieren")));
    FMenuIgnorieren->setIcon(MailGlyphe(QStringLiteral("mail_arrow_up")));
  } else {
    FMenuIgnorieren->setText(ERPText(QStringLiteral("Ignorieren (kein Ticket)")));
    FMenuIgnorieren->setIcon(MailGlyphe(QStringLiteral("mail_dismiss")));
  }
  FMenuLoeschen->setEnabled(Loeschbar(AId));
  FMenuMailId = AId;
  if (FPartnerAnzeigen)
    MenueZustandPartner(AId, false);
  // popup returns at once; the chosen action runs later through its triggered signal.
  FMenu->popup(AScreenPos.toPoint());
}

// --- showing a message ------------------------------------------------------------------------

void TERPMailBindung::AktuellesLeeren()
{
  // Clears the fields only. A load under way goes on and would fill them again unless
  // NachrichtVerwerfen is called as well.
  FAktuelleId.clear();
  FAktuellesTicketId.clear();
  FAktuellesTicketNr.clear();
  FAktuellerStatus.clear();
  FHatExterneBilder = false;
  FAktuellesHtml.clear();
}

// Makes running message loads stale and returns the number for a new one. The job reads the shared
// atomic, the continuation the field: if mail A got 5 and B then gets 6, A's job sees 6 at its
// next check and stops.
int TERPMailBindung::NachrichtVerwerfen()
{
  FMailStand->store(++FMailGeneration);
  return FMailGeneration;
}

void TERPMailBindung::NachrichtZeigen(const QString &AId)
{
  if (AId.isEmpty()) {
    // A load still under way would otherwise put its mail over the cleared pane.
    NachrichtVerwerfen();
    FAktuelleId.clear();
    FView->ShowEmpty(ERPText(QStringLiteral("Wählen Sie eine E-Mail aus.")));
    Geaendert();
    return;
  }
  const int generation = NachrichtVerwerfen();
  FAktuelleId = AId;
  FView->ShowLoading(ERPText(QStringLiteral("Nachricht wird geladen ...")));
  // A floor for a view without a real width yet, so the text is not prepared for a column of
  // nearly nothing. The scene width below has no floor; MailSzeneVorbauen skips its work when it
  // is too small.
  const float breite = std::max(FView->ViewerBreite(), 320.0f);
  const float szenenBreite = FView->SzenenBreite();
  const bool partner = FPartnerAnzeigen;
  auto proxy = ERPMailServiceDrittkanal();
  auto erg = std::make_shared<TMailNachrichtErgebnis>();
  auto stand = FMailStand;
  ImHintergrund(
      [=] {
        // A job waits for the one before it (the message lock); a mail left meanwhile costs no
        // server round trip, no inline parts and no preparation: its continuation drops it.
        auto ueberholt = [&] { return stand->load() != generation; };
        if (ueberholt())
          return;
        QString antwort;
        if (!MailKompaktLesen(AId, antwort)) {
          antwort = proxy->NachrichtKompakt(AId);
          MailKompaktMerken(AId, antwort);
        }
        if (antwort.isEmpty())
          return;
        TERPMailKompakt &m = erg->Mail;
        if (!MailKompaktParsen(antwort, m)) {
          // Otherwise the unusable text would be served from the cache at each further try. The
          // exception then leads to the error path, which ends the loading display.
          MailKompaktVergessen(AId);
          throw Exception(QStringLiteral("NachrichtKompakt: keine gültige Antwort"));
        }
        erg->Leer = false;
        TERPMailKopf &k = erg->Kopf;
        k.Id = m.Id;
        k.Betreff = m.Subject.isEmpty() ? ERPText(QStringLiteral("(ohne Betreff)")) : m.Subject;
        k.Von = m.FromAddress.isEmpty() ? m.FromName : (m.FromName + QStringLiteral(" <") + m.FromAddress + QLatin1Char('>')).trimmed();
        k.VonAdresse = m.FromAddress;
        k.An = m.To;
        k.Cc = m.Cc;
        k.Datum = DatumText(m);
        k.Info = PostfachInfoText(m.AccountName, m.Status, m.TicketNumber);
        k.PartnerChip = partner;
        k.PartnerTyp = m.PartnerType;
        k.PartnerNummer = m.PartnerNumber;
        k.PartnerName = m.PartnerName;

        // Inline parts: only ids that can name a file; the folder is the requested mail's.
        const QString ordner = MailBilderOrdner(AId);
        QStringList namen, typen, ids, pfade;
        // The four lists are filled together and stay parallel: the same index means the same part
        // in each, which the fetch and the cid rewrite rely on.
        for (const TERPMailAnhang &a : m.Anhaenge) {
          if (!a.IsInline || !MailIdGueltig(a.Id) || ordner.isEmpty())
            continue;
          namen << a.FileName;
          typen << a.ContentType;
          ids << a.Id;
          // Named by id and type, not by the name in the mail: part "a1" of type "image/jpeg"
          // becomes a1.jpg. A later showing finds the file under the same path and need not fetch
          // it.
          pfade << ordner + QLatin1Char('/') + a.Id + QLatin1Char('.') + DateiEndungFuerTyp(a.ContentType);
        }
        QString html = m.BodyHtml;
        if (ueberholt())
          return;
        // While missing inline parts arrive, the mail is prepared as it will read once all of
        // them have (the preparation reads no file); only when one failed is it prepared anew.
        QString vorabHtml;
        kivHtml::THtmlPreparedDocument vorab;
        if (!ids.isEmpty() && html.contains(QLatin1String("cid:"), Qt::CaseInsensitive)) {
          bool fehlt = false;
          for (const QString &p : std::as_const(pfade))
            fehlt = fehlt || !QFileInfo::exists(p);
          if (fehlt) {
            struct THoler {
              std::thread Faden;
              // Leaving the enclosing block waits for the fetch, also when the preparation throws.
              // A std::thread destroyed unjoined would end the program, and the thread still
              // refers to this job's local variables.
              ~THoler()
              {
                if (Faden.joinable())
                  Faden.join();
              }
            } holer;
            holer.Faden = std::thread([&] {
              try {
                InlineDateienHolen(ids, pfade, ordner, [](std::unique_ptr<QObject> &AOwner) { return ERPMailServiceEigenerKanal(AOwner); },
                                   [&] { return BeendenAngefordert() || ueberholt(); });
              } catch (...) {
                // the parts stay missing; the rewrite below sees which
              }
            });
            QVector<bool> alle;
            // Each file is taken as present, which gives the text expected after a complete fetch.
            // The flags in alle are not needed further.
            vorabHtml = CidVerweiseErsetzen(html, namen, pfade, typen, alle, [](int) { return true; });
            vorab = kivHtml::PrepareHtmlDocumentForWidth(vorabHtml, breite);
          }
          // By now the fetch has been joined, so this second rewrite asks the disk which parts
          // really arrived.
          QVector<bool> benutzt;
          html = CidVerweiseErsetzen(html, namen, pfade, typen, benutzt);
        }
        // Stored before the plain-text fallback: for a mail without HTML it stays empty, and so
        // NachrichtImBrowser and the search for external pictures have nothing to work on.
        erg->Html = html;
        erg->Extern = kivMail::HatExterneBilder(html);
        if (ueberholt())
          return;
        if (html.isEmpty())
          html = kivHtml::TextToViewerHtml(m.BodyText);
        // If all parts arrived, both rewrites give the same text and the document prepared
        // meanwhile is used; a missing part makes them differ and costs a second preparation.
        erg->Doc = !vorabHtml.isEmpty() && html == vorabHtml ? std::move(vorab) : kivHtml::PrepareHtmlDocumentForWidth(html, breite);
        // The view keys its scene cache by the text's digest when it shows the mail: made here, so
        // the showing's turn on the UI thread hashes nothing.
        kivHtml::RememberDocumentDigest(erg->Doc.PreparedHtml);
      },
      [=, this] {
        // The final check, on the UI thread where the counter changes, so no other mail can slip
        // in between it and the showing.
        if (generation != FMailGeneration)
          return;
        if (erg->Leer) {
          FView->ShowEmpty(ERPText(QStringLiteral("Die E-Mail ist nicht mehr vorhanden.")));
          return;
        }
        const TERPMailKompakt &m = erg->Mail;
        FAktuellesTicketId = m.TicketId;
        FAktuellesTicketNr = m.TicketNumber;
        FAktuellerStatus = m.Status;
        FAktuellesKonto = m.AccountName;
        FAktuellLoeschbar = m.Deletable;
        FAktuellerText = m.BodyText.trimmed().left(2000);
        FAktuellesDatumUtc = m.ReceivedUtc;
        FHatExterneBilder = erg->Extern;
        FAktuellesHtml = erg->Html;
        FAutoBilder = m.AutoImages;
        TERPMailKopf kopf = erg->Kopf;
        kopf.PartnerArt = ERPCrmPartnerArtName(kopf.PartnerTyp);
        FView->ShowMessage(kopf, m.Anhaenge, erg->Doc, erg->Extern);
        GelesenTimerStarten(AId, m.IsRead);
        // Once per mail in this binding's life. BilderLaden shows the mail again after storing
        // pictures; if some addresses are still external then, the fetch would start over without
        // end.
        if (erg->Extern && FAutoBilder && !FAutoBilderErledigt.contains(AId)) {
          FAutoBilderErledigt.insert(AId);
          BilderLaden();
        }
        Geaendert();
      },
      &MailNachrichtSperre(),
      [=, this] {
        // A failed load ends the loading state instead of leaving it on screen for ever.
        if (generation == FMailGeneration)
          FView->ShowEmpty(ERPText(QStringLiteral("Die E-Mail konnte nicht geladen werden.")));
      },
      [=] {
        // The scene of a large newsletter takes seconds: built with the message lock released,
        // so the job of a mail selected meanwhile does not wait for it. Only this job's result is
        // read (the shared caches have their own locks).
        if (stand->load() != generation || BeendenAngefordert())
          return;
        MailSzeneVorbauen(erg->Doc, szenenBreite);
      });
}

// Fetches the external pictures, hands them to the service for storing and shows the mail again.
// One run at a time, guarded by FBilderLaufen.
void TERPMailBindung::BilderLaden()
{
  if (FAktuelleId.isEmpty() || FBilderLaufen)
    return;
  const QString id = FAktuelleId;
  const QStringList urls = ExterneBildAdressen(FAktuellesHtml);
  if (urls.isEmpty()) {
    Hinweis(ERPText(QStringLiteral("Keine externen Bildverweise in dieser E-Mail.")));
    return;
  }
  FBilderLaufen = true;
  FView->SetImagesLoading(true);
  Hinweis(ERPTextFmt(QStringLiteral("%d Bilder werden geladen ..."), {int(urls.size())}));
  auto proxy = ERPMailServiceZweitkanal();
  TERPMailBildAbruf abruf;
  const kivHtml::THtmlBrowserLoaderSettings lader = kivHtml::SharedBrowserResourceLoader().Settings();
  // The loader's settings are copied here on the UI thread, so the workers share no state with the
  // loader.
  abruf.PrivateHosts = lader.AllowPrivateHosts;
  abruf.CaDatei = lader.CaFileForTesting;
  QPointer<TERPMailBindung> token(this);
  HintergrundBeginnt(MailHintergrundName());
  // Not run through ImHintergrund, because its lock would be held for the whole download and block
  // list loads and attachments. The lock is taken below just for the storing.
  AufPool([=]() mutable {
    Angekommen();
    int gespeichert = 0, geholt = 0;
    QString fehler;
    bool fehlerGesetzt = false;
    try {
      std::vector<TERPMailBild> bilder(size_t(urls.size()));
      // One slot per address, written only by the worker that drew its index, so no lock is
      // needed. char rather than bool, since vector<bool> packs its flags into shared bytes and
      // neighbouring writes would collide.
      std::vector<char> ok(size_t(urls.size()), 0);
      std::atomic<int> naechster{0};
      std::vector<std::thread> holer;
      // Three addresses get three workers, forty get six.
      const int anzahl = std::min<int>(int(urls.size()), KMailParallel);
      for (int w = 0; w < anzahl; ++w)
        holer.emplace_back([&] {
          for (;;) {
            if (BeendenAngefordert())
              return;
            // fetch_add hands each index to one worker; a worker that draws a number past the end
            // is finished.
            const int i = naechster.fetch_add(1);
            if (i >= urls.size())
              return;
            try {
              TERPMailBild &b = bilder[size_t(i)];
              if (MailBildHolen(urls[i], abruf, b.Typ, b.Daten)) {
                b.Url = urls[i];
                ok[size_t(i)] = 1;
              }
            } catch (...) {
              // this address is skipped
            }
          }
        });
      for (auto &t : holer)
        t.join();
      std::vector<TERPMailBild> geholte;
      // Run only after the join, so the slots are complete. Failed addresses drop out and the rest
      // keep the order they had in the mail.
      for (size_t i = 0; i < bilder.size(); ++i)
        if (ok[i])
          geholte.push_back(std::move(bilder[i]));
      geholt = int(geholte.size());
      if (geholt > 0 && !BeendenAngefordert()) {
        try {
          std::lock_guard<std::mutex> g(MailJobSperre());
          gespeichert = proxy->BilderSpeichern(id, BilderJson(geholte));
        } catch (const std::exception &E) {
          fehler = FehlerText(E);
          fehlerGesetzt = true;
        }
      }
    } catch (const std::exception &E) {
      fehler = FehlerText(E);
      fehlerGesetzt = true;
    } catch (...) {
      fehler = QStringLiteral("?");
      fehlerGesetzt = true;
    }
    // The continuation always runs, so the running flag never stays set.
    std::function<void()> weiter = [token, id, gespeichert, geholt, fehler, fehlerGesetzt, n = int(urls.size())] {
      // AufUiThread has tested the token in this same turn, so the pointer is valid here.
      TERPMailBindung *b = token.data();
      b->FBilderLaufen = false;
      b->FView->SetImagesLoading(false);
      if (fehlerGesetzt)
        b->Hinweis(ERPTextFmt(QStringLiteral("Fehler beim Speichern der Bilder: %s"), {fehler}));
      else if (geholt > 0)
        b->Hinweis(ERPTextFmt(QStringLiteral("%d von %d Bildern geladen und in der Datenbank gespeichert."), {gespeichert, n}));
      else
        b->Hinweis(ERPText(QStringLiteral("Keine Bilder geladen (Quellen nicht erreichbar).")));
      // The stored pictures change the server's answer, so the cached one is dropped and the mail
      // loaded again, provided it is still the current one.
      if (gespeichert > 0) {
        MailKompaktVergessen(id);
        if (id == b->FAktuelleId)
          b->NachrichtZeigen(id);
      }
    };
    AufUiThread(std::move(token), std::move(weiter));
    HintergrundEndet(MailHintergrundName());
  });
}

void TERPMailBindung::ViewVertrauen(const QString &AArt, const QString &AWert)
{
  if (AWert.isEmpty())
    return;
  auto proxy = ERPMailServiceZweitkanal();
  auto ok = std::make_shared<bool>(false);
  ImHintergrund([=] { *ok = proxy->Vertrauen(AArt, AWert); },
                [=, this] {
                  // The answer decides: without a stored entry no pictures are fetched.
                  if (!*ok) {
                    Hinweis(ERPText(QStringLiteral("Der sichere Absender konnte nicht gespeichert werden.")));
                    return;
                  }
                  Hinweis(AArt == QLatin1String("domain")
                              ? ERPTextFmt(QStringLiteral("Die Absenderdomäne @%s wurde als sicher gespeichert."), {AWert})
                              : ERPTextFmt(QStringLiteral("Der Absender %s wurde als sicher gespeichert."), {AWert}));
                  BilderLaden();
                });
}

// A hook, when set, takes the place of the system's opener. For the browser copy both outcomes
// give a hint; for an attachment success is silent and failure shows a dialog with the path of the
// saved file.
bool TERPMailBindung::DateiOeffnenMitHinweis(const QString &APfad, bool ABrowser)
{
  bool offen = false;
  if (DateiOeffnenHook)
    offen = DateiOeffnenHook(APfad);
  else
    offen = DateiOeffnen(APfad) == TDateiOeffnenErgebnis::Geoeffnet;
  if (ABrowser) {
    Hinweis(offen ? ERPText(QStringLiteral("Die Nachricht wurde im Browser geöffnet."))
                  : ERPTextFmt(QStringLiteral("Gespeichert: %s"), {APfad}));
  } else if (!offen) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPTextFmt(QStringLiteral("Gespeichert: %s"), {APfad}));
  }
  return offen;
}

void TERPMailBindung::ViewOpenAttachment(const TERPMailAnhang &AItem)
{
  if (AItem.Id.isEmpty())
    return;
  // An id that cannot name a folder is not asked for at all.
  if (!MailIdGueltig(AItem.Id)) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Der Anhang kann nicht geöffnet werden.")));
    return;
  }
  Hinweis(ERPText(QStringLiteral("Anhang wird geladen ...")));
  auto proxy = ERPMailServiceZweitkanal();
  auto antwort = std::make_shared<QString>();
  const QString id = AItem.Id;
  // Shortened to a base name before it becomes part of a path.
  const QString name = AnhangNameKuerzen(AItem.FileName);
  ImHintergrund([=] { *antwort = proxy->Anhang(id); },
                [=, this] {
                  Hinweis(QString());
                  if (antwort->isEmpty()) {
                    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Der Anhang hat keinen Inhalt.")));
                    return;
                  }
                  const QString ordner = AnhangOrdner(id);
                  const QString datei = ordner + QLatin1Char('/') + name;
                  // The folder is tested first, as datei would begin at the root directory with an
                  // empty one. The service delivers the content as Base64 text, which is decoded
                  // for the write.
                  if (ordner.isEmpty() || !PrivatSchreiben(ordner, datei, QByteArray::fromBase64(antwort->toLatin1()))) {
                    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Der Anhang kann nicht geöffnet werden.")));
                    return;
                  }
                  DateiOeffnenMitHinweis(datei, false);
                });
}

void TERPMailBindung::NachrichtImBrowser()
{
  // A mail with plain text only has no HTML stored and is not opened here.
  if (FAktuelleId.isEmpty() || FAktuellesHtml.isEmpty())
    return;
  const QString ordner = MailBilderOrdner(FAktuelleId);
  const QString datei = ordner + QStringLiteral("/nachricht.html");
  // The leading UTF-8 byte order mark tells the browser the encoding. The file goes into the
  // folder of the mail's inline pictures, to which the rewritten addresses point.
  const QByteArray daten = QByteArray("\xEF\xBB\xBF") + BrowserKopieHtml(FAktuellesHtml).toUtf8();
  if (ordner.isEmpty() || !PrivatSchreiben(ordner, datei, daten)) {
    Hinweis(ERPText(QStringLiteral("Die Nachricht konnte nicht gespeichert werden.")));
    return;
  }
  DateiOeffnenMitHinweis(datei, true);
}

void TERPMailBindung::LinkOeffnen(const QString &AHref)
{
  // Addresses beginning with http, which includes https, and mailto: are passed on; others, such
  // as file: or a relative address, are ignored without a message.
  if (!AHref.startsWith(QLatin1String("http"), Qt::CaseInsensitive) &&
      !AHref.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
    return;
  if (LinkOeffnenHook)
    LinkOeffnenHook(AHref);
  else
    ShellOeffnen(AHref);
}
