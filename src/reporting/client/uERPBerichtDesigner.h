#pragma once
// The ERP's report designer: one window hosting the designer component on the report store over
// the server table "berichte". BerichtDesignerOeffnen opens it (or brings it to the front),
// optionally on a chosen row under that row's edit lock; closing it saves the designer layout,
// gives up the process-wide store and releases every report lock taken meanwhile.
#include "reporting/core/uERPBerichtDaten.h"

#include "controls/kivERP.Basis.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "report/model/kivReport.Core.Storage.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace kivReport {
class TkivReportDesigner;
}

// Fills the main window's hook BerichtDesignerOeffnen and registers the designer component.
void InitializeBerichtDesigner();

namespace kivBerichte {

class TfrmBerichtDesigner : public QWidget {
  Q_OBJECT
public:
  explicit TfrmBerichtDesigner(QWidget *AOwner = nullptr);
  ~TfrmBerichtDesigner() override;

  kivReport::TkivReportDesigner *Designer() const { return FDesigner; }
  kivReport::IkrReportStorePtr Ablage() const { return FAblage; }
  // The key of the report the window opened, empty for a new one.
  QString Schluessel() const { return FSchluessel; }

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  friend void BerichtDesignerVorbereiten(TfrmBerichtDesigner *AFenster, const QString &AId);
  void Schliessen();

  kivReport::TkivReportDesigner *FDesigner = nullptr;
  kivReport::IkrReportStorePtr FAblage;
  IERPBerichtDatenPtr FDaten;
  QString FSchluessel;
  bool FVerwerfenBestaetigt = false;
};

// Opens or activates the designer window; with AId, asks for that report row's edit lock first.
void BerichtDesignerOeffnen(const QString &AId);
// Builds the designer in AFenster and opens the first report (AId's row when it exists).
void BerichtDesignerVorbereiten(TfrmBerichtDesigner *AFenster, const QString &AId);
// The open designer window, none when closed.
TfrmBerichtDesigner *BerichtDesignerFenster();
// The ERP theme palette as the designer's dock palette.
kivDockManager::TkivDockPalette BerichtDesignerPalette(const TKivERPThemePalette &APalette);

// The row reader the window works on; the client's reader unless a test sets another.
extern std::function<IERPBerichtDatenPtr()> BerichtDesignerDaten;

} // namespace kivBerichte
