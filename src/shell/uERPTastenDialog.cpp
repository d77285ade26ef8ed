/*
 * Lets the user rebind actions by pressing keys, with an event filter on the whole application
 * doing the capture. The constructor copies the current bindings into FBelegung and builds the
 * widgets. From then on each key event for this window goes through eventFilter to TasteGedrueckt,
 * which changes the copy and refills the grid. The two buttons for clearing and resetting change
 * the same copy. Only OkClick writes it back, so Cancel needs no undo. Row numbers of the grid
 * serve as indexes into FAktionen throughout.
 */
#include "shell/uERPTastenDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <memory>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"

namespace {

QString StandardHinweis()
{
  return ERPText(QStringLiteral("Belegbar: F1-F12, Entf, Einfg, Pos1, Ende, BildAuf/BildAb sowie Buchstaben und "
                                "Ziffern mit Strg/Alt; jeweils mit Umschalt kombinierbar. Eine Taste gilt nur für "
                                "eine Aktion."));
}

// Gives the label a WindowText colour of its own and leaves the other roles of its palette as they
// were.
void TextFarbe(QWidget *AControl, QRgb AFarbe)
{
  QPalette p = AControl->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AControl->setPalette(p);
}

} // namespace

TERPTastenDialog::TERPTastenDialog(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmTastenDialog"));
  setWindowTitle(ERPText(QStringLiteral("Tastenbelegung")));
  resize(640, 560);
  DialogFormVorbereiten(this);
  const TKivERPThemePalette palette = ERPThemePalette();

  // FAktionen is read once and keeps its order for the life of the dialog, while FBelegung holds
  // one entry per action id. An action without a key has an empty text there, not a missing entry.
  FAktionen = ERPAktionen();
  for (const TERPAktion &a : std::as_const(FAktionen))
    FBelegung.insert(a.Id, TastenBelegung(a.Id));

  QWidget *leiste = DialogKnopfleiste(this);
  // The right group is filled from the edge inwards, the left group from the edge outwards.
  FKnopfAbbrechen = DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false);
  // The button carries mrNone because OkClick closes the dialog itself, after the bindings are
  // stored. Cancel has a result and no handler: the working copy is simply dropped.
  FKnopfOk = DialogKnopf(leiste, QStringLiteral("OK"), mrNone, 110, false, [this](QObject *) { OkClick(); });
  FKnopfStandard = DialogKnopf(leiste, QStringLiteral("Standard"), mrNone, 110, true, [this](QObject *) { StandardClick(); });
  FKnopfKeineTaste =
      DialogKnopf(leiste, QStringLiteral("Keine Taste"), mrNone, 110, true, [this](QObject *) { KeineTasteClick(); });
  // Enter is a key to bind here, never a click on a default button.
  for (TERPDialogKnopf *k : {FKnopfAbbrechen, FKnopfOk, FKnopfStandard, FKnopfKeineTaste}) {
    k->setAutoDefault(false);
    k->setDefault(false);
  }

  auto *hintergrund = new QWidget(this);
  hintergrund->setObjectName(QStringLiteral("TastenHintergrund"));
  QPalette hp = hintergrund->palette();
  hp.setColor(QPalette::Window, QColor::fromRgba(palette.Inhalt));
  hintergrund->setPalette(hp);
  hintergrund->setAutoFillBackground(true);
  SetAlign(hintergrund, TAlignLayout::Client);
  SetPadding(hintergrund, QMarginsF(16, 14, 16, 8));

  auto *titel = new QLabel(ERPText(QStringLiteral("Tastenbelegung (je Benutzer)")), hintergrund);
  QFont f = AliasedFont(DefaultUiFontFamily(), 16);
  f.setBold(true);
  titel->setFont(f);
  TextFarbe(titel, palette.Text);
  titel->resize(titel->width(), 30);
  SetAlign(titel, TAlignLayout::Top);

  // Bottom-aligned children stack upwards in creation order: the hint sits lowest.
  FHinweis = new QLabel(StandardHinweis(), hintergrund);
  FHinweis->setObjectName(QStringLiteral("TastenHinweis"));
  FHinweis->setWordWrap(true);
  FHinweis->setTextFormat(Qt::PlainText);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TextFarbe(FHinweis, palette.TextGedaempft);
  FHinweis->resize(FHinweis->width(), 36);
  SetAlign(FHinweis, TAlignLayout::Bottom);

  auto *zeile = new QWidget(hintergrund);
  zeile->resize(zeile->width(), 30);
  SetAlign(zeile, TAlignLayout::Bottom, QMarginsF(0, 8, 0, 0));
  auto *beschriftung = new QLabel(ERPText(QStringLiteral("Taste für die gewählte Aktion drücken:")), zeile);
  TextFarbe(beschriftung, palette.Text);
  beschriftung->resize(260, 30);
  SetAlign(beschriftung, TAlignLayout::Left);
  FTaste = new QLineEdit(zeile);
  FTaste->setObjectName(QStringLiteral("TastenFeld"));
  // The field only displays. Its text comes from TasteGedrueckt and ZeileGewaehlt, so a half-typed
  // key name can never get into a binding.
  FTaste->setReadOnly(true);
  FTaste->setPlaceholderText(ERPText(QStringLiteral("z.B. F6, Strg+Umschalt+F2 ...")));
  SetAlign(FTaste, TAlignLayout::Client);

  // Row i shows FAktionen[i]. GewaehlteZeile relies on this, so letting the grid sort its rows
  // would bind keys to the wrong actions.
  FGrid = new QTableWidget(int(FAktionen.size()), 3, hintergrund);
  FGrid->setObjectName(QStringLiteral("TastenGrid"));
  FGrid->setHorizontalHeaderLabels({ERPText(QStringLiteral("Aktion")), ERPText(QStringLiteral("Gruppe")),
                                    ERPText(QStringLiteral("Taste"))});
  FGrid->setColumnWidth(0, 280);
  FGrid->setColumnWidth(1, 110);
  FGrid->setColumnWidth(2, 170);
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The selected row stays marked while the focus is elsewhere (on the key field).
  QPalette gp = FGrid->palette();
  gp.setColor(QPalette::Inactive, QPalette::Highlight, gp.color(QPalette::Active, QPalette::Highlight));
  gp.setColor(QPalette::Inactive, QPalette::HighlightedText, gp.color(QPalette::Active, QPalette::HighlightedText));
  FGrid->setPalette(gp);
  SetAlign(FGrid, TAlignLayout::Client, QMarginsF(0, 10, 0, 0));
  GridFuellen();
  // Connected after the first fill, when the grid and the key field both exist, since
  // ZeileGewaehlt uses the two of them.
  connect(FGrid, &QTableWidget::itemSelectionChanged, this, [this] { ZeileGewaehlt(); });

  // Keys are taken before the focused control sees them, so the grid cannot move its row on an
  // arrow key and no button or shortcut of the dialog reacts to Esc or Enter.
  qApp->installEventFilter(this);
}

TERPTastenDialog::~TERPTastenDialog()
{
  // qApp is null once the application object is gone, hence the test before the filter is taken
  // off.
  if (qApp)
    qApp->removeEventFilter(this);
}

// Returns the index of the selected action, or -1 when no row is selected. Callers must test for
// -1 before indexing FAktionen.
int TERPTastenDialog::GewaehlteZeile() const
{
  const QModelIndexList zeilen = FGrid->selectionModel()->selectedRows();
  if (zeilen.isEmpty())
    return -1;
  const int z = zeilen.first().row();
  return z >= 0 && z < FAktionen.size() ? z : -1;
}

void TERPTastenDialog::GridFuellen()
{
  for (int i = 0; i < FAktionen.size(); ++i) {
    const TERPAktion &a = FAktionen[i];
    const QStringList werte = {a.Name, a.Gruppe, FBelegung.value(a.Id)};
    for (int s = 0; s < 3; ++s) {
      // Items are rewritten in place, so the selection survives a refill.
      if (QTableWidgetItem *item = FGrid->item(i, s))
        item->setText(werte[s]);
      else
        FGrid->setItem(i, s, new QTableWidgetItem(werte[s]));
    }
  }
}

// Shows the binding of the newly selected row from the working copy, not from the stored settings,
// so changes made since opening are visible. Without a selection the field is emptied.
void TERPTastenDialog::ZeileGewaehlt()
{
  const int z = GewaehlteZeile();
  FTaste->setText(z >= 0 ? FBelegung.value(FAktionen[z].Id) : QString());
}

// Returns false only for a key without a shortcut text. A key pressed while no row is selected
// counts as taken: it changes no binding, but the user is asked to choose an action.
bool TERPTastenDialog::TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift)
{
  const QString text = TastenText(AKey, AShift);
  if (text.isEmpty())
    return false;
  const int z = GewaehlteZeile();
  if (z < 0) {
    FHinweis->setText(ERPText(QStringLiteral("Bitte zuerst eine Aktion in der Liste wählen.")));
    return true;
  }
  FTaste->setText(text);
  const QString id = FAktionen[z].Id;
  QStringList entfernt;
  for (const TERPAktion &a : std::as_const(FAktionen)) {
    // A key belongs to one action at most. Every other action holding the same text, compared
    // without regard to case, loses it. If "F6" moves from action A to action B, A ends up empty
    // and its name is collected for the hint.
    if (a.Id == id || FBelegung.value(a.Id).compare(text, Qt::CaseInsensitive) != 0)
      continue;
    FBelegung.insert(a.Id, QString());
    entfernt << a.Name;
  }
  FHinweis->setText(entfernt.isEmpty()
                        ? StandardHinweis()
                        : ERPTextFmt(QStringLiteral("Hinweis: %s war mit \"%s\" belegt - dort entfernt."),
                                     {text, entfernt.join(QStringLiteral(", "))}));
  // The new binding is entered after the others were cleared, and the refill then shows both
  // changes in the grid.
  FBelegung.insert(id, text);
  GridFuellen();
  return true;
}

bool TERPTastenDialog::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  const QEvent::Type art = AEvent->type();
  // The filter sits on the application and so sees the events of all windows. Only widgets whose
  // window is this dialog count, which leaves typing in other windows alone. The type test must
  // precede the cast to QWidget.
  if ((art == QEvent::KeyPress || art == QEvent::ShortcutOverride) && AWatched->isWidgetType() &&
      static_cast<QWidget *>(AWatched)->window() == this) {
    auto *taste = static_cast<QKeyEvent *>(AEvent);
    const int code = TastenCode(taste);
    if (!TastenText(code, taste->modifiers()).isEmpty()) {
      // The override is only claimed, so that no shortcut fires; the key press itself binds.
      if (art == QEvent::KeyPress)
        TasteGedrueckt(code, taste->modifiers());
      // Returning true ends the delivery, so the focused control never receives the key. Events
      // not taken here go on to the base class.
      taste->accept();
      return true;
    }
  }
  return QDialog::eventFilter(AWatched, AEvent);
}

// Empties the binding of the selected action. This needs a button because pressing Del or
// Backspace is not treated as a wish to clear; keys go through the capture instead.
void TERPTastenDialog::KeineTasteClick()
{
  const int z = GewaehlteZeile();
  if (z < 0)
    return;
  FBelegung.insert(FAktionen[z].Id, QString());
  FTaste->clear();
  GridFuellen();
}

// Puts the defaults of all actions into the working copy, not just that of the selected row.
// ZeileGewaehlt is called by hand because the selection has not changed and would send no signal.
void TERPTastenDialog::StandardClick()
{
  for (const TERPAktion &a : std::as_const(FAktionen))
    FBelegung.insert(a.Id, a.Standard);
  GridFuellen();
  ZeileGewaehlt();
}

void TERPTastenDialog::OkClick()
{
  for (const TERPAktion &a : std::as_const(FAktionen)) {
    const QString b = FBelegung.value(a.Id);
    // A binding equal to the default is stored empty, so a later change of the default reaches
    // the user; an emptied binding is stored as "-" (no key), which differs from the default.
    if (b.compare(a.Standard, Qt::CaseInsensitive) == 0)
      TastenBelegungSetzen(a.Id, QString());
    else if (!b.isEmpty())
      TastenBelegungSetzen(a.Id, b);
    else
      TastenBelegungSetzen(a.Id, QStringLiteral("-"));
  }
  // Sent once after the loop, when every action has its new value, and before the dialog closes.
  ERPEinstellungenUebertragen();
  done(mrOk);
}

bool TastenDialogZeigen(QWidget *AAufrufer)
{
  // The dialog has no parent, so the unique_ptr is its sole owner and frees it when exec has
  // returned.
  auto dialog = std::make_unique<TERPTastenDialog>();
  if (AAufrufer)
    DialogAnmelden(dialog.get(), AAufrufer);
  return dialog->exec() == mrOk;
}
