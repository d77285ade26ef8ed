/*
 * Turns typed text, stored text and calendar clicks into one date value and shows it in the user's
 * short date form. Typed text is parsed on Enter, on leaving the field and before the calendar
 * opens. Valid results go through Setzen, which updates value, error and display together but
 * reports nothing. OnWertGeaendert is raised separately by Uebernehmen and KalenderGewaehlt, so
 * SetText stays silent.
 */
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Eingabepruefung.h"

#include "platform/gui/ClassRegistry.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"

// Replaces the system clock when set; it decides what "heute", a missing year and a missing time
// of day mean.
std::function<TDateTime()> KivERPDatumUhr;

namespace {

TDateTime Jetzt() { return KivERPDatumUhr ? KivERPDatumUhr() : Now(); }

// A decimal integer of ASCII digits after trimming; no sign, no hex forms, at most nine digits
// so that no piece can overflow.
bool Ganzzahl(const QString &AText, int &AWert)
{
  const QString t = Trim(AText);
  if (t.isEmpty() || t.size() > 9)
    return false;
  int v = 0;
  for (QChar c : t) {
    // Compared with the ASCII range directly, since QChar::isDigit also accepts digits of other
    // scripts.
    if (c < u'0' || c > u'9')
      return false;
    v = v * 10 + (c.unicode() - u'0');
  }
  AWert = v;
  return true;
}

// A date without a time is stored as midnight, so midnight counts as having no time.
bool HatZeit(TDateTime AWert)
{
  int h, m, s, ms;
  DecodeTime(AWert, h, m, s, ms);
  return h != 0 || m != 0 || s != 0 || ms != 0;
}

// The date of ADatum with the time of day of AZeit.
TDateTime MitTageszeit(TDateTime ADatum, TDateTime AZeit)
{
  int y, mo, d, h, mi, s, ms;
  DecodeDate(ADatum, y, mo, d);
  DecodeTime(AZeit, h, mi, s, ms);
  TDateTime v = ADatum;
  TryEncodeDateTime(y, mo, d, h, mi, s, ms, v);
  return v;
}

// The selector names the frame, so the calendar inside it does not take on the border.
const QString kRahmenAnfang = QStringLiteral("QFrame#kivDatumRahmen{background:#FFFFFF;border:1px solid #B9B9B9;}");

}  // namespace

TKivERPDatum::TKivERPDatum(QWidget *AOwner) : QWidget(AOwner)
{
  resize(160, 24);
  auto *lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FEdit = new TKivERPEdit(this);
  FButton = new TKivERPFlachKnopf(QStringLiteral("▾"), this);
  FButton->setFixedWidth(26);
  // The button must not take the focus: a click on it would otherwise count as leaving the edit
  // field.
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setToolTip(ERPUebersetze("Kalender (F4)"));
  lay->addWidget(FEdit);
  lay->addWidget(FButton);

  // 260 x 230, grown where the style's calendar needs more room.
  FPopup = new QWidget(this, Qt::Popup);
  FPopup->resize(260, 230);
  auto *pl = new QVBoxLayout(FPopup);
  pl->setContentsMargins(0, 0, 0, 0);
  FPopupRahmen = new QFrame(FPopup);
  FPopupRahmen->setObjectName(QStringLiteral("kivDatumRahmen"));
  FPopupRahmen->setStyleSheet(kRahmenAnfang);
  pl->addWidget(FPopupRahmen);
  auto *rl = new QVBoxLayout(FPopupRahmen);
  rl->setContentsMargins(1, 1, 1, 1);
  FKalender = new QCalendarWidget(FPopupRahmen);
  rl->addWidget(FKalender);

  FEdit->installEventFilter(this);
  connect(FButton, &QPushButton::clicked, this, [this] {
    if (KalenderOffen())
      KalenderSchliessen();
    else
      KalenderOeffnen();
  });
  // Both signals lead to the same method, which compares the date with the current value before
  // reporting a change.
  connect(FKalender, &QCalendarWidget::clicked, this, [this](const QDate &d) { KalenderGewaehlt(d); });
  connect(FKalender, &QCalendarWidget::activated, this, [this](const QDate &d) { KalenderGewaehlt(d); });
}

TKivERPDatum::~TKivERPDatum()
{
  // The filter goes first, so that focus changes caused by hiding the popup cannot start
  // Uebernehmen and its callback during destruction.
  FEdit->removeEventFilter(this);
  FPopup->hide();
}

bool TKivERPDatum::Parsen(const QString &AText, TDateTime &AWert)
{
  // The result is reset first, so it is 0 whenever parsing fails.
  AWert = 0;
  QString t = Trim(AText);
  if (t.isEmpty())
    return false;
  // Both words mean today at midnight, without regard to case.
  if (t.compare(u"h", Qt::CaseInsensitive) == 0 || t.compare(u"heute", Qt::CaseInsensitive) == 0) {
    AWert = DateOf(Jetzt());
    return true;
  }
  // The server's time stamps ("2025-03-01T09:30:00.000Z"): a zone makes the text UTC, shown in
  // local time like every other time the user sees.
  if (t.size() > 19 && t.at(4) == u'-' && t.at(10) == u'T' &&
      (t.endsWith(u'Z') || t.at(19) == u'.' || t.at(19) == u'+' || t.at(19) == u'-')) {
    // Position 19 is the first character after the seconds. "2025-03-01T09:30:00" has exactly 19
    // characters, thus no zone, and is parsed below as it stands.
    TDateTime v = 0;
    if (!TryISO8601ToDate(t, v, false) || YearOf(v) < 1 || YearOf(v) > 9999)
      return false;
    AWert = v;
    return true;
  }
  // Lets a zoneless ISO text split at the same blank as a typed date with time.
  t.replace(u'T', u' ');
  const qsizetype blank = t.indexOf(u' ');
  const QString datum = blank < 0 ? t : t.left(blank);
  const QString zeit = blank < 0 ? QString() : Trim(t.mid(blank + 1));

  int h = 0, mi = 0, s = 0;
  if (!zeit.isEmpty()) {
    // A time needs hours and minutes, seconds are optional: "9:30" is accepted, "9" is not.
    const QStringList teile = zeit.split(u':');
    if (teile.size() < 2 || !Ganzzahl(teile[0], h) || !Ganzzahl(teile[1], mi))
      return false;
    if (teile.size() >= 3 && !Ganzzahl(teile[2], s))
      return false;
  }

  int y = 0, mo = 0, d = 0;
  if (datum.contains(u'-')) {
    const QStringList teile = datum.split(u'-');
    if (teile.size() != 3 || !Ganzzahl(teile[0], y) || !Ganzzahl(teile[1], mo) || !Ganzzahl(teile[2], d))
      return false;
  } else if (const QChar trenner = FormatSettings().DateSeparator;
             trenner != u'.' && trenner != u'-' && datum.contains(trenner)) {
    // The user's own form ("12/14/2026" in English): the parts in the order of the short date
    // format; a missing year is this year.
    const QString muster = FormatSettings().ShortDateFormat.toLower();
    // Only the order of the letters counts. In "mm/dd/yyyy" the month stands at 0, the day at 3
    // and the year at 6, which gives the places 0, 1 and 2, so "12/14/2026" is 14 December.
    const qsizetype pd = muster.indexOf(u'd'), pm = muster.indexOf(u'm'), py = muster.indexOf(u'y');
    const QStringList teile = datum.split(trenner);
    if (pd < 0 || pm < 0 || teile.size() < 2 || teile.size() > 3)
      return false;
    // Positions among the three parts: a part's place is the number of parts before it.
    const int iTag = (pm < pd ? 1 : 0) + (py >= 0 && py < pd ? 1 : 0);
    const int iMonat = (pd < pm ? 1 : 0) + (py >= 0 && py < pm ? 1 : 0);
    const int iJahr = py < 0 ? 2 : (pd < py ? 1 : 0) + (pm < py ? 1 : 0);
    // The place can lie beyond the typed parts: with "yyyy/mm/dd" the day has place 2, so "12/14"
    // is refused rather than read out of range.
    if (iTag >= teile.size() || iMonat >= teile.size() || !Ganzzahl(teile[iTag], d) || !Ganzzahl(teile[iMonat], mo))
      return false;
    if (iJahr < teile.size() && !Trim(teile[iJahr]).isEmpty()) {
      if (!Ganzzahl(teile[iJahr], y))
        return false;
      // Two-digit years belong to this century: 26 becomes 2026 and 99 becomes 2099.
      if (y < 100)
        y += 2000;
    } else
      y = YearOf(Jetzt());
  } else {
    // "14.12." splits into three parts with an empty last one and takes the current year, as
    // "14.12" does. A text without a dot has one part and is refused.
    const QStringList teile = datum.split(u'.');
    if (teile.size() < 2 || !Ganzzahl(teile[0], d) || !Ganzzahl(teile[1], mo))
      return false;
    if (teile.size() >= 3 && !Trim(teile[2]).isEmpty()) {
      if (!Ganzzahl(teile[2], y))
        return false;
      if (y < 100)
        y += 2000;
    } else
      y = YearOf(Jetzt());
  }
  TDateTime v;
  // The pieces are only known to be numbers so far; whether day, month and time exist is decided
  // here.
  if (!TryEncodeDateTime(y, mo, d, h, mi, s, 0, v))
    return false;
  AWert = v;
  return true;
}

QString TKivERPDatum::Formatieren(TDateTime AWert, bool AMitZeit)
{
  // The user's short date form ("dd.mm.yyyy" in German, "mm/dd/yyyy" in English).
  QString datum = FormatSettings().ShortDateFormat;
  if (datum.isEmpty())
    datum = QStringLiteral("dd.mm.yyyy");
  if (!AMitZeit)
    return FormatDateTime(datum, AWert);
  // Seconds appear only when they are not zero, so that they survive when the shown text is parsed
  // again. Minutes are "nn", because "mm" means the month.
  if (SecondOf(AWert) != 0)
    return FormatDateTime(datum + QStringLiteral(" hh:nn:ss"), AWert);
  return FormatDateTime(datum + QStringLiteral(" hh:nn"), AWert);
}

QString TKivERPDatum::AnzeigeText(const QString &AGespeichert, bool AMitZeit)
{
  // Only the server's ISO forms: any other text in a date column is shown as it came.
  const QString t = Trim(AGespeichert);
  TDateTime v = 0;
  // The length is tested first, which makes the character accesses valid; "2025-03-01" has just
  // the ten needed. On failure the original text is returned untrimmed.
  if (t.size() < 10 || t.at(4) != u'-' || !t.at(0).isDigit() || !Parsen(t, v))
    return AGespeichert;
  return Formatieren(v, AMitZeit || HatZeit(v));
}

void TKivERPDatum::EditSchreiben(const QString &AText)
{
  // While the counter is above zero, eventFilter does not treat an event as leaving the field, so
  // a program write cannot start parsing. A counter also copes with nested writes.
  ++FSperre;
  FEdit->setText(AText);
  --FSperre;
}

void TKivERPDatum::Anzeigen() { EditSchreiben(FLeer ? QString() : Formatieren(FWert, FMitZeit)); }

// Keeps the rule that an empty value has FWert 0, and clears an earlier error because the new
// value replaces the rejected text.
void TKivERPDatum::Setzen(TDateTime AWert, bool ALeer)
{
  FLeer = ALeer;
  FWert = ALeer ? 0 : AWert;
  ERPFeldFehlerSetzen(FEdit, QString());
  Anzeigen();
}

QString TKivERPDatum::Fehler() const { return ERPFeldFehler(FEdit); }

QString TKivERPDatum::Text() const { return FLeer ? QString() : Formatieren(FWert, FMitZeit); }

void TKivERPDatum::SetText(const QString &AValue)
{
  if (Trim(AValue).isEmpty()) {
    Setzen(0, true);
    return;
  }
  TDateTime v;
  if (Parsen(AValue, v)) {
    // A stored time of day switches the time display on, so that it is not hidden; it stays on for
    // later values.
    if (HatZeit(v) && !FMitZeit)
      FMitZeit = true;
    Setzen(v, false);
  } else {
    // A stored text that is no date stays visible; the value is empty.
    FLeer = true;
    FWert = 0;
    EditSchreiben(AValue);
  }
}

void TKivERPDatum::SetMitZeit(bool AValue)
{
  if (FMitZeit == AValue)
    return;
  FMitZeit = AValue;
  // An empty value may show a stored text that is no date: leave it visible.
  if (!FLeer)
    Anzeigen();
}

bool TKivERPDatum::Bearbeitbar() const { return !FEdit->isReadOnly(); }

void TKivERPDatum::SetBearbeitbar(bool AValue)
{
  // The text can still be selected and copied. Disabling the button is not enough to block the
  // calendar, since F4 bypasses it; KalenderOeffnen checks again.
  FEdit->setReadOnly(!AValue);
  FButton->setEnabled(AValue);
}

QString TKivERPDatum::ERPFeld() const { return FEdit->ERPFeld(); }
void TKivERPDatum::SetERPFeld(const QString &AValue) { FEdit->SetERPFeld(AValue); }
void TKivERPDatum::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void TKivERPDatum::Melden()
{
  if (OnWertGeaendert)
    OnWertGeaendert(this);
}

// Takes the typed text as the value and returns false only if it is no date; a blank field is
// valid and means empty.
bool TKivERPDatum::Uebernehmen()
{
  const QString vorher = Text();
  const QString t = FEdit->text();
  ERPFeldFehlerSetzen(FEdit, QString());
  if (Trim(t).isEmpty()) {
    // Already empty: only blanks or a leftover text are cleared from the display, and no change is
    // reported.
    if (FLeer)
      Anzeigen();
    else {
      Setzen(0, true);
      Melden();
    }
    return true;
  }
  TDateTime v;
  if (!Parsen(t, v)) {
    // The typed text stays for correction; the field says why it is not taken.
    ERPFeldFehlerSetzen(FEdit, ERPTextFmt(QStringLiteral("Kein gültiges Datum: %s"), {Trim(t)}));
    return false;
  }
  // A date typed without a time keeps the previous time of day: with 01.03.2025 09:30 stored,
  // "02.03.2025" gives 02.03.2025 09:30. An empty field takes the current time.
  if (FMitZeit && !HatZeit(v))
    v = MitTageszeit(v, FLeer ? Jetzt() : FWert);
  Setzen(v, false);
  // Compares the shown texts rather than the values, so leaving an untouched field reports nothing
  // even if the text omits milliseconds.
  if (Text() != vorher)
    Melden();
  return true;
}

bool TKivERPDatum::KalenderOffen() const { return FPopup->isVisible(); }

void TKivERPDatum::KalenderOeffnen()
{
  // The palette replaces the neutral frame of construction.
  FPopupRahmen->setStyleSheet(QString());
  ERPFlachHintergrundAnwenden(FPopupRahmen);
  if (!Bearbeitbar())
    return;
  // Typed text is taken over first, so the calendar opens on that date. If it is no date, the last
  // value or today is used.
  Uebernehmen();
  int y, m, d;
  DecodeDate(FLeer ? Jetzt() : FWert, y, m, d);
  FKalender->setSelectedDate(QDate(y, m, d));
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
  // With the focus in the calendar, the arrow keys move through its days at once.
  FKalender->setFocus(Qt::PopupFocusReason);
}

void TKivERPDatum::KalenderSchliessen() { FPopup->hide(); }

void TKivERPDatum::KalenderGewaehlt(const QDate &ADatum)
{
  TDateTime v;
  if (!TryEncodeDate(ADatum.year(), ADatum.month(), ADatum.day(), v))
    return;
  // The calendar supplies only a day, so the time of day comes from the old value, or from the
  // clock if there was none.
  if (FMitZeit)
    v = MitTageszeit(v, FLeer ? Jetzt() : FWert);
  // Closed before the change is reported, so that the handler does not run beneath an open popup.
  KalenderSchliessen();
  if (FLeer || v != FWert) {
    Setzen(v, false);
    Melden();
  }
  if (FEdit->isEnabled() && FEdit->isVisible())
    FEdit->setFocus(Qt::OtherFocusReason);
}

bool TKivERPDatum::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AObject == FEdit) {
    if (AEvent->type() == QEvent::KeyPress) {
      auto *k = static_cast<QKeyEvent *>(AEvent);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        // Enter takes the value but is not consumed, so the edit field still handles the key
        // itself.
        KalenderSchliessen();
        Uebernehmen();
        return false;
      }
      if (k->key() == Qt::Key_Escape) {
        // Escape is consumed only when it closes the calendar; otherwise it passes on, for example
        // to a surrounding dialog.
        if (KalenderOffen()) {
          KalenderSchliessen();
          return true;
        }
        return false;
      }
      if (k->key() == Qt::Key_F4 || (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier))) {
        KalenderOeffnen();
        return true;
      }
    } else if (ERPFeldVerlassen(AEvent)) {
      // Opening our own calendar moves the focus into the popup: that is not leaving the field.
      if (FSperre == 0) {
        KalenderSchliessen();
        Uebernehmen();
      }
    }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

void InitializeKivERPDatum() { RegisterControlClass<TKivERPDatum>(QStringLiteral("TKivERPDatum")); }
