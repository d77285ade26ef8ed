// The function tour's mail settings step against a stand-in test server: with the mail's hooks
// filled as the client fills them, "Dialog: E-Mail-Einstellungen" opens the real dialog, which
// the tour closes again, instead of being left out.
#include <gtest/gtest.h>

#include "common/kivRundgangServerSuite.h"

#include "mail/uERPMailEinstellungenDialog.h"
#include "shell/uERPRundgang.h"
#include "shell/uERPNachbarDienste.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kRundgangMailPasswort = QStringLiteral("Rundgang-Mail-pw-1");

struct TRundgangMailHaken : kivTest::TTourHaken {
  decltype(::ERPMailEinstellungenZeigen) Zeigen = ::ERPMailEinstellungenZeigen;
  decltype(::ERPPostfachTesten) Testen = ::ERPPostfachTesten;
  decltype(::ERPPostfachZertifikatVertrauen) Vertrauen = ::ERPPostfachZertifikatVertrauen;
  ~TRundgangMailHaken()
  {
    ::ERPMailEinstellungenZeigen = Zeigen;
    ::ERPPostfachTesten = Testen;
    ::ERPPostfachZertifikatVertrauen = Vertrauen;
  }
};

class RundgangMailPeer : public kivTest::TRundgangServerSuite {
protected:
  static void SetUpTestSuite() { ServerStarten(kRundgangMailPasswort); }
};

TEST_F(RundgangMailPeer, EinstellungenDialogLaeuftStattAusgelassen)
{
  TRundgangMailHaken haken;
  ::ERPMailEinstellungenZeigen = nullptr;
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Dialog: E-Mail-Einstellungen")), QStringLiteral("E-Mail"));
  ERPMailEinstellungenHakenSetzen();
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Dialog: E-Mail-Einstellungen")), QString());

  // What was on screen during the tour: the settings dialog with its seven read-delay entries.
  QStringList gesehen;
  QTimer spaeher;
  spaeher.setInterval(20);
  QObject::connect(&spaeher, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = dynamic_cast<TERPMailEinstellungenDialog *>(w); d != nullptr && d->isVisible())
        if (!gesehen.contains(d->windowTitle() + QString::number(d->LeseCombo()->count())))
          gesehen << d->windowTitle() + QString::number(d->LeseCombo()->count());
  });
  spaeher.start();
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  QList<int> exits;
  const QStringList z = TourLaufen(ordner, exits);
  spaeher.stop();
  ASSERT_FALSE(z.isEmpty()) << "the tour writes its protocol";
  const QString alles = z.join(QLatin1Char('\n'));
  EXPECT_TRUE(SchrittOk(z, QStringLiteral("Dialog: E-Mail-Einstellungen"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("ausgelassen: Dialog: E-Mail-Einstellungen"))) << alles.toStdString();
  EXPECT_EQ(gesehen, QStringList{QStringLiteral("E-Mail-Einstellungen7")});
  // Closed by the tour: nothing left open after the step.
  const qsizetype schritt = [&] {
    for (qsizetype i = 0; i < z.size(); ++i)
      if (z[i].startsWith(QStringLiteral("OK    Dialog: E-Mail-Einstellungen (")))
        return i;
    return qsizetype(-1);
  }();
  ASSERT_GE(schritt, 0);
  EXPECT_FALSE(z.value(schritt + 1).startsWith(QStringLiteral("INFO  Fenster bleibt offen"))) << alles.toStdString();
}

} // namespace
