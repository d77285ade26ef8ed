// The screenshot tour of --shots=: a 5000 ms timer opens a module, a record and the sections of
// its mask one after the other and saves a picture of the main window at each stage, then
// optionally photographs one dialog, and ends the process. The timer also fires inside modal
// dialogs' loops, which is how the dialog phase photographs and closes a dialog that blocks the
// call that opened it. Picture names from section paths and captions are cut to one file name,
// so nothing is written outside the --shots= folder.
#include "shell/uMain.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPixmap>
#include <QTimer>

#include <exception>

#include "controls/kivERP.Basis.h"
#include "controls/uERPTextDialog.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"
#include "workspace/uERPModulFrame.h"

namespace {

// One file name: every "/" and "\" becomes "_", and it never starts with a dot.
QString BilderDateiname(const QString &AName)
{
  // "../a/b" first becomes ".._a_b" and then "_._a_b": replacing the first dot is enough, as the
  // name then starts with "_".
  QString r = AName;
  r.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  while (r.startsWith(QLatin1Char('.')))
    r[0] = QLatin1Char('_');
  return r;
}

// Accepts visible top-level windows other than the main window. Qt builds its tool, tooltip and
// splash window types on the Popup bits, so the popup test leaves those out together with menus.
bool BilderVolleForm(const QWidget *AForm, const QWidget *AMain)
{
  return AForm != nullptr && AForm != AMain && AForm->isWindow() && AForm->isVisible() && !AForm->windowFlags().testFlag(Qt::Popup) &&
         !AForm->windowFlags().testFlag(Qt::ToolTip);
}

} // namespace

// Returns true when a script test has run, and then no tour is started; otherwise false, with the
// tour's timer running if a folder was given.
bool TfrmMain::TourSchalterLesen()
{
  FShotOrdner.clear();
  FShotModul = QStringLiteral("artikel");
  bool skript = false;
  const auto beginnt = [](const QString &A, const char *ASchalter) {
    return A.startsWith(QLatin1String(ASchalter), Qt::CaseInsensitive);
  };
  const auto gleich = [](const QString &A, const char *ASchalter) {
    return A.compare(QLatin1String(ASchalter), Qt::CaseInsensitive) == 0;
  };
  // The first switch that fits each argument; --tapi-test= stays with the start-up, which reads it.
  for (const QString &a : Argumente()) {
    // The number passed to mid() is the length of the switch, 8 for "--shots=", and must change
    // with it. The switch ignores case, the value keeps it. The "=" keeps "--shots-modul=" from
    // matching here. When a switch is repeated, the last one counts.
    if (beginnt(a, "--shots="))
      FShotOrdner = a.mid(8);
    else if (beginnt(a, "--shots-modul="))
      FShotModul = a.mid(14);
    else if (beginnt(a, "--shots-sektion="))
      FShotSektionen = a.mid(16).split(QLatin1Char(','));
    else if (beginnt(a, "--shots-satz="))
      FShotSatz = a.mid(13);
    else if (beginnt(a, "--shots-dialog="))
      FShotDialog = a.mid(15);
    else if (beginnt(a, "--shots-mail="))
      FShotMail = a.mid(13);
    else if (beginnt(a, "--tapi-test="))
      continue;
    else if (gleich(a, "--shots-editor"))
      FShotEditor = true;
    else if (beginnt(a, "--shots-druck="))
      FShotBeleg = a.mid(14);
    else if (gleich(a, "--shots-designer"))
      FShotDesigner = true;
    else if (beginnt(a, "--skript-test=")) {
      // Only noted here; the test runs after the loop, so switches that follow it are still read.
      skript = true;
      FSkriptTest = a.mid(14);
    } else if (gleich(a, "--shots-hilfe"))
      FShotHilfe = true;
    else if (gleich(a, "--shots-code"))
      FShotDesigner = FShotCode = true;
    else if (gleich(a, "--shots-bleiben"))
      FShotBleiben = true;
  }
  if (skript) {
    SkriptTestAusfuehren();
    return true;
  }
  // Splits at the first colon: "RE:42" gives the type "RE" and the id "42". Without a colon the
  // whole value is the type and the id stays as it was.
  if (const qsizetype i = FShotBeleg.indexOf(QLatin1Char(':')); i >= 0) {
    FShotBelegId = FShotBeleg.mid(i + 1);
    FShotBeleg = FShotBeleg.left(i);
  }
  // A document type replaces any module from --shots-modul=, wherever the two stand on the command
  // line. "RE" opens "belege|document_type=RE|Belege".
  if (!FShotBeleg.isEmpty())
    FShotModul = QStringLiteral("belege|document_type=") + FShotBeleg + QStringLiteral("|Belege");
  if (!FShotOrdner.isEmpty()) {
    // Made absolute once, so a later change of the working directory does not move the pictures.
    FShotOrdner = QDir::current().absoluteFilePath(FShotOrdner);
    QDir().mkpath(FShotOrdner);
    FShotSchritt = 0;
    FShotDialogOffen = false;
    FShotDialogTicks = 0;
    // Created and connected only once; a second connection would run two steps per tick.
    if (FShotTimer == nullptr) {
      FShotTimer = new QTimer(this);
      QObject::connect(FShotTimer, &QTimer::timeout, this, [this] { BilderSchritt(); });
    }
    FShotTimer->setInterval(ShotIntervallMs);
    FShotTimer->start();
  }
  return false;
}

void TfrmMain::BildSpeichern(QWidget *AForm, const QString &AName)
{
  if (AForm == nullptr)
    return;
  // At least one pixel each way, because grab() needs a valid rectangle even for a form without a
  // size.
  const QRect flaeche(0, 0, std::max(1, AForm->width()), std::max(1, AForm->height()));
  AForm->grab(flaeche).save(QDir(FShotOrdner).filePath(BilderDateiname(AName) + QStringLiteral(".png")), "PNG");
}

void TfrmMain::ShotEnde(int ACode)
{
  // Stopped first, so that no further tick takes pictures or opens something while the program
  // ends.
  if (FShotTimer)
    FShotTimer->stop();
  Beenden(ACode);
}

void TfrmMain::BilderSchritt()
{
  // Once the dialog phase has begun, every tick belongs to it and the step counter stands still.
  // An exception must not pass through Qt's event loop, so it ends here and the next tick tries
  // again.
  if (FShotDialogOffen) {
    try {
      BilderDialogSchritt();
    } catch (...) {
    }
    return;
  }
  // Each step photographs what the previous one opened and then opens the next thing, which gives
  // every page one interval to load. With sections A and B the pictures are 1dash, 2liste, 3maske,
  // 4_A and 5_B.
  const int n = FShotSchritt;
  try {
    // Runs when no section is left. If a dialog was asked for, the timer goes on for it; otherwise
    // the tour stops, and --shots-bleiben keeps the program open.
    const auto endPruefung = [this] {
      if (!BilderDialogSchritt()) {
        if (FShotTimer)
          FShotTimer->stop();
        if (!FShotBleiben)
          Beenden(0);
      }
    };
    TFrameERPModul *m = nullptr;
    switch (n) {
    case 0:
      BildSpeichern(this, QStringLiteral("1dash"));
      ModulOeffnen(FShotModul);
      break;
    case 1:
      BildSpeichern(this, QStringLiteral("2liste"));
      if ((m = AktivesModul()) != nullptr) {
        // Falls back to the first record when no record was named or the named one could not be
        // opened.
        if (FShotSatz.isEmpty() || !m->DatensatzOeffnen(FShotSatz))
          m->ErstenDatensatzOeffnen();
      }
      break;
    case 2:
      BildSpeichern(this, QStringLiteral("3maske"));
      if (!FShotSektionen.isEmpty() && (m = AktivesModul()) != nullptr)
        m->SektionWaehlen(FShotSektionen.first());
      else
        endPruefung();
      break;
    default: {
      QString sektion = FShotSektionen.value(n - 3);
      BildSpeichern(this, Format(QStringLiteral("%d_%s"), {n + 1, sektion.replace(QLatin1Char('/'), QLatin1Char('_'))}));
      // At step n the picture shows section n - 3 and the next one is n - 2. With two sections,
      // step 3 selects index 1 and step 4 finds none left.
      if (n - 2 < FShotSektionen.size() && (m = AktivesModul()) != nullptr)
        m->SektionWaehlen(FShotSektionen[n - 2]);
      else
        endPruefung();
    }
    }
  } catch (const std::exception &e) {
    // The program's own Exception carries its message as a QString; other exceptions have only
    // bytes in the local encoding. Both are written as UTF-8, and the process ends with code 1.
    const auto *eigene = dynamic_cast<const Exception *>(&e);
    QFile f(QDir(FShotOrdner).filePath(QStringLiteral("fehler.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      f.write((eigene ? eigene->Message() : QString::fromLocal8Bit(e.what())).toUtf8());
    ShotEnde(1);
    return;
  }
  ++FShotSchritt;
}

// False means that no dialog was asked for. Otherwise the first call opens and later calls
// photograph, told apart by FShotDialogOffen. Of several requests the first branch that fits wins:
// help, document, designer, then the other dialogs.
bool TfrmMain::BilderDialogSchritt()
{
  if (FShotDialog.isEmpty() && FShotMail.isEmpty() && !FShotEditor && !FShotDesigner && !FShotHilfe && FShotBeleg.isEmpty())
    return false;
  const auto andereFormen = [this](const std::function<QString(int, QWidget *)> &AName) {
    const QList<QWidget *> formen = FormListe();
    // The index counts skipped windows too, so the numbers in the picture names can have gaps.
    for (int i = 0; i < formen.size(); ++i)
      if (BilderVolleForm(formen[i], this))
        BildSpeichern(formen[i], AName(i, formen[i]));
  };
  if (FShotHilfe) {
    if (!FShotDialogOffen)
      // The script help opens from the mask designer, which this program does not carry yet.
      throw Exception(RundgangVorbereitungText(QStringLiteral("Skripthilfe")));
    andereFormen([](int I, QWidget *) { return Format(QStringLiteral("9hilfe_%d"), {I}); });
    ShotEnde(0);
    return true;
  }
  if (!FShotBeleg.isEmpty()) {
    if (!FShotDialogOffen) {
      if (!BelegDrucken || !FShotBelegId.isEmpty())
        throw Exception(RundgangVorbereitungText(QStringLiteral("Berichte")));
      // Set before the queued call, so the next tick photographs even while DruckenClick is still
      // blocked in a dialog.
      FShotDialogOffen = true;
      QMetaObject::invokeMethod(this, [this] { DruckenClick(nullptr); }, Qt::QueuedConnection);
      return true;
    }
    andereFormen([](int I, QWidget *) { return Format(QStringLiteral("9druck_%d"), {I}); });
    ShotEnde(0);
    return true;
  }
  if (FShotDesigner) {
    if (!FShotDialogOffen) {
      if (!DesignerOeffnen)
        throw Exception(RundgangVorbereitungText(QStringLiteral("Masken- Designer")));
      FShotDialogOffen = true;
      if (TFrameERPModul *m = AktivesModul())
        m->OeffneDesigner();
      return true;
    }
    andereFormen([](int I, QWidget *AForm) {
      QString caption = AForm->windowTitle();
      // "Designer: Artikel" as window 1 becomes "9designer_1_Designer_Artikel".
      caption.remove(QLatin1Char(':')).replace(QLatin1Char(' '), QLatin1Char('_'));
      return Format(QStringLiteral("9designer_%d_%s"), {I, caption});
    });
    ShotEnde(0);
    return true;
  }
  if (!FShotDialogOffen) {
    if (!FShotMail.isEmpty() && !ERPMailDialogZeigen)
      throw Exception(RundgangVorbereitungText(QStringLiteral("E-Mail")));
    FShotDialogOffen = true;
    // Opened after this tick has returned: a timer does not fire again inside its own handler,
    // but it does inside the loop of a dialog opened from the message loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!FShotMail.isEmpty()) {
            // The name goes into the picture names, as in "9dialog_mail_1".
            FShotDialog = QStringLiteral("mail");
            ERPMailDialogZeigen(FShotMail);
          } else if (FShotEditor) {
            FShotDialog = QStringLiteral("editor");
            TERPTextDialog dialog(QStringLiteral("Beschreibung"),
                                  QStringLiteral("<p>Beispieltext für den <b>Editor</b> mit <i>Formatierung</i>.</p><ul><li>Punkt "
                                                 "eins</li><li>Punkt zwei</li></ul>"));
            dialog.exec();
          } else if (TFrameERPModul *m = AktivesModul();
                     ERPDatensatzDialogOeffner && m != nullptr && !m->AktuelleId().isEmpty()) {
            // Needs an opener, an active module and a current record. If one is missing nothing
            // opens, and the run ends with code 0 just below.
            ERPDatensatzDialogOeffner(FShotDialog, QStringLiteral("ticket_id"), m->AktuelleId(), QString());
          }
          // Reached once the blocking call has returned, that is after the dialog was closed.
          ShotEnde(0);
        },
        Qt::QueuedConnection);
    return true;
  }
  // Looks for the modal dialog first, then the active window, then RundgangFenster(). The main
  // window counts as nothing found each time.
  QWidget *aktiv = QApplication::activeModalWidget();
  if (aktiv == nullptr || aktiv == this)
    aktiv = QApplication::activeWindow();
  if (aktiv == nullptr || aktiv == this)
    aktiv = RundgangFenster();
  // While no suitable window is up, the tick is not counted and the next one looks again.
  if (BilderVolleForm(aktiv, this)) {
    ++FShotDialogTicks;
    BildSpeichern(aktiv, Format(QStringLiteral("9dialog_%s_%d"), {FShotDialog, FShotDialogTicks}));
    // Two pictures one interval apart show the dialog early and after it has had time to load. It
    // is then closed by reject(), so nothing is accepted; if it stays open, each further tick
    // tries again.
    if (FShotDialogTicks >= 2) {
      if (auto *dialog = qobject_cast<QDialog *>(aktiv))
        dialog->reject();
      else
        aktiv->close();
    }
  }
  return true;
}
