/*
 * Holds a PDF as a table of numbered slots and takes it from bytes to objects, to pages and back
 * to bytes. Loading reads the header, the chain of cross-reference sections and the encryption
 * dictionary; other objects are parsed and decrypted when GetObject first asks for them. If the
 * cross-references fail, Reconstruct scans the bytes and refills the slots, while objects already
 * handed out keep their addresses. Pages borrow dictionaries from that table, so the page
 * operations refresh the page list after they change the tree. Saving either renumbers and writes
 * what is reachable, or appends the changed objects to the original bytes, found by comparing
 * fingerprints.
 */
#include "pdf/core/kivPdf.Document.h"

#include "pdf/core/kivPdf.Parser.h"
#include "pdf/core/kivPdf.Progress.h"
#include "pdf/core/kivPdf.Random.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace kivPdf {

namespace {

// Hostile files must not make us allocate or recurse without bound.
constexpr int64_t kScanMaxObjectNumber = 10000000; // repair scan limit
constexpr int64_t kSlotSlack = 65536;              // object numbers beyond the file size allowed
constexpr int kMaxXrefSections = 4096;             // length of a Prev chain
constexpr int kMaxLoadingDepth = 8;                // nested object loads (Length, object streams)
constexpr int kMaxLengthLoadingDepth = 4;          // nested loads that may still look up a stream length
// References followed one after another in Resolve. The limit also ends a circle such as 5 -> 6 ->
// 5, which then resolves to null.
constexpr int kMaxResolveChain = 32;
// Applies in both directions: down through Kids in RefreshPages and up through Parent in
// InheritedOf.
constexpr int kMaxPageDepth = 64;
constexpr int kMaxTrailerTries = 64;
constexpr int64_t kTrailerWindow = 1 << 20;      // bytes a trailer dictionary may span
constexpr int kMaxDirectDepth = PdfMaxNesting + 8; // nesting of direct objects we walk recursively

// Rounds to the nearest integer, ties to the even one in the default rounding mode: 2.5 gives 2
// and 3.5 gives 4. NaN and infinity give 0. Values near the 64-bit limits are clamped first,
// because casting a double that does not fit is undefined behaviour.
int64_t RoundEven(double AValue)
{
  if (!std::isfinite(AValue))
    return 0;
  const double r = std::nearbyint(AValue);
  if (r >= 9.2e18)
    return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

bool IsWhiteByte(uint8_t AByte) { return TpdfLexer::IsWhite(AByte); }

QString Fmt(const char *AText) { return QString::fromUtf8(AText); }

// Pads with zeros on the left for the fixed-width columns of a cross-reference table: 1234 with
// width 10 gives 0000001234. A longer number is not cut off.
QByteArray Digits(int64_t AValue, int AWidth) { return QByteArray::number(AValue).rightJustified(AWidth, '0'); }

TpdfObjectPtr MakeRef(int32_t ANum, int32_t AGen) { return std::make_unique<TpdfRef>(ANum, AGen); }

// Writes an object in file syntax into memory, without encryption callbacks. ObjectHash uses it
// for fingerprints and SaveFull for the members of object streams; with AMap the references come
// out with their new numbers.
QByteArray Serialize(const TpdfObject *AObject, const TpdfMapRef &AMap = {})
{
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  TpdfOutput out(&buf);
  if (AMap)
    out.SetMapRef(AMap);
  AObject->WriteTo(out);
  return bytes;
}

} // namespace

// ============================================================================================
// Construction and loading
// ============================================================================================

TpdfDocument::TpdfDocument() : FTrailer(std::make_unique<TpdfDict>())
{
  // Slot 0 is the head of the free list with generation 65535. It holds no object, which is why
  // the loops over the table start at 1.
  FSlots.resize(1);
  FSlots[0].Kind = TpdfXrefKind::xkFree;
  FSlots[0].Gen = 65535;

  auto catalog = std::make_unique<TpdfDict>();
  catalog->PutName("Type", "Catalog");
  // The reference is written before its target exists: the table holds only slot 0 here, so the
  // catalog becomes object 1 and the Pages node added next becomes object 2.
  catalog->PutRef("Pages", 2, 0);
  const int32_t catalogNum = AddObject(std::move(catalog));
  auto pages = std::make_unique<TpdfDict>();
  pages->PutName("Type", "Pages");
  pages->Put("Kids", std::make_unique<TpdfArray>());
  pages->PutInt("Count", 0);
  AddObject(std::move(pages));
  FTrailer->PutRef("Root", catalogNum, 0);
}

TpdfDocument::~TpdfDocument()
{
  // Pages point into slot objects; drop them first.
  FPages.clear();
}

// The constructor has just built an empty catalog and page tree; both are thrown away before
// reading. Slots 1 and 2 have to go because the cross-reference readers skip a slot that already
// has a kind, so the file's own objects 1 and 2 would be ignored.
std::unique_ptr<TpdfDocument> TpdfDocument::LoadFromBytes(const QByteArray &AData, const QString &APassword)
{
  auto doc = std::make_unique<TpdfDocument>();
  doc->FTrailer->Clear();
  doc->FSlots.resize(1);
  doc->FData = AData;
  doc->Load(APassword);
  return doc;
}

std::unique_ptr<TpdfDocument> TpdfDocument::LoadFromStream(QIODevice *AStream, const QString &APassword)
{
  // The whole input is kept in memory as FData. Objects are parsed from it long after loading, and
  // an incremental save copies it unchanged.
  return LoadFromBytes(AStream->readAll(), APassword);
}

std::unique_ptr<TpdfDocument> TpdfDocument::LoadFromFile(const QString &AFileName, const QString &APassword)
{
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(Fmt("Datei \"%1\" kann nicht geöffnet werden.").arg(AFileName));
  return LoadFromStream(&f, APassword);
}

// Runs a complete load with an empty password. A protected file that opens with the empty password
// therefore answers false, and errors other than the password error reach the caller.
bool TpdfDocument::NeedsPassword(const QByteArray &AData)
{
  try {
    LoadFromBytes(AData, QString());
    return false;
  } catch (const EpdfPasswordError &) {
    return true;
  }
}

// Same trial load as NeedsPassword, but here a plain password failure means false. Other errors,
// such as a missing header, pass through to the caller.
bool TpdfDocument::NeedsCertificate(const QByteArray &AData)
{
  try {
    LoadFromBytes(AData, QString());
    return false;
  } catch (const EpdfCertificateRequired &) {
    return true;
  } catch (const EpdfPasswordError &) {
    return false;
  }
}

// The order of the steps matters: the cross-references must be known before the encryption
// dictionary can be found, and the security handler must be ready before the catalog is read,
// because objects loaded from then on are decrypted on the way in.
void TpdfDocument::Load(const QString &APassword)
{
  if (FData.size() < 8)
    throw EpdfError(Fmt("Datei ist zu kurz für ein PDF."));
  const int64_t headerLimit = std::min<int64_t>(1024, FData.size());
  const int64_t header = PdfFindBytes(FData, QByteArrayLiteral("%PDF-"), 0, headerLimit);
  if (header < 0)
    throw EpdfError(Fmt("Kein PDF: Dateikopf \"%PDF-\" fehlt."));
  // Nonzero when other bytes precede the header. ReadXrefChain and ParseObjectAt then try an
  // offset a second time with this shift, for files whose offsets count from the header.
  FHeaderOffset = static_cast<int32_t>(header);
  // The three characters after the five of "%PDF-", such as 1.7. Anything not of the form 1.x or
  // 2.x counts as 1.4.
  const QByteArray ver = FData.mid(header + 5, 3);
  if (ver.size() == 3 && (ver[0] == '1' || ver[0] == '2') && ver[1] == '.')
    FVersion = QString::fromLatin1(ver);
  else
    FVersion = QStringLiteral("1.4");

  // A missing startxref, an unreadable section and a trailer without Root all lead to the same
  // place: the repair scan.
  try {
    const int64_t start = FindStartXref();
    if (start < 0)
      throw EpdfError(Fmt("startxref fehlt."));
    ReadXrefChain(start);
    if (!FTrailer->Has("Root"))
      throw EpdfError(Fmt("Trailer ohne /Root."));
  } catch (const EpdfError &) {
    // A repair may already have run inside the chain (an object needed while reading it);
    // its result stands, and the chain's own messages never reach the caller.
    if (!FRepaired)
      Reconstruct();
    else if (!FTrailer->Has("Root"))
      throw EpdfError(Fmt("Kein PDF-Katalog gefunden – Datei ist kein lesbares PDF."));
  }

  if (TpdfObject *enc = FTrailer->Get("Encrypt")) {
    // The number is noted before the dictionary is used: DecryptObject must leave this object
    // alone, and SaveFull must not collect it as an ordinary one.
    if (auto *ref = PdfAs<TpdfRef>(enc))
      FEncryptNum = ref->Num();
    QByteArray id0;
    if (TpdfArray *ids = ResolveArray(FTrailer->Get("ID")); ids && ids->Count() > 0)
      if (auto *s = PdfAs<TpdfString>(Resolve(ids->GetItem(0))))
        id0 = s->Bytes();
    // FSecurity is still null at this point, so the dictionary is loaded as it stands in the file.
    // The handler keeps a pointer to it, which stays valid because loaded objects survive in their
    // slots and Reconstruct retires an old trailer instead of freeing it.
    TpdfDict *encDict = ResolveDict(FTrailer->Get("Encrypt"));
    if (encDict) {
      FSecurity = std::make_unique<TpdfSecurity>(encDict, id0);
      if (!FSecurity->Authenticate(APassword)) {
        if (FSecurity->IsPubSec())
          throw EpdfCertificateRequired(
              Fmt("Das PDF ist mit Zertifikaten verschlüsselt; die passende digitale ID fehlt."));
        throw EpdfPasswordError(Fmt("Das PDF ist kennwortgeschützt; das Kennwort ist falsch oder fehlt."));
      }
      // The repair met the object streams before the password was known: read them again now
      // that they can be decrypted.
      if (FRepaired && !FRepairObjStreams.empty())
        RegisterObjectStreams(FRepairObjStreams);
    }
  }

  // The trailer may name a Root that does not load as a dictionary. The repair gets its chance
  // here, unless it has already run.
  if (!Catalog() && !FRepaired)
    Reconstruct();
  TpdfDict *catalog = Catalog();
  if (!catalog)
    throw EpdfError(Fmt("PDF-Katalog fehlt."));
  // The catalog can raise the version of the header but not lower it: 1.7 replaces 1.4, while 1.3
  // in a 1.4 file is ignored.
  if (auto *v = PdfAs<TpdfName>(catalog->Get("Version")))
    if (v->Value().compare(FVersion) > 0)
      FVersion = v->Value();
}

// Searches from the end, so the last startxref of a file with appended updates counts. The 9 is
// the length of the keyword; the integer behind it is the offset, and -1 stands for a missing
// keyword or number.
int64_t TpdfDocument::FindStartXref() const
{
  const int64_t pos = PdfFindBytesBack(FData, QByteArrayLiteral("startxref"), FData.size() - 9);
  if (pos < 0)
    return -1;
  TpdfLexer lexer(FData, pos + 9);
  const TpdfToken t = lexer.NextToken();
  if (t.Kind == TpdfTokenKind::tkNumber && t.IsInt)
    return t.IntValue;
  return -1;
}

// Walks from the newest section to the oldest along Prev. Slots and trailer keys that are already
// filled are left alone by the readers, so the newest entry wins. An offset met before ends the
// walk quietly, while an unreadable section throws and sends Load to the repair.
void TpdfDocument::ReadXrefChain(int64_t AOffset)
{
  QSet<int64_t> visited;
  bool first = true;
  int sections = 0;
  while (AOffset >= 0 && !visited.contains(AOffset)) {
    if (++sections > kMaxXrefSections)
      throw EpdfError(Fmt("Querverweise an Position %1 nicht lesbar.").arg(AOffset));
    visited.insert(AOffset);
    int64_t prev = -1;
    bool isStream = false;
    bool ok = ReadXrefAt(AOffset, prev, isStream);
    // With 12 bytes in front of the header, a stated offset of 500 is tried at 500 and then at
    // 512.
    if (!ok && FHeaderOffset > 0)
      ok = ReadXrefAt(AOffset + FHeaderOffset, prev, isStream);
    if (!ok)
      throw EpdfError(Fmt("Querverweise an Position %1 nicht lesbar.").arg(AOffset));
    // The first section read is the newest. SaveIncremental points its Prev at this offset and
    // writes the new section in the same form, table or stream.
    if (first) {
      FLastXref = AOffset;
      FLastXrefIsStream = isStream;
      first = false;
    }
    AOffset = prev;
  }
}

// Accepts either a table with its trailer or an indirect object that is a cross-reference stream.
// APrev stays -1 when there is no older section, which ends the chain. False means nothing usable
// was found here; damage inside a section throws instead.
bool TpdfDocument::ReadXrefAt(int64_t AOffset, int64_t &APrev, bool &AIsStream, bool AFromXRefStm)
{
  APrev = -1;
  AIsStream = false;
  if (AOffset < 0 || AOffset >= FData.size())
    return false;
  TpdfLexer lexer(FData, AOffset);
  const TpdfToken t = lexer.PeekToken();
  if (t.IsKeyword("xref")) {
    lexer.NextToken();
    ReadXrefTable(lexer);
    if (!lexer.NextToken().IsKeyword("trailer"))
      return false;
    TpdfParser parser(&lexer);
    TpdfObjectPtr obj = parser.ParseObject();
    auto *trailer = PdfAs<TpdfDict>(obj.get());
    if (!trailer)
      return false;
    // A hybrid file's stream section is read after the table, so the table's entries win.
    // It is followed one level deep only: its own XRefStm is never chased.
    const int64_t xrefStm = trailer->IntValue("XRefStm", -1);
    if (xrefStm > 0 && !AFromXRefStm) {
      int64_t ignoredPrev = -1;
      bool ignoredStream = false;
      ReadXrefAt(xrefStm, ignoredPrev, ignoredStream, true);
    }
    MergeTrailer(trailer);
    APrev = trailer->IntValue("Prev", -1);
    return true;
  }
  if (t.Kind == TpdfTokenKind::tkNumber) {
    TpdfParser parser(&lexer);
    // A Length given as a reference cannot be looked up yet, since the table that locates it is
    // just being read. The answer -1 makes the parser find the end of the stream by itself.
    parser.SetOnResolveLength([](int32_t, int32_t) -> int64_t { return -1; });
    int32_t num = 0, gen = 0;
    TpdfObjectPtr obj = parser.ParseIndirect(num, gen);
    auto *stream = PdfAs<TpdfStream>(obj.get());
    if (stream && stream->Dict()->IsType("XRef")) {
      ReadXrefStream(stream);
      MergeTrailer(stream->Dict());
      APrev = stream->Dict()->IntValue("Prev", -1);
      AIsStream = true;
      return true;
    }
  }
  return false;
}

int64_t TpdfDocument::MaxXrefNumber() const
{
  // Ties the highest accepted number to the file size, so a tiny file cannot demand a huge table:
  // 100,000 bytes allow numbers up to 165,536. The ceiling for large files is 9,999,999.
  return std::min<int64_t>(kScanMaxObjectNumber - 1, kSlotSlack + FData.size());
}

// Reads subsections of the form "start count", each followed by rows of three tokens, until
// something other than a number comes up, normally the trailer keyword. A row whose number is out
// of range is still consumed, so the following rows stay aligned.
void TpdfDocument::ReadXrefTable(TpdfLexer &ALexer)
{
  // Marks the offset index used by ParseWindowEnd as stale on every way out, including the throws
  // that may come after some entries have been stored.
  struct TInvalidate {
    bool &Flag;
    ~TInvalidate() { Flag = false; }
  } invalidate{FSortedValid};
  const int64_t maxNum = MaxXrefNumber();
  while (ALexer.PeekToken().Kind == TpdfTokenKind::tkNumber) {
    const TpdfToken s = ALexer.NextToken();
    const TpdfToken n = ALexer.NextToken();
    if (n.Kind != TpdfTokenKind::tkNumber)
      throw EpdfError(Fmt("Querverweistabelle beschädigt."));
    const int64_t start = s.IsInt ? s.IntValue : RoundEven(s.RealValue);
    const int64_t count = n.IsInt ? n.IntValue : RoundEven(n.RealValue);
    int64_t shift = 0;
    TpdfToken off, gen, type;
    for (int64_t i = 0; i < count; ++i) {
      ALexer.NextToken(off);
      ALexer.NextToken(gen);
      ALexer.NextToken(type);
      if (off.Kind != TpdfTokenKind::tkNumber || gen.Kind != TpdfTokenKind::tkNumber ||
          type.Kind != TpdfTokenKind::tkKeyword)
        throw EpdfError(Fmt("Querverweistabelle beschädigt."));
      const int64_t genValue = gen.IsInt ? gen.IntValue : RoundEven(gen.RealValue);
      // Some writers start the table with "1 N" although the first entry is the free-list head.
      if (start == 1 && i == 0 && type.Text == QLatin1String("f") && genValue == 65535)
        shift = -1;
      // With the shift, a section "1 3" whose first row is the free-list head describes objects 0,
      // 1 and 2 instead of 1, 2 and 3.
      const int64_t num = start + i + shift;
      if (num < 0 || num > maxNum)
        continue;
      EnsureSlot(num);
      TpdfSlot &slot = FSlots[num];
      // Newer sections are read first, so a filled slot stays. This holds for free entries too: an
      // object deleted by a later update does not come back from an older table.
      if (slot.Kind != TpdfXrefKind::xkNone)
        continue;
      if (type.Text == QLatin1String("n")) {
        slot.Kind = TpdfXrefKind::xkInUse;
        slot.Offset = off.IsInt ? off.IntValue : RoundEven(off.RealValue);
      } else {
        slot.Kind = TpdfXrefKind::xkFree;
      }
      slot.Gen = static_cast<int32_t>(genValue);
    }
  }
}

// Unpacks fixed-width binary rows into the slots, under the same rule as ReadXrefTable that the
// first entry for a number stays. Each row has three fields whose byte widths come from W; Index
// says which object numbers the rows describe.
void TpdfDocument::ReadXrefStream(TpdfStream *AStream)
{
  // Decoding may load objects (and so build the offset index) before the entries are in.
  struct TInvalidate {
    bool &Flag;
    ~TInvalidate() { Flag = false; }
  } invalidate{FSortedValid};
  const QByteArray data = PdfDecodeFilterData(AStream, Resolver());
  TpdfDict *dict = AStream->Dict();
  TpdfArray *w = ResolveArray(dict->Get("W"));
  if (!w || w->Count() <= 2)
    throw EpdfError(Fmt("Querverweis-Stream ohne /W."));
  int64_t widths[3];
  for (int i = 0; i < 3; ++i) {
    widths[i] = RoundEven(w->NumberAt(i, 0));
    // Fields wider than eight bytes cannot hold a 64-bit value; such a stream is damaged.
    if (widths[i] < 0 || widths[i] > 8)
      throw EpdfError(Fmt("Querverweis-Stream ohne /W."));
  }
  const int64_t entrySize = widths[0] + widths[1] + widths[2];
  // With three zero widths there is nothing to read, and the division by the row size below would
  // fail.
  if (entrySize <= 0)
    return;

  std::vector<std::pair<int64_t, int64_t>> sections;
  TpdfArray *index = ResolveArray(dict->Get("Index"));
  if (index && index->Count() > 1) {
    // Pairs of first number and count: [0 3 10 2] covers objects 0, 1, 2, 10 and 11. A single
    // number left over at the end is ignored.
    for (int i = 0; i + 1 < index->Count(); i += 2)
      sections.emplace_back(RoundEven(index->NumberAt(i, 0)), RoundEven(index->NumberAt(i + 1, 0)));
  } else {
    // Without an Index the rows count up from object 0. If Size is missing as well, the length of
    // the data decides how many there are.
    sections.emplace_back(0, dict->IntValue("Size", data.size() / entrySize));
  }

  const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
  const int64_t len = data.size();
  const int64_t maxNum = MaxXrefNumber();
  int64_t pos = 0;
  // Big-endian: the bytes 01 2C give 300. A width of 0 reads nothing and gives 0.
  auto field = [&](int64_t AWidth) {
    uint64_t v = 0;
    for (int64_t k = 0; k < AWidth; ++k)
      v = (v << 8) | bytes[pos++];
    return v;
  };
  for (const auto &[start, count] : sections) {
    for (int64_t i = 0; i < count; ++i) {
      // Ends at the first incomplete row and keeps the entries read so far. This also bounds the
      // loop when a section claims far more rows than the data holds.
      if (len - pos < entrySize)
        return;
      // A type field of width 0 means that the rows describe objects in use, type 1.
      const uint64_t type = widths[0] == 0 ? 1 : field(widths[0]);
      const uint64_t f2 = field(widths[1]);
      const uint64_t f3 = field(widths[2]);
      // Checked only after the three fields have been read, so that a skipped row still moves the
      // position forward.
      const int64_t num = start + i;
      if (num < 0 || num > maxNum)
        continue;
      if (type > 2)
        continue;
      EnsureSlot(num);
      TpdfSlot &slot = FSlots[num];
      if (slot.Kind != TpdfXrefKind::xkNone)
        continue;
      switch (type) {
      case 0:
        slot.Kind = TpdfXrefKind::xkFree;
        slot.Gen = static_cast<int32_t>(f3);
        break;
      case 1:
        slot.Kind = TpdfXrefKind::xkInUse;
        slot.Offset = static_cast<int64_t>(f2);
        slot.Gen = static_cast<int32_t>(f3);
        break;
      default:
        // For a compressed object the two numbers mean something else: Offset is the number of the
        // object stream that holds it and Gen its index in that stream. Code that needs a byte
        // position or a generation must look at Kind first.
        slot.Kind = TpdfXrefKind::xkCompressed;
        slot.Offset = static_cast<int64_t>(f2);
        slot.Gen = static_cast<int32_t>(f3);
        break;
      }
    }
  }
}

// Keys already present stay, so the newest trailer wins. Prev and XRefStm describe one section and
// not the document, hence they are left out. The values are cloned because the source dictionary
// belongs to an object freed soon after the call.
void TpdfDocument::MergeTrailer(const TpdfDict *ADict)
{
  for (int i = 0; i < ADict->Count(); ++i) {
    const QString &key = ADict->GetKey(i);
    if (key == QLatin1String("Prev") || key == QLatin1String("XRefStm") || FTrailer->Has(key))
      continue;
    FTrailer->Put(key, ADict->GetValueAt(i)->Clone());
  }
}

// Growing the table may move the slots, so a TpdfSlot reference taken before a call must not be
// used after it. Pointers to the objects stay valid, as the slots own them on the heap. Only a
// negative number gives false.
bool TpdfDocument::EnsureSlot(int64_t ANum)
{
  if (ANum < 0)
    return false;
  const int64_t count = static_cast<int64_t>(FSlots.size());
  if (ANum < count)
    return true;
  // Grows by half plus 16, so that rising numbers do not cause a resize each time: with 100 slots,
  // object 100 leads to 166 slots.
  int64_t grown = std::max(count * 3 / 2 + 16, ANum + 1);
  // Geometric growth must not overshoot the bound for file-driven numbers by much.
  if (ANum <= MaxXrefNumber())
    grown = std::min(grown, std::max(MaxXrefNumber() + 1, ANum + 1));
  FSlots.resize(static_cast<size_t>(grown));
  return true;
}

// The list is short, as GetObject admits at most kMaxLoadingDepth numbers, so a linear search is
// enough.
bool TpdfDocument::IsLoading(int32_t ANum) const
{
  return std::find(FLoading.begin(), FLoading.end(), ANum) != FLoading.end();
}

// Loads an object on first use. The slot owns the result and the caller only borrows it. Null
// stands for an unknown, free, deleted or unreadable object, and for one that is being loaded
// right now. The loop exists for a single second attempt after a repair has rebuilt the slots.
TpdfObject *TpdfDocument::GetObject(int32_t ANum)
{
  for (;;) {
    if (ANum <= 0 || ANum >= static_cast<int64_t>(FSlots.size()))
      return nullptr;
    {
      TpdfSlot &slot = FSlots[ANum];
      if (slot.Deleted)
        return nullptr;
      // A slot marked as loaded but without an object records a failed attempt, which is not
      // repeated.
      if (slot.Loaded || slot.Obj)
        return slot.Obj.get();
      if (slot.Kind != TpdfXrefKind::xkInUse && slot.Kind != TpdfXrefKind::xkCompressed)
        return nullptr;
    }
    // Breaks circles such as a stream whose Length refers to the stream itself.
    if (IsLoading(ANum))
      return nullptr;
    // A chain of objects whose loading needs further objects (Length, object streams) must end.
    if (static_cast<int>(FLoading.size()) >= kMaxLoadingDepth)
      return nullptr;

    // Copied out of the slot because parsing may load further objects or start a repair, and
    // either can replace the slot's contents or move the table.
    const TpdfXrefKind kind = FSlots[ANum].Kind;
    const int64_t offset = FSlots[ANum].Offset;
    const int32_t gen = FSlots[ANum].Gen;
    FLoading.push_back(ANum);
    // Takes the number off the loading list when the block ends, by return or by exception. A
    // number left behind would make GetObject answer null for that object from then on.
    struct TPop {
      std::vector<int32_t> &L;
      int32_t N;
      ~TPop()
      {
        auto it = std::find(L.begin(), L.end(), N);
        if (it != L.end())
          L.erase(it);
      }
    };

    if (kind == TpdfXrefKind::xkInUse) {
      // The repair runs while this number is still on the loading list, so it cannot enter the
      // same load again. The retry waits until the number has been removed, then reads the new
      // offset. FRepaired is set by then, so a second failure is recorded instead of repaired.
      bool retry = false;
      {
        TPop pop{FLoading, ANum};
        TpdfObjectPtr obj;
        if (ParseObjectAt(ANum, offset, obj)) {
          DecryptObject(obj.get(), ANum, gen);
          SetLoaded(ANum, std::move(obj));
        } else if (!FRepaired) {
          Reconstruct();
          retry = true;
        } else {
          FWarnings << Fmt("Objekt %1 nicht lesbar.").arg(ANum);
          SetLoaded(ANum, nullptr);
        }
      }
      if (retry)
        continue;
      // Looked up afresh, since loading may have moved the table.
      return ANum < static_cast<int64_t>(FSlots.size()) ? FSlots[ANum].Obj.get() : nullptr;
    }

    {
      TPop pop{FLoading, ANum};
      // Loading one member loads its whole object stream, so its neighbours are ready without
      // decoding again. The clamp keeps a 64-bit value from the file from wrapping into the number
      // of some other object.
      LoadObjectStream(static_cast<int32_t>(std::clamp<int64_t>(offset, -1, std::numeric_limits<int32_t>::max())));
      // The stream did not deliver this member. Marking it as loaded and null avoids decoding the
      // stream again for each request.
      if (ANum < static_cast<int64_t>(FSlots.size()) && !FSlots[ANum].Loaded && !FSlots[ANum].Obj)
        SetLoaded(ANum, nullptr);
    }
    return ANum < static_cast<int64_t>(FSlots.size()) ? FSlots[ANum].Obj.get() : nullptr;
  }
}

// Tries the stated offset first and then the one shifted by the header position. AObject is set
// only on success.
bool TpdfDocument::ParseObjectAt(int32_t ANum, int64_t AOffset, TpdfObjectPtr &AObject)
{
  if (TryAt(ANum, AOffset, AObject))
    return true;
  if (FHeaderOffset >= 1)
    return TryAt(ANum, AOffset + FHeaderOffset, AObject);
  return false;
}

// Tests for "number generation obj" on the plain bytes, without a parser: "12 0 obj" passes, while
// "12 0obj" fails because white space is required after both numbers.
bool TpdfDocument::LooksLikeHeader(int64_t APos) const
{
  const auto *b = reinterpret_cast<const uint8_t *>(FData.constData());
  const int64_t len = FData.size();
  int64_t p = APos;
  for (int part = 0; part < 2; ++part) {
    const int64_t digits = p;
    while (p < len && b[p] >= '0' && b[p] <= '9')
      ++p;
    if (p == digits)
      return false;
    const int64_t white = p;
    while (p < len && IsWhiteByte(b[p]))
      ++p;
    if (p == white)
      return false;
  }
  return p + 3 <= len && b[p] == 'o' && b[p + 1] == 'b' && b[p + 2] == 'j';
}

// Gives the start of the next known object behind AStart, or -1 for no limit. The sorted list of
// offsets is built on demand and kept until FSortedValid is cleared, which code that changes
// offsets has to do.
int64_t TpdfDocument::ParseWindowEnd(int64_t AStart)
{
  if (!FSortedValid) {
    FSortedOffsets.clear();
    for (size_t i = 1; i < FSlots.size(); ++i)
      if (FSlots[i].Kind == TpdfXrefKind::xkInUse && FSlots[i].Offset > 0 &&
          FSlots[i].Offset < FData.size())
        FSortedOffsets.push_back(FSlots[i].Offset);
    std::sort(FSortedOffsets.begin(), FSortedOffsets.end());
    FSortedOffsets.erase(std::unique(FSortedOffsets.begin(), FSortedOffsets.end()), FSortedOffsets.end());
    FSortedValid = true;
  }
  // With offsets 100, 400 and 900 and a start of 400 this finds 900. The position counts only if
  // an object header stands there; otherwise a wrong table entry would cut a good object short.
  auto it = std::upper_bound(FSortedOffsets.begin(), FSortedOffsets.end(), AStart);
  if (it == FSortedOffsets.end() || !LooksLikeHeader(*it))
    return -1;
  return *it;
}

// Parses the object at one position. A parse error becomes false, so that the caller can try
// another offset or the repair.
bool TpdfDocument::TryAt(int32_t ANum, int64_t AStart, TpdfObjectPtr &AObject)
{
  if (AStart < 0 || AStart >= FData.size())
    return false;
  // The object ends before the next object of the table at the latest: parsing within that window
  // keeps a file full of unterminated strings or streams from costing the whole file per object.
  const int64_t end = ParseWindowEnd(AStart);
  // The view shares the bytes of FData without copying. It begins at byte 0 of the file and is cut
  // only at the end, so file offsets can be used in it unchanged.
  const QByteArray view = end > AStart ? QByteArray::fromRawData(FData.constData(), end) : FData;
  TpdfParser parser(view, AStart);
  parser.SetOnResolveLength([this](int32_t ANum, int32_t AGen) { return ResolveLength(ANum, AGen); });
  int32_t num = 0, gen = 0;
  TpdfObjectPtr obj;
  try {
    obj = parser.ParseIndirect(num, gen);
  } catch (const EpdfError &) {
    return false;
  }
  // An offset that leads to a different object is as bad as one that leads nowhere. A negative
  // ANum accepts whatever number is found; the generation is not compared.
  if (ANum >= 0 && num != ANum)
    return false;
  AObject = std::move(obj);
  return true;
}

int64_t TpdfDocument::ResolveLength(int32_t ANum, int32_t AGen)
{
  // The parser asks from deep inside a possibly deeply nested object; loading further objects
  // from there multiplies the stack, so only shallow loads look the length up. Deeper ones let
  // the parser find the end of the stream itself.
  if (IsLoading(ANum) || static_cast<int>(FLoading.size()) >= kMaxLengthLoadingDepth)
    return -1;
  // A length that is a number but not an integer counts as 0. A missing object or one of another
  // kind gives -1, meaning unknown.
  if (auto *n = PdfAs<TpdfNumber>(GetObject(ANum)))
    return n->IsInt() ? n->IntValue() : 0;
  return -1;
}

// Installs the members of an object stream that the table assigns to it. The stream begins with N
// pairs of object number and offset, the offsets counting from First: "11 0 12 25 " with First 11
// puts object 11 at byte 11 and object 12 at byte 36. Members are not decrypted one by one,
// because GetObject has already decrypted the stream as a whole.
void TpdfDocument::LoadObjectStream(int32_t AStreamNum)
{
  auto *stream = PdfAs<TpdfStream>(GetObject(AStreamNum));
  if (!stream)
    return;
  QByteArray data;
  try {
    data = PdfDecodeFilterData(stream, Resolver());
  } catch (const EpdfError &) {
    return; // an object stream that cannot be decoded (say, over the size limit) holds nothing readable
  }
  const int64_t n = stream->Dict()->IntValue("N", 0);
  const int64_t first = stream->Dict()->IntValue("First", 0);
  // Clamped so that the header parser stays inside the data even if First is negative or too
  // large.
  const int64_t headerEnd = std::clamp<int64_t>(first, 0, data.size());

  std::vector<std::pair<int64_t, int64_t>> entries;
  {
    TpdfParser header(data, 0, headerEnd);
    // N sizes nothing up front: the header itself limits how many pairs there can be.
    for (int64_t i = 0; i < n && !header.Lexer()->AtEnd(); ++i) {
      TpdfObjectPtr a = header.ParseObject();
      TpdfObjectPtr b = header.ParseObject();
      auto *na = PdfAs<TpdfNumber>(a.get());
      auto *nb = PdfAs<TpdfNumber>(b.get());
      if (na && nb)
        entries.emplace_back(RoundEven(na->Value()), RoundEven(nb->Value()));
      else
        entries.emplace_back(-1, 0);
    }
  }
  // Members do not overlap: each is parsed only up to the next member's start.
  std::vector<int64_t> starts;
  for (const auto &e : entries)
    starts.push_back(e.second);
  std::sort(starts.begin(), starts.end());
  for (const auto &[m, rel] : entries) {
    if (m <= 0 || m >= static_cast<int64_t>(FSlots.size()))
      continue;
    const TpdfSlot &slot = FSlots[m];
    // The table decides who owns a number. A member that a later update moved elsewhere is passed
    // over, as is one that is already loaded and may have been changed in memory.
    if (slot.Kind != TpdfXrefKind::xkCompressed || slot.Offset != AStreamNum || slot.Loaded || slot.Obj)
      continue;
    const int64_t at = first + rel;
    if (rel < 0 || at < 0 || at >= data.size())
      continue;
    // With starts 0 and 25, the member at 0 ends before First + 25. The last member has no
    // successor, and -1 leaves it without a limit.
    auto next = std::upper_bound(starts.begin(), starts.end(), rel);
    const int64_t limit = next == starts.end() ? -1 : first + *next;
    TpdfObjectPtr obj;
    try {
      TpdfParser parser(data, at, limit);
      obj = parser.ParseObject();
    } catch (const EpdfError &) {
      obj.reset();
    }
    // A member that failed to parse is stored as null, so it counts as read and unreadable.
    SetLoaded(static_cast<int32_t>(m), std::move(obj));
  }
}

namespace {

// Decrypts the strings and the stream data inside one indirect object, in place. ANum and AGen
// stay the same at all depths, because the key belongs to the enclosing numbered object.
// References are not followed; their targets are decrypted when they are loaded themselves.
void DecryptRec(TpdfSecurity *ASec, TpdfObject *AObject, int32_t ANum, int32_t AGen, int ADepth)
{
  if (!AObject || ADepth > kMaxDirectDepth)
    return;
  switch (AObject->Kind()) {
  case TpdfObjectKind::okString: {
    auto *s = static_cast<TpdfString *>(AObject);
    s->SetBytes(ASec->DecryptString(s->Bytes(), ANum, AGen));
    break;
  }
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(AObject);
    for (int i = 0; i < a->Count(); ++i)
      DecryptRec(ASec, a->GetItem(i), ANum, AGen, ADepth + 1);
    break;
  }
  case TpdfObjectKind::okDict: {
    auto *d = static_cast<TpdfDict *>(AObject);
    // A dictionary with both entries is taken for a signature. Its Contents value is stored
    // unencrypted, so decrypting it would destroy the signature.
    const bool signature = d->Has("ByteRange") && d->Has("Contents");
    for (int i = 0; i < d->Count(); ++i) {
      if (signature && d->GetKey(i) == QLatin1String("Contents"))
        continue;
      DecryptRec(ASec, d->GetValueAt(i), ANum, AGen, ADepth + 1);
    }
    break;
  }
  case TpdfObjectKind::okStream: {
    auto *s = static_cast<TpdfStream *>(AObject);
    TpdfDict *d = s->Dict();
    // Cross-reference streams are not encrypted, since a reader needs them before it has a key.
    if (d->IsType("XRef"))
      return;
    DecryptRec(ASec, d, ANum, AGen, ADepth + 1);
    bool crypt = false;
    TpdfObject *filter = d->Get("Filter");
    if (auto *name = PdfAs<TpdfName>(filter))
      crypt = name->Value() == QLatin1String("Crypt");
    else if (auto *arr = PdfAs<TpdfArray>(filter); arr && arr->Count() > 0)
      if (auto *firstName = PdfAs<TpdfName>(arr->GetItem(0)))
        crypt = firstName->Value() == QLatin1String("Crypt");
    // The strings of the dictionary have been handled above; this is about the data. It stays as
    // read when Crypt is the first filter, or for metadata that the handler declares unencrypted.
    if (crypt || (d->IsType("Metadata") && !ASec->EncryptMetadata()))
      return;
    s->SetData(ASec->DecryptStream(s->Data(), ANum, AGen));
    break;
  }
  default:
    break;
  }
}

} // namespace

// Does nothing for the encryption dictionary itself: its strings are the input for the key and
// stand in the file unencrypted.
void TpdfDocument::DecryptObject(TpdfObject *AObject, int32_t ANum, int32_t AGen)
{
  if (!FSecurity || ANum == FEncryptNum)
    return;
  DecryptRec(FSecurity.get(), AObject, ANum, AGen, 0);
}

// The fingerprint covers the decrypted file syntax of the object. The source form and the form in
// memory are therefore compared on equal terms, and a difference means the content was changed.
QByteArray TpdfDocument::ObjectHash(const TpdfObject *AObject) { return PdfMd5(Serialize(AObject)); }

// Records the result of a load, with null for an unreadable object. HashPending says that the
// fingerprint of the file's version is still to be computed.
void TpdfDocument::SetLoaded(int32_t ANum, TpdfObjectPtr AObject)
{
  if (ANum < 0 || ANum >= static_cast<int64_t>(FSlots.size()))
    return;
  TpdfSlot &slot = FSlots[ANum];
  // Serializing every object at load time costs as much as the load itself on image-heavy files;
  // only incremental saves and ReplaceObject need the fingerprint, so it waits for them.
  slot.Hash.clear();
  slot.HashPending = AObject != nullptr;
  slot.Obj = std::move(AObject);
  slot.Loaded = true;
}

// Reads a new copy of an object from the file without touching its slot. EnsureHash needs this
// because the object in the slot may have been changed already, and the fingerprint must describe
// the original. The caller owns the copy.
TpdfObjectPtr TpdfDocument::ReadSourceObject(int32_t ANum)
{
  if (ANum <= 0 || ANum >= static_cast<int64_t>(FSlots.size()))
    return nullptr;
  const TpdfXrefKind kind = FSlots[ANum].Kind;
  const int64_t offset = FSlots[ANum].Offset;
  const int32_t gen = FSlots[ANum].Gen;
  if (kind == TpdfXrefKind::xkInUse) {
    TpdfObjectPtr obj;
    if (!ParseObjectAt(ANum, offset, obj))
      return nullptr;
    DecryptObject(obj.get(), ANum, gen);
    return obj;
  }
  // The object stream must itself be an ordinary object in the file, as object streams cannot be
  // nested.
  if (kind != TpdfXrefKind::xkCompressed || offset <= 0 || offset >= static_cast<int64_t>(FSlots.size()) ||
      FSlots[offset].Kind != TpdfXrefKind::xkInUse)
    return nullptr;
  const auto streamNum = static_cast<int32_t>(offset);
  const int64_t streamOffset = FSlots[streamNum].Offset;
  const int32_t streamGen = FSlots[streamNum].Gen;
  TpdfObjectPtr holder;
  // Parsed again from the file instead of taken from its slot, for the same reason: the loaded
  // stream might have been replaced.
  if (!ParseObjectAt(streamNum, streamOffset, holder))
    return nullptr;
  DecryptObject(holder.get(), streamNum, streamGen);
  auto *stream = PdfAs<TpdfStream>(holder.get());
  if (!stream)
    return nullptr;
  QByteArray data;
  try {
    data = PdfDecodeFilterData(stream, Resolver());
  } catch (const EpdfError &) {
    return nullptr;
  }
  const int64_t n = stream->Dict()->IntValue("N", 0);
  const int64_t first = stream->Dict()->IntValue("First", 0);
  std::vector<std::pair<int64_t, int64_t>> entries;
  {
    TpdfParser header(data, 0, std::clamp<int64_t>(first, 0, data.size()));
    for (int64_t i = 0; i < n && !header.Lexer()->AtEnd(); ++i) {
      TpdfObjectPtr a = header.ParseObject();
      TpdfObjectPtr b = header.ParseObject();
      auto *na = PdfAs<TpdfNumber>(a.get());
      auto *nb = PdfAs<TpdfNumber>(b.get());
      entries.emplace_back(na && nb ? RoundEven(na->Value()) : -1, nb ? RoundEven(nb->Value()) : 0);
    }
  }
  std::vector<int64_t> starts;
  for (const auto &e : entries)
    starts.push_back(e.second);
  std::sort(starts.begin(), starts.end());
  for (const auto &[m, rel] : entries) {
    // The first pair with the number counts, as in LoadObjectStream, which skips a member once its
    // slot is loaded.
    if (m != ANum)
      continue;
    const int64_t at = first + rel;
    if (rel < 0 || at < 0 || at >= data.size())
      return nullptr;
    auto next = std::upper_bound(starts.begin(), starts.end(), rel);
    const int64_t limit = next == starts.end() ? -1 : first + *next;
    try {
      TpdfParser parser(data, at, limit);
      return parser.ParseObject();
    } catch (const EpdfError &) {
      return nullptr;
    }
  }
  return nullptr;
}

void TpdfDocument::EnsureHash(int32_t ANum)
{
  if (ANum <= 0 || ANum >= static_cast<int64_t>(FSlots.size()) || !FSlots[ANum].HashPending)
    return;
  // Cleared before reading, so an unreadable source is tried once only. The hash then stays empty,
  // and SaveIncremental treats the object as changed and writes it.
  FSlots[ANum].HashPending = false;
  TpdfObjectPtr source = ReadSourceObject(ANum);
  // A repair may have grown the table meanwhile: index again.
  if (ANum < static_cast<int64_t>(FSlots.size()))
    FSlots[ANum].Hash = source ? ObjectHash(source.get()) : QByteArray();
}

// Rebuilds the table from the bytes alone, in this order: set aside the objects in use, scan for
// object headers, put the kept objects back, look for a trailer, then register the members of
// object streams. If no Root turns up, the objects are searched for a catalog, and without one the
// repair throws.
void TpdfDocument::Reconstruct()
{
  // Set first, because the repair loads objects itself. A failure in there must not start a second
  // repair.
  FRepaired = true;
  FWarnings << Fmt("Querverweise beschädigt: Datei wurde neu eingelesen (Reparatur).");

  // Objects already handed out (loaded, added, changed or deleted by the program) stay in
  // their slots: callers may still hold them, and the program's changes must not be lost.
  // Everything else is rebuilt from the file.
  std::vector<std::pair<size_t, TpdfSlot>> kept;
  for (size_t i = 1; i < FSlots.size(); ++i) {
    TpdfSlot &slot = FSlots[i];
    // Deletions are kept as well. Slots that are marked as loaded but hold null are reset, so an
    // object that could not be read before gets another chance with its new offset.
    if (slot.Loaded && (slot.Obj || slot.Deleted))
      kept.emplace_back(i, std::move(slot));
    slot = TpdfSlot();
  }
  FSlots[0] = TpdfSlot();
  FSortedValid = false;
  // Retired, not freed: pointers into the old trailer may still be in use, for instance by the
  // security handler when the encryption dictionary stands directly in it.
  FRetired.push_back(std::move(FTrailer));
  FTrailer = std::make_unique<TpdfDict>();

  // Object scan: "<num> <gen> obj" anywhere in the file, the last definition wins.
  const auto *bytes = reinterpret_cast<const uint8_t *>(FData.constData());
  const int64_t len = FData.size();
  const int64_t maxNum = MaxXrefNumber();
  auto isDelim = [](uint8_t c) { return TpdfLexer::IsDelimiter(c); };
  // Looks for "obj" and then reads backwards over the generation and the number. The "obj" inside
  // "endobj" is found too, but a letter stands before it instead of a digit, so it is dropped.
  for (int64_t p = FData.indexOf("obj", 0); p >= 0; p = FData.indexOf("obj", p + 3)) {
    // The keyword must end here: "obj<<" is accepted and "objx" is not.
    if (p + 3 < len && !IsWhiteByte(bytes[p + 3]) && !isDelim(bytes[p + 3]))
      continue;
    int64_t q = p - 1;
    while (q >= 0 && IsWhiteByte(bytes[q]))
      --q;
    const int64_t genEnd = q;
    while (q >= 0 && bytes[q] >= '0' && bytes[q] <= '9')
      --q;
    if (q == genEnd || q < 0)
      continue;
    const int64_t genStart = q + 1;
    // At least one white byte has to separate the number from the generation; otherwise the digits
    // are not a header.
    if (!IsWhiteByte(bytes[q]))
      continue;
    while (q >= 0 && IsWhiteByte(bytes[q]))
      --q;
    const int64_t numEnd = q;
    while (q >= 0 && bytes[q] >= '0' && bytes[q] <= '9')
      --q;
    // No separator is required before the number, so "endobj12 0 obj" still yields object 12.
    if (q == numEnd)
      continue;
    const int64_t numStart = q + 1;
    bool okNum = false, okGen = false;
    // Digit runs longer than 18 digits overflow and count as -1.
    int64_t num = numEnd - numStart + 1 <= 18 ? FData.mid(numStart, numEnd - numStart + 1).toLongLong(&okNum) : -1;
    int64_t gen = genEnd - genStart + 1 <= 18 ? FData.mid(genStart, genEnd - genStart + 1).toLongLong(&okGen) : -1;
    if (!okNum)
      num = -1;
    if (!okGen)
      gen = -1;
    // Generation 65535 is reserved for the head of the free list, hence the limit of 65534. The
    // number is bounded as in the cross-reference readers.
    if (num <= 0 || num >= kScanMaxObjectNumber || num > maxNum || gen < 0 || gen > 65534)
      continue;
    EnsureSlot(num);
    TpdfSlot &slot = FSlots[num];
    slot.Kind = TpdfXrefKind::xkInUse;
    slot.Offset = numStart;
    slot.Gen = static_cast<int32_t>(gen);
  }
  for (auto &[i, slot] : kept) {
    EnsureSlot(static_cast<int64_t>(i));
    TpdfSlot &target = FSlots[i];
    if (target.Kind == TpdfXrefKind::xkInUse) {
      // The file's own position of the object is the truth for later saves.
      slot.Kind = target.Kind;
      slot.Offset = target.Offset;
      slot.Gen = target.Gen;
    }
    // A kept object that the scan did not find, such as one added in memory, returns with its old
    // entry.
    target = std::move(slot);
  }
  kept.clear();
  FSortedValid = false;

  // Trailers, newest first, until one names the catalog.
  int64_t t = PdfFindBytesBack(FData, QByteArrayLiteral("trailer"), len - 7);
  // MergeTrailer leaves existing keys alone, so going backwards lets the newest trailer win. The 7
  // is the length of the keyword.
  for (int tries = 0; t >= 0 && tries < kMaxTrailerTries && !FTrailer->Has("Root"); ++tries) {
    const QByteArray view =
        QByteArray::fromRawData(FData.constData(), std::min<int64_t>(FData.size(), t + 7 + kTrailerWindow));
    TpdfParser parser(view, t + 7);
    TpdfObjectPtr obj = parser.ParseObject();
    if (auto *d = PdfAs<TpdfDict>(obj.get()))
      MergeTrailer(d);
    t = t > 0 ? PdfFindBytesBack(FData, QByteArrayLiteral("trailer"), t - 1) : -1;
  }

  // Object streams and cross-reference streams among the scanned objects.
  std::vector<int32_t> objStreams;
  for (size_t i = 1; i < FSlots.size(); ++i) {
    if (FSlots[i].Kind != TpdfXrefKind::xkInUse)
      continue;
    const auto num = static_cast<int32_t>(i);
    TpdfObjectPtr parsed;
    // An object kept in its slot is used as it is. Others are parsed just to look at their type
    // and not stored, so GetObject will still load and decrypt them properly later.
    TpdfObject *obj = FSlots[i].Obj.get();
    if (!obj) {
      if (FSlots[i].Loaded || !ParseObjectAt(num, FSlots[i].Offset, parsed))
        continue;
      obj = parsed.get();
    }
    auto *s = PdfAs<TpdfStream>(obj);
    if (!s)
      continue;
    if (s->Dict()->IsType("ObjStm"))
      objStreams.push_back(num);
    else if (s->Dict()->IsType("XRef") && !FTrailer->Has("Root"))
      MergeTrailer(s->Dict());
  }
  // Remembered for Load, which registers these streams again once the password is known; encrypted
  // ones could not be decoded until then.
  FRepairObjStreams = objStreams;
  RegisterObjectStreams(objStreams);

  // Last resort: load one object after another until one of type Catalog appears.
  if (!FTrailer->Has("Root")) {
    for (size_t i = 1; i < FSlots.size(); ++i) {
      const TpdfXrefKind kind = FSlots[i].Kind;
      if (kind != TpdfXrefKind::xkInUse && kind != TpdfXrefKind::xkCompressed)
        continue;
      auto *d = PdfAs<TpdfDict>(GetObject(static_cast<int32_t>(i)));
      if (d && d->IsType("Catalog")) {
        FTrailer->PutRef("Root", static_cast<int32_t>(i), FSlots[i].Gen);
        break;
      }
    }
  }
  if (!FTrailer->Has("Root"))
    throw EpdfError(Fmt("Kein PDF-Katalog gefunden – Datei ist kein lesbares PDF."));
  FTrailer->PutInt("Size", static_cast<int64_t>(FSlots.size()));
}

// Enters the members of object streams into the table without parsing them. A stream that cannot
// be parsed or decoded is skipped, which during a repair before authentication is the expected
// fate of an encrypted one.
void TpdfDocument::RegisterObjectStreams(const std::vector<int32_t> &AStreams)
{
  const int64_t maxNum = MaxXrefNumber();
  for (const int32_t num : AStreams) {
    if (num >= static_cast<int64_t>(FSlots.size()))
      continue;
    TpdfObjectPtr parsed;
    TpdfStream *stream = PdfAs<TpdfStream>(FSlots[num].Obj.get());
    if (!stream) {
      if (!ParseObjectAt(num, FSlots[num].Offset, parsed))
        continue;
      stream = PdfAs<TpdfStream>(parsed.get());
      if (!stream)
        continue;
      // A freshly parsed stream is still encrypted. One taken from its slot skips this step, as
      // decrypting twice would ruin it.
      if (FSecurity)
        stream->SetData(FSecurity->DecryptStream(stream->Data(), num, FSlots[num].Gen));
    }
    QByteArray data;
    try {
      data = PdfDecodeFilterData(stream, Resolver());
    } catch (const EpdfError &) {
      continue;
    }
    const int64_t n = stream->Dict()->IntValue("N", 0);
    const int64_t first = std::clamp<int64_t>(stream->Dict()->IntValue("First", 0), 0, data.size());
    TpdfParser header(data, 0, first);
    for (int64_t k = 0; k < n && !header.Lexer()->AtEnd(); ++k) {
      TpdfObjectPtr a = header.ParseObject();
      TpdfObjectPtr b = header.ParseObject();
      auto *na = PdfAs<TpdfNumber>(a.get());
      if (!na || !PdfAs<TpdfNumber>(b.get()))
        continue;
      const int64_t m = RoundEven(na->Value());
      if (m <= 0 || m >= kScanMaxObjectNumber || m > maxNum)
        continue;
      EnsureSlot(m);
      TpdfSlot &slot = FSlots[m];
      // An entry is made only where none exists: a number found by the scan, or in an earlier
      // stream of the list, stays as it is. Offset and Gen take the stream number and the index,
      // as for compressed entries in ReadXrefStream.
      if (slot.Kind == TpdfXrefKind::xkNone) {
        slot.Kind = TpdfXrefKind::xkCompressed;
        slot.Offset = num;
        slot.Gen = static_cast<int32_t>(k);
      }
    }
  }

}

// ============================================================================================
// Resolving and the object table
// ============================================================================================

TpdfObject *TpdfDocument::Resolve(TpdfObject *AObject)
{
  TpdfObject *cur = AObject;
  // Follows references by object number alone; the generation is not checked. A direct object
  // comes back unchanged, and the result still belongs to its owner.
  for (int follows = 0; cur && cur->Kind() == TpdfObjectKind::okRef; ++follows) {
    if (follows >= kMaxResolveChain)
      return nullptr;
    cur = GetObject(static_cast<TpdfRef *>(cur)->Num());
  }
  return cur;
}

// A stream answers with its dictionary, so callers that need a plain dictionary object must check
// that themselves, as FlattenPageTree does with SlotHolds.
TpdfDict *TpdfDocument::ResolveDict(TpdfObject *AObject)
{
  TpdfObject *o = Resolve(AObject);
  if (auto *d = PdfAs<TpdfDict>(o))
    return d;
  if (auto *s = PdfAs<TpdfStream>(o))
    return s->Dict();
  return nullptr;
}

TpdfArray *TpdfDocument::ResolveArray(TpdfObject *AObject) { return PdfAs<TpdfArray>(Resolve(AObject)); }

TpdfStream *TpdfDocument::ResolveStream(TpdfObject *AObject) { return PdfAs<TpdfStream>(Resolve(AObject)); }

// The default covers a missing value and one of the wrong kind alike.
double TpdfDocument::ResolveNumber(TpdfObject *AObject, double ADefault)
{
  auto *n = PdfAs<TpdfNumber>(Resolve(AObject));
  return n ? n->Value() : ADefault;
}

QString TpdfDocument::ResolveName(TpdfObject *AObject, const QString &ADefault)
{
  auto *n = PdfAs<TpdfName>(Resolve(AObject));
  return n ? n->Value() : ADefault;
}

TpdfObject *TpdfDocument::DictGet(TpdfDict *ADict, const QString &AKey)
{
  if (!ADict)
    return nullptr;
  TpdfObject *v = ADict->Get(AKey);
  return v ? Resolve(v) : nullptr;
}

TpdfDict *TpdfDocument::DictDict(TpdfDict *ADict, const QString &AKey)
{
  return ADict ? ResolveDict(ADict->Get(AKey)) : nullptr;
}

TpdfArray *TpdfDocument::DictArray(TpdfDict *ADict, const QString &AKey)
{
  return ADict ? ResolveArray(ADict->Get(AKey)) : nullptr;
}

// The function holds a plain pointer to this document and must not be used after the document is
// gone.
TpdfResolveFunc TpdfDocument::Resolver()
{
  return [this](TpdfObject *AObject) { return Resolve(AObject); };
}

// Looked up on each call instead of being cached, because a repair or ReplaceObject may put
// another dictionary in its place.
TpdfDict *TpdfDocument::Catalog() { return ResolveDict(FTrailer->Get("Root")); }

TpdfDict *TpdfDocument::InfoDict(bool ACreate)
{
  TpdfDict *info = ResolveDict(FTrailer->Get("Info"));
  if (!info && ACreate) {
    auto d = std::make_unique<TpdfDict>();
    // The pointer stays usable after the move below, since only the ownership passes to the slot.
    info = d.get();
    const int32_t num = AddObject(std::move(d));
    FTrailer->PutRef("Info", num, 0);
  }
  return info;
}

// New objects are put at the end of the table, and free numbers are not reused. The hash stays
// empty, which makes SaveIncremental write the object. As with EnsureSlot, slot references do not
// survive the call, while object pointers do.
int32_t TpdfDocument::AddObject(TpdfObjectPtr AObject)
{
  if (FSlots.empty())
    FSlots.resize(1);
  const auto num = static_cast<int32_t>(FSlots.size());
  TpdfSlot slot;
  slot.Kind = TpdfXrefKind::xkInUse;
  slot.Obj = std::move(AObject);
  slot.Loaded = true;
  FSlots.push_back(std::move(slot));
  return num;
}

std::unique_ptr<TpdfRef> TpdfDocument::AddRef(TpdfObjectPtr AObject)
{
  return std::make_unique<TpdfRef>(AddObject(std::move(AObject)), 0);
}

// Deliberately broad: an array counts because a Kids list may be an object of its own. A wrong yes
// costs just a new walk through the tree, while a wrong no would leave pages pointing at freed
// dictionaries.
bool TpdfDocument::MayBelongToPageTree(const TpdfObject *AObject)
{
  if (!AObject)
    return false;
  if (AObject->Kind() == TpdfObjectKind::okArray)
    return true;
  if (auto *d = PdfAs<TpdfDict>(AObject))
    return d->IsType("Page") || d->IsType("Pages") || d->IsType("Catalog") || d->Has("Kids");
  return false;
}

void TpdfDocument::ReplaceObject(int32_t ANum, TpdfObjectPtr AObject)
{
  TpdfObject *raw = AObject.release();
  ReplaceObject(ANum, raw);
}

// AObject is either new, and then the slot takes ownership, or the very object the slot already
// holds, after a change in place. The second case must not delete it, which is what the comparison
// near the end is for.
void TpdfDocument::ReplaceObject(int32_t ANum, TpdfObject *AObject)
{
  TpdfObjectPtr incoming(AObject);
  if (ANum <= 0)
    throw EpdfError(Fmt("Ungültige Objektnummer %1.").arg(ANum));
  // Asked before GetObject, which may load the object and so change the answer.
  const bool wasLoaded = ANum < static_cast<int64_t>(FSlots.size()) && FSlots[ANum].Loaded;
  TpdfObject *old = GetObject(ANum);
  if (ANum >= static_cast<int64_t>(FSlots.size()))
    FSlots.resize(static_cast<size_t>(ANum) + 1);
  // The fingerprint of the loaded form: an object loaded just now is still that form, an older one
  // may have been changed in memory and is read again from the file.
  if (FSlots[ANum].HashPending) {
    if (!wasLoaded && old) {
      FSlots[ANum].Hash = ObjectHash(old);
      FSlots[ANum].HashPending = false;
    } else {
      EnsureHash(ANum);
    }
  }
  // The list has to go before the old object is freed, because pages keep plain pointers to their
  // dictionaries. The loop finds pages by number and by pointer, so a page dictionary without a
  // Type is caught as well.
  bool invalidate = MayBelongToPageTree(old) || MayBelongToPageTree(AObject);
  for (const auto &p : FPages)
    if (p->Num() == ANum || (old && p->Dict() == old))
      invalidate = true;
  if (invalidate)
    InvalidatePages();
  TpdfSlot &slot = FSlots[ANum];
  if (slot.Obj.get() == AObject)
    (void)incoming.release(); // the slot already owns it
  else
    slot.Obj = std::move(incoming);
  slot.Loaded = true;
  slot.Deleted = false;
  // A compressed slot keeps its kind. Its Gen is an index and not a generation, and
  // SaveIncremental relies on the kind to write such an object with generation 0.
  if (slot.Kind == TpdfXrefKind::xkNone || slot.Kind == TpdfXrefKind::xkFree)
    slot.Kind = TpdfXrefKind::xkInUse;
}

void TpdfDocument::DeleteObject(int32_t ANum)
{
  if (ANum <= 0 || ANum >= static_cast<int64_t>(FSlots.size()))
    return;
  TpdfObject *old = GetObject(ANum);
  // Pages keep pointers into the tree: a list that may point at the freed object goes first.
  bool invalidate = MayBelongToPageTree(old);
  for (const auto &p : FPages)
    if (p->Num() == ANum || (old && p->Dict() == old))
      invalidate = true;
  if (invalidate)
    InvalidatePages();
  // The slot stays behind as a marker. Deleted makes GetObject answer null, Loaded makes
  // SaveIncremental look at the slot, and the unchanged Kind tells it that the file needs a free
  // entry.
  TpdfSlot &slot = FSlots[ANum];
  slot.Obj.reset();
  slot.Deleted = true;
  slot.Loaded = true;
}

// Compares addresses, not contents: it tells whether this very dictionary is the numbered object,
// rather than something nested in another one or reached through a further reference.
bool TpdfDocument::SlotHolds(int32_t ANum, const TpdfObject *AObject) const
{
  return ANum > 0 && ANum < static_cast<int64_t>(FSlots.size()) && !FSlots[ANum].Deleted &&
         FSlots[ANum].Obj.get() == AObject;
}

// Searches the whole table by address, so the cost grows with the number of slots. Objects nested
// directly inside others have no number and give -1.
int32_t TpdfDocument::ObjectNumber(const TpdfObject *AObject) const
{
  if (!AObject)
    return -1;
  for (size_t i = 1; i < FSlots.size(); ++i)
    if (FSlots[i].Obj.get() == AObject)
      return static_cast<int32_t>(i);
  return -1;
}

// Goes by the table entries, so objects that have not been loaded yet are counted too.
int32_t TpdfDocument::ObjectCount() const
{
  int32_t n = 0;
  for (size_t i = 1; i < FSlots.size(); ++i)
    if (!FSlots[i].Deleted &&
        (FSlots[i].Kind == TpdfXrefKind::xkInUse || FSlots[i].Kind == TpdfXrefKind::xkCompressed))
      ++n;
  return n;
}

// A null stream gives empty data, but a stream that cannot be decoded may throw EpdfError.
QByteArray TpdfDocument::StreamData(TpdfStream *AStream)
{
  return AStream ? PdfDecodeFilterData(AStream, Resolver()) : QByteArray();
}

TpdfDecodeResult TpdfDocument::DecodeStream(TpdfStream *AStream)
{
  TpdfDecodeResult r;
  if (AStream)
    PdfDecodeFilters(AStream, Resolver(), r);
  return r;
}

// ============================================================================================
// Pages
// ============================================================================================

namespace {

// 612 by 792 points, at 72 points to the inch, is 8.5 by 11 inches.
const TpdfRect kDefaultPageRect{0, 0, 612, 792};

// Starts with the dictionary itself and climbs along Parent; the nearest value wins. A reference
// that resolves to nothing counts as absent, so the search goes on above it. The set of visited
// nodes ends a Parent chain that runs in a circle.
TpdfObject *InheritedOf(TpdfDocument *ADoc, TpdfDict *ADict, const QString &AKey)
{
  TpdfDict *d = ADict;
  QSet<const TpdfDict *> seen;
  for (int i = 0; d && i < kMaxPageDepth && !seen.contains(d); ++i) {
    seen.insert(d);
    if (TpdfObject *v = ADoc->DictGet(d, AKey))
      return v;
    d = ADoc->DictDict(d, "Parent");
  }
  return nullptr;
}

// Brings an angle to 0, 90, 180 or 270, rounding down: -90 gives 270, 450 gives 90 and 100 gives
// 90. Adding 360 is needed because % keeps the sign of a negative number in C++.
int NormaliseRotation(int64_t ADegrees)
{
  const int64_t r = ((ADegrees % 360) + 360) % 360;
  return static_cast<int>(r / 90 * 90);
}

} // namespace

// The page owns neither pointer. ANum is -1 for a page that stands directly in a Kids array and
// has no object number.
TpdfPage::TpdfPage(TpdfDocument *ADocument, TpdfDict *ADict, int32_t ANum, int32_t AGen)
    : FDocument(ADocument), FDict(ADict), FNum(ANum), FGen(AGen)
{
}

TpdfObject *TpdfPage::InheritedValue(const QString &AKey) const { return InheritedOf(FDocument, FDict, AKey); }

TpdfRect TpdfPage::MediaBox() const
{
  auto *arr = PdfAs<TpdfArray>(InheritedValue("MediaBox"));
  if (!arr || arr->Count() < 4)
    return kDefaultPageRect;
  double v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = FDocument->ResolveNumber(arr->GetItem(i), 0);
  const TpdfRect r = TpdfRect::Create(v[0], v[1], v[2], v[3]);
  // A missing, short or empty box is replaced by the default, so the callers have a usable area to
  // work with.
  return r.IsEmpty() ? kDefaultPageRect : r;
}

TpdfRect TpdfPage::CropBox() const
{
  const TpdfRect media = MediaBox();
  auto *arr = PdfAs<TpdfArray>(InheritedValue("CropBox"));
  if (!arr)
    return media;
  // Cut to the media box. If nothing remains, for example because the two do not overlap, the
  // whole media box is used.
  const TpdfRect crop = TpdfRect::FromArray(arr, media).Intersect(media);
  return crop.IsEmpty() ? media : crop;
}

int TpdfPage::Rotate() const
{
  return NormaliseRotation(RoundEven(FDocument->ResolveNumber(InheritedValue("Rotate"), 0)));
}

// Writes to the page's own dictionary. An angle inherited from a tree node is overridden for this
// page alone.
void TpdfPage::SetRotate(int ADegrees) { FDict->PutInt("Rotate", NormaliseRotation(ADegrees)); }

double TpdfPage::ViewWidth() const
{
  const TpdfRect r = CropBox();
  const int rot = Rotate();
  // A quarter turn swaps the sides: a page of 612 by 792 with rotation 90 is shown 792 wide and
  // 612 high.
  return (rot == 90 || rot == 270) ? r.Height() : r.Width();
}

double TpdfPage::ViewHeight() const
{
  const TpdfRect r = CropBox();
  const int rot = Rotate();
  return (rot == 90 || rot == 270) ? r.Width() : r.Height();
}

TpdfDict *TpdfPage::Resources() const { return FDocument->ResolveDict(InheritedValue("Resources")); }

// Inherited resources are copied into the page before they are handed out, because writing to the
// shared dictionary would change the other pages below the same node. An entry of the page's own
// is returned as it is, even if it is a reference.
TpdfDict *TpdfPage::ResourcesForWrite()
{
  if (TpdfDict *own = FDocument->ResolveDict(FDict->Get("Resources")))
    return own;
  TpdfDict *inherited = Resources();
  return FDict->Put("Resources", inherited ? inherited->CloneDict() : std::make_unique<TpdfDict>());
}

QByteArray TpdfPage::ContentData() const
{
  QByteArray result;
  auto append = [&](TpdfStream *AStream) {
    const QByteArray part = FDocument->StreamData(AStream);
    // The line break keeps the last token of one stream from running into the first of the next:
    // "Q" followed by "q" would otherwise read as "Qq".
    if (!result.isEmpty())
      result += '\n';
    result += part;
  };
  TpdfObject *contents = FDocument->Resolve(FDict->Get("Contents"));
  if (auto *s = PdfAs<TpdfStream>(contents)) {
    append(s);
  } else if (auto *arr = PdfAs<TpdfArray>(contents)) {
    for (int i = 0; i < arr->Count(); ++i)
      if (auto *item = FDocument->ResolveStream(arr->GetItem(i)))
        append(item);
  }
  return result;
}

void TpdfPage::SetContentData(const QByteArray &AData, bool ACompress)
{
  auto stream = std::make_unique<TpdfStream>();
  PdfSetStreamData(stream.get(), AData, ACompress);
  // The previous content object is not deleted. It stays in the table, and a full save leaves it
  // out if nothing else refers to it.
  const int32_t num = FDocument->AddObject(std::move(stream));
  FDict->PutRef("Contents", num, 0);
}

// Puts new content before or after the existing streams without rewriting them. Behind existing
// content the result is [q, old streams, Q + new], so that graphics state changed by the old
// content is restored before the new part draws. In front it is [new, old streams], without this
// bracket. AData must be complete operators.
void TpdfPage::AddContent(const QByteArray &AData, bool AFront)
{
  auto newStream = [&](const QByteArray &AData, bool ACompress) {
    auto s = std::make_unique<TpdfStream>();
    PdfSetStreamData(s.get(), AData, ACompress);
    return MakeRef(FDocument->AddObject(std::move(s)), 0);
  };
  TpdfObject *old = FDict->Get("Contents");
  TpdfObject *resolved = FDocument->Resolve(old);
  bool hasContent = false;
  if (PdfAs<TpdfStream>(resolved))
    hasContent = true;
  else if (auto *arr = PdfAs<TpdfArray>(resolved))
    hasContent = arr->Count() > 0;

  auto a = std::make_unique<TpdfArray>();
  if (AFront)
    a->Add(newStream(AData, true));
  else if (hasContent)
    a->Add(newStream(QByteArrayLiteral("q\n"), false));

  // A reference to one stream is reused as it is. A reference to an array is unfolded into the new
  // array, so an array object that is shared with another page is not modified.
  if (auto *ref = PdfAs<TpdfRef>(old)) {
    if (PdfAs<TpdfStream>(resolved)) {
      a->Add(ref->Clone());
    } else if (auto *arr = PdfAs<TpdfArray>(resolved)) {
      for (int i = 0; i < arr->Count(); ++i)
        a->Add(arr->GetItem(i)->Clone());
    }
  } else if (auto *arr = PdfAs<TpdfArray>(old)) {
    for (int i = 0; i < arr->Count(); ++i)
      a->Add(arr->GetItem(i)->Clone());
  } else if (PdfAs<TpdfStream>(old)) {
    // A content stream stored directly in the page: move it into the object table.
    TpdfObjectPtr direct = FDict->Extract("Contents");
    a->Add(MakeRef(FDocument->AddObject(std::move(direct)), 0));
  }

  if (!AFront) {
    if (hasContent)
      a->Add(newStream(QByteArrayLiteral("\nQ\n") + AData, true));
    else
      a->Add(newStream(AData, true));
  }
  // Comes last, because it replaces the entry that old points to.
  FDict->Put("Contents", std::move(a));
}

TpdfArray *TpdfPage::Annotations(bool ACreate)
{
  if (TpdfArray *arr = FDocument->ResolveArray(FDict->Get("Annots")))
    return arr;
  if (!ACreate)
    return nullptr;
  // The new array is stored directly in the page dictionary, not as an object of its own.
  return FDict->Put("Annots", std::make_unique<TpdfArray>());
}

// Destroys the TpdfPage objects, so pointers obtained from GetPage are invalid afterwards. The
// next PageCount or GetPage builds the list again.
void TpdfDocument::InvalidatePages() { FPages.clear(); }

void TpdfDocument::RefreshPages()
{
  FPages.clear();
  TpdfDict *catalog = Catalog();
  if (!catalog)
    return;
  TpdfDict *root = DictDict(catalog, "Pages");
  // Count from the file serves only as the total for the progress report. The number of pages
  // comes from the walk itself, so a wrong Count does no harm.
  const auto total = static_cast<int32_t>(std::clamp<int64_t>(root ? root->IntValue("Count", 0) : 0, 0,
                                                               std::numeric_limits<int32_t>::max()));
  TpdfObject *start = catalog->Get("Pages");
  int32_t num = -1, gen = 0;
  if (auto *ref = PdfAs<TpdfRef>(start)) {
    num = ref->Num();
    gen = ref->Gen();
  }
  QHash<const TpdfDict *, bool> visited;
  // The walk keeps an explicit stack so that wide trees cost no recursion and deep ones stop at the limit.
  struct TItem {
    TpdfObject *Node;
    int32_t Num, Gen;
    int Depth;
  };
  std::vector<TItem> stack{{start, num, gen, 0}};
  while (!stack.empty()) {
    const TItem it = stack.back();
    stack.pop_back();
    if (it.Depth > kMaxPageDepth)
      continue;
    TpdfDict *node = ResolveDict(it.Node);
    // A node counts once, even if it is listed several times. This also ends a tree that contains
    // itself.
    if (!node || visited.contains(node))
      continue;
    visited.insert(node, true);
    TpdfArray *kids = ResolveArray(node->Get("Kids"));
    // What has Kids and does not call itself a Page is an inner node. Everything else becomes a
    // page, including a dictionary without a Type.
    if (kids && !node->IsType("Page")) {
      // Pushed in reverse, because the stack returns the last item first: for Kids [A B C] the
      // walk takes A, then B, then C.
      for (int i = kids->Count() - 1; i >= 0; --i) {
        TpdfObject *kid = kids->GetItem(i);
        int32_t kn = -1, kg = 0;
        if (auto *ref = PdfAs<TpdfRef>(kid)) {
          kn = ref->Num();
          kg = ref->Gen();
        }
        stack.push_back({kid, kn, kg, it.Depth + 1});
      }
      continue;
    }
    auto page = std::make_unique<TpdfPage>(this, node, it.Num, it.Gen);
    page->FIndex = static_cast<int32_t>(FPages.size());
    FPages.push_back(std::move(page));
    PdfReportProgress(static_cast<int32_t>(FPages.size()), total);
  }
  // Tries again with a rebuilt tree. RebuildPageTree agrees to work once per document, so this
  // cannot recurse further.
  if (FPages.empty() && RebuildPageTree())
    RefreshPages();
}

// Collects the page dictionaries from the whole object table and hangs them under one new Pages
// node. False means that nothing was rebuilt: an earlier attempt, no file data, no page found or
// no catalog.
bool TpdfDocument::RebuildPageTree()
{
  // Once per document, and only for a loaded file: a document built in memory has no lost pages.
  if (FPageRepairTried || FData.isEmpty())
    return false;
  FPageRepairTried = true;
  struct TFound {
    int64_t Offset;
    int64_t Sub;
    int32_t Num, Gen;
    TpdfDict *Dict;
  };
  std::vector<TFound> found;
  for (int32_t num = 1; num < static_cast<int64_t>(FSlots.size()); ++num) {
    if (FSlots[num].Deleted ||
        (FSlots[num].Kind != TpdfXrefKind::xkInUse && FSlots[num].Kind != TpdfXrefKind::xkCompressed))
      continue;
    auto *dict = PdfAs<TpdfDict>(GetObject(num));
    if (!dict || !dict->IsType("Page") || num >= static_cast<int64_t>(FSlots.size()))
      continue;
    const TpdfSlot &slot = FSlots[num];
    // The sort key is the position in the file and then the place in the object stream. A page at
    // index 2 of a stream at offset 5000 gets (5000, 3); an ordinary object has 0 as its second
    // part.
    int64_t offset = slot.Offset, sub = 0;
    if (slot.Kind == TpdfXrefKind::xkCompressed) {
      // A member of an object stream sits where its stream sits, in the stream's order.
      sub = slot.Gen + 1;
      offset = slot.Offset > 0 && slot.Offset < static_cast<int64_t>(FSlots.size()) ? FSlots[slot.Offset].Offset : 0;
    }
    found.push_back({offset, sub, num, slot.Kind == TpdfXrefKind::xkInUse ? slot.Gen : 0, dict});
  }
  if (found.empty())
    return false;
  TpdfDict *catalog = Catalog();
  if (!catalog)
    return false;
  // Without a usable tree, the order in which the pages stand in the file takes the place of the
  // page order.
  std::stable_sort(found.begin(), found.end(), [](const TFound &A, const TFound &B) {
    return A.Offset != B.Offset ? A.Offset < B.Offset : A.Sub < B.Sub;
  });
  // What the pages inherited from a tree that may still partly resolve stays with them.
  static const char *const kRebuildInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  for (const TFound &f : found) {
    TpdfPage probe(this, f.Dict, f.Num, f.Gen);
    for (const char *key : kRebuildInherited)
      if (!f.Dict->Has(key))
        if (TpdfObject *v = probe.InheritedValue(key))
          f.Dict->Put(key, v->Clone());
  }
  auto root = std::make_unique<TpdfDict>();
  root->PutName("Type", "Pages");
  auto kids = std::make_unique<TpdfArray>();
  for (const TFound &f : found)
    kids->Add(MakeRef(f.Num, f.Gen));
  root->Put("Kids", std::move(kids));
  root->PutInt("Count", static_cast<int64_t>(found.size()));
  const int32_t rootNum = AddObject(std::move(root));
  // Done only now, since the lookup of inherited values above still had to climb the old Parent
  // chain.
  for (const TFound &f : found)
    f.Dict->PutRef("Parent", rootNum, 0);
  catalog->PutRef("Pages", rootNum, 0);
  FWarnings << Fmt("Seitenbaum unbrauchbar: Seitenliste aus %1 Seitenobjekten neu aufgebaut.").arg(found.size());
  return true;
}

// An empty list means not built yet. A document without pages therefore walks its tree again on
// each call.
int TpdfDocument::PageCount()
{
  if (FPages.empty())
    RefreshPages();
  return static_cast<int>(FPages.size());
}

// Indices start at 0, while the message counts from 1. The returned page belongs to the document
// and lives until the page list is next cleared or refreshed.
TpdfPage *TpdfDocument::GetPage(int AIndex)
{
  const int count = PageCount();
  if (AIndex < 0 || AIndex >= count)
    throw EpdfError(Fmt("Seite %1 gibt es nicht (%2 Seiten).").arg(AIndex + 1).arg(count));
  return FPages[AIndex].get();
}

// Turns the tree into one root whose Kids array lists the pages directly, so that position i in
// Kids is page i for the callers. It returns the root and its number. Inherited values are copied
// into the pages before the nodes in between are cut off.
void TpdfDocument::FlattenPageTree(TpdfDict *&ARoot, int32_t &ARootNum)
{
  RefreshPages();
  TpdfDict *catalog = Catalog();
  if (!catalog) {
    // Without a catalog there is no tree to flatten into: give the document one.
    auto c = std::make_unique<TpdfDict>();
    c->PutName("Type", "Catalog");
    catalog = c.get();
    FTrailer->PutRef("Root", AddObject(std::move(c)), 0);
  }
  ARoot = nullptr;
  ARootNum = -1;
  if (auto *ref = PdfAs<TpdfRef>(catalog->Get("Pages"))) {
    ARoot = ResolveDict(ref);
    // The number is kept only if the slot really holds this dictionary, which is tested next;
    // otherwise a new root replaces it.
    ARootNum = ref->Num();
    if (ARoot && !SlotHolds(ARootNum, ARoot))
      ARoot = nullptr; // the reference leads elsewhere (a chain or a stream): make a proper root
  }
  // A tree held directly in the catalog still owns the page dictionaries of the current list:
  // it is kept alive until every page has been copied into an object of its own.
  TpdfObjectPtr oldDirectTree;
  if (!ARoot) {
    auto d = std::make_unique<TpdfDict>();
    d->PutName("Type", "Pages");
    ARoot = d.get();
    ARootNum = AddObject(std::move(d));
    oldDirectTree = catalog->Extract("Pages");
    catalog->PutRef("Pages", ARootNum, 0);
  }

  static const char *const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  // Of the four entries only MediaBox has a fallback. The other three may be absent, and then stay
  // so.
  for (auto &page : FPages) {
    for (const char *key : kInherited) {
      if (page->FDict->Has(key))
        continue;
      if (TpdfObject *v = page->InheritedValue(key))
        page->FDict->Put(key, v->Clone());
      else if (QLatin1String(key) == QLatin1String("MediaBox"))
        page->FDict->Put(key, kDefaultPageRect.ToArray());
    }
  }
  auto kids = std::make_unique<TpdfArray>();
  for (auto &page : FPages) {
    // A page held directly inside a tree node, or the root itself taken as a page, becomes an object.
    if (page->FDict == ARoot || !SlotHolds(page->FNum, page->FDict)) {
      // The page switches to the copy and its new number, which is what goes into Kids below.
      // Without a number of its own a page could not be referred to.
      auto clone = page->FDict->CloneDict();
      page->FDict = clone.get();
      page->FNum = AddObject(std::move(clone));
      page->FGen = 0;
    }
    kids->Add(MakeRef(page->FNum, page->FGen));
    page->FDict->PutRef("Parent", ARootNum, 0);
  }
  const int count = kids->Count();
  ARoot->Put("Kids", std::move(kids));
  ARoot->PutInt("Count", count);
  // The pages now have these values themselves. Left in the root, they would be inherited by pages
  // inserted later.
  for (const char *key : kInherited)
    ARoot->Remove(key);
  if (!ARoot->IsType("Pages"))
    ARoot->PutName("Type", "Pages");
  RefreshPages();
}

// An index outside the list appends the page. The result is looked up by object number after the
// refresh, because the refresh creates new TpdfPage objects.
TpdfPage *TpdfDocument::InsertPage(int AIndex, const TpdfRect &AMediaBox)
{
  TpdfDict *root = nullptr;
  int32_t rootNum = -1;
  FlattenPageTree(root, rootNum);
  auto *kids = PdfAs<TpdfArray>(root->Get("Kids"));
  if (AIndex < 0 || AIndex > kids->Count())
    AIndex = kids->Count();
  auto dict = std::make_unique<TpdfDict>();
  dict->PutName("Type", "Page");
  dict->PutRef("Parent", rootNum, 0);
  dict->Put("MediaBox", AMediaBox.ToArray());
  dict->Put("Resources", std::make_unique<TpdfDict>());
  const int32_t num = AddObject(std::move(dict));
  kids->Insert(AIndex, MakeRef(num, 0));
  root->PutInt("Count", kids->Count());
  RefreshPages();
  for (auto &p : FPages)
    if (p->Num() == num)
      return p.get();
  return nullptr;
}

// Takes the entry out of Kids but does not delete the page object. A full save drops the object if
// nothing else refers to it; an incremental save leaves it in the file.
void TpdfDocument::DeletePage(int AIndex)
{
  TpdfDict *root = nullptr;
  int32_t rootNum = -1;
  FlattenPageTree(root, rootNum);
  auto *kids = PdfAs<TpdfArray>(root->Get("Kids"));
  if (AIndex < 0 || AIndex >= kids->Count())
    throw EpdfError(Fmt("Seite %1 gibt es nicht.").arg(AIndex + 1));
  kids->Delete(AIndex);
  root->PutInt("Count", kids->Count());
  RefreshPages();
}

// ATo is the final position, counted after the page has been taken out: moving 0 to 2 turns [A B C
// D] into [B C A D].
void TpdfDocument::MovePage(int AFrom, int ATo)
{
  TpdfDict *root = nullptr;
  int32_t rootNum = -1;
  FlattenPageTree(root, rootNum);
  auto *kids = PdfAs<TpdfArray>(root->Get("Kids"));
  const int count = kids->Count();
  if (AFrom < 0 || AFrom >= count || ATo < 0 || ATo >= count)
    throw EpdfError(Fmt("Seite verschieben: ungültige Position."));
  if (AFrom == ATo)
    return;
  TpdfObjectPtr kid = kids->Extract(AFrom);
  kids->Insert(ATo, std::move(kid));
  RefreshPages();
}

// Copies an object with everything it refers to from ASource and returns the copy, which the
// caller must store. AMap translates source numbers to numbers in this document; sharing it
// between calls keeps a font used by several pages from being copied once per page.
TpdfObjectPtr TpdfDocument::ImportObject(TpdfDocument *ASource, TpdfObject *AObject, std::map<int32_t, int32_t> &AMap)
{
  // References are followed through a work list instead of recursion, so long reference chains
  // in the source cannot exhaust the stack; each reachable object is still copied once.
  std::vector<std::pair<int32_t, int32_t>> pending;
  std::function<TpdfObjectPtr(TpdfObject *, int)> copy = [&](TpdfObject *AObj, int ADepth) -> TpdfObjectPtr {
    if (!AObj || ADepth > kMaxDirectDepth)
      return std::make_unique<TpdfNull>();
    switch (AObj->Kind()) {
    case TpdfObjectKind::okRef: {
      const int32_t m = static_cast<TpdfRef *>(AObj)->Num();
      if (auto it = AMap.find(m); it != AMap.end())
        return MakeRef(it->second, 0);
      if (!ASource->GetObject(m))
        return std::make_unique<TpdfNull>();
      // The number is reserved with a null object and entered in the map before the contents are
      // copied. An object that refers back to itself, directly or through others, therefore finds
      // its number instead of starting another copy.
      const int32_t placeholder = AddObject(std::make_unique<TpdfNull>());
      AMap[m] = placeholder;
      pending.emplace_back(m, placeholder);
      return MakeRef(placeholder, 0);
    }
    case TpdfObjectKind::okStream: {
      auto *s = static_cast<TpdfStream *>(AObj);
      auto dict = copy(s->Dict(), ADepth + 1);
      return std::make_unique<TpdfStream>(std::unique_ptr<TpdfDict>(static_cast<TpdfDict *>(dict.release())),
                                          s->Data());
    }
    case TpdfObjectKind::okDict: {
      auto *d = static_cast<TpdfDict *>(AObj);
      const bool page = d->IsType("Page");
      auto out = std::make_unique<TpdfDict>();
      for (int i = 0; i < d->Count(); ++i) {
        // Following Parent from a page would pull the whole page tree of the source into this
        // document.
        if (page && d->GetKey(i) == QLatin1String("Parent"))
          continue;
        out->Put(d->GetKey(i), copy(d->GetValueAt(i), ADepth + 1));
      }
      return out;
    }
    case TpdfObjectKind::okArray: {
      auto *a = static_cast<TpdfArray *>(AObj);
      auto out = std::make_unique<TpdfArray>();
      for (int i = 0; i < a->Count(); ++i)
        out->Add(copy(a->GetItem(i), ADepth + 1));
      return out;
    }
    default:
      return AObj->Clone();
    }
  };
  TpdfObjectPtr result = copy(AObject, 0);
  // Copying one object may add further ones to the list, so the loop runs until everything
  // reachable has been filled in. The objects live on the heap, so a source object stays in place
  // while the table grows, even if both documents are the same.
  while (!pending.empty()) {
    const auto [m, target] = pending.back();
    pending.pop_back();
    ReplaceObject(target, copy(ASource->GetObject(m), 0));
  }
  return result;
}

// Inserts copies of the given pages in the order of AIndices; a position outside the list appends
// them. Flattening comes first, so that with the same document as source the collected
// dictionaries are those of the flattened tree.
void TpdfDocument::ImportPages(TpdfDocument *ASource, const std::vector<int> &AIndices, int AAt)
{
  TpdfDict *root = nullptr;
  int32_t rootNum = -1;
  FlattenPageTree(root, rootNum);
  // Collect the source pages first: importing may change this document's page list, and the
  // source may be this very document.
  struct TSource {
    TpdfDict *Dict;
  };
  std::vector<TSource> sources;
  for (int idx : AIndices)
    sources.push_back({ASource->GetPage(idx)->Dict()});
  const int count = PdfAs<TpdfArray>(root->Get("Kids"))->Count();
  if (AAt < 0 || AAt > count)
    AAt = count;
  std::map<int32_t, int32_t> map;
  static const char *const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  for (size_t i = 0; i < sources.size(); ++i) {
    // The page dictionary is passed directly and not as a reference, so an index that occurs twice
    // gives two separate page objects that share fonts and images through the map.
    TpdfObjectPtr imported = ImportObject(ASource, sources[i].Dict, map);
    std::unique_ptr<TpdfDict> copy(PdfAs<TpdfDict>(imported.get()) ? static_cast<TpdfDict *>(imported.release())
                                                                   : new TpdfDict());
    // Parent was left out of the copy, so values inherited in the source are looked up there and
    // imported into the page itself.
    for (const char *key : kInherited)
      if (!copy->Has(key))
        if (TpdfObject *v = InheritedOf(ASource, sources[i].Dict, key))
          copy->Put(key, ImportObject(ASource, v, map));
    // These entries belong to document-wide structures of the source that are not imported along
    // with the page.
    copy->Remove("StructParents");
    copy->Remove("B");
    copy->PutRef("Parent", rootNum, 0);
    const int32_t num = AddObject(std::move(copy));
    // Importing may have replaced objects of this document; look the tree up again.
    auto *kids = PdfAs<TpdfArray>(root->Get("Kids"));
    kids->Insert(std::min<int>(AAt + static_cast<int>(i), kids->Count()), MakeRef(num, 0));
  }
  root->PutInt("Count", PdfAs<TpdfArray>(root->Get("Kids"))->Count());
  RefreshPages();
}

// ============================================================================================
// Saving
// ============================================================================================

namespace {

// One row of a cross-reference stream. Type 0 is a free object with its next generation in Field3;
// type 1 an object at byte Field2 with generation Field3; type 2 an object inside stream number
// Field2 at index Field3.
struct TXrefEntry {
  int Type;
  int64_t Field2;
  int64_t Field3;
};

// The caller has to note the output position beforehand and set the encryption callbacks for this
// number, as nothing here does either.
void WriteFramed(TpdfOutput &AOut, int32_t ANum, int32_t AGen, const TpdfObject *AObject)
{
  AOut.WriteBytes(QByteArray::number(ANum) + ' ' + QByteArray::number(AGen) + " obj\n");
  AObject->WriteTo(AOut);
  AOut.WriteRaw("\nendobj\n");
}

// Writes the table as an object of its own, which must come last. AEntries and AIndex have to
// describe the same objects in the same order, since a row does not carry its object number.
void WriteXrefStream(TpdfOutput &AOut, int32_t ANum, const std::vector<TXrefEntry> &AEntries,
                     const std::vector<int64_t> &AIndex, std::unique_ptr<TpdfDict> ADict)
{
  int64_t maxField = 0;
  for (const auto &e : AEntries)
    maxField = std::max(maxField, e.Field2);
  int width = 1;
  // Uses the fewest bytes that hold the largest Field2: 70000 needs 3, which makes a row 1 + 3 + 2
  // = 6 bytes long.
  while (width < 8 && (static_cast<uint64_t>(maxField) >> (8 * width)) != 0)
    ++width;
  QByteArray data;
  data.reserve(static_cast<qsizetype>(AEntries.size()) * (width + 3));
  for (const auto &e : AEntries) {
    data += static_cast<char>(e.Type);
    for (int k = width - 1; k >= 0; --k)
      data += static_cast<char>((static_cast<uint64_t>(e.Field2) >> (8 * k)) & 0xFF);
    data += static_cast<char>((e.Field3 >> 8) & 0xFF);
    data += static_cast<char>(e.Field3 & 0xFF);
  }
  ADict->PutName("Type", "XRef");
  auto w = std::make_unique<TpdfArray>();
  w->AddInt(1)->AddInt(width)->AddInt(2);
  ADict->Put("W", std::move(w));
  auto index = std::make_unique<TpdfArray>();
  for (int64_t v : AIndex)
    index->AddInt(v);
  ADict->Put("Index", std::move(index));
  TpdfStream stream(std::move(ADict));
  PdfSetStreamData(&stream, data, true);
  // The table must stay readable without a key, and its dictionary already contains the final
  // object numbers, so neither encryption nor renumbering may touch it.
  AOut.SetEncryptString({});
  AOut.SetEncryptStream({});
  AOut.SetMapRef({});
  WriteFramed(AOut, ANum, 0, &stream);
}

std::unique_ptr<TpdfString> HexString(const QByteArray &ABytes) { return std::make_unique<TpdfString>(ABytes, true); }

} // namespace

void TpdfDocument::SaveToStream(QIODevice *AStream) { SaveToStream(AStream, TpdfSaveOptions::Default()); }

// Appending works only while the original bytes remain valid as they are. New or removed
// encryption would leave the old objects in the old form, so it forces a full save even when an
// incremental one was asked for.
void TpdfDocument::SaveToStream(QIODevice *AStream, const TpdfSaveOptions &AOptions)
{
  // A repaired file has no trustworthy cross-reference to append to: it is written in full.
  if (AOptions.Mode == TpdfSaveMode::smIncremental && !FData.isEmpty() && !FNewSecurity && !FRemoveEncryption &&
      !FRepaired && FLastXref >= 0)
    SaveIncremental(AStream);
  else
    SaveFull(AStream, AOptions);
}

QByteArray TpdfDocument::SaveToBytes() { return SaveToBytes(TpdfSaveOptions::Default()); }

QByteArray TpdfDocument::SaveToBytes(const TpdfSaveOptions &AOptions)
{
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  SaveToStream(&buf, AOptions);
  buf.close();
  return bytes;
}

void TpdfDocument::SaveToFile(const QString &AFileName) { SaveToFile(AFileName, TpdfSaveOptions::Default()); }

void TpdfDocument::SaveToFile(const QString &AFileName, const TpdfSaveOptions &AOptions)
{
  // Built completely in memory before the file is opened, so an error while saving leaves the
  // existing file as it was.
  const QByteArray bytes = SaveToBytes(AOptions);
  // Written to a temporary file and renamed, so a failing disk never leaves half a PDF behind.
  QSaveFile f(AFileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw EInOutError(Fmt("Datei \"%1\" kann nicht geschrieben werden.").arg(AFileName));
}

// Takes effect with the next full save. FSecurity stays in place, because objects of the loaded
// file that have not been read yet still need the old key.
void TpdfDocument::SetEncryption(const QString &AUserPassword, const QString &AOwnerPassword,
                                 TpdfPermissions APermissions)
{
  FNewSecurity.reset();
  FNewEncrypt.reset();
  std::unique_ptr<TpdfDict> dict;
  FNewSecurity = TpdfSecurity::CreateAes256(AUserPassword, AOwnerPassword, APermissions, dict);
  FNewEncrypt = std::move(dict);
  FRemoveEncryption = false;
}

// Takes ownership of both parts. SaveFull encrypts only when the handler comes with its
// dictionary, so the two have to match.
void TpdfDocument::SetCustomEncryption(std::unique_ptr<TpdfSecurity> ASecurity, std::unique_ptr<TpdfDict> AEncrypt)
{
  FNewSecurity = std::move(ASecurity);
  FNewEncrypt = std::move(AEncrypt);
  FRemoveEncryption = false;
}

// Only a note for the next save. The current handler goes on decrypting objects as they are
// loaded, and SaveFull then writes them without encryption.
void TpdfDocument::RemoveEncryption()
{
  FNewSecurity.reset();
  FNewEncrypt.reset();
  FRemoveEncryption = true;
}

// Writes a new file with the reachable objects, numbered 1 to n without gaps. The encryption
// dictionary follows as n + 1, then the object streams, and last the cross-reference table or
// stream. What cannot be reached from the catalog or the information dictionary is left out.
void TpdfDocument::SaveFull(QIODevice *AStream, const TpdfSaveOptions &AOptions)
{
  TpdfSecurity *sec = nullptr;
  TpdfDict *encDict = nullptr;
  if (FNewSecurity) {
    sec = FNewSecurity.get();
    encDict = FNewEncrypt.get();
  } else if (FSecurity && !FRemoveEncryption) {
    sec = FSecurity.get();
    encDict = ResolveDict(FTrailer->Get("Encrypt"));
  }
  if (!encDict)
    sec = nullptr;

  // Collect what the catalog and the information dictionary reach, numbering in discovery order.
  std::unordered_map<int32_t, int32_t> map;
  std::vector<int32_t> order;
  std::vector<TpdfObject *> stack;
  // Recursion covers only the direct nesting within one object. Targets of references go onto the
  // stack, so a long chain of references does not deepen the calls. The map doubles as the list of
  // visited objects.
  std::function<void(TpdfObject *, int)> visit = [&](TpdfObject *AObj, int ADepth) {
    if (!AObj || ADepth > kMaxDirectDepth)
      return;
    switch (AObj->Kind()) {
    case TpdfObjectKind::okRef: {
      const int32_t num = static_cast<TpdfRef *>(AObj)->Num();
      // The encryption dictionary is written separately under its own number and must not be
      // collected a second time.
      if (map.count(num) || (FEncryptNum > 0 && num == FEncryptNum))
        return;
      TpdfObject *target = GetObject(num);
      if (!target)
        return;
      // The right side is evaluated before the new entry exists, as C++17 prescribes for an
      // assignment, so the first object gets number 1.
      map[num] = static_cast<int32_t>(map.size()) + 1;
      order.push_back(num);
      stack.push_back(target);
      break;
    }
    case TpdfObjectKind::okArray: {
      auto *a = static_cast<TpdfArray *>(AObj);
      for (int i = 0; i < a->Count(); ++i)
        visit(a->GetItem(i), ADepth + 1);
      break;
    }
    case TpdfObjectKind::okDict: {
      auto *d = static_cast<TpdfDict *>(AObj);
      for (int i = 0; i < d->Count(); ++i)
        visit(d->GetValueAt(i), ADepth + 1);
      break;
    }
    case TpdfObjectKind::okStream:
      visit(static_cast<TpdfStream *>(AObj)->Dict(), ADepth + 1);
      break;
    default:
      break;
    }
  };
  visit(FTrailer->Get("Root"), 0);
  visit(FTrailer->Get("Info"), 0);
  while (!stack.empty()) {
    TpdfObject *o = stack.back();
    stack.pop_back();
    visit(o, 0);
  }
  // Parallel to order: the object with new number k stands at index k - 1.
  std::vector<TpdfObject *> objects;
  objects.reserve(order.size());
  for (int32_t old : order)
    objects.push_back(GetObject(old));

  const auto n = static_cast<int32_t>(order.size());
  const int32_t encNum = encDict ? n + 1 : 0;
  // A reference to an object that was not collected becomes number 0, which no object has.
  // Generations restart at 0 in the new file.
  const TpdfMapRef mapRef = [&map](int32_t &ANum, int32_t &AGen) {
    auto it = map.find(ANum);
    ANum = it != map.end() ? it->second : 0;
    AGen = 0;
  };

  // The version is raised where a feature needs it and not lowered: a 1.4 file becomes 1.5 with
  // object streams and 1.7 with a revision 6 handler.
  QString version = FVersion;
  if (!AOptions.MinVersion.isEmpty() && AOptions.MinVersion.compare(version) > 0)
    version = AOptions.MinVersion;
  if (AOptions.ObjectStreams && version.compare(QLatin1String("1.5")) < 0)
    version = QStringLiteral("1.5");
  if (sec && sec->Revision() >= 6 && version.compare(QLatin1String("1.7")) < 0)
    version = QStringLiteral("1.7");

  TpdfOutput out(AStream);
  // Offsets count from where this output starts, in case the device already contains other data.
  const int64_t base = out.Position();
  out.WriteRaw("%PDF-");
  out.WriteRaw(version);
  // A comment line with four bytes above 127, which marks the file as binary for transfer
  // programs.
  out.WriteRaw("\n%\xE2\xE3\xCF\xD3\n", 7);

  // Changes the streams in memory, not just in the output. Streams of up to 64 bytes gain little
  // and stay as they are, as do metadata and streams that already have a filter.
  if (AOptions.CompressStreams)
    for (TpdfObject *o : objects)
      if (auto *s = PdfAs<TpdfStream>(o))
        if (!s->Dict()->Has("Filter") && !s->Dict()->IsType("Metadata") && s->Data().size() > 64)
          PdfSetStreamData(s, s->Data(), true);

  // The callbacks are bound to the new number and generation 0. These must match what WriteFramed
  // writes, because a reader may derive the key from the numbers it finds in the file.
  auto setupEncryption = [&](int32_t ANum, const TpdfObject *AObject) {
    if (!sec || ANum == encNum) {
      out.SetEncryptString({});
      out.SetEncryptStream({});
      return;
    }
    out.SetEncryptString([sec, ANum](const QByteArray &B) { return sec->EncryptString(B, ANum, 0); });
    auto *s = PdfAs<TpdfStream>(AObject);
    if (s && s->Dict()->IsType("Metadata") && !sec->EncryptMetadata())
      out.SetEncryptStream({});
    else
      out.SetEncryptStream([sec, ANum](const QByteArray &B) { return sec->EncryptStream(B, ANum, 0); });
  };

  std::vector<bool> member(static_cast<size_t>(n) + 1, false);
  std::vector<int32_t> memberStream(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> memberIndex(static_cast<size_t>(n) + 1, 0);
  // Streams cannot be stored inside an object stream, so everything else goes in and they are
  // written on their own. The vectors are indexed by object number and therefore have one extra
  // place for 0.
  if (AOptions.ObjectStreams)
    for (int32_t k = 1; k <= n; ++k)
      member[k] = objects[k - 1]->Kind() != TpdfObjectKind::okStream;

  std::vector<int64_t> offsets(static_cast<size_t>(n) + 2, 0);
  out.SetMapRef(mapRef);
  for (int32_t k = 1; k <= n; ++k) {
    if (member[k])
      continue;
    offsets[k] = out.Position() - base;
    setupEncryption(k, objects[k - 1]);
    WriteFramed(out, k, 0, objects[k - 1]);
  }
  if (encDict) {
    offsets[encNum] = out.Position() - base;
    setupEncryption(encNum, encDict);
    WriteFramed(out, encNum, 0, encDict);
  }

  int32_t objStreamCount = 0;
  if (AOptions.ObjectStreams) {
    std::vector<int32_t> members;
    for (int32_t k = 1; k <= n; ++k)
      if (member[k])
        members.push_back(k);
    // At most 100 objects per stream: 250 members make streams of 100, 100 and 50. A reader has to
    // decode only one such part to get at an object.
    for (size_t startIdx = 0; startIdx < members.size(); startIdx += 100) {
      const size_t endIdx = std::min(members.size(), startIdx + 100);
      // The numbers continue behind the objects and the encryption dictionary: with n = 250 and
      // encryption, the dictionary is 251 and the first object stream 252.
      const int32_t streamNum = n + 1 + objStreamCount + (encDict ? 1 : 0);
      QByteArray header, body;
      for (size_t j = startIdx; j < endIdx; ++j) {
        const int32_t k = members[j];
        // The offset of a member is the length of the body before it is added, counted from First,
        // which is the length of the finished header.
        header += QByteArray::number(k) + ' ' + QByteArray::number(body.size()) + ' ';
        // The members are serialized without encryption, because the object stream around them is
        // encrypted as a whole.
        body += Serialize(objects[k - 1], mapRef) + '\n';
        memberStream[k] = streamNum;
        memberIndex[k] = static_cast<int32_t>(j - startIdx);
      }
      auto dict = std::make_unique<TpdfDict>();
      dict->PutName("Type", "ObjStm");
      dict->PutInt("N", static_cast<int64_t>(endIdx - startIdx));
      dict->PutInt("First", header.size());
      TpdfStream objStm(std::move(dict));
      PdfSetStreamData(&objStm, header + body, true);
      offsets.resize(static_cast<size_t>(streamNum) + 2, 0);
      offsets[streamNum] = out.Position() - base;
      setupEncryption(streamNum, &objStm);
      WriteFramed(out, streamNum, 0, &objStm);
      ++objStreamCount;
    }
  }

  const int32_t total = n + (encDict ? 1 : 0) + objStreamCount;
  auto trailer = std::make_unique<TpdfDict>();
  if (auto *root = PdfAs<TpdfRef>(FTrailer->Get("Root")); root && map.count(root->Num()))
    trailer->PutRef("Root", map[root->Num()], 0);
  if (auto *info = PdfAs<TpdfRef>(FTrailer->Get("Info")); info && map.count(info->Num()))
    trailer->PutRef("Info", map[info->Num()], 0);
  if (encDict)
    trailer->PutRef("Encrypt", encNum, 0);
  QByteArray id0;
  // The first ID was handed to the security handler when the file was loaded, so it is kept as
  // long as that handler is in use. With a new handler, or without an ID in the file, a random one
  // is made.
  if (!FNewSecurity)
    if (TpdfArray *ids = ResolveArray(FTrailer->Get("ID")); ids && ids->Count() > 0)
      if (auto *first = PdfAs<TpdfString>(Resolve(ids->GetItem(0))))
        id0 = first->Bytes();
  if (id0.isEmpty())
    id0 = PdfRandomBytes(16);
  auto ids = std::make_unique<TpdfArray>();
  ids->Add(HexString(id0));
  // The second part is new with each save and tells versions of the same document apart.
  ids->Add(HexString(PdfRandomBytes(16)));
  trailer->Put("ID", std::move(ids));

  out.SetEncryptString({});
  out.SetEncryptStream({});
  out.SetMapRef({});
  const int64_t xrefPos = out.Position() - base;
  if (!AOptions.ObjectStreams) {
    // Size is the highest object number plus one. Every row below is exactly 20 bytes long, line
    // end included, so that a reader can compute the place of an entry.
    trailer->PutInt("Size", total + 1);
    QByteArray table = "xref\n0 " + QByteArray::number(total + 1) + "\n0000000000 65535 f\r\n";
    for (int32_t k = 1; k <= total; ++k)
      table += Digits(offsets[k], 10) + " 00000 n\r\n";
    out.WriteRaw(table.constData(), table.size());
    out.WriteRaw("trailer\n");
    trailer->WriteTo(out);
    out.WriteRaw("\n");
  } else {
    // One more than for a table, because the cross-reference stream is itself an object, with
    // number total + 1, and lists itself in the last row.
    trailer->PutInt("Size", total + 2);
    std::vector<TXrefEntry> entries;
    entries.reserve(static_cast<size_t>(total) + 2);
    entries.push_back({0, 0, 65535});
    for (int32_t k = 1; k <= total; ++k) {
      if (k <= n && member[k])
        entries.push_back({2, memberStream[k], memberIndex[k]});
      else
        entries.push_back({1, offsets[k], 0});
    }
    entries.push_back({1, xrefPos, 0});
    WriteXrefStream(out, total + 1, entries, {0, total + 2}, std::move(trailer));
  }
  out.WriteBytes("startxref\n" + QByteArray::number(xrefPos) + "\n%%EOF\n");
}

// Copies the original bytes unchanged and appends the objects that differ from the file, plus a
// section that lists just those. Prev links it to the older sections, through which the untouched
// objects are found.
void TpdfDocument::SaveIncremental(QIODevice *AStream)
{
  std::vector<int32_t> listed;
  // The missing fingerprints are computed in a pass of their own, since reading the source may
  // load objects and grow the table. The second loop then works on settled slots.
  for (size_t i = 1; i < FSlots.size(); ++i)
    EnsureHash(static_cast<int32_t>(i));
  for (size_t i = 1; i < FSlots.size(); ++i) {
    const TpdfSlot &slot = FSlots[i];
    // What was not loaded cannot have been changed, so it needs no entry.
    if (!slot.Loaded)
      continue;
    const auto num = static_cast<int32_t>(i);
    if (!slot.Deleted && slot.Obj) {
      // An empty hash means a new object or one without a readable source. Objects from an earlier
      // incremental save are written again although their hash matches, because FData still holds
      // the bytes of the original load: change object 7, save twice, and the second file would
      // otherwise contain the old version.
      if (slot.Hash.isEmpty() || FIncrementalWritten.contains(num) || ObjectHash(slot.Obj.get()) != slot.Hash)
        listed.push_back(num);
    } else if (slot.Deleted &&
               (slot.Kind == TpdfXrefKind::xkInUse || slot.Kind == TpdfXrefKind::xkCompressed)) {
      listed.push_back(num);
    }
  }

  TpdfOutput out(AStream);
  const int64_t base = out.Position();
  out.WriteBytes(FData);
  if (!FData.endsWith('\n'))
    out.WriteRaw("\n");

  // For an object that was compressed, Gen is its index in the object stream. It is written as an
  // ordinary object now, with generation 0.
  auto genOf = [this](int32_t ANum) { return FSlots[ANum].Kind == TpdfXrefKind::xkInUse ? FSlots[ANum].Gen : 0; };
  std::unordered_map<int32_t, int64_t> offsets;
  TpdfSecurity *sec = FSecurity.get();
  for (int32_t num : listed) {
    TpdfSlot &slot = FSlots[num];
    if (slot.Deleted)
      continue;
    const int32_t g = genOf(num);
    offsets[num] = out.Position() - base;
    if (sec && num != FEncryptNum) {
      out.SetEncryptString([sec, num, g](const QByteArray &B) { return sec->EncryptString(B, num, g); });
      auto *s = PdfAs<TpdfStream>(slot.Obj.get());
      if (s && s->Dict()->IsType("Metadata") && !sec->EncryptMetadata())
        out.SetEncryptStream({});
      else
        out.SetEncryptStream([sec, num, g](const QByteArray &B) { return sec->EncryptStream(B, num, g); });
    } else {
      out.SetEncryptString({});
      out.SetEncryptStream({});
    }
    WriteFramed(out, num, g, slot.Obj.get());
    slot.Hash = ObjectHash(slot.Obj.get());
    FIncrementalWritten.insert(num);
  }
  out.SetEncryptString({});
  out.SetEncryptStream({});

  auto trailer = std::make_unique<TpdfDict>();
  // These keys describe a single cross-reference section or its stream, not the document. Copied
  // from an older stream, they would contradict the section written here.
  static const QStringList kSkip = {"Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"};
  for (int i = 0; i < FTrailer->Count(); ++i)
    if (!kSkip.contains(FTrailer->GetKey(i)))
      trailer->Put(FTrailer->GetKey(i), FTrailer->GetValueAt(i)->Clone());
  trailer->PutInt("Prev", FLastXref);
  if (TpdfArray *ids = ResolveArray(FTrailer->Get("ID")); ids && ids->Count() > 0) {
    auto fresh = std::make_unique<TpdfArray>();
    // The first part of the ID identifies the document and stays; only the second changes with
    // this save.
    fresh->Add(ids->GetItem(0)->Clone());
    fresh->Add(HexString(PdfRandomBytes(16)));
    trailer->Put("ID", std::move(fresh));
  }

  const auto slotCount = static_cast<int32_t>(FSlots.size());
  const int64_t xrefPos = out.Position() - base;
  // A freed number carries the generation for its next use: an object with generation 0 is listed
  // as free with 1. The value stops at 65535.
  auto nextGen = [this](int32_t ANum) -> int64_t {
    const int64_t g = FSlots[ANum].Kind == TpdfXrefKind::xkInUse ? FSlots[ANum].Gen : 0;
    return std::min<int64_t>(g + 1, 65535);
  };
  // The new section has the same form as the newest one in the file, as recorded by ReadXrefChain.
  if (FLastXrefIsStream) {
    trailer->PutInt("Size", slotCount + 1);
    std::vector<TXrefEntry> entries;
    std::vector<int64_t> index;
    for (int32_t num : listed) {
      // Each object gets an Index pair of its own: objects 4 and 9 in a table of 20 slots give [4
      // 1 9 1 20 1], where 20 is the cross-reference stream itself. Its number is the first unused
      // one and is not entered in FSlots.
      index.push_back(num);
      index.push_back(1);
      if (FSlots[num].Deleted)
        entries.push_back({0, 0, nextGen(num)});
      else
        entries.push_back({1, offsets[num], genOf(num)});
    }
    index.push_back(slotCount);
    index.push_back(1);
    entries.push_back({1, xrefPos, 0});
    WriteXrefStream(out, slotCount, entries, index, std::move(trailer));
  } else {
    trailer->PutInt("Size", slotCount);
    QByteArray table = "xref\n";
    auto entryLine = [&](int32_t num) -> QByteArray {
      if (FSlots[num].Deleted)
        return "0000000000 " + Digits(nextGen(num), 5) + " f\r\n";
      return Digits(offsets[num], 10) + ' ' + Digits(genOf(num), 5) + " n\r\n";
    };
    size_t i = 0;
    // The section must contain the head of the free list. If object 1 is listed, the head joins
    // the run that begins with it; otherwise it gets a subsection of its own here.
    if (listed.empty() || listed.front() != 1)
      table += "0 1\n0000000000 65535 f\r\n";
    while (i < listed.size()) {
      size_t j = i + 1;
      // Joins consecutive numbers into one subsection. For 1, 2 and 5 this gives "0 3" with the
      // head and objects 1 and 2, then "5 1". The list is in ascending order because it was
      // collected slot by slot.
      while (j < listed.size() && listed[j] == listed[j - 1] + 1)
        ++j;
      const bool withHead = listed[i] == 1;
      table += QByteArray::number(withHead ? 0 : listed[i]) + ' ' +
               QByteArray::number(static_cast<int64_t>(j - i) + (withHead ? 1 : 0)) + '\n';
      if (withHead)
        table += "0000000000 65535 f\r\n";
      for (size_t k = i; k < j; ++k)
        table += entryLine(listed[k]);
      i = j;
    }
    out.WriteRaw(table.constData(), table.size());
    out.WriteRaw("trailer\n");
    trailer->WriteTo(out);
    out.WriteRaw("\n");
  }
  out.WriteBytes("startxref\n" + QByteArray::number(xrefPos) + "\n%%EOF\n");
}

} // namespace kivPdf
