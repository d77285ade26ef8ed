#pragma once
// The bookkeeping of the function tour: its protocol, the check and failure counters, the boxes
// that make a step fail, the picture names of failures, and the table of the units a step needs.
// The tour itself drives the main window (uMain.Rundgang.cpp); this part knows no window, so it
// can be checked on its own.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TERPRundgangLauf {
public:
  // The protocol file (absolute); empty: nothing is written.
  QString Pfad;
  QStringList L;
  // Boxes that count as failures, in the order they were reported.
  QStringList LDialoge;
  int Pruefungen = 0;
  int Fehler = 0;
  int Ausgelassen = 0;
  bool Bestanden = true;
  // Customer number of the test customer the document flow found; empty when it found none (the
  // CRM section then leaves out the partner file and the GDPR steps).
  QString LKunde;
  // Id of the offer the document flow saved; empty when it made none (the workflow section then
  // runs against no record).
  QString LAngebotId;
  // Takes the failure picture of a name (the main window's tour picture); empty: none.
  std::function<void(const QString &AName)> Bild;

  void Zeile(const QString &AText);
  // "OK    " + text, or "FEHL  " + text with the failure picture "NNN-" + RundgangBildname;
  // the protocol on disk is rewritten either way.
  void RundgangErgebnis(bool AOk, const QString &AText);
  // A step whose unit is not built: "INFO  ausgelassen: " + step + the in-preparation text of the
  // unit's caption. Counts neither as a check nor as a failure.
  void RundgangAuslassen(const QString &ASchritt, const QString &AModul);
  // The recorder placed into ERPDialogProtokoll for the whole run.
  void RundgangDialogMelden(const QString &AArt, const QString &ATitel, const QString &AText);
  // Writes L as a whole (UTF-8 with byte order mark, CR LF), replacing the old file in one step
  // so that a reader never sees half a protocol; errors are ignored.
  void RundgangProtokollSichern() const;
};

// Letters A-Z and a-z, digits and "-" kept; any other run of characters becomes one "_" (none at
// the start); at most 60 characters. Never a path separator or a leading dot.
QString RundgangBildname(const QString &AText);

// "Modul \"<caption>\" ist in Vorbereitung." as the protocols write it (always German).
QString RundgangVorbereitungText(const QString &AModul);

// A unit a tour step needs: the caption users know it by, and whether its hook is filled.
struct TERPRundgangBedarf {
  QString Schritt;
  QString Modul;
  std::function<bool()> Vorhanden;
};

// The table of the tour's steps that need a later unit (step name, unit caption, hook check).
const std::vector<TERPRundgangBedarf> &RundgangBedarfe();
// The unit caption a step still waits for; empty when the step can run.
QString RundgangFehlendesModul(const QString &ASchritt);

// The unit caption a catalogue module's page still waits for (the inbox needs the mail
// workspace); empty when its page can open.
QString RundgangModulFehlt(const QString &AModulId);

// The modules the tour walks: the catalogue's ids in catalogue order, restricted by the comma
// list AEinschraenkung when that is not empty (ids compared without regard to case).
QStringList RundgangModulAuswahl(const QStringList &AKatalog, const QString &AEinschraenkung);
