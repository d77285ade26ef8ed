/*
 * Runs an installation check when its switch is given and turns the outcome into a report file and
 * an exit code. The function for the switch passes its check to Gefangen, which converts an
 * escaping exception into a failed report, and Beenden then writes the report and ends the
 * process. Both checks fill a TERPTestBericht, whose error count alone decides the exit code. The
 * style test swaps Qt's process-wide message handler and uses two variables of this file while it
 * runs, so two style tests must not overlap.
 */
#include "shell/uERPSelbsttest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QWidget>

#include <cstdlib>
#include <exception>

#include "connection/uERPConnection.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPProtokoll.h"
#include "core/uERPLogo.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPRessourcen.h"
#include "core/uERPSprache.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPAufraeumen.h"
#include "shell/uERPStart.h"
#include "shell/uERPVersion.h"

void TERPTestBericht::TestZeile(bool AOk, const QString &APruefung, const QString &ADetail)
{
  // A failed check "Sprache fr vorhanden" with the detail "de en" gives "FEHLER Sprache fr
  // vorhanden (de en)" and raises Fehler by one.
  QString zeile = (AOk ? QStringLiteral("OK    ") : QStringLiteral("FEHLER ")) + APruefung;
  if (!ADetail.isEmpty())
    zeile += QStringLiteral(" (") + ADetail + QLatin1Char(')');
  Zeilen << zeile;
  if (!AOk)
    ++Fehler;
}

namespace {

// Qt's style sheet parser reports a sheet it cannot read only as a warning while the sheet is
// applied; it is caught here for the one call.
bool GStyleFehler = false;
// The handler that was active before ERPStyleLadbar put its own in place; null outside that call.
QtMessageHandler GVorherigerHandler = nullptr;

// Swallows the parser's warning and notes it in GStyleFehler. Other messages go on to the previous
// handler, otherwise they would be lost while the style is tried.
void StyleWarnungPruefen(QtMsgType AArt, const QMessageLogContext &AKontext, const QString &AText)
{
  if (AArt == QtWarningMsg && AText.startsWith(QLatin1String("Could not parse")))
    GStyleFehler = true;
  else if (GVorherigerHandler != nullptr)
    GVorherigerHandler(AArt, AKontext, AText);
}

// The text has to begin with the tag itself; a blank or an XML declaration in front of it makes
// the check fail.
bool BeginntMitSvg(const QString &AText) { return AText.startsWith(QLatin1String("<svg"), Qt::CaseInsensitive); }

bool DateiSchreiben(const QString &APfad, const QByteArray &AInhalt)
{
  QFile f(APfad);
  // True only when the whole content was accepted. The file closes as f goes out of scope, so the
  // clean-up that follows does not meet a file this process still holds open.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(AInhalt) == AInhalt.size();
}

// Once its switch is given a test ends the process whatever happens, so an automated run never
// goes on into the interactive client.
TERPTestBericht Gefangen(TERPTestBericht (*ATest)())
{
  try {
    return ATest();
  } catch (const Exception &e) {
    // The check's own report is lost when the exception leaves it, so a new one is started with
    // the exception as its single failed line. TestZeile raises Fehler to 1, which later becomes
    // exit code 1.
    TERPTestBericht b;
    b.TestZeile(false, e.ClassName(), e.Message());
    b.Zeilen << QStringLiteral("Ergebnis: NICHT bestanden");
    return b;
  } catch (...) {
    // Anything that is not the program's own Exception ends here, a plain std::exception included,
    // and is reported without its text.
    TERPTestBericht b;
    b.TestZeile(false, QStringLiteral("Selbsttest abgebrochen"));
    b.Zeilen << QStringLiteral("Ergebnis: NICHT bestanden");
    return b;
  }
}

[[noreturn]] void Beenden(const QString &APfad, const TERPTestBericht &ABericht)
{
  // The report must be written first, since std::exit does not return. It also does not destroy
  // the local objects of the calling functions, so nothing may depend on their destructors. One
  // error or many, the exit code is 1.
  ERPTestBerichtSchreiben(APfad, ABericht.Zeilen);
  std::exit(ABericht.Fehler == 0 ? 0 : 1);
}

} // namespace

bool ERPStyleLadbar(const QByteArray &ABytes)
{
  // hasError tells only after decoding whether a byte was not valid UTF-8; the decoder itself puts
  // replacement characters there and goes on. A widget is created below, so a QApplication has to
  // exist.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(ABytes);
  if (utf8.hasError() || text.trimmed().isEmpty())
    return false;
  // Cleared for each call, because a style rejected earlier would otherwise make this one fail as
  // well.
  GStyleFehler = false;
  GVorherigerHandler = qInstallMessageHandler(StyleWarnungPruefen);
  {
    QWidget probe; // the sheet is parsed when applied to a widget
    probe.setStyleSheet(text);
    // The probe is never shown, so the style work that Qt would do at the first show is forced
    // here, while the handler is listening. The inner block also destroys the widget before the
    // old handler returns.
    probe.ensurePolished();
  }
  qInstallMessageHandler(GVorherigerHandler);
  GVorherigerHandler = nullptr;
  return !GStyleFehler;
}

TERPTestBericht RessourcenTestLaufen()
{
  // Each part adds its lines and the next one runs regardless, so one report shows all problems
  // together. The last part creates files in the user's data and temporary folders and then runs
  // the real clean-up there.
  TERPTestBericht b;
  b.Zeilen << QStringLiteral("kivERP Ressourcen-Selbsttest")
           << QStringLiteral("Programm: ") + QCoreApplication::applicationFilePath();

  const QString sprachen = ERPLibDatei(ERPSlotSprachen);
  b.TestZeile(!sprachen.isEmpty(), QStringLiteral("kivERPLanguages gefunden"), QFileInfo(sprachen).fileName());
  const QString ressourcen = ERPLibDatei(ERPSlotRessourcen);
  b.TestZeile(!ressourcen.isEmpty(), QStringLiteral("kivERPResources gefunden"), QFileInfo(ressourcen).fileName());

  QString codes;
  for (const TERPSprachInfo &s : ERPSprachen())
    codes += s.Kennung + QLatin1Char(' ');
  for (const QString &code : {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")}) {
    // Both sides are framed with blanks so that only a whole code matches: " de en " contains " en
    // ", while a longer code that merely starts with "en" is not taken for it.
    const bool vorhanden = (QLatin1Char(' ') + codes).contains(QLatin1Char(' ') + code + QLatin1Char(' '), Qt::CaseInsensitive);
    b.TestZeile(vorhanden, QStringLiteral("Sprache ") + code + QStringLiteral(" vorhanden"), codes.trimmed());
    const int anzahl = ERPSpracheTextanzahl(code);
    QString detail = QString::number(anzahl) + QStringLiteral(" Texte");
    // A pack that loads but is below the line says so, so that whoever reads the report knows
    // the catalogue is short of texts, not broken.
    if (anzahl >= 0 && anzahl <= ERPSprachpaketMindestens)
      detail += QStringLiteral("; vollstaendig erst mit mehr als %1 Texten, die noch fehlenden Programmteile "
                               "bringen ihre Texte mit").arg(ERPSprachpaketMindestens);
    // The limit itself is not enough: 3000 texts fail, 3001 pass.
    b.TestZeile(anzahl > ERPSprachpaketMindestens, QStringLiteral("Sprachpaket ") + code + QStringLiteral(" vollstaendig"),
                detail);
  }

  const auto uebersetzung = [&](const QString &APruefung, const QString &ACode, const QString &AText,
                                const QString &AErwartet) {
    // The whole text has to match apart from upper and lower case. The translation received is
    // printed as the detail, so a failed line shows what came instead.
    const QString t = ERPUebersetzungIn(ACode, AText);
    b.TestZeile(t.compare(AErwartet, Qt::CaseInsensitive) == 0, APruefung, t);
  };
  uebersetzung(QStringLiteral("Englisch: Speichern -> Save"), QStringLiteral("en"), QStringLiteral("Speichern"),
               QStringLiteral("Save"));
  uebersetzung(QStringLiteral("Franzoesisch: Abbrechen -> Annuler"), QStringLiteral("fr"),
               QStringLiteral("Abbrechen"), QStringLiteral("Annuler"));
  uebersetzung(QStringLiteral("Spanisch: Abbrechen -> Cancelar"), QStringLiteral("es"), QStringLiteral("Abbrechen"),
               QStringLiteral("Cancelar"));
  const QString optionen = ERPUebersetzungIn(QStringLiteral("en"), QStringLiteral("Sprache"));
  b.TestZeile(!optionen.isEmpty(), QStringLiteral("Englisch: Text der Optionsseite"), optionen);

  for (const QString &name : {QStringLiteral("STYLE_HELL"), QStringLiteral("STYLE_DUNKEL")}) {
    QByteArray bytes;
    const bool gelesen = ERPLibRessourceLesen(ERPSlotRessourcen, name, bytes);
    // The order matters: unread or small data never reaches ERPStyleLadbar. With the limit of
    // 20000, a style of 20000 bytes fails here and one of 20001 is tried.
    const bool geladen = gelesen && bytes.size() > ERPStyleMindestens && ERPStyleLadbar(bytes);
    QString detail = QString::number(bytes.size()) + QStringLiteral(" Byte");
    // A style that was read but is too small is not even tried; the report says why it failed.
    if (gelesen && !bytes.isEmpty() && bytes.size() <= ERPStyleMindestens)
      detail += QStringLiteral("; geladen wird ein Style erst ab mehr als %1 Byte").arg(ERPStyleMindestens);
    b.TestZeile(geladen, name + QStringLiteral(" ladbar"), detail);
  }

  const QString logo = ERPRessourceText(QStringLiteral("LOGO_SVG"));
  b.TestZeile(BeginntMitSvg(logo), QStringLiteral("Logo LOGO_SVG"), QString::number(logo.size()) + QStringLiteral(" Zeichen"));
  b.TestZeile(BeginntMitSvg(ERPLogoSvg()), QStringLiteral("Logo im Programm"));

  b.TestZeile(!QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/Styles")).isDir(),
              QStringLiteral("kein Styles-Ordner neben dem Programm"));

  try {
    const QString altlast = ERPDatenDatei(QStringLiteral("altlast.tmp"));
    // A file that was never written would later pass as removed, so a failed write has to end this
    // part before the checks below.
    if (!DateiSchreiben(altlast, "x"))
      throw EInOutError(QStringLiteral("%1 kann nicht geschrieben werden.").arg(altlast));
    const QString layouts = LayoutVerzeichnis();
    QDir().mkpath(layouts);
    const QString artikel = layouts + QStringLiteral("/artikel.json");
    if (!DateiSchreiben(artikel, "{}"))
      throw EInOutError(QStringLiteral("%1 kann nicht geschrieben werden.").arg(artikel));
    // This value is the counterpart to the files: the clean-up must remove those and leave this
    // one in place, which is checked after the call.
    ERPLokalWertSetzen(QStringLiteral("test.ressourcen"), QStringLiteral("1"));
    const QString mailbilder = ProgramTempFolder() + QStringLiteral("/Mailbilder");
    QDir().mkpath(mailbilder);
    if (!DateiSchreiben(mailbilder + QStringLiteral("/bild.png"), "x"))
      throw EInOutError(QStringLiteral("%1 kann nicht geschrieben werden.").arg(mailbilder));
    AllesAufraeumen();
    b.TestZeile(!QFileInfo::exists(altlast), QStringLiteral("Aufraeumen: fremde Datei im Benutzerordner entfernt"));
    b.TestZeile(!QFileInfo::exists(artikel), QStringLiteral("Aufraeumen: Masken-Cache geleert"));
    b.TestZeile(ERPLokalWert(QStringLiteral("test.ressourcen")) == QLatin1String("1"),
                QStringLiteral("Aufraeumen: lokal.json erhalten"));
    b.TestZeile(!QFileInfo::exists(mailbilder), QStringLiteral("Aufraeumen: Mailbilder in Temp entfernt"));
  } catch (const Exception &e) {
    // The program's Exception is also a std::exception, so it has to be caught first for its own
    // message to be used.
    b.TestZeile(false, QStringLiteral("Aufraeumen"), e.Message());
  } catch (const std::exception &e) {
    b.TestZeile(false, QStringLiteral("Aufraeumen"), QString::fromLocal8Bit(e.what()));
  }

  b.Zeilen << (b.Fehler == 0 ? QStringLiteral("Ergebnis: bestanden")
                             : QStringLiteral("Ergebnis: NICHT bestanden (%1 Fehler)").arg(b.Fehler));
  return b;
}

TERPTestBericht VerbindungsTestLaufen()
{
  TERPTestBericht b;
  // The channel is our own HTTPS client on libcurl; the report names it.
  b.Zeilen << QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Serververbindung")
           << QStringLiteral("Kanal: libcurl");
  // The check signs on as a user the server should not know, and being turned away is the good
  // result, because it shows that a server answered and judged the request. An accepted login and
  // an exception both leave this false.
  bool bestanden = false;
  try {
    const bool angenommen = ERPLoginService()->Login(QStringLiteral("kivtest.verbindungspruefung"),
                                                     QStringLiteral("leer-passkode"));
    b.Zeilen << QStringLiteral("Server: ") + ERPServerUrl;
    if (angenommen) {
      b.Zeilen << QStringLiteral("FEHL  Anmeldung mit unbekanntem Benutzer wurde angenommen");
    } else {
      b.Zeilen << QStringLiteral("OK    TLS-Verbindung mit gepinntem Serverzertifikat")
               << QStringLiteral("OK    Server lehnt unbekannten Benutzer ab");
      bestanden = true;
    }
  } catch (const std::exception &e) {
    // The program's own exceptions give their class name and message; others have only what(),
    // which is read in the system's local encoding.
    const auto *eigene = dynamic_cast<const Exception *>(&e);
    b.Zeilen << QStringLiteral("Server: ") + ERPServerUrl
             << QStringLiteral("FEHL  Verbindung: ") +
                    (eigene != nullptr ? eigene->ClassName() + QStringLiteral(": ") + eigene->Message()
                                       : QStringLiteral("std::exception: ") + QString::fromLocal8Bit(e.what()));
    const QString zertifikat = ERPZertifikatFehler();
    if (!zertifikat.isEmpty())
      b.Zeilen << QStringLiteral("      Zertifikat: ") + zertifikat;
  }
  // The lines above were added without TestZeile, so the error has to be counted by hand or
  // Beenden would exit with 0.
  if (!bestanden)
    ++b.Fehler;
  b.Zeilen << (bestanden ? QStringLiteral("Ergebnis: bestanden") : QStringLiteral("Ergebnis: NICHT bestanden"));
  return b;
}

void RessourcenTestAusfuehren(const QStringList &AArgumente)
{
  QString pfad;
  if (!ERPSchalterWert(AArgumente, QStringLiteral("--ressourcen-test"), pfad))
    return;
  // Does not return once the switch is given. With both switches on the command line, the function
  // called first ends the process and the other check never runs.
  Beenden(pfad, Gefangen(RessourcenTestLaufen));
}

void VerbindungsTestAusfuehren(const QStringList &AArgumente)
{
  QString pfad;
  if (!ERPSchalterWert(AArgumente, QStringLiteral("--verbindung-test"), pfad))
    return;
  Beenden(pfad, Gefangen(VerbindungsTestLaufen));
}
