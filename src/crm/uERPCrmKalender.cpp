/*
 * Shows one week of CRM activities under a bar with navigation and a check box for all employees.
 * FWoche, the start of the shown week, is the shared state: WocheSetzen changes it, then Laden
 * requests that week, turns the JSON answer into entries and hands them to the week control.
 * Opening an entry or double-clicking a free slot goes to the shared CRM dialogs, and the week is
 * loaded again when they report success.
 */
#include "crm/uERPCrmKalender.h"

#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmDaten.h"
#include "platform/rtl/SysUtils.h"

#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include <nlohmann/json.hpp>

// Returns false only when the text is not readable JSON or not an array. Elements that are no
// objects are skipped, and entries are appended, so the caller must pass an empty list to get just
// this answer. AAlle adds the owner's login to the subtitle.
bool ERPCrmKalenderLesen(const QString &AJson, bool AAlle, TKivERPKalenderEintraege &AEintraege)
{
  const std::optional<TJson> j = ERPCrmJsonLesen(AJson);
  if (!j || !j->is_array())
    return false;
  for (const TJson &o : *j) {
    if (!o.is_object())
      continue;
    // The kind supplies the fallback name and colour for records that bring none of their own.
    const TERPCrmArt t = ERPCrmArt(ERPCrmJsonText(o, "kind"));
    TKivERPKalenderEintrag e;
    e.Id = e.RefId = ERPCrmJsonText(o, "id");
    e.Modul = QStringLiteral("crm_aktivitaeten");
    e.Titel = ERPCrmJsonText(o, "subject");
    if (e.Titel.isEmpty())
      e.Titel = ERPCrmJsonText(o, "activity_number");
    e.Untertitel = ERPCrmJsonText(o, "kind_name");
    if (e.Untertitel.isEmpty())
      e.Untertitel = t.Name;
    QString partner = ERPCrmJsonText(o, "partner_name");
    if (partner.isEmpty())
      partner = ERPCrmJsonText(o, "partner_number");
    if (!partner.isEmpty())
      e.Untertitel += QStringLiteral("  –  ") + partner;
    if (AAlle)
      e.Untertitel += QStringLiteral("  (") + ERPCrmJsonText(o, "owner_login") + QLatin1Char(')');
    e.Farbe = ERPCrmFarbe(ERPCrmJsonText(o, "color"), t.Farbe);
    e.Erledigt = ERPCrmJsonInt(o, "done") == 1;
    e.Ueberfaellig = ERPCrmJsonInt(o, "ueberfaellig") == 1;
    e.Beginn = ERPCrmZeitLokal(ERPCrmJsonText(o, "start_utc"));
    e.Ende = ERPCrmZeitLokal(ERPCrmJsonText(o, "end_utc"));
    // A start below 1 counts as missing. The entry then becomes an all-day one on its due date,
    // with the time cut off and any end dropped: a due value of 45000.75 (18:00) gives 45000.0.
    // Without a usable due date either, the record is left out.
    if (e.Beginn < 1) {
      e.Beginn = std::floor(ERPCrmZeitLokal(ERPCrmJsonText(o, "due_at_utc")));
      e.Ende = 0;
      e.Ganztag = true;
      if (e.Beginn < 1)
        continue;
    }
    AEintraege << e;
  }
  return true;
}

TERPCrmKalender::TERPCrmKalender(QWidget *AOwner) : QWidget(AOwner)
{
  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);
  FKopf = new QWidget(this);
  // 44 high, 12 inside at either end; the buttons keep 6 above and below, the check box 10.
  FKopf->setFixedHeight(44);
  auto *k = new QHBoxLayout(FKopf);
  k->setContentsMargins(12, 6, 12, 6);
  k->setSpacing(6);
  FBtnZurueck = new QPushButton(QStringLiteral("<"), FKopf);
  FBtnZurueck->setFixedWidth(36);
  FBtnHeute = new QPushButton(ERPText(QStringLiteral("Heute")), FKopf);
  FBtnHeute->setFixedWidth(80);
  FBtnVor = new QPushButton(QStringLiteral(">"), FKopf);
  FBtnVor->setFixedWidth(36);
  FTitel = new QLabel(FKopf);
  QFont f = FTitel->font();
  f.setBold(true);
  f.setPixelSize(16);
  FTitel->setFont(f);
  FTitel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  FAlle = new QCheckBox(ERPText(QStringLiteral("Alle Mitarbeiter")), FKopf);
  FAlle->setFixedWidth(160);
  FAlle->setFixedHeight(24);
  for (QPushButton *b : {FBtnZurueck, FBtnHeute, FBtnVor})
    b->setFixedHeight(32);
  k->addWidget(FBtnZurueck);
  k->addWidget(FBtnHeute);
  k->addWidget(FBtnVor);
  // The title keeps 12 of its own beyond the 6 that follow the last button.
  k->addSpacing(12);
  k->addWidget(FTitel, 1);
  k->addWidget(FAlle);
  haupt->addWidget(FKopf);
  FKalender = new TKivERPWochenkalender(this);
  auto *rand = new QVBoxLayout();
  rand->setContentsMargins(8, 0, 8, 8);
  rand->addWidget(FKalender);
  haupt->addLayout(rand, 1);
  FKalender->OnEntryClick = [this](QObject *, const TKivERPKalenderEintrag &E) { EintragOeffnen(E); };
  FKalender->OnEntryDblClick = [this](QObject *, const TKivERPKalenderEintrag &E) { EintragOeffnen(E); };
  FKalender->OnSlotDblClick = [this](QObject *, TDateTime AZeit) { TerminNeu(AZeit); };
  // The week must be set before loading, because Laden takes its range from FWoche.
  connect(FBtnZurueck, &QPushButton::clicked, this, [this] {
    WocheSetzen(IncDay(FWoche, -7));
    Laden();
  });
  connect(FBtnVor, &QPushButton::clicked, this, [this] {
    WocheSetzen(IncDay(FWoche, 7));
    Laden();
  });
  connect(FBtnHeute, &QPushButton::clicked, this, [this] {
    WocheSetzen(ERPCrmJetzt());
    Laden();
    FKalender->ZumArbeitsbeginn();
  });
  // The box affects both the request and the subtitles, so a toggle needs a fresh load.
  connect(FAlle, &QCheckBox::toggled, this, [this] { Laden(); });
  // Needs the title and the week control built above. No data is requested here; entries appear
  // with the first call of Laden.
  WocheSetzen(ERPCrmJetzt());
  ERPThemeAnwenden(ERPThemePalette());
}

void TERPCrmKalender::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  QPalette p = FTitel->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.Text));
  FTitel->setPalette(p);
  FKalender->ERPThemeAnwenden(APalette);
}

// Accepts any moment of the wanted week and reduces it to the week's start. The number follows ISO
// weeks, so a Monday on 30 December can already show KW 1.
void TERPCrmKalender::WocheSetzen(TDateTime ADatum)
{
  FWoche = TKivERPWochenkalender::WochenAnfang(ADatum);
  FKalender->SetWochenStart(FWoche);
  const QDate montag = DateTimeToQDateTime(FWoche, false).date();
  FTitel->setText(ERPTextFmt(QStringLiteral("KW %d  %s  %s - %s"),
                             {montag.weekNumber(), QStringLiteral("–"), FormatDateTime(QStringLiteral("dd.mm.yyyy"), FWoche),
                              FormatDateTime(QStringLiteral("dd.mm.yyyy"), IncDay(FWoche, 6))}));
}

// When nobody is signed in, the week is emptied without a request. After an exception the error is
// shown and the still empty list replaces the old entries, so the previous week's never stay under
// the new title.
void TERPCrmKalender::Laden()
{
  if (!ERPCrmAngemeldet()) {
    FKalender->Leeren();
    return;
  }
  TKivERPKalenderEintraege eintraege;
  try {
    // The upper bound is the start of the next week, seven days on, whereas the title ends at day
    // six.
    const QString antwort = ERPCrmDienst()->Kalender(FAlle->isChecked() ? QStringLiteral("*") : QString(),
                                                     FormatDateTime(QStringLiteral("yyyy-mm-dd"), FWoche),
                                                     FormatDateTime(QStringLiteral("yyyy-mm-dd"), IncDay(FWoche, 7)));
    ERPCrmKalenderLesen(antwort, FAlle->isChecked(), eintraege);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Kalender")), e);
  }
  FKalender->SetEntries(eintraege);
}

// An entry without RefId opens nothing, as the check comes before the call.
void TERPCrmKalender::EintragOeffnen(const TKivERPKalenderEintrag &AEintrag)
{
  if (!AEintrag.RefId.isEmpty() && ERPCrmDatensatzOeffnen(AEintrag.Modul, AEintrag.RefId))
    Laden();
}

void TERPCrmKalender::TerminNeu(TDateTime AZeit)
{
  if (ERPCrmAktivitaetNeu(QStringLiteral("termin"), QString(), QString(), AZeit))
    Laden();
}
