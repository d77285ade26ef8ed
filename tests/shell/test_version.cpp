// The program version: the validity rule, the fallback of the compiled-in text, the build part.
#include <gtest/gtest.h>

#include "shell/uERPVersion.h"

namespace {

TEST(ERPVersion, GueltigNurMitVierGanzzahligenTeilen)
{
  // Blanks around the text and a negative part still count as valid, while an empty part, a letter
  // or a part count other than four does not.
  const struct {
    const char *Text;
    bool Gueltig;
  } faelle[] = {{"1.2.3.4", true},   {" 1.2.3.4 ", true}, {"1.2.3", false},   {"1.2.3.4.5", false},
                {"1.2.x.4", false},  {"1..3.4", false},   {"", false},        {"-1.0.0.0", true},
                {"1.2.3.4a", false}, {"0.0.0.0", true}};
  for (const auto &f : faelle)
    EXPECT_EQ(VersionGueltig(QString::fromLatin1(f.Text)), f.Gueltig) << f.Text;
}

TEST(ERPVersion, ErmittelnUndRueckfall)
{
  EXPECT_EQ(VersionErmitteln(QStringLiteral(" 2.5.0.17 ")), QStringLiteral("2.5.0.17"));
  // Three parts fail the validity rule above, yet they are kept and filled up with a zero.
  EXPECT_EQ(VersionErmitteln(QStringLiteral("0.1.0")), QStringLiteral("0.1.0.0"));
  // 70000 - 65536 = 4464, and the absent fourth part becomes 0.
  EXPECT_EQ(VersionErmitteln(QStringLiteral("1.2.70000")), QStringLiteral("1.2.4464.0"));  // 16-bit parts
  EXPECT_EQ(VersionErmitteln(QStringLiteral("")), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(VersionErmitteln(QStringLiteral("x")), QStringLiteral("0.0.0.0"));

  FinalizeUERPVersion();
  const QString v = ProgrammVersion();
  EXPECT_TRUE(VersionGueltig(v)) << v.toStdString();
  // The joined dot ends the last compiled-in part, so a prefix 1.2.3 cannot match 1.2.30.4.
  EXPECT_TRUE(v.startsWith(QStringLiteral(KIV_VERSION "."))) << v.toStdString();
  // Sections count from 0, so index 3 is the fourth part.
  EXPECT_EQ(ProgrammBuild(), v.section(QLatin1Char('.'), 3, 3));
  EXPECT_EQ(ProgrammVersion(), v);
}

} // namespace
