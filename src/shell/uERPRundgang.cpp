/*
 * Gathers the tour's results as text lines in L and copies them to disk: a check result or a
 * skipped step adds its line and then rewrites the whole protocol, while plain lines and dialog
 * reports wait in memory for the next such write. A table pairs step names with tests of the hooks
 * those steps call. RundgangFehlendesModul searches it by step name, and the caption it returns is
 * what RundgangAuslassen takes as its second argument. The other functions turn check texts into
 * picture names and narrow the list of modules.
 */
#include "shell/uERPRundgang.h"

#include <QByteArray>
#include <QSaveFile>

#include "core/uERPSprache.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.h"

// Changes memory only; the line reaches the file with the next RundgangErgebnis or
// RundgangAuslassen, or when RundgangProtokollSichern is called directly.
void TERPRundgangLauf::Zeile(const QString &AText) { L << AText; }

void TERPRundgangLauf::RundgangErgebnis(bool AOk, const QString &AText)
{
  ++Pruefungen;
  if (AOk) {
    L << QStringLiteral("OK    ") + AText;
  } else {
    // Raised before the picture is named, so the first failure gets 001. If "Dialog: Telefonie" is
    // the second check to fail, its picture is called "002-Dialog_Telefonie".
    ++Fehler;
    // No method here sets this back to true, so one failed check decides the whole run.
    Bestanden = false;
    L << QStringLiteral("FEHL  ") + AText;
    if (Bild)
      Bild(QString::asprintf("%03d-", Fehler) + RundgangBildname(AText));
  }
  // Saving after each check keeps the results so far on disk even if the next step brings the
  // program down.
  RundgangProtokollSichern();
}

void TERPRundgangLauf::RundgangAuslassen(const QString &ASchritt, const QString &AModul)
{
  // For the step "Volltextsuche" and the caption "Suche" the line reads: INFO  ausgelassen:
  // Volltextsuche (Modul "Suche" ist in Vorbereitung.)
  ++Ausgelassen;
  L << QStringLiteral("INFO  ausgelassen: ") + ASchritt + QStringLiteral(" (") + RundgangVorbereitungText(AModul) +
           QStringLiteral(")");
  RundgangProtokollSichern();
}

void TERPRundgangLauf::RundgangDialogMelden(const QString &AArt, const QString &ATitel, const QString &AText)
{
  // Three kinds are failures by themselves. An "info" box is one only when its title is the word
  // "Fehler" in the current language, which is why the title is compared with the translated text.
  const bool fehler = AArt == QLatin1String("fehler") || AArt == QLatin1String("sitzung") || AArt == QLatin1String("ausnahme") ||
                      (AArt == QLatin1String("info") &&
                       ATitel.compare(ERPText(QStringLiteral("Fehler")), Qt::CaseInsensitive) == 0);
  const QString zeile = AArt + QStringLiteral(" \"") + ATitel + QStringLiteral("\": ") + AText;
  // A failing box goes to LDialoge and not to L, and neither Fehler nor Bestanden changes here.
  // Whoever runs the step has to read LDialoge for the box to count.
  if (fehler)
    LDialoge << zeile;
  else
    L << QStringLiteral("INFO  Dialog ") + zeile;
}

void TERPRundgangLauf::RundgangProtokollSichern() const
{
  if (Pfad.isEmpty())
    return;
  QByteArray inhalt("\xEF\xBB\xBF");
  for (const QString &z : L)
    inhalt += z.toUtf8() + "\r\n";
  QSaveFile f(Pfad);
  // The new content replaces the old file only at commit. After a failed open or a short write the
  // commit is left out, QSaveFile drops its temporary file, and the previous protocol stays.
  if (f.open(QIODevice::WriteOnly) && f.write(inhalt) == inhalt.size())
    f.commit();
}

QString RundgangBildname(const QString &AText)
{
  QString r;
  for (const QChar c : AText) {
    const ushort u = c.unicode();
    // Only ASCII passes, so an umlaut is replaced too: "Belegübernahme" becomes "Beleg_bernahme".
    // In "Dialog: Telefonie" the colon adds the "_" and the blank after it adds nothing, because r
    // already ends with one.
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')
      r += c;
    else if (!r.isEmpty() && !r.endsWith(QLatin1Char('_')))
      r += QLatin1Char('_');
  }
  // A "_" at the end can remain, either from a closing bracket or from the cut. Text without a
  // single permitted character gives an empty name.
  return r.left(60);
}

QString RundgangVorbereitungText(const QString &AModul)
{
  return QStringLiteral("Modul \"") + AModul + QStringLiteral("\" ist in Vorbereitung.");
}

const std::vector<TERPRundgangBedarf> &RundgangBedarfe()
{
  // Built once on the first call. Each entry holds a test and not its result, so a hook that is
  // filled later is still seen at the next query.
  static const std::vector<TERPRundgangBedarf> bedarfe = {
      {QStringLiteral("Dialog: Sperrliste"), QStringLiteral("Sperrliste"), [] { return bool(SperrListeZeigen); }},
      {QStringLiteral("Dialog: Telefonie"), QStringLiteral("Telefonie"), [] { return bool(ERPTapiEinstellungen); }},
      {QStringLiteral("Dialog: E-Mail-Einstellungen"), QStringLiteral("E-Mail"), [] { return bool(ERPMailEinstellungenZeigen); }},
      {QStringLiteral("Dialog: Mandantenverwaltung"), QStringLiteral("Mandanten"), [] { return bool(MandantenVerwaltungZeigen); }},
      {QStringLiteral("Dialog: Neuer Mandant"), QStringLiteral("Mandanten"), [] { return bool(NeuenMandantAnlegen); }},
      {QStringLiteral("Dialog: Vorgabewerte je Modul"), QStringLiteral("Vorgabewerte"), [] { return bool(VorgabewerteZeigen); }},
      {QStringLiteral("Berichtsdesigner oeffnen"), QStringLiteral("Berichtsdesigner"), [] { return bool(BerichtDesignerOeffnen); }},
      {QStringLiteral("Maskendesigner oeffnen (artikel)"), QStringLiteral("Masken- Designer"), [] { return bool(DesignerOeffnen); }},
      {QStringLiteral("Maskendesigner: Code-Ansicht"), QStringLiteral("Masken- Designer"), [] { return bool(DesignerOeffnen); }},
      {QStringLiteral("Skripthilfe (F1)"), QStringLiteral("Skripthilfe"), [] { return bool(ERPSkriptHilfeZeigen); }},
      {QStringLiteral("Dialog: Maskenversionen"), QStringLiteral("Maskenversionen"), [] { return bool(MaskenVersionenZeigen); }},
      {QStringLiteral("Dashboard: Kachel-Designer"), QStringLiteral("Dashboard"), [] { return bool(ERPDashboardErzeugen); }},
      {QStringLiteral("Volltextsuche"), QStringLiteral("Suche"), [] { return bool(ERPSucheErzeugen); }},
      // Whole sections: the offer's number and every later step depend on their first steps.
      {QStringLiteral("Belegfluss"), QStringLiteral("Belege"),
       [] { return bool(ERPZielBelegarten) && bool(ERPBelegUebernehmen) && bool(BelegDrucken); }},
      // Single steps of the document flow whose units come from elsewhere.
      {QStringLiteral("Belegfluss: Regel-Editor (Beleguebernahmeoptionen)"), QStringLiteral("Belegübernahmeoptionen"),
       [] { return bool(ERPBelegflussDialogZeigen); }},
      {QStringLiteral("Belegfluss: Beleg als PDF"), QStringLiteral("Berichte"), [] { return bool(BelegAlsPdfSchreiben); }},
      {QStringLiteral("Belegfluss: Belegvorschau (Druck)"), QStringLiteral("Berichte"), [] { return bool(BelegDrucken); }},
      {QStringLiteral("Workflows"), QStringLiteral("Workflow"), [] { return bool(ERPWorkflowDesignerOeffnen) && bool(ERPWorkflowAufgabenZeigen); }},
      // The CRM section runs as soon as any part of the CRM unit is there; the window's steps and
      // the ones of the reports and dialogs each wait for their own hook. Without the window the
      // partner file and GDPR steps still have the test customer from the document flow.
      {QStringLiteral("CRM"), QStringLiteral("CRM"),
       [] {
         return bool(ERPCrmFensterZeigen) || bool(ERPCrmZielgruppeBearbeitenHook) || bool(ERPCrmAuskunftPdfHook) ||
                bool(ERPCrmAuskunftZeigenHook);
       }},
      {QStringLiteral("CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren)"), QStringLiteral("CRM"), [] { return bool(ERPCrmFensterSelbsttest); }},
      {QStringLiteral("CRM: Kalender-Ansicht"), QStringLiteral("CRM"), [] { return bool(ERPCrmAnsichtOeffnen); }},
      {QStringLiteral("CRM: Meine Woche"), QStringLiteral("CRM"), [] { return bool(ERPCrmAnsichtOeffnen); }},
      {QStringLiteral("CRM: Pipeline"), QStringLiteral("CRM"), [] { return bool(ERPCrmAnsichtOeffnen); }},
      // Followed by the customer number: a name ending in a blank stands for every step it begins.
      {QStringLiteral("CRM: Partnerakte Kunde "), QStringLiteral("CRM"), [] { return bool(ERPCrmPartnerakteZeigen); }},
      {QStringLiteral("CRM: Fenster schliessen"), QStringLiteral("CRM"),
       [] { return bool(ERPCrmFensterSchliessen) && bool(ERPCrmFensterOffen); }},
      {QStringLiteral("CRM: Zielgruppen-Editor (Dialog)"), QStringLiteral("CRM"), [] { return bool(ERPCrmZielgruppeBearbeitenHook); }},
      {QStringLiteral("CRM: DSGVO-Auskunft als PDF"), QStringLiteral("CRM"), [] { return bool(ERPCrmAuskunftPdfHook); }},
      {QStringLiteral("CRM: DSGVO-Auskunft Vorschau"), QStringLiteral("CRM"), [] { return bool(ERPCrmAuskunftZeigenHook); }},
  };
  return bedarfe;
}

QString RundgangFehlendesModul(const QString &ASchritt)
{
  // The first matching entry whose hook is missing wins. "CRM: Partnerakte Kunde 4711" matches the
  // entry that ends in a blank by its beginning; the others need the full name, so the entry "CRM"
  // does not cover "CRM: Pipeline". A step without an entry counts as able to run.
  for (const TERPRundgangBedarf &b : RundgangBedarfe())
    if ((b.Schritt.endsWith(QLatin1Char(' ')) ? ASchritt.startsWith(b.Schritt) : b.Schritt == ASchritt) && !b.Vorhanden())
      return b.Modul;
  return {};
}

QString RundgangModulFehlt(const QString &AModulId)
{
  if (AModulId.compare(QLatin1String("posteingang"), Qt::CaseInsensitive) == 0 && !ERPMailArbeitsplatzErzeugen)
    return QStringLiteral("Posteingang");
  return {};
}

QStringList RundgangModulAuswahl(const QStringList &AKatalog, const QString &AEinschraenkung)
{
  // Blank text means no restriction. A text of commas alone is not blank, yet names no id, so it
  // selects nothing.
  if (AEinschraenkung.trimmed().isEmpty())
    return AKatalog;
  QStringList gewuenscht;
  for (const QString &t : AEinschraenkung.split(QLatin1Char(',')))
    if (!t.trimmed().isEmpty())
      gewuenscht << t.trimmed().toLower();
  // Walking the catalogue and not the wish list keeps the catalogue's order and spelling: "
  // Belege,artikel" on a catalogue of artikel, kunden, belege gives artikel, belege. Ids the
  // catalogue does not know drop out silently, and a repeated wish has no effect.
  QStringList r;
  for (const QString &id : AKatalog)
    if (gewuenscht.contains(id.toLower()))
      r << id;
  return r;
}
