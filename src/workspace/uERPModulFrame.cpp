// The module frame: creation, set-up, the mask design and script, the status line and the list
// actions.
#include "workspace/uERPModulFrame.h"

#include <QLabel>
#include <QTimer>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/MessageBus.h"

std::function<void(const TERPModulDef &ADef, const TERPFieldLayoutArray &AFelder, std::function<void()> ANachSpeichern,
                   const QString &AAktiveSektion)>
    DesignerOeffnen;
std::function<bool()> DesignerSichtbar;
std::function<void(const QString &AModul, const QString &AName)> DesignerFeldZeigen;

// ---------------------------------------------------------------------------------------------
// Creation

TFrameERPModul::TFrameERPModul(QWidget *AOwner) : QWidget(AOwner)
{
  setObjectName(QStringLiteral("FrameERPModul"));

  layStatus = new QWidget(this);
  layStatus->setObjectName(QStringLiteral("layStatus"));
  layStatus->setFixedHeight(24);
  SetAlign(layStatus, TAlignLayout::Top);
  lblStatus = new QLabel(layStatus);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  SetAlign(lblStatus, TAlignLayout::Client, QMarginsF(8, 0, 8, 0));

  layListe = new QWidget(this);
  layListe->setObjectName(QStringLiteral("layListe"));
  SetAlign(layListe, TAlignLayout::Client);

  layDetail = new QWidget(this);
  layDetail->setObjectName(QStringLiteral("layDetail"));
  SetAlign(layDetail, TAlignLayout::Client);
  layDetail->hide();
}

TFrameERPModul::~TFrameERPModul()
{
  FWirdZerstoert = true;
  // The lock goes first, while the frame is whole; then nothing may call back into it.
  SperreFreigeben();
  if (FVerlorenAbo != 0) {
    TMessageBus::Default().Unsubscribe(FVerlorenAbo);
    FVerlorenAbo = 0;
  }
  if (FSperrTimer)
    FSperrTimer->stop();
  if (FListenTimer)
    FListenTimer->stop();
  FSkript.reset();
  // The children go now, while the members they might reach through their events still live;
  // the events are cleared first so that nothing calls back into a frame being torn down.
  if (FDetail) {
    FDetail->OnChanged = nullptr;
    FDetail->OnFeldEreignis = nullptr;
    FDetail->OnSektionGewechselt = nullptr;
    delete FDetail;
    FDetail = nullptr;
  }
  if (FSearch) {
    FSearch->OnRecordSelected = nullptr;
    FSearch->OnRecordActivated = nullptr;
    FSearch->OnColumnsRequested = nullptr;
    FSearch->OnColumnsChanged = nullptr;
    FSearch->OnSucheGeaendert = nullptr;
    FSearch->OnNachladen = nullptr;
    FSearch->OnSortierungGeaendert = nullptr;
    FSearch->OnAktion = nullptr;
    FSearch->OnAktionErlaubt = nullptr;
    FSearch->OnGruppeLaden = nullptr;
    FSearch->OnGruppierungGeaendert = nullptr;
    FSearch->OnStatusFilterWechsel = nullptr;
    FSearch->OnZeilenFarbe = nullptr;
    delete FSearch;
    FSearch = nullptr;
  }
}

std::shared_ptr<IERPDatenquelle> TFrameERPModul::QuelleErzeugen(const QString &AModul)
{
  return ERPDatenquelle(AModul);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void TFrameERPModul::Init(const TERPModulDef &ADef)
{
  // 1-2: the definition; the section closure is SektionGewechselt.
  FDef = ADef;
  FCurrentIndex = -1;

  // 3: the data source, with a fixed filter set before.
  FQuelle = QuelleErzeugen(FDef.Id);
  if (!FFilterFeld.isEmpty())
    FQuelle->SetzeFilter(FFilterFeld, FFilterWert);

  // 4: the document list's status filter.
  FStatusFilter = QStringLiteral("alle");
  if (Belegliste()) {
    const QString gespeichert = ERPEinstellung(QStringLiteral("liste.belege.status"));
    static const QStringList gueltig{QStringLiteral("alle"), QStringLiteral("offen"), QStringLiteral("erledigt"),
                                     QStringLiteral("faellig")};
    if (gueltig.contains(gespeichert, Qt::CaseInsensitive))
      FStatusFilter = gespeichert;
    FQuelle->SetzeZusatzFilter(StatusZusatzFilter());
  }

  // 5: the list frame.
  FSearch = new TFrameERPSearch(layListe);
  FSearch->setObjectName(QString());
  SetAlign(FSearch, TAlignLayout::Client);
  if (Belegliste())
    StatusLeisteAnlegen();

  // 6: the detail frame.
  FDetail = new TFrameERPDetail(layDetail);
  FDetail->SetModul(FDef.Id);
  FDetail->setObjectName(QString());
  SetAlign(FDetail, TAlignLayout::Client);

  // 7: the design; the mask is built each time a record is shown.
  FDetail->SetLayout(DesignLadenUndAnwenden());

  // 8: detail events.
  FDetail->OnChanged = [this](QObject *Sender) { DetailGeaendert(Sender); };
  FDetail->OnFeldEreignis = [this](const QString &AKey, const QString &AEreignis) { FeldEreignis(AKey, AEreignis); };
  FDetail->OnSektionGewechselt = [this](const QString &APfad) { SektionGewechselt(APfad); };

  // 9
  layDetail->hide();
  layStatus->hide();

  // 10-12: columns, stored settings, column events.
  FSearch->SetModulId(FDef.Id);
  FSearch->SetColumns(FDef.Columns);
  EinstellungenLaden();
  FSearch->OnColumnsRequested = [this](QObject *) { SpaltenAnpassen(); };
  FSearch->OnColumnsChanged = [this](QObject *Sender) { SpaltenGeaendert(Sender); };

  // 13: server paths only with a server; offline the list frame works on what it holds.
  if (ERPAngemeldet) {
    FSearch->OnSucheGeaendert = [this](QObject *) { ListeNeuLaden(); };
    FSearch->OnNachladen = [this](QObject *) { WeitereLaden(); };
    FSearch->OnSortierungGeaendert = [this](QObject *Sender) { SortierungGeaendert(Sender); };
    if (FQuelle->KannGruppieren())
      FSearch->OnGruppeLaden = [this](QObject *Sender, TKivERPGruppenKnoten *AKnoten) { GruppeLaden(Sender, AKnoten); };
  }

  // 14: grouping.
  FSearch->OnGruppierungGeaendert = [this](QObject *Sender) { GruppierungGeaendert(Sender); };
  const QStringList gruppen = GespeicherteGruppierung();
  if (!gruppen.isEmpty())
    FSearch->SetzeGruppierung(gruppen);

  // 15-17: lock bar, lock-lost message, list lock markers.
  SperrLeisteErzeugen();
  FVerlorenAbo = TMessageBus::Default().Subscribe<TERPSperreVerlorenNachricht>(
      [this](const TERPSperreVerlorenNachricht &ANachricht) { SperreVerloren(ANachricht); });
  FListenTimer = new QTimer(this);
  FListenTimer->setInterval(30000);
  connect(FListenTimer, &QTimer::timeout, this, [this] { ListenTimerAbgelaufen(); });
  if (ERPSperrenAktiv())
    FListenTimer->start();

  // 18
  ListeNeuLaden();

  // 19: the remaining list events.
  FSearch->OnRecordActivated = [this](QObject *Sender, const QStringList &AValues) { ZeileAktiviert(Sender, AValues); };
  FSearch->OnAktion = [this](QObject *Sender, const QString &AAktion) { ListenAktion(Sender, AAktion); };
  FSearch->OnAktionErlaubt = [this](QObject *Sender, const QString &AAktion) {
    return ListenAktionErlaubt(Sender, AAktion);
  };
  FSearch->OnRecordSelected = [this](QObject *Sender, const QStringList &AValues) {
    ListenAuswahlGeaendert(Sender, AValues);
  };
}

void TFrameERPModul::SektionGewechselt(const QString &APfad)
{
  if (DesignerFeldZeigen)
    DesignerFeldZeigen(FDef.Id, APfad);
}

void TFrameERPModul::SetFestfilter(const QString &AFeld, const QString &AWert)
{
  FFilterFeld = AFeld;
  FFilterWert = AWert;
  if (FQuelle)
    FQuelle->SetzeFilter(AFeld, AWert);
}

bool TFrameERPModul::Belegliste() const
{
  return FDef.Id.compare(QLatin1String("belege"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------
// Design and mask script

TERPDesign TFrameERPModul::DesignLadenNormalisiert()
{
  TERPDesign design = DesignLaden(FDef.Id);
  if (design.Felder.isEmpty()) {
    design.Felder = StandardLayout(FDef.Columns, FDef.Id);
    // After a failed server load a stored default would be the layout's only copy and hide the
    // server's own on the next start, so it is built but not stored.
    if (!ServerLadenFehlgeschlagen())
      LayoutSpeichern(FDef.Id, design.Felder);
  }
  // The default is normalised like a stored layout: it places its fields beside a free-standing
  // section menu, which the normalisation docks and moves the fields next to. Shown as built,
  // the first mask of a module had its fields a menu's width further right than every later
  // load of the same stored default.
  LayoutMitSektionsmenu(design.Felder);
  return design;
}

TERPFieldLayoutArray TFrameERPModul::DesignLadenUndAnwenden()
{
  FDesign = DesignLadenNormalisiert();
  SkriptErzeugen();
  return FDesign.Felder;
}

void TFrameERPModul::SkriptErzeugen()
{
  FSkript.reset();
  if (FDesign.Skript.trimmed().isEmpty())
    return;
  // Non-owning: the frame owns the script and frees it before anything the mask reaches.
  std::shared_ptr<IERPSkriptMaske> maske(std::shared_ptr<void>(), static_cast<IERPSkriptMaske *>(this));
  FSkript = std::make_unique<TERPMaskenSkript>(maske, FDesign.Skript);
}

// ---------------------------------------------------------------------------------------------
// Status line and view changes

void TFrameERPModul::AnsichtGeaendert()
{
  if (OnViewChanged && !FWirdZerstoert)
    OnViewChanged(this);
}

void TFrameERPModul::StatusSetzen(const QString &AText)
{
  lblStatus->setText(AText);
  layStatus->setVisible(!AText.isEmpty());
}

QString TFrameERPModul::StatusText() const
{
  return lblStatus->text();
}

// ---------------------------------------------------------------------------------------------
// List actions

void TFrameERPModul::Aktualisieren()
{
  ListeNeuLaden();
}

void TFrameERPModul::ListenAktion(QObject *Sender, const QString &AAktion)
{
  if (AAktion == QLatin1String("neu"))
    NeuerDatensatz();
  else if (AAktion == QLatin1String("kopieren"))
    KopiereDatensatz();
  else if (AAktion == QLatin1String("loeschen"))
    LoeschenAktuell();
  else if (AAktion == QLatin1String("aktualisieren"))
    Aktualisieren();
  else if (AAktion == QLatin1String("spalten"))
    SpaltenAnpassen();
  AnsichtGeaendert();
}

bool TFrameERPModul::ListenAktionErlaubt(QObject *Sender, const QString &AAktion)
{
  if (AAktion == QLatin1String("neu"))
    return KannNeu();
  if (AAktion == QLatin1String("kopieren"))
    return KannKopieren();
  if (AAktion == QLatin1String("loeschen"))
    return KannLoeschen();
  return true;
}

void TFrameERPModul::ListenAuswahlGeaendert(QObject *Sender, const QStringList &AValues)
{
  AnsichtGeaendert();
}
