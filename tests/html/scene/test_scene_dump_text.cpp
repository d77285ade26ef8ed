// The dump written straight as text is byte for byte what JsonToAscii makes of the dump's values:
// for the fixture scenes, for a scene at the edges (NaN, -0, unpaired surrogates, control
// characters, 5,000 tokens) and for numbers across magnitudes and ties at each place count; and
// so is the text handed to a writer in blocks of any size or written into a kept string.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "scene_dump_test_util.h"

using namespace kivHtml;
using namespace kivSceneDumpTest;

namespace {

// The first differing position with some text around it.
std::string SceneDumpTextWhere(const std::string &AGot, const std::string &AWant) {
  size_t i = 0;
  while (i < AGot.size() && i < AWant.size() && AGot[i] == AWant[i])
    ++i;
  const size_t from = i > 60 ? i - 60 : 0;
  return "at " + std::to_string(i) + ": got ..." + AGot.substr(from, 120) + "\n want ..." + AWant.substr(from, 120);
}

// The text a writer receives in blocks of ABlockSize; every block but the last is full unless
// one value alone was longer than a block.
std::string SceneDumpTextStreamed(const THtmlSceneDumpLists &ALists, size_t ABlockSize) {
  std::string out;
  const bool ok = SceneDumpWriteText(ALists, [&out](const char *AData, size_t ACount) {
    EXPECT_GT(ACount, 0u);
    out.append(AData, ACount);
    return true;
  }, ABlockSize);
  EXPECT_TRUE(ok);
  return out;
}

void SceneDumpTextExpectSame(const THtmlSceneDumpLists &ALists, const char *AName) {
  const std::string text = SceneDumpToText(ALists);
  const std::string values = JsonToAscii(SceneDumpToJson(ALists));
  EXPECT_EQ(text.size(), values.size()) << AName;
  EXPECT_TRUE(text == values) << AName << " " << SceneDumpTextWhere(text, values);
  // Block sizes below a key or a number, below and above the longest string, and the usual.
  for (const size_t block : {size_t(7), size_t(64), size_t(4096), KSceneDumpTextBlock}) {
    const std::string streamed = SceneDumpTextStreamed(ALists, block);
    EXPECT_TRUE(streamed == values) << AName << " in blocks of " << block << " "
                                    << SceneDumpTextWhere(streamed, values);
  }
  // A kept string that held a longer text before.
  std::string kept(values.size() + 100000, 'x');
  SceneDumpToText(ALists, kept);
  EXPECT_TRUE(kept == values) << AName << " into a kept string " << SceneDumpTextWhere(kept, values);
}

float SceneDumpTextFloat(uint32_t ABits) {
  float f;
  std::memcpy(&f, &ABits, sizeof f);
  return f;
}

} // namespace

TEST(SceneDumpText, SameBytesAsTheValuesForTheFixtureScenes) {
  SceneDumpTextExpectSame(SceneDumpTestTextScene(), "text");
  SceneDumpTextExpectSame(SceneDumpTestTableScene(), "table");
  SceneDumpTextExpectSame(SceneDumpTestOddScene(), "odd");
  SceneDumpTextExpectSame(THtmlSceneDumpLists(), "empty");
  EXPECT_EQ(SceneDumpToText(THtmlSceneDumpLists()),
            R"({"items":[],"layoutKernelConstraintSpaces":[],"layoutKernelFragments":[],"layoutFragments":[],)"
            R"("layoutObjects":[],"fragmentTreeNodes":[],"paintChunks":[],"clipNodes":[],"effectNodes":[],)"
            R"("transformNodes":[],"stackingContexts":[],"textProbes":[],"imageProbes":[]})");
}

TEST(SceneDumpText, StringsAreEscapedAsTheValueWriterDoes) {
  THtmlSceneDumpLists lists;
  THtmlSceneProbe probe;
  // Every UTF-16 unit below U+0100, both surrogate halves alone and in pairs, and a few more.
  for (char16_t c = 0; c < 0x100; ++c)
    probe.Text += QChar(c);
  probe.Text += QChar(0xDFFF);  // a low half alone, then a high half before another high half
  probe.Text += QChar(0xD800);
  probe.Text += QString::fromUtf8("\xF0\x9F\x98\x80\xE2\x82\xAC\xEF\xBF\xBF");
  probe.Text += QChar(0xDBFF);
  probe.Url = QString(QChar(0xDC00)) + QStringLiteral("end") + QChar(0xD83D);
  lists.TextProbes = {probe};
  lists.ImageProbes = {probe};
  SceneDumpTextExpectSame(lists, "strings");
  const std::string text = SceneDumpToText(lists);
  EXPECT_NE(text.find(R"(\u001F !\"#)"), std::string::npos);
  EXPECT_NE(text.find(R"([\\]^_)"), std::string::npos);
  EXPECT_NE(text.find(R"(\uFFFD\uFFFD\uD83D\uDE00\u20AC\uFFFF\uFFFD")"), std::string::npos);
  EXPECT_NE(text.find(R"("url":"\uFFFDend\uFFFD")"), std::string::npos);
}

TEST(SceneDumpText, NumbersAreWrittenAsTheValueWriterDoesAtEveryPlaceCount) {
  // Values at 2 places (constraint space sizes), 3 (effect node ratios) and 4 (matrix entries).
  std::vector<float> values = {0.0f, -0.0f, 0.125f, 0.375f, -0.125f, 0.005f, 0.0005f, 0.00005f, 1.0f, -1.0f,
                               99.75f, 65536.0553f, 65535.9999f, 1e5f, 123456.789f, 1e7f, 16777216.0f, 3e9f,
                               -3e9f, 1e12f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
  std::mt19937 engine(20261215);
  std::uniform_real_distribution<double> exponent(-6.0, 12.0);
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::pow(10.0, exponent(engine));
    values.push_back(float((engine() & 1 ? -1 : 1) * magnitude * std::uniform_real_distribution<double>(1, 10)(engine)));
  }
  for (int i = 0; i < 20000; ++i)  // any bit pattern, NaNs and infinities included
    values.push_back(SceneDumpTextFloat(uint32_t(engine())));
  for (int i = 0; i < 20000; ++i)  // exact ties at 2, 3 and 4 places
    values.push_back(float(int(engine() % 2000000) - 1000000) / 1024.0f);

  THtmlSceneDumpLists lists;
  for (size_t i = 0; i + 6 <= values.size(); i += 6) {
    THtmlNgConstraintSpace space;
    space.AvailableInlineSize = values[i];
    space.AvailableBlockSize = values[i + 1];
    space.OriginX = values[i + 2];
    space.OriginY = values[i + 3];
    lists.ConstraintSpaces.append(space);
    THtmlEffectPropertyNode effect;
    effect.LocalOpacity = values[i];
    effect.CombinedOpacity = values[i + 1];
    effect.LocalBrightness = values[i + 4];
    effect.LocalGrayscale = values[i + 5];
    lists.EffectNodes.append(effect);
    THtmlTransformPropertyNode transform;
    transform.LocalMatrix.m11 = values[i];
    transform.LocalMatrix.m12 = values[i + 1];
    transform.LocalMatrix.m21 = values[i + 2];
    transform.LocalMatrix.m22 = values[i + 3];
    transform.LocalMatrix.m31 = values[i + 4];
    transform.LocalMatrix.m32 = values[i + 5];
    lists.TransformNodes.append(transform);
  }
  SceneDumpTextExpectSame(lists, "numbers");
}

TEST(SceneDumpText, AKeptStringIsWrittenInItsOwnMemory) {
  // A large scene first, then the small one: the string ends up holding exactly the small text,
  // in the memory it got for the large one.
  THtmlSceneDumpLists large = SceneDumpTestTextScene();
  for (int i = 0; i < 50; ++i)
    large.Items.append(large.Items.first());
  std::string kept;
  SceneDumpToText(large, kept);
  EXPECT_EQ(kept, JsonToAscii(SceneDumpToJson(large)));
  const char *memory = kept.data();
  const size_t capacity = kept.capacity();
  const THtmlSceneDumpLists small = SceneDumpTestTableScene();
  SceneDumpToText(small, kept);
  EXPECT_EQ(kept, JsonToAscii(SceneDumpToJson(small)));
  EXPECT_LT(kept.size(), capacity);
  EXPECT_EQ(kept.data(), memory);
  EXPECT_EQ(kept.capacity(), capacity);
}

TEST(SceneDumpText, AWriterThatRefusesABlockStopsTheHandOver) {
  const THtmlSceneDumpLists lists = SceneDumpTestTableScene();
  const std::string text = SceneDumpToText(lists);
  ASSERT_GT(text.size(), 3 * 256u);
  std::string received;
  int calls = 0;
  const bool ok = SceneDumpWriteText(lists, [&](const char *AData, size_t ACount) {
    ++calls;
    received.append(AData, ACount);
    return calls < 2;  // the disk is full at the second block
  }, 256);
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(received, text.substr(0, received.size()));
  EXPECT_LT(received.size(), text.size());
  // A writer that takes everything: true, and all of the text.
  EXPECT_TRUE(SceneDumpWriteText(lists, [](const char *, size_t) { return true; }, 256));
}
