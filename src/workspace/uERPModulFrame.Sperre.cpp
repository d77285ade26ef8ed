// The module frame's record locks: which lock it holds and when it lets go, the lock bar above
// the mask, the 15-second poll while a record is read-only, the lost-lock message, and the lock
// markers of the list with their 30-second refresh. Every lock call goes through the lock unit
// of the connection layer.
#include "workspace/uERPModulFrame.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"

namespace {

// Keeps FSperrId, the record whose lock this frame must give back, in step with FNurLesen, the bar
// and the mask's edit state. When another user holds the record, a timer asks for the lock's
// status and changes the bar once it is free; the lock itself is taken when the user presses the
// button, which also rereads the record. A lost lock turns the open mask read-only but keeps the
// typed input visible. The list has its own path, which maps the server's locks to row positions
// and passes them on as markers.
bool GleichSperre(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

} // namespace

// ---------------------------------------------------------------------------------------------
// The lock bar

void TFrameERPModul::SperrLeisteErzeugen()
{
  // The bar is built on first use and kept, so showing it again neither creates new widgets nor
  // connects the button twice.
  if (FSperrLeiste)
    return;
  FSperrLeiste = new TKivERPRechteck(layDetail);
  FSperrLeiste->setObjectName(QStringLiteral("SperrLeiste"));
  FSperrLeiste->setFixedHeight(34);
  FSperrLeiste->SetRand(0);
  FSperrLeiste->SetRandBreite(0);
  SetAlign(FSperrLeiste, TAlignLayout::Top, QMarginsF(0, 0, 0, 2));
  FSperrLeiste->hide();

  FSperrKnopf = new QPushButton(FSperrLeiste);
  FSperrKnopf->setObjectName(QStringLiteral("SperrKnopf"));
  FSperrKnopf->setFixedWidth(150);
  SetAlign(FSperrKnopf, TAlignLayout::Right, QMarginsF(6, 4, 8, 4));
  connect(FSperrKnopf, &QPushButton::clicked, this, [this] { SperrKnopfKlick(); });

  FSperrText = new QLabel(FSperrLeiste);
  FSperrText->setObjectName(QStringLiteral("SperrText"));
  QFont f = FSperrText->font();
  f.setBold(true);
  FSperrText->setFont(f);
  SetAlign(FSperrText, TAlignLayout::Client, QMarginsF(12, 0, 0, 0));

  // The timer belongs to the frame, not to the bar, and is created stopped. FremdSperreZeigen and
  // SperreVerloren start it.
  if (!FSperrTimer) {
    FSperrTimer = new QTimer(this);
    FSperrTimer->setInterval(15000);
    connect(FSperrTimer, &QTimer::timeout, this, [this] { SperrTimerAbgelaufen(); });
  }
  FSperrTimer->stop();
}

// An empty AKnopf hides the button. The timer is left alone, so a caller that wants polling starts
// it afterwards.
void TFrameERPModul::SperrLeisteZeigen(const QString &AText, const QString &AKnopf)
{
  SperrLeisteErzeugen();
  // Colours are read on each call, so the bar follows the current theme the next time it is shown.
  const TKivERPThemePalette palette = ERPThemePalette();
  FSperrLeiste->SetFuellung(palette.Hinweis);
  QPalette p = FSperrText->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(palette.Text));
  FSperrText->setPalette(p);
  FSperrText->setText(AText);
  FSperrKnopf->setText(AKnopf);
  FSperrKnopf->setVisible(!AKnopf.isEmpty());
  FSperrLeiste->show();
  // The bar sits above the mask: the mask gives up the bar's height at once.
  Realign(layDetail);
}

// May be called before the bar was ever built. The layout is recalculated just when the bar was
// visible, but the timer is stopped in either case.
void TFrameERPModul::SperrLeisteVerbergen()
{
  if (FSperrLeiste && !FSperrLeiste->isHidden()) {
    FSperrLeiste->hide();
    Realign(layDetail);
  }
  if (FSperrTimer)
    FSperrTimer->stop();
}

QString TFrameERPModul::SperrLeisteText() const
{
  if (!FSperrLeiste || FSperrLeiste->isHidden())
    return {};
  QString s = FSperrText->text();
  // With a button the result reads like "text  [Erneut versuchen]", without one it is the text
  // alone.
  if (!FSperrKnopf->isHidden())
    s += QStringLiteral("  [") + FSperrKnopf->text() + QStringLiteral("]");
  return s;
}

QString TFrameERPModul::SperrTitel(int AIndex) const
{
  // An index outside the loaded rows falls back to the values of the record shown now.
  const QStringList &werte = AIndex >= 0 && AIndex < int(FRows.size()) ? FRows[AIndex] : FCurrentValues;
  QStringList teile;
  // Takes the first two non-empty values outside the system columns. With the caption "Artikel"
  // and the values "", "4711", "Schraube", "rot" in ordinary columns the title is "Artikel: 4711
  // Schraube".
  for (int i = 0; i < werte.size() && i < FDef.Columns.size() && teile.size() < 2; ++i) {
    if (ERPIstSystemSpalte(FDef.Columns[i].Key))
      continue;
    const QString w = werte[i].trimmed();
    if (!w.isEmpty())
      teile << w;
  }
  if (teile.isEmpty())
    return FDef.Caption;
  return FDef.Caption + QStringLiteral(": ") + teile.join(QLatin1Char(' '));
}

// Returns the position in FIds, or -1. Callers still test it against FRows and FRowVersions, which
// are separate lists.
int TFrameERPModul::IndexVonId(const QString &AId) const
{
  for (int i = 0; i < FIds.size(); ++i)
    if (GleichSperre(FIds[i], AId))
      return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Holding and releasing

void TFrameERPModul::SperreFreigeben()
{
  if (FSperrTimer)
    FSperrTimer->stop();
  if (FSperrId.isEmpty())
    return;
  // FSperrId is cleared before the call, so a lost-lock message arriving meanwhile is ignored by
  // SperreVerloren and a second call releases nothing twice.
  const QString id = FSperrId;
  FSperrId.clear();
  ERPEntsperren(FDef.Id, id);
}

void TFrameERPModul::FremdSperreZeigen()
{
  SperrLeisteZeigen(ERPTextFmt(QStringLiteral("Schreibgeschützt: %s bearbeitet diesen Datensatz gerade."),
                               {FSperrInhaber.Beschreibung()}),
                    ERPText(QStringLiteral("Erneut versuchen")));
  // Started after SperrLeisteZeigen, because that call creates the timer the first time.
  FSperrTimer->start();
}

void TFrameERPModul::SperrPruefenJetzt() { SperrTimerAbgelaufen(); }

void TFrameERPModul::SperrKnopfJetzt() { SperrKnopfKlick(); }

void TFrameERPModul::SperrTimerAbgelaufen()
{
  if (FWirdZerstoert)
    return;
  // The poll ends by itself once the mask is closed or editable again.
  if (!FNurLesen || !ImDetail() || !SatzInIndex(FCurrentIndex)) {
    FSperrTimer->stop();
    return;
  }
  // While the parent is read-only the bar keeps its text about the parent, and no status is asked
  // for this record.
  if (ERPDetailElternSchreibgeschuetzt)
    return;
  TERPSperrInhaber inhaber;
  if (ERPSperrStatus(FDef.Id, FIds[FCurrentIndex], inhaber)) {
    // The holder is stored on each poll because the lock may have passed to somebody else in the
    // meantime.
    FSperrInhaber = inhaber;
    FremdSperreZeigen();
    return;
  }
  // Polling stops here without taking the lock: the user decides with the button, and somebody
  // else may still be faster.
  FSperrTimer->stop();
  // clang-format off
  SperrLeisteZeigen(ERPText(QStringLiteral("Der Datensatz ist jetzt frei. Mit \"Bearbeiten\" übernehmen Sie ihn (der aktuelle Stand wird neu geladen).")),
                    ERPText(QStringLiteral("Bearbeiten")));
  // clang-format on
}

void TFrameERPModul::SperrKnopfKlick()
{
  if (FWirdZerstoert || !SatzInIndex(FCurrentIndex))
    return;
  // The button serves two purposes. For a done document it reopens the document, otherwise it
  // tries to take the lock.
  if (FStatusSperre == QLatin1String("erledigt")) {
    BelegWiederOeffnen();
    return;
  }
  const QString id = FIds[FCurrentIndex];
  TERPSperrInhaber inhaber;
  const int antwort = ERPSperren(FDef.Id, id, SperrTitel(FCurrentIndex), false, inhaber);
  if (antwort == 0) {
    // A hold taken again on a lock this frame still holds would never be given back.
    if (GleichSperre(FSperrId, id))
      ERPEntsperren(FDef.Id, id);
    FSperrId = id;
  } else if (antwort == 1) {
    // Somebody else holds the record: the mask stays read-only and polling starts again with the
    // current holder.
    FSperrInhaber = inhaber;
    FremdSperreZeigen();
    return;
  }
  // Must come before ShowRecord, since it refreshes FCurrentValues and the row version. The other
  // user may have saved meanwhile, and an old version would make the next save end as a conflict.
  SatzNeuLaden();
  FNurLesen = false;
  SperrLeisteVerbergen();
  FDetail->SetBearbeitbar(FVomServer);
  FDetail->ShowRecord(FDef.Columns, FCurrentValues);
  DetailFussAktualisieren();
  // Reset after ShowRecord, so that a change reported while the fields are filled is not taken for
  // input.
  FDirty = false;
  AnsichtGeaendert();
}

// On failure nothing in memory has changed yet, because the record is read completely before the
// first list is written.
bool TFrameERPModul::SatzNeuLaden()
{
  if (!SatzInIndex(FCurrentIndex) || !FQuelle)
    return false;
  const int idx = FCurrentIndex;
  TERPDatensatz satz;
  try {
    if (!FQuelle->Einzeln(FIds[idx], satz))
      return false;
  } catch (const std::exception &) {
    return false;
  }
  // Each list is tested separately since they can differ in length. Row, version and change info
  // have to be replaced together, or a new version would be paired with old values.
  if (idx < int(FRows.size()))
    FRows[idx] = satz.Zellen;
  if (idx < FRowVersions.size())
    FRowVersions[idx] = satz.RowVersion;
  const QString info = ERPAenderungsInfo(satz.AngelegtAm, satz.AngelegtVon, satz.GeaendertAm, satz.GeaendertVon);
  if (idx < FInfos.size())
    FInfos[idx] = info;
  FCurrentValues = satz.Zellen;
  if (FSearch)
    FSearch->ZeileAktualisieren(idx, satz.Zellen);
  return true;
}

void TFrameERPModul::SperreVerloren(const TERPSperreVerlorenNachricht &ANachricht)
{
  // The message can concern a lock of another frame, so it counts just when its id matches the
  // lock held here.
  if (FWirdZerstoert || FSperrId.isEmpty() || !GleichSperre(ANachricht.Value(), FSperrId))
    return;
  // The lock is already gone, so it is forgotten without ERPEntsperren.
  FSperrId.clear();
  if (!ImDetail())
    return;
  FNurLesen = true;
  // The input stays visible, but nothing can save it any more: the mask is read-only and
  // KannSpeichern asks for FNurLesen.
  const QStringList eingabe = FDetail->CollectValues();
  FDetail->SetBearbeitbar(false);
  // Shows the collected input again in the read-only mask. FCurrentValues is not changed by it, so
  // the typed text is replaced as soon as the button takes the lock and shows the record anew.
  FDetail->ShowRecord(FDef.Columns, eingabe);
  SperrLeisteZeigen(
      ERPText(QStringLiteral("Ihre Bearbeitungssperre wurde aufgehoben - Änderungen können nicht mehr gespeichert werden.")),
      ERPText(QStringLiteral("Erneut versuchen")));
  // The poll replaces this text with the holder's name if somebody else has the record, or offers
  // editing once it is free.
  FSperrTimer->start();
  AnsichtGeaendert();
}

// ---------------------------------------------------------------------------------------------
// Lock markers of the list

void TFrameERPModul::ListenSperrenAktualisieren()
{
  if (!FSearch || !FVomServer || !ERPSperrenAktiv())
    return;
  const QVector<TERPGesperrterSatz> gesperrt = ERPGesperrteSaetze(FDef.Id);
  QVector<int> indizes;
  QStringList texte;
  // Both lists grow together, so texte[k] belongs to row indizes[k]. Locks on records that are not
  // loaded are dropped: with rows A, B, C and locks on B and X, just index 1 is marked.
  for (const TERPGesperrterSatz &s : gesperrt)
    for (int i = 0; i < FIds.size(); ++i)
      if (GleichSperre(FIds[i], s.Id)) {
        indizes << i;
        texte << s.Wer;
      }
  FSearch->SetzeMarkierungen(indizes, texte);
}

void TFrameERPModul::ListenTimerAbgelaufen()
{
  // A hidden list is not refreshed, which saves the server query; ZeigeListe refreshes the markers
  // itself on the way back.
  if (FWirdZerstoert || ImDetail() || !FSearch || !FSearch->isVisibleTo(this))
    return;
  ListenSperrenAktualisieren();
}
