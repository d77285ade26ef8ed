// The three ways out of a dialog a user takes: its cancel button, Escape and the title bar's close.
// Each way gets a fresh dialog from the factory and must end it with QDialog::Rejected.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kivTest {

// The dialog must be shown (not run by exec) when the way is taken; the factory only builds it.
inline void AuswegPruefen(const char *AWeg, QDialog *ADialog, const std::function<void(QDialog *)> &AWegNehmen)
{
  SCOPED_TRACE(AWeg);
  ASSERT_NE(ADialog, nullptr);
  QSignalSpy beendet(ADialog, &QDialog::finished);
  ADialog->show();
  ADialog->activateWindow();
  QApplication::setActiveWindow(ADialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ADialog));
  AWegNehmen(ADialog);
  EXPECT_FALSE(ADialog->isVisible()) << qPrintable(ADialog->windowTitle());
  ASSERT_EQ(beendet.count(), 1) << qPrintable(ADialog->windowTitle());
  EXPECT_EQ(beendet.first().first().toInt(), int(QDialog::Rejected));
}

// The ways out by number (0 the button captioned AKnopf, 1 Escape, 2 the title bar's close).
inline void AuswegNehmen(int AWeg, QDialog *ADialog, const QString &AKnopf)
{
  if (AWeg == 0) {
    QPushButton *knopf = nullptr;
    for (QPushButton *k : ADialog->findChildren<QPushButton *>())
      if (k->text() == AKnopf && k->isVisible())
        knopf = k;
    ASSERT_NE(knopf, nullptr) << qPrintable(AKnopf);
    QTest::mouseClick(knopf, Qt::LeftButton);
  } else if (AWeg == 1) {
    QWidget *ziel = ADialog->focusWidget() != nullptr ? ADialog->focusWidget() : ADialog;
    QTest::keyClick(ziel, Qt::Key_Escape);
  } else {
    ADialog->close();
  }
}

inline const char *AuswegName(int AWeg)
{
  static const char *const namen[] = {"Knopf", "Escape", "Schließen in der Titelleiste"};
  return namen[AWeg];
}

// For a dialog that a program runs through a hook in place of exec(): takes way AWeg and answers
// the dialog's result (-1 when the dialog did not end).
inline std::function<int(QDialog &)> AuswegAntwort(int AWeg, const QString &AKnopf)
{
  return [AWeg, AKnopf](QDialog &ADialog) {
    ADialog.setResult(-1);
    AuswegPruefen(AuswegName(AWeg), &ADialog, [&](QDialog *D) { AuswegNehmen(AWeg, D, AKnopf); });
    return ADialog.isVisible() ? -1 : ADialog.result();
  };
}

// AKnopf is the cancel button's caption ("Abbrechen", "Schließen").
inline void AbbrechenPruefen(const std::function<QDialog *()> &AErzeugen, const QString &AKnopf)
{
  for (int weg = 0; weg < 3; ++weg) {
    std::unique_ptr<QDialog> d(AErzeugen());
    AuswegPruefen(AuswegName(weg), d.get(), [&](QDialog *D) { AuswegNehmen(weg, D, AKnopf); });
  }
}

} // namespace kivTest
