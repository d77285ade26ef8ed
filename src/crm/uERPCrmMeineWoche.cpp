/*
 * Builds the CRM start page once in the constructor and fills it in Laden from three separate
 * reads: the follow-up answer, the signed-in user's opportunities and, where the inbox may be
 * seen, the recently assigned mails. Each read has its own try block, so one that fails shows its
 * error and the others still run. Every row becomes a timeline entry carrying Modul, RefId and
 * LinkWert, and the click handlers work from these fields alone. The tile figures are by-products
 * of the same loops, so they agree with the lists below them.
 */
#include "crm/uERPCrmMeineWoche.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmDaten.h"
#include "mask/kivERP.Kachel.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

// Heading and empty text by column index. The same index addresses FSpalte, FSpaltenTitel and
// FListen, and Laden relies on it, so a change of order here needs the matching change there.
const char *const kWocheSpalten[4][2] = {{"Fällig und überfällig", "Keine fälligen Wiedervorlagen."},
                                         {"Heutige Termine", "Heute keine Termine."},
                                         {"Meine offenen Chancen", "Keine offenen Chancen."},
                                         {"Zuletzt zugeordnete E-Mails", "Keine zugeordneten E-Mails."}};

// AGroesse is in pixels and rounded, with 1 as the lower limit because QFont takes no pixel size
// of zero or below.
QLabel *WocheLabel(QWidget *AOwner, qreal AGroesse)
{
  auto *l = new QLabel(AOwner);
  QFont f = l->font();
  f.setPixelSize(std::max(1, int(std::lround(AGroesse))));
  f.setBold(true);
  l->setFont(f);
  return l;
}

// The long day name in the user interface's language.
QString WocheTag(TDateTime ADatum)
{
  // A language other than en, es or fr falls back to German. Only the day name follows the
  // language; the date is dd.MM.yyyy throughout.
  const QString sprache = ERPAktuelleSprache().toLower();
  const QLocale l(sprache == QLatin1String("en")   ? QLocale::English
                  : sprache == QLatin1String("es") ? QLocale::Spanish
                  : sprache == QLatin1String("fr") ? QLocale::French
                                                   : QLocale::German);
  const QDate d = DateTimeToQDateTime(ADatum, false).date();
  return l.dayName(d.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") + d.toString(QStringLiteral("dd.MM.yyyy"));
}

// Packs type and number into one string, for example "K|1001", which LinkGeklickt splits again at
// the first bar.
QString WocheLinkWert(const TJson &AObjekt)
{
  return ERPCrmJsonText(AObjekt, "partner_type") + QLatin1Char('|') + ERPCrmJsonText(AObjekt, "partner_number");
}

// The number stands in for a missing name, so the link still has a text to click.
QString WocheLink(const TJson &AObjekt)
{
  const QString n = ERPCrmJsonText(AObjekt, "partner_name");
  return n.isEmpty() ? ERPCrmJsonText(AObjekt, "partner_number") : n;
}

} // namespace

TERPCrmMeineWoche::TERPCrmMeineWoche(QWidget *AOwner) : QWidget(AOwner)
{
  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(12, 8, 12, 8);
  haupt->setSpacing(8);
  FKopf = new QWidget(this);
  FKopf->setFixedHeight(44);
  auto *kl = new QVBoxLayout(FKopf);
  kl->setContentsMargins(0, 0, 0, 0);
  FTitel = WocheLabel(FKopf, 20);
  kl->addWidget(FTitel);
  haupt->addWidget(FKopf);
  FKachelZeile = new QWidget(this);
  FKachelZeile->setFixedHeight(104);
  // The tiles sit in no layout; eventFilter positions them whenever this row is resized, so
  // without the filter they would stay unplaced.
  FKachelZeile->installEventFilter(this);
  haupt->addWidget(FKachelZeile);
  // Title, subtitle and glyph name come first in each row. An empty subtitle is not set here; tile
  // 3 gets its subtitle from Laden, as the sum of the amounts.
  const char *const titel[5][4] = {{"Überfällig", "Wiedervorlagen", "warning", ""},
                                    {"Heute fällig", "Wiedervorlagen", "clock_alarm", ""},
                                    {"Termine heute", "Kalender", "calendar_ltr", ""},
                                    {"Offene Chancen", "", "lightbulb", ""},
                                    {"Pipeline gewichtet", "Summe Betrag × Wahrscheinlichkeit", "arrow_trending_lines", ""}};
  const QRgb farben[5] = {0xFF6B7B8C, 0xFFEF6C00, 0xFF1565C0, 0xFF2E7D32, 0xFF3949AB};
  for (int i = 0; i < 5; ++i) {
    FKacheln[i] = new TKivERPKachel(FKachelZeile);
    FKacheln[i]->SetTitel(ERPText(QString::fromUtf8(titel[i][0])));
    if (*titel[i][1])
      FKacheln[i]->SetUntertitel(ERPText(QString::fromUtf8(titel[i][1])));
    FKacheln[i]->SetFarbe(farben[i]);
    FKacheln[i]->SetWertSchriftgroesse(22);
    FKacheln[i]->SetTitelSchriftgroesse(12);
    FKacheln[i]->SetGlyph(ERPCrmGlyphBild(QLatin1String(titel[i][2]), 28));
    // Mouse events pass through to the row behind, so the tiles only display and never react to a
    // click.
    FKacheln[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    FKacheln[i]->SetWert(QStringLiteral("0"));
  }
  FSpalten = new QWidget(this);
  FSpalten->installEventFilter(this);
  haupt->addWidget(FSpalten, 1);
  for (int i = 0; i < 4; ++i) {
    FSpalte[i] = new QWidget(FSpalten);
    auto *l = new QVBoxLayout(FSpalte[i]);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    FSpaltenTitel[i] = WocheLabel(FSpalte[i], 14);
    FSpaltenTitel[i]->setFixedHeight(30);
    FSpaltenTitel[i]->setText(ERPText(QString::fromUtf8(kWocheSpalten[i][0])));
    FListen[i] = new TKivERPZeitstrahl(FSpalte[i]);
    FListen[i]->SetLeerText(ERPText(QString::fromUtf8(kWocheSpalten[i][1])));
    // The handlers capture this. The lists are descendants of this widget and are deleted with it.
    FListen[i]->OnEntryClick = [this](QObject *, const TKivERPZeitstrahlEintrag &E) { EintragGeklickt(E); };
    FListen[i]->OnLinkClick = [this](QObject *, const TKivERPZeitstrahlEintrag &E) { LinkGeklickt(E); };
    l->addWidget(FSpaltenTitel[i]);
    l->addWidget(FListen[i], 1);
  }
  // Must stay last, because it uses the title, the column titles and the lists.
  ERPThemeAnwenden(ERPThemePalette());
}

void TERPCrmMeineWoche::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  // The tiles are left out: their colours come from the constructor and Laden, not from the theme.
  FPalette = APalette;
  QPalette p = FTitel->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.Text));
  FTitel->setPalette(p);
  for (int i = 0; i < 4; ++i) {
    FSpaltenTitel[i]->setPalette(p);
    FListen[i]->ERPThemeAnwenden(APalette);
  }
}

bool TERPCrmMeineWoche::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AEvent->type() == QEvent::Resize) {
    if (AObject == FKachelZeile) {
      // The 48 are four gaps of 12 between five tiles. A row 1048 wide gives tiles of 200 at 0,
      // 212, 424, 636 and 848. Below 548 the minimum of 100 applies and the row cuts off the tiles
      // at its right edge.
      const int w = std::max(100, (FKachelZeile->width() - 48) / 5);
      for (int i = 0; i < 5; ++i)
        FKacheln[i]->setGeometry(i * (w + 12), 0, w, FKachelZeile->height());
    } else if (AObject == FSpalten) {
      // Three gaps of 12 make 36: a width of 1236 gives four columns of 300 at 0, 312, 624 and
      // 936. The division drops a remainder of up to three pixels, which stays free on the right.
      const int w = (FSpalten->width() - 36) / 4;
      for (int i = 0; i < 4; ++i)
        FSpalte[i]->setGeometry(i * (w + 12), 0, w, FSpalten->height());
    }
  }
  // The resize is only observed and passed on, so the watched widgets still handle it themselves.
  return QWidget::eventFilter(AObject, AEvent);
}

bool TERPCrmMeineWoche::WiedervorlageEintrag(const TJson &AObjekt, TDateTime AHeute, TKivERPZeitstrahlEintrag &E)
{
  const TERPCrmArt t = ERPCrmArt(ERPCrmJsonText(AObjekt, "kind"));
  // Starts from an empty entry, so nothing from an earlier use of the caller's variable survives.
  // Name and glyph from the answer then take precedence over those of the activity kind.
  E = TKivERPZeitstrahlEintrag();
  E.Id = E.RefId = ERPCrmJsonText(AObjekt, "id");
  E.Modul = QStringLiteral("crm_aktivitaeten");
  E.Art = t.Code;
  E.ArtName = ERPCrmJsonText(AObjekt, "kind_name");
  if (E.ArtName.isEmpty())
    E.ArtName = t.Name;
  E.Glyph = ERPCrmJsonText(AObjekt, "glyph");
  if (E.Glyph.isEmpty())
    E.Glyph = t.Glyph;
  E.Farbe = ERPCrmFarbe(ERPCrmJsonText(AObjekt, "color"), t.Farbe);
  E.Titel = ERPCrmJsonText(AObjekt, "subject");
  if (E.Titel.isEmpty())
    E.Titel = ERPCrmJsonText(AObjekt, "activity_number");
  E.Link = WocheLink(AObjekt);
  E.LinkWert = WocheLinkWert(AObjekt);
  E.IstAufgabe = true;
  // Overdue is taken from the answer's flag and not worked out from the due time.
  E.Ueberfaellig = ERPCrmJsonInt(AObjekt, "ueberfaellig") == 1;
  const TDateTime start = ERPCrmZeitLokal(ERPCrmJsonText(AObjekt, "start_utc"));
  const TDateTime faellig = ERPCrmZeitLokal(ERPCrmJsonText(AObjekt, "due_at_utc"));
  // A value below 1 counts as no time. Only the calendar day is compared: a start today at 14:00
  // makes an appointment even if the due time was yesterday, while a start tomorrow leaves the
  // entry in column 0.
  if (start >= 1 && DateOf(start) == DateOf(AHeute)) {
    E.Zeitpunkt = start;
    E.Autor = ERPCrmJsonText(AObjekt, "phone");
    return true;
  }
  // The due time comes first; the start is used only when there is none.
  E.Zeitpunkt = faellig >= 1 ? faellig : start;
  return false;
}

void TERPCrmMeineWoche::Laden()
{
  // Read once, so the title, the test for today's appointments and the overdue test all use the
  // same moment.
  const TDateTime jetzt = ERPCrmJetzt();
  FTitel->setText(ERPTextFmt(QStringLiteral("Meine Woche  %s  %s"), {QStringLiteral("–"), WocheTag(jetzt)}));
  // Without a sign-in only the title changes; lists and tiles keep what they showed before.
  if (!ERPCrmAngemeldet())
    return;
  // Collected locally and handed over after each try block, so a read that breaks off halfway
  // still shows the entries gathered up to then.
  TKivERPZeitstrahlEintraege faellig, termine, chancen, mails;
  int ueberfaellig = 0, heuteFaellig = 0;
  try {
    const std::optional<TJson> j = ERPCrmJsonLesen(ERPCrmDienst()->Wiedervorlagen(QString()));
    if (j && j->is_array())
      for (const TJson &o : *j) {
        if (!o.is_object())
          continue;
        TKivERPZeitstrahlEintrag e;
        if (WiedervorlageEintrag(o, jetzt, e)) {
          termine << e;
        } else {
          faellig << e;
          // Appointments are counted in neither figure; their tile uses the size of the list. An
          // entry without the overdue flag counts as due today.
          ++(e.Ueberfaellig ? ueberfaellig : heuteFaellig);
        }
      }
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Wiedervorlagen laden")), e);
  }
  FListen[0]->SetEntries(faellig, false);
  FListen[1]->SetEntries(termine, false);

  double summe = 0, gewichtet = 0;
  try {
    // Inside the try block, so a failure to load the stages is reported as a failure to load the
    // opportunities.
    const TERPCrmPhasen phasen = ERPCrmPhasenLaden();
    auto q = ERPCrmQuelle(QStringLiteral("crm_chancen"));
    q->SetzeFilter(QStringLiteral("owner_login"), ERPAnmeldename);
    const QString modul = QStringLiteral("crm_chancen");
    const TERPCrmArt typ = ERPCrmArt(QStringLiteral("chance"));
    for (const TERPDatensatz &z : q->Alle(500)) {
      const auto zelle = [&](const char *AName) { return ERPCrmZelle(modul, z, QLatin1String(AName)); };
      // An empty status counts as open, and case and surrounding blanks do not matter; any other
      // status is left out of the list and of both sums.
      const QString status = zelle("status").trimmed().toLower();
      if (!status.isEmpty() && status != QLatin1String("offen"))
        continue;
      TKivERPZeitstrahlEintrag e;
      e.Id = e.RefId = z.Id;
      e.Modul = modul;
      e.Art = QStringLiteral("chance");
      e.Glyph = typ.Glyph;
      // A stage code that is not among the loaded stages gives a negative index; the raw code and
      // the colour of the kind are shown then.
      const int p = ERPCrmPhaseIndex(phasen, zelle("stage_code"));
      e.ArtName = p >= 0 ? phasen[p].Name : zelle("stage_code");
      e.Farbe = p >= 0 ? phasen[p].Farbe : typ.Farbe;
      e.Titel = zelle("title");
      if (e.Titel.isEmpty())
        e.Titel = zelle("opportunity_number");
      const double r = ERPCrmZahl(zelle("expected_revenue")), w = ERPCrmZahl(zelle("probability"));
      e.Autor = ERPCrmBetrag(r, false) + QStringLiteral(" · ") + FormatFloat(QStringLiteral("0"), w) + QStringLiteral(" %");
      e.Link = zelle("partner_name").isEmpty() ? zelle("partner_number") : zelle("partner_name");
      e.LinkWert = zelle("partner_type") + QLatin1Char('|') + zelle("partner_number");
      e.Zeitpunkt = ERPCrmDatum(zelle("expected_close_date"));
      // Whole days are compared, so an opportunity closing today is not overdue yet, and one
      // without a closing date never is.
      e.Ueberfaellig = e.Zeitpunkt >= 1 && DateOf(e.Zeitpunkt) < DateOf(jetzt);
      summe += r;
      // The probability is a percentage: 10000 at 40 adds 4000 here and the full 10000 to summe.
      gewichtet += r * w / 100.0;
      chancen << e;
    }
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Chancen laden")), e);
  }
  // Dated entries come first, earliest at the top, then the undated ones in the order they were
  // read, which the stable sort keeps. Two undated entries compare false both ways, as a strict
  // ordering requires. No date, 5 March, 1 March becomes 1 March, 5 March, no date.
  std::stable_sort(chancen.begin(), chancen.end(), [](const TKivERPZeitstrahlEintrag &A, const TKivERPZeitstrahlEintrag &B) {
    const bool a = A.Zeitpunkt >= 1, b = B.Zeitpunkt >= 1;
    return a != b ? a : (a && A.Zeitpunkt < B.Zeitpunkt);
  });
  FListen[2]->SetEntries(chancen, false);

  // Without this right no request is sent, and the empty list handed over below leaves the column
  // with its empty text.
  if (ERPDarf(QStringLiteral("posteingang"), QStringLiteral("ansehen"))) {
    try {
      const std::optional<TJson> j = ERPCrmJsonLesen(ERPCrmDienst()->ZuletztZugeordnet(30));
      const TERPCrmArt t = ERPCrmArt(QStringLiteral("email"));
      if (j && j->is_array())
        for (const TJson &o : *j) {
          if (!o.is_object())
            continue;
          TKivERPZeitstrahlEintrag e;
          e.Id = e.RefId = ERPCrmJsonText(o, "id");
          e.Modul = QStringLiteral("posteingang");
          e.Art = QStringLiteral("email");
          e.ArtName = t.Name;
          e.Glyph = t.Glyph;
          e.Farbe = t.Farbe;
          e.Titel = ERPCrmJsonText(o, "subject");
          if (e.Titel.isEmpty())
            e.Titel = ERPText(QStringLiteral("(ohne Betreff)"));
          e.Autor = ERPCrmJsonText(o, "from_name");
          if (e.Autor.isEmpty())
            e.Autor = ERPCrmJsonText(o, "from_address");
          e.Text = ERPCrmJsonText(o, "text");
          e.Zeitpunkt = ERPCrmZeitLokal(ERPCrmJsonText(o, "ts_utc"));
          e.Link = WocheLink(o);
          e.LinkWert = WocheLinkWert(o);
          mails << e;
        }
    } catch (const std::exception &e) {
      ERPFehlerZeigen(ERPText(QStringLiteral("E-Mails laden")), e);
    }
  }
  FListen[3]->SetEntries(mails, false);

  FKacheln[0]->SetWert(QString::number(ueberfaellig));
  // Sets the grey of the constructor again when nothing is overdue, since an earlier load may have
  // turned the tile red.
  FKacheln[0]->SetFarbe(ueberfaellig >= 1 ? 0xFFC62828 : 0xFF6B7B8C);
  FKacheln[1]->SetWert(QString::number(heuteFaellig));
  FKacheln[2]->SetWert(QString::number(termine.size()));
  FKacheln[3]->SetWert(QString::number(chancen.size()));
  FKacheln[3]->SetUntertitel(ERPCrmBetrag(summe, false));
  FKacheln[4]->SetWert(ERPCrmBetrag(gewichtet, false));
}

void TERPCrmMeineWoche::EintragGeklickt(const TKivERPZeitstrahlEintrag &AEintrag)
{
  // Reloads everything when the call returns true, because a changed record can move between lists
  // and alter the tiles.
  if (ERPCrmDatensatzOeffnen(AEintrag.Modul, AEintrag.RefId))
    Laden();
}

void TERPCrmMeineWoche::LinkGeklickt(const TKivERPZeitstrahlEintrag &AEintrag)
{
  // Only the first bar separates, so a further one stays part of the number. A value without a bar
  // is ignored.
  const int i = int(AEintrag.LinkWert.indexOf(QLatin1Char('|')));
  if (i >= 0)
    ERPCrmPartnerakteOeffnen(AEintrag.LinkWert.left(i), AEintrag.LinkWert.mid(i + 1));
}
