/*
 * Checks creating GUIDs, reading them from text with or without braces, and writing them in upper
 * or lower case. New GUIDs are checked for their form and for repeats; the parsing tests use one
 * fixed GUID and malformed variants of it.
 */
#include "platform/rtl/Exception.h"
#include "platform/rtl/Guid.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QRegularExpression>

TEST(Guid, NewGuidTextIsLowerCaseVersion4AndUnique)
{
  // The fixed "4" is the version digit; [89ab] covers the variant, whose top two bits are 10.
  const QRegularExpression shape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString g = NewGuidText();
    ASSERT_TRUE(shape.match(g).hasMatch()) << g.toStdString();
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200);
}

TEST(Guid, TextRoundTripAndForms)
{
  const TGUID g = StringToGUID(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
  // The first three groups are read as numbers, the rest fills D4 byte by byte: "b4" is D4[0] and
  // the final "ff" D4[7].
  EXPECT_EQ(g.D1, 0x6F9619FFu);
  EXPECT_EQ(g.D2, 0x8B86u);
  EXPECT_EQ(g.D3, 0xD011u);
  EXPECT_EQ(g.D4[0], 0xB4);
  EXPECT_EQ(g.D4[7], 0xFF);
  EXPECT_EQ(GUIDToString(g), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
  EXPECT_EQ(g.ToTextLower(), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
  EXPECT_TRUE(IsEqualGUID(StringToGUID(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")), g));
  const TGUID n = TGUID::NewGuid();
  EXPECT_EQ(StringToGUID(n.ToString()), n);
  EXPECT_FALSE(n.IsEmpty());
  EXPECT_TRUE(TGUID::Empty().IsEmpty());
}

TEST(Guid, BadTextIsRejected)
{
  // The third text has the right 36 characters but misplaced hyphens, so checking the length alone
  // is not enough.
  for (const char *bad : {"", "{6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF8B86-D011-B42D-00C04FC964FF0",
                          "{6F9619FF-8B86-D011-B42D-00C04FC964FG}", "(6F9619FF-8B86-D011-B42D-00C04FC964FF)",
                          "6F9619FF-8B86-D011-B42D_00C04FC964FF"}) {
    TGUID g;
    EXPECT_FALSE(TryStringToGUID(QString::fromLatin1(bad), g)) << bad;
  }
  try {
    StringToGUID(QStringLiteral("nope"));
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'nope' is not a valid GUID value"));
  }
}
