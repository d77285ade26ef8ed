/*
 * Opens print windows for reports and passes PDF requests on to the core routines, using the
 * reader that BelegDruckDaten supplies. A window appears only after its report has loaded;
 * otherwise the user sees the reason in a box and the caller gets null. The window owns the report
 * while the preview frame merely points at it, so the preview is detached before a report is
 * replaced or freed. Messages from the preview travel through Melden into the bar below it.
 */
#include "reporting/client/uERPBelegDruck.h"

#include "reporting/client/uERPBerichteClient.h"

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Fensterlage.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/preview/kivReport.Preview.Frame.h"
#include "shell/uERPNachbarDienste.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

using namespace kivReport;

void InitializeBerichte()
{
  ::BelegDrucken = [](const QString &AId, const QString &ATyp, const QString &ATitel) {
    kivBerichte::BelegDrucken(AId, ATyp, ATitel);
  };
}

namespace kivBerichte {

// Called anew for each load, so a replacement takes effect with the next print or PDF. It must not
// be empty, since calling an empty std::function throws.
std::function<IERPBerichtDatenPtr()> BelegDruckDaten = [] { return ERPBerichtDaten(); };

bool BelegAlsPdf(const QString &ABelegId, const QString &ABelegart, const QString &ADatei, QString &AMeldung)
{
  return ::BelegAlsPdf(BelegDruckDaten(), ABelegId, ABelegart, ADatei, AMeldung);
}

bool BerichtAlsPdf(const QString &AModul, const QString &ABelegart, const QString &ASprache, const QString &ADatei,
                   const TERPDatenquellen &ADatenquellen, QString &AMeldung)
{
  return ::BerichtAlsPdf(BelegDruckDaten(), AModul, ABelegart, ASprache, ADatei, ADatenquellen, AMeldung);
}

// The window has no parent and deletes itself on closing, so a caller that keeps the pointer
// longer needs a QPointer.
TfrmBelegDruck *BelegDrucken(const QString &ABelegId, const QString &ABelegart, const QString &ATitel)
{
  auto *Fenster = new TfrmBelegDruck(nullptr);
  if (!Fenster->Vorbereiten(ABelegId, ABelegart, ATitel)) {
    // This window was never shown, so no closing by the user would free it; Vorbereiten has
    // already told the reason.
    delete Fenster;
    return nullptr;
  }
  Fenster->show();
  return Fenster;
}

TfrmBelegDruck *BerichtDrucken(const QString &AModul, const QString &ABelegart, const QString &ASprache,
                               const QString &ATitel, const TERPDatenquellen &ADatenquellen)
{
  std::unique_ptr<TkrReport> Report;
  QString Grund;
  // The report is loaded before the window is built, so a failure leaves no window to clean up.
  if (!::BerichtLaden(BelegDruckDaten(), AModul, ABelegart, ASprache, ADatenquellen, Report, Grund)) {
    ERPInfoDialog(ERPText(QStringLiteral("Drucken")), Grund);
    return nullptr;
  }
  auto *Fenster = new TfrmBelegDruck(nullptr);
  Fenster->VorbereitenMit(std::move(Report), ATitel);
  Fenster->show();
  return Fenster;
}

TfrmBelegDruck::TfrmBelegDruck(QWidget *AOwner) : QWidget(AOwner, Qt::Window)
{
  setObjectName(QStringLiteral("frmBelegDruck"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ERPText(QStringLiteral("Beleg drucken")));
  resize(1000, 760);
  const QColor Hintergrund = QColor::fromRgba(ERPThemePalette().Sekundaer);
  QPalette Pal = palette();
  Pal.setColor(QPalette::Window, Hintergrund);
  setPalette(Pal);
  setAutoFillBackground(true);

  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FVorschau = new TkrPreviewFrame(this);
  // The print window shows what the preview reports: the last line in the bar, all in its tooltip.
  FVorschau->OnLog = [this](QObject *, const QString &AText) { Melden(AText); };
  // The stretch factor gives the preview the height that the fixed 38-pixel bar leaves over.
  Layout->addWidget(FVorschau, 1);

  FLeiste = new QWidget(this);
  FLeiste->setObjectName(QStringLiteral("Leiste"));
  FLeiste->setFixedHeight(38);
  FLeiste->setAutoFillBackground(true);
  FLeiste->setPalette(Pal);
  auto *Leiste = new QHBoxLayout(FLeiste);
  Leiste->setContentsMargins(8, 4, 8, 4);
  FSchliessen = new QPushButton(ERPText(QStringLiteral("Schließen")), FLeiste);
  FSchliessen->setObjectName(QStringLiteral("btnSchliessen"));
  FSchliessen->setFixedWidth(120);
  connect(FSchliessen, &QPushButton::clicked, this, &QWidget::close);
  Leiste->addWidget(FSchliessen);
  FMeldung = new QLabel(FLeiste);
  FMeldung->setObjectName(QStringLiteral("lblMeldung"));
  // Plain text shows a message containing angle brackets literally instead of reading it as rich
  // text.
  FMeldung->setTextFormat(Qt::PlainText);
  Leiste->addWidget(FMeldung, 1);
  Layout->addWidget(FLeiste);

  FensterAnmelden(this, nullptr);
}

// FReport is destroyed before the QWidget base deletes its child widgets, so the preview outlives
// the report and must be detached here.
TfrmBelegDruck::~TfrmBelegDruck()
{
  // The preview holds the report without owning it: it lets go before the report is freed.
  FVorschau->SetReport(nullptr);
  FVorschau->View()->Clear();
}

void TfrmBelegDruck::Melden(const QString &AText)
{
  FProtokoll << AText;
  FMeldung->setText(AText);
  FMeldung->setToolTip(FProtokoll.join(QLatin1Char('\n')));
}

bool TfrmBelegDruck::Vorbereiten(const QString &ABelegId, const QString &ABelegart, const QString &ATitel)
{
  // Loaded into a local first: on failure the window keeps the report and title it had.
  std::unique_ptr<TkrReport> Report;
  QString Grund;
  if (!::BelegBerichtLaden(BelegDruckDaten(), ABelegId, ABelegart, Report, Grund)) {
    ERPInfoDialog(ERPText(QStringLiteral("Drucken")), Grund);
    return false;
  }
  // Detach before the assignment below, which frees the previous report while the preview would
  // still point at it.
  FVorschau->SetReport(nullptr);
  FReport = std::move(Report);
  setWindowTitle(ERPTextFmt(QStringLiteral("Beleg drucken  -  %s"), {ATitel}));
  FVorschau->SetReport(FReport.get());
  FVorschau->Refresh();
  return true;
}

// Makes the same exchange as Vorbereiten with a report already loaded; the title is taken as
// given, without the "Beleg drucken" prefix.
void TfrmBelegDruck::VorbereitenMit(std::unique_ptr<TkrReport> AReport, const QString &ATitel)
{
  FVorschau->SetReport(nullptr);
  FReport = std::move(AReport);
  setWindowTitle(ATitel);
  FVorschau->SetReport(FReport.get());
  FVorschau->Refresh();
}

} // namespace kivBerichte
