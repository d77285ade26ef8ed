/*
 * Keeps the opportunities in memory as FChancen and shows them as kanban cards or, through a
 * module frame built on demand, as a list. Laden reads stages and rows, BoardAufbauen turns them
 * into columns and cards, and SummenAktualisieren adds up the same rows. Both views take the owner
 * from OwnerFilter, which reads the tool bar widgets directly, so these are the filter state.
 * Stage changes by drag or context menu meet in PhaseAendern. The constructor loads nothing, so
 * the board stays empty until Laden is called. FStumm mutes the combo box handler while code
 * changes the selection.
 */
#include "crm/uERPCrmPipeline.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Kanban.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "platform/rtl/SysUtils.h"
#include "shell/uERPTheme.h"
#include "workspace/uERPModulFrame.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

std::function<int(QDialog &ADialog)> ERPCrmVerlustgrundAntwort;

namespace {

const QString kPipelineModul = QStringLiteral("crm_chancen");

// The tool bar: the secondary fill with a line at its bottom.
class TCrmPipelineLeiste : public QWidget {
public:
  using QWidget::QWidget;
  QRgb Fuellung = 0xFFF3F6FA, Linie = 0xFFD5DCE5;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(Fuellung));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(Linie));
  }
};

QPushButton *CrmPipelineKnopf(QWidget *AOwner, const QString &ACaption, int ABreite, bool AUmschalter)
{
  auto *b = new QPushButton(ACaption, AOwner);
  b->setFixedWidth(ABreite);
  b->setCheckable(AUmschalter);
  return b;
}

} // namespace

TERPCrmPipeline::TERPCrmPipeline(QWidget *AOwner) : QWidget(AOwner)
{
  const QString id = QStringLiteral("%1").arg(quintptr(this) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);
  FLeiste = new TCrmPipelineLeiste(this);
  FLeiste->setFixedHeight(42);
  auto *l = new QHBoxLayout(FLeiste);
  l->setContentsMargins(12, 0, 12, 0);
  l->setSpacing(6);
  FBtnMeine = CrmPipelineKnopf(FLeiste, ERPText(QStringLiteral("Meine")), 80, true);
  FBtnAlle = CrmPipelineKnopf(FLeiste, ERPText(QStringLiteral("Alle")), 80, true);
  FCbMitarbeiter = new QComboBox(FLeiste);
  FCbMitarbeiter->setFixedWidth(180);
  FBtnBoard = CrmPipelineKnopf(FLeiste, ERPText(QStringLiteral("Board")), 80, true);
  FBtnListe = CrmPipelineKnopf(FLeiste, ERPText(QStringLiteral("Liste")), 80, true);
  FLblSumme = new QLabel(FLeiste);
  FLblSumme->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont f = FLblSumme->font();
  f.setPixelSize(13); // 12.5 to the nearest whole pixel
  FLblSumme->setFont(f);
  FBtnNeu = CrmPipelineKnopf(FLeiste, ERPText(QStringLiteral("Neue Chance")), 130, false);
  l->addWidget(FBtnMeine);
  l->addWidget(FBtnAlle);
  l->addWidget(FCbMitarbeiter);
  l->addSpacing(24);
  l->addWidget(FBtnBoard);
  l->addWidget(FBtnListe);
  l->addWidget(FLblSumme, 1);
  l->addWidget(FBtnNeu);
  FGruppeFilter = new QButtonGroup(this);
  FGruppeFilter->setObjectName(QStringLiteral("crm_pf_") + id);
  FGruppeFilter->addButton(FBtnMeine);
  FGruppeFilter->addButton(FBtnAlle);
  FGruppeAnsicht = new QButtonGroup(this);
  FGruppeAnsicht->setObjectName(QStringLiteral("crm_pa_") + id);
  FGruppeAnsicht->addButton(FBtnBoard);
  FGruppeAnsicht->addButton(FBtnListe);
  FBtnMeine->setChecked(true);
  FBtnBoard->setChecked(true);
  haupt->addWidget(FLeiste);

  FKanban = new TKivERPKanban(this);
  FKanban->SetLeerText(ERPText(QStringLiteral("Keine Phasen angelegt (CRM > Stammdaten > Phasen).")));
  haupt->addWidget(FKanban, 1);
  FListeHuelle = new QWidget(this);
  auto *hl = new QVBoxLayout(FListeHuelle);
  hl->setContentsMargins(0, 0, 0, 0);
  FListeHuelle->hide();
  haupt->addWidget(FListeHuelle, 1);

  FMenu = new QMenu(this);
  FMenu->addAction(ERPText(QStringLiteral("Öffnen")), this, [this] {
    if (FKanban->OnCardClick)
      FKanban->OnCardClick(FKanban, FMenuId);
  });
  // The row is looked up when the action runs, because a reload since the menu opened may have
  // moved or removed it; with -1 nothing opens.
  FMenu->addAction(ERPText(QStringLiteral("Partnerakte öffnen")), this, [this] {
    const int i = ChanceIndex(FMenuId);
    if (i >= 0)
      ERPCrmPartnerakteOeffnen(FChancen[i].PartnerTyp, FChancen[i].PartnerNr);
  });
  FMenu->addSeparator();
  FMenu->addAction(ERPText(QStringLiteral("Als gewonnen markieren")), this, [this] { Markieren(true); });
  FMenu->addAction(ERPText(QStringLiteral("Als verloren markieren...")), this, [this] { Markieren(false); });

  FKanban->OnCardMoved = [this](QObject *, const QString &AId, const QString &, const QString &AToKey, bool &AAllow) {
    KarteBewegt(AId, AToKey, AAllow);
  };
  FKanban->OnCardClick = [this](QObject *, const QString &AId) {
    if (ERPCrmDatensatzOeffnen(kPipelineModul, AId))
      Laden();
  };
  FKanban->OnCardContextMenu = [this](QObject *, const QString &AId, const QPoint &APos) { MenuOeffnen(AId, APos); };
  FKanban->OnNewCard = [this](QObject *, const QString &AKey) {
    if (ERPCrmChanceNeu(QString(), QString(), AKey))
      Laden();
  };
  // Meine drops a chosen employee. FStumm has to be set meanwhile, or the combo box handler would
  // check Alle and the filter would no longer be the user's own login.
  connect(FBtnMeine, &QPushButton::clicked, this, [this] {
    FBtnMeine->setChecked(true);
    if (FCbMitarbeiter->currentIndex() > 0) {
      FStumm = true;
      FCbMitarbeiter->setCurrentIndex(0);
      FStumm = false;
    }
    FilterGeaendert();
  });
  connect(FBtnAlle, &QPushButton::clicked, this, [this] {
    FBtnAlle->setChecked(true);
    FilterGeaendert();
  });
  connect(FCbMitarbeiter, &QComboBox::currentIndexChanged, this, [this](int) {
    if (FStumm)
      return;
    FBtnAlle->setChecked(true);
    FilterGeaendert();
  });
  connect(FBtnListe, &QPushButton::clicked, this, [this] {
    FBtnListe->setChecked(true);
    ListeZeigen();
  });
  connect(FBtnBoard, &QPushButton::clicked, this, [this] {
    FBtnBoard->setChecked(true);
    BoardZeigen();
  });
  connect(FBtnNeu, &QPushButton::clicked, this, [this] {
    if (ERPCrmChanceNeu(QString(), QString(), FPhasen.isEmpty() ? QString() : FPhasen.first().Code))
      Laden();
  });
  // The first item moves the index from -1 to 0 and so fires currentIndexChanged; unmuted, that
  // would check Alle and undo the Meine preset above.
  FStumm = true;
  FCbMitarbeiter->addItem(ERPText(QStringLiteral("(alle Mitarbeiter)")));
  FStumm = false;
  // Comes after the widgets are built because it writes to the tool bar, the status line and the
  // board.
  ERPThemeAnwenden(ERPThemePalette());
  SummenAktualisieren();
}

TERPCrmPipeline::~TERPCrmPipeline() = default;

void TERPCrmPipeline::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  auto *leiste = static_cast<TCrmPipelineLeiste *>(FLeiste);
  leiste->Fuellung = APalette.Sekundaer;
  leiste->Linie = APalette.Linie;
  leiste->update();
  QPalette p = FLblSumme->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.Text));
  FLblSumme->setPalette(p);
  FKanban->ERPThemeAnwenden(APalette);
}

// isVisibleTo asks whether the list would show if the pipeline itself were shown, so the answer
// holds while the pipeline is hidden, where isVisible would say false.
TFrameERPModul *TERPCrmPipeline::AktiverModulFrame() const { return FListeHuelle->isVisibleTo(this) ? FListe : nullptr; }

// Meine wins over the combo box. Entry 0 there means all employees, so entry 2 stands for
// FMitarbeiter[1]; an empty result means no filter.
QString TERPCrmPipeline::OwnerFilter() const
{
  if (FBtnMeine->isChecked())
    return ERPAnmeldename;
  const int i = FCbMitarbeiter->currentIndex();
  return i > 0 && i - 1 < FMitarbeiter.size() ? FMitarbeiter[i - 1] : QString();
}

TERPCrmPipeline::TChance TERPCrmPipeline::ChanceAus(const TERPDatensatz &ASatz)
{
  const auto z = [&](const char *ASpalte) { return ERPCrmZelle(kPipelineModul, ASatz, QLatin1String(ASpalte)); };
  TChance c;
  c.Id = ASatz.Id;
  c.Nummer = z("opportunity_number");
  c.Titel = z("title");
  c.PartnerTyp = z("partner_type");
  c.PartnerNr = z("partner_number");
  c.PartnerName = z("partner_name");
  c.Phase = z("stage_code");
  c.Owner = z("owner_login");
  // Lowered here because later checks compare the status with "offen" exactly, while stage and
  // owner are compared without regard to case.
  c.Status = z("status").toLower();
  c.Wahrscheinlichkeit = ERPCrmZahl(z("probability"));
  c.Betrag = ERPCrmZahl(z("expected_revenue"));
  c.Abschluss = ERPCrmDatum(z("expected_close_date"));
  // A value that is not finite has to go before the cast to int, which is undefined for it. So 2.6
  // and 7 become 3, while -1 and NaN become 0.
  const double prio = std::round(ERPCrmZahl(z("priority")));
  c.Prioritaet = int(std::clamp(std::isfinite(prio) ? prio : 0.0, 0.0, 3.0));
  return c;
}

// FChancen is emptied first, so without a login or after a failed read the board shows no stale
// cards, while the stages loaded last stay as columns. An exception is reported and the rebuild
// still runs.
void TERPCrmPipeline::Laden()
{
  FChancen.clear();
  if (ERPCrmAngemeldet()) {
    QSet<QString> owner;
    try {
      FPhasen = ERPCrmPhasenLaden();
      const TERPDatensaetze zeilen = ERPCrmQuelle(kPipelineModul)->Alle(3000);
      // Closed opportunities stay on the board for 30 days after closing.
      const TDateTime grenze = IncHour(ERPCrmJetzt(), -720);
      for (const TERPDatensatz &z : zeilen) {
        const TChance c = ChanceAus(z);
        // Owners are collected before old closed rows are skipped, so an employee whose
        // opportunities are all long closed can still be picked. Lower case makes "AB" and "ab"
        // one entry.
        if (!c.Owner.trimmed().isEmpty())
          owner.insert(c.Owner.trimmed().toLower());
        if (!c.Status.isEmpty() && c.Status != QLatin1String("offen")) {
          // A closing time below 1 counts as missing, and such a row stays on the board whatever
          // its age.
          const TDateTime zu = ERPCrmUtcLokal(ERPCrmZelle(kPipelineModul, z, QStringLiteral("closed_at_utc")));
          if (zu >= 1 && zu < grenze)
            continue;
        }
        FChancen << c;
      }
    } catch (const std::exception &e) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Pipeline laden")), e);
    }
    // The choice must be read before FMitarbeiter is replaced, since OwnerFilter goes through that
    // list. It is selected again if the employee still occurs; otherwise entry 0 stays, which
    // means all. FStumm keeps the refill from checking Alle on its own.
    const QString vorher = FCbMitarbeiter->currentIndex() > 0 ? OwnerFilter() : QString();
    FStumm = true;
    FMitarbeiter = owner.values();
    std::sort(FMitarbeiter.begin(), FMitarbeiter.end());
    FCbMitarbeiter->clear();
    FCbMitarbeiter->addItem(ERPText(QStringLiteral("(alle Mitarbeiter)")));
    FCbMitarbeiter->addItems(FMitarbeiter);
    FCbMitarbeiter->setCurrentIndex(0);
    const int i = int(FMitarbeiter.indexOf(vorher.toLower()));
    if (!vorher.isEmpty() && i >= 0)
      FCbMitarbeiter->setCurrentIndex(i + 1);
    FStumm = false;
  }
  BoardAufbauen();
  if (FListeHuelle->isVisibleTo(this))
    ListeZeigen();
}

// Rebuilds columns and cards from FChancen without asking the server, so a change of filter needs
// no reload. The totals come last because their count is read back from the cards on the board.
void TERPCrmPipeline::BoardAufbauen()
{
  QVector<TKivERPKanbanSpalte> spalten;
  for (const TERPCrmPhase &p : FPhasen)
    spalten << TKivERPKanbanSpalte{p.Code, p.Name, p.Farbe, {}, {}};
  const QString filter = OwnerFilter();
  const TDateTime heute = DateOf(ERPCrmJetzt());
  QVector<TKivERPKanbanKarte> karten;
  for (const TChance &c : FChancen) {
    if (!filter.isEmpty() && c.Owner.compare(filter, Qt::CaseInsensitive) != 0)
      continue;
    TKivERPKanbanKarte k;
    k.Id = c.Id;
    k.SpalteKey = c.Phase;
    k.Titel = c.Titel.isEmpty() ? c.Nummer : c.Titel;
    k.Untertitel = c.PartnerName.isEmpty() ? c.PartnerNr : c.PartnerName;
    k.BetragText = ERPCrmBetrag(c.Betrag, false);
    k.Sterne = c.Prioritaet;
    k.Initialen = ERPCrmInitialen(c.Owner);
    if (c.Abschluss >= 1)
      k.FaelligText = FormatDateTime(QStringLiteral("dd.mm.yyyy"), c.Abschluss);
    // A deal due today is not yet overdue, and one without a date or already closed is not marked
    // at all.
    k.Ueberfaellig = c.Abschluss >= 1 && DateOf(c.Abschluss) < heute && (c.Status.isEmpty() || c.Status == QLatin1String("offen"));
    k.Verweis = c.Nummer;
    karten << k;
  }
  FKanban->SetSpalten(spalten);
  FKanban->SetKarten(karten);
  SummenAktualisieren();
}

// Sums run over FChancen with the same owner filter as the cards. Each amount is weighted by its
// own probability: 10000 at 50 % and 4000 at 25 % give 14000, weighted 6000. The percentage in the
// column text is the stage's own and does not enter the sum.
void TERPCrmPipeline::SummenAktualisieren()
{
  const QString filter = OwnerFilter();
  int anzahl = 0;
  double summe = 0, gewichtet = 0;
  for (const TERPCrmPhase &p : FPhasen) {
    double s = 0, g = 0;
    for (const TChance &c : FChancen)
      if (c.Phase.compare(p.Code, Qt::CaseInsensitive) == 0 && (filter.isEmpty() || c.Owner.compare(filter, Qt::CaseInsensitive) == 0)) {
        s += c.Betrag;
        g += c.Betrag * c.Wahrscheinlichkeit / 100.0;
      }
    FKanban->SpalteTexte(p.Code, ERPCrmBetrag(s, false),
                         ERPTextFmt(QStringLiteral("gewichtet %s  %s  %s %%"),
                                    {ERPCrmBetrag(g, false), QStringLiteral("·"), FormatFloat(QStringLiteral("0"), p.Wahrscheinlichkeit)}));
    // Won and lost stages get their column texts but stay out of the line of open opportunities.
    if (!p.Gewonnen && !p.Verloren) {
      anzahl += FKanban->AnzahlInSpalte(p.Code);
      summe += s;
      gewichtet += g;
    }
  }
  FLblSumme->setText(ERPTextFmt(QStringLiteral("%d offene Chancen  %s  %s  %s  gewichtet %s"),
                                {anzahl, QStringLiteral("·"), ERPCrmBetrag(summe, false), QStringLiteral("·"), ERPCrmBetrag(gewichtet, false)}));
}

int TERPCrmPipeline::ChanceIndex(const QString &AId) const
{
  for (int i = 0; i < FChancen.size(); ++i)
    if (FChancen[i].Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Fills ACode and returns true only when the dialog was accepted with a reason that has a code.
// codes runs parallel to the combo box, so the selected index finds the code. When no reasons
// could be read, the index is -1 and the answer is false.
bool TERPCrmPipeline::VerlustgrundFragen(const TChance &AChance, QString &ACode)
{
  QDialog d(this);
  d.setWindowTitle(ERPText(QStringLiteral("Chance verloren")));
  DialogFormVorbereiten(&d);
  d.resize(460, 210);
  d.setFixedSize(460, 210);
  auto *l = new QVBoxLayout(&d);
  auto *text = new QLabel(ERPTextFmt(QStringLiteral("Warum wurde die Chance \"%s\" verloren?"), {AChance.Titel}), &d);
  text->setWordWrap(true);
  l->addWidget(text);
  auto *combo = new QComboBox(&d);
  combo->setObjectName(QStringLiteral("cbVerlustgrund"));
  l->addWidget(combo);
  l->addStretch(1);
  QWidget *leiste = DialogKnopfleiste(&d);
  DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false)->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Übernehmen")), QDialog::Accepted, 110, false)->setDefault(true);
  KnopfleisteAnordnen(leiste);
  QStringList codes;
  try {
    const QString modul = QStringLiteral("crm_verlustgruende");
    for (const TERPDatensatz &z : ERPCrmQuelle(modul)->Alle(200)) {
      combo->addItem(ERPCrmZelle(modul, z, QStringLiteral("name")));
      codes << ERPCrmZelle(modul, z, QStringLiteral("code"));
    }
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Verlustgründe laden")), e);
  }
  if (combo->count() > 0)
    combo->setCurrentIndex(0);
  ThemeAnwenden(&d);
  const int r = ERPCrmVerlustgrundAntwort ? ERPCrmVerlustgrundAntwort(d) : d.exec();
  const int i = combo->currentIndex();
  // An entry joins the combo box before its code joins codes, so a read that fails in between
  // leaves one entry too many; the size check turns it down.
  if (r != QDialog::Accepted || i < 0 || i >= codes.size() || codes[i].trimmed().isEmpty())
    return false;
  ACode = codes[i].trimmed();
  return true;
}

// Asks for a reason if needed, sends the change and only then updates the row, so after a
// cancelled question or a failed call the old stage remains. Redrawing the board is left to the
// caller.
bool TERPCrmPipeline::PhaseAendern(int AIndex, const QString &APhase)
{
  if (AIndex < 0 || AIndex >= FChancen.size())
    return false;
  const int p = ERPCrmPhaseIndex(FPhasen, APhase);
  QString grund;
  if (p >= 0 && FPhasen[p].Verloren && !VerlustgrundFragen(FChancen[AIndex], grund))
    return false;
  try {
    const QString antwort = ERPCrmDienst()->ChancePhase(FChancen[AIndex].Nummer, APhase, grund);
    TChance &c = FChancen[AIndex];
    // The requested stage is the fallback: fields present in the answer replace the row's values,
    // and fields it lacks leave them alone.
    c.Phase = APhase;
    const std::optional<TJson> j = ERPCrmJsonLesen(antwort);
    if (j && j->is_object()) {
      if (j->contains("stage_code"))
        c.Phase = ERPCrmJsonText(*j, "stage_code");
      if (j->contains("status"))
        c.Status = ERPCrmJsonText(*j, "status").toLower();
      if (j->contains("probability"))
        c.Wahrscheinlichkeit = ERPCrmJsonZahl(*j, "probability");
    }
    return true;
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Phase ändern")), e);
    return false;
  }
}

// Answers the board through AAllow: false for an unknown card, a cancelled reason or a failed
// call. If the answer names another stage than the one dropped on, the card is moved there.
void TERPCrmPipeline::KarteBewegt(const QString &AId, const QString &AToKey, bool &AAllow)
{
  const int i = ChanceIndex(AId);
  AAllow = i >= 0 && PhaseAendern(i, AToKey);
  if (AAllow && FChancen[i].Phase.compare(AToKey, Qt::CaseInsensitive) != 0)
    FKanban->KarteVerschieben(AId, FChancen[i].Phase);
  SummenAktualisieren();
}

void TERPCrmPipeline::MenuOeffnen(const QString &AId, const QPoint &APos)
{
  // popup returns at once, so the card's id has to be kept for the action that runs later.
  FMenuId = AId;
  FMenu->popup(APos);
}

// Takes the first stage flagged as won or lost and stops there, even if the change fails; with no
// such stage nothing happens. Unlike a drag, the board has not moved the card itself, so it is
// rebuilt.
void TERPCrmPipeline::Markieren(bool AGewonnen)
{
  const int i = ChanceIndex(FMenuId);
  for (const TERPCrmPhase &p : FPhasen)
    if (AGewonnen ? p.Gewonnen : p.Verloren) {
      if (i >= 0 && PhaseAendern(i, p.Code))
        BoardAufbauen();
      return;
    }
}

void TERPCrmPipeline::FilterGeaendert()
{
  BoardAufbauen();
  if (FListeHuelle->isVisibleTo(this))
    ListeZeigen();
}

void TERPCrmPipeline::ListeZeigen()
{
  FKanban->hide();
  FListeHuelle->show();
  const QString filter = OwnerFilter();
  // The owner filter is fixed when the frame is built, so another owner needs a new frame, and
  // whatever was open in the old one goes with it.
  if (FListe && FListeFilter.compare(filter, Qt::CaseInsensitive) != 0) {
    delete FListe;
    FListe = nullptr;
  }
  if (!FListe) {
    TERPModulDef def;
    if (!ERPModulSuchen(kPipelineModul, def))
      return;
    FListe = new TFrameERPModul(FListeHuelle);
    FListeHuelle->layout()->addWidget(FListe);
    FListe->OnViewChanged = [this](QObject *) {
      if (OnViewChanged)
        OnViewChanged(this);
    };
    if (!filter.isEmpty())
      FListe->SetFestfilter(QStringLiteral("owner_login"), filter);
    FListeFilter = filter;
    try {
      FListe->Init(def);
    } catch (const std::exception &e) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Chancen")), e);
    }
    ThemeAnwenden(FListe);
  } else if (!FListe->ImDetail()) {
    // Reached only outside the detail view, so an open record is left alone.
    FListe->ListeNeuLaden();
  }
  if (OnViewChanged)
    OnViewChanged(this);
}

void TERPCrmPipeline::BoardZeigen()
{
  FListeHuelle->hide();
  FKanban->show();
  BoardAufbauen();
  if (OnViewChanged)
    OnViewChanged(this);
}
