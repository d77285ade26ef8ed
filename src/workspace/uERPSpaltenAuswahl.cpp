/*
 * Lets the user choose which columns a list shows, in what order, and with which row height and
 * font size. Two key lists hold the whole state, FLinks for the available and FRechts for the
 * shown fields; buttons, double clicks and drops change these and then call Fuellen, which
 * rebuilds both list boxes from them. A row number in a box therefore doubles as an index into its
 * key list, and this holds only while each change ends in Fuellen. Drags pass through the event
 * filter on the list viewports. SpaltenAuswahlAusfuehren runs the dialog modally and copies the
 * choice back to the caller for two of the results only.
 */
#include "workspace/uERPSpaltenAuswahl.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"

namespace {

// Marks a drag as carrying a row number of this dialog. The event filter ignores drags without
// this format, so text or files dragged in from elsewhere find no target.
const char *const kMime = "application/x-kiverp-spalte";

// The dashed insertion mark shown while an entry is dragged; it never takes the mouse.
class TDropLinie : public QWidget {
public:
  explicit TDropLinie(QWidget *AOwner) : QWidget(AOwner)
  {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The width matches what DragUeber sets later: a 250 wide list less 2 on either side.
    resize(246, 2);
    hide();
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    QPen stift(QColor::fromRgba(ERPThemePalette().Akzent), 2, Qt::DashLine);
    p.setPen(stift);
    p.drawLine(0, height() / 2, width(), height() / 2);
  }
};

// Whole number for the text form: half to even, as the stored texts have always been written.
int Gerundet(float AWert)
{
  // In the default rounding mode 22.5 becomes 22 and 23.5 becomes 24. Rounding halves upwards
  // would turn the first into 23 and so change stored texts.
  return static_cast<int>(std::nearbyint(static_cast<double>(AWert)));
}

// Fills a size box with "Standard" followed by the given sizes, and selects the current one.
// AWerte must be ascending, because a missing current value is inserted before the first larger
// one.
void BoxFuellen(QComboBox *ABox, const QList<int> &AWerte, float AAktuell)
{
  QList<int> werte = AWerte;
  const int v = Gerundet(AAktuell);
  // A stored size outside the offered ones gets its own entry, so that opening and accepting the
  // dialog does not change it: 25 among 24 and 26 lands between them. A value above all others
  // goes to the end.
  if (v >= 1 && !werte.contains(v)) {
    const auto groesser = std::find_if(werte.begin(), werte.end(), [v](int w) { return w > v; });
    werte.insert(groesser, v);
  }
  ABox->addItem(ERPText(QStringLiteral("Standard")));
  for (int w : werte)
    ABox->addItem(QString::number(w));
  // The added 1 skips the "Standard" entry at index 0. Zero and negative values select "Standard".
  ABox->setCurrentIndex(v > 0 ? static_cast<int>(werte.indexOf(v)) + 1 : 0);
}

// Reads a size box back; 0 stands for "Standard", for no selection and for text that is no
// positive number. Larger numbers are cut to AMax, so a stored row height of 250 is shown as 250
// but read back as 200.
float BoxLesen(const QComboBox *ABox, int AMax)
{
  if (ABox->currentIndex() <= 0)
    return 0;
  bool ok = false;
  const int n = ABox->currentText().toInt(&ok);
  if (!ok || n <= 0)
    return 0;
  return static_cast<float>(std::min(n, AMax));
}

QLabel *Beschriftung(QWidget *AOwner, const QString &AText, int AX, int AY, int ABreite)
{
  auto *l = new QLabel(AText, AOwner);
  l->setGeometry(AX, AY, ABreite, 20);
  return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TListenAnsicht

QString TListenAnsicht::ToText() const
{
  // A row height of 28 and a font size of 11 give "h=28;f=11"; a value left at the standard is
  // written as 0. FromText reads the same form.
  return QStringLiteral("h=%1;f=%2").arg(Gerundet(Zeilenhoehe)).arg(Gerundet(Schriftgroesse));
}

// Both values are reset first, so a part that is missing or has no valid number leaves 0, the
// standard. The order of the parts does not matter and unknown parts are skipped: "f=12;x=1;h=abc"
// gives font size 12 and row height 0.
void TListenAnsicht::FromText(const QString &AText)
{
  Zeilenhoehe = 0;
  Schriftgroesse = 0;
  // Blanks around a part or its number are dropped: a hand-edited "h=30 ;f=12" still means 30.
  for (const QString &roh : AText.split(QLatin1Char(';'))) {
    const QString teil = roh.trimmed();
    bool ok = false;
    if (teil.startsWith(QLatin1String("h="))) {
      const int n = teil.mid(2).trimmed().toInt(&ok);
      if (ok)
        Zeilenhoehe = static_cast<float>(n);
    } else if (teil.startsWith(QLatin1String("f="))) {
      const int n = teil.mid(2).trimmed().toInt(&ok);
      if (ok)
        Schriftgroesse = static_cast<float>(n);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The dialog

TfrmSpaltenAuswahl *TfrmSpaltenAuswahl::CreateDialog(const QString &AModulCaption, const QStringList &AKeys,
                                                      const QStringList &ACaptions, const QStringList &AAusgewaehlt,
                                                      const TListenAnsicht &AAnsicht, bool ADarfStandard)
{
  // The dialog gets no parent, so the caller owns it and has to delete it.
  return new TfrmSpaltenAuswahl(AModulCaption, AKeys, ACaptions, AAusgewaehlt, AAnsicht, ADarfStandard);
}

// Splits the keys into the two lists, builds the controls at fixed positions and fills the boxes
// last, once everything Fuellen touches exists.
TfrmSpaltenAuswahl::TfrmSpaltenAuswahl(const QString &AModulCaption, const QStringList &AKeys, const QStringList &ACaptions,
                                       const QStringList &AAusgewaehlt, const TListenAnsicht &AAnsicht, bool ADarfStandard)
{
  setObjectName(QStringLiteral("frmSpaltenAuswahl"));
  setWindowTitle(ERPTextFmt(QStringLiteral("Listenspalten anpassen - %s"), {AModulCaption}));
  resize(624, 428);
  DialogFormVorbereiten(this);

  // ACaptions runs parallel to AKeys; if it is shorter, the remaining fields are labelled with
  // their keys.
  for (int i = 0; i < AKeys.size(); ++i)
    FCaption.insert(AKeys[i], i < ACaptions.size() ? ACaptions[i] : AKeys[i]);
  // The stored order is kept, while keys the module does not know and repeated keys are dropped.
  // Together with the next loop this puts each key into exactly one of the two lists, which the
  // moves below preserve.
  for (const QString &key : AAusgewaehlt)
    if (AKeys.contains(key) && !FRechts.contains(key))
      FRechts << key;
  for (const QString &key : AKeys)
    if (!FRechts.contains(key) && !FLinks.contains(key))
      FLinks << key;

  Beschriftung(this, ERPText(QStringLiteral("Verfügbare Felder (alphabetisch)")), 16, 12, 300);
  Beschriftung(this, ERPText(QStringLiteral("Angezeigte Felder (Reihenfolge in der Liste)")), 352, 12, 320);

  auto liste = [this](int AX, const char *AName) {
    auto *lb = new QListWidget(this);
    lb->setObjectName(QLatin1String(AName));
    lb->setGeometry(AX, 36, 250, 280);
    lb->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb->setUniformItemSizes(true);
    // The lists' own reordering is off: every move goes through the key lists.
    lb->setDragDropMode(QAbstractItemView::NoDragDrop);
    lb->setDragEnabled(false);
    // Mouse and drag events of an item view arrive at its viewport, not at the list itself.
    // Without accepting drops there, the event filter would see no drag events.
    lb->viewport()->setAcceptDrops(true);
    lb->viewport()->installEventFilter(this);
    return lb;
  };
  FLbLinks = liste(16, "lbLinks");
  FLbRechts = liste(352, "lbRechts");
  connect(FLbLinks, &QListWidget::itemDoubleClicked, this, [this] { Hinzufuegen(); });
  connect(FLbRechts, &QListWidget::itemDoubleClicked, this, [this] { Entfernen(); });

  auto knopf = [this](const QString &ACaption, int AY, const char *AName, void (TfrmSpaltenAuswahl::*AAktion)()) {
    auto *b = new QPushButton(ACaption, this);
    b->setObjectName(QLatin1String(AName));
    b->setGeometry(282, AY, 60, 28);
    // Buttons in a QDialog are auto-default otherwise, and Enter could then trigger a move.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, AAktion] { (this->*AAktion)(); });
  };
  knopf(QStringLiteral(">"), 90, "btnHinzu", &TfrmSpaltenAuswahl::Hinzufuegen);
  knopf(QStringLiteral("<"), 124, "btnWeg", &TfrmSpaltenAuswahl::Entfernen);
  knopf(QStringLiteral(">>"), 168, "btnAlleHinzu", &TfrmSpaltenAuswahl::AlleHinzufuegen);
  knopf(QStringLiteral("<<"), 202, "btnAlleWeg", &TfrmSpaltenAuswahl::AlleEntfernen);
  knopf(ERPText(QStringLiteral("Auf")), 250, "btnAuf", &TfrmSpaltenAuswahl::Auf);
  knopf(ERPText(QStringLiteral("Ab")), 284, "btnAb", &TfrmSpaltenAuswahl::Ab);

  Beschriftung(this, ERPText(QStringLiteral("Zeilenhöhe")), 16, 334, 90);
  FCbHoehe = new QComboBox(this);
  FCbHoehe->setObjectName(QStringLiteral("cbHoehe"));
  FCbHoehe->setGeometry(112, 330, 110, 26);
  BoxFuellen(FCbHoehe, {20, 22, 24, 26, 28, 30, 32, 36, 40}, AAnsicht.Zeilenhoehe);
  Beschriftung(this, ERPText(QStringLiteral("Schriftgröße")), 352, 334, 90);
  FCbSchrift = new QComboBox(this);
  FCbSchrift->setObjectName(QStringLiteral("cbSchrift"));
  FCbSchrift->setGeometry(448, 330, 110, 26);
  BoxFuellen(FCbSchrift, {8, 9, 10, 11, 12, 13, 14, 16, 18, 20}, AAnsicht.Schriftgroesse);

  FDropLinie = new TDropLinie(this);

  QWidget *leiste = DialogKnopfleiste(this);
  // First added sits rightmost.
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false);
  abbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
  abbrechen->SetCancel(true);
  DialogKnopf(leiste, QStringLiteral("Übernehmen"), mrNone, 110, false, [this](QObject *) { Uebernehmen(); })
      ->setObjectName(QStringLiteral("btnUebernehmen"));
  TERPDialogKnopf *zurueck =
      DialogKnopf(leiste, QStringLiteral("Zurücksetzen"), mrNone, 130, true, [this](QObject *) { Zuruecksetzen(); });
  zurueck->setObjectName(QStringLiteral("btnZuruecksetzen"));
  zurueck->setToolTip(ERPText(QStringLiteral("Eigene Einstellung verwerfen - es gilt wieder der Standard")));
  if (ADarfStandard) {
    TERPDialogKnopf *standard = DialogKnopf(leiste, QStringLiteral("Als Standard für alle speichern"), mrNone, 220, true,
                                            [this](QObject *) { AlsStandard(); });
    standard->setObjectName(QStringLiteral("btnAlsStandard"));
    standard->setToolTip(ERPText(QStringLiteral("Diese Auswahl wird Vorgabe für alle Benutzer des Mandanten")));
  }

  Fuellen();
}

TfrmSpaltenAuswahl::~TfrmSpaltenAuswahl() = default;

// Falls back to the key for an empty or unknown caption, so that no row appears blank.
QString TfrmSpaltenAuswahl::CaptionVon(const QString &AKey) const
{
  const QString c = FCaption.value(AKey);
  return c.isEmpty() ? AKey : c;
}

// Brings both boxes in line with the key lists. FLinks itself is sorted, not just its display,
// because the current row is later used as an index into it. Fields with equal captions keep their
// relative order.
void TfrmSpaltenAuswahl::Fuellen()
{
  std::stable_sort(FLinks.begin(), FLinks.end(), [this](const QString &a, const QString &b) {
    return CaptionVon(a).compare(CaptionVon(b), Qt::CaseInsensitive) < 0;
  });
  auto neu = [this](QListWidget *AListe, const QStringList &AKeys) {
    const int vorher = AListe->currentRow();
    AListe->clear();
    for (const QString &key : AKeys) {
      auto *item = new QListWidgetItem(CaptionVon(key), AListe);
      item->setData(Qt::UserRole, key);
      item->setSizeHint(QSize(230, 22));
    }
    // The row number is restored, not the entry. After the last of five rows has moved away, row 4
    // becomes row 3; elsewhere the following entry is selected, so repeated clicks on a move
    // button work down the list.
    if (vorher >= 0 && AListe->count() > 0)
      AListe->setCurrentRow(std::min(vorher, AListe->count() - 1));
  };
  neu(FLbLinks, FLinks);
  neu(FLbRechts, FRechts);
}

// Moves the selected field to the end of the shown ones and selects it there, ready for Auf and
// Ab.
void TfrmSpaltenAuswahl::Hinzufuegen()
{
  const int i = FLbLinks->currentRow();
  if (i < 0 || i >= FLinks.size())
    return;
  FRechts << FLinks.takeAt(i);
  Fuellen();
  FLbRechts->setCurrentRow(static_cast<int>(FRechts.size()) - 1);
}

// The key is merely appended; the sort in Fuellen puts it in its alphabetical place.
void TfrmSpaltenAuswahl::Entfernen()
{
  const int i = FLbRechts->currentRow();
  if (i < 0 || i >= FRechts.size())
    return;
  FLinks << FRechts.takeAt(i);
  Fuellen();
}

// The shown fields keep their order, and the others follow in the alphabetical order of the last
// Fuellen.
void TfrmSpaltenAuswahl::AlleHinzufuegen()
{
  FRechts += FLinks;
  FLinks.clear();
  Fuellen();
}

// Leaves no shown field, a state that Uebernehmen and AlsStandard refuse until one is added again.
void TfrmSpaltenAuswahl::AlleEntfernen()
{
  FLinks += FRechts;
  FRechts.clear();
  Fuellen();
}

void TfrmSpaltenAuswahl::Auf()
{
  const int i = FLbRechts->currentRow();
  // Covers both the missing selection (-1) and the top row, which has nothing above it.
  if (i <= 0 || i >= FRechts.size())
    return;
  FRechts.swapItemsAt(i, i - 1);
  Fuellen();
  // Fuellen keeps the row number, which now belongs to the neighbour. The selection has to follow
  // the moved entry, or the next click would swap the two back.
  FLbRechts->setCurrentRow(i - 1);
}

void TfrmSpaltenAuswahl::Ab()
{
  const int i = FLbRechts->currentRow();
  // The last row cannot move down. In an empty list the current row is -1, which the first test
  // catches.
  if (i < 0 || i >= FRechts.size() - 1)
    return;
  FRechts.swapItemsAt(i, i + 1);
  Fuellen();
  FLbRechts->setCurrentRow(i + 1);
}

void TfrmSpaltenAuswahl::Uebernehmen()
{
  // An empty selection is refused by leaving the dialog open, since a list needs at least one
  // column.
  if (FRechts.isEmpty())
    return;
  // The result is set before done, because the caller reads it as soon as exec returns.
  FErgebnis = TSpaltenAuswahlErgebnis::saUebernehmen;
  done(mrOk);
}

// Only reports the wish to make this the default; the dialog itself stores nothing. The button
// exists only when ADarfStandard was set.
void TfrmSpaltenAuswahl::AlsStandard()
{
  if (FRechts.isEmpty())
    return;
  FErgebnis = TSpaltenAuswahlErgebnis::saAlsStandard;
  done(mrOk);
}

// Needs no check for an empty selection, because the caller's lists are not overwritten for this
// result.
void TfrmSpaltenAuswahl::Zuruecksetzen()
{
  FErgebnis = TSpaltenAuswahlErgebnis::saZuruecksetzen;
  done(mrOk);
}

TListenAnsicht TfrmSpaltenAuswahl::AnsichtLesen() const
{
  TListenAnsicht a;
  a.Zeilenhoehe = BoxLesen(FCbHoehe, 200);
  a.Schriftgroesse = BoxLesen(FCbSchrift, 72);
  return a;
}

// ---------------------------------------------------------------------------------------------
// Dragging entries between and within the lists

QListWidget *TfrmSpaltenAuswahl::ListeVon(QObject *AObjekt) const
{
  if (AObjekt == FLbLinks->viewport())
    return FLbLinks;
  if (AObjekt == FLbRechts->viewport())
    return FLbRechts;
  return nullptr;
}

// Works out where a drop at APunkt (viewport coordinates) would insert, remembers it for
// DragAblegen and shows the mark there. Returns the index, or -1 when the drop is not possible: a
// foreign source, or a move within the left list, whose order is fixed by the sort.
int TfrmSpaltenAuswahl::DragUeber(QListWidget *AQuelle, QListWidget *AListe, const QPoint &APunkt)
{
  if ((AQuelle != FLbLinks && AQuelle != FLbRechts) || (AQuelle == FLbLinks && AListe == FLbLinks) ||
      (AListe != FLbLinks && AListe != FLbRechts)) {
    DragVerlassen();
    return -1;
  }
  // The end is the default. In the left list it stays so wherever the pointer is, because the sort
  // decides the place.
  int index = AListe->count();
  if (AListe == FLbRechts)
    for (int i = 0; i < AListe->count(); ++i)
      if (AListe->visualItemRect(AListe->item(i)).center().y() > APunkt.y()) {
        // The entry goes before the first row whose middle lies below the pointer. With unscrolled
        // rows 22 high the middles are at 10 and 32, so a pointer at 15 gives index 1.
        index = i;
        break;
      }
  FDropListe = AListe;
  FDropIndex = index;

  // The mark in the dialog's coordinates, kept inside the list.
  const QRect vp = AListe->viewport()->geometry();
  int y;
  if (AListe->count() == 0)
    y = 4;
  else if (index < AListe->count())
    y = AListe->visualItemRect(AListe->item(index)).top();
  else
    y = AListe->visualItemRect(AListe->item(AListe->count() - 1)).bottom() + 1;
  // Item rectangles are relative to the viewport; this shifts them to the list's own coordinates,
  // which mapTo below expects.
  y += vp.top();
  // A partly scrolled row can have its edge outside the list; the limits keep the 2 pixel mark
  // visible within it.
  y = std::clamp(y, 1, AListe->height() - 3);
  const QPoint oben = AListe->mapTo(this, QPoint(2, y - 1));
  FDropLinie->setGeometry(oben.x(), oben.y(), AListe->width() - 4, 2);
  FDropLinie->raise();
  FDropLinie->show();
  return index;
}

// Ends the hover state: without a remembered target, a drop is refused.
void TfrmSpaltenAuswahl::DragVerlassen()
{
  FDropLinie->hide();
  FDropListe = nullptr;
  FDropIndex = -1;
}

void TfrmSpaltenAuswahl::DragAblegen(QListWidget *AQuelle, int AQuellIndex, QListWidget *AZiel)
{
  // Has to be read before DragVerlassen, which resets the index to -1.
  const int ziel = AZiel == FDropListe ? FDropIndex : -1;
  const bool zielRechts = AZiel == FLbRechts;
  const bool quelleLinks = AQuelle == FLbLinks;
  DragVerlassen();
  if (ziel < 0)
    return;
  // The list boxes are rebuilt only once the drop has finished with their items.
  QPointer<TfrmSpaltenAuswahl> selbst(this);
  // Captures row numbers and flags instead of list items, since items do not survive a rebuild.
  QTimer::singleShot(0, this, [selbst, AQuellIndex, ziel, zielRechts, quelleLinks] {
    if (selbst)
      selbst->EintragVerschieben(AQuellIndex, ziel, zielRechts, quelleLinks);
  });
}

// Carries out a drop on the key lists. It runs after the drop event, so the source index is
// checked again before anything is taken out.
void TfrmSpaltenAuswahl::EintragVerschieben(int AQuellIndex, int AZielIndex, bool AZielRechts, bool AQuelleLinks)
{
  if (AQuelleLinks) {
    if (!AZielRechts || AQuellIndex < 0 || AQuellIndex >= FLinks.size())
      return;
    const QString key = FLinks.takeAt(AQuellIndex);
    // The target index refers to the right list, which has not lost an entry here, so it needs no
    // shift.
    const int i = std::clamp(AZielIndex, 0, static_cast<int>(FRechts.size()));
    FRechts.insert(i, key);
    Fuellen();
    FLbRechts->setCurrentRow(std::min(i, FLbRechts->count() - 1));
    return;
  }
  if (AQuellIndex < 0 || AQuellIndex >= FRechts.size())
    return;
  const QString key = FRechts.takeAt(AQuellIndex);
  if (AZielRechts) {
    // Taking the entry out moves everything behind it up by one. In A, B, C, D, dragging A (0)
    // before D (3) inserts at 2 and gives B, C, A, D; dragging D (3) to 1 needs no shift and gives
    // A, D, B, C.
    int i = AQuellIndex < AZielIndex ? AZielIndex - 1 : AZielIndex;
    i = std::clamp(i, 0, static_cast<int>(FRechts.size()));
    FRechts.insert(i, key);
    Fuellen();
    FLbRechts->setCurrentRow(i);
  } else {
    FLinks << key;
    Fuellen();
    // The row is known only after Fuellen has sorted the list, hence the search for the key.
    FLbLinks->setCurrentRow(static_cast<int>(FLinks.indexOf(key)));
  }
}

void TfrmSpaltenAuswahl::DragStarten(QListWidget *AListe)
{
  QListWidgetItem *item = FDragItem;
  // Cleared before exec, which runs its own event loop, so that later mouse moves do not start a
  // second drag from the same press.
  FDragItem = nullptr;
  if (!item || item->listWidget() != AListe)
    return;
  const int index = AListe->row(item);
  auto *daten = new QMimeData;
  daten->setData(QLatin1String(kMime), QByteArray::number(index));
  // The list as the drag's owner is what the event filter gets back from source(), and how it
  // tells left from right.
  auto *drag = new QDrag(AListe);
  drag->setMimeData(daten);
  const QRect r = AListe->visualItemRect(item);
  drag->setPixmap(AListe->viewport()->grab(r));
  drag->setHotSpot(QPoint(8, r.height() / 2));
  drag->exec(Qt::MoveAction);
  // Also removes the mark when the drag was cancelled or ended outside the lists.
  DragVerlassen();
}

// Handles mouse and drag events of the two viewports. Mouse presses and releases are passed on so
// that the lists still select normally, while drag events are consumed here.
bool TfrmSpaltenAuswahl::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  QListWidget *liste = ListeVon(AObjekt);
  if (!liste)
    return QDialog::eventFilter(AObjekt, AEvent);
  // The source list of a drag from this dialog: the drag's owner is that list.
  auto quelle = [this](const QDropEvent *E) -> QListWidget * {
    if (!E->mimeData() || !E->mimeData()->hasFormat(QLatin1String(kMime)))
      return nullptr;
    auto *q = qobject_cast<QListWidget *>(E->source());
    return q == FLbLinks || q == FLbRechts ? q : nullptr;
  };
  switch (AEvent->type()) {
  case QEvent::MouseButtonPress: {
    auto *e = static_cast<QMouseEvent *>(AEvent);
    if (e->button() == Qt::LeftButton) {
      // Null when the press hits the empty area below the rows; the move test below then starts no
      // drag.
      FDragItem = liste->itemAt(e->position().toPoint());
      FDragStart = e->position().toPoint();
    }
    break;
  }
  case QEvent::MouseButtonRelease:
    FDragItem = nullptr;
    break;
  case QEvent::MouseMove: {
    auto *e = static_cast<QMouseEvent *>(AEvent);
    const QPoint d = e->position().toPoint() - FDragStart;
    // A drag begins once the pointer has moved 5 pixels along one axis: (5, 0) is enough, (4, 4)
    // is still a click.
    if (FDragItem && (e->buttons() & Qt::LeftButton) && (std::abs(d.x()) >= 5 || std::abs(d.y()) >= 5)) {
      DragStarten(liste);
      return true;
    }
    break;
  }
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
    auto *e = static_cast<QDragMoveEvent *>(AEvent);
    if (DragUeber(quelle(e), liste, e->position().toPoint()) >= 0)
      e->acceptProposedAction();
    else
      e->ignore();
    return true;
  }
  case QEvent::DragLeave:
    DragVerlassen();
    return true;
  case QEvent::Drop: {
    auto *e = static_cast<QDropEvent *>(AEvent);
    QListWidget *q = quelle(e);
    // FDropListe equals this list only if the last DragUeber accepted it, so a drop within the
    // left list ends in the other branch.
    if (q && FDropListe == liste) {
      DragAblegen(q, e->mimeData()->data(QLatin1String(kMime)).toInt(), liste);
      e->acceptProposedAction();
    } else {
      DragVerlassen();
      e->ignore();
    }
    return true;
  }
  default:
    break;
  }
  return QDialog::eventFilter(AObjekt, AEvent);
}

// ---------------------------------------------------------------------------------------------

TSpaltenAuswahlErgebnis SpaltenAuswahlAusfuehren(const QString &AModulCaption, const QStringList &AKeys,
                                                 const QStringList &ACaptions, QStringList &AAusgewaehlt,
                                                 TListenAnsicht &AAnsicht, bool ADarfStandard)
{
  std::unique_ptr<TfrmSpaltenAuswahl> d(
      TfrmSpaltenAuswahl::CreateDialog(AModulCaption, AKeys, ACaptions, AAusgewaehlt, AAnsicht, ADarfStandard));
  d->exec();
  const TSpaltenAuswahlErgebnis r = d->Ergebnis();
  // After a cancel or a reset, AAusgewaehlt and AAnsicht keep what the caller passed in; the
  // caller has to act on the returned result.
  if (r == TSpaltenAuswahlErgebnis::saUebernehmen || r == TSpaltenAuswahlErgebnis::saAlsStandard) {
    AAusgewaehlt = d->Rechts();
    AAnsicht = d->AnsichtLesen();
  }
  return r;
}
