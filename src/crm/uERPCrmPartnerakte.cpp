/*
 * Shows the record of one business partner: a header with contact data and five figure tiles, a
 * quick-entry form, a filterable timeline and tabs that embed other modules' lists. Laden stores
 * the partner key in FTyp and FNummer, and the header, timeline and section loaders then read it
 * from there. The two reader functions turn the service's JSON into plain structures, so the view
 * itself hardly touches JSON. Entering an activity or converting a prospect leads back to a fresh
 * header and timeline page 0. Sections are built when their tab is first shown and live until a
 * different partner is loaded.
 */
#include "crm/uERPCrmPartnerakte.h"

#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmAuskunft.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmReiter.h"
#include "mask/kivERP.Kachel.h"
#include "platform/gui/ShellOeffnen.h"
#include "platform/rtl/SysUtils.h"
#include "shell/uERPTheme.h"
#include "workspace/uERPModulFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

struct TAkteArt {
  const char *Code, *Caption;
};
// The position ties each entry to FArtKnoepfe[i]. AktuelleArt returns the Code, which ArtGeaendert
// compares and Erfassen hands to the service, so a changed code has to be changed there too.
const TAkteArt kAkteArten[4] = {{"notiz", "Notiz"}, {"anruf", "Anruf"}, {"aufgabe", "Aufgabe"}, {"termin", "Termin"}};

// One timeline filter. Arten holds the kind codes sent to the service; the empty list of "Alle"
// goes out as an empty array.
struct TAkteFilter {
  const char *Caption;
  QStringList Arten;
};
// AIndex is not range-checked; callers pass the index of a filter button, 0 to 5. The table is a
// function-local static, so its string lists are built on the first call and not at program start.
const TAkteFilter &AkteFilter(int AIndex)
{
  // Six entries, matched by the literal 6 in the constructor's and SeiteLaden's loops. Index 0 is
  // the preselected filter and also the fallback when no button is checked.
  static const TAkteFilter f[6] = {{"Alle", {}},
                                   {"Aktivitäten", {"anruf", "termin", "besuch", "notiz", "aufgabe"}},
                                   {"E-Mails", {"email"}},
                                   {"Tickets", {"ticket"}},
                                   {"Belege", {"beleg"}},
                                   {"Chancen", {"chance"}}};
  return f[AIndex];
}

// One tab on the right: Modul is the key given to ERPModulSuchen, Feld the column that pins the
// embedded list to the current partner.
struct TAkteAbschnitt {
  const char *Caption, *Modul, *Feld; // Feld empty: the partner type's number column
};
// The index is shared with the tabs and FFrames, and some callers use it as a literal:
// AbschnittNeuLaden(1) means the activities, AbschnittNeuLaden(2) the chances. Inserting a section
// before those shifts them, so the literals must move along.
const TAkteAbschnitt kAkteAbschnitte[TERPCrmPartnerakte::kAbschnitte] = {
    {"Kontakte", "kontaktadressen", ""},        {"Aktivitäten", "crm_aktivitaeten", "partner_number"},
    {"Chancen", "crm_chancen", "partner_number"}, {"Tickets", "ticket", ""},
    {"Belege", "belege", "address_number"},      {"E-Mails", "posteingang", "partner_number"},
    {"Einwilligungen", "crm_einwilligungen", "partner_number"}};

// A rectangle with a fill and a stroke (on its bottom side only, or all around with a radius).
class TAkteFlaeche : public QWidget {
public:
  TAkteFlaeche(QWidget *AOwner, bool ANurUnten, qreal ARadius) : QWidget(AOwner), FNurUnten(ANurUnten), FRadius(ARadius) {}
  // Plain public fields: changing them repaints nothing, so whoever sets them calls update()
  // afterwards, as ERPThemeAnwenden does.
  QRgb Fuellung = 0xFFFFFFFF, Strich = 0xFFD5DCE5;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (FNurUnten) {
      p.fillRect(rect(), QColor::fromRgba(Fuellung));
      // The stroke is the last pixel row, filled as a rectangle so that antialiasing cannot blur
      // it.
      p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(Strich));
      return;
    }
    p.setPen(QPen(QColor::fromRgba(Strich), 1));
    p.setBrush(QColor::fromRgba(Fuellung));
    // A 1 px pen is centred on the path. Moving the path in by half a pixel puts the stroke on
    // whole pixels: a 100 px wide widget draws from 0.5 to 99.5. Without this, half of the line
    // would fall outside and be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FRadius, FRadius);
  }

private:
  bool FNurUnten;
  qreal FRadius;
};

// Sizes are in pixels and rounded to whole ones, so 12.5 becomes 13. The lower bound of 1 is there
// because Qt does not accept a pixel size of 0 or less.
QLabel *AkteLabel(QWidget *AOwner, qreal AGroesse, bool AFett = false)
{
  auto *l = new QLabel(AOwner);
  QFont f = l->font();
  f.setPixelSize(std::max(1, int(std::lround(AGroesse))));
  f.setBold(AFett);
  l->setFont(f);
  l->setWordWrap(false);
  // The labels show data from the service; as plain text, a name containing angle brackets appears
  // literally and is not read as rich text.
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Changes a copy of the widget's own palette, so the other colour roles stay as they were.
// WindowText is the role a QLabel draws its text with.
void AkteFarbe(QWidget *AWidget, QRgb AFarbe)
{
  QPalette p = AWidget->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AWidget->setPalette(p);
}

QString AkteDatum(TDateTime AWert) { return FormatDateTime(QStringLiteral("dd.mm.yyyy"), AWert); }

} // namespace

// --- readers ------------------------------------------------------------------------------------

bool ERPCrmPartnerakteLesen(const QString &AJson, const QString &ANummer, TERPCrmAkteKopf &AKopf)
{
  // Reset before parsing, so a failed read leaves default values and never those of a partner read
  // earlier into the same structure.
  AKopf = TERPCrmAkteKopf();
  const std::optional<TJson> j = ERPCrmJsonLesen(AJson);
  if (!j || !j->is_object())
    return false;
  AKopf.Name = ERPCrmJsonText(*j, "name");
  // Fallback chain for the name: "name", then "firma", then the number passed in. The name is
  // therefore empty only if that number is empty as well.
  if (AKopf.Name.isEmpty())
    AKopf.Name = ERPCrmJsonText(*j, "firma");
  if (AKopf.Name.isEmpty())
    AKopf.Name = ANummer;
  AKopf.Umgewandelt = ERPCrmJsonText(*j, "umgewandeltInKunde").trimmed();
  AKopf.Telefon = ERPCrmJsonText(*j, "telefon").trimmed();
  AKopf.Mail = ERPCrmJsonText(*j, "email").trimmed();
  AKopf.Zustaendig = ERPCrmJsonText(*j, "zustaendig").trimmed();
  AKopf.Ort = ERPCrmJsonText(*j, "ort").trimmed();
  AKopf.Inaktiv = ERPCrmJsonWahr(*j, "inaktiv");
  const auto k = j->find("kontakte");
  // Only the first contact is shown, and its data wins over the partner's own. If the partner has
  // phone 100 and the contact has no phone but mobile 200, Telefon becomes 200; if the contact has
  // neither, 100 stays.
  if (k != j->end() && k->is_array() && !k->empty() && (*k)[0].is_object()) {
    const TJson &c = (*k)[0];
    // The outer trim removes the joining blank when only one of the two name parts is filled.
    AKopf.Kontakt = (ERPCrmJsonText(c, "first_name").trimmed() + QLatin1Char(' ') + ERPCrmJsonText(c, "name").trimmed()).trimmed();
    const QString funktion = ERPCrmJsonText(c, "job_function").trimmed();
    if (!funktion.isEmpty())
      AKopf.Kontakt += QStringLiteral(" (") + funktion + QLatin1Char(')');
    QString tel = ERPCrmJsonText(c, "phone").trimmed();
    if (tel.isEmpty())
      tel = ERPCrmJsonText(c, "mobile").trimmed();
    if (!tel.isEmpty())
      AKopf.Telefon = tel;
    const QString mail = ERPCrmJsonText(c, "email").trimmed();
    if (!mail.isEmpty())
      AKopf.Mail = mail;
    // The contact shown is not counted: three contacts give 2, which the header displays as "(+2
    // weitere)".
    AKopf.WeitereKontakte = int(k->size()) - 1;
  }
  const auto z = j->find("kennzahlen");
  if (z != j->end() && z->is_object()) {
    // Tells KopfLaden that figures were delivered at all, which values of zero alone could not
    // show.
    AKopf.MitKennzahlen = true;
    AKopf.UmsatzLfd = ERPCrmJsonZahl(*z, "umsatzLfd");
    AKopf.UmsatzVorjahr = ERPCrmJsonZahl(*z, "umsatzVorjahr");
    AKopf.OffeneAngebote = ERPCrmJsonZahl(*z, "offeneAngebote");
    AKopf.OffeneAngeboteNetto = ERPCrmJsonZahl(*z, "offeneAngeboteNetto");
    AKopf.OffeneTickets = ERPCrmJsonZahl(*z, "offeneTickets");
    AKopf.OffeneChancen = ERPCrmJsonZahl(*z, "offeneChancen");
    AKopf.ChancenSumme = ERPCrmJsonZahl(*z, "chancenSumme");
    AKopf.ChancenGewichtet = ERPCrmJsonZahl(*z, "chancenGewichtet");
    AKopf.LetzterKontakt = ERPCrmZeitLokal(ERPCrmJsonText(*z, "letzterKontakt"));
    AKopf.NaechsteWiedervorlage = ERPCrmZeitLokal(ERPCrmJsonText(*z, "naechsteWiedervorlage"));
  }
  return true;
}

bool ERPCrmZeitstrahlLesen(const QString &AJson, TKivERPZeitstrahlEintraege &AEintraege, bool &AMehr)
{
  // Cleared up front so a failed read never announces another page. AEintraege, by contrast, is
  // only appended to; the caller passes an empty list if it wants just this page.
  AMehr = false;
  const std::optional<TJson> j = ERPCrmJsonLesen(AJson);
  if (!j || !j->is_object())
    return false;
  AMehr = ERPCrmJsonWahr(*j, "mehr");
  const auto l = j->find("eintraege");
  // An object without a list counts as a valid, empty page, hence true. Only unreadable JSON or a
  // non-object gives false.
  if (l == j->end() || !l->is_array())
    return true;
  for (const TJson &e : *l) {
    if (!e.is_object())
      continue;
    // The kind supplies the defaults for name, glyph and colour; values sent with the entry take
    // precedence over them.
    const TERPCrmArt art = ERPCrmArt(ERPCrmJsonText(e, "art"));
    TKivERPZeitstrahlEintrag z;
    z.Id = ERPCrmJsonText(e, "id");
    z.RefId = ERPCrmJsonText(e, "ref_id");
    // A click on the entry opens the record through Modul and RefId, so an entry without a
    // reference of its own points to itself.
    if (z.RefId.isEmpty())
      z.RefId = z.Id;
    z.Modul = ERPCrmJsonText(e, "modul");
    z.Art = art.Code;
    z.ArtName = ERPCrmJsonText(e, "art_name");
    if (z.ArtName.isEmpty())
      z.ArtName = art.Name;
    z.Glyph = ERPCrmJsonText(e, "glyph");
    if (z.Glyph.isEmpty())
      z.Glyph = art.Glyph;
    z.Farbe = ERPCrmFarbe(ERPCrmJsonText(e, "color"), art.Farbe);
    z.Zeitpunkt = ERPCrmZeitLokal(ERPCrmJsonText(e, "ts_utc"));
    z.Titel = ERPCrmJsonText(e, "titel");
    if (z.Titel.isEmpty())
      z.Titel = ERPCrmJsonText(e, "ref_number");
    z.Autor = ERPCrmJsonText(e, "owner_login");
    z.Text = ERPCrmJsonText(e, "text");
    // Everything from the activities module is marked as a task, whatever its kind. Entries of
    // other modules keep the defaults for the task fields.
    if (z.Modul.compare(QLatin1String("crm_aktivitaeten"), Qt::CaseInsensitive) == 0) {
      z.IstAufgabe = true;
      if (e.contains("done"))
        z.Erledigt = ERPCrmJsonInt(e, "done") != 0;
      // Whether something is overdue is decided by the service, not by the local clock, but a
      // completed entry never shows as overdue.
      z.Ueberfaellig = !z.Erledigt && ERPCrmJsonInt(e, "ueberfaellig") == 1;
      const TDateTime faellig = ERPCrmZeitLokal(ERPCrmJsonText(e, "due_at_utc"));
      // An open activity moves to its due date if that is later than its own time. Recorded on 3
      // March and due on 10 March, it stands at 10 March; due on 1 March, it stays at 3 March.
      // Completed ones keep their time. Values below 1 mean that no due date is set.
      if (!z.Erledigt && faellig >= 1 && faellig > z.Zeitpunkt)
        z.Zeitpunkt = faellig;
    }
    // Entries stay in the order of the answer; the due dates moved above cause no sorting here.
    AEintraege << z;
  }
  return true;
}

QString ERPCrmZeitstrahlFilter(const QStringList &AArten, const QString &ASuche)
{
  // Declared as an array explicitly: a default-constructed JSON value is null, and an empty AArten
  // would then be sent as null instead of [].
  TJson arten = TJson::array();
  for (const QString &a : AArten)
    arten.push_back(QStringToUtf8(a));
  // For the kind "notiz" and the search " abc " the result is {"arten":["notiz"],"suche":"abc"}.
  return QString::fromStdString(JsonToAscii(TJson{{"arten", arten}, {"suche", QStringToUtf8(ASuche.trimmed())}}));
}

// --- the view -----------------------------------------------------------------------------------

TERPCrmPartnerakte::TERPCrmPartnerakte(QWidget *AOwner) : QWidget(AOwner)
{
  FPalette = ERPThemePalette();
  // The low 32 bits of the object's address as eight hex digits. They go into the button groups'
  // object names, to tell several open records apart.
  const QString id = QStringLiteral("%1").arg(quintptr(this) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);

  // Header.
  FKopf = new TAkteFlaeche(this, true, 0);
  // Fixed to fit the rows that eventFilter places by hand: the tiles start at 98 and are 92 high,
  // so they end at 190 and leave room for the line at the bottom.
  FKopf->setFixedHeight(192);
  haupt->addWidget(FKopf);
  auto *zeile1 = new QWidget(FKopf);
  // The width of 0 is a placeholder. FKopf has no layout, so its rows get their real width in
  // eventFilter once FKopf is resized.
  zeile1->setGeometry(16, 10, 0, 40);
  auto *z1 = new QHBoxLayout(zeile1);
  z1->setContentsMargins(0, 0, 0, 0);
  FLblName = AkteLabel(zeile1, 21, true);
  FLblArt = AkteLabel(zeile1, 12);
  FLblArt->setContentsMargins(14, 8, 0, 0);
  z1->addWidget(FLblName);
  z1->addWidget(FLblArt);
  z1->addStretch(1);
  const auto knopf = [&](const char *ACaption, int ABreite) {
    auto *b = new QPushButton(ERPText(QString::fromUtf8(ACaption)), zeile1);
    b->setFixedWidth(ABreite);
    b->setContentsMargins(6, 2, 0, 2);
    return b;
  };
  FBtnNeuAkt = knopf("Neue Aktivität", 130);
  FBtnNeuChance = knopf("Neue Chance", 120);
  FBtnAuskunft = knopf("DSGVO-Auskunft", 130);
  FBtnUmwandeln = knopf("In Kunde umwandeln", 160);
  for (QPushButton *b : {FBtnNeuAkt, FBtnNeuChance, FBtnAuskunft, FBtnUmwandeln})
    z1->addWidget(b);
  // Stays hidden until KopfLaden knows the partner's type and whether a conversion has taken
  // place.
  FBtnUmwandeln->hide();
  auto *zeile2 = new QWidget(FKopf);
  // eventFilter recognises the row by this name; without it the row would be laid over the first
  // one.
  zeile2->setObjectName(QStringLiteral("zeile2"));
  auto *z2 = new QHBoxLayout(zeile2);
  z2->setContentsMargins(0, 0, 0, 0);
  z2->setSpacing(18);
  FLblAnsprech = AkteLabel(zeile2, 12.5);
  FLblTelefon = AkteLabel(zeile2, 12.5);
  FLblMail = AkteLabel(zeile2, 12.5);
  FLblZustaendig = AkteLabel(zeile2, 12.5);
  for (QLabel *l : {FLblAnsprech, FLblTelefon, FLblMail, FLblZustaendig})
    z2->addWidget(l);
  z2->addStretch(1);
  // A QLabel has no click signal, so eventFilter handles the click and the underline on hover for
  // both labels.
  for (QLabel *l : {FLblTelefon, FLblMail}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }
  FKachelZeile = new QWidget(FKopf);
  FKachelZeile->installEventFilter(this);
  const char *const titel[5] = {"Umsatz lfd. Jahr", "Offene Angebote", "Offene Tickets", "Offene Chancen", "Letzter Kontakt"};
  const char *const glyph[5] = {"money", "document", "ticket_diagonal", "lightbulb", "history"};
  const QRgb farbe[5] = {0xFF2E7D32, 0xFF3949AB, 0xFFAD1457, 0xFFF9A825, 0xFF00838F};
  for (int i = 0; i < 5; ++i) {
    FKacheln[i] = new TKivERPKachel(FKachelZeile);
    FKacheln[i]->SetTitel(ERPText(QString::fromUtf8(titel[i])));
    FKacheln[i]->SetFarbe(farbe[i]);
    FKacheln[i]->SetWertSchriftgroesse(18);
    FKacheln[i]->SetTitelSchriftgroesse(11);
    FKacheln[i]->SetGlyph(ERPCrmGlyphBild(QLatin1String(glyph[i]), 24));
    // The tiles here only display values; mouse events pass through them to the row behind.
    FKacheln[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    FKacheln[i]->setCursor(Qt::ArrowCursor);
  }
  FKopf->installEventFilter(this);

  // Left side and sections.
  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setHandleWidth(5);
  FSplitter->setChildrenCollapsible(false);
  haupt->addWidget(FSplitter, 1);
  FLinks = new QWidget(FSplitter);
  FLinks->installEventFilter(this);
  auto *links = new QVBoxLayout(FLinks);
  links->setContentsMargins(0, 0, 0, 0);
  links->setSpacing(0);
  FErfassung = new TAkteFlaeche(FLinks, false, 6);
  FErfassung->setFixedHeight(154);
  auto *erf = new QVBoxLayout(FErfassung);
  erf->setContentsMargins(8, 6, 8, 6);
  auto *artZeile = new QHBoxLayout();
  auto *artGruppe = new QButtonGroup(this);
  artGruppe->setObjectName(QStringLiteral("crm_art_") + id);
  for (int i = 0; i < 4; ++i) {
    FArtKnoepfe[i] = new QPushButton(ERPText(QLatin1String(kAkteArten[i].Caption)), FErfassung);
    FArtKnoepfe[i]->setCheckable(true);
    artGruppe->addButton(FArtKnoepfe[i]);
    artZeile->addWidget(FArtKnoepfe[i]);
    // clicked fires for user clicks but not for setChecked, so preselecting button 0 below does
    // not reach ArtGeaendert. That is why the constructor calls it once at the end.
    connect(FArtKnoepfe[i], &QPushButton::clicked, this, [this, i] {
      FArtKnoepfe[i]->setChecked(true);
      ArtGeaendert();
    });
  }
  FArtKnoepfe[0]->setChecked(true);
  artZeile->addStretch(1);
  FZeit = new QTimeEdit(QTime(9, 0), FErfassung);
  FZeit->setDisplayFormat(QStringLiteral("HH:mm"));
  // Proposes tomorrow at 09:00. DateOf drops the time first, so 14 May 15:30 gives 15 May.
  FDatum = new QDateEdit(DateTimeToQDateTime(IncDay(DateOf(ERPCrmJetzt()), 1), false).date(), FErfassung);
  FDatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  FDatum->setCalendarPopup(true);
  FMitDatum = new QCheckBox(ERPText(QStringLiteral("Wiedervorlage")), FErfassung);
  connect(FMitDatum, &QCheckBox::toggled, this, [this] { ArtGeaendert(); });
  artZeile->addWidget(FZeit);
  artZeile->addWidget(FDatum);
  artZeile->addWidget(FMitDatum);
  erf->addLayout(artZeile);
  FEdBetreff = new QLineEdit(FErfassung);
  erf->addWidget(FEdBetreff);
  FMemoText = new QPlainTextEdit(FErfassung);
  FMemoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  erf->addWidget(FMemoText, 1);
  FBtnErfassen = new QPushButton(ERPText(QStringLiteral("Erfassen")), FErfassung);
  FBtnErfassen->setFixedWidth(120);
  erf->addWidget(FBtnErfassen, 0, Qt::AlignRight);
  connect(FBtnErfassen, &QPushButton::clicked, this, [this] { Erfassen(); });
  auto *erfRand = new QVBoxLayout();
  erfRand->setContentsMargins(10, 10, 10, 4);
  erfRand->addWidget(FErfassung);
  links->addLayout(erfRand);

  FFilterLeiste = new QWidget(FLinks);
  FFilterLeiste->setFixedHeight(30);
  FFilterLeiste->installEventFilter(this);
  auto *fl = new QHBoxLayout(FFilterLeiste);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->setSpacing(2);
  auto *filterGruppe = new QButtonGroup(this);
  filterGruppe->setObjectName(QStringLiteral("crm_filter_") + id);
  for (int i = 0; i < 6; ++i) {
    FFilterKnoepfe[i] = new QPushButton(ERPText(QString::fromUtf8(AkteFilter(i).Caption)), FFilterLeiste);
    FFilterKnoepfe[i]->setCheckable(true);
    filterGruppe->addButton(FFilterKnoepfe[i]);
    fl->addWidget(FFilterKnoepfe[i]);
    // A new filter starts again at page 0. The preselection below raises no clicked and so loads
    // nothing, which suits a view that has no partner yet.
    connect(FFilterKnoepfe[i], &QPushButton::clicked, this, [this, i] {
      FFilterKnoepfe[i]->setChecked(true);
      SeiteLaden(0);
    });
  }
  FFilterKnoepfe[0]->setChecked(true);
  FEdSuche = new QLineEdit(FFilterLeiste);
  FEdSuche->setPlaceholderText(ERPText(QStringLiteral("Suche im Zeitstrahl (Enter)")));
  FEdSuche->installEventFilter(this);
  fl->addSpacing(6);
  fl->addWidget(FEdSuche, 1);
  auto *filterRand = new QVBoxLayout();
  filterRand->setContentsMargins(10, 4, 10, 4);
  filterRand->addWidget(FFilterLeiste);
  links->addLayout(filterRand);

  FZeitstrahl = new TKivERPZeitstrahl(FLinks);
  FZeitstrahl->SetLeerText(ERPText(QStringLiteral("Noch keine Einträge zu diesem Partner.")));
  auto *zsRand = new QVBoxLayout();
  zsRand->setContentsMargins(4, 2, 4, 4);
  zsRand->addWidget(FZeitstrahl);
  links->addLayout(zsRand, 1);
  // The record may have been changed while it was open, so a true result reloads the header
  // figures and the timeline from its first page.
  FZeitstrahl->OnEntryClick = [this](QObject *, const TKivERPZeitstrahlEintrag &E) {
    if (ERPCrmDatensatzOeffnen(E.Modul, E.RefId)) {
      KopfLaden();
      SeiteLaden(0);
    }
  };
  // Pages count from 0 and FSeite is the last one requested; SeiteLaden appends every page above
  // 0.
  FZeitstrahl->OnLoadMore = [this](QObject *) { SeiteLaden(FSeite + 1); };

  FReiter = new TERPCrmReiter(FSplitter);
  FReiter->setContentsMargins(0, 6, 6, 4);
  FReiter->setMinimumWidth(320);
  // Tabs are added in table order, so FReiter's active index can be used directly for
  // kAkteAbschnitte and FFrames.
  for (int i = 0; i < kAbschnitte; ++i)
    FReiter->Hinzufuegen(QStringLiteral("r%1").arg(i), ERPText(QString::fromUtf8(kAkteAbschnitte[i].Caption)), false);
  // Activated before OnWechsel is attached, so constructing the view triggers no section change.
  FReiter->Aktivieren(0);
  FReiter->OnWechsel = [this](QObject *) { AbschnittWechsel(); };
  FLinks->resize(620, FLinks->height());
  // Only a starting split; resizeEvent replaces it once the real width is known.
  FSplitter->setSizes({620, 400});

  connect(FBtnUmwandeln, &QPushButton::clicked, this, [this] { InKundeUmwandeln(); });
  connect(FBtnAuskunft, &QPushButton::clicked, this, [this] {
    if (!FTyp.isEmpty() && !FNummer.isEmpty())
      ERPCrmAuskunftZeigen(FTyp, FNummer);
  });
  connect(FBtnNeuAkt, &QPushButton::clicked, this, [this] {
    // The kind selected in the quick-entry form is also the kind of the new activity.
    if (ERPCrmAktivitaetNeu(AktuelleArt(), FTyp, FNummer, 0)) {
      KopfLaden();
      SeiteLaden(0);
    }
  });
  connect(FBtnNeuChance, &QPushButton::clicked, this, [this] {
    if (ERPCrmChanceNeu(FTyp, FNummer, QString())) {
      KopfLaden();
      SeiteLaden(0);
      AbschnittNeuLaden(2);
    }
  });
  // Both calls come last because they access widgets created above: the first sets the date fields
  // and the placeholder, the second colours header, form, timeline and tabs.
  ArtGeaendert();
  ERPThemeAnwenden(FPalette);
}

TERPCrmPartnerakte::~TERPCrmPartnerakte() = default;

// The casts hold because the constructor creates FKopf and FErfassung as TAkteFlaeche. Changing
// either to another class requires a change here.
void TERPCrmPartnerakte::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  auto *kopf = static_cast<TAkteFlaeche *>(FKopf);
  kopf->Fuellung = APalette.Inhalt;
  kopf->Strich = APalette.Linie;
  kopf->update();
  AkteFarbe(FLblName, APalette.Text);
  AkteFarbe(FLblAnsprech, APalette.Text);
  AkteFarbe(FLblArt, APalette.TextGedaempft);
  AkteFarbe(FLblZustaendig, APalette.TextGedaempft);
  AkteFarbe(FLblTelefon, APalette.Akzent);
  AkteFarbe(FLblMail, APalette.Akzent);
  auto *erf = static_cast<TAkteFlaeche *>(FErfassung);
  erf->Fuellung = APalette.Sekundaer;
  erf->Strich = APalette.Rahmen;
  erf->update();
  FZeitstrahl->ERPThemeAnwenden(APalette);
  FReiter->ERPThemeAnwenden(APalette);
}

void TERPCrmPartnerakte::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // Runs once, at the first width above 400, so later resizes keep the split the user has dragged.
  // At 1000 px the left side gets 520 and the right 1000 - 520 - 5 = 475.
  if (!FBreiteGesetzt && width() > 400) {
    FBreiteGesetzt = true;
    const int links = int(std::lround(width() * 0.52));
    FSplitter->setSizes({links, std::max(1, width() - links - FSplitter->handleWidth())});
  }
}

// Stands in for subclasses of the watched widgets. It returns true only for a click on the phone
// or mail label and for Enter in the search field; the rest goes on to its widget.
bool TERPCrmPartnerakte::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AObject == FKopf && AEvent->type() == QEvent::Resize) {
    // 16 px margin on both sides.
    const int w = FKopf->width() - 32;
    // Rows are told apart by pointer or object name, and whatever is left gets the place of the
    // first row. A further child widget of FKopf therefore needs its own branch.
    for (QObject *o : FKopf->children())
      if (auto *z = qobject_cast<QWidget *>(o)) {
        if (z == FKachelZeile)
          z->setGeometry(16, 98, w, 92);
        else if (z->objectName() == QLatin1String("zeile2"))
          z->setGeometry(16, 62, w, 26);
        else
          z->setGeometry(16, 10, w, 40);
      }
  } else if (AObject == FKachelZeile && AEvent->type() == QEvent::Resize) {
    KachelnAnordnen();
  } else if (AObject == FLinks && AEvent->type() == QEvent::Resize) {
    // Keeps 160 px back for the search field and splits the rest among six buttons, less 2 px
    // spacing each. A 600 px bar gives 440 / 6 = 73, minus 2 = 71; the result stays between 50 and
    // 90.
    const int w = std::clamp((FFilterLeiste->width() - 160) / 6 - 2, 50, 90);
    for (QPushButton *b : FFilterKnoepfe)
      b->setFixedWidth(w);
  } else if ((AObject == FLblTelefon || AObject == FLblMail) && AEvent->type() == QEvent::MouseButtonRelease) {
    if (AObject == FLblTelefon)
      TelefonOeffnen();
    else
      MailOeffnen();
    return true;
  } else if ((AObject == FLblTelefon || AObject == FLblMail) && (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)) {
    auto *l = static_cast<QLabel *>(AObject);
    QFont f = l->font();
    f.setUnderline(AEvent->type() == QEvent::Enter);
    l->setFont(f);
  } else if (AObject == FEdSuche && AEvent->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent *>(AEvent)->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      SeiteLaden(0);
      return true;
    }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

void TERPCrmPartnerakte::KachelnAnordnen()
{
  // Five tiles with four gaps of 10 px. A row of 1040 gives 200 each, at 0, 210, 420, 630 and 840.
  // Below 490 the minimum of 90 applies and the tiles reach past the right edge of the row.
  const int w = std::max(90, (FKachelZeile->width() - 40) / 5);
  for (int i = 0; i < 5; ++i)
    FKacheln[i]->setGeometry(i * (w + 10), 0, w, FKachelZeile->height());
}

QString TERPCrmPartnerakte::AktuelleArt() const
{
  for (int i = 0; i < 4; ++i)
    if (FArtKnoepfe[i]->isChecked())
      return QLatin1String(kAkteArten[i].Code);
  return QStringLiteral("notiz");
}

void TERPCrmPartnerakte::ArtGeaendert()
{
  const QString art = AktuelleArt();
  // For notes and calls the date is an optional follow-up, switched by the checkbox. Appointments
  // and tasks always carry a date, so the checkbox disappears but keeps its state for switching
  // back.
  const bool wv = art == QLatin1String("notiz") || art == QLatin1String("anruf");
  FMitDatum->setVisible(wv);
  const bool datum = !wv || FMitDatum->isChecked();
  // Erfassen takes the enabled state of FDatum as the sign that a date is to be saved, so this is
  // more than appearance.
  FDatum->setEnabled(datum);
  FZeit->setEnabled(datum);
  FEdBetreff->setPlaceholderText(art == QLatin1String("termin")    ? ERPText(QStringLiteral("Betreff des Termins"))
                                 : art == QLatin1String("aufgabe") ? ERPText(QStringLiteral("Was ist zu tun?"))
                                 : art == QLatin1String("anruf")   ? ERPText(QStringLiteral("Betreff des Anrufs"))
                                                                   : ERPText(QStringLiteral("Betreff der Notiz")));
}

void TERPCrmPartnerakte::AbschnitteFreigeben()
{
  // Iterates by reference so the array itself is set to null. A null entry means "not built yet"
  // to AbschnittWechsel, and a stale pointer would be used there as a live frame.
  for (TFrameERPModul *&f : FFrames) {
    delete f;
    f = nullptr;
  }
}

void TERPCrmPartnerakte::Laden(const QString &ATyp, const QString &ANummer)
{
  // Must compare with the old key before it is overwritten. Loading the same partner again, even
  // in different case, keeps the sections with their state; another partner needs new ones,
  // because the filter on the number is set when a frame is built.
  if (ATyp.trimmed().compare(FTyp, Qt::CaseInsensitive) != 0 || ANummer.trimmed().compare(FNummer, Qt::CaseInsensitive) != 0)
    AbschnitteFreigeben();
  FTyp = ATyp.trimmed().toUpper();
  FNummer = ANummer.trimmed();
  KopfLaden();
  SeiteLaden(0);
  AbschnittWechsel();
}

// Reloads the current partner without discarding sections, unlike a Laden with a different key.
void TERPCrmPartnerakte::Aktualisieren()
{
  KopfLaden();
  SeiteLaden(0);
  for (int i = 0; i < kAbschnitte; ++i)
    AbschnittNeuLaden(i);
}

void TERPCrmPartnerakte::AbschnittNeuLaden(int AIndex)
{
  // A section not built yet needs no reload, as it reads its data when first shown. One that
  // reports ImDetail() is left alone so the user is not thrown out of what is open there.
  if (FFrames[AIndex] && !FFrames[AIndex]->ImDetail())
    FFrames[AIndex]->ListeNeuLaden();
}

void TERPCrmPartnerakte::KopfLaden()
{
  // Cleared before the call: the phone, mail and convert actions read these fields and must not
  // act on the previous partner's values if loading fails.
  FName.clear();
  FUmgewandelt.clear();
  FTelefon.clear();
  FMail.clear();
  const QString artZeile = ERPCrmPartnerArtName(FTyp) + QStringLiteral("  ") + FNummer;
  FLblArt->setText(artZeile);
  // Decides whether the owner hears of a new title. It stays false when not signed in and returns
  // to false for an unreadable answer; after an exception it is still true.
  bool melden = false;
  if (ERPCrmAngemeldet()) {
    melden = true;
    try {
      TERPCrmAkteKopf k;
      if (!ERPCrmPartnerakteLesen(ERPCrmDienst()->Partnerakte(FTyp, FNummer), FNummer, k)) {
        melden = false;
      } else {
        FName = k.Name;
        FUmgewandelt = k.Umgewandelt;
        FTelefon = k.Telefon;
        FMail = k.Mail;
        QString art = artZeile;
        const QString trenner = QStringLiteral("  ·  ");
        if (!k.Ort.isEmpty())
          art += trenner + k.Ort;
        if (k.Inaktiv)
          art += trenner + ERPText(QStringLiteral("inaktiv"));
        if (!FUmgewandelt.isEmpty())
          art += trenner + ERPTextFmt(QStringLiteral("umgewandelt in Kunde %s"), {FUmgewandelt});
        FLblArt->setText(art);
        QString kontakt = k.Kontakt;
        if (!kontakt.isEmpty() && k.WeitereKontakte > 0)
          kontakt += QStringLiteral("  ") + ERPTextFmt(QStringLiteral("(+%d weitere)"), {k.WeitereKontakte});
        FLblAnsprech->setText(kontakt.isEmpty() ? ERPText(QStringLiteral("Kein Ansprechpartner hinterlegt"))
                                                : ERPText(QStringLiteral("Ansprechpartner:")) + QLatin1Char(' ') + kontakt);
        FLblTelefon->setText(FTelefon.isEmpty() ? QString() : QStringLiteral("☎ ") + FTelefon);
        FLblMail->setText(FMail.isEmpty() ? QString() : QStringLiteral("✉ ") + FMail);
        FLblZustaendig->setText(k.Zustaendig.isEmpty() ? QString()
                                                      : ERPText(QStringLiteral("Zuständig:")) + QLatin1Char(' ') + k.Zustaendig);
        if (k.MitKennzahlen) {
          FKacheln[0]->SetWert(ERPCrmBetrag(k.UmsatzLfd, false));
          FKacheln[0]->SetUntertitel(ERPTextFmt(QStringLiteral("Vorjahr %s"), {ERPCrmBetrag(k.UmsatzVorjahr, false)}));
          // Counts are rounded to whole numbers for display, while amounts go through
          // ERPCrmBetrag.
          FKacheln[1]->SetWert(QString::number(std::llround(k.OffeneAngebote)));
          FKacheln[1]->SetUntertitel(ERPCrmBetrag(k.OffeneAngeboteNetto, false));
          FKacheln[2]->SetWert(QString::number(std::llround(k.OffeneTickets)));
          FKacheln[2]->SetUntertitel(ERPText(QStringLiteral("Ticketsystem")));
          FKacheln[3]->SetWert(QString::number(std::llround(k.OffeneChancen)));
          FKacheln[3]->SetUntertitel(ERPTextFmt(QStringLiteral("%s, gewichtet %s"),
                                                {ERPCrmBetrag(k.ChancenSumme, false), ERPCrmBetrag(k.ChancenGewichtet, false)}));
          // A TDateTime counts days, so a value below 1 carries no calendar date and is shown as
          // "-".
          FKacheln[4]->SetWert(k.LetzterKontakt >= 1 ? AkteDatum(k.LetzterKontakt) : QStringLiteral("-"));
          FKacheln[4]->SetUntertitel(k.NaechsteWiedervorlage >= 1
                                         ? ERPTextFmt(QStringLiteral("Nächste Wiedervorlage %s"), {AkteDatum(k.NaechsteWiedervorlage)})
                                         : ERPText(QStringLiteral("Keine Wiedervorlage")));
        }
      }
    } catch (const std::exception &e) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Partnerakte laden")), e);
    }
  }
  // Runs on every path, including a failed or skipped call, so the name line and the convert
  // button always follow the fields as they stand now.
  FLblName->setText(Titel());
  FBtnUmwandeln->setVisible(FTyp == QLatin1String("I") && FUmgewandelt.isEmpty());
  if (melden && OnTitelGeaendert)
    OnTitelGeaendert(this);
}

void TERPCrmPartnerakte::SeiteLaden(int ASeite)
{
  // Without a partner or a sign-in the service is not asked, and the timeline is emptied so it
  // shows no foreign entries.
  if (FTyp.isEmpty() || FNummer.isEmpty() || !ERPCrmAngemeldet()) {
    FZeitstrahl->Leeren();
    return;
  }
  int filter = 0;
  for (int i = 0; i < 6; ++i)
    if (FFilterKnoepfe[i]->isChecked())
      filter = i;
  TKivERPZeitstrahlEintraege eintraege;
  bool mehr = false;
  try {
    ERPCrmZeitstrahlLesen(ERPCrmDienst()->Zeitstrahl(FTyp, FNummer, ERPCrmZeitstrahlFilter(AkteFilter(filter).Arten, FEdSuche->text()), ASeite),
                          eintraege, mehr);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Zeitstrahl laden")), e);
  }
  FSeite = ASeite;
  // Page 0 replaces the list and scrolls to the top; higher pages are added below, leaving the
  // scroll position alone.
  if (ASeite == 0) {
    FZeitstrahl->SetEntries(eintraege, mehr);
    FZeitstrahl->SetScrollY(0);
  } else {
    FZeitstrahl->AppendEntries(eintraege, mehr);
  }
}

void TERPCrmPartnerakte::Erfassen()
{
  if (FTyp.isEmpty() || FNummer.isEmpty())
    return;
  QString betreff = FEdBetreff->text().trimmed();
  const QString text = FMemoText->toPlainText().trimmed();
  if (betreff.isEmpty() && text.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Erfassen")), ERPText(QStringLiteral("Bitte einen Betreff oder Text eingeben.")));
    return;
  }
  // Without a subject the first 80 characters of the text serve as one, with line breaks turned
  // into blanks because the subject is a single line. The text itself is saved in full.
  if (betreff.isEmpty())
    betreff = text.left(80).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // 0 stands for "no date" and is what a note or call without follow-up passes on.
  TDateTime datum = 0;
  if (FDatum->isEnabled()) {
    const QTime t = FZeit->time();
    // The day is the whole part, the time its fraction: 09:00 is 32,400,000 ms / 86,400,000 =
    // 0.375.
    datum = QDateTimeToDateTime(QDateTime(FDatum->date(), QTime(0, 0))) + (t.msecsSinceStartOfDay() / 86400000.0);
  }
  QString id;
  try {
    id = ERPCrmAktivitaetAnlegen(AktuelleArt(), FTyp, FNummer, betreff, text, datum);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Aktivität erfassen")), e);
    return;
  }
  // An empty id is a failure without an exception. As after an exception, the form keeps its
  // contents so the user can try again.
  if (id.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Erfassen")), ERPText(QStringLiteral("Die Aktivität konnte nicht angelegt werden.")));
    return;
  }
  FEdBetreff->clear();
  FMemoText->clear();
  KopfLaden();
  SeiteLaden(0);
  AbschnittNeuLaden(1);
}

void TERPCrmPartnerakte::TelefonOeffnen()
{
  // An empty link, when no usable number is there, makes the click do nothing; MailOeffnen works
  // the same way.
  const QString link = ERPCrmTelefonLink(FTelefon);
  if (!link.isEmpty())
    ShellOeffnen(link);
}

void TERPCrmPartnerakte::MailOeffnen()
{
  const QString link = ERPCrmMailLink(FMail);
  if (!link.isEmpty())
    ShellOeffnen(link);
}

void TERPCrmPartnerakte::InKundeUmwandeln()
{
  const QString titel = ERPText(QStringLiteral("In Kunde umwandeln"));
  if (FTyp != QLatin1String("I") || FNummer.isEmpty()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Nur Interessenten lassen sich in Kunden umwandeln.")));
    return;
  }
  // A prospect that already has a customer number is not converted a second time; the view moves
  // on to that customer.
  if (!FUmgewandelt.isEmpty()) {
    Laden(QStringLiteral("K"), FUmgewandelt);
    return;
  }
  const QString frage = ERPTextFmt(QStringLiteral("Interessent %s (%s) jetzt in einen Kunden umwandeln?"), {FNummer, Titel()}) +
                        QStringLiteral("\n\n") +
                        ERPText(QStringLiteral("Kontaktadressen, Aktivitäten, Chancen und E-Mails werden übernommen, der Interessent wird gesperrt."));
  if (!ERPFrageDialog(titel, frage, ERPText(QStringLiteral("Umwandeln")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  QString kunde;
  try {
    // An answer that cannot be read leaves the number empty, and the method then ends without a
    // message and stays on the prospect.
    const std::optional<TJson> j = ERPCrmJsonLesen(ERPCrmDienst()->InteressentUmwandeln(FNummer));
    if (j)
      kunde = ERPCrmJsonText(*j, "customerNumber").trimmed();
  } catch (const std::exception &e) {
    ERPFehlerZeigen(titel, e);
    return;
  }
  if (kunde.isEmpty())
    return;
  ERPInfoDialog(titel, ERPTextFmt(QStringLiteral("Kunde %s wurde angelegt."), {kunde}));
  Laden(QStringLiteral("K"), kunde);
}

// Null while the active tab has not been built or no valid tab is active, so callers have to
// check.
TFrameERPModul *TERPCrmPartnerakte::AktiverModulFrame() const
{
  const int i = FReiter->AktiverIndex();
  return i >= 0 && i < kAbschnitte ? FFrames[i] : nullptr;
}

void TERPCrmPartnerakte::AbschnittWechsel()
{
  const int i = FReiter->AktiverIndex();
  if (i < 0 || i >= kAbschnitte || FNummer.isEmpty())
    return;
  // Already built: nothing is reloaded, but the owner is told because the active frame is now a
  // different one.
  if (FFrames[i]) {
    if (OnViewChanged)
      OnViewChanged(this);
    return;
  }
  TERPModulDef def;
  // If the module is not found the tab stays empty, and the next switch to it tries again.
  if (!ERPModulSuchen(QLatin1String(kAkteAbschnitte[i].Modul), def))
    return;
  QWidget *seite = FReiter->Seite(i);
  // The page outlives its frame: after AbschnitteFreigeben it still has its layout, which is
  // reused here.
  if (!seite->layout()) {
    auto *l = new QVBoxLayout(seite);
    l->setContentsMargins(0, 0, 0, 0);
  }
  auto *f = new TFrameERPModul(seite);
  seite->layout()->addWidget(f);
  // Stored before Init, so a view change reported during Init already finds the frame through
  // AktiverModulFrame. A frame whose Init failed also stays and is not rebuilt at each tab change.
  FFrames[i] = f;
  f->OnViewChanged = [this](QObject *) {
    if (OnViewChanged)
      OnViewChanged(this);
  };
  // An empty Feld picks the column by partner type. The filter is set before Init so that it is
  // already in place when the module starts up.
  const QString feld = *kAkteAbschnitte[i].Feld ? QLatin1String(kAkteAbschnitte[i].Feld) : ERPCrmPartnerNummernSpalte(FTyp);
  if (!feld.isEmpty())
    f->SetFestfilter(feld, FNummer);
  try {
    f->Init(def);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(ERPText(QString::fromUtf8(kAkteAbschnitte[i].Caption)), e);
  }
  ThemeAnwenden(f);
  f->show();
  if (OnViewChanged)
    OnViewChanged(this);
}
