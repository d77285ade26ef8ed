#pragma once
// The user-interface language: chosen once at start-up, translating German source texts
// through the catalogues of the language library. German is the identity language: while it is
// current, every routine returns its input unchanged. UI thread only.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

#include "platform/rtl/Regex.h"
#include "platform/rtl/SysUtils.h"

class QObject;

// One available language.
struct TERPSprachInfo {
  QString Kennung;   // language code ("de", "en", ...)
  QString Name;      // English name
  QString Eigenname; // native name
  bool operator==(const TERPSprachInfo &) const = default;
};

// One template for translating a text that was formatted in German.
struct TERPTextVorlage {
  TRegex Regex;       // matches every German text formatted from Schluessel
  QString Schluessel; // the source format text
};

// The start-up choice, once per process (later calls do nothing). The list form takes the
// command-line arguments without the program name; the other reads them from the application.
void ERPSpracheInitialisieren();
void ERPSpracheInitialisieren(const QStringList &AArgumente);
bool ERPSpracheGewaehlt();
QString ERPAktuelleSprache();
// The available languages, sorted by native name; a copy of the list built at the first call.
QList<TERPSprachInfo> ERPSprachen();
// Reads catalogue "LANG_" + upper-case ACode; false when it cannot be read.
bool ERPSpracheLaden(const QString &ACode, TERPSprachInfo &AInfo, QString &AFallback,
                     QHash<QString, QString> *ADict);
// The same for a catalogue's bytes as the library serves them. Results are remembered per code and
// content, so asking again for unchanged bytes does not parse them again.
bool ERPSpracheAusBytes(const QString &ACode, const QByteArray &ABytes, TERPSprachInfo &AInfo, QString &AFallback,
                        QHash<QString, QString> *ADict);
// Two-letter code of the user's locale, with the mapping of odd locale names.
QString ERPSystemSprache();
// The mapping behind ERPSystemSprache, for a locale name such as "de_DE", "C" or "nb-NO".
QString ERPSpracheAusLocaleName(const QString &ALocaleName);
QString ERPGespeicherteSprache();
void ERPSpracheSpeichern(const QString &ACode);
// Starts the program again (detached); the caller ends the running instance.
void ERPNeuStarten();
QString ERPUebersetzungIn(const QString &ACode, const QString &AText);
int ERPSpracheTextanzahl(const QString &ACode);

QString ERPText(const QString &AText);
// Format(ERPText(AFormat), AArgs) with the user's format settings; a mismatch raises.
QString ERPTextFmt(const QString &AFormat, std::initializer_list<TVarRec> AArgs);
QString ERPTextFmt(const QString &AFormat, const std::vector<TVarRec> &AArgs);
QString ERPTextFormatiert(const QString &AText);
// Translates a widget tree in place (window title, tool tips, texts, prompts, fixed combo
// items, tab texts, actions). Does nothing for null or while German is current.
void ERPFormularUebersetzen(QObject *AControl);

// Finalization: back to the state before the choice (German, empty tables, lists unbuilt,
// translation hook cleared).
void FinalizeERPSprache();
