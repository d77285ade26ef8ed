/*
 * Shows a window for a phone call, finds the business partner by number, and lets the user open a
 * ticket or add a note to an open one. The constructor builds three stacked pages and then runs
 * the number search, whose hit fills the partner field and the ticket list. The partner field
 * holds a key made of a kind letter, a bar and a number, and the ticket, note and activity code
 * all start from it or from the list loaded through it. Call end and window close both lead to the
 * same activity recording, which keeps one CRM record per dialog. A shared list and a shared
 * counter track the dialogs for call-end delivery and for cascading new windows.
 */
#include "telephony/uERPAnrufDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mask/uERPSuchDialog.h"
#include "mask/uERPSuchfeldBindung.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"
#include "telephony/uERPTapi.h"

namespace kivTelefonie {

namespace {

// An open ticket as two lines: number, last activity, owner and status in bold in the text
// colour, the subject below in the muted colour. The item's text holds both lines.
class TAnrufTicketDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The style paints the item without text, so background and selection follow the theme, and both
  // lines are then drawn by hand on top.
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
  {
    QStyleOptionViewItem o = AOption;
    initStyleOption(&o, AIndex);
    // The option's text has its line break turned into a line separator; the item's own has not.
    const QString text = AIndex.data(Qt::DisplayRole).toString();
    // Without this the style would draw the text as well, underneath the two lines painted below.
    o.text.clear();
    const QWidget *w = o.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, APainter, w);
    const TKivERPThemePalette pal = ERPThemePalette();
    const QRect r = o.rect.adjusted(4, 2, -4, -2);
    // With the 40 pixel rows set in TicketsLaden, r is 36 high and each line gets 18 pixels.
    const int halb = r.height() / 2;
    QFont fett = o.font;
    fett.setBold(true);
    // Bold and normal text differ in width and height, so each line is measured and elided with
    // its own metrics.
    const QFontMetrics fmFett(fett), fm(o.font);
    APainter->save();
    APainter->setClipRect(o.rect);
    // Each line centred in its half by its own font's height, drawn on its baseline.
    APainter->setFont(fett);
    APainter->setPen(QColor::fromRgba(pal.Text));
    APainter->drawText(QPoint(r.left(), r.top() + (halb - fmFett.height()) / 2 + fmFett.ascent()),
                       fmFett.elidedText(text.section(QLatin1Char('\n'), 0, 0), Qt::ElideRight, r.width()));
    APainter->setFont(o.font);
    APainter->setPen(QColor::fromRgba(pal.TextGedaempft));
    APainter->drawText(QPoint(r.left(), r.top() + halb + (halb - fm.height()) / 2 + fm.ascent()),
                       fm.elidedText(text.section(QLatin1Char('\n'), 1), Qt::ElideRight, r.width()));
    APainter->restore();
  }
};

// Ties the letter of a partner key to the module the partner lives in. A key such as K|10021 means
// number 10021 in the module of letter K.
struct TAnrufPartnerArt {
  const char *Buchstabe;
  const char *Modul;
  // Column of the partner's own module that supplies the number part of the key.
  const char *NummernSpalte;
  const char *Name;
  // Column of the ticket module that holds the partner number. TicketsLaden filters by it and
  // TicketAnlegen writes it.
  const char *TicketSpalte;
};
// The row order is also the order in which PartnerZeilen lists the partner kinds. The letters are
// repeated as literals for the contact addresses there, so a change has to be made in both places.
constexpr TAnrufPartnerArt kAnrufPartnerArten[] = {
    {"K", "kunden", "customer_number", "Kunde", "customer_number"},
    {"I", "interessenten", "prospect_number", "Interessent", "prospect_number"},
    {"L", "lieferanten", "supplier_number", "Lieferant", "supplier_number"},
};

// Ignores case and gives nullptr for an empty or unknown letter, so callers must test the result.
// The pointer refers to the constant table and stays valid.
const TAnrufPartnerArt *AnrufPartnerArt(const QString &ABuchstabe)
{
  for (const TAnrufPartnerArt &a : kAnrufPartnerArten)
    if (ABuchstabe.compare(QLatin1String(a.Buchstabe), Qt::CaseInsensitive) == 0)
      return &a;
  return nullptr;
}

// Holds each dialog from the end of its constructor until its destructor. That is longer than the
// counter below counts it, which already drops when the window closes.
QList<TERPAnrufDialog *> &AnrufDialogListe()
{
  static QList<TERPAnrufDialog *> l;
  return l;
}
// Number of dialogs not yet closed, used to offset the next window. closeEvent or the destructor
// lowers it, FGeschlossen decides which.
int &AnrufDialogZahl()
{
  static int n = 0;
  return n;
}

// Index of a column key in the module (case-insensitive); -1 when absent.
int AnrufSpalte(const TERPModulDef &ADef, const char *AKey)
{
  for (int i = 0; i < ADef.Columns.size(); ++i)
    if (ADef.Columns[i].Key.compare(QLatin1String(AKey), Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Finds the cell by the column's position, so AZellen must be in column order. A column the module
// lacks, or a list that is too short, is passed over silently.
void AnrufZelleSetzen(const TERPModulDef &ADef, QStringList &AZellen, const char *AKey, const QString &AWert)
{
  const int i = AnrufSpalte(ADef, AKey);
  if (i >= 0 && i < AZellen.size())
    AZellen[i] = AWert;
}

// Returns an empty string both for an empty cell and for a column that is absent or beyond the end
// of the record.
QString AnrufZelle(const TERPModulDef &ADef, const TERPDatensatz &ASatz, const char *AKey)
{
  const int i = AnrufSpalte(ADef, AKey);
  return i >= 0 && i < ASatz.Zellen.size() ? ASatz.Zellen[i] : QString();
}

// Rethrows the stored exception to recover its type. The pointer must not be null, which holds for
// std::current_exception() inside a catch block, where the callers here take it.
QString AnrufFehlerText(const std::exception_ptr &AFehler)
{
  try {
    std::rethrow_exception(AFehler);
  } catch (const Exception &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

// AGroesse is in pixels; 0 or less keeps the default font size.
QLabel *AnrufLabel(const QString &AText, int AGroesse, bool AFett, QRgb AFarbe)
{
  auto *l = new QLabel(AText);
  // Names come from call links and the server: never markup.
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  if (AGroesse > 0)
    f.setPixelSize(AGroesse);
  f.setBold(AFett);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  l->setPalette(p);
  l->setWordWrap(true);
  return l;
}

QHBoxLayout *AnrufZeile(const QString &ACaption, QWidget *AFeld)
{
  auto *z = new QHBoxLayout;
  auto *c = new QLabel(ACaption);
  c->setTextFormat(Qt::PlainText);
  // The same width in each row makes the fields of a page line up.
  c->setFixedWidth(100);
  z->addWidget(c);
  z->addWidget(AFeld, 1);
  return z;
}

} // namespace

// Converts to UTC before formatting, so the literal Z is true: 14:05:09 at two hours ahead of UTC
// becomes 12:05:09Z.
QString ERPAnrufUtcText(const QDateTime &AZeit) { return AZeit.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")); }

// The order matters: the title is read by AnrufSeite, the hint label is cleared by SeiteZeigen,
// and PartnerSuchen writes into widgets of the first page, so it comes last.
TERPAnrufDialog::TERPAnrufDialog(const TERPAnruf &AAnruf) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), FAnruf(AAnruf)
{
  // The window has no parent and frees itself on close; nobody else has to delete it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmAnruf"));
  const bool aus = FAnruf.Richtung == TERPAnrufRichtung::arAusgehend;
  setWindowTitle(aus ? ERPText(QStringLiteral("Ausgehender Anruf")) : ERPText(QStringLiteral("Eingehender Anruf")));
  setFixedSize(580, 560);
  DialogFormVorbereiten(this);
  const TKivERPThemePalette pal = ERPThemePalette();
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Inhalt));
  setPalette(p);
  setAutoFillBackground(true);

  FHinweis = AnrufLabel(QString(), 0, false, pal.TextGedaempft);
  FHinweis->setParent(this);
  FHinweis->setObjectName(QStringLiteral("lblHinweis"));
  FHinweis->resize(width(), 20);
  SetAlign(FHinweis, TAlignLayout::Bottom, QMarginsF(12, 0, 12, 4));
  FSeiten = new QStackedWidget(this);
  // The insertion order fixes the page numbers used by SeiteZeigen: 0 call, 1 new ticket, 2 note.
  FSeiten->addWidget(AnrufSeite());
  FSeiten->addWidget(TicketSeite());
  FSeiten->addWidget(NotizSeite());
  SetAlign(FSeiten, TAlignLayout::Client);
  SeiteZeigen(0);

  // Stored by closeEvent as x and y with a comma between. Unless there are two parts that both
  // parse as numbers, the window is not moved.
  const QStringList pos = ERPLokalWert(QStringLiteral("tapi.dialog.pos")).split(QLatin1Char(','));
  bool okX = false, okY = false;
  const int x = pos.size() == 2 ? pos[0].trimmed().toInt(&okX) : 0;
  const int y = pos.size() == 2 ? pos[1].trimmed().toInt(&okY) : 0;
  if (okX && okY) {
    // Counts the dialogs open before this one, so windows cascade: with two open and 100,80
    // stored, the new one goes to 160,140. The counter is therefore raised only afterwards.
    const int n = AnrufDialogZahl();
    move(n * 30 + x, n * 30 + y);
  }
  ++AnrufDialogZahl();
  AnrufDialogListe() << this;
  PartnerSuchen();
}

// Lowers the counter only if closeEvent has not done so, for example when the dialog is deleted
// without being closed. The list entry goes in either case, so no dangling pointer is left in it.
TERPAnrufDialog::~TERPAnrufDialog()
{
  if (!FGeschlossen && AnrufDialogZahl() > 0)
    --AnrufDialogZahl();
  AnrufDialogListe().removeAll(this);
}

// Returned by value, so a caller can iterate while dialogs remove themselves from the original.
QList<TERPAnrufDialog *> TERPAnrufDialog::Offene() { return AnrufDialogListe(); }
int TERPAnrufDialog::OffenAnzahl() { return AnrufDialogZahl(); }

// The frame of each page: the button row at the bottom and a column for the content above it.
static QWidget *AnrufSeiteGeruest(QWidget *&ALeiste, QVBoxLayout *&AInhalt)
{
  auto *s = new QWidget;
  s->resize(580, 540);
  ALeiste = KnopfleisteErzeugen(s);
  auto *inhalt = new QWidget(s);
  SetAlign(inhalt, TAlignLayout::Client);
  // The layout and the button row go back through the reference parameters, and the page itself is
  // returned. The callers fill both and then arrange the buttons.
  AInhalt = new QVBoxLayout(inhalt);
  return s;
}

// Builds page 0. The partner field and ticket list made here are what the other two pages and the
// activity recording read later.
QWidget *TERPAnrufDialog::AnrufSeite()
{
  const TKivERPThemePalette pal = ERPThemePalette();
  QWidget *leiste = nullptr;
  QVBoxLayout *l = nullptr;
  QWidget *s = AnrufSeiteGeruest(leiste, l);
  // Reuses the window title, which the constructor must have set before it builds this page.
  FTitel = AnrufLabel(windowTitle() + QStringLiteral("  ") + FAnruf.Zeitpunkt.toString(QStringLiteral("hh:mm")), 16, true, pal.Text);
  FTitel->setObjectName(QStringLiteral("lblTitel"));
  l->addWidget(FTitel);
  // A withheld number arrives as an empty string and gets a placeholder on screen only;
  // FAnruf.Nummer stays empty for the later checks.
  QString nummer = FAnruf.Nummer.isEmpty() ? ERPText(QStringLiteral("(unterdrückt)")) : FAnruf.Nummer;
  if (!FAnruf.Name.isEmpty())
    nummer += QStringLiteral("   ") + FAnruf.Name;
  FNummer = AnrufLabel(nummer, 14, true, pal.Text);
  FNummer->setObjectName(QStringLiteral("lblNummer"));
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Rufnummer:")), FNummer));
  FPartner = new TKivERPSuchfeld;
  FPartner->setObjectName(QStringLiteral("edtPartner"));
  FPartner->setToolTip(ERPText(QStringLiteral("Kunde / Interessent / Lieferant / Ansprechpartner")));
  FPartner->OnVorschlaege = [this](QObject *, const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen, bool &AMehr) {
    PartnerVorschlaege(ASuchtext, AMax, AZeilen, AMehr);
  };
  // The search dialog receives the rows and also a function to fetch them. Both go through
  // PartnerZeilen and so share its cached list.
  FPartner->OnSuchDialog = [this](QObject *, const QString &ASuchtext, TKivERPLookupZeile &AGewaehlt, bool &AUebernommen) {
    AUebernommen = ERPSuchDialogZeigen(ERPText(QStringLiteral("Kunde / Interessent / Lieferant")), ASuchtext, PartnerZeilen(), nullptr,
                                       [this] { return PartnerZeilen(); }, AGewaehlt);
  };
  FPartner->OnWertGeaendert = [this](QObject *) { PartnerGewechselt(); };
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Partner:")), FPartner));
  FKunde = AnrufLabel(ERPText(QStringLiteral("Partner wird anhand der Rufnummer gesucht ...")), 0, false, pal.TextGedaempft);
  FKunde->setObjectName(QStringLiteral("lblKunde"));
  l->addWidget(FKunde);
  l->addWidget(new QLabel(ERPText(QStringLiteral("Offene Tickets des Partners (Doppelklick = Notiz):"))));
  FTickets = new QListWidget;
  FTickets->setObjectName(QStringLiteral("lstTickets"));
  // setItemDelegate does not take ownership; the list as parent frees the delegate.
  FTickets->setItemDelegate(new TAnrufTicketDelegate(FTickets));
  // The double click makes its row the current one, and Notiz works on the current row, so it acts
  // just like the button.
  connect(FTickets, &QListWidget::itemDoubleClicked, this, [this] { Notiz(); });
  l->addWidget(FTickets, 1);
  DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), 0, 110, true, [this](QObject *) { close(); });
  FBtnNotiz = DialogKnopf(leiste, ERPText(QStringLiteral("Notiz")), 0, 110, false, [this](QObject *) { Notiz(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Neues Ticket")), 0, 120, false, [this](QObject *) { NeuesTicket(); });
  KnopfleisteAnordnen(leiste);
  return s;
}

// Builds page 1. The partner and owner labels stay empty until NeuesTicket fills them.
QWidget *TERPAnrufDialog::TicketSeite()
{
  const TKivERPThemePalette pal = ERPThemePalette();
  QWidget *leiste = nullptr;
  QVBoxLayout *l = nullptr;
  QWidget *s = AnrufSeiteGeruest(leiste, l);
  l->addWidget(AnrufLabel(ERPText(QStringLiteral("Neues Ticket zum Anruf")), 16, true, pal.Text));
  FTktPartner = AnrufLabel(QString(), 0, false, pal.Text);
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Partner:")), FTktPartner));
  FTktBetreff = new QLineEdit;
  FTktBetreff->setObjectName(QStringLiteral("edtTktBetreff"));
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Betreff:")), FTktBetreff));
  FTktPrio = new TKivERPSuchfeld;
  FTktPrio->setObjectName(QStringLiteral("edtTktPrio"));
  // The binding is kept because NeuesTicket asks it for the priority rows to preselect one.
  FTktPrioBindung = TERPSuchfeldBindung::Anbinden(FTktPrio, QStringLiteral("ticket_prioritaet"), QStringLiteral("description"),
                                                  QStringLiteral("number"), QStringLiteral("Priorität"));
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Priorität:")), FTktPrio));
  FTktBearbeiter = AnrufLabel(QString(), 0, false, pal.Text);
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Bearbeiter:")), FTktBearbeiter));
  l->addWidget(AnrufLabel(ERPText(QStringLiteral("Status \"Neu\", Quelle \"Telefon\"; Gruppe und übrige Felder bleiben leer.")), 0,
                          false, pal.TextGedaempft));
  l->addWidget(new QLabel(ERPText(QStringLiteral("Beschreibung:"))));
  FTktText = new QPlainTextEdit;
  FTktText->setObjectName(QStringLiteral("memTktText"));
  FTktText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  l->addWidget(FTktText, 1);
  DialogKnopf(leiste, ERPText(QStringLiteral("Zurück")), 0, 110, true, [this](QObject *) { SeiteZeigen(0); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Ticket anlegen")), 0, 130, false, [this](QObject *) { TicketAnlegen(); });
  KnopfleisteAnordnen(leiste);
  return s;
}

// Builds page 2. Notiz fills the ticket label and the subject before the page is shown.
QWidget *TERPAnrufDialog::NotizSeite()
{
  const TKivERPThemePalette pal = ERPThemePalette();
  QWidget *leiste = nullptr;
  QVBoxLayout *l = nullptr;
  QWidget *s = AnrufSeiteGeruest(leiste, l);
  l->addWidget(AnrufLabel(ERPText(QStringLiteral("Notiz zum Ticket")), 16, true, pal.Text));
  FNtzTicket = AnrufLabel(QString(), 0, false, pal.Text);
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Ticket:")), FNtzTicket));
  FNtzBetreff = new QLineEdit;
  FNtzBetreff->setObjectName(QStringLiteral("edtNtzBetreff"));
  l->addLayout(AnrufZeile(ERPText(QStringLiteral("Betreff:")), FNtzBetreff));
  l->addWidget(new QLabel(ERPText(QStringLiteral("Notiz:"))));
  FNtzText = new QPlainTextEdit;
  FNtzText->setObjectName(QStringLiteral("memNtzText"));
  l->addWidget(FNtzText, 1);
  DialogKnopf(leiste, ERPText(QStringLiteral("Zurück")), 0, 110, true, [this](QObject *) { SeiteZeigen(0); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Notiz speichern")), 0, 130, false, [this](QObject *) { NotizSpeichern(); });
  KnopfleisteAnordnen(leiste);
  return s;
}

// Switches the page and clears the hint, so a message meant for the new page has to be set after
// this call. The focus goes to the partner field, the ticket description or the note text,
// depending on the page.
void TERPAnrufDialog::SeiteZeigen(int ASeite)
{
  FSeiten->setCurrentIndex(ASeite);
  FHinweis->clear();
  QWidget *ziel = ASeite == 0 ? static_cast<QWidget *>(FPartner->Edit()) : ASeite == 1 ? static_cast<QWidget *>(FTktText) : FNtzText;
  // The focus is set from the event loop, because the first call comes from the constructor, when
  // nothing is visible yet. The QPointer covers a deleted field, the context object a deleted
  // dialog, and the visibility test a page changed in the meantime.
  QPointer<QWidget> z(ziel);
  QTimer::singleShot(0, this, [z] {
    if (z && z->isVisible() && z->isEnabled())
      z->setFocus();
  });
}

// Runs once from the constructor. Each failure ends as text in FKunde with an empty ticket list,
// and the dialog remains usable without a partner.
void TERPAnrufDialog::PartnerSuchen()
{
  FTickets->clear();
  FTicketIds.clear();
  FTicketTitel.clear();
  const QString ziffern = TelefonNummerNormalisieren(FAnruf.Nummer);
  // Fewer than four digits, including a withheld number, are not searched for.
  if (ziffern.size() < 4) {
    FKunde->setText(ERPText(QStringLiteral("Keine Rufnummer - Partner suchen oder Ticket ohne Partner anlegen.")));
    return;
  }
  // Comparing only the end makes different prefixes irrelevant: 0301234567 and 49301234567 both
  // give 1234567. A shorter number is used whole.
  const QString schluessel = ziffern.right(7);
  QString antwort;
  try {
    // Thrown inside the try so that a missing login takes the same path to the label as a failed
    // server call.
    if (!ERPAngemeldet)
      throw Exception(ERPText(QStringLiteral("Nicht am Server angemeldet.")));
    antwort = ERPMailService()->KundenNachTelefon(schluessel);
  } catch (...) {
    FKunde->setText(ERPTextFmt(QStringLiteral("Suche nach der Rufnummer fehlgeschlagen: %s"), {AnrufFehlerText(std::current_exception())}));
    return;
  }
  const TKivERPLookupZeilen treffer = ERPAnrufTrefferLesen(antwort);
  if (treffer.isEmpty()) {
    FKunde->setText(ERPText(QStringLiteral("Niemand mit dieser Rufnummer gefunden - bitte suchen (tippen oder \"...\").")));
    return;
  }
  // With several hits the first is assigned as a suggestion; the text below then lists all of them
  // and asks the user to check.
  FPartner->Zuordnen(treffer.first().Wert, treffer.first().Anzeige);
  if (treffer.size() == 1) {
    FKunde->setText(ERPTextFmt(QStringLiteral("%s anhand der Rufnummer erkannt."), {ERPAnrufPartnerArtName(treffer.first().Wert.left(1))}));
  } else {
    QStringList texte;
    for (const TKivERPLookupZeile &z : treffer)
      texte << z.Anzeige;
    FKunde->setText(ERPTextFmt(QStringLiteral("%d Treffer zur Rufnummer: %s - bitte prüfen."), {int(treffer.size()), texte.join(QStringLiteral(", "))}));
  }
  TicketsLaden();
}

// Loads partners and contact addresses once per dialog and returns the same rows from then on. The
// partners must come first, because the contacts look up their partner's display text.
TKivERPLookupZeilen TERPAnrufDialog::PartnerZeilen()
{
  if (FPartnerGeladen)
    return FPartnerZeilen;
  // Set before loading, so later calls do not repeat the server queries even if part of the load
  // failed.
  FPartnerGeladen = true;
  QHash<QString, QString> anzeigen;
  if (ERPLookupLader) {
    for (const TAnrufPartnerArt &a : kAnrufPartnerArten) {
      TKivERPLookupZeilen zeilen;
      // A module that cannot be loaded costs only its own rows; the other kinds are still offered.
      try {
        zeilen = ERPLookupLader(QLatin1String(a.Modul), QStringLiteral("company"), QLatin1String(a.NummernSpalte));
      } catch (...) {
        continue;
      }
      // Copied on purpose, as the key and the display text are changed.
      for (TKivERPLookupZeile z : zeilen) {
        // The letter keeps equal numbers apart: customer 10021 becomes K|10021 and supplier 10021
        // becomes L|10021.
        z.Wert = QLatin1String(a.Buchstabe) + QLatin1Char('|') + z.Wert;
        z.Anzeige += QStringLiteral("  [") + ERPText(QString::fromUtf8(a.Name)) + QLatin1Char(']');
        // Remembered so that the contact rows below can show the partner they belong to.
        anzeigen.insert(z.Wert, z.Anzeige);
        FPartnerZeilen << z;
      }
    }
  }
  TERPModulDef def;
  if (ERPModulSuchen(QStringLiteral("kontaktadressen"), def)) {
    // If reading fails midway, the rows collected so far stay in the list.
    try {
      const TERPDatensaetze zeilen = ERPDatenquelle(QStringLiteral("kontaktadressen"))->Alle(20000);
      for (const TERPDatensatz &z : zeilen) {
        const QString kunde = AnrufZelle(def, z, "customer_number").trimmed();
        const QString lieferant = AnrufZelle(def, z, "supplier_number").trimmed();
        const QString interessent = AnrufZelle(def, z, "prospect_number").trimmed();
        // A contact may carry several numbers; customer wins over supplier, and supplier over
        // prospect. Without any number there is no partner to assign and the contact is left out.
        QString schluessel;
        if (!kunde.isEmpty())
          schluessel = QStringLiteral("K|") + kunde;
        else if (!lieferant.isEmpty())
          schluessel = QStringLiteral("L|") + lieferant;
        else if (!interessent.isEmpty())
          schluessel = QStringLiteral("I|") + interessent;
        else
          continue;
        QString name = AnrufZelle(def, z, "name").trimmed();
        const QString vorname = AnrufZelle(def, z, "first_name").trimmed();
        if (name.isEmpty())
          continue;
        if (!vorname.isEmpty())
          name += QStringLiteral(", ") + vorname;
        TKivERPLookupZeile r;
        r.Id = z.Id;
        r.Wert = schluessel;
        // Shows for example Meier, Anna  ->  Firma  [Kunde], while the value is the partner's key,
        // so choosing a contact selects its partner. If the partner was not loaded, mid(2) turns
        // K|10021 into the bare number.
        r.Anzeige = name + QStringLiteral("  ->  ") + anzeigen.value(schluessel, schluessel.mid(2));
        FPartnerZeilen << r;
      }
    } catch (...) {
    }
  }
  return FPartnerZeilen;
}

// Fills at most AMax rows, those beginning with the search text first, then those containing it
// elsewhere. An empty text matches nothing in the first pass and every row in the second, so it
// lists the partners from the top.
void TERPAnrufDialog::PartnerVorschlaege(const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen, bool &AMehr)
{
  AZeilen.clear();
  AMehr = false;
  const TKivERPLookupZeilen alle = PartnerZeilen();
  for (int pass = 0; pass < 2; ++pass)
    for (const TKivERPLookupZeile &z : alle) {
      const bool beginnt = !ASuchtext.isEmpty() && z.Anzeige.startsWith(ASuchtext, Qt::CaseInsensitive);
      // Excluding the prefix hits in the second pass keeps a row from appearing twice.
      const bool passt = pass == 0 ? beginnt : (!beginnt && z.Anzeige.contains(ASuchtext, Qt::CaseInsensitive));
      if (!passt)
        continue;
      // Reached only when a further match exists. With AMax 10, exactly ten matches leave AMehr
      // false and the eleventh sets it.
      if (AZeilen.size() >= AMax) {
        AMehr = true;
        return;
      }
      AZeilen << z;
    }
}

// Handler for a change in the partner field. Clearing the field is valid too: TicketsLaden then
// just empties the list.
void TERPAnrufDialog::PartnerGewechselt()
{
  if (!FPartner->Wert().isEmpty())
    FKunde->setText(ERPTextFmt(QStringLiteral("%s gewählt."), {ERPAnrufPartnerArtName(FPartner->Wert().left(1))}));
  else
    FKunde->setText(ERPText(QStringLiteral("Kein Partner zugeordnet - Ticket ohne Partner möglich.")));
  TicketsLaden();
}

// Picks the best known text for the other party: the assigned partner, then the caller's name with
// the number in brackets, then the number alone, then a fixed word. It feeds the subjects of
// tickets, notes and activities.
QString TERPAnrufDialog::Gegenueber() const
{
  if (!FPartner->Wert().isEmpty())
    return FPartner->Anzeige();
  if (!FAnruf.Name.isEmpty())
    return FAnruf.Name + QStringLiteral(" (") + FAnruf.Nummer + QLatin1Char(')');
  if (!FAnruf.Nummer.isEmpty())
    return FAnruf.Nummer;
  return ERPText(QStringLiteral("unbekannt"));
}

// Turns a login into the employee's name and falls back to the login itself if the list could not
// be loaded, has no match or has an empty name.
QString TERPAnrufDialog::MitarbeiterName(const QString &ALogin)
{
  if (ALogin.isEmpty())
    return {};
  if (!FMitarbeiterGeladen) {
    // Set before the attempt, so a failing lookup is not repeated for each ticket row.
    FMitarbeiterGeladen = true;
    if (ERPLookupLader) {
      try {
        FMitarbeiter = ERPLookupLader(QStringLiteral("mitarbeiter"), QStringLiteral("name"), QStringLiteral("user_login"));
      } catch (...) {
        FMitarbeiter.clear();
      }
    }
  }
  for (const TKivERPLookupZeile &z : FMitarbeiter)
    if (z.Wert.compare(ALogin, Qt::CaseInsensitive) == 0 && !z.Anzeige.isEmpty())
      return z.Anzeige;
  return ALogin;
}

// Rebuilds the list for the current partner. The widget, FTicketIds and FTicketTitel run in
// parallel: row i of one belongs to entry i of the others, so they are cleared and filled
// together.
void TERPAnrufDialog::TicketsLaden()
{
  FTickets->clear();
  FTicketIds.clear();
  FTicketTitel.clear();
  const QString wert = FPartner->Wert();
  // Splits the key: from K|10021, mid(2) gives 10021 and left(1) gives K. An empty key gives two
  // empty strings, and the function stops with an empty list.
  const QString nummer = wert.mid(2);
  const TAnrufPartnerArt *art = AnrufPartnerArt(wert.left(1));
  TERPModulDef def;
  if (nummer.isEmpty() || !art || !ERPModulSuchen(QStringLiteral("ticket"), def))
    return;
  TERPDatensaetze zeilen;
  try {
    std::shared_ptr<IERPDatenquelle> q = ERPDatenquelle(QStringLiteral("ticket"));
    q->SetzeFilter(QLatin1String(art->TicketSpalte), nummer);
    // Open ones only: the first hundred of any state could all be closed.
    q->SetzeZusatzFilter({ERPListenFilter(QStringLiteral("closed_at_utc"), QString(), QStringLiteral("leer"))});
    zeilen = q->Alle(100);
  } catch (...) {
    return;
  }
  for (const TERPDatensatz &z : zeilen) {
    // Tested again on the result, so a closed ticket is not offered even if the source returns one
    // despite the filter. Skipping here adds to none of the three lists and keeps the indices
    // aligned.
    if (!AnrufZelle(def, z, "closed_at_utc").trimmed().isEmpty())
      continue;
    const QString nr = AnrufZelle(def, z, "ticket_number");
    const QString betreff = AnrufZelle(def, z, "subject");
    const QString status = AnrufZelle(def, z, "status_code");
    // left(16) cuts a time written as yyyy-MM-ddTHH:mm:ssZ after the minutes.
    QString zeile1 = nr + QStringLiteral("     ") + AnrufZelle(def, z, "last_activity_at_utc").left(16) + QStringLiteral("     ") +
                     MitarbeiterName(AnrufZelle(def, z, "owner_login"));
    if (!status.isEmpty())
      zeile1 += QStringLiteral("     [") + status + QLatin1Char(']');
    // The line break is what the delegate splits on: ticket data above, subject below.
    auto *item = new QListWidgetItem(zeile1 + QLatin1Char('\n') + betreff);
    item->setSizeHint(QSize(0, 40));
    FTickets->addItem(item);
    FTicketIds << z.Id;
    FTicketTitel << nr + QStringLiteral("  ") + betreff;
  }
  // With a row preselected, the note button works without a click in the list.
  if (FTickets->count() > 0)
    FTickets->setCurrentRow(0);
}

// Prepares page 1. The subject is written anew on each visit because the partner may have changed,
// while the description and a priority already chosen are kept.
void TERPAnrufDialog::NeuesTicket()
{
  const QString gegen = Gegenueber();
  FTktPartner->setText(gegen);
  FTktBetreff->setText(FAnruf.Richtung == TERPAnrufRichtung::arAusgehend ? ERPTextFmt(QStringLiteral("Anruf an %s"), {gegen})
                                                                         : ERPTextFmt(QStringLiteral("Anruf von %s"), {gegen}));
  FTktBearbeiter->setText(MitarbeiterName(ERPAnmeldename));
  if (FTktPrio->Wert().isEmpty()) {
    TKivERPLookupZeilen zeilen;
    // The priority is only a convenience; if its rows cannot be loaded, the field stays empty and
    // the page opens all the same.
    try {
      zeilen = FTktPrioBindung->Zeilen();
    } catch (...) {
    }
    // Prefers the first row whose text contains normal or whose value equals it, else the first
    // row of all. It points into zeilen, which must stay unchanged until Zuordnen has run.
    const TKivERPLookupZeile *wahl = nullptr;
    for (const TKivERPLookupZeile &z : zeilen)
      if (z.Anzeige.contains(QLatin1String("normal"), Qt::CaseInsensitive) ||
          z.Wert.compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0) {
        wahl = &z;
        break;
      }
    if (!wahl && !zeilen.isEmpty())
      wahl = &zeilen.first();
    if (wahl)
      FTktPrio->Zuordnen(wahl->Wert, wahl->Anzeige);
  }
  SeiteZeigen(1);
}

void TERPAnrufDialog::Notiz()
{
  const int i = FTickets->currentRow();
  // Covers an empty list, no selection and a ticket without an id, since a note needs a ticket_id
  // to refer to.
  if (i < 0 || i >= FTicketIds.size() || FTicketIds[i].isEmpty()) {
    FHinweis->setText(ERPText(QStringLiteral("Bitte ein offenes Ticket für die Notiz wählen (oder \"Neues Ticket\").")));
    return;
  }
  const QString gegen = Gegenueber();
  FNtzTicket->setText(FTicketTitel[i]);
  FNtzBetreff->setText(FAnruf.Richtung == TERPAnrufRichtung::arAusgehend ? ERPTextFmt(QStringLiteral("Anruf an %s"), {gegen})
                                                                         : ERPTextFmt(QStringLiteral("Anruf von %s"), {gegen}));
  SeiteZeigen(2);
}

// Creates the ticket from page 1. On success the dialog closes, which also records the activity;
// on failure it stays open with the input intact and the reason in the hint line.
void TERPAnrufDialog::TicketAnlegen()
{
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("ticket"), def))
    return;
  const QString betreff = FTktBetreff->text().trimmed();
  if (betreff.isEmpty()) {
    FHinweis->setText(ERPText(QStringLiteral("Bitte einen Betreff eingeben.")));
    FTktBetreff->setFocus();
    return;
  }
  try {
    // A new record needs one cell per column in the module's order. Cells not set below stay
    // empty, the status among them.
    QStringList zellen;
    for (int i = 0; i < def.Columns.size(); ++i)
      zellen << QString();
    AnrufZelleSetzen(def, zellen, "subject", betreff);
    AnrufZelleSetzen(def, zellen, "description", FTktText->toPlainText().trimmed());
    const QString wert = FPartner->Wert();
    const TAnrufPartnerArt *art = AnrufPartnerArt(wert.left(1));
    // Without a partner the number columns stay empty and the ticket is created anyway.
    if (!wert.mid(2).isEmpty() && art)
      AnrufZelleSetzen(def, zellen, art->TicketSpalte, wert.mid(2));
    AnrufZelleSetzen(def, zellen, "priority_code", FTktPrio->Wert());
    AnrufZelleSetzen(def, zellen, "source_code", QStringLiteral("telefon"));
    AnrufZelleSetzen(def, zellen, "owner_login", ERPAnmeldename);
    if (!FAnruf.Name.isEmpty())
      AnrufZelleSetzen(def, zellen, "contact_name", FAnruf.Name);
    QString id;
    if (ERPDatenquelle(QStringLiteral("ticket"))->Anlegen(zellen, id)) {
      FHinweis->setText(ERPText(QStringLiteral("Ticket angelegt.")));
      close();
    } else {
      FHinweis->setText(ERPText(QStringLiteral("Ticket konnte nicht angelegt werden.")));
    }
  } catch (...) {
    FHinweis->setText(ERPTextFmt(QStringLiteral("Fehler: %s"), {AnrufFehlerText(std::current_exception())}));
  }
}

// Reads the ticket from the current row of page 0, so the list must not be reloaded between Notiz
// and saving, or the row could mean another ticket.
void TERPAnrufDialog::NotizSpeichern()
{
  const int i = FTickets->currentRow();
  if (i < 0 || i >= FTicketIds.size() || FTicketIds[i].isEmpty()) {
    // Comes before the hint, because changing the page clears it.
    SeiteZeigen(0);
    FHinweis->setText(ERPText(QStringLiteral("Bitte ein offenes Ticket für die Notiz wählen.")));
    return;
  }
  const QString text = FNtzText->toPlainText().trimmed();
  const QString betreff = FNtzBetreff->text().trimmed();
  // Either a subject or a text is enough; only a note with neither is refused.
  if (text.isEmpty() && betreff.isEmpty()) {
    FHinweis->setText(ERPText(QStringLiteral("Bitte einen Notiztext eingeben.")));
    FNtzText->setFocus();
    return;
  }
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("ticket_notizen"), def))
    return;
  try {
    QStringList zellen;
    for (int k = 0; k < def.Columns.size(); ++k)
      zellen << QString();
    AnrufZelleSetzen(def, zellen, "ticket_id", FTicketIds[i]);
    AnrufZelleSetzen(def, zellen, "subject", betreff);
    AnrufZelleSetzen(def, zellen, "body", text);
    AnrufZelleSetzen(def, zellen, "user_login", ERPAnmeldename);
    QString id;
    if (ERPDatenquelle(QStringLiteral("ticket_notizen"))->Anlegen(zellen, id)) {
      FHinweis->setText(ERPText(QStringLiteral("Notiz angelegt.")));
      close();
    } else {
      FHinweis->setText(ERPText(QStringLiteral("Notiz konnte nicht angelegt werden.")));
    }
  } catch (...) {
    FHinweis->setText(ERPTextFmt(QStringLiteral("Fehler: %s"), {AnrufFehlerText(std::current_exception())}));
  }
}

// Keeps the first end time if it is reported again, so the duration does not grow. The dialog
// stays open and the user can go on working.
void TERPAnrufDialog::AnrufBeendet()
{
  if (!FEnde.isValid())
    FEnde = QDateTime::currentDateTime();
  AktivitaetErfassen();
}

// Runs at call end and again on close, yet creates one record at most: the first success stores
// its id, and later runs either return or update that record. Without a partner or a login nothing
// is written, so a partner assigned after the call is picked up on close.
void TERPAnrufDialog::AktivitaetErfassen()
{
  const QString wert = FPartner->Wert();
  const QString nummer = wert.mid(2);
  if (nummer.isEmpty() || !ERPAngemeldet)
    return;
  const QString buchstabe = wert.left(1);
  const QString schluessel = buchstabe + QLatin1Char('|') + nummer;
  // Already recorded for this same partner. With another partner the code goes on and moves the
  // existing record to it.
  if (!FAktivitaetId.isEmpty() && FAktivitaetPartner.compare(schluessel, Qt::CaseInsensitive) == 0)
    return;
  TERPModulDef def;
  if (!ERPDarf(QStringLiteral("crm_aktivitaeten"), QStringLiteral("neu")) || !ERPModulSuchen(QStringLiteral("crm_aktivitaeten"), def))
    return;
  // If the window closes while the call is still running, the present time serves as its end.
  const QDateTime ende = FEnde.isValid() ? FEnde : QDateTime::currentDateTime();
  int dauer = 0;
  // Rounds to whole minutes with at least one: 20 seconds round to 0 and become 1, 200 seconds
  // become 3. An invalid start, or one not before the end, leaves 0.
  if (FAnruf.Zeitpunkt.isValid() && FAnruf.Zeitpunkt < ende)
    dauer = std::max(1, int(std::nearbyint(FAnruf.Zeitpunkt.msecsTo(ende) / 60000.0)));
  const QString gegen = Gegenueber();
  const QString betreff = (FAnruf.Richtung == TERPAnrufRichtung::arAusgehend ? ERPTextFmt(QStringLiteral("Anruf mit %s"), {gegen})
                                                                            : ERPTextFmt(QStringLiteral("Anruf von %s"), {gegen}))
                              .left(500);
  try {
    std::shared_ptr<IERPDatenquelle> q = ERPDatenquelle(QStringLiteral("crm_aktivitaeten"));
    if (!FAktivitaetId.isEmpty()) {
      TERPDatensatz satz;
      if (q->Einzeln(FAktivitaetId, satz)) {
        // AnrufZelleSetzen ignores positions past the end, so a short record is padded first, or
        // the new values could get lost.
        while (satz.Zellen.size() < def.Columns.size())
          satz.Zellen << QString();
        AnrufZelleSetzen(def, satz.Zellen, "partner_type", buchstabe);
        AnrufZelleSetzen(def, satz.Zellen, "partner_number", nummer);
        // Emptied so that the former partner's name does not stand beside the new number.
        AnrufZelleSetzen(def, satz.Zellen, "partner_name", QString());
        AnrufZelleSetzen(def, satz.Zellen, "subject", betreff);
        // Passes the row version just read along with the cells. The partner is noted only after a
        // successful save, so a failed change is tried again on the next run.
        if (q->Speichern(FAktivitaetId, satz.RowVersion, satz.Zellen))
          FAktivitaetPartner = schluessel;
      }
      // Leaves even if the record was not found or not saved; falling through would create a
      // second activity for the same call.
      return;
    }
    QStringList zellen;
    for (int i = 0; i < def.Columns.size(); ++i)
      zellen << QString();
    AnrufZelleSetzen(def, zellen, "kind", QStringLiteral("anruf"));
    AnrufZelleSetzen(def, zellen, "subject", betreff);
    AnrufZelleSetzen(def, zellen, "partner_type", buchstabe);
    AnrufZelleSetzen(def, zellen, "partner_number", nummer);
    AnrufZelleSetzen(def, zellen, "phone", FAnruf.Nummer);
    AnrufZelleSetzen(def, zellen, "direction",
                     FAnruf.Richtung == TERPAnrufRichtung::arAusgehend ? QStringLiteral("aus") : QStringLiteral("ein"));
    AnrufZelleSetzen(def, zellen, "duration_min", QString::number(dauer));
    if (FAnruf.Zeitpunkt.isValid())
      AnrufZelleSetzen(def, zellen, "start_utc", ERPAnrufUtcText(FAnruf.Zeitpunkt));
    AnrufZelleSetzen(def, zellen, "end_utc", ERPAnrufUtcText(ende));
    AnrufZelleSetzen(def, zellen, "owner_login", ERPAnmeldename);
    AnrufZelleSetzen(def, zellen, "done", QStringLiteral("1"));
    AnrufZelleSetzen(def, zellen, "done_at_utc", ERPAnrufUtcText(QDateTime::currentDateTime()));
    QString id;
    // The id is kept only on success. After a failure at call end, closing the window makes
    // another attempt.
    if (q->Anlegen(zellen, id)) {
      FAktivitaetId = id;
      FAktivitaetPartner = schluessel;
      FHinweis->setText(ERPText(QStringLiteral("Anruf als CRM-Aktivität erfasst.")));
    }
  } catch (...) {
    FHinweis->setText(ERPTextFmt(QStringLiteral("CRM-Aktivität: %s"), {AnrufFehlerText(std::current_exception())}));
  }
}

// Records the activity first, while the partner field still exists; its errors are caught there
// and do not stop the window from closing.
void TERPAnrufDialog::closeEvent(QCloseEvent *AEvent)
{
  AktivitaetErfassen();
  ERPLokalWertSetzen(QStringLiteral("tapi.dialog.pos"), QString::number(x()) + QLatin1Char(',') + QString::number(y()));
  // Makes sure the counter drops once per dialog, even if a close event arrives twice, and tells
  // the destructor that it has been done.
  if (!FGeschlossen) {
    FGeschlossen = true;
    if (AnrufDialogZahl() > 0)
      --AnrufDialogZahl();
  }
  AEvent->accept();
}

// The pointer is not kept: the dialog enters itself in the shared list and deletes itself on
// close.
void ERPAnrufDialogZeigen(const TERPAnruf &AAnruf)
{
  auto *d = new TERPAnrufDialog(AAnruf);
  d->show();
  d->raise();
  d->activateWindow();
}

// Passes the end of a call to each open dialog with that id. An id of 0 is ignored, so it cannot
// match dialogs that carry no call id.
void ERPAnrufBeendet(uint32_t ACallId)
{
  if (ACallId == 0)
    return;
  // Works on a copy and checks each entry against the current list before touching it, as handling
  // one dialog could make another disappear.
  const QList<TERPAnrufDialog *> offen = TERPAnrufDialog::Offene();
  for (TERPAnrufDialog *d : offen)
    if (TERPAnrufDialog::Offene().contains(d) && d->Anruf().CallId == ACallId)
      d->AnrufBeendet();
}

} // namespace kivTelefonie
