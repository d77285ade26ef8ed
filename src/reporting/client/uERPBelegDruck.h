#pragma once
// The print window of one report and the client's document printing: BelegDrucken opens a
// window for a document of "belege", BerichtDrucken one for the standard report of a table with
// the caller's sources (the CRM's disclosure), BelegAlsPdf and BerichtAlsPdf write the plain
// report PDF through the client's reader. InitializeBerichte fills the main window's hook.
#include "reporting/core/uERPBelegDruck.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace kivReport {
class TkrPreviewFrame;
class TkrReport;
} // namespace kivReport

void InitializeBerichte();

namespace kivBerichte {

// The reader of the window and the routines below; the client's data service by default.
extern std::function<IERPBerichtDatenPtr()> BelegDruckDaten;

bool BelegAlsPdf(const QString &ABelegId, const QString &ABelegart, const QString &ADatei, QString &AMeldung);
bool BerichtAlsPdf(const QString &AModul, const QString &ABelegart, const QString &ASprache, const QString &ADatei,
                   const TERPDatenquellen &ADatenquellen, QString &AMeldung);
// Not modal: the window shows and the caller goes on. Returns the window, null when none opened
// (the reason was shown in the box "Drucken").
class TfrmBelegDruck;
TfrmBelegDruck *BelegDrucken(const QString &ABelegId, const QString &ABelegart, const QString &ATitel);
TfrmBelegDruck *BerichtDrucken(const QString &AModul, const QString &ABelegart, const QString &ASprache,
                               const QString &ATitel, const TERPDatenquellen &ADatenquellen);

class TfrmBelegDruck : public QWidget {
public:
  explicit TfrmBelegDruck(QWidget *AOwner = nullptr);
  ~TfrmBelegDruck() override;

  bool Vorbereiten(const QString &ABelegId, const QString &ABelegart, const QString &ATitel);
  // Takes ownership of AReport.
  void VorbereitenMit(std::unique_ptr<kivReport::TkrReport> AReport, const QString &ATitel);

  kivReport::TkrPreviewFrame *Vorschau() const { return FVorschau; }
  kivReport::TkrReport *Report() const { return FReport.get(); }
  QWidget *Leiste() const { return FLeiste; }
  QPushButton *SchliessenKnopf() const { return FSchliessen; }
  QLabel *Meldung() const { return FMeldung; }
  const QStringList &Protokoll() const { return FProtokoll; }

private:
  void Melden(const QString &AText);

  kivReport::TkrPreviewFrame *FVorschau = nullptr;
  std::unique_ptr<kivReport::TkrReport> FReport;
  QWidget *FLeiste = nullptr;
  QPushButton *FSchliessen = nullptr;
  QLabel *FMeldung = nullptr;
  QStringList FProtokoll;
};

} // namespace kivBerichte
