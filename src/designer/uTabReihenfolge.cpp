// The reordering dialog of the tab order and the alignment order.
#include "designer/uTabReihenfolge.h"

#include <QListWidget>
#include <QPushButton>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"

std::function<bool(TfrmTabReihenfolge *ADialog)> TabReihenfolgeAntwort;

TfrmTabReihenfolge::TfrmTabReihenfolge() : QDialog(nullptr)
{
  setObjectName(QStringLiteral("frmTabReihenfolge"));
  setWindowTitle(ERPText("Tab-Reihenfolge"));
  resize(320, 452);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText("Abbrechen"), mrCancel, 100, false);
  abbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
  abbrechen->SetCancel(true);
  DialogKnopf(leiste, ERPText("OK"), mrOk, 90, false)->setObjectName(QStringLiteral("btnOK"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lstReihenfolge"));
  FList->setGeometry(12, 12, 200, 376);
  auto *hoch = new QPushButton(ERPText("Hoch"), this);
  hoch->setObjectName(QStringLiteral("btnHoch"));
  hoch->setGeometry(222, 12, 90, 28);
  QObject::connect(hoch, &QPushButton::clicked, this, [this] { HochClick(); });
  auto *runter = new QPushButton(ERPText("Runter"), this);
  runter->setObjectName(QStringLiteral("btnRunter"));
  runter->setGeometry(222, 46, 90, 28);
  QObject::connect(runter, &QPushButton::clicked, this, [this] { RunterClick(); });
}

// Position i ties a text to its key, so both lists must come in the same order. The first row is
// selected so that "Runter" works at once; with an empty list currentRow stays -1 and both click
// handlers do nothing.
void TfrmTabReihenfolge::Fuellen(const QStringList &ATexte, const QStringList &AKeys)
{
  FKeys = AKeys;
  FList->clear();
  FList->addItems(ATexte);
  if (FList->count() > 0)
    FList->setCurrentRow(0);
}

// Swaps the entry in FKeys and the item text together, so that position i still names a matching
// pair afterwards. Both sizes are checked because Fuellen does not compare them. With keys a, b, c
// and row 2 selected, HochClick calls Tauschen(2, 1): the keys become a, c, b and row 1 is
// selected, so another click moves the same entry further.
void TfrmTabReihenfolge::Tauschen(int I, int J)
{
  if (I < 0 || J < 0 || I >= FKeys.size() || J >= FKeys.size() || I >= FList->count() || J >= FList->count())
    return;
  FKeys.swapItemsAt(I, J);
  const QString a = FList->item(I)->text();
  FList->item(I)->setText(FList->item(J)->text());
  FList->item(J)->setText(a);
  FList->setCurrentRow(J);
}

void TfrmTabReihenfolge::HochClick()
{
  const int i = FList->currentRow();
  if (i >= 1)
    Tauschen(i, i - 1);
}

void TfrmTabReihenfolge::RunterClick()
{
  const int i = FList->currentRow();
  if (i >= 0 && i < FList->count() - 1)
    Tauschen(i, i + 1);
}

bool TabReihenfolgeBearbeiten(const QStringList &ATexte, QStringList &AKeys)
{
  auto *dlg = new TfrmTabReihenfolge();
  dlg->Fuellen(ATexte, AKeys);
  const bool ok = TabReihenfolgeAntwort ? TabReihenfolgeAntwort(dlg) : dlg->exec() == mrOk;
  // Keys() returns a reference into the dialog, so the copy has to be made before the delete.
  if (ok)
    AKeys = dlg->Keys();
  delete dlg;
  return ok;
}
