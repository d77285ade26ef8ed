/*
 * Collects a self-test's lines in memory and keeps one pass flag beside them. Checks and
 * exceptions all fail through Fehl, the one place that clears the flag; Ergebnis turns it into the
 * closing line, and Schreiben hands the lines to the file writer.
 */
#include "controls/uERPProtokoll.h"

#include <QByteArray>
#include <QFile>

#include <typeinfo>

#include "platform/rtl/Exception.h"

void TERPProtokoll::Ok(const QString &AText) { Zeilen << QStringLiteral("OK    ") + AText; }

void TERPProtokoll::Fehl(const QString &AText)
{
  // Nothing sets this back, so one failure decides the whole run.
  FBestanden = false;
  Zeilen << QStringLiteral("FEHL  ") + AText;
}

bool TERPProtokoll::Pruefen(bool AOk, const QString &AText)
{
  if (AOk)
    Ok(AText);
  else
    Fehl(AText);
  return AOk;
}

void TERPProtokoll::Info(const QString &AText) { Zeilen << QStringLiteral("INFO  ") + AText; }

void TERPProtokoll::Abschnitt(const QString &AText) { Zeilen << QStringLiteral("--- ") + AText; }

void TERPProtokoll::Ausnahme(const std::exception &AFehler)
{
  // Null for foreign exceptions, whose what() bytes are read in the local encoding.
  const auto *eigene = dynamic_cast<const Exception *>(&AFehler);
  Fehl(QStringLiteral("Ausnahme: ") + ERPAusnahmeKlasse(AFehler) + QStringLiteral(": ") +
       (eigene != nullptr ? eigene->Message() : QString::fromLocal8Bit(AFehler.what())));
}

void TERPProtokoll::AusnahmeUnbekannt() { Fehl(QStringLiteral("Ausnahme: unbekannt")); }

void TERPProtokoll::Ergebnis()
{
  // Reads the flag as it is now, so it belongs after the last check and before Schreiben.
  Zeilen << (FBestanden ? QStringLiteral("Ergebnis: bestanden") : QStringLiteral("Ergebnis: nicht bestanden"));
}

bool TERPProtokoll::Schreiben(const QString &APfad) const { return ERPTestBerichtSchreiben(APfad, Zeilen); }

QString ERPAusnahmeKlasse(const std::exception &AFehler)
{
  if (const auto *eigene = dynamic_cast<const Exception *>(&AFehler))
    return eigene->ClassName();
  return QStringLiteral("std::exception");
}

bool ERPTestBerichtSchreiben(const QString &APfad, const QStringList &AZeilen)
{
  QByteArray inhalt("\xEF\xBB\xBF");
  for (const QString &z : AZeilen)
    inhalt += z.toUtf8() + "\r\n";
  QFile f(APfad);
  // A short write counts as failure too.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(inhalt) == inhalt.size();
}
