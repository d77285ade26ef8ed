/*
 * Hosts the report designer in a single top-level window that BerichtDesignerOffen keeps track of.
 * BerichtDesignerOeffnen first settles the row's edit lock, then raises the open window or has
 * BerichtDesignerVorbereiten fill a new one. That routine picks a report, loads or creates it and
 * lends it a recent document's data for the preview. Closing passes through closeEvent, which may
 * ask about unsaved changes, and then Schliessen, which gives back the store and the locks; a
 * failed opening takes the same way out.
 */
#include "reporting/client/uERPBerichtDesigner.h"

#include "reporting/client/uERPBerichteClient.h"
#include "reporting/core/uERPBerichtQuellen.h"
#include "reporting/core/uERPBerichte.h"

#include "connection/uERPSatzsperre.h"
#include "controls/kivERP.Fensterlage.h"
#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"
#include "report/designer/kivReport.Designer.Component.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "shell/uERPNachbarDienste.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

using namespace kivReport;

namespace kivBerichte {

namespace {

const QString kBerichtDesignerModul = QStringLiteral("berichte");

// Returned by reference so that opening and destroying the window can write to it. The QPointer
// becomes null by itself when the window is destroyed.
QPointer<TfrmBerichtDesigner> &BerichtDesignerOffen()
{
  static QPointer<TfrmBerichtDesigner> Fenster;
  return Fenster;
}

// The newest document of the document type (by date, the later row on a tie), among those in the
// report's language when there are any; false when the type has no document.
bool BerichtDesignerNeuesterBeleg(IERPBerichtDaten &ADaten, const QString &ABelegart, const QString &ASprache,
                                  QString &AId, QString &ANummer)
{
  TERPBerichtFelder Felder;
  BerichtFelderAusModul(QStringLiteral("belege"), Felder);
  const TERPBerichtZeilen Zeilen = ADaten.ZeilenMit(QStringLiteral("belege"), QStringLiteral("document_type"), ABelegart);
  const QString Sprache = BerichtSprache(ASprache);
  // The first pass looks only at documents in the report's language, the second at all of them.
  // The second runs only when the first found nothing, so an older document in the right language
  // beats a newer one in another.
  for (const bool NurSprache : {true, false}) {
    QString Datum;
    bool Gefunden = false;
    for (const TERPBerichtZeile &Z : Zeilen) {
      if (NurSprache && BerichtSprache(BerichtZelle(Felder, Z.Zellen, QStringLiteral("language"))) != Sprache)
        continue;
      const QString D = BerichtZelle(Felder, Z.Zellen, QStringLiteral("document_date"));
      // The dates are compared as text, so they must sort in date order, as "2024-03-09" does
      // before "2024-03-10". With >= the later row wins when two dates are equal.
      if (!Gefunden || D >= Datum) {
        Gefunden = true;
        Datum = D;
        AId = Z.Id;
        ANummer = BerichtZelle(Felder, Z.Zellen, QStringLiteral("document_number"));
      }
    }
    if (Gefunden)
      return true;
  }
  return false;
}

// A document report's preview needs a document: the newest of its type lends its three sources.
void BerichtDesignerBelegQuellen(TkrDesignerFrame *AFrame, IERPBerichtDaten &ADaten, const TERPBericht &ABericht)
{
  // Reports on other tables, or without a document type, get no preview document.
  if (!SameText(ABericht.Modul, QStringLiteral("belege")) || Trim(ABericht.Belegart).isEmpty())
    return;
  // Preview data is a convenience: a failure here goes to the designer's log and does not stop the
  // window from opening.
  try {
    QString Id, Nummer, Sprache;
    if (!BerichtDesignerNeuesterBeleg(ADaten, ABericht.Belegart, ABericht.Sprache, Id, Nummer))
      return;
    IkrDataSourcePtr Beleg, Positionen, Steuern;
    if (!BelegQuellenLaden(ADaten, Id, Beleg, Positionen, Sprache, Steuern))
      return;
    for (const IkrDataSourcePtr &Q : {Beleg, Positionen, Steuern})
      if (Q)
        AFrame->RegisterDataSource(Q);
    // A document without a number is named by its id.
    AFrame->Log(ERPTextFmt(QStringLiteral("Vorschau mit Beleg %s"), {Nummer.isEmpty() ? Id : Nummer}));
  } catch (const std::exception &E) {
    AFrame->Log(QString::fromUtf8(E.what()));
  }
}

} // namespace

std::function<IERPBerichtDatenPtr()> BerichtDesignerDaten = [] { return ERPBerichtDaten(); };

kivDockManager::TkivDockPalette BerichtDesignerPalette(const TKivERPThemePalette &APalette)
{
  kivDockManager::TkivDockPalette P;
  P.Accent = APalette.Akzent;
  P.Header = APalette.Sekundaer;
  P.Content = APalette.Inhalt;
  P.Surface = APalette.Navigation;
  P.Border = APalette.Rahmen;
  P.Line = APalette.Linie;
  P.Text = APalette.Text;
  P.TextMuted = APalette.TextGedaempft;
  P.Selection = APalette.Auswahl;
  P.Hover = APalette.Hover;
  // A fixed opaque white; the colours above come from the theme.
  P.AccentText = 0xFFFFFFFFu;
  return P;
}

TfrmBerichtDesigner *BerichtDesignerFenster()
{
  return BerichtDesignerOffen().data();
}

TfrmBerichtDesigner::TfrmBerichtDesigner(QWidget *AOwner) : QWidget(AOwner, Qt::Window)
{
  setObjectName(QStringLiteral("frmBerichtDesigner"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ERPText(QStringLiteral("kivERP Berichtsdesigner")));
  resize(1280, 820);
  QPalette Pal = palette();
  Pal.setColor(QPalette::Window, QColor::fromRgba(ERPThemePalette().Sekundaer));
  setPalette(Pal);
  setAutoFillBackground(true);
  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FensterAnmelden(this, nullptr);
}

TfrmBerichtDesigner::~TfrmBerichtDesigner()
{
  // The QPointer is cleared only in the base class destructors, so it still equals this here. The
  // comparison leaves the entry alone when it names another window.
  if (BerichtDesignerOffen() == this)
    BerichtDesignerOffen() = nullptr;
}

void TfrmBerichtDesigner::closeEvent(QCloseEvent *AEvent)
{
  // Unsaved changes are not dropped silently: the designer asks first, and the window closes
  // only when the user agrees.
  TkrDesignerFrame *Frame = FDesigner ? FDesigner->Frame() : nullptr;
  // The first attempt to close is refused and the question asked. On agreement the callback closes
  // again, and the flag then lets that second attempt past this branch.
  if (Frame && Frame->Modified() && !FVerwerfenBestaetigt) {
    AEvent->ignore();
    // The guarded pointer turns the callback into a no-op if the window is gone by the time it
    // runs.
    QPointer<TfrmBerichtDesigner> Self(this);
    Frame->ConfirmDiscardThen([Self] {
      if (!Self)
        return;
      // Set before close(), which enters closeEvent again; otherwise a report still marked as
      // modified would bring the same question back.
      Self->FVerwerfenBestaetigt = true;
      Self->close();
    });
    return;
  }
  // Must run while the designer still exists, since it saves the layout; once the close is
  // accepted, WA_DeleteOnClose disposes of the window.
  Schliessen();
  QWidget::closeEvent(AEvent);
}

void TfrmBerichtDesigner::Schliessen()
{
  // Null when the preparation failed before the component was created.
  if (FDesigner) {
    try {
      FDesigner->SaveLayout();
    } catch (const std::exception &) {
      // A layout that cannot be written must not keep the window or its locks alive.
    }
  }
  // Another designer may have taken the store over meanwhile; only our own is cleared.
  if (KrReportStore && KrReportStore == FAblage)
    KrReportStore.reset();
  // The reader is null when obtaining it failed; the client's own reader then releases the locks.
  if (FDaten)
    BerichtSperrenFreigeben(*FDaten);
  else
    BerichtSperrenFreigeben();
}

void BerichtDesignerVorbereiten(TfrmBerichtDesigner *AFenster, const QString &AId)
{
  IERPBerichtDatenPtr Daten = BerichtDesignerDaten ? BerichtDesignerDaten() : ERPBerichtDaten();
  // Stored before the first read, so that if reading throws, Schliessen releases the locks through
  // this same reader.
  AFenster->FDaten = Daten;
  QVector<TERPBericht> Berichte;
  BerichteLesen(*Daten, Berichte);

  AFenster->FAblage = BerichtAblage(Daten);
  auto *Designer = new TkivReportDesigner(AFenster);
  Designer->setObjectName(QStringLiteral("Designer"));
  AFenster->layout()->addWidget(Designer);
  AFenster->FDesigner = Designer;
  Designer->SetLayoutProfile(QStringLiteral("kiverp-berichte"));
  Designer->ApplyPalette(BerichtDesignerPalette(ERPThemePalette()));
  // Set before the loads and saves below, which name a report by its key alone.
  Designer->SetReportStore(AFenster->FAblage);

  // The choice falls in steps: the row with AId, ignoring case, then the first row with a
  // definition, then row 0. With an unknown AId and the contents "", "x", "y" the result is 1; -1
  // remains only when there are no rows.
  int Wahl = -1;
  if (!AId.isEmpty())
    for (int I = 0; I < Berichte.size() && Wahl < 0; ++I)
      if (SameText(Berichte[I].Id, AId))
        Wahl = I;
  for (int I = 0; I < Berichte.size() && Wahl < 0; ++I)
    if (!Trim(Berichte[I].Inhalt).isEmpty())
      Wahl = I;
  if (Wahl < 0 && !Berichte.isEmpty())
    Wahl = 0;

  Designer->ShowDesigner();
  TkrDesignerFrame *Frame = Designer->Frame();
  // Without rows the new report has no key: FSchluessel stays empty and the title keeps the
  // constructor's text.
  if (Wahl < 0) {
    Designer->NewReport();
    return;
  }
  const TERPBericht &Bericht = Berichte[Wahl];
  const QString Schluessel = Bericht.Schluessel;
  AFenster->FSchluessel = Schluessel;
  if (Trim(Bericht.Inhalt).isEmpty()) {
    // A row without a definition gets the new default one at once.
    Designer->NewReport();
    try {
      Designer->SaveToStore(Schluessel);
    } catch (const std::exception &E) {
      // A failed save is not fatal: the frame still gets the row's key as its store name, and the
      // error goes to the log.
      if (Frame) {
        Frame->SetStoreName(Schluessel);
        Frame->Log(QString::fromUtf8(E.what()));
      }
    }
  } else {
    try {
      Designer->LoadFromStore(Schluessel);
    } catch (const std::exception &E) {
      // The stored definition stays as it is until the user saves: a new report replaces it
      // only by the user's choice.
      Designer->NewReport();
      if (Frame) {
        Frame->SetStoreName(Schluessel);
        Frame->Log(ERPTextFmt(
          QStringLiteral("Der gespeicherte Bericht \"%s\" ist nicht lesbar: %s – er bleibt unverändert, bis Sie speichern."),
          {Schluessel, QString::fromUtf8(E.what())}));
      }
    }
  }
  AFenster->setWindowTitle(ERPTextFmt(QStringLiteral("kivERP Berichtsdesigner  -  %s"), {Schluessel}));
  if (Frame)
    BerichtDesignerBelegQuellen(Frame, *Daten, Bericht);
}

void BerichtDesignerOeffnen(const QString &AId)
{
  // An id already noted as locked is not asked for again.
  if (!AId.isEmpty() && !BerichtGesperrteIds().contains(AId)) {
    TERPSperrInhaber Inhaber;
    const int Antwort = ERPSperrenMitDialog(kBerichtDesignerModul, AId, ERPText(QStringLiteral("Bericht")), Inhaber);
    // Answer 2 gives up the opening altogether, even when a designer window is already there to
    // raise.
    if (Antwort == 2)
      return;
    // The id is noted only when the lock service confirms the lock, not on the answer alone.
    if (Antwort == 0 && ERPGesperrt(kBerichtDesignerModul, AId))
      BerichtGesperrteIds().insert(AId);
  }
  // The open window is only brought forward and keeps the report it is showing.
  if (TfrmBerichtDesigner *Offen = BerichtDesignerOffen().data()) {
    Offen->show();
    Offen->raise();
    Offen->activateWindow();
    return;
  }
  auto *Fenster = new TfrmBerichtDesigner(nullptr);
  // Registered before it is filled, so a call arriving during the preparation finds this window
  // instead of building a second one.
  BerichtDesignerOffen() = Fenster;
  try {
    BerichtDesignerVorbereiten(Fenster, AId);
  } catch (...) {
    // Nothing half-built stays open; the locks taken for it go with it.
    Fenster->close();
    throw;
  }
  Fenster->show();
}

} // namespace kivBerichte

void InitializeBerichtDesigner()
{
  InitializeKivReportDesignerComponent();
  ::BerichtDesignerOeffnen = [](const QString &AId) { kivBerichte::BerichtDesignerOeffnen(AId); };
}
