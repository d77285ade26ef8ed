#pragma once
// Message boxes recorded instead of shown, for tests that check what the user would have read.
#include "controls/uERPDialog.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kivTest {

struct TBox {
  QString Art, Titel, Text;
};

// Records every box instead of showing it; question boxes answer yes.
class TBoxen {
public:
  TBoxen()
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Liste.push_back({AArt, ATitel, AText});
    };
  }
  ~TBoxen() { ERPDialogProtokoll = nullptr; }
  TBoxen(const TBoxen &) = delete;
  TBoxen &operator=(const TBoxen &) = delete;
  // Each box as "kind|title|text".
  QStringList Texte() const
  {
    QStringList t;
    for (const TBox &b : Liste)
      t << b.Art + QLatin1Char('|') + b.Titel + QLatin1Char('|') + b.Text;
    return t;
  }
  std::vector<TBox> Liste;
};

} // namespace kivTest
