#pragma once
// The protocol every built-in self-test writes: plain text lines kept in memory and written as a
// whole at the end, so that an unattended run can read the outcome even when the process ends
// right after. Result lines carry a six-character tag ("OK    ", "FEHL  "), information lines
// "INFO  ", section lines "--- "; the last line says whether every check passed. The shell's
// tests and the workspace's grouping test share it.
#include <QString>
#include <QStringList>

#include <exception>

class TERPProtokoll {
public:
  QStringList Zeilen;

  bool Bestanden() const { return FBestanden; }

  void Zeile(const QString &AText) { Zeilen << AText; }
  void Ok(const QString &AText);
  // A failed check; the result becomes "nicht bestanden".
  void Fehl(const QString &AText);
  // Ok or Fehl by AOk; answers AOk.
  bool Pruefen(bool AOk, const QString &AText);
  void Info(const QString &AText);
  void Abschnitt(const QString &AText);
  // "FEHL  Ausnahme: " + class + ": " + message of an exception that ended a test.
  void Ausnahme(const std::exception &AFehler);
  void AusnahmeUnbekannt();
  // Appends "Ergebnis: bestanden" or "Ergebnis: nicht bestanden".
  void Ergebnis();
  // Writes every line as UTF-8 with byte order mark, each ended by CR LF. False when the file
  // could not be written; the caller carries on either way.
  bool Schreiben(const QString &APfad) const;

private:
  bool FBestanden = true;
};

// The class name of an exception as the protocols show it.
QString ERPAusnahmeKlasse(const std::exception &AFehler);

// UTF-8 with byte order mark, lines ended by CR LF; a failure to write is ignored (false).
bool ERPTestBerichtSchreiben(const QString &APfad, const QStringList &AZeilen);
