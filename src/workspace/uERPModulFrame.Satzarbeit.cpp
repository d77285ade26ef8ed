// Interim bodies of the record work of the module frame (opening, creating and copying records,
// record locks, saving and deleting), so that the frame links and its list can be used on its
// own. Each of them does nothing (or answers "no"); the record work replaces this whole file by
// uERPModulFrame.Oeffnen.cpp, uERPModulFrame.Sperre.cpp and uERPModulFrame.Speichern.cpp.
#include "workspace/uERPModulFrame.h"

// --- opening, creating and copying --------------------------------------------------------------
bool TFrameERPModul::OeffneDatensatz(const QString &) { return false; }
bool TFrameERPModul::DatensatzOeffnen(const QString &) { return false; }
bool TFrameERPModul::ErstenDatensatzOeffnen() { return false; }
void TFrameERPModul::ZeigeDetailAuswahl() {}
void TFrameERPModul::ZeigeDetail() {}
void TFrameERPModul::ZeigeListe() {}
// This one answers from the real widget state, so layDetail must exist before it is called.
bool TFrameERPModul::ImDetail() const { return !layDetail->isHidden(); }
void TFrameERPModul::NeuerDatensatz() {}
void TFrameERPModul::NeuerDatensatzMit(const QStringList &, const QStringList &) {}
void TFrameERPModul::KopiereDatensatz() {}
void TFrameERPModul::VerwerfeAktuellenDatensatz() {}
void TFrameERPModul::AlsGeaendertMarkieren() {}
void TFrameERPModul::DetailFussAktualisieren() {}
void TFrameERPModul::Zuruecksetzen() {}
// An empty id is the agreed answer for "no record", the same as for a list without a selection.
QString TFrameERPModul::AktuelleId() const { return {}; }
QString TFrameERPModul::AktuellerWert(const QString &) const { return {}; }
// False here and in KannKopieren tells those who ask that creating and copying are not available.
bool TFrameERPModul::KannNeu() const { return false; }
bool TFrameERPModul::KannKopieren() const { return false; }
// The module id does not depend on an open record, so it is answered in full.
QString TFrameERPModul::SkriptModul() { return FDef.Id; }
QString TFrameERPModul::SkriptDatensatzId() { return {}; }
bool TFrameERPModul::SkriptIstNeu() { return false; }
QString TFrameERPModul::SkriptFeld(const QString &) { return {}; }
void TFrameERPModul::SkriptSetzeFeld(const QString &, const QString &) {}
void TFrameERPModul::SkriptSichtbar(const QString &, bool) {}
void TFrameERPModul::SkriptAktiv(const QString &, bool) {}
void TFrameERPModul::SkriptFokus(const QString &) {}
void TFrameERPModul::SkriptSektion(const QString &) {}
void TFrameERPModul::ZeileAktiviert(QObject *, const QStringList &) {}
void TFrameERPModul::DetailGeaendert(QObject *) {}
void TFrameERPModul::FeldEreignis(const QString &, const QString &) {}
// True stands for "not refused". False would read as a script's veto and stop whoever asks before
// going on.
bool TFrameERPModul::SkriptEreignis(const QString &) { return true; }
// There is no provisional record to lose, so leaving is allowed; false would hold the caller in
// the mask.
bool TFrameERPModul::EntwurfVerlassen() { return true; }
void TFrameERPModul::EntwurfOeffnen(const QString &) {}
void TFrameERPModul::NummernHinweis() {}

// --- record locks --------------------------------------------------------------------------------
QString TFrameERPModul::SperrLeisteText() const { return {}; }
void TFrameERPModul::SperrPruefenJetzt() {}
void TFrameERPModul::SperrKnopfJetzt() {}
void TFrameERPModul::ListenSperrenAktualisieren() {}
// -1 means "not found". Returning 0 would point at the first row of the list.
int TFrameERPModul::IndexVonId(const QString &) const { return -1; }
// The caption alone is also what the title falls back to when a record has no usable values.
QString TFrameERPModul::SperrTitel(int) const { return FDef.Caption; }
void TFrameERPModul::SperrLeisteErzeugen() {}
void TFrameERPModul::SperrLeisteZeigen(const QString &, const QString &) {}
void TFrameERPModul::SperrLeisteVerbergen() {}
// No lock is taken in these bodies, so there is none to give back.
void TFrameERPModul::SperreFreigeben() {}
void TFrameERPModul::FremdSperreZeigen() {}
// False says that the values in memory were not refreshed.
bool TFrameERPModul::SatzNeuLaden() { return false; }
void TFrameERPModul::SperrTimerAbgelaufen() {}
void TFrameERPModul::ListenTimerAbgelaufen() {}
void TFrameERPModul::SperrKnopfKlick() {}
void TFrameERPModul::SperreVerloren(const TERPSperreVerlorenNachricht &) {}

// --- saving and deleting -------------------------------------------------------------------------
bool TFrameERPModul::KannSpeichern() const { return false; }
// True means that no input stands in the way. Saving still cannot start, because KannSpeichern
// answers false.
bool TFrameERPModul::PflichtfelderGueltig() { return true; }
void TFrameERPModul::SpeichernAktuell() {}
// Without a valid index there is no candidate for deletion, which matches the false of
// KannLoeschen.
int TFrameERPModul::LoeschIndex() const { return -1; }
bool TFrameERPModul::KannLoeschen() const { return false; }
void TFrameERPModul::LoeschenAktuell() {}
