/*
 * Reads, lists, adds, removes and extracts files embedded in a PDF. An attachment can be reached
 * through the catalog's EmbeddedFiles name tree, its AF array or both, so PdfListAttachments
 * merges the two, and removal and extraction search that merged list. Adding first removes an
 * attachment matching the name, then stores a stream and a file specification as objects and links
 * them into both places, AF on request. No state is kept here: everything is read from the
 * document on each call.
 */
#include "pdf/write/kivPdf.Attachments.h"

#include "pdf/core/kivPdf.Crypt.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QDateTime>

#include <cmath>

namespace kivPdf {

namespace {

// Indexed by the numeric value of TpdfAFRelationship, so the order must match the enum. It serves
// both directions, name to value and value to name.
const char *const RelationshipNames[] = {"Unspecified", "Source",           "Data",     "Alternative",
                                         "Supplement",  "EncryptedPayload", "FormData", "Schema"};

QByteArray Utf16BeWithBom(const QString &AText)
{
  // The explicit length 2 takes just the byte order mark. Each UTF-16 unit follows high byte
  // first: U+00E4 becomes 00 E4, and a character outside the basic plane gives its two surrogates,
  // four bytes in all.
  QByteArray out("\xFE\xFF", 2);
  for (QChar c : AText) {
    out.append(char(c.unicode() >> 8));
    out.append(char(c.unicode() & 0xFF));
  }
  return out;
}

QString TextOf(TpdfDocument *ADoc, TpdfDict *ADict, const QString &AKey)
{
  if (auto *s = PdfAs<TpdfString>(ADoc->Resolve(ADict->Get(AKey)))) return s->AsText();
  return QString();
}

TpdfAttachment PdfReadAttachment(TpdfDocument *ADoc, TpdfDict *AFileSpec, const QString &AKey)
{
  TpdfAttachment a;
  a.Key = AKey;
  a.FileSpec = AFileSpec;
  a.FileName = PdfFileSpecName(ADoc, AFileSpec);
  // A specification without a usable name is still shown under its key, so callers have something
  // to match it by.
  if (a.FileName.isEmpty()) a.FileName = AKey;
  a.Description = TextOf(ADoc, AFileSpec, QStringLiteral("Desc"));
  if (auto *rel = PdfAs<TpdfName>(ADoc->Resolve(AFileSpec->Get(QStringLiteral("AFRelationship"))))) {
    // Tells a missing entry apart from an explicit "Unspecified" or an unknown name, which both
    // map to afrUnspecified.
    a.HasRelationship = true;
    a.Relationship = AFRelationshipFromName(rel->Value());
  }
  a.InAF = PdfIsInAF(ADoc, AFileSpec);
  if (TpdfStream *stream = PdfFileSpecStream(ADoc, AFileSpec)) {
    TpdfDict *sd = stream->Dict();
    if (auto *sub = PdfAs<TpdfName>(ADoc->Resolve(sd->Get(QStringLiteral("Subtype"))))) a.MimeType = sub->Value();
    if (TpdfDict *params = ADoc->DictDict(sd, QStringLiteral("Params"))) {
      auto *size = PdfAs<TpdfNumber>(ADoc->Resolve(params->Get(QStringLiteral("Size"))));
      // -1 marks a Params dictionary without a numeric Size. The value is what the file declares;
      // it isn't compared with the stream's length.
      a.Size = size ? static_cast<int64_t>(std::nearbyint(size->Value())) : -1;
      // Parsed into a local first, so ModDate is set only when parsing succeeds.
      TDateTime date = 0;
      if (auto *md = PdfAs<TpdfString>(ADoc->Resolve(params->Get(QStringLiteral("ModDate")))))
        if (PdfParseDate(md->AsText(), date)) a.ModDate = date;
      if (auto *cs = PdfAs<TpdfString>(ADoc->Resolve(params->Get(QStringLiteral("CheckSum"))))) a.Checksum = cs->Bytes();
    }
  }
  return a;
}

// Either name is enough, ignoring case, because the tree key and the file name in the
// specification may differ.
bool Matches(const TpdfAttachment &A, const QString &AName)
{
  return A.FileName.compare(AName, Qt::CaseInsensitive) == 0 || A.Key.compare(AName, Qt::CaseInsensitive) == 0;
}

// Compares "major.minor" numerically so that "1.10" would not sort below "1.7".
bool VersionBelow17(const QString &AVersion)
{
  // A missing or non-numeric part counts as 0: "2" reads as 2.0 and is not below 1.7, while "1"
  // reads as 1.0 and is.
  const QStringList parts = AVersion.split(QLatin1Char('.'));
  const int major = parts.value(0).toInt();
  const int minor = parts.value(1).toInt();
  return major < 1 || (major == 1 && minor < 7);
}

} // namespace

QString AFRelationshipName(TpdfAFRelationship AValue)
{
  return QString::fromLatin1(RelationshipNames[static_cast<int>(AValue)]);
}

TpdfAFRelationship AFRelationshipFromName(const QString &AName)
{
  // The bound is the length of RelationshipNames. "data" matches index 2 and is cast back to the
  // enum value 2; a name that matches nothing ends as afrUnspecified.
  for (int i = 0; i < 8; ++i)
    if (AName.compare(QLatin1String(RelationshipNames[i]), Qt::CaseInsensitive) == 0)
      return static_cast<TpdfAFRelationship>(i);
  return TpdfAFRelationship::afrUnspecified;
}

QString PdfFileSpecName(TpdfDocument *ADocument, TpdfDict *AFileSpec)
{
  if (!AFileSpec) return QString();
  // UF, the Unicode name, is preferred over F. The first entry that is a string decides, even when
  // it is empty.
  for (const char *key : {"UF", "F"})
    if (auto *s = PdfAs<TpdfString>(ADocument->Resolve(AFileSpec->Get(QLatin1String(key))))) return s->AsText();
  return QString();
}

// Returns null when the specification has no EF dictionary, as with a reference to an external
// file, or when neither entry leads to a stream.
TpdfStream *PdfFileSpecStream(TpdfDocument *ADocument, TpdfDict *AFileSpec)
{
  if (!AFileSpec) return nullptr;
  TpdfDict *ef = ADocument->DictDict(AFileSpec, QStringLiteral("EF"));
  if (!ef) return nullptr;
  for (const char *key : {"UF", "F"})
    if (TpdfStream *s = ADocument->ResolveStream(ef->Get(QLatin1String(key)))) return s;
  return nullptr;
}

bool PdfIsInAF(TpdfDocument *ADocument, TpdfDict *AFileSpec)
{
  TpdfDict *catalog = ADocument->Catalog();
  if (!catalog || !AFileSpec) return false;
  TpdfArray *af = ADocument->DictArray(catalog, QStringLiteral("AF"));
  if (!af) return false;
  // Compares object identity after resolving references; a separate specification with equal
  // contents does not count.
  for (int i = 0; i < af->Count(); ++i)
    if (ADocument->ResolveDict(af->GetItem(i)) == AFileSpec) return true;
  return false;
}

// Name tree entries come first, in tree order, followed by AF entries not yet listed. This order
// decides which attachment wins when several match a name.
std::vector<TpdfAttachment> PdfListAttachments(TpdfDocument *ADocument)
{
  std::vector<TpdfAttachment> out;
  TpdfDict *catalog = ADocument->Catalog();
  if (!catalog) return out;
  if (TpdfDict *names = ADocument->DictDict(catalog, QStringLiteral("Names")))
    if (TpdfDict *tree = ADocument->DictDict(names, QStringLiteral("EmbeddedFiles")))
      for (const TpdfNameEntry &e : PdfReadNameTree(ADocument, tree))
        if (TpdfDict *fs = ADocument->ResolveDict(e.Value)) out.push_back(PdfReadAttachment(ADocument, fs, e.KeyText()));
  if (TpdfArray *af = ADocument->DictArray(catalog, QStringLiteral("AF"))) {
    for (int i = 0; i < af->Count(); ++i) {
      TpdfDict *fs = ADocument->ResolveDict(af->GetItem(i));
      if (!fs) continue;
      bool listed = false;
      for (const TpdfAttachment &a : out) listed = listed || a.FileSpec == fs;
      // An AF item has no tree key, so its file name serves as the key too.
      if (!listed) out.push_back(PdfReadAttachment(ADocument, fs, PdfFileSpecName(ADocument, fs)));
    }
  }
  return out;
}

// Picks the first attachment matching the name, then unlinks every tree entry and AF item that
// resolves to the same specification. Returns false, with the document unchanged, if nothing
// matches.
bool PdfRemoveAttachment(TpdfDocument *ADocument, const QString &AName)
{
  TpdfDict *target = nullptr;
  for (const TpdfAttachment &a : PdfListAttachments(ADocument))
    if (Matches(a, AName)) {
      target = a.FileSpec;
      break;
    }
  if (!target) return false;
  TpdfDict *catalog = ADocument->Catalog();

  if (TpdfDict *names = ADocument->DictDict(catalog, QStringLiteral("Names"))) {
    if (TpdfDict *tree = ADocument->DictDict(names, QStringLiteral("EmbeddedFiles"))) {
      std::vector<QByteArray> keys;
      std::vector<TpdfObjectPtr> values;
      for (const TpdfNameEntry &e : PdfReadNameTree(ADocument, tree)) {
        if (ADocument->ResolveDict(e.Value) == target) continue;
        keys.push_back(e.Key);
        // The rebuilt tree replaces the old one and needs values of its own, hence the clones. An
        // entry without a value gets a null object so that keys and values stay parallel.
        values.push_back(e.Value ? e.Value->Clone() : TpdfObjectPtr(std::make_unique<TpdfNull>()));
      }
      if (keys.empty()) names->Remove(QStringLiteral("EmbeddedFiles"));
      else names->Put(QStringLiteral("EmbeddedFiles"), PdfBuildNameTree(keys, std::move(values)));
    }
  }

  if (TpdfArray *af = ADocument->DictArray(catalog, QStringLiteral("AF"))) {
    // Runs backwards because deleting shifts later items down: with the target at 0 and 1, a
    // forward loop would delete 0, move on to 1 and miss the second.
    for (int i = af->Count() - 1; i >= 0; --i)
      if (ADocument->ResolveDict(af->GetItem(i)) == target) af->Delete(i);
    if (af->Count() == 0) catalog->Remove(QStringLiteral("AF"));
  }
  return true;
}

void PdfAddAttachment(TpdfDocument *ADocument, const QString &AFileName, const QByteArray &AData,
                      const QString &AMimeType, const QString &ADescription, TpdfAFRelationship ARelationship,
                      bool AAddToAF)
{
  TpdfDict *catalog = ADocument->Catalog();
  if (!catalog) throw EpdfError(QStringLiteral("Das Dokument hat keinen Katalog."));
  // Makes adding a replacement: "Invoice.xml" takes the place of "invoice.XML". It comes after the
  // catalog check, so that exception leaves the document untouched, and before the tree is read
  // below, since removal may rebuild or drop it.
  PdfRemoveAttachment(ADocument, AFileName);

  const QString stamp = PdfFormatDate(QDateTimeToDateTime(QDateTime::currentDateTimeUtc()));

  auto streamDict = std::make_unique<TpdfDict>();
  streamDict->PutName(QStringLiteral("Type"), QStringLiteral("EmbeddedFile"));
  if (!AMimeType.isEmpty()) streamDict->PutName(QStringLiteral("Subtype"), AMimeType);
  auto params = std::make_unique<TpdfDict>();
  // Size and CheckSum describe AData as passed in, not the form in which the stream is stored.
  params->PutInt(QStringLiteral("Size"), AData.size());
  params->Put(QStringLiteral("ModDate"), TpdfString::FromAscii(stamp));
  params->Put(QStringLiteral("CheckSum"), std::make_unique<TpdfString>(PdfMd5(AData), true));
  streamDict->Put(QStringLiteral("Params"), std::move(params));
  auto stream = std::make_unique<TpdfStream>(std::move(streamDict));
  PdfSetStreamData(stream.get(), AData, true);

  auto spec = std::make_unique<TpdfDict>();
  spec->PutName(QStringLiteral("Type"), QStringLiteral("Filespec"));
  spec->Put(QStringLiteral("F"), TpdfString::CreateText(AFileName));
  spec->Put(QStringLiteral("UF"), std::make_unique<TpdfString>(Utf16BeWithBom(AFileName)));
  if (!ADescription.isEmpty()) spec->Put(QStringLiteral("Desc"), TpdfString::CreateText(ADescription));
  spec->PutName(QStringLiteral("AFRelationship"), AFRelationshipName(ARelationship));
  // The stream goes in first because the EF dictionary needs its object number. F and UF then
  // refer to the same stream, so the data is stored once.
  const int32_t streamNum = ADocument->AddObject(std::move(stream));
  auto ef = std::make_unique<TpdfDict>();
  ef->PutRef(QStringLiteral("F"), streamNum, 0);
  ef->PutRef(QStringLiteral("UF"), streamNum, 0);
  spec->Put(QStringLiteral("EF"), std::move(ef));
  const int32_t specNum = ADocument->AddObject(std::move(spec));

  TpdfDict *names = ADocument->DictDict(catalog, QStringLiteral("Names"));
  if (!names) names = catalog->Put(QStringLiteral("Names"), std::make_unique<TpdfDict>());
  // The tree is rebuilt from the remaining entries plus the new one, with cloned values as in
  // PdfRemoveAttachment.
  std::vector<QByteArray> keys;
  std::vector<TpdfObjectPtr> values;
  if (TpdfDict *tree = ADocument->DictDict(names, QStringLiteral("EmbeddedFiles")))
    for (const TpdfNameEntry &e : PdfReadNameTree(ADocument, tree)) {
      keys.push_back(e.Key);
      values.push_back(e.Value ? e.Value->Clone() : TpdfObjectPtr(std::make_unique<TpdfNull>()));
    }
  keys.push_back(PdfEncodeText(AFileName));
  values.push_back(std::make_unique<TpdfRef>(specNum, 0));
  names->Put(QStringLiteral("EmbeddedFiles"), PdfBuildNameTree(keys, std::move(values)));

  if (AAddToAF) {
    TpdfArray *af = ADocument->DictArray(catalog, QStringLiteral("AF"));
    if (!af) af = catalog->Put(QStringLiteral("AF"), std::make_unique<TpdfArray>());
    af->Add(std::make_unique<TpdfRef>(specNum, 0));
  }
  // The version is only ever raised: 1.4 becomes 1.7, while 2.0 stays.
  if (VersionBelow17(ADocument->Version())) ADocument->SetVersion(QStringLiteral("1.7"));
}

bool PdfGetAttachmentData(TpdfDocument *ADocument, const QString &AName, QByteArray &AData)
{
  // Cleared up front so that no old data survives a false result. An empty attachment also leaves
  // AData empty, so only the return value tells whether one was found.
  AData.clear();
  for (const TpdfAttachment &a : PdfListAttachments(ADocument)) {
    // The search goes on past a match that has no embedded stream, so a later attachment of the
    // same name can still supply the data.
    if (!Matches(a, AName)) continue;
    if (TpdfStream *s = PdfFileSpecStream(ADocument, a.FileSpec)) {
      AData = ADocument->StreamData(s);
      return true;
    }
  }
  return false;
}

} // namespace kivPdf
