/*
 * Builds the help window in code and runs it from a filtered list over its own copy of the script
 * catalogue. Each list row carries a number in Qt::UserRole: the index of its entry in FEintraege,
 * or -1 for a group heading. Typing refills the list through Filtern, which selects the first hit;
 * a change of row fills the right-hand side, and inserting passes the example of the current row
 * to the callback. SkriptHilfeZeigen is the way in and sets the callback before the search text.
 */
#include "designer/uERPSkriptHilfe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Fensterlage.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"

namespace {

// Becomes null by itself once the window is deleted, which is how SkriptHilfeZeigen knows that it
// must build a new one.
QPointer<TfrmSkriptHilfe> GSkriptHilfe;

// QColor::name() gives "#rrggbb" for the style sheets; the alpha part is dropped.
QString SkriptHilfeFarbe(QRgb AFarbe) { return QColor::fromRgba(AFarbe).name(); }

} // namespace

QString SkriptEintragName(const TERPSkriptEintrag &AEintrag)
{
  return AEintrag.Art == TERPSkriptArt::saBeispiel ? ERPText(AEintrag.Name) : AEintrag.Name;
}

TfrmSkriptHilfe::TfrmSkriptHilfe() : QWidget(nullptr)
{
  // The window has no parent, so closing it is what frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmSkriptHilfe"));
  setWindowTitle(ERPText(QStringLiteral("Was kann das Maskenskript?")));
  resize(900, 560);
  const TKivERPThemePalette pal = ERPThemePalette();
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Inhalt));
  setPalette(p);
  FEintraege = ERPSkriptKatalog();

  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);
  // Makes the bars at the top and bottom. The reference captures are fine because the lambda is
  // called only inside the constructor.
  const auto leiste = [&]() {
    auto *w = new QWidget(this);
    w->setFixedHeight(40);
    w->setAutoFillBackground(true);
    QPalette lp = w->palette();
    lp.setColor(QPalette::Window, QColor::fromRgba(pal.Sekundaer));
    w->setPalette(lp);
    return w;
  };
  QWidget *oben = leiste();
  auto *obenLay = new QHBoxLayout(oben);
  obenLay->setContentsMargins(8, 7, 8, 7);
  auto *suchen = new QLabel(ERPText(QStringLiteral("Suchen")), oben);
  suchen->setFixedWidth(56);
  suchen->setStyleSheet(QStringLiteral("color: %1;").arg(SkriptHilfeFarbe(pal.Text)));
  FSuche = new QLineEdit(oben);
  FSuche->setObjectName(QStringLiteral("suche"));
  FSuche->setFixedSize(260, 26);
  auto *hinweis = new QLabel(ERPText(QStringLiteral("Doppelklick oder \"Einfügen\" setzt das Beispiel in den Code.")), oben);
  hinweis->setStyleSheet(QStringLiteral("color: %1;").arg(SkriptHilfeFarbe(pal.TextGedaempft)));
  obenLay->addWidget(suchen);
  obenLay->addWidget(FSuche);
  obenLay->addSpacing(14);
  obenLay->addWidget(hinweis, 1);
  haupt->addWidget(oben);

  auto *mitte = new QHBoxLayout;
  mitte->setContentsMargins(0, 0, 0, 0);
  FListe = new QListWidget(this);
  FListe->setObjectName(QStringLiteral("liste"));
  FListe->setFixedWidth(290);
  FListe->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mitte->addWidget(FListe);
  auto *rechts = new QVBoxLayout;
  auto *kopf = new QWidget(this);
  kopf->setFixedHeight(116);
  auto *kopfLay = new QVBoxLayout(kopf);
  kopfLay->setContentsMargins(4, 8, 4, 6);
  FSignatur = new QLabel(kopf);
  FSignatur->setObjectName(QStringLiteral("signatur"));
  QFont fett = FSignatur->font();
  fett.setBold(true);
  fett.setPixelSize(15);
  FSignatur->setFont(fett);
  FSignatur->setStyleSheet(QStringLiteral("color: %1;").arg(SkriptHilfeFarbe(pal.Akzent)));
  FBeschreibung = new QLabel(kopf);
  FBeschreibung->setObjectName(QStringLiteral("beschreibung"));
  FBeschreibung->setWordWrap(true);
  FBeschreibung->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FBeschreibung->setStyleSheet(QStringLiteral("color: %1;").arg(SkriptHilfeFarbe(pal.Text)));
  kopfLay->addWidget(FSignatur);
  kopfLay->addWidget(FBeschreibung, 1);
  rechts->addWidget(kopf);
  FBeispiel = new QPlainTextEdit(this);
  FBeispiel->setObjectName(QStringLiteral("beispiel"));
  FBeispiel->setReadOnly(true);
  FBeispiel->setFont(AliasedFont(QStringLiteral("Consolas"), 13));
  rechts->addWidget(FBeispiel, 1);
  mitte->addLayout(rechts, 1);
  haupt->addLayout(mitte, 1);

  QWidget *unten = leiste();
  auto *untenLay = new QHBoxLayout(unten);
  untenLay->setContentsMargins(8, 6, 8, 6);
  auto *schliessen = new QPushButton(ERPText(QStringLiteral("Schließen")), unten);
  schliessen->setObjectName(QStringLiteral("btnSchliessen"));
  schliessen->setFixedWidth(120);
  FBtnEinfuegen = new QPushButton(ERPText(QStringLiteral("Beispiel einfügen")), unten);
  FBtnEinfuegen->setObjectName(QStringLiteral("btnEinfuegen"));
  FBtnEinfuegen->setFixedWidth(160);
  untenLay->addWidget(schliessen);
  untenLay->addStretch(1);
  untenLay->addWidget(FBtnEinfuegen);
  haupt->addWidget(unten);

  // textEdited reports typing but not setText() or clear(), so code that changes the search text
  // must call Filtern itself, as Vorbelegen does.
  QObject::connect(FSuche, &QLineEdit::textEdited, this, [this](const QString &T) { Filtern(T); });
  QObject::connect(FListe, &QListWidget::currentRowChanged, this, [this] { EintragZeigen(); });
  QObject::connect(FListe, &QListWidget::itemDoubleClicked, this, [this] { EinfuegenClick(); });
  QObject::connect(schliessen, &QPushButton::clicked, this, [this] { close(); });
  QObject::connect(FBtnEinfuegen, &QPushButton::clicked, this, [this] { EinfuegenClick(); });
  // Comes last, because filling the list touches the list, the labels and the example box, and
  // relies on the row signal being connected.
  Filtern(QString());
}

// Replaces the callback of an earlier caller when the window is reused. An empty function hides
// the button; a double click still reaches EinfuegenClick, which checks for the callback again.
void TfrmSkriptHilfe::SetEinfuegen(TERPSkriptEinfuegen AEinfuegen)
{
  FEinfuegen = std::move(AEinfuegen);
  FBtnEinfuegen->setVisible(bool(FEinfuegen));
}

// If the given word finds nothing, the search is emptied and the whole catalogue is shown, so the
// help does not open with an empty list. Rows with a number of 0 or more count as hits, headings
// with -1 do not.
void TfrmSkriptHilfe::Vorbelegen(const QString &ASuche)
{
  FSuche->setText(ASuche);
  Filtern(ASuche);
  bool treffer = false;
  for (int i = 0; i < FListe->count() && !treffer; ++i)
    treffer = FListe->item(i)->data(Qt::UserRole).toInt() >= 0;
  if (!treffer) {
    FSuche->clear();
    Filtern(QString());
  }
}

// Name and description are searched both as stored and as translated, so a word in either language
// finds the entry; the signature is searched as stored and the group name not at all.
void TfrmSkriptHilfe::Filtern(const QString &ASuche)
{
  const QString s = ASuche.toLower().trimmed();
  FListe->setUpdatesEnabled(false);
  FListe->clear();
  QString gruppe;
  const TKivERPThemePalette pal = ERPThemePalette();
  int erstes = -1;
  for (int i = 0; i < FEintraege.size(); ++i) {
    const TERPSkriptEintrag &e = FEintraege[i];
    const QString name = SkriptEintragName(e);
    const bool passt = s.isEmpty() || e.Name.contains(s, Qt::CaseInsensitive) || e.Signatur.contains(s, Qt::CaseInsensitive) ||
                       e.Beschreibung.contains(s, Qt::CaseInsensitive) ||
                       ERPText(e.Beschreibung).contains(s, Qt::CaseInsensitive) || name.contains(s, Qt::CaseInsensitive);
    if (!passt)
      continue;
    // Runs after the match test, so a group without hits gets no heading. The comparison is with
    // the group of the previous hit, so the entries of a group must be adjacent in the catalogue;
    // a group split in two gets two headings.
    if (QString::compare(e.Gruppe, gruppe, Qt::CaseInsensitive) != 0) {
      gruppe = e.Gruppe;
      auto *kopf = new QListWidgetItem(ERPText(e.Gruppe), FListe);
      QFont f = kopf->font();
      f.setBold(true);
      kopf->setFont(f);
      kopf->setForeground(QColor::fromRgba(pal.TextGedaempft));
      kopf->setFlags(kopf->flags() & ~Qt::ItemIsSelectable);
      kopf->setData(Qt::UserRole, -1);
    }
    auto *item = new QListWidgetItem(QStringLiteral("    ") + name, FListe);
    // The row number would not do, since headings and filtered-out entries shift it: under one
    // heading, entry 0 sits in row 1.
    item->setData(Qt::UserRole, i);
    if (erstes < 0)
      erstes = FListe->count() - 1;
  }
  FListe->setUpdatesEnabled(true);
  if (erstes >= 0)
    FListe->setCurrentRow(erstes);
  // Needed when nothing matches: no row is then selected, and the right-hand side must be emptied.
  EintragZeigen();
}

void TfrmSkriptHilfe::EintragZeigen()
{
  // Cleared before the check, so a heading or an empty list leaves no text of the former entry
  // behind.
  FSignatur->clear();
  FBeschreibung->clear();
  FBeispiel->clear();
  const QListWidgetItem *item = FListe->currentItem();
  const int i = item ? item->data(Qt::UserRole).toInt() : -1;
  if (i < 0 || i >= FEintraege.size())
    return;
  const TERPSkriptEintrag &e = FEintraege[i];
  // Only an example has a signature that is ordinary text to translate; others are shown as
  // stored, and so is the example code below.
  FSignatur->setText(e.Art == TERPSkriptArt::saBeispiel ? ERPText(e.Signatur) : e.Signatur);
  FBeschreibung->setText(ERPText(e.Beschreibung));
  FBeispiel->setPlainText(e.Beispiel);
}

void TfrmSkriptHilfe::EinfuegenClick()
{
  const QListWidgetItem *item = FListe->currentItem();
  const int i = item ? item->data(Qt::UserRole).toInt() : -1;
  // A double click on a heading ends here through its -1, and so does one without a callback. The
  // window stays open after inserting.
  if (!FEinfuegen || i < 0 || i >= FEintraege.size())
    return;
  FEinfuegen(FEintraege[i].Beispiel);
}

void TfrmSkriptHilfe::keyPressEvent(QKeyEvent *AEvent)
{
  // Also works while the focus is in a child that leaves Escape unhandled, because Qt passes such
  // keys on to the parent.
  if (AEvent->key() == Qt::Key_Escape) {
    AEvent->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

void SkriptHilfeZeigen(const QString &ASuche, TERPSkriptEinfuegen AEinfuegen)
{
  if (!GSkriptHilfe) {
    GSkriptHilfe = new TfrmSkriptHilfe();
    // Done before show(), while the active window is still the one the help was called from.
    FensterAnmelden(GSkriptHilfe, QApplication::activeWindow());
  }
  GSkriptHilfe->SetEinfuegen(std::move(AEinfuegen));
  GSkriptHilfe->Vorbelegen(ASuche);
  // Showing an open window again does not bring it forward, so raise() and activateWindow() follow
  // for the reused one.
  GSkriptHilfe->show();
  GSkriptHilfe->raise();
  GSkriptHilfe->activateWindow();
}

TfrmSkriptHilfe *SkriptHilfeInstanz() { return GSkriptHilfe.data(); }
