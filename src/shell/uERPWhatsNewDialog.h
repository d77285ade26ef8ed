#pragma once
// What is new in the running version, shown once after an update: the entries of whatsnew.json
// beside the program (or a build-tree file while developing) that are meant for customers, each
// with the glyph and label of its kind. Every step leaves a line in the error log so that a
// missing or broken file can be diagnosed; nothing here raises into the start-up.
#include <QList>
#include <QString>

#include <functional>

class QDialog;

struct TERPAenderung {
  QString Art;  // lower case: "feature", "bugfix" or anything else (an improvement)
  QString Titel;
  QString Beschreibung;
};

// The file to read for AVersion; empty when there is none.
QString WhatsNewDateiFinden(const QString &AVersion);
void AenderungenLaden(const QString &AVersion, QList<TERPAenderung> &AListe);
// Shows the window modally when the list is not empty.
void AenderungenZeigen(const QString &AVersion, const QList<TERPAenderung> &AListe);
// Appends "yyyy-mm-dd hh:nn:ss text" to fehler.log; errors are ignored.
void WhatsNewProtokoll(const QString &AText);

// The glyph and the (translated) label of a kind.
QString WhatsNewGlyphe(const QString &AArt);
QString WhatsNewArtText(const QString &AArt);

// Tests: the program folder searched from (empty function: the program's own), and a look at
// the window right before it shows modally.
extern std::function<QString()> ERPWhatsNewProgrammOrdner;
extern std::function<void(QDialog *AFenster)> ERPWhatsNewBeobachter;
