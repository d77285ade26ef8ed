// Qt's own texts follow the interface language: the catalogues Qt ships are loaded for it, and
// a later choice replaces the earlier one instead of stacking on it.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>

#include "shell/uERPQtUebersetzung.h"

namespace {

QString AbbrechenText()
{
  QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  return box.button(QDialogButtonBox::Cancel)->text().remove(u'&');
}

struct TQtSprachFall {
  const char *Code;
  bool Geladen;
  const char *Abbrechen;
};

class QtUebersetzung : public ::testing::TestWithParam<TQtSprachFall> {
protected:
  void TearDown() override { ERPQtUebersetzungLaden(QStringLiteral("en")); }
};

TEST_P(QtUebersetzung, StandardKnoepfeInDerSprache)
{
  const TQtSprachFall f = GetParam();
  // Start from another language, so a catalogue left over from the earlier load would show.
  ASSERT_TRUE(ERPQtUebersetzungLaden(QStringLiteral("fr")) || QString::fromLatin1(f.Code) == QLatin1String("fr"));
  EXPECT_EQ(ERPQtUebersetzungLaden(QString::fromLatin1(f.Code)), f.Geladen) << f.Code;
  EXPECT_EQ(AbbrechenText(), QString::fromUtf8(f.Abbrechen)) << f.Code;
}

INSTANTIATE_TEST_SUITE_P(Sprachen, QtUebersetzung,
                         ::testing::Values(TQtSprachFall{"de", true, "Abbrechen"}, TQtSprachFall{"DE", true, "Abbrechen"},
                                           TQtSprachFall{"es", true, "Cancelar"}, TQtSprachFall{"fr", true, "Annuler"},
                                           TQtSprachFall{"en", false, "Cancel"},
                                           // No catalogue for it: Qt's English, not the French of before.
                                           TQtSprachFall{"xx", false, "Cancel"}));

TEST(QtUebersetzungOrdner, FehlenderOrdnerLaesstEnglisch)
{
  qputenv("KIV_QT_TRANSLATIONS", "/nonexistent-kiv-folder");
  EXPECT_FALSE(ERPQtUebersetzungLaden(QStringLiteral("de")));
  EXPECT_EQ(AbbrechenText(), QStringLiteral("Cancel"));
  qunsetenv("KIV_QT_TRANSLATIONS");
  EXPECT_TRUE(ERPQtUebersetzungLaden(QStringLiteral("de")));
  EXPECT_EQ(AbbrechenText(), QStringLiteral("Abbrechen"));
  ERPQtUebersetzungLaden(QStringLiteral("en"));
}

}  // namespace
