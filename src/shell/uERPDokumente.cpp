/*
 * Runs the tabbed documents of a shell window on top of a dock manager. A list of entries ties
 * each tag to a panel id and a page, and the id is the key by which dock callbacks find their way
 * back to an entry. Opening goes from tag to id to panel. A tab's close button is refused at first
 * and then queued into the same close routine that callers use, where the owner can veto. The last
 * active id is remembered as a fallback for when the dock names no active document. Saving writes
 * tags, ids and the dock layout; loading must recreate the panels under their stored ids before
 * the layout is applied.
 */
#include "shell/uERPDokumente.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/docking/kivDockManager.Types.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/Json.h"

using namespace kivDockManager;

// The hash keeps ids apart where the readable part cannot: "a/b" and "a:b" both give "a_b", and
// tags that differ only after 96 characters are cut to the same text. It is taken over the tag as
// written, so tags differing only in case get different hashes, although Finden treats them as
// equal. The result has at most 96 + 1 + 8 = 105 characters.
QString DokumentIdAusTag(const QString &ATag)
{
  QString id;
  id.reserve(ATag.size());
  for (const QChar ch : ATag) {
    const char16_t u = ch.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '.' || u == '_';
    id.append(ok ? ch : QChar(u'_'));
  }
  id.truncate(96);
  // The low byte goes first whatever the machine's byte order, because ids are stored and must
  // come out the same on the next run.
  QByteArray bytes;
  bytes.reserve(ATag.size() * 2);
  for (const QChar ch : ATag) {
    bytes.append(char(ch.unicode() & 0xFF));
    bytes.append(char(ch.unicode() >> 8));
  }
  const std::uint32_t h = hashlittle(bytes.constData(), std::size_t(bytes.size()), 0);
  // Only the hex digits are turned to upper case; the readable part keeps the case of the tag.
  return id + u'-' + QStringLiteral("%1").arg(h, 8, 16, QChar(u'0')).toUpper();
}

// --- the area --------------------------------------------------------------------------------

TERPDokumentBereich::TERPDokumentBereich(QObject *AOwner, QWidget *AParent) : QObject(AOwner)
{
  FDock = new TkivDockManager(AParent);
  FDock->SetInnerFloating(false);
  if (AParent) {
    QLayout *layout = AParent->layout();
    if (!layout) {
      layout = new QVBoxLayout(AParent);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
    }
    layout->addWidget(FDock);
  }
  // These callbacks capture this, so the destructor has to detach them in case the dock outlives
  // the area.
  FDock->OnPanelActivated = [this](QObject *, TkivDockPanel *APanel) { PanelAktiviert(APanel ? APanel->Id() : QString()); };
  FDock->OnPanelClose = [this](QObject *, TkivDockPanel *APanel, bool &ACanClose) {
    PanelSchliessen(APanel ? APanel->Id() : QString(), ACanClose);
  };
  FDock->OnLayoutChanged = [this](QObject *) { LayoutGeaendert(); };
  ThemeAnwenden();
}

// The callbacks go first, so that deleting the pages cannot call back into an area that is being
// destroyed.
TERPDokumentBereich::~TERPDokumentBereich()
{
  OnWechsel = nullptr;
  if (FDock) {
    FDock->OnPanelActivated = nullptr;
    FDock->OnPanelClose = nullptr;
    FDock->OnLayoutChanged = nullptr;
  }
  // The pages belong to the area; a page the dock (or its window) already freed is skipped.
  const auto doks = FDoks;
  // The list is emptied before the pages die; code that runs during their deletion finds no
  // documents.
  FDoks.clear();
  for (const auto &d : doks)
    delete d->Seite.data();
}

TkivDockPalette TERPDokumentBereich::DokumentDockPalette()
{
  const TKivERPThemePalette p = ERPThemePalette();
  TkivDockPalette d;
  d.Accent = p.Akzent;
  d.Header = p.Sekundaer;
  d.Content = p.Inhalt;
  d.Surface = p.Navigation;
  d.Border = p.Rahmen;
  d.Line = p.Linie;
  d.Text = p.Text;
  d.TextMuted = p.TextGedaempft;
  d.Selection = p.Auswahl;
  d.Hover = p.Hover;
  d.AccentText = 0xFFFFFFFFu;
  return d;
}

void TERPDokumentBereich::ThemeAnwenden()
{
  if (!FDock)
    return;
  TkivDockTheme theme;
  // Starting from a copy of the current theme keeps every setting that is not changed below.
  theme.Assign(*FDock->GetTheme());
  theme.BeginUpdate();
  theme.ApplyPalette(DokumentDockPalette());
  theme.SetFontFamily(QStringLiteral("Segoe UI"));
  theme.SetFontSize(12);
  theme.SetTabHeight(30);
  theme.EndUpdate();
  FDock->SetTheme(theme);
}

// An empty id matches nothing, so "no panel" and "nothing remembered" both lead to -1.
int TERPDokumentBereich::IndexVonId(const QString &AId) const
{
  if (AId.isEmpty())
    return -1;
  for (int i = 0; i < FDoks.size(); ++i)
    if (SameDockId(FDoks[i]->Id, AId))
      return i;
  return -1;
}

bool TERPDokumentBereich::PanelFrei(const QString &AId) const
{
  return FDock && FDock->FindPanel(AId) == nullptr && IndexVonId(AId) < 0;
}

// Picks the panel a new or returning document is docked next to: the last active one if it is
// visible and neither floating nor auto-hidden, otherwise the first document that qualifies. An
// empty result means there is none.
QString TERPDokumentBereich::ReferenzPanel() const
{
  if (!FDock)
    return {};
  const auto tauglich = [this](const QString &AId) {
    return FDock->FindPanel(AId) && FDock->IsPanelVisible(AId) && !FDock->IsPanelFloating(AId) &&
           !FDock->IsPanelAutoHidden(AId);
  };
  if (IndexVonId(FLetzteId) >= 0 && tauglich(FLetzteId))
    return FLetzteId;
  for (const auto &d : FDoks)
    if (tauglich(d->Id))
      return d->Id;
  return {};
}

void TERPDokumentBereich::Wechsel()
{
  if (OnWechsel)
    OnWechsel(this);
}

QWidget *TERPDokumentBereich::Hinzufuegen(const QString &ATag, const QString &ACaption, bool ASchliessbar)
{
  if (!FDock)
    return nullptr;
  const QString abgeleitet = DokumentIdAusTag(ATag);
  // A stored id from the server is only taken when it keeps the dock's id rule; otherwise the
  // document opens under its derived id (its stored place is then lost, the document is not).
  QString basis = FVorgabeId;
  // The stored id is used up by the first call, so a second document opened by the same callback
  // gets its derived id.
  FVorgabeId.clear();
  if (basis.isEmpty() || !IsValidDockId(basis))
    basis = abgeleitet;
  const auto eindeutig = [this](const QString &ABasis) {
    QString id = ABasis;
    // With "X" and "X.2" taken, the loop ends at "X.3".
    for (int n = 2; !PanelFrei(id); ++n)
      id = ABasis + u'.' + QString::number(n);
    return id;
  };
  QString id = eindeutig(basis);
  // A suffix can push a stored id that was just valid over the dock's id rule; the derived id is
  // then used instead.
  if (!IsValidDockId(id))
    id = eindeutig(abgeleitet);

  const QString referenz = ReferenzPanel();
  auto dok = std::make_shared<TDokument>();
  dok->Id = id;
  dok->Tag = ATag;
  auto *seite = new QWidget;
  seite->setObjectName(QStringLiteral("DokumentSeite"));
  dok->Seite = seite;
  // The entry is listed before its panel exists, so an activation reported while the panel is
  // added or activated already finds it.
  FDoks.append(dok);

  TkivDockPanel *panel = FDock->AddPanel(id, seite, ACaption, TkivDockPosition::dkCenter, referenz);
  panel->SetCanClose(ASchliessbar);
  panel->SetCanFloat(true);
  panel->SetCanMove(true);
  panel->SetCanAutoHide(true);
  panel->SetMinWidth(160);
  panel->SetMinHeight(120);
  FLetzteId = id;
  FDock->ActivatePanel(id);
  return seite;
}

int TERPDokumentBereich::Finden(const QString &ATag) const
{
  for (int i = 0; i < FDoks.size(); ++i)
    if (FDoks[i]->Tag.compare(ATag, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Brings the document forward in whatever state its panel is: hidden panels are shown, auto-hidden
// ones slide out, others are activated. OnWechsel is called at the end in any case, so it can run
// twice when the dock reports the activation too.
void TERPDokumentBereich::Aktivieren(int AIndex)
{
  if (AIndex < 0 || AIndex >= FDoks.size() || !FDock)
    return;
  const QString id = FDoks[AIndex]->Id;
  FLetzteId = id;
  if (FDock->FindPanel(id)) {
    if (!FDock->IsPanelVisible(id) && !FDock->IsPanelAutoHidden(id))
      FDock->ShowPanel(id);
    if (FDock->IsPanelAutoHidden(id))
      FDock->ShowAutoHidePanel(id);
    else
      FDock->ActivatePanel(id); // raises and activates a floating window as well
  }
  Wechsel();
}

void TERPDokumentBereich::Schliessen(int AIndex)
{
  if (AIndex < 0 || AIndex >= FDoks.size())
    return;
  // The shared pointer keeps the entry alive even if the handler removes it from the list.
  const std::shared_ptr<TDokument> dok = FDoks[AIndex];
  bool erlaubt = true;
  if (OnVorSchliessen)
    OnVorSchliessen(this, dok->Seite.data(), erlaubt);
  // The handler may have changed the list.
  const int index = FDoks.indexOf(dok);
  if (index < 0)
    return;
  // After a veto the document is brought forward, so the user sees which one stayed open.
  if (!erlaubt) {
    Aktivieren(index);
    return;
  }
  if (FDock && FDock->FindPanel(dok->Id))
    FDock->RemovePanel(dok->Id);
  // Removing the panel may already have activated a neighbour and remembered its id; only the
  // closed document's own id is cleared.
  if (SameDockId(FLetzteId, dok->Id))
    FLetzteId.clear();
  FDoks.removeAt(index);
  if (QWidget *seite = dok->Seite.data()) {
    seite->hide();
    // The close may come from a control on the page itself: free it once back in the loop.
    DeferredDelete(seite);
  }
  if (FLetzteId.isEmpty() && FDock)
    if (TkivDockPanel *aktiv = FDock->ActivePanel())
      FLetzteId = aktiv->Id();
  Wechsel();
}

void TERPDokumentBereich::AlleSchliessen()
{
  // Runs backwards so that a removal does not shift the entries still to be visited. The range
  // check inside covers handlers that close further documents. Panels that may not be closed, and
  // vetoed ones, stay.
  for (int i = int(FDoks.size()) - 1; i >= 0; --i) {
    if (i >= FDoks.size())
      continue;
    TkivDockPanel *panel = FDock ? FDock->FindPanel(FDoks[i]->Id) : nullptr;
    if (panel && panel->CanClose())
      Schliessen(i);
  }
}

void TERPDokumentBereich::AlleAndocken()
{
  if (FDock)
    InDieMitte(ReferenzPanel(), true);
}

void TERPDokumentBereich::AnordnungZuruecksetzen()
{
  if (!FDoks.isEmpty() && FDock)
    InDieMitte(QString(), false);
}

// Shows and pins every document and docks it into the centre next to the reference panel (the
// first document when there is none); with ANurSchwebende only floating ones move.
void TERPDokumentBereich::InDieMitte(QString AReferenz, bool ANurSchwebende)
{
  // EndUpdate must match this call on both ways out, hence the catch that ends the update and
  // rethrows.
  FDock->BeginUpdate();
  try {
    for (const auto &d : FDoks) {
      const QString id = d->Id;
      if (!FDock->FindPanel(id))
        continue;
      if (!FDock->IsPanelVisible(id) && !FDock->IsPanelAutoHidden(id))
        FDock->ShowPanel(id);
      if (FDock->IsPanelAutoHidden(id))
        FDock->PinPanel(id);
      if (!ANurSchwebende || FDock->IsPanelFloating(id))
        FDock->Dock(id, TkivDockPosition::dkCenter, AReferenz);
      if (AReferenz.isEmpty())
        AReferenz = id;
    }
  } catch (...) {
    FDock->EndUpdate();
    throw;
  }
  FDock->EndUpdate();
  // With no documents the index is -1, and Aktivieren returns without reporting a change.
  Aktivieren(AktiverIndex());
}

void TERPDokumentBereich::SetzeCaption(int AIndex, const QString &ACaption)
{
  if (AIndex < 0 || AIndex >= FDoks.size() || !FDock)
    return;
  if (TkivDockPanel *panel = FDock->FindPanel(FDoks[AIndex]->Id))
    panel->SetCaption(ACaption);
}

// The panel id stays the one given at opening and no longer matches the new tag. This is why
// ZustandSpeichern stores the id beside the tag.
void TERPDokumentBereich::SetzeTag(int AIndex, const QString &ATag)
{
  if (AIndex >= 0 && AIndex < FDoks.size())
    FDoks[AIndex]->Tag = ATag;
}

QWidget *TERPDokumentBereich::Seite(int AIndex) const
{
  return AIndex >= 0 && AIndex < FDoks.size() ? FDoks[AIndex]->Seite.data() : nullptr;
}

QString TERPDokumentBereich::Tag(int AIndex) const
{
  return AIndex >= 0 && AIndex < FDoks.size() ? FDoks[AIndex]->Tag : QString();
}

QString TERPDokumentBereich::Id(int AIndex) const
{
  return AIndex >= 0 && AIndex < FDoks.size() ? FDoks[AIndex]->Id : QString();
}

// The dock's answer comes first; the remembered id counts only when the dock has no active panel
// or one that is not a document here.
int TERPDokumentBereich::AktiverIndex() const
{
  if (FDock)
    if (TkivDockPanel *aktiv = FDock->ActivePanel()) {
      const int i = IndexVonId(aktiv->Id());
      if (i >= 0)
        return i;
    }
  return IndexVonId(FLetzteId);
}

// An unknown or empty id leaves the remembered document as it is, but the change is still
// reported.
void TERPDokumentBereich::PanelAktiviert(const QString &AId)
{
  if (IndexVonId(AId) >= 0)
    FLetzteId = FDoks[IndexVonId(AId)]->Id;
  Wechsel();
}

void TERPDokumentBereich::PanelSchliessen(const QString &AId, bool &ACanClose)
{
  // The dock never closes a document on its own: the close goes through Schliessen, queued so
  // the tab's button handler has returned, and the owner can veto it.
  const bool durfte = ACanClose;
  ACanClose = false;
  if (!durfte || IndexVonId(AId) < 0)
    return;
  // The id is captured rather than the index, since the list may change before the timer fires. If
  // the document is gone by then, the lookup gives -1 and Schliessen does nothing.
  QPointer<TERPDokumentBereich> self(this);
  QTimer::singleShot(0, this, [self, AId] {
    if (self)
      self->Schliessen(self->IndexVonId(AId));
  });
}

// Hooks the key filter into floating windows as they appear. The property marks windows already
// served, so later layout changes skip them.
void TERPDokumentBereich::LayoutGeaendert()
{
  if (!FDock)
    return;
  for (int i = 0; i < FDock->FloatingWindowCount(); ++i) {
    TkivDockFloatingWindow *fenster = FDock->FloatingWindow(i);
    if (fenster && !fenster->property("kivDokumentTaste").toBool()) {
      fenster->setProperty("kivDokumentTaste", true);
      fenster->installEventFilter(this);
    }
  }
}

// OnTaste only gets to see the key: the base class result is returned, so the event still reaches
// the window.
bool TERPDokumentBereich::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (AEvent->type() == QEvent::KeyPress && OnTaste && qobject_cast<QWidget *>(AWatched))
    OnTaste(AWatched, static_cast<QKeyEvent *>(AEvent));
  return QObject::eventFilter(AWatched, AEvent);
}

// The documents are written in list order, which is also the order in which ZustandLaden reopens
// them.
void TERPDokumentBereich::ZustandSpeichern(const QString &AKey)
{
  TJson wert = TJson::object();
  TJson docs = TJson::array();
  for (const auto &d : FDoks) {
    TJson eintrag = TJson::object();
    eintrag["tag"] = QStringToUtf8(d->Tag);
    eintrag["id"] = QStringToUtf8(d->Id);
    docs.push_back(std::move(eintrag));
  }
  wert["docs"] = std::move(docs);
  wert["aktiv"] = QStringToUtf8(AktiverTag());
  if (FDock) {
    try {
      wert["layout"] = QStringToUtf8(FDock->SaveLayoutToString());
    } catch (...) {
      // Without a layout the documents still reopen as tabs.
    }
  }
  ERPEinstellungSetzen(AKey, QString::fromStdString(JsonToAscii(wert)));
}

bool TERPDokumentBereich::ZustandLaden(const QString &AKey, const std::function<void(const QString &)> &AOeffnen)
{
  const std::optional<TJson> wert = JsonTryParse(ERPEinstellung(AKey));
  if (!wert || !wert->is_object())
    return false;
  const auto docs = wert->find("docs");
  if (docs == wert->end() || !docs->is_array())
    return false;
  if (!FDock)
    return true;
  // The documents are created and the layout applied within one update. The layout must come
  // second, because it can only place panels that exist under their stored ids.
  FDock->BeginUpdate();
  for (const TJson &eintrag : *docs) {
    if (!eintrag.is_object())
      continue;
    const QString tag = JsonMemberText(eintrag, QStringLiteral("tag"));
    // Tags that are already open are skipped, ignoring case, so loading into a filled area adds no
    // duplicates.
    if (tag.isEmpty() || Finden(tag) >= 0)
      continue;
    const auto id = eintrag.find("id");
    FVorgabeId = id != eintrag.end() && id->is_string() ? Utf8ToQString(id->get<std::string>()) : QString();
    try {
      if (AOeffnen)
        AOeffnen(tag);
    } catch (...) {
      // A document that cannot open is skipped; the others still reopen.
    }
    // If the callback opened nothing, the id would otherwise pass to the next unrelated document.
    FVorgabeId.clear();
  }
  const QString layout = JsonMemberText(*wert, QStringLiteral("layout"));
  if (!layout.isEmpty()) {
    try {
      FDock->LoadLayoutFromString(layout);
    } catch (...) {
      // A broken layout leaves the documents as tabs.
    }
  }
  FDock->EndUpdate();
  const int aktiv = Finden(JsonMemberText(*wert, QStringLiteral("aktiv")));
  // The check for empty text matters because Finden would match a document whose tag is empty.
  if (aktiv >= 0 && !JsonMemberText(*wert, QStringLiteral("aktiv")).isEmpty())
    Aktivieren(aktiv);
  return true;
}
