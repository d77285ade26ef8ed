/*
 * Lets the user send a document by mail, save it or open it, as a PDF or as an electronic invoice.
 * ERPBelegSenden fetches the document's data from the service and builds the dialog from that
 * JSON. Saving and opening both have the service generate the file, decode its answer and derive a
 * clean file name; saving first repeats the invoice check and asks before an invalid one is
 * written. Changing the format runs the check again and refreshes the findings. Only a successful
 * send closes the dialog by itself and makes ERPBelegSenden return true.
 */
#include "documents/uERPBelegAusgabeDialog.h"
#include "platform/gui/DateiOeffnen.h"
#include "platform/gui/DokumentenOrdner.h"

#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace kivBelege {

// When set, replaces the file dialog in SpeichernUnter. It gets the suggested name and the filter
// and returns the path; an empty path cancels.
std::function<QString(const QString &AVorschlag, const QString &AFilter)> ERPBelegSpeichernUnterHook;
// When set, runs in place of exec(); the result is still read from the dialog's Gesendet()
// afterwards.
std::function<void(TERPBelegAusgabeDialog &ADialog)> ERPBelegAusgabeDialogAusfuehren;

namespace {

const QString kAusgabeTitel = QStringLiteral("Beleg senden / E-Rechnung");

QString AgT(const TJson &AObjekt, const char *AName, const QString &ADefault = QString())
{
  return TERPJsonLesen::Text(AObjekt, AName, ADefault);
}

// An id that is not in the format list counts as not XML, so the caller falls back to the name or
// to PDF.
bool AgIstXml(int AFormat)
{
  for (const TERPAusgabeFormat &f : ERPAusgabeFormate())
    if (f.Id == AFormat)
      return f.Art == QLatin1String("xml");
  return false;
}

// The label has no parent yet; the layout it is added to gives it one. A height of 0 or less
// leaves the height to the layout.
QLabel *AgLabel(QRgb AFarbe, int AHoehe)
{
  auto *l = new QLabel;
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  l->setPalette(p);
  if (AHoehe > 0)
    l->setFixedHeight(AHoehe);
  return l;
}

void AgFarbe(QLabel *AL, QRgb AFarbe)
{
  QPalette p = AL->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AL->setPalette(p);
}

} // namespace

// Reduces a name from the server to a bare file name with a fixed extension. For example,
// "../x/Rechnung 12.pdf" with AXml loses everything up to the last slash, then ".pdf", and comes
// out as "Rechnung 12.xml".
QString ERPBelegDateiname(const QString &AName, bool AXml)
{
  QString n = AName;
  // Slash and backslash both count as separators, and the later one wins; lastIndexOf gives -1 for
  // a missing one, so without either nothing is cut.
  const qsizetype schnitt = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
  if (schnitt >= 0)
    n = n.mid(schnitt + 1);
  // Besides control characters this drops Unicode format characters, such as direction marks,
  // which are invisible but can change how a name is displayed.
  QString sauber;
  for (const QChar c : n)
    if (c.unicode() >= 32 && c.unicode() != 127 && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
      sauber += c;
  while (sauber.contains(QLatin1String("..")))
    sauber.remove(QLatin1String(".."));
  // A leading dot would make the file hidden on Unix.
  while (sauber.startsWith(QLatin1Char('.')) || sauber.startsWith(QLatin1Char(' ')))
    sauber.remove(0, 1);
  // The format decides the extension, whatever the server named it.
  const qsizetype punkt = sauber.lastIndexOf(QLatin1Char('.'));
  if (punkt > 0)
    sauber.truncate(punkt);
  sauber = sauber.trimmed();
  // Dots left at the end would otherwise stand directly before the new extension, as in
  // "Beleg..pdf".
  while (sauber.endsWith(QLatin1Char('.')))
    sauber.chop(1);
  if (sauber.isEmpty())
    sauber = QStringLiteral("Beleg");
  const QString endung = AXml ? QStringLiteral(".xml") : QStringLiteral(".pdf");
  // The limit of 120 includes the extension: at most 116 characters of the name remain, plus 4.
  // ERPBelegDateiAblegen relies on the extension being exactly four characters long.
  return sauber.left(120 - endung.size()) + endung;
}

// Stores the data as a new file in the private folder "belege" and returns its path. It never
// overwrites a file: a taken name leads to "Beleg (2).pdf", "Beleg (3).pdf" and so on up to 999.
// Each failure is thrown as EInOutError.
QString ERPBelegDateiAblegen(const QString &AName, bool AXml, const QByteArray &ADaten)
{
  const QString ordner = ProgramTempFolder() + QStringLiteral("/belege");
  struct stat st {};
  // lstat examines the entry itself, so a symbolic link with this name is not followed: it fails
  // the directory test below and is refused, as is a folder of another user.
  if (::lstat(QFile::encodeName(ordner).constData(), &st) != 0) {
    // The mode is given at creation, so the folder is never open to other users, not even briefly.
    if (::mkdir(QFile::encodeName(ordner).constData(), 0700) != 0)
      throw EInOutError(QStringLiteral("Der Ordner %1 lässt sich nicht anlegen.").arg(ordner));
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    throw EInOutError(QStringLiteral("%1 ist kein eigener Ordner.").arg(ordner));
  } else if ((st.st_mode & 0777) != 0700) {
    ::chmod(QFile::encodeName(ordner).constData(), 0700);
  }
  const QString name = ERPBelegDateiname(AName, AXml);
  const QString basis = name.left(name.size() - 4), endung = name.right(4);
  for (int i = 1; i < 1000; ++i) {
    const QString pfad = ordner + QLatin1Char('/') + (i == 1 ? name : QStringLiteral("%1 (%2)%3").arg(basis).arg(i).arg(endung));
    // O_EXCL makes the test for an existing name and the creation one step, so no other process
    // can slip a file in between. 0600 keeps the contents to this user, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(QFile::encodeName(pfad).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another try; other errors, such as missing rights or a full
      // disk, would meet the next number as well.
      if (errno == EEXIST)
        continue;
      throw EInOutError(QStringLiteral("Die Datei %1 lässt sich nicht anlegen.").arg(pfad));
    }
    qsizetype geschrieben = 0;
    // write may accept fewer bytes than offered. If it takes 4096 of 10000, the next round starts
    // at offset 4096 with the remaining 5904.
    while (geschrieben < ADaten.size()) {
      const ssize_t n = ::write(fd, ADaten.constData() + geschrieben, size_t(ADaten.size() - geschrieben));
      if (n <= 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(pfad).constData());
        // The incomplete file has been removed by now, so its name is free again and no truncated
        // document remains.
        throw EInOutError(QStringLiteral("Die Datei %1 lässt sich nicht schreiben.").arg(pfad));
      }
      geschrieben += n;
    }
    ::close(fd);
    return pfad;
  }
  throw EInOutError(QStringLiteral("Im Ordner %1 ist kein freier Name für %2.").arg(ordner, name));
}

// Splits the service's answer into name, data and notes. Returns 1 for a usable file, 0 when the
// server refused, -1 when it agreed but sent no data, and -2 when the answer or its Base64 part
// cannot be read. AMeldung is filled only for 0 and -2.
int ERPErzeugenLesen(const QString &AAntwort, QString &AName, QByteArray &ADaten, QString &AHinweise, QString &AMeldung)
{
  // Cleared first so that an early return leaves no values from an earlier call.
  AName.clear();
  ADaten.clear();
  AHinweise.clear();
  AMeldung.clear();
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(AAntwort);
  if (!j || !j->Wurzel().is_object()) {
    AMeldung = ERPText(QStringLiteral("Keine lesbare Antwort des Servers."));
    return -2;
  }
  const TJson &a = j->Wurzel();
  // A missing "ok" counts as a refusal.
  if (!TERPJsonLesen::Bool(a, "ok", false)) {
    AMeldung = AgT(a, "meldung", ERPText(QStringLiteral("Erzeugen fehlgeschlagen.")));
    return 0;
  }
  AName = AgT(a, "name", QStringLiteral("Beleg.pdf"));
  AHinweise = AgT(a, "hinweise");
  // Strict: one wrong character is no file, rather than a silently different one.
  const auto d = QByteArray::fromBase64Encoding(AgT(a, "daten").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!d) {
    AMeldung = ERPText(QStringLiteral("Keine lesbare Antwort des Servers."));
    return -2;
  }
  ADaten = *d;
  return ADaten.isEmpty() ? -1 : 1;
}

TERPBelegAusgabeDialog::TERPBelegAusgabeDialog(const QString &ABelegId, const TJson &AInfo, QWidget *AParent)
    : QDialog(AParent), FBelegId(ABelegId), FInfo(AInfo)
{
  setObjectName(QStringLiteral("frmBelegAusgabe"));
  setWindowTitle(ERPText(kAusgabeTitel));
  setFixedSize(760, 640);
  DialogFormVorbereiten(this);
  const TKivERPThemePalette pal = ERPThemePalette();
  QPalette pp = palette();
  pp.setColor(QPalette::Window, QColor::fromRgba(pal.Inhalt));
  setPalette(pp);
  setAutoFillBackground(true);

  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), QDialog::Rejected, 110, false);
  schliessen->SetCancel(true);
  // Kept in a member because the button is disabled further down when no relay is set up.
  FKnopfSenden = DialogKnopf(leiste, ERPText(QStringLiteral("Senden")), 0, 110, false, [this](QObject *) { Senden(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Speichern unter...")), 0, 150, true, [this](QObject *) { SpeichernUnter(); });
  DialogKnopf(leiste, ERPText(QStringLiteral("Öffnen")), 0, 110, true, [this](QObject *) { Oeffnen(); });
  KnopfleisteAnordnen(leiste);

  auto *inhalt = new QWidget(this);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *l = new QVBoxLayout(inhalt);
  l->setContentsMargins(16, 12, 16, 8);
  FKopf = AgLabel(pal.Text, 30);
  QFont f = FKopf->font();
  f.setPixelSize(16);
  f.setBold(true);
  FKopf->setFont(f);
  FKopf->setText(ERPText(AgT(AInfo, "belegart_name")) + QLatin1Char(' ') + AgT(AInfo, "nummer") + QStringLiteral("  -  ") +
                 AgT(AInfo, "kunde") + QLatin1Char(' ') + AgT(AInfo, "name"));
  l->addWidget(FKopf);
  FVersand = AgLabel(pal.TextGedaempft, 22);
  FVersand->setText(AgT(AInfo, "versendet_am").isEmpty()
                        ? ERPText(QStringLiteral("Noch nicht elektronisch versendet."))
                        : ERPTextFmt(QStringLiteral("Zuletzt gesendet am %s (UTC) an %s"), {AgT(AInfo, "versendet_am"), AgT(AInfo, "versendet_an")}));
  l->addWidget(FVersand);

  // Adds one row with a caption 120 wide and the field beside it. Fields taller than 30 get the
  // caption at the top, so that it stands next to their first line.
  const auto zeile = [&](const char *ATitel, QWidget *AFeld, int AHoehe) {
    auto *z = new QHBoxLayout;
    auto *t = new QLabel(ERPText(QString::fromUtf8(ATitel)));
    t->setFixedWidth(120);
    z->addWidget(t, 0, AHoehe > 30 ? Qt::AlignTop : Qt::AlignVCenter);
    z->addWidget(AFeld, 1);
    AFeld->setFixedHeight(AHoehe);
    l->addLayout(z);
  };
  FFormat = new QComboBox;
  FFormat->setObjectName(QStringLiteral("cbFormat"));
  l->addSpacing(8);
  zeile("Format", FFormat, 30);
  // While this is set, FormatGewaehlt returns at once, so filling the list cannot trigger a check
  // on the server.
  FLadeFormat = true;
  const int vorschlag = int(TERPJsonLesen::Zahl(AgT(AInfo, "format", QStringLiteral("0"))));
  const int kunde = int(TERPJsonLesen::Zahl(AgT(AInfo, "format_kunde", QStringLiteral("0"))));
  // The bare number stays as the text if the customer's format is not in the list.
  QString kundeName = QString::number(kunde);
  // 0 is "no setting at the customer": the server then takes format 1, the plain PDF.
  QString vorgabeName;
  if (const TJson *formate = TERPJsonLesen::Array(AInfo, "formate"))
    for (const TJson &e : *formate) {
      if (!e.is_object())
        continue;
      const int id = int(TERPJsonLesen::Zahl(AgT(e, "id", QStringLiteral("0"))));
      FFormat->addItem(ERPText(AgT(e, "name")), id);
      // The second data role records whether the entry is an electronic invoice. The constructor,
      // FormatGewaehlt and UngueltigTrotzdemSpeichern read it to decide whether a check applies.
      FFormat->setItemData(FFormat->count() - 1, TERPJsonLesen::Bool(e, "erechnung", false), Qt::UserRole + 1);
      // Without a match the first entry stays selected, because QComboBox selects it when it is
      // added to the empty list.
      if (id == vorschlag)
        FFormat->setCurrentIndex(FFormat->count() - 1);
      if (id == kunde)
        kundeName = ERPText(AgT(e, "name"));
      if (id == 1)
        vorgabeName = ERPText(AgT(e, "name"));
    }
  if (kunde == 0)
    kundeName = ERPTextFmt(QStringLiteral("keine - es gilt die Vorgabe %s"),
                           {vorgabeName.isEmpty() ? QStringLiteral("1") : vorgabeName});
  FLadeFormat = false;
  FVorgabe = AgLabel(pal.TextGedaempft, 20);
  QFont kf = FVorgabe->font();
  kf.setPixelSize(11);
  FVorgabe->setFont(kf);
  QString vorgabe = ERPTextFmt(QStringLiteral("Einstellung beim Kunden: %s"), {kundeName});
  if (!AgT(AInfo, "leitweg").isEmpty())
    vorgabe += QStringLiteral("    ") + ERPText(QStringLiteral("Leitweg-ID")) + QStringLiteral(": ") + AgT(AInfo, "leitweg");
  FVorgabe->setText(vorgabe);
  // The left margin equals the caption width in zeile, which puts this line below the fields
  // rather than below the captions.
  FVorgabe->setContentsMargins(120, 0, 0, 0);
  l->addWidget(FVorgabe);
  FAn = new QLineEdit(AgT(AInfo, "an"));
  FAn->setObjectName(QStringLiteral("edtAn"));
  FAn->setPlaceholderText(ERPText(QStringLiteral("E-Mail-Adresse(n), mehrere mit ; getrennt")));
  l->addSpacing(6);
  zeile("An", FAn, 30);
  FBetreff = new QLineEdit(AgT(AInfo, "betreff"));
  zeile("Betreff", FBetreff, 30);
  FText = new QPlainTextEdit(AgT(AInfo, "text"));
  zeile("Text", FText, 150);
  FPruefStatus = AgLabel(pal.TextGedaempft, 24);
  QFont pf = FPruefStatus->font();
  pf.setBold(true);
  FPruefStatus->setFont(pf);
  l->addSpacing(6);
  l->addWidget(FPruefStatus);
  FBefunde = new QPlainTextEdit;
  FBefunde->setReadOnly(true);
  l->addWidget(FBefunde, 1);
  // A missing "relay" entry counts as no relay. Saving and opening stay available.
  if (!TERPJsonLesen::Bool(AInfo, "relay", false)) {
    FKnopfSenden->setEnabled(false);
    QLabel *relay = AgLabel(0xFFC43E1C, 22);
    relay->setObjectName(QStringLiteral("lblKeinRelay"));
    relay->setText(ERPText(QStringLiteral("Kein Relay-Server (SMTP) eingerichtet - Senden nicht möglich (Ticket > Postfächer > Relay-Server).")));
    l->addWidget(relay);
  }
  // The first result comes with the document's data, so opening the dialog needs no extra call for
  // the check.
  PruefungZeigen(FFormat->currentData(Qt::UserRole + 1).toBool() ? TERPJsonLesen::Objekt(AInfo, "pruefung") : nullptr);
  // Records the format whose result is on display; FormatGewaehlt compares with it and skips a
  // repeated choice.
  FLetztePruefung = FormatId();
  // Connected last, when the widgets the slot writes to exist and the preselection is done.
  connect(FFormat, &QComboBox::currentIndexChanged, this, [this] { FormatGewaehlt(); });
}

// Returns 0 when nothing is selected, as with an empty format list.
int TERPBelegAusgabeDialog::FormatId() const { return FFormat->currentIndex() >= 0 ? FFormat->currentData().toInt() : 0; }

// A null pointer means the format needs no check and clears the findings. Otherwise the object
// decides: a missing "ok" counts as invalid, and the findings are shown in both cases, so a valid
// invoice can still carry remarks.
void TERPBelegAusgabeDialog::PruefungZeigen(const TJson *APruefung)
{
  const TKivERPThemePalette pal = ERPThemePalette();
  if (!APruefung) {
    FPruefStatus->setText(ERPText(QStringLiteral("Keine E-Rechnung - der Beleg wird als PDF ausgegeben.")));
    AgFarbe(FPruefStatus, pal.TextGedaempft);
    FBefunde->clear();
    return;
  }
  if (TERPJsonLesen::Bool(*APruefung, "ok", false)) {
    FPruefStatus->setText(QStringLiteral("✓ ") + ERPText(QStringLiteral("E-Rechnung gültig (EN 16931)")));
    AgFarbe(FPruefStatus, 0xFF2E8B57);
  } else {
    FPruefStatus->setText(QStringLiteral("✗ ") + ERPText(QStringLiteral("E-Rechnung nicht gültig - bitte die Befunde beheben")));
    AgFarbe(FPruefStatus, 0xFFC43E1C);
  }
  FBefunde->setPlainText(AgT(*APruefung, "befunde"));
}

void TERPBelegAusgabeDialog::FormatGewaehlt()
{
  if (FLadeFormat || FormatId() == FLetztePruefung)
    return;
  // Noted before the service is asked, so choosing the same format again does not ask a second
  // time.
  FLetztePruefung = FormatId();
  if (!FFormat->currentData(Qt::UserRole + 1).toBool()) {
    PruefungZeigen(nullptr);
    return;
  }
  try {
    const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(ERPBelegAusgabeService()->Pruefen(FBelegId, QString::number(FormatId())));
    if (j && j->Wurzel().is_object()) {
      PruefungZeigen(&j->Wurzel());
    } else {
      // An unreadable answer is shown as invalid, so a tick from the previous format does not stay
      // on display.
      FPruefStatus->setText(QStringLiteral("✗ ") + ERPText(QStringLiteral("E-Rechnung nicht gültig - bitte die Befunde beheben")));
      AgFarbe(FPruefStatus, 0xFFC43E1C);
    }
  } catch (const std::exception &e) {
    FBefunde->setPlainText(ExceptionMeldung(e));
  }
}

// Has the service generate the file in the chosen format and reports failures to the user itself.
// Callers may use AName and ADaten only when it returns true.
bool TERPBelegAusgabeDialog::Erzeugen(QString &AName, QByteArray &ADaten)
{
  QString antwort;
  try {
    ERPWarteCursor(true);
    antwort = ERPBelegAusgabeService()->Erzeugen(FBelegId, QString::number(FormatId()));
    ERPWarteCursor(false);
  } catch (const std::exception &e) {
    // The wait cursor is taken back on this path too, and before the message box opens, so the
    // user does not face a dialog under a busy cursor.
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return false;
  }
  QString hinweise, meldung;
  const int r = ERPErzeugenLesen(antwort, AName, ADaten, hinweise, meldung);
  // The notes take the place of the check findings in the same box.
  if (!hinweise.isEmpty())
    FBefunde->setPlainText(hinweise);
  if (r == 0 || r == -2)
    ERPInfoDialog(windowTitle(), meldung);
  return r == 1;
}

// An electronic invoice the check finds invalid is saved only after a second, explicit yes that
// names the findings; the check runs again here so that it judges the document as it is now.
bool TERPBelegAusgabeDialog::UngueltigTrotzdemSpeichern()
{
  // True means "go on saving"; a plain PDF has nothing to check.
  if (!FFormat->currentData(Qt::UserRole + 1).toBool())
    return true;
  std::optional<TERPJsonLesen> j;
  try {
    j = TERPJsonLesen::Lesen(ERPBelegAusgabeService()->Pruefen(FBelegId, QString::number(FormatId())));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return false;
  }
  // A failed call above ends the saving, but an answer that cannot be read leaves the decision to
  // the user.
  if (!j || !j->Wurzel().is_object())
    return ERPFrageDialog(windowTitle(), ERPText(QStringLiteral("Die E-Rechnung ließ sich nicht prüfen. Trotzdem speichern?")),
                          ERPText(QStringLiteral("Trotzdem speichern")), ERPText(QStringLiteral("Abbrechen")));
  // Brings the status line up to date as well, since the document may have changed since the last
  // check.
  PruefungZeigen(&j->Wurzel());
  if (TERPJsonLesen::Bool(j->Wurzel(), "ok", false))
    return true;
  return ERPFrageDialog(windowTitle(),
                        ERPText(QStringLiteral("Die E-Rechnung ist nicht gültig. Ein Empfänger wird sie zurückweisen:")) +
                            QStringLiteral("\n\n") + AgT(j->Wurzel(), "befunde") + QStringLiteral("\n\n") +
                            ERPText(QStringLiteral("Trotzdem speichern?")),
                        ERPText(QStringLiteral("Trotzdem speichern")), ERPText(QStringLiteral("Abbrechen")));
}

void TERPBelegAusgabeDialog::SpeichernUnter()
{
  QString name;
  QByteArray daten;
  // The question comes before generating, so a "no" costs no further call and no file dialog
  // appears.
  if (!UngueltigTrotzdemSpeichern())
    return;
  if (!Erzeugen(name, daten))
    return;
  const bool xml = name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
  const QString filter = xml ? ERPText(QStringLiteral("E-Rechnung (XML)")) + QStringLiteral(" (*.xml)")
                             : ERPText(QStringLiteral("PDF-Dokument")) + QStringLiteral(" (*.pdf)");
  // XML wins if either the chosen format or the server's name says so; the suggestion then ends in
  // ".xml".
  const QString vorschlag = ERPBelegDateiname(name, AgIstXml(FormatId()) || xml);
  const QString pfad = ERPBelegSpeichernUnterHook ? ERPBelegSpeichernUnterHook(vorschlag, filter)
                                                  : QFileDialog::getSaveFileName(this, windowTitle(), ImDokumentenOrdner(vorschlag), filter);
  if (pfad.isEmpty())
    return;
  // QSaveFile writes to a temporary file and puts it in place on commit, so a file already at this
  // path survives a failed write.
  QSaveFile datei(pfad);
  if (!datei.open(QIODevice::WriteOnly) || datei.write(daten) != daten.size() || !datei.commit()) {
    ERPInfoDialog(windowTitle(), ERPTextFmt(QStringLiteral("Die Datei %s lässt sich nicht schreiben."), {pfad}));
    return;
  }
  ERPInfoDialog(windowTitle(), ERPTextFmt(QStringLiteral("Gespeichert: %s"), {pfad}));
}

void TERPBelegAusgabeDialog::Oeffnen()
{
  QString name;
  QByteArray daten;
  if (!Erzeugen(name, daten))
    return;
  QString pfad;
  try {
    // A copy with a free name is stored first, because the opener works on a path. The file is
    // left in the folder afterwards.
    pfad = ERPBelegDateiAblegen(name, AgIstXml(FormatId()) || name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive), daten);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  // The server's file goes through the checked opener: a type the desktop would run is only kept.
  switch (DateiOeffnen(pfad)) {
  case TDateiOeffnenErgebnis::Geoeffnet:
    break;
  case TDateiOeffnenErgebnis::NurGespeichert:
    ERPInfoDialog(windowTitle(), ERPTextFmt(QStringLiteral("Gespeichert: %s"), {pfad}));
    break;
  case TDateiOeffnenErgebnis::Abgelehnt:
  case TDateiOeffnenErgebnis::Fehlgeschlagen:
    // In both cases the file exists, so the message gives its path and the user can still get at
    // it.
    ERPInfoDialog(windowTitle(), ERPTextFmt(QStringLiteral("Die Datei liegt unter %s."), {pfad}));
    break;
  }
}

void TERPBelegAusgabeDialog::Senden()
{
  // Only an empty entry is caught here; the text is otherwise passed to the service as typed,
  // including several addresses separated by semicolons.
  if (FAn->text().trimmed().isEmpty()) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Bitte eine E-Mail-Adresse angeben.")));
    FAn->setFocus();
    return;
  }
  QString antwort;
  try {
    ERPWarteCursor(true);
    antwort = ERPBelegAusgabeService()->Senden(FBelegId, QString::number(FormatId()), FAn->text().trimmed(), FBetreff->text(),
                                               FText->toPlainText());
    ERPWarteCursor(false);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(antwort);
  const bool objekt = j && j->Wurzel().is_object();
  // The server's message is shown for success and refusal alike, hence before "ok" is tested.
  ERPInfoDialog(windowTitle(), objekt ? AgT(j->Wurzel(), "meldung") : ERPText(QStringLiteral("Keine lesbare Antwort des Servers.")));
  // After a refusal the dialog stays open with all entries, so the user can correct them and send
  // again. FGesendet is set before accept() because the caller asks for it once the dialog has
  // ended.
  if (objekt && TERPJsonLesen::Bool(j->Wurzel(), "ok", false)) {
    FGesendet = true;
    accept();
  }
}

// Returns true only if the document was sent; saving or opening it alone gives false. A blank id
// returns false without a message.
bool ERPBelegSenden(const QString &ABelegId)
{
  if (ABelegId.trimmed().isEmpty())
    return false;
  const QString kontext = ERPText(QStringLiteral("Beleg senden"));
  // Declared outside the try block so that the JSON lives longer than the dialog built from it.
  std::optional<TERPJsonLesen> info;
  try {
    info = TERPJsonLesen::Lesen(ERPBelegAusgabeService()->Info(ABelegId));
  } catch (const std::exception &e) {
    ERPFehlerZeigen(kontext, e);
    return false;
  }
  if (!info || !info->Wurzel().is_object()) {
    ERPInfoDialog(kontext, ERPText(QStringLiteral("Keine lesbare Antwort des Servers.")));
    return false;
  }
  TERPBelegAusgabeDialog d(ABelegId, info->Wurzel());
  if (ERPBelegAusgabeDialogAusfuehren)
    ERPBelegAusgabeDialogAusfuehren(d);
  else
    d.exec();
  return d.Gesendet();
}

} // namespace kivBelege
