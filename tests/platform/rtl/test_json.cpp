/*
 * Checks the JSON layer in both directions: bytes or text in each accepted encoding to a TJson
 * value, and values back to pure ASCII text, file bytes and files. nlohmann's own parser, fed with
 * UTF-8, serves as the reference for values and error messages. Parsing and file writing come in
 * two forms, one that reports failure in its result and one that throws, and failing input goes
 * through both. The nesting limit is checked apart from the syntax, so a text can pass the one and
 * fail the other.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Json.h"

namespace {

// WriteBom puts the byte order mark in front, FF FE for little and FE FF for big endian. Nothing
// else handed to the parser states the byte order.
QByteArray Utf16(const QString &AText, bool ALittleEndian)
{
  QStringEncoder enc(ALittleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                     QStringConverter::Flag::WriteBom);
  return enc.encode(AText);
}

} // namespace

TEST(Json, ParsesEveryAcceptedEncodingToTheSameValue)
{
  const QString text = QStringLiteral("{\"name\":\"Müller €\",\"n\":[1,2.5,true,null]}");
  const TJson expected = TJson::parse(text.toUtf8().toStdString());
  const QList<QByteArray> inputs = {text.toUtf8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), Utf16(text, true),
                                    Utf16(text, false)};
  for (const QByteArray &in : inputs) {
    const auto v = JsonTryParse(in);
    ASSERT_TRUE(v.has_value()) << in.toHex().toStdString();
    EXPECT_EQ(*v, expected);
    EXPECT_EQ(JsonParse(in), expected);
  }
  // The mark is also skipped when it arrives as the character U+FEFF at the head of a QString.
  EXPECT_EQ(JsonParse(QChar(0xFEFF) + text), expected);
  EXPECT_EQ(JsonBytesToText(Utf16(text, false)), text);

  // Text is read in place unless it holds surrogates: pairs and unpaired ones read as Qt's
  // UTF-8 conversion gives them, and errors name the same byte position either way.
  QString paired = QStringLiteral("[\"") + QString::fromUtf8("😀 ä") + QStringLiteral("\"]");
  EXPECT_EQ(JsonParse(paired), TJson::parse(paired.toUtf8().toStdString()));
  QString unpaired = QStringLiteral("[\"a");
  unpaired += QChar(0xDC00);
  unpaired += QStringLiteral("b\"]");
  EXPECT_EQ(JsonParse(unpaired), TJson::parse(unpaired.toUtf8().toStdString()));
  // The first text has no surrogates, the second has a pair, so both ways of reading are covered.
  // "ä" takes two bytes in UTF-8 but one UTF-16 unit: in the first text the wrong "x" is byte 8
  // but unit 7, and the error has to name the byte.
  for (const QString &bad : {QString::fromUtf8("[\"ä\", x]"), QString::fromUtf8("[\"😀\", x]")}) {
    std::string expectedError;
    try {
      (void)TJson::parse(bad.toUtf8().toStdString());
    } catch (const TJson::exception &e) {
      expectedError = e.what();
    }
    ASSERT_FALSE(expectedError.empty());
    try {
      (void)JsonParse(bad);
      ADD_FAILURE() << expectedError;
    } catch (const EJsonException &e) {
      EXPECT_EQ(e.Message().toStdString(), expectedError);
    }
  }
}

TEST(Json, BrokenInputGivesNoValueOrEJsonException)
{
  // Bad UTF-8 counts as broken too: C3 needs a second byte and gets the closing quote instead, and
  // FF does not occur in UTF-8. A byte order mark alone is empty input.
  const QList<QByteArray> broken = {"", "{", "{\"a\":1} x", "[1,]", "\xEF\xBB\xBF", "{\"a\":\"\xC3\"}",
                                    "\xEF\xBB\xBF{\"a\":\"\xFF\"}"};
  for (const QByteArray &in : broken) {
    EXPECT_FALSE(JsonTryParse(in).has_value()) << in.toHex().toStdString();
    EXPECT_THROW(JsonParse(in), EJsonException) << in.toHex().toStdString();
  }
  EXPECT_FALSE(JsonTryParse(QStringLiteral("{x}")).has_value());

  // Hostile nesting is refused up front (writing it back would recurse per level); brackets
  // inside strings do not count.
  const QByteArray tief = QByteArray(100000, '[') + QByteArray(100000, ']');
  EXPECT_FALSE(JsonTryParse(tief).has_value());
  EXPECT_THROW(JsonParse(QString::fromLatin1(tief)), EJsonException);
  // Exactly at the limit: the brackets inside the string, also those after the escaped quote, must
  // not be counted, or this text would be refused.
  const QByteArray flach = QByteArray(kJsonMaxTiefe, '[') + "\"[[[\\\"{{\"" + QByteArray(kJsonMaxTiefe, ']');
  ASSERT_TRUE(JsonTryParse(flach).has_value());
  EXPECT_EQ(JsonParse(QByteArray::fromStdString(JsonToAscii(*JsonTryParse(flach)))), *JsonTryParse(flach));
  // The limit is the same for both text forms and for objects and arrays; a stray closing
  // bracket does not make room for deeper nesting.
  struct Fall {
    // In the table, replace() turns each "{" into {"a": so that 64 braces become 64 nested
    // objects; one array round them makes 65 levels, one too many.
    QByteArray Text;
    bool Zulaessig;
  } faelle[] = {
      {QByteArray(64, '[') + QByteArray(64, ']'), true},
      {QByteArray(65, '[') + QByteArray(65, ']'), false},
      {QByteArray(64, '{').replace("{", "{\"a\":") + "1" + QByteArray(64, '}'), true},
      {"[" + QByteArray(64, '{').replace("{", "{\"a\":") + "1" + QByteArray(64, '}') + "]", false},
      {QByteArray(1000, ']') + QByteArray(100, '['), true}, // a syntax error at once, see below
      {"[\"" + QByteArray(200, '[') + "\"]", true},
      {"[\"\\\\\"" + QByteArray(65, '[') + QByteArray(65, ']') + "]", false}, // the string ends after "\\"
      {QByteArray(8 << 20, '['), false},
  };
  for (const Fall &f : faelle) {
    const QString text = QString::fromLatin1(f.Text);
    EXPECT_EQ(JsonTiefeZulaessig(QByteArrayView(f.Text)), f.Zulaessig) << f.Text.left(80).toStdString();
    EXPECT_EQ(JsonTiefeZulaessig(QStringView(text)), f.Zulaessig) << f.Text.left(80).toStdString();
    if (!f.Zulaessig) {
      // EJsonZuTief has to stay catchable as EJsonException, which is what the check above expects
      // for text that is too deep.
      EXPECT_THROW(JsonParse(f.Text), EJsonZuTief) << f.Text.left(80).toStdString();
      EXPECT_THROW(JsonParse(text), EJsonZuTief) << f.Text.left(80).toStdString();
      EXPECT_FALSE(JsonGueltig(text));
    }
  }
  // This text passes the depth check in the table and still is not valid JSON: the depth check
  // says nothing about syntax.
  EXPECT_FALSE(JsonGueltig(QString(1000, QLatin1Char(']')) + QString(100, QLatin1Char('['))));
  EXPECT_TRUE(JsonGueltig(QStringLiteral("[[1]]")));
  EXPECT_FALSE(JsonGueltig(QStringLiteral("[[1]")));

  try {
    JsonParse(QByteArray("{\"a\" 1}"));
    FAIL() << "no exception";
  } catch (const EJsonException &e) {
    EXPECT_FALSE(e.Message().isEmpty());
    // The exact class name tells a plain syntax error from EJsonZuTief.
    EXPECT_EQ(e.ClassName(), QStringLiteral("EJsonException"));
  }
}

TEST(Json, WritesCompactPureAsciiWithUpperCaseEscapes)
{
  struct Case {
    // The bytes are UTF-8. "\x9F" "e" and "a\xFF" "b" are split literals because a hex escape
    // would otherwise take the following "e" or "b" as another digit.
    const char *Utf8Value;
    const char *Expected;
  } cases[] = {
      {"ä", "\"\\u00E4\""},
      {"Stra\xC3\x9F" "e", "\"Stra\\u00DFe\""},
      {"a\nb\tc\x01", "\"a\\u000Ab\\u0009c\\u0001\""},
      {"\"q\" \\ /", "\"\\\"q\\\" \\\\ /\""},
      {"\x7F~", "\"\x7F~\""},  // DEL is not above 127
      {"\xE2\x82\xAC", "\"\\u20AC\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},  // beyond U+FFFF: surrogate pair
      {"a\xFF" "b", "\"a\\uFFFDb\""},              // invalid UTF-8 byte replaced
  };
  for (const auto &c : cases) {
    const std::string out = JsonToAscii(TJson(std::string(c.Utf8Value)));
    EXPECT_EQ(out, c.Expected) << c.Utf8Value;
    for (unsigned char ch : out)
      EXPECT_LT(ch, 128);
  }

  TJson obj = TJson::object();
  // "z" goes in before "a" and has to come out first: members keep the order of insertion and are
  // not sorted.
  obj["z"] = 1;
  obj["ä"] = TJson::array({1.5, false, nullptr, "x"});
  obj["a"] = TJson::object({{"k", -7}});
  EXPECT_EQ(JsonToAscii(obj), "{\"z\":1,\"\\u00E4\":[1.5,false,null,\"x\"],\"a\":{\"k\":-7}}");
  // The text reads back to the same value, member order included.
  EXPECT_EQ(JsonParse(QByteArray::fromStdString(JsonToAscii(obj))).dump(), obj.dump());
}

TEST(Json, FileBytesCarryTheBomAndFilesAreWrittenWhole)
{
  TJson obj = TJson::object({{"wert", "Grüße"}});
  const QByteArray bytes = JsonToFileBytes(obj);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(bytes.mid(3), QByteArray("{\"wert\":\"Gr\\u00FC\\u00DFe\"}"));

  QTemporaryDir dir;
  const QString path = dir.filePath("neu/tief/datei.json");
  JsonWriteFile(path, obj);  // creates the missing folders
  EXPECT_EQ(ReadFileBytes(path), bytes);
  const auto back = JsonTryParseFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(JsonValueText((*back)["wert"]), QStringLiteral("Grüße"));
  EXPECT_FALSE(JsonTryParseFile(dir.filePath("fehlt.json")).has_value());

  // A folder in the way: the write fails cleanly and leaves nothing behind.
  QDir(dir.path()).mkpath("ordner.json");
  EXPECT_FALSE(JsonTryWriteFile(dir.filePath("ordner.json"), obj));
  EXPECT_THROW(JsonWriteFile(dir.filePath("ordner.json"), obj), EInOutError);
  // Hidden files are listed too, so a left-over temporary file would be seen. datei.json lies in a
  // subfolder and is not counted.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(Json, ValueAndMemberTexts)
{
  const TJson obj = JsonParse(QByteArray(R"({"s":"Text ü","n":12,"d":1.5,"b":true,"z":null,"o":{"a":[1]},"ui.sprache":"en"})"));
  EXPECT_EQ(JsonMemberText(obj, "s"), QStringLiteral("Text ü"));
  EXPECT_EQ(JsonMemberText(obj, "n"), QStringLiteral("12"));
  EXPECT_EQ(JsonMemberText(obj, "d"), QStringLiteral("1.5"));
  EXPECT_EQ(JsonMemberText(obj, "b"), QStringLiteral("true"));
  // A member holding null gives the text "null", while a missing member gives an empty string.
  EXPECT_EQ(JsonMemberText(obj, "z"), QStringLiteral("null"));
  EXPECT_EQ(JsonMemberText(obj, "o"), QStringLiteral("{\"a\":[1]}"));
  EXPECT_EQ(JsonMemberText(obj, "ui.sprache"), QStringLiteral("en"));  // the dot is part of the name
  EXPECT_EQ(JsonMemberText(obj, "fehlt"), QString());
  EXPECT_EQ(JsonMemberText(TJson::array({1}), "s"), QString());

  // One character of each UTF-8 length, from one to four bytes; the last is a surrogate pair in
  // the QString.
  const QString mixed = QStringLiteral("A\u00e4\u20ac\U0001F600");
  EXPECT_EQ(Utf8ToQString(QStringToUtf8(mixed)), mixed);
  EXPECT_EQ(QStringToUtf8(mixed).size(), size_t(1 + 2 + 3 + 4));
}
