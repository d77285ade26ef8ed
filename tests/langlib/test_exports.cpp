// The six exports of a resource library, loaded the way a caller loads them: dlopen and
// binding by name. The shipped kivERPLanguages.so and a small library built from fixtures.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace {

// Owns the handle from dlopen: the six pointers are valid only while the object lives, and it must
// not be copied, because each copy would close the handle again.
struct Kelib {
  using Abi = int32_t (*)();
  using Kind = int32_t (*)(char16_t *, int32_t);
  using Count = int32_t (*)();
  using Name = int32_t (*)(int32_t, char16_t *, int32_t);
  using Size = int64_t (*)(const char16_t *);
  using Read = int64_t (*)(const char16_t *, void *, int64_t);

  // A failed load leaves the pointers at null, and dlsym gives null for an absent name, so
  // Vollstaendig catches both. RTLD_NOW makes unresolved symbols fail here instead of at a later
  // call, and RTLD_LOCAL keeps these names, which the other test libraries export too, out of the
  // global scope.
  explicit Kelib(const char *APfad) {
    FHandle = dlopen(APfad, RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr)
      return;
    abi = reinterpret_cast<Abi>(dlsym(FHandle, "kelib_abi"));
    kind = reinterpret_cast<Kind>(dlsym(FHandle, "kelib_kind"));
    count = reinterpret_cast<Count>(dlsym(FHandle, "kelib_count"));
    name = reinterpret_cast<Name>(dlsym(FHandle, "kelib_name"));
    size = reinterpret_cast<Size>(dlsym(FHandle, "kelib_size"));
    read = reinterpret_cast<Read>(dlsym(FHandle, "kelib_read"));
  }
  ~Kelib() {
    if (FHandle != nullptr)
      dlclose(FHandle);
  }
  // Has to hold before any of the pointers is called, as nothing checks them at the call.
  bool Vollstaendig() const { return FHandle && abi && kind && count && name && size && read; }

  // The result counts the terminator, so a value below 1 means there is no such index. The text is
  // read up to its terminator, and names of up to 299 units fit whole.
  QString NameText(int32_t i) {
    char16_t buf[300];
    const int32_t n = name(i, buf, 300);
    return n < 1 ? QString() : QString::fromUtf16(buf);
  }

  void *FHandle = nullptr;
  Abi abi = nullptr;
  Kind kind = nullptr;
  Count count = nullptr;
  Name name = nullptr;
  Size size = nullptr;
  Read read = nullptr;
};

QByteArray DateiInhalt(const QString &APfad) {
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failure returns a marker text instead of an empty one, so the list comparisons that use it
// fail and print the reason.
QString Ausgabe(const QString &AProgramm, const QStringList &AArgs) {
  QProcess p;
  p.start(AProgramm, AArgs);
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return QStringLiteral("<%1 failed>").arg(AProgramm);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

class ShippedLibrary : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so the library is opened and closed around
  // every one.
  Kelib lib{KIV_LANGLIB_SO};
  // A fatal failure in SetUp skips the test body, which keeps null pointers from being called.
  void SetUp() override { ASSERT_TRUE(lib.Vollstaendig()) << dlerror(); }
};

TEST_F(ShippedLibrary, VersionKindAndIndex) {
  EXPECT_EQ(lib.abi(), 1);
  char16_t buf[16];
  buf[0] = u'X';
  // The result is the space needed including the terminator, 9 + 1 for "languages", whatever the
  // capacity and even for a null buffer.
  EXPECT_EQ(lib.kind(buf, 0), 10);
  EXPECT_EQ(buf[0], u'X') << "capacity 0 must write nothing";
  EXPECT_EQ(lib.kind(nullptr, 16), 10);
  EXPECT_EQ(lib.kind(buf, 16), 10);
  EXPECT_EQ(QString::fromUtf16(buf), "languages");
  // Capacity 5 leaves room for four characters and the terminator.
  EXPECT_EQ(lib.kind(buf, 5), 10);
  EXPECT_EQ(QString::fromUtf16(buf), "lang");

  ASSERT_EQ(lib.count(), 4);
  EXPECT_EQ(QStringList({lib.NameText(0), lib.NameText(1), lib.NameText(2), lib.NameText(3)}),
            QStringList({"LANG_DE", "LANG_EN", "LANG_ES", "LANG_FR"}));
}

TEST_F(ShippedLibrary, NameCopyRule) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  // "LANG_DE" has 7 units and a terminator, so it fills the buffer exactly; comparing all 8 units
  // includes the terminator.
  EXPECT_EQ(lib.name(0, buf, 8), 8);
  EXPECT_EQ(QString::fromUtf16(buf, 8), QString::fromUtf16(u"LANG_DE\0", 8));

  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(lib.name(0, buf, 4), 8);
  EXPECT_EQ(QString::fromUtf16(buf, 5), QString::fromUtf16(u"LAN\0#", 5)) << "truncated, terminated, nothing beyond";

  std::fill(std::begin(buf), std::end(buf), u'#');
  // Capacity 1 holds the terminator alone.
  EXPECT_EQ(lib.name(0, buf, 1), 8);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], u'#');

  EXPECT_EQ(lib.name(0, nullptr, 8), 8);
  std::fill(std::begin(buf), std::end(buf), u'#');
  // A negative capacity acts like 0: the full length is reported and the buffer stays as it was.
  EXPECT_EQ(lib.name(0, buf, -3), 8);
  EXPECT_EQ(buf[0], u'#');
  // Valid indices are 0 to 3. Outside them the result is 0, and the check of the first unit below
  // covers both calls.
  EXPECT_EQ(lib.name(4, buf, 8), 0);
  EXPECT_EQ(lib.name(-1, buf, 8), 0);
  EXPECT_EQ(buf[0], u'#');
}

TEST_F(ShippedLibrary, SizeAndReadMatchTheCatalogueFiles) {
  const QByteArray de = DateiInhalt(QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_DE.json"));
  ASSERT_FALSE(de.isEmpty());
  // Sizes count the bytes of the file, with no terminator added.
  EXPECT_EQ(lib.size(u"LANG_DE"), de.size());
  EXPECT_EQ(lib.size(u"lang_de"), de.size()) << "names are looked up without regard to case";
  EXPECT_EQ(lib.size(u"Lang_De"), de.size());
  EXPECT_EQ(lib.size(u"LANG_IT"), -1);
  // One letter short and one letter long: only the whole name matches.
  EXPECT_EQ(lib.size(u"LANG_D"), -1);
  EXPECT_EQ(lib.size(u"LANG_DEX"), -1);
  EXPECT_EQ(lib.size(u""), -1);
  EXPECT_EQ(lib.size(nullptr), -1);
  EXPECT_EQ(lib.read(nullptr, nullptr, 0), -1);
  // The index can be read as a resource itself, though it is not among the counted names.
  EXPECT_EQ(lib.size(u"KELIB_INDEX"), 32);

  // Four spare bytes behind the content show whether read goes past the end.
  std::vector<char> ziel(de.size() + 4, '#');
  // Unlike name, read does not truncate: one byte too few writes nothing and returns the size
  // needed, so a caller can allocate and ask again.
  EXPECT_EQ(lib.read(u"LANG_DE", ziel.data(), de.size() - 1), de.size());
  EXPECT_TRUE(std::all_of(ziel.begin(), ziel.end(), [](char c) { return c == '#'; })) << "too small: nothing written";
  // A null target only asks for the size, however large the stated capacity.
  EXPECT_EQ(lib.read(u"LANG_DE", nullptr, 1 << 30), de.size());
  EXPECT_EQ(lib.read(u"LANG_DE", ziel.data(), -1), de.size());
  EXPECT_EQ(ziel[0], '#');
  // The capacity is exactly the size, the smallest that lets the content through.
  EXPECT_EQ(lib.read(u"lang_de", ziel.data(), de.size()), de.size());
  EXPECT_EQ(QByteArray(ziel.data(), de.size()), de);
  EXPECT_EQ(ziel[de.size()], '#') << "no byte beyond the resource";

  for (const char *l : {"EN", "ES", "FR"}) {
    const QByteArray erwartet = DateiInhalt((QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_%1.json")).arg(l));
    const std::u16string name = u"LANG_" + QString::fromLatin1(l).toStdU16String();
    std::vector<char> b(erwartet.size());
    ASSERT_EQ(lib.read(name.c_str(), b.data(), b.size()), erwartet.size()) << l;
    EXPECT_EQ(QByteArray(b.data(), b.size()), erwartet) << l;
  }
}

// The deliverable links against libc only (no Qt, no C++ run-time, no sanitizer) and shows
// nothing but the six exports.
TEST_F(ShippedLibrary, LinksAgainstLibcOnlyAndExportsOnlyTheSix) {
  // The pattern picks the bracketed library name from each NEEDED line, so one more dependency, or
  // none, fails the comparison.
  const QString dyn = Ausgabe("readelf", {"-d", "-W", KIV_LANGLIB_SO});
  QStringList needed;
  for (const auto &m : QRegularExpression(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])").globalMatch(dyn))
    needed << m.captured(1);
  EXPECT_EQ(needed, QStringList({"libc.so.6"})) << dyn.toStdString();

  // The symbol name is the last field of each line; sorting makes the check independent of the
  // order in which nm prints them.
  const QString sym = Ausgabe("nm", {"-D", "--defined-only", KIV_LANGLIB_SO});
  QStringList namen;
  for (const QString &zeile : sym.split('\n', Qt::SkipEmptyParts))
    namen << zeile.section(' ', -1);
  namen.sort();
  EXPECT_EQ(namen, QStringList({"kelib_abi", "kelib_count", "kelib_kind", "kelib_name", "kelib_read", "kelib_size"}))
      << sym.toStdString();
  EXPECT_TRUE(QString(KIV_LANGLIB_SO).endsWith("/kivERPLanguages.so"));
}

class FixtureLibrary : public ::testing::Test {
protected:
  Kelib lib{KIV_TESTLIB_SO};
  void SetUp() override { ASSERT_TRUE(lib.Vollstaendig()) << dlerror(); }
};

// The index has a byte-order mark, CR LF, lone CR and LF, blank and padded lines and a name
// with umlauts: only the trimmed, non-empty names remain, decoded from UTF-8.
TEST_F(FixtureLibrary, IndexLinesAreSplitTrimmedAndDecoded) {
  ASSERT_EQ(lib.count(), 4);
  EXPECT_EQ(QStringList({lib.NameText(0), lib.NameText(1), lib.NameText(2), lib.NameText(3)}),
            QStringList({"LANG_DE", "Daten", "LEER", QString::fromUtf8("Größe")}));
  char16_t buf[8];
  // "Größe" takes 5 UTF-16 units plus the terminator, although it is 7 bytes in the UTF-8 index.
  EXPECT_EQ(lib.name(3, buf, 8), 6);
  EXPECT_EQ(lib.name(4, buf, 8), 0);
}

TEST_F(FixtureLibrary, EmptyAndBinaryResources) {
  // 0 means present but empty, which differs from the -1 for an unknown name.
  EXPECT_EQ(lib.size(u"LEER"), 0);
  char ziel[32];
  std::fill(std::begin(ziel), std::end(ziel), '#');
  EXPECT_EQ(lib.read(u"leer", ziel, 32), 0);
  EXPECT_EQ(ziel[0], '#');

  // The fixture has to stay within the 32 bytes of ziel, because read writes nothing when the
  // capacity is too small.
  const QByteArray daten = DateiInhalt(QString::fromUtf8(KIV_LANGLIB_FIXTURES) + QStringLiteral("/daten.bin"));
  ASSERT_EQ(lib.size(u"DATEN"), daten.size());
  EXPECT_EQ(lib.read(u"daten", ziel, 32), daten.size());
  EXPECT_EQ(QByteArray(ziel, daten.size()), daten) << "embedded zero and high bytes survive";
  // Names come from the index and sizes from the resources, so a listed name may have no content.
  EXPECT_EQ(lib.size(u"Größe"), -1) << "an index name is not a resource by itself";
}

// Without an index count and name both give 0, while lookup by name still works: the 0 for LEER is
// its size, where an unknown name would give -1.
TEST(ResourceLibraryWithoutIndex, CountsNothingAndStillReads) {
  Kelib lib{KIV_NOINDEXLIB_SO};
  ASSERT_TRUE(lib.Vollstaendig()) << dlerror();
  EXPECT_EQ(lib.count(), 0);
  char16_t buf[8];
  EXPECT_EQ(lib.name(0, buf, 8), 0);
  EXPECT_EQ(lib.size(u"LEER"), 0);
}

} // namespace
