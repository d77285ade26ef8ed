// qpdf and poppler as independent judges: what they write we read the same way they do, and
// what we write they accept.
#include "pdf/core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Compares one of our objects with qpdf's JSON (version 2) form of it; returns the first
// difference as a path, or an empty string.
QString Diff(TpdfDocument *ADoc, TpdfObject *AOurs, const QJsonValue &ATheirs, const QString &APath)
{
  // A key that qpdf does not report gives an undefined value, which is not null, so it does not
  // pass as a match here.
  if (!AOurs)
    return ATheirs.isNull() ? QString() : APath + ": missing";
  switch (AOurs->Kind()) {
  case TpdfObjectKind::okNull:
    return ATheirs.isNull() ? QString() : APath + ": null";
  case TpdfObjectKind::okBool:
    return ATheirs.isBool() && ATheirs.toBool() == static_cast<TpdfBool *>(AOurs)->Value() ? QString()
                                                                                           : APath + ": bool";
  case TpdfObjectKind::okNumber:
    // qFuzzyCompare works relative to the size of its operands and is of no use when one is 0.
    // Adding 1 to both sides avoids that.
    return ATheirs.isDouble() && qFuzzyCompare(1 + ATheirs.toDouble(), 1 + static_cast<TpdfNumber *>(AOurs)->Value())
               ? QString()
               : APath + ": number";
  case TpdfObjectKind::okName:
    // qpdf writes names with their slash, while ours are kept without it.
    return ATheirs.toString() == "/" + static_cast<TpdfName *>(AOurs)->Value() ? QString() : APath + ": name";
  case TpdfObjectKind::okString: {
    auto *s = static_cast<TpdfString *>(AOurs);
    const QString t = ATheirs.toString();
    // qpdf marks strings it can read as text with "u:" and gives the others as "b:" followed by
    // lower-case hex digits.
    if (t.startsWith("u:"))
      return t.mid(2) == s->AsText() ? QString() : APath + ": text " + s->AsText() + " vs " + t;
    return t == "b:" + QString::fromLatin1(s->Bytes().toHex()) ? QString() : APath + ": bytes";
  }
  case TpdfObjectKind::okRef: {
    auto *r = static_cast<TpdfRef *>(AOurs);
    // References are compared as text, such as "5 0 R", and not followed. The recursion thus stays
    // inside one object, and cycles between objects cannot trap it.
    return ATheirs.toString() == QStringLiteral("%1 %2 R").arg(r->Num()).arg(r->Gen()) ? QString() : APath + ": ref";
  }
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(AOurs);
    const QJsonArray t = ATheirs.toArray();
    // toArray gives an empty array for a value of another kind, so without the isArray test an
    // empty array of ours would match anything. The size is checked before t is indexed.
    if (!ATheirs.isArray() || t.size() != a->Count())
      return APath + ": array size";
    for (int i = 0; i < a->Count(); ++i)
      if (QString d = Diff(ADoc, a->GetItem(i), t[i], APath + QStringLiteral("[%1]").arg(i)); !d.isEmpty())
        return d;
    return QString();
  }
  case TpdfObjectKind::okDict: {
    auto *d = static_cast<TpdfDict *>(AOurs);
    const QJsonObject t = ATheirs.toObject();
    // Equal counts, together with finding each of our keys on the other side, prove that both
    // dictionaries have the same keys.
    if (!ATheirs.isObject() || t.size() != d->Count())
      return APath + QStringLiteral(": dict size %1 vs %2").arg(d->Count()).arg(t.size());
    for (int i = 0; i < d->Count(); ++i)
      if (QString e = Diff(ADoc, d->GetValueAt(i), t.value("/" + d->GetKey(i)), APath + "/" + d->GetKey(i));
          !e.isEmpty())
        return e;
    return QString();
  }
  case TpdfObjectKind::okStream: {
    // Only the dictionary of a stream is compared, not its data. The loop runs over qpdf's keys,
    // so an additional key on our side is not reported.
    const QJsonObject dict = ATheirs.toObject().value("stream").toObject().value("dict").toObject();
    TpdfDict *ours = static_cast<TpdfStream *>(AOurs)->Dict();
    // qpdf reports the dictionary as stored; the Length we keep is the data length we found
    for (const QString &k : dict.keys())
      if (k != "/Length")
        if (QString e = Diff(ADoc, ours->Get(k.mid(1)), dict.value(k), APath + k); !e.isEmpty())
          return e;
    return QString();
  }
  }
  return APath + ": kind";
}

// Every object qpdf sees must be the same object in our reading.
void ExpectSameObjectTree(const QByteArray &AData, const QString &APassword = {})
{
  const QString in = WriteTemp("tree.pdf", AData);
  // The key option limits the output to the object section, the only one used here.
  QStringList args{"--json", "--json-key=qpdf"};
  if (!APassword.isEmpty())
    args << "--password=" + APassword;
  args << in;
  const TToolResult r = RunTool("qpdf", args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
  // The "qpdf" entry is an array of two parts: general information first, then the map of objects.
  const QJsonObject objects = QJsonDocument::fromJson(r.Out).object().value("qpdf").toArray().at(1).toObject();
  ASSERT_FALSE(objects.isEmpty());
  auto doc = TpdfDocument::LoadFromBytes(AData, APassword);
  // The file must be read through its own cross-references; a rebuild by scanning could hide an
  // error in reading them.
  EXPECT_FALSE(doc->Repaired());
  int compared = 0;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    // The map also holds the trailer, which is no numbered object.
    if (!it.key().startsWith("obj:"))
      continue;
    // A key such as "obj:12 0 R" loses its first four characters, and the part before the first
    // space gives 12.
    const int num = it.key().mid(4).split(' ').first().toInt();
    const QJsonObject entry = it.value().toObject();
    // Plain objects sit under "value". A stream entry has "stream" instead and is passed on whole,
    // because Diff looks for that key itself.
    const QJsonValue theirs = entry.contains("value") ? entry.value("value") : QJsonValue(entry);
    EXPECT_EQ(Diff(doc.get(), doc->GetObject(num), theirs, it.key()), QString());
    ++compared;
  }
  // Guards against a run that passes because hardly anything was compared.
  EXPECT_GT(compared, 5);
}

QByteArray Fixture(int APages)
{
  auto objs = PagesObjects(APages);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone /Lang (de-DE) >>";
  // The title is UTF-16 with a byte order mark, written as hex, so it matches only if both sides
  // decode it to the same text.
  objs[90] = "<< /Title <FEFF004200e4007200200047006d0062004800> /Producer (kiv test) /Trapped false >>";
  TBuildOptions opt;
  opt.TrailerExtra = "/Info 90 0 R";
  return BuildPdf(objs, opt);
}

} // namespace

TEST(PdfPeers, VariantsWrittenByQpdfReadAsQpdfReadsThem)
{
  if (!HaveTool("qpdf") || !HaveTool("pdfinfo"))
    GTEST_SKIP() << "qpdf or poppler missing";
  const QByteArray plain = Fixture(5);
  // Empty Args means the fixture is used as built; otherwise qpdf rewrites it first. In the
  // encrypted rows "u" is the user password, "o" the owner password, and "--" ends the encryption
  // options. R2 and R3 use RC4, which newer qpdf writes only with --allow-weak-crypto.
  struct TVariant {
    const char *Name;
    QStringList Args;
    QString Password;
  } variants[] = {
      {"plain", {}, {}},
      {"object streams", {"--object-streams=generate"}, {}},
      {"cross-reference stream only", {"--object-streams=disable", "--compress-streams=y", "--force-version=1.5"}, {}},
      {"R2", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}, "u"},
      {"R3", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, "u"},
      {"R4", {"--encrypt", "u", "o", "128", "--use-aes=y", "--", "--object-streams=generate"}, "u"},
      {"R6", {"--encrypt", "u", "o", "256", "--", "--object-streams=generate"}, "u"},
  };
  for (const auto &v : variants) {
    SCOPED_TRACE(v.Name);
    const QByteArray data = v.Args.isEmpty() ? plain : Qpdf(plain, v.Args);
    ASSERT_FALSE(data.isEmpty());
    auto doc = TpdfDocument::LoadFromBytes(data, v.Password);
    // Poppler gives a second opinion on the page count, independent of qpdf's view of the objects.
    EXPECT_EQ(doc->PageCount(), PopplerPages(data, v.Password));
    ExpectSameObjectTree(data, v.Password);
  }
}

TEST(PdfPeers, EverythingWeSavePassesQpdfCheck)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  const QByteArray plain = Fixture(4);
  const QByteArray packed = Qpdf(plain, {"--object-streams=generate"});
  ASSERT_FALSE(packed.isEmpty());
  // The source matters for incremental saving, which has to continue a file with a classic table
  // as well as one with object streams.
  for (const QByteArray &source : {plain, packed}) {
    // AWhat names the stage in a failure message. The poppler check is optional, so qpdf alone is
    // enough to run this test.
    auto check = [&](const QByteArray &AOut, const char *AWhat, const QString &APassword = {}) {
      QByteArray report;
      EXPECT_TRUE(QpdfCheck(AOut, &report, APassword)) << AWhat << "\n" << report.constData();
      if (HaveTool("pdfinfo")) {
        EXPECT_GT(PopplerPages(AOut, APassword), 0) << AWhat;
      }
    };
    // The stages below share this document, so each save contains the edits of the earlier ones
    // and their order matters.
    auto doc = TpdfDocument::LoadFromBytes(source);
    check(doc->SaveToBytes(), "full");
    TpdfSaveOptions objStm = TpdfSaveOptions::Default();
    objStm.ObjectStreams = true;
    check(doc->SaveToBytes(objStm), "object streams");

    doc->GetPage(0)->AddContent("0 0 1 rg 10 10 50 50 re f", false);
    doc->InfoDict(true)->PutText("Subject", "Prüfung");
    check(doc->SaveToBytes(TpdfSaveOptions::Incremental()), "incremental");

    // Four pages lose one, gain a blank one and receive two imported ones, which leaves six. Page
    // indices start at 0, so {0, 3} picks the first and last page of the second document.
    doc->MovePage(3, 0);
    doc->DeletePage(1);
    doc->InsertPage(1, TpdfRect::Create(0, 0, 842, 595));
    auto other = TpdfDocument::LoadFromBytes(plain);
    doc->ImportPages(other.get(), {0, 3}, -1);
    check(doc->SaveToBytes(), "after page changes");
    check(doc->SaveToBytes(TpdfSaveOptions::Incremental()), "incremental after page changes");
    // Runs before encryption is set, so the result can be read without a password.
    ExpectSameObjectTree(doc->SaveToBytes(objStm));

    // Encryption comes last because it affects the saves after it, and the check then needs the
    // user password.
    doc->SetEncryption("user", "owner", TpdfPermissions(ppPrint) | ppCopy | ppAssemble);
    check(doc->SaveToBytes(objStm), "AES-256", "user");
  }
}

TEST(PdfPeers, Aes256PermissionsAsQpdfSeesThem)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  // The document is built in memory, with no source file whose encryption or structure could carry
  // over. Encryption must be set before SaveToBytes.
  TpdfDocument doc;
  doc.InsertPage(-1, TpdfRect::Create(0, 0, 595, 842))->SetContentData("BT ET", true);
  doc.SetEncryption("user", "owner", TpdfPermissions(ppPrint) | ppCopy | ppAssemble);
  const QString path = WriteTemp("aes256.pdf", doc.SaveToBytes());
  const TToolResult show = RunTool("qpdf", {"--show-encryption", "--password=user", path});
  ASSERT_EQ(show.ExitCode, 0) << show.Err.constData();
  EXPECT_TRUE(show.Out.contains("R = 6"));
  EXPECT_TRUE(show.Out.contains("Supplied password is user password"));
  // ppPrint alone grants low-resolution printing only. Copying and assembly are allowed because
  // they were asked for; annotations and other changes were not, so qpdf must report them as
  // denied.
  EXPECT_TRUE(show.Out.contains("print low resolution: allowed"));
  EXPECT_TRUE(show.Out.contains("print high resolution: not allowed"));
  EXPECT_TRUE(show.Out.contains("extract for any purpose: allowed"));
  EXPECT_TRUE(show.Out.contains("modify document assembly: allowed"));
  EXPECT_TRUE(show.Out.contains("modify annotations: not allowed"));
  EXPECT_TRUE(show.Out.contains("modify other: not allowed"));
  EXPECT_TRUE(show.Out.contains("stream encryption method: AESv3"));

  // The same file must also open with the owner password and be recognised as such, while a wrong
  // password must make qpdf fail.
  const TToolResult owner = RunTool("qpdf", {"--show-encryption", "--password=owner", path});
  EXPECT_TRUE(owner.Out.contains("Supplied password is owner password"));
  const TToolResult wrong = RunTool("qpdf", {"--check", "--password=wrong", path});
  EXPECT_NE(wrong.ExitCode, 0);
}
