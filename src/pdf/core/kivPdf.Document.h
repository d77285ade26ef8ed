#pragma once
// The in-memory PDF file: loading (cross-reference tables and streams, object streams,
// passwords, repair by scanning), object access, pages, and saving in full or incrementally.
// The document keeps the file's bytes for its whole life and parses objects lazily.
#include "pdf/core/kivPdf.Crypt.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Types.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QIODevice;

namespace kivPdf {

// Wrong or missing password of an encrypted file.
KIV_DECLARE_EXCEPTION(EpdfPasswordError, EpdfError)
// The file is encrypted for certificate holders (public-key handler).
KIV_DECLARE_EXCEPTION(EpdfCertificateRequired, EpdfPasswordError)

enum class TpdfXrefKind : uint8_t { xkNone, xkFree, xkInUse, xkCompressed };

// One per object number. Members are laid out largest first: hostile files may ask for
// millions of slots, so the record is kept small.
struct TpdfSlot {
  TpdfObjectPtr Obj;
  // xkInUse: byte offset in the file; xkCompressed: number of the object stream.
  int64_t Offset = 0;
  // MD5 of the serialized form as loaded (or as last written by an incremental save). Loading
  // leaves it to HashPending: it is computed on first need from the kept source bytes.
  QByteArray Hash;
  // xkInUse/xkFree: generation; xkCompressed: index inside the object stream.
  int32_t Gen = 0;
  TpdfXrefKind Kind = TpdfXrefKind::xkNone;
  bool Loaded = false;
  bool Deleted = false;
  // Loaded from the file, fingerprint not computed yet.
  bool HashPending = false;
};

enum class TpdfSaveMode { smFull, smIncremental };

struct TpdfSaveOptions {
  TpdfSaveMode Mode = TpdfSaveMode::smFull;
  bool CompressStreams = true;
  bool ObjectStreams = false;
  QString MinVersion;

  static TpdfSaveOptions Default() { return TpdfSaveOptions{}; }
  static TpdfSaveOptions Incremental()
  {
    TpdfSaveOptions o;
    o.Mode = TpdfSaveMode::smIncremental;
    return o;
  }
};

class TpdfDocument;

class TpdfPage {
public:
  TpdfPage(TpdfDocument *ADocument, TpdfDict *ADict, int32_t ANum, int32_t AGen);

  TpdfDocument *Document() const { return FDocument; }
  TpdfDict *Dict() const { return FDict; }
  int32_t Num() const { return FNum; }
  int32_t Gen() const { return FGen; }
  int32_t Index() const { return FIndex; }

  // First resolved value of AKey on the page or its ancestors (at most 64 dictionaries).
  TpdfObject *InheritedValue(const QString &AKey) const;
  TpdfRect MediaBox() const;
  TpdfRect CropBox() const;
  int Rotate() const;
  void SetRotate(int ADegrees);
  double ViewWidth() const;
  double ViewHeight() const;
  TpdfDict *Resources() const;
  TpdfDict *ResourcesForWrite();
  QByteArray ContentData() const;
  void SetContentData(const QByteArray &AData, bool ACompress);
  void AddContent(const QByteArray &AData, bool AFront);
  TpdfArray *Annotations(bool ACreate);

private:
  friend class TpdfDocument;
  TpdfDocument *FDocument;
  TpdfDict *FDict;
  int32_t FNum;
  int32_t FGen;
  int32_t FIndex = 0;
};

class TpdfDocument {
public:
  // A new document: version 1.7, catalog (object 1) and an empty page tree (object 2).
  TpdfDocument();
  ~TpdfDocument();
  TpdfDocument(const TpdfDocument &) = delete;
  TpdfDocument &operator=(const TpdfDocument &) = delete;

  // Loading ------------------------------------------------------------------------------
  static std::unique_ptr<TpdfDocument> LoadFromBytes(const QByteArray &AData, const QString &APassword = QString());
  // Reads from the device's current position to its end; the device stays open.
  static std::unique_ptr<TpdfDocument> LoadFromStream(QIODevice *AStream, const QString &APassword = QString());
  static std::unique_ptr<TpdfDocument> LoadFromFile(const QString &AFileName, const QString &APassword = QString());
  static bool NeedsPassword(const QByteArray &AData);
  static bool NeedsCertificate(const QByteArray &AData);

  // The object of a number, loaded on first use; nullptr for unknown, free, deleted or unreadable ones.
  TpdfObject *GetObject(int32_t ANum);

  TpdfDict *Trailer() const { return FTrailer.get(); }
  const QString &Version() const { return FVersion; }
  void SetVersion(const QString &AValue) { FVersion = AValue; }
  TpdfSecurity *Security() const { return FSecurity.get(); }
  bool IsEncrypted() const { return FSecurity != nullptr; }
  bool Repaired() const { return FRepaired; }
  const QStringList &Warnings() const { return FWarnings; }
  const QByteArray &OriginalData() const { return FData; }
  // Slot table, read-only (diagnostics and tests).
  const std::vector<TpdfSlot> &Slots() const { return FSlots; }
  int64_t LastXref() const { return FLastXref; }
  bool LastXrefIsStream() const { return FLastXrefIsStream; }

  // Saving -------------------------------------------------------------------------------
  void SaveToStream(QIODevice *AStream);
  void SaveToStream(QIODevice *AStream, const TpdfSaveOptions &AOptions);
  QByteArray SaveToBytes();
  QByteArray SaveToBytes(const TpdfSaveOptions &AOptions);
  // The bytes are produced completely before the file is replaced.
  void SaveToFile(const QString &AFileName);
  void SaveToFile(const QString &AFileName, const TpdfSaveOptions &AOptions);
  void SetEncryption(const QString &AUserPassword, const QString &AOwnerPassword, TpdfPermissions APermissions);
  void SetCustomEncryption(std::unique_ptr<TpdfSecurity> ASecurity, std::unique_ptr<TpdfDict> AEncrypt);
  void RemoveEncryption();

  // Resolving ----------------------------------------------------------------------------
  TpdfObject *Resolve(TpdfObject *AObject);
  TpdfDict *ResolveDict(TpdfObject *AObject);
  TpdfArray *ResolveArray(TpdfObject *AObject);
  TpdfStream *ResolveStream(TpdfObject *AObject);
  double ResolveNumber(TpdfObject *AObject, double ADefault);
  QString ResolveName(TpdfObject *AObject, const QString &ADefault);
  TpdfObject *DictGet(TpdfDict *ADict, const QString &AKey);
  TpdfDict *DictDict(TpdfDict *ADict, const QString &AKey);
  TpdfArray *DictArray(TpdfDict *ADict, const QString &AKey);
  // A resolver for the filter chain and other callers that take a callable.
  TpdfResolveFunc Resolver();

  TpdfDict *Catalog();
  TpdfDict *InfoDict(bool ACreate);

  // Object table -------------------------------------------------------------------------
  int32_t AddObject(TpdfObjectPtr AObject);
  std::unique_ptr<TpdfRef> AddRef(TpdfObjectPtr AObject);
  // Takes ownership of AObject; passing the object the slot already holds keeps it.
  void ReplaceObject(int32_t ANum, TpdfObject *AObject);
  void ReplaceObject(int32_t ANum, TpdfObjectPtr AObject);
  void DeleteObject(int32_t ANum);
  int32_t ObjectNumber(const TpdfObject *AObject) const;
  int32_t MaxObjectNumber() const { return static_cast<int32_t>(FSlots.size()) - 1; }
  int32_t ObjectCount() const;

  QByteArray StreamData(TpdfStream *AStream);
  TpdfDecodeResult DecodeStream(TpdfStream *AStream);

  // Pages --------------------------------------------------------------------------------
  int PageCount();
  TpdfPage *GetPage(int AIndex);
  void InvalidatePages();
  TpdfPage *InsertPage(int AIndex, const TpdfRect &AMediaBox);
  void DeletePage(int AIndex);
  void MovePage(int AFrom, int ATo);
  void ImportPages(TpdfDocument *ASource, const std::vector<int> &AIndices, int AAt);
  // A deep copy of an object of ASource; AMap (source number -> new number) is shared across calls.
  TpdfObjectPtr ImportObject(TpdfDocument *ASource, TpdfObject *AObject, std::map<int32_t, int32_t> &AMap);

private:
  void Load(const QString &APassword);
  int64_t FindStartXref() const;
  void ReadXrefChain(int64_t AOffset);
  bool ReadXrefAt(int64_t AOffset, int64_t &APrev, bool &AIsStream, bool AFromXRefStm = false);
  void ReadXrefTable(class TpdfLexer &ALexer);
  void ReadXrefStream(TpdfStream *AStream);
  void MergeTrailer(const TpdfDict *ADict);
  bool EnsureSlot(int64_t ANum);
  bool ParseObjectAt(int32_t ANum, int64_t AOffset, TpdfObjectPtr &AObject);
  bool TryAt(int32_t ANum, int64_t AStart, TpdfObjectPtr &AObject);
  int64_t ResolveLength(int32_t ANum, int32_t AGen);
  void LoadObjectStream(int32_t AStreamNum);
  void DecryptObject(TpdfObject *AObject, int32_t ANum, int32_t AGen);
  static QByteArray ObjectHash(const TpdfObject *AObject);
  void SetLoaded(int32_t ANum, TpdfObjectPtr AObject);
  // The object as the file holds it, read again from the kept bytes (decrypted); nullptr when unreadable.
  TpdfObjectPtr ReadSourceObject(int32_t ANum);
  // Computes a pending fingerprint.
  void EnsureHash(int32_t ANum);
  void Reconstruct();
  void RegisterObjectStreams(const std::vector<int32_t> &AStreams);
  int64_t MaxXrefNumber() const;
  bool IsLoading(int32_t ANum) const;
  bool LooksLikeHeader(int64_t APos) const;
  int64_t ParseWindowEnd(int64_t AStart);

  void RefreshPages();
  // A tree that gives no page while the file holds page dictionaries is replaced by a flat one.
  bool RebuildPageTree();
  void WalkPages(TpdfObject *ANode, int32_t ANum, int32_t AGen, int ADepth, QHash<const TpdfDict *, bool> &AVisited);
  void FlattenPageTree(TpdfDict *&ARoot, int32_t &ARootNum);
  static bool MayBelongToPageTree(const TpdfObject *AObject);
  bool SlotHolds(int32_t ANum, const TpdfObject *AObject) const;

  void SaveFull(QIODevice *AStream, const TpdfSaveOptions &AOptions);
  void SaveIncremental(QIODevice *AStream);

  QByteArray FData;
  int32_t FHeaderOffset = 0;
  QString FVersion = QStringLiteral("1.7");
  std::vector<TpdfSlot> FSlots;
  std::unique_ptr<TpdfDict> FTrailer;
  std::unique_ptr<TpdfSecurity> FSecurity;
  int32_t FEncryptNum = -1;
  std::unique_ptr<TpdfSecurity> FNewSecurity;
  std::unique_ptr<TpdfDict> FNewEncrypt;
  bool FRemoveEncryption = false;
  std::vector<std::unique_ptr<TpdfPage>> FPages;
  int64_t FLastXref = -1;
  bool FLastXrefIsStream = false;
  bool FRepaired = false;
  bool FPageRepairTried = false;
  std::vector<int32_t> FLoading;
  QStringList FWarnings;
  // Objects and trailers that a repair took out of the table while callers may still hold them;
  // they live as long as the document.
  std::vector<TpdfObjectPtr> FRetired;
  // Numbers written by an earlier incremental save: every incremental save starts again from the
  // loaded bytes, so it must carry all changes since loading, not only the newest ones.
  QSet<int32_t> FIncrementalWritten;
  // Sorted file offsets of the table's objects, to bound how far one object's parse may run.
  std::vector<int64_t> FSortedOffsets;
  bool FSortedValid = false;
  // Object streams the last repair found.
  std::vector<int32_t> FRepairObjStreams;
};

} // namespace kivPdf
