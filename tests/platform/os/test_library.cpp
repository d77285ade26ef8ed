/*
 * Loads a small real shared library and checks how TLibrary and the raw handle routines bind
 * symbols, pass on ownership and report failures. A failed load or lookup answers with null or
 * false, and the reason is left in Error() or in the string passed to LoadLibraryFile.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/os/Library.h"

TEST(Library, LoadsARealLibraryAndBindsItsExports)
{
  EXPECT_EQ(LibraryFileName(QStringLiteral("kivERPLanguages")), QStringLiteral("kivERPLanguages.so"));

  TLibrary lib;
  ASSERT_TRUE(lib.Load(QString::fromUtf8(KIV_TINY_LIB))) << lib.Error().toStdString();
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_TRUE(lib.Error().isEmpty());
  // The signature given here has to match the export, since the looked-up symbol carries no type.
  auto answer = lib.Function<int (*)()>("kiv_tiny_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_STREQ(lib.Function<const char *(*)()>("kiv_tiny_name")(), "tiny");

  EXPECT_EQ(lib.Symbol("kiv_tiny_fehlt"), nullptr);
  EXPECT_TRUE(lib.Error().contains(QStringLiteral("kiv_tiny_fehlt")));

  TLibrary moved(std::move(lib));
  // Moving hands over the loaded library and leaves lib empty, so the unloading is up to moved.
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_TRUE(moved.IsLoaded());
  EXPECT_TRUE(moved.Unload());
  EXPECT_FALSE(moved.IsLoaded());
  EXPECT_EQ(moved.Symbol("kiv_tiny_answer"), nullptr);
}

TEST(Library, FailuresAnswerNullWithTheReason)
{
  QTemporaryDir dir;
  QString error;
  EXPECT_EQ(LoadLibraryFile(dir.filePath("fehlt.so"), &error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("fehlt.so"))) << error.toStdString();

  // A file that is not a library.
  QFile f(dir.filePath("kaputt.so"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("kein ELF");
  // Closing puts the bytes on disk before the loader reads them.
  f.close();
  TLibrary lib;
  EXPECT_FALSE(lib.Load(f.fileName()));
  EXPECT_FALSE(lib.Error().isEmpty());
  EXPECT_EQ(LoadLibraryFile(QString(), &error), nullptr);
  EXPECT_FALSE(error.isEmpty());

  // Raw handle routines.
  void *h = LoadLibraryFile(QString::fromUtf8(KIV_TINY_LIB), &error);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(LibrarySymbol(h, "kiv_tiny_answer"), nullptr);
  EXPECT_EQ(LibrarySymbol(h, ""), nullptr);
  EXPECT_TRUE(FreeLibraryHandle(h));
  // Freeing a null handle counts as success.
  EXPECT_TRUE(FreeLibraryHandle(nullptr));
}
