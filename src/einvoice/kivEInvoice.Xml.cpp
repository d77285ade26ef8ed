#include "einvoice/kivEInvoice.Xml.h"

#include "einvoice/cii/kivEInvoice.CiiProfiles.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kivEInvoice {

const QString XmlNamespaceURI = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// ---------------------------------------------------------------------------------------
// Nodes

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KIV_EINVOICE_NODE_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_EINVOICE_NODE_CACHE 0
#endif
#endif
#ifndef KIV_EINVOICE_NODE_CACHE
#define KIV_EINVOICE_NODE_CACHE 1
#endif

#if KIV_EINVOICE_NODE_CACHE
// Freed nodes of this thread, linked through their first bytes; bounded, so a huge tree goes
// back to the heap beyond the first few thousand nodes. The address sanitizer build keeps
// every node on the heap, so a use after free is still caught there.
struct TNodeCache {
  void *Head = nullptr;
  int Count = 0;
  bool Armed = false;
  bool Closed = false;
};
constexpr int kNodeCacheMax = 4096;
thread_local TNodeCache gNodeCache; // trivially destructible: valid for the whole thread

// Empties the cache when the thread ends; nodes freed later go straight to the heap.
struct TNodeCacheDrain {
  bool Used = false;
  ~TNodeCacheDrain() {
    TNodeCache &C = gNodeCache;
    C.Closed = true;
    while (C.Head) {
      void *Next = *static_cast<void **>(C.Head);
      ::operator delete(C.Head);
      C.Head = Next;
    }
    C.Count = 0;
  }
};
thread_local TNodeCacheDrain gNodeCacheDrain;

// The first use on a thread registers the drain's clean-up for that thread.
TNodeCache &NodeCache() {
  TNodeCache &C = gNodeCache;
  if (!C.Armed) {
    C.Armed = true;
    gNodeCacheDrain.Used = true;
  }
  return C;
}
#endif

} // namespace

void *TeiXmlNode::operator new(size_t ASize) {
#if KIV_EINVOICE_NODE_CACHE
  TNodeCache &C = gNodeCache;
  if (ASize == sizeof(TeiXmlNode) && C.Head) {
    void *P = C.Head;
    C.Head = *static_cast<void **>(P);
    --C.Count;
    return P;
  }
#endif
  return ::operator new(ASize);
}

void TeiXmlNode::operator delete(void *APtr, size_t ASize) noexcept {
#if KIV_EINVOICE_NODE_CACHE
  TNodeCache &C = NodeCache();
  if (APtr && ASize == sizeof(TeiXmlNode) && !C.Closed && C.Count < kNodeCacheMax) {
    *static_cast<void **>(APtr) = C.Head;
    C.Head = APtr;
    ++C.Count;
    return;
  }
#endif
  ::operator delete(APtr);
}

TeiXmlNode::TeiXmlNode(const QString &ANamespaceURI, const QString &ALocalName)
    : FNamespaceURI(ANamespaceURI), FLocalName(ALocalName) {}

TeiXmlNode::~TeiXmlNode() {
  std::vector<std::unique_ptr<TeiXmlNode>> Pending = std::move(FChildren);
  while (!Pending.empty()) {
    std::unique_ptr<TeiXmlNode> N = std::move(Pending.back());
    Pending.pop_back();
    for (auto &C : N->FChildren) Pending.push_back(std::move(C));
    N->FChildren.clear();
  }
}

TeiXmlNode *TeiXmlNode::GetChild(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw std::out_of_range("TeiXmlNode child index");
  return FChildren[static_cast<size_t>(AIndex)].get();
}

TeiXmlNode *TeiXmlNode::Find(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName) {
  if (!ANode) return nullptr;
  for (const auto &C : ANode->FChildren)
    if (C->FLocalName == ALocalName && C->FNamespaceURI == ANamespaceURI) return C.get();
  return nullptr;
}

QList<TeiXmlNode *> TeiXmlNode::FindAll(const TeiXmlNode *ANode, const QString &ANamespaceURI,
                                       const QString &ALocalName) {
  QList<TeiXmlNode *> R;
  if (!ANode) return R;
  for (const auto &C : ANode->FChildren)
    if (C->FLocalName == ALocalName && C->FNamespaceURI == ANamespaceURI) R.append(C.get());
  return R;
}

QString TeiXmlNode::ChildText(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName) {
  const TeiXmlNode *N = Find(ANode, ANamespaceURI, ALocalName);
  return N ? N->FText : QString();
}

QString TeiXmlNode::Attr(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName) {
  if (!ANode) return QString();
  for (const TeiXmlAttribute &A : ANode->FAttributes)
    if (A.LocalName == ALocalName && A.NamespaceURI == ANamespaceURI) return A.Value;
  return QString();
}

bool TeiXmlNode::HasAttr(const QString &ALocalName) const {
  for (const TeiXmlAttribute &A : FAttributes)
    if (A.LocalName == ALocalName && A.NamespaceURI.isEmpty()) return true;
  return false;
}

void TeiXmlNode::SetAttr(const QString &ANamespaceURI, const QString &ALocalName, const QString &AValue) {
  for (TeiXmlAttribute &A : FAttributes)
    if (A.LocalName == ALocalName && A.NamespaceURI == ANamespaceURI) {
      A.Value = AValue;
      return;
    }
  FAttributes.append(TeiXmlAttribute{ANamespaceURI, ALocalName, QString(), AValue});
}

TeiXmlNode *TeiXmlNode::Add(const QString &ANamespaceURI, const QString &ALocalName) {
  return AddNode(std::make_unique<TeiXmlNode>(ANamespaceURI, ALocalName));
}

TeiXmlNode *TeiXmlNode::AddText(const QString &ANamespaceURI, const QString &ALocalName, const QString &AText) {
  if (AText.isEmpty()) return nullptr;
  TeiXmlNode *N = Add(ANamespaceURI, ALocalName);
  N->FText = AText;
  return N;
}

TeiXmlNode *TeiXmlNode::AddNode(std::unique_ptr<TeiXmlNode> ANode) {
  ANode->FParent = this;
  // Room for a few children at once: most parents have several, and growing one by one
  // would reallocate at the second, third and fifth.
  if (FChildren.empty()) FChildren.reserve(4);
  FChildren.push_back(std::move(ANode));
  return FChildren.back().get();
}

TeiXmlNode *TeiXmlNode::InsertNode(int AIndex, std::unique_ptr<TeiXmlNode> ANode) {
  if (AIndex < 0 || AIndex > Count()) throw std::out_of_range("TeiXmlNode insert index");
  ANode->FParent = this;
  TeiXmlNode *R = ANode.get();
  FChildren.insert(FChildren.begin() + AIndex, std::move(ANode));
  return R;
}

TeiXmlNode *TeiXmlNode::InsertText(int AIndex, const QString &ANamespaceURI, const QString &ALocalName,
                                   const QString &AText) {
  auto N = std::make_unique<TeiXmlNode>(ANamespaceURI, ALocalName);
  N->FText = AText;
  return InsertNode(AIndex, std::move(N));
}

void TeiXmlNode::RemoveChild(TeiXmlNode *ANode) {
  const int I = IndexOfChild(ANode);
  if (I >= 0) FChildren.erase(FChildren.begin() + I);
}

int TeiXmlNode::IndexOfChild(const TeiXmlNode *ANode) const {
  for (size_t I = 0; I < FChildren.size(); ++I)
    if (FChildren[I].get() == ANode) return static_cast<int>(I);
  return -1;
}

QString TeiXmlNode::Path() const {
  QStringList Steps;
  for (const TeiXmlNode *N = this; N; N = N->FParent) {
    QString Step = N->FLocalName;
    if (N->FParent) {
      int Same = 0, Position = 0;
      for (const auto &C : N->FParent->FChildren)
        if (C->FLocalName == N->FLocalName && C->FNamespaceURI == N->FNamespaceURI) {
          ++Same;
          if (C.get() == N) Position = Same;
        }
      if (Same > 1) Step += QLatin1Char('[') + QString::number(Position) + QLatin1Char(']');
    }
    Steps.prepend(Step);
  }
  return QLatin1Char('/') + Steps.join(QLatin1Char('/'));
}

// ---------------------------------------------------------------------------------------
// Decoding bytes

namespace {

// Code page 1252 at 0x80..0x9F; the five positions the code page leaves undefined decode to
// U+FFFD like every other byte that is invalid in its encoding.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString DecodeUtf16(const char *AData, qsizetype ALen, bool ABigEndian) {
  QString R;
  R.resize(ALen / 2 + (ALen % 2));
  QChar *Out = R.data();
  qsizetype N = 0;
  for (qsizetype I = 0; I + 1 < ALen; I += 2) {
    const auto B0 = static_cast<unsigned char>(AData[I]), B1 = static_cast<unsigned char>(AData[I + 1]);
    Out[N++] = QChar(static_cast<char16_t>(ABigEndian ? (B0 << 8 | B1) : (B1 << 8 | B0)));
  }
  if (ALen % 2) Out[N++] = QChar(0xFFFD);
  R.resize(N);
  // Unpaired surrogates are not characters; they become U+FFFD like invalid UTF-8.
  for (qsizetype I = 0; I < N; ++I) {
    if (Out[I].isHighSurrogate() && I + 1 < N && Out[I + 1].isLowSurrogate()) {
      ++I;
    } else if (Out[I].isSurrogate()) {
      Out[I] = QChar(0xFFFD);
    }
  }
  return R;
}

QString DecodeCp1252(const char *AData, qsizetype ALen) {
  QString R;
  R.resize(ALen);
  QChar *Out = R.data();
  for (qsizetype I = 0; I < ALen; ++I) {
    const auto B = static_cast<unsigned char>(AData[I]);
    Out[I] = QChar(B >= 0x80 && B < 0xA0 ? kCp1252High[B - 0x80] : static_cast<char16_t>(B));
  }
  return R;
}

QString DeclaredEncoding(const char *AData, qsizetype ALen) {
  const QByteArray Probe = QByteArray::fromRawData(AData, qMin<qsizetype>(ALen, 200));
  const QString Utf8 = QStringLiteral("utf-8");
  if (!Probe.startsWith("<?xml")) return Utf8;
  const qsizetype End = Probe.indexOf("?>");
  const qsizetype Enc = Probe.indexOf("encoding");
  if (Enc < 0 || (End >= 0 && Enc > End)) return Utf8;
  const qsizetype Eq = Probe.indexOf('=', Enc + 8);
  if (Eq < 0) return Utf8;
  qsizetype Q = Eq + 1;
  while (Q < Probe.size() && Probe[Q] != '"' && Probe[Q] != '\'') ++Q;
  if (Q >= Probe.size()) return Utf8;
  const qsizetype Close = Probe.indexOf(Probe[Q], Q + 1);
  if (Close < 0) return Utf8;
  return QString::fromLatin1(Probe.mid(Q + 1, Close - Q - 1)).toLower();
}

} // namespace

QString TeiXmlDocument::DecodeBytes(const QByteArray &AData) {
  const char *D = AData.constData();
  qsizetype L = AData.size();
  if (L >= 2 && static_cast<unsigned char>(D[0]) == 0xFF && static_cast<unsigned char>(D[1]) == 0xFE)
    return DecodeUtf16(D + 2, L - 2, false);
  if (L >= 2 && static_cast<unsigned char>(D[0]) == 0xFE && static_cast<unsigned char>(D[1]) == 0xFF)
    return DecodeUtf16(D + 2, L - 2, true);
  if (L >= 3 && AData.startsWith("\xEF\xBB\xBF")) {
    D += 3;
    L -= 3;
  }
  const QString Name = DeclaredEncoding(D, L);
  if (Name == QLatin1String("iso-8859-1") || Name == QLatin1String("latin1") || Name == QLatin1String("windows-1252") ||
      Name == QLatin1String("cp1252") || Name == QLatin1String("iso-8859-15"))
    return DecodeCp1252(D, L);
  return QString::fromUtf8(D, L);
}

// ---------------------------------------------------------------------------------------
// Parser

namespace {

bool SameChars(QStringView A, QStringView B) {
  // memcmp must not see the null data of an empty view, even for zero bytes.
  return A.size() == B.size() && (A.isEmpty() || std::memcmp(A.data(), B.data(), size_t(A.size()) * sizeof(QChar)) == 0);
}

// Is AText exactly the ASCII text AWord?
template <size_t N> bool IsWord(QStringView AText, const char (&AWord)[N]) {
  if (AText.size() != qsizetype(N - 1)) return false;
  for (size_t I = 0; I + 1 < N; ++I)
    if (AText[qsizetype(I)].unicode() != char16_t(AWord[I])) return false;
  return true;
}

qsizetype IndexOfColon(QStringView AName) {
  for (qsizetype I = 0; I < AName.size(); ++I)
    if (AName[I] == u':') return I;
  return -1;
}

// Characters that end a name; every other character (all beyond Latin-1 too) belongs to it.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> T{};
  for (auto &B : T) B = true;
  for (char C : {'\t', '\n', '\r', ' ', '"', '\'', '/', '<', '=', '>'}) T[static_cast<unsigned char>(C)] = false;
  return T;
}();

// The vocabulary of the invoice formats: every element name of the CII profiles, the usual
// prefixes, attribute names and the CII namespace names. They are static text, so nodes parsed with
// them share it without any reference counting (copying and freeing a QString otherwise costs
// an atomic operation each, several times a node). Built once, never changed, read by any thread.
class TKnownNames {
public:
  TKnownNames() {
    static const char16_t *const kExtra[] = {
        u"rsm", u"ram", u"udt", u"qdt", u"xsi", u"xs", u"cac", u"cbc", u"ext", u"ubl",
        u"schemeID", u"unitCode", u"currencyID", u"format", u"listID", u"listVersionID", u"mimeCode", u"filename",
        u"listAgencyID", u"schemeAgencyID", u"languageID", u"schemaLocation",
        u"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
        u"urn:un:unece:uncefact:data:standard:QualifiedDataType:100",
        u"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100",
        u"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100",
        u"http://www.w3.org/2001/XMLSchema-instance"};
    for (const char16_t *Name : kExtra) Add(QStringView(Name));
    // The deepest profile allows every element of the others.
    const int Profile = CiiProfileCount - 1;
    for (int I = 0; I < CiiProfileTableSize(Profile); ++I)
      for (QStringView Step : QStringView(CiiProfileTablePath(Profile, I)).tokenize(u'/')) Add(Step);
  }
  // The static string with the text of AName, or null if the vocabulary lacks it.
  const QString *Find(QStringView AName) const {
    const auto It = FNames.constFind(AName);
    return It == FNames.cend() ? nullptr : &It.value();
  }

private:
  void Add(QStringView AName) {
    if (!FNames.contains(AName)) FNames.insert(AName, QString::fromRawData(AName.data(), AName.size()));
  }
  QHash<QStringView, QString> FNames;
};

const TKnownNames &KnownNames() {
  static const TKnownNames Names;
  return Names;
}

// Names repeat throughout a document; each distinct one is stored once and shared. Open
// addressing over the seeded string hash QHash uses, so chosen names cannot make it slow.
class TNameTable {
public:
  const QString &Intern(QStringView AName) {
    // Most names were met a moment ago: a small table picked by length and a few characters
    // answers them without hashing the whole name. A miss (or a collision, which merely
    // replaces the slot) takes the seeded hash below.
    const qsizetype N = AName.size();
    const size_t K = N == 0 ? 0
                            : (size_t(N) * 40503u + AName[0].unicode() * 31u + AName[N - 1].unicode() * 7u +
                               AName[N / 2].unicode()) & (kRecent - 1);
    if (const TEntry *R = FRecent[K]; R && SameChars(R->Name, AName)) return R->Name;
    const TEntry &E = Lookup(AName);
    FRecent[K] = &E;
    return E.Name;
  }

private:
  struct TEntry {
    QString Name;
    size_t Hash;
  };
  static constexpr size_t kRecent = 256;
  const TEntry &Lookup(QStringView AName) {
    const size_t H = qHash(AName, FSeed);
    if (FSlots.empty()) FSlots.assign(256, 0);
    size_t Mask = FSlots.size() - 1;
    size_t I = H & Mask;
    for (; FSlots[I]; I = (I + 1) & Mask) {
      const TEntry &E = FEntries[FSlots[I] - 1];
      if (E.Hash == H && SameChars(E.Name, AName)) return E;
    }
    const QString *Known = FKnown.Find(AName);
    FEntries.push_back(TEntry{Known ? *Known : AName.toString(), H});
    if (2 * FEntries.size() > FSlots.size()) {
      Rehash(2 * FSlots.size());
    } else {
      FSlots[I] = static_cast<uint32_t>(FEntries.size());
    }
    return FEntries.back();
  }
  void Rehash(size_t ASize) {
    FSlots.assign(ASize, 0);
    const size_t Mask = ASize - 1;
    for (size_t E = 0; E < FEntries.size(); ++E) {
      size_t I = FEntries[E].Hash & Mask;
      while (FSlots[I]) I = (I + 1) & Mask;
      FSlots[I] = static_cast<uint32_t>(E + 1);
    }
  }
  const size_t FSeed = QHashSeed::globalSeed();
  const TKnownNames &FKnown = KnownNames();
  std::vector<uint32_t> FSlots;
  std::array<const TEntry *, kRecent> FRecent{};
  // A deque keeps the stored names in place while it grows; callers hold references.
  std::deque<TEntry> FEntries;
};

} // namespace

class TParser {
public:
  explicit TParser(const QString &AText) : FText(AText), FData(AText.constData()), FLen(AText.size()) {}
  std::unique_ptr<TeiXmlNode> Run();

private:
  struct TBinding {
    QString Prefix, URI;
  };
  struct TRawAttr {
    QStringView Name;
    QString Value;
  };

  [[noreturn]] void Fail(const QString &ADetail) const {
    throw EeiXmlError(QStringLiteral("XML-Fehler in Zeile %1: %2").arg(FLine).arg(ADetail));
  }
  bool AtEnd() const { return FPos >= FLen; }
  char16_t Cur() const { return FData[FPos].unicode(); }
  template <size_t N> bool StartsWith(const char (&AMarker)[N]) const {
    if (FLen - FPos < qsizetype(N - 1)) return false;
    for (size_t I = 0; I + 1 < N; ++I)
      if (FData[FPos + qsizetype(I)].unicode() != char16_t(AMarker[I])) return false;
    return true;
  }
  void AdvanceTo(qsizetype ANewPos) {
    for (qsizetype I = FPos; I < ANewPos; ++I)
      if (FData[I].unicode() == u'\n') ++FLine;
    FPos = ANewPos;
  }
  static bool IsSpace(char16_t C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }
  static bool IsNameChar(char16_t C) { return C > 255 || kNameChars[C]; }
  void SkipSpace() {
    while (FPos < FLen && IsSpace(Cur())) {
      if (Cur() == u'\n') ++FLine;
      ++FPos;
    }
  }
  // Moves past the next occurrence of AMarker, or fails naming it.
  void SkipPast(QLatin1StringView AMarker) {
    const qsizetype I = FText.indexOf(AMarker, FPos);
    if (I < 0) Fail(QStringLiteral("\"%1\" erwartet").arg(AMarker));
    AdvanceTo(I + AMarker.size());
  }
  QStringView ReadName() {
    const QChar *Start = FData + FPos, *End = FData + FLen, *P = Start;
#ifdef __SSE2__
    // Every character that ends a name is below 63; blocks of eight without one (the bulk of
    // the long names in invoices) are skipped at once, the others checked one by one.
    while (End - P >= 8) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P));
      if (_mm_movemask_epi8(_mm_cmplt_epi16(V, _mm_set1_epi16(63))) == 0) {
        P += 8;
        continue;
      }
      const QChar *BlockEnd = P + 8;
      while (P < BlockEnd && IsNameChar(P->unicode())) ++P;
      if (P < BlockEnd) break;
    }
#endif
    while (P < End && IsNameChar(P->unicode())) ++P;
    if (P == Start) Fail(QStringLiteral("Name erwartet"));
    FPos = P - FData;
    return QStringView(Start, P - Start);
  }
  void AppendDecoded(QString &AOut, QStringView AText) const;
  const QString &Resolve(QStringView APrefix, bool AIsAttribute) const;
  const QString &Intern(QStringView AName) { return FNames.Intern(AName); }
  // A namespace name of the vocabulary becomes its static string (see TKnownNames).
  static QString KnownOr(QString AValue) {
    const QString *Known = KnownNames().Find(AValue);
    return Known ? *Known : std::move(AValue);
  }
  void ParseElement(TeiXmlNode *AParent, int ADepth);
  void SkipDoctype();

  const QString &FText;
  const QChar *FData;
  qsizetype FLen;
  qsizetype FPos = 0;
  int FLine = 1;
  std::vector<TBinding> FBindings;
  std::unique_ptr<TeiXmlNode> FRootNode;
  std::vector<TRawAttr> FAttrBuffer;
  TNameTable FNames;
  const QString FEmpty;
};

void TParser::AppendDecoded(QString &AOut, QStringView AText) const {
  qsizetype Amp = AText.indexOf(u'&');
  if (Amp < 0) {
    AOut.append(AText);
    return;
  }
  qsizetype From = 0;
  while (Amp >= 0) {
    AOut.append(AText.mid(From, Amp - From));
    const qsizetype Semi = AText.indexOf(u';', Amp);
    if (Semi < 0) Fail(QStringLiteral("Entität ohne \";\""));
    const QStringView Name = AText.mid(Amp + 1, Semi - Amp - 1);
    if (IsWord(Name, "lt")) AOut.append(QLatin1Char('<'));
    else if (IsWord(Name, "gt")) AOut.append(QLatin1Char('>'));
    else if (IsWord(Name, "amp")) AOut.append(QLatin1Char('&'));
    else if (IsWord(Name, "quot")) AOut.append(QLatin1Char('"'));
    else if (IsWord(Name, "apos")) AOut.append(QLatin1Char('\''));
    else if (Name.startsWith(u'#')) {
      const bool Hex = Name.size() > 1 && (Name[1] == u'x' || Name[1] == u'X');
      const QStringView Digits = Name.mid(Hex ? 2 : 1);
      const auto Bad = [&]() { Fail(QStringLiteral("ungültiger Zeichenverweis &%1;").arg(Name)); };
      if (Digits.isEmpty()) Bad();
      uint32_t Code = 0;
      for (QChar Ch : Digits) {
        const char16_t C = Ch.unicode();
        uint32_t D;
        if (C >= u'0' && C <= u'9') D = C - u'0';
        else if (Hex && C >= u'a' && C <= u'f') D = C - u'a' + 10;
        else if (Hex && C >= u'A' && C <= u'F') D = C - u'A' + 10;
        else Bad();
        Code = Code * (Hex ? 16 : 10) + D;
        if (Code > 0x10FFFF) Bad();
      }
      // A surrogate code is no character; refusing it here keeps every bad reference one error.
      if (Code >= 0xD800 && Code <= 0xDFFF) Bad();
      const char32_t C32 = Code;
      AOut.append(QString::fromUcs4(&C32, 1));
    } else {
      Fail(QStringLiteral("unbekannte Entität &%1;").arg(Name));
    }
    From = Semi + 1;
    Amp = AText.indexOf(u'&', From);
  }
  AOut.append(AText.mid(From));
}

const QString &TParser::Resolve(QStringView APrefix, bool AIsAttribute) const {
  if (IsWord(APrefix, "xml")) return XmlNamespaceURI;
  if (AIsAttribute && APrefix.isEmpty()) return FEmpty;
  for (auto It = FBindings.rbegin(); It != FBindings.rend(); ++It)
    if (SameChars(It->Prefix, APrefix)) return It->URI;
  if (APrefix.isEmpty()) return FEmpty;
  Fail(QStringLiteral("Präfix \"%1\" nicht deklariert").arg(APrefix));
}

void TParser::SkipDoctype() {
  qsizetype I = FPos;
  while (I < FLen && FData[I] != u'>' && FData[I] != u'[') ++I;
  if (I >= FLen) Fail(QStringLiteral("\">\" erwartet"));
  AdvanceTo(I);
  if (Cur() == u'[') {
    SkipPast(QLatin1StringView("]"));
    SkipPast(QLatin1StringView(">"));
  } else {
    AdvanceTo(FPos + 1);
  }
}

std::unique_ptr<TeiXmlNode> TParser::Run() {
  for (;;) {
    SkipSpace();
    if (AtEnd()) break;
    if (StartsWith("<?")) SkipPast(QLatin1StringView("?>"));
    else if (StartsWith("<!--")) SkipPast(QLatin1StringView("-->"));
    else if (StartsWith("<!DOCTYPE")) SkipDoctype();
    else if (Cur() != u'<') Fail(QStringLiteral("unerwarteter Text außerhalb des Wurzelelements"));
    else if (FRootNode) Fail(QStringLiteral("mehr als ein Wurzelelement"));
    else ParseElement(nullptr, 1);
  }
  if (!FRootNode) Fail(QStringLiteral("kein Wurzelelement"));
  return std::move(FRootNode);
}

void TParser::ParseElement(TeiXmlNode *AParent, int ADepth) {
  if (ADepth > TeiXmlDocument::MaxDepth)
    Fail(QStringLiteral("Elemente mehr als %1 Ebenen tief verschachtelt").arg(TeiXmlDocument::MaxDepth));
  const int StartLine = FLine;
  ++FPos;
  const QStringView QName = ReadName();
  const size_t ScopeStart = FBindings.size();
  const size_t AttrStart = FAttrBuffer.size();
  bool Empty = false;
  for (;;) {
    SkipSpace();
    if (AtEnd()) Fail(QStringLiteral("Element <%1> nicht abgeschlossen").arg(QName));
    if (StartsWith("/>")) {
      FPos += 2;
      Empty = true;
      break;
    }
    if (Cur() == u'>') {
      ++FPos;
      break;
    }
    const QStringView AName = ReadName();
    SkipSpace();
    if (AtEnd() || Cur() != u'=') Fail(QStringLiteral("\"=\" nach Attribut %1 erwartet").arg(AName));
    ++FPos;
    SkipSpace();
    if (AtEnd() || (Cur() != u'"' && Cur() != u'\'')) Fail(QStringLiteral("Attributwert erwartet"));
    const QChar Quote = FData[FPos];
    const qsizetype Close = FText.indexOf(Quote, FPos + 1);
    if (Close < 0) Fail(QStringLiteral("Attributwert nicht abgeschlossen"));
    QString Value;
    AppendDecoded(Value, QStringView(FData + FPos + 1, Close - FPos - 1));
    AdvanceTo(Close + 1);
    if (IsWord(AName, "xmlns"))
      FBindings.push_back(TBinding{QString(), KnownOr(std::move(Value))});
    else if (AName.size() >= 6 && IsWord(AName.left(6), "xmlns:"))
      FBindings.push_back(TBinding{AName.mid(6).toString(), KnownOr(std::move(Value))});
    else
      FAttrBuffer.push_back(TRawAttr{AName, std::move(Value)});
  }

  const qsizetype Colon = IndexOfColon(QName);
  const QStringView Prefix = Colon >= 0 ? QName.left(Colon) : QStringView();
  auto Node = std::make_unique<TeiXmlNode>(Resolve(Prefix, false), Intern(Colon >= 0 ? QName.mid(Colon + 1) : QName));
  if (!Prefix.isEmpty()) Node->FPrefix = Intern(Prefix);
  Node->FLine = StartLine;
  if (FAttrBuffer.size() > AttrStart) {
    Node->FAttributes.reserve(static_cast<qsizetype>(FAttrBuffer.size() - AttrStart));
    for (size_t I = AttrStart; I < FAttrBuffer.size(); ++I) {
      TRawAttr &A = FAttrBuffer[I];
      const qsizetype C = IndexOfColon(A.Name);
      const QStringView AP = C >= 0 ? A.Name.left(C) : QStringView();
      Node->FAttributes.append(TeiXmlAttribute{Resolve(AP, true), Intern(C >= 0 ? A.Name.mid(C + 1) : A.Name),
                                               AP.isEmpty() ? QString() : Intern(AP), std::move(A.Value)});
    }
    FAttrBuffer.resize(AttrStart);
  }
  TeiXmlNode *Self;
  if (AParent) {
    Self = AParent->AddNode(std::move(Node));
  } else {
    FRootNode = std::move(Node);
    Self = FRootNode.get();
  }
  if (Empty) {
    FBindings.resize(ScopeStart);
    return;
  }

  // The content stays a view into the input while it is one piece that needs no decoding
  // (the usual case); only further pieces or entities make it a string of its own. Whitespace
  // between child elements is thus never copied.
  QStringView Plain;
  QString Buffer;
  bool Buffered = false;
  // Whether line ends need normalising: a CR seen in the text, or references that may make one.
  bool HasCr = false;
  const auto Add = [&](QStringView APiece, bool ADecode) {
    if (!Buffered && Plain.isEmpty() && !ADecode) {
      Plain = APiece;
      return;
    }
    if (!Buffered) {
      Buffer = Plain.toString();
      Buffered = true;
    }
    if (ADecode)
      AppendDecoded(Buffer, APiece);
    else
      Buffer.append(APiece);
  };
  for (;;) {
    if (AtEnd()) Fail(QStringLiteral("Element <%1> nicht abgeschlossen").arg(QName));
    if (Cur() != u'<') {
      // One pass finds the end of the text, its references and its line breaks.
      const QChar *P = FData + FPos, *End = FData + FLen;
      bool HasAmp = false;
      int Breaks = 0;
      for (; P < End; ++P) {
#ifdef __SSE2__
        // Long texts (Base64 attachments above all) are scanned sixteen characters at a time,
        // narrowed to bytes first (saturating, so no character above 255 becomes one of those
        // looked for). Line breaks are counted in the block; only markup and references stop the
        // scan, at the character itself.
        while (End - P >= 16) {
          const __m128i V = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(P)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + 8)));
          const unsigned Stop = unsigned(
              _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('<')), _mm_cmpeq_epi8(V, _mm_set1_epi8('&')))));
          unsigned Lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(V, _mm_set1_epi8('\n'))));
          unsigned Cr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(V, _mm_set1_epi8('\r'))));
          if (Stop) {
            const unsigned Before = (1u << __builtin_ctz(Stop)) - 1;
            Lf &= Before;
            Cr &= Before;
          }
          Breaks += __builtin_popcount(Lf);
          HasCr = HasCr || Cr != 0;
          if (Stop) {
            P += __builtin_ctz(Stop);
            break;
          }
          P += 16;
        }
        if (P >= End) break;
#endif
        const char16_t C = P->unicode();
        if (C > u'<') continue;
        if (C == u'<') break;
        if (C == u'&') HasAmp = true;
        else if (C == u'\n') ++Breaks;
        else if (C == u'\r') HasCr = true;
      }
      // A bad reference is reported at the line the text starts on.
      Add(QStringView(FData + FPos, P), HasAmp);
      HasCr = HasCr || HasAmp;
      FLine += Breaks;
      FPos = P - FData;
      continue;
    }
    if (StartsWith("</")) break;
    if (StartsWith("<!--")) {
      SkipPast(QLatin1StringView("-->"));
    } else if (StartsWith("<![CDATA[")) {
      const qsizetype End = FText.indexOf(QLatin1StringView("]]>"), FPos + 9);
      if (End < 0) Fail(QStringLiteral("\"]]>\" erwartet"));
      const QStringView Data(FData + FPos + 9, End - FPos - 9);
      HasCr = HasCr || Data.contains(u'\r');
      Add(Data, false);
      AdvanceTo(End + 3);
    } else if (StartsWith("<?")) {
      SkipPast(QLatin1StringView("?>"));
    } else {
      ParseElement(Self, ADepth + 1);
    }
  }
  FPos += 2;
  // The end tag normally repeats the start tag's name: compared in place; only a different
  // name is read out for the message.
  const qsizetype NameEnd = FPos + QName.size();
  if (NameEnd <= FLen && SameChars(QStringView(FData + FPos, QName.size()), QName) &&
      (NameEnd == FLen || !IsNameChar(FData[NameEnd].unicode()))) {
    FPos = NameEnd;
  } else {
    const QStringView EndName = ReadName();
    if (!SameChars(EndName, QName)) Fail(QStringLiteral("</%1> erwartet, </%2> gefunden").arg(QName, EndName));
  }
  SkipSpace();
  if (AtEnd() || Cur() != u'>') Fail(QStringLiteral("\">\" erwartet"));
  ++FPos;

  QStringView Text = Buffered ? QStringView(Buffer) : Plain;
  if (!Self->FChildren.empty()) {
    qsizetype B = 0, E = Text.size();
    while (B < E && Text[B].unicode() < 33) ++B;
    while (E > B && Text[E - 1].unicode() < 33) --E;
    Text = Text.mid(B, E - B);
  }
  if (!Text.isEmpty()) {
    if (HasCr && Text.contains(u'\r')) {
      // Line ends become LF in the copy itself: CR LF as one, a lone CR as LF; the pieces between
      // are copied whole.
      QString Out(Text.size(), Qt::Uninitialized);
      QChar *O = Out.data();
      qsizetype From = 0;
      for (qsizetype Cr = Text.indexOf(u'\r'); Cr >= 0; Cr = Text.indexOf(u'\r', From)) {
        std::memcpy(O, Text.data() + From, size_t(Cr - From) * sizeof(QChar));
        O += Cr - From;
        *O++ = QLatin1Char('\n');
        From = Cr + 1 < Text.size() && Text[Cr + 1].unicode() == u'\n' ? Cr + 2 : Cr + 1;
      }
      std::memcpy(O, Text.data() + From, size_t(Text.size() - From) * sizeof(QChar));
      O += Text.size() - From;
      Out.truncate(O - Out.constData());
      Self->FText = std::move(Out);
    } else if (Buffered && Text.size() == Buffer.size()) {
      Self->FText = std::move(Buffer);
    } else {
      Self->FText = Text.toString();
    }
  }
  FBindings.resize(ScopeStart);
}

// ---------------------------------------------------------------------------------------
// Document

void TeiXmlDocument::SetRoot(std::unique_ptr<TeiXmlNode> ANode) {
  if (ANode.get() == FRoot.get()) {
    (void)ANode.release();
    return;
  }
  FRoot = std::move(ANode);
}

std::unique_ptr<TeiXmlDocument> TeiXmlDocument::Parse(const QByteArray &AData) {
  return ParseString(DecodeBytes(AData));
}

std::unique_ptr<TeiXmlDocument> TeiXmlDocument::ParseString(const QString &AText) {
  auto Doc = std::make_unique<TeiXmlDocument>();
  TParser P(AText);
  Doc->FRoot = P.Run();
  return Doc;
}

std::unique_ptr<TeiXmlDocument> TeiXmlDocument::LoadFromFile(const QString &AFileName) {
  QFile F(AFileName);
  if (!F.open(QIODevice::ReadOnly))
    throw EeiXmlError(QStringLiteral("XML: Datei \"%1\" kann nicht gelesen werden: %2").arg(AFileName, F.errorString()));
  return Parse(F.readAll());
}

void TeiXmlDocument::DeclarePrefix(const QString &APrefix, const QString &ANamespaceURI) {
  if (!FPrefixes.contains(ANamespaceURI)) FOrder.append(ANamespaceURI);
  FPrefixes.insert(ANamespaceURI, APrefix);
}

TeiXmlNode *TeiXmlDocument::CreateRoot(const QString &ANamespaceURI, const QString &ALocalName) {
  FRoot = std::make_unique<TeiXmlNode>(ANamespaceURI, ALocalName);
  return FRoot.get();
}

namespace {

// The serializer writes through one of two sinks: UTF-16 for SaveToString, UTF-8 for
// SaveToBytes. Writing the bytes directly spares every invoice a document-sized QString and
// a second pass over it.
class TUtf16Sink {
public:
  void Reserve(qsizetype AChars) { FOut.reserve(AChars); }
  void Ascii(const char *AText, qsizetype ALen) { FOut.append(QLatin1StringView(AText, ALen)); }
  template <size_t N> void Ascii(const char (&AText)[N]) { Ascii(AText, N - 1); }
  void Char(char AChar) { FOut.append(QLatin1Char(AChar)); }
  void Text(const QChar *AText, qsizetype ALen) { FOut.append(AText, ALen); }
  void Text(const QString &AText) { FOut.append(AText); }
  void Spaces(qsizetype ACount) { FOut.resize(FOut.size() + ACount, QLatin1Char(' ')); }
  QString Take() { return std::move(FOut); }

private:
  QString FOut;
};

// The UTF-8 sink writes into a buffer its thread keeps between documents and hands out an
// exact copy. A fresh document-sized block every time would, for large documents, make the
// allocator give the memory back to the system after each one and fault it in again on the
// next (the copy is far cheaper). Buffers beyond kKeptBytes are not kept.
constexpr qsizetype kKeptBytes = 2 * 1024 * 1024;
thread_local QByteArray gKeptBuffer;
thread_local bool gKeptBufferInUse = false;

class TUtf8Sink {
public:
  TUtf8Sink() {
    if (!gKeptBufferInUse) {
      gKeptBufferInUse = true;
      FKept = true;
      FOut = std::move(gKeptBuffer);
      FPos = FOut.data();
      FEnd = FPos + FOut.size();
    }
  }
  ~TUtf8Sink() {
    if (!FKept) return;
    if (FOut.size() <= kKeptBytes) gKeptBuffer = std::move(FOut);
    gKeptBufferInUse = false;
  }
  TUtf8Sink(const TUtf8Sink &) = delete;
  TUtf8Sink &operator=(const TUtf8Sink &) = delete;
  void Reserve(qsizetype ABytes) {
    if (FEnd - FPos < ABytes) Grow(ABytes);
  }
  void Ascii(const char *AText, qsizetype ALen) {
    Reserve(ALen);
    std::memcpy(FPos, AText, size_t(ALen));
    FPos += ALen;
  }
  template <size_t N> void Ascii(const char (&AText)[N]) { Ascii(AText, N - 1); }
  void Char(char AChar) {
    Reserve(1);
    *FPos++ = AChar;
  }
  // UTF-16 to UTF-8 in pieces, so a huge text never needs three times its size at once. An
  // unpaired surrogate becomes "?", as in QString::toUtf8.
  void Text(const QChar *AText, qsizetype ALen) {
    const char16_t *S = reinterpret_cast<const char16_t *>(AText);
    qsizetype I = 0;
    while (I < ALen) {
      const qsizetype Stop = std::min(ALen, I + 4096);
      Reserve(3 * (Stop - I) + 1);
      char *Q = FPos;
      while (I < Stop) {
#ifdef __SSE2__
        // Eight plain ASCII units at a time: the bulk of every invoice.
        while (Stop - I >= 8) {
          const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(S + I));
          if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(V, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())) !=
              0xFFFF)
            break;
          _mm_storel_epi64(reinterpret_cast<__m128i *>(Q), _mm_packus_epi16(V, V));
          Q += 8;
          I += 8;
        }
        if (I >= Stop) break;
#endif
        const char16_t C = S[I++];
        if (C < 0x80) {
          *Q++ = char(C);
        } else if (C < 0x800) {
          *Q++ = char(0xC0 | (C >> 6));
          *Q++ = char(0x80 | (C & 0x3F));
        } else if (C < 0xD800 || C > 0xDFFF) {
          *Q++ = char(0xE0 | (C >> 12));
          *Q++ = char(0x80 | ((C >> 6) & 0x3F));
          *Q++ = char(0x80 | (C & 0x3F));
        } else if (C < 0xDC00 && I < ALen && S[I] >= 0xDC00 && S[I] <= 0xDFFF) {
          const char32_t U = 0x10000 + ((char32_t(C) - 0xD800) << 10) + (char32_t(S[I++]) - 0xDC00);
          *Q++ = char(0xF0 | (U >> 18));
          *Q++ = char(0x80 | ((U >> 12) & 0x3F));
          *Q++ = char(0x80 | ((U >> 6) & 0x3F));
          *Q++ = char(0x80 | (U & 0x3F));
        } else {
          *Q++ = '?';
        }
      }
      FPos = Q;
    }
  }
  void Text(const QString &AText) { Text(AText.constData(), AText.size()); }
  void Spaces(qsizetype ACount) {
    Reserve(ACount);
    std::memset(FPos, ' ', size_t(ACount));
    FPos += ACount;
  }
  qsizetype Size() const { return FPos ? FPos - FOut.constData() : 0; }
  const char *Data() const { return FOut.constData(); }
  QByteArray Take() const { return QByteArray(FOut.constData(), Size()); }

private:
  void Grow(qsizetype ANeed) {
    const qsizetype Used = FPos ? FPos - FOut.data() : 0;
    FOut.resize(std::max(Used + ANeed, 2 * FOut.size()));
    FPos = FOut.data() + Used;
    FEnd = FOut.data() + FOut.size();
  }
  QByteArray FOut;
  char *FPos = nullptr;
  char *FEnd = nullptr;
  bool FKept = false;
};

// Both escapers copy runs of plain characters at once; the characters they replace or drop
// are rare in invoices.
template <typename TSink> void EscapeText(TSink &AOut, const QString &AText) {
  const QChar *Run = AText.constData();
  const QChar *End = Run + AText.size();
  for (const QChar *P = Run; P < End; ++P) {
    const char16_t C = P->unicode();
    if (C >= 32 ? (C != u'&' && C != u'<' && C != u'>') : (C == u'\t' || C == u'\n')) continue;
    AOut.Text(Run, P - Run);
    Run = P + 1;
    switch (C) {
    case u'&': AOut.Ascii("&amp;"); break;
    case u'<': AOut.Ascii("&lt;"); break;
    case u'>': AOut.Ascii("&gt;"); break;
    case u'\r': AOut.Ascii("&#13;"); break;
    default: break; // other control characters cannot be written in XML 1.0
    }
  }
  AOut.Text(Run, End - Run);
}

template <typename TSink> void EscapeAttr(TSink &AOut, const QString &AText) {
  const QChar *Run = AText.constData();
  const QChar *End = Run + AText.size();
  for (const QChar *P = Run; P < End; ++P) {
    const char16_t C = P->unicode();
    if (C >= 32 && C != u'&' && C != u'<' && C != u'>' && C != u'"') continue;
    AOut.Text(Run, P - Run);
    Run = P + 1;
    switch (C) {
    case u'&': AOut.Ascii("&amp;"); break;
    case u'<': AOut.Ascii("&lt;"); break;
    case u'>': AOut.Ascii("&gt;"); break;
    case u'"': AOut.Ascii("&quot;"); break;
    case u'\t': AOut.Ascii("&#9;"); break;
    case u'\n': AOut.Ascii("&#10;"); break;
    case u'\r': AOut.Ascii("&#13;"); break;
    default: break;
    }
  }
  AOut.Text(Run, End - Run);
}

// Elements of one namespace mostly follow each other and share their namespace string, so
// the last answer is kept by the string's storage (the tree does not change while it is saved).
struct TLastUri {
  const QChar *Data = nullptr;
  qsizetype Size = -1;
  bool Same(const QString &AURI) const { return AURI.constData() == Data && AURI.size() == Size; }
  void Set(const QString &AURI) {
    Data = AURI.constData();
    Size = AURI.size();
  }
};

} // namespace

template <typename TSink> void TeiXmlDocument::WriteTo(TSink &Out, bool AIndent) {
  if (!FRoot) throw EeiXmlError(QStringLiteral("XML: kein Wurzelelement"));
  // Prefix pass. Namespaces only ever met as the default namespace of an attribute get a
  // generated prefix of their own, declared on the root too, so the output stays well-formed.
  // It also adds up the plain size of the document, so the output is allocated once.
  QSet<QString> Used;
  QHash<QString, QString> AttrPrefixes;
  QStringList AttrOrder;
  QSet<QString> Taken;
  for (const QString &P : std::as_const(FPrefixes)) Taken.insert(P);
  int Counter = 1;
  const auto NextPrefix = [&]() {
    QString P;
    do P = QStringLiteral("ns") + QString::number(Counter++);
    while (Taken.contains(P));
    Taken.insert(P);
    return P;
  };
  const auto Use = [&](const QString &AURI, bool AIsAttr) {
    if (AURI.isEmpty() || AURI == XmlNamespaceURI) return;
    if (!FPrefixes.contains(AURI)) DeclarePrefix(NextPrefix(), AURI);
    Used.insert(AURI);
    if (AIsAttr && FPrefixes.value(AURI).isEmpty() && !AttrPrefixes.contains(AURI)) {
      AttrPrefixes.insert(AURI, NextPrefix());
      AttrOrder.append(AURI);
    }
  };
  qsizetype Estimate = 256;
  TLastUri SeenElement, SeenAttr;
  std::vector<std::pair<const TeiXmlNode *, int>> Stack{{FRoot.get(), 0}};
  while (!Stack.empty()) {
    const auto [N, Depth] = Stack.back();
    Stack.pop_back();
    if (!SeenElement.Same(N->FNamespaceURI)) {
      Use(N->FNamespaceURI, false);
      SeenElement.Set(N->FNamespaceURI);
    }
    // Start and end tag with a short prefix, the text, and the indentation.
    Estimate += 2 * N->FLocalName.size() + N->FText.size() + 16 + (AIndent ? 2 * Depth + 2 : 0);
    for (const TeiXmlAttribute &A : N->FAttributes) {
      if (!SeenAttr.Same(A.NamespaceURI)) {
        Use(A.NamespaceURI, true);
        SeenAttr.Set(A.NamespaceURI);
      }
      Estimate += A.LocalName.size() + A.Value.size() + 8;
    }
    for (auto It = N->FChildren.rbegin(); It != N->FChildren.rend(); ++It) Stack.emplace_back(It->get(), Depth + 1);
  }
  const auto PrefixOf = [&](const QString &AURI, bool AIsAttr) {
    QString P = AURI == XmlNamespaceURI ? QStringLiteral("xml") : FPrefixes.value(AURI);
    if (AIsAttr && P.isEmpty()) P = AttrPrefixes.value(AURI);
    return P;
  };
  struct TLastPrefix {
    TLastUri Uri;
    QString Prefix;
  } LastElement, LastAttr;
  const auto WriteName = [&](const QString &AURI, const QString &ALocal, bool AIsAttr) {
    if (!AURI.isEmpty()) {
      TLastPrefix &Last = AIsAttr ? LastAttr : LastElement;
      if (!Last.Uri.Same(AURI)) {
        Last.Prefix = PrefixOf(AURI, AIsAttr);
        Last.Uri.Set(AURI);
      }
      if (!Last.Prefix.isEmpty()) {
        Out.Text(Last.Prefix);
        Out.Char(':');
      }
    }
    Out.Text(ALocal);
  };
  // Names repeat: the same name strings (the writer's literals, the parser's shared names) come
  // back in every line item, so their encoded form with its prefix is kept, found by the
  // storage of the name and namespace strings.
  struct TNameSlot {
    const QChar *Local = nullptr, *Uri = nullptr;
    qsizetype LocalSize = -1, UriSize = -1;
    bool Attr = false;
    int Len = 0;
    char Bytes[80];
  };
  // On the stack: a heap block of this size would make the allocator tidy up its small blocks.
  std::conditional_t<std::is_same_v<TSink, TUtf8Sink>, std::array<TNameSlot, 64>, std::array<TNameSlot, 0>> Slots;
  const auto AppendName = [&](const QString &AURI, const QString &ALocal, bool AIsAttr) {
    if constexpr (std::is_same_v<TSink, TUtf8Sink>) {
      const quintptr K = (reinterpret_cast<quintptr>(ALocal.constData()) >> 1) ^ (reinterpret_cast<quintptr>(AURI.constData()) >> 3);
      TNameSlot &S = Slots[(K ^ (K >> 6) ^ (AIsAttr ? 1 : 0)) & 63];
      if (S.Local == ALocal.constData() && S.LocalSize == ALocal.size() && S.Uri == AURI.constData() &&
          S.UriSize == AURI.size() && S.Attr == AIsAttr) {
        Out.Ascii(S.Bytes, S.Len);
        return;
      }
      const qsizetype Start = Out.Size();
      WriteName(AURI, ALocal, AIsAttr);
      const qsizetype Len = Out.Size() - Start;
      if (Len <= qsizetype(sizeof S.Bytes)) {
        std::memcpy(S.Bytes, Out.Data() + Start, size_t(Len));
        S.Len = int(Len);
        S.Local = ALocal.constData();
        S.LocalSize = ALocal.size();
        S.Uri = AURI.constData();
        S.UriSize = AURI.size();
        S.Attr = AIsAttr;
      }
    } else {
      WriteName(AURI, ALocal, AIsAttr);
    }
  };
  const auto Indent = [&](int ADepth) {
    if (AIndent) Out.Spaces(2 * ADepth);
  };

  Out.Reserve(Estimate);
  Out.Ascii("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  if (AIndent) Out.Char('\n');
  // Iterative walk: an element is entered (start tag) and later left (end tag).
  struct TFrame {
    const TeiXmlNode *Node;
    int Depth;
    size_t Next;
  };
  std::vector<TFrame> Frames;
  const auto Open = [&](const TeiXmlNode *N, int ADepth) {
    Indent(ADepth);
    Out.Char('<');
    AppendName(N->FNamespaceURI, N->FLocalName, false);
    if (ADepth == 0) {
      for (const QString &URI : std::as_const(FOrder)) {
        if (!Used.contains(URI)) continue;
        const QString P = FPrefixes.value(URI);
        if (P.isEmpty()) {
          Out.Ascii(" xmlns=\"");
        } else {
          Out.Ascii(" xmlns:");
          Out.Text(P);
          Out.Ascii("=\"");
        }
        EscapeAttr(Out, URI);
        Out.Char('"');
      }
      for (const QString &URI : std::as_const(AttrOrder)) {
        Out.Ascii(" xmlns:");
        Out.Text(AttrPrefixes.value(URI));
        Out.Ascii("=\"");
        EscapeAttr(Out, URI);
        Out.Char('"');
      }
    }
    for (const TeiXmlAttribute &A : N->FAttributes) {
      Out.Char(' ');
      AppendName(A.NamespaceURI, A.LocalName, true);
      Out.Ascii("=\"");
      EscapeAttr(Out, A.Value);
      Out.Char('"');
    }
    if (!N->FChildren.empty()) {
      Out.Char('>');
      if (AIndent) Out.Char('\n');
      Frames.push_back(TFrame{N, ADepth, 0});
      return;
    }
    if (!N->FText.isEmpty()) {
      Out.Char('>');
      EscapeText(Out, N->FText);
      Out.Ascii("</");
      AppendName(N->FNamespaceURI, N->FLocalName, false);
      Out.Char('>');
    } else {
      Out.Ascii("/>");
    }
    if (AIndent) Out.Char('\n');
  };
  Open(FRoot.get(), 0);
  while (!Frames.empty()) {
    TFrame &F = Frames.back();
    if (F.Next < F.Node->FChildren.size()) {
      const TeiXmlNode *C = F.Node->FChildren[F.Next++].get();
      Open(C, F.Depth + 1);
      continue;
    }
    Indent(F.Depth);
    Out.Ascii("</");
    AppendName(F.Node->FNamespaceURI, F.Node->FLocalName, false);
    Out.Char('>');
    if (AIndent) Out.Char('\n');
    Frames.pop_back();
  }
}

QString TeiXmlDocument::SaveToString(bool AIndent) {
  TUtf16Sink Out;
  WriteTo(Out, AIndent);
  return Out.Take();
}

QByteArray TeiXmlDocument::SaveToBytes(bool AIndent) {
  TUtf8Sink Out;
  WriteTo(Out, AIndent);
  return Out.Take();
}

void TeiXmlDocument::SaveToFile(const QString &AFileName) {
  const QByteArray Data = SaveToBytes(true);
  QSaveFile F(AFileName);
  if (!F.open(QIODevice::WriteOnly) || F.write(Data) != Data.size() || !F.commit())
    throw EeiXmlError(QStringLiteral("XML: Datei \"%1\" kann nicht geschrieben werden: %2").arg(AFileName, F.errorString()));
}

} // namespace kivEInvoice
