#include "einvoice/kivEInvoice.Xml.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kivEInvoice {

const QString XmlNamespaceURI = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// ---------------------------------------------------------------------------------------
// Nodes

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
  bool StartsWith(QLatin1StringView AMarker) const {
    return QStringView(FData + FPos, FLen - FPos).startsWith(AMarker);
  }
  void AdvanceTo(qsizetype ANewPos) {
    for (qsizetype I = FPos; I < ANewPos; ++I)
      if (FData[I].unicode() == u'\n') ++FLine;
    FPos = ANewPos;
  }
  static bool IsSpace(char16_t C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }
  static bool IsNameChar(char16_t C) {
    if (C > 255) return true;
    switch (C) {
    case u'\t': case u'\n': case u'\r': case u' ': case u'"': case u'\'': case u'/': case u'<': case u'=': case u'>':
      return false;
    default:
      return true;
    }
  }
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
    const qsizetype Start = FPos;
    while (FPos < FLen && IsNameChar(Cur())) ++FPos;
    if (FPos == Start) Fail(QStringLiteral("Name erwartet"));
    return QStringView(FData + Start, FPos - Start);
  }
  void AppendDecoded(QString &AOut, QStringView AText) const;
  const QString &Resolve(QStringView APrefix, bool AIsAttribute) const;
  // Names repeat throughout a document; each distinct one is allocated once and shared.
  QString Intern(QStringView AName) {
    const std::u16string_view Key(reinterpret_cast<const char16_t *>(AName.data()), size_t(AName.size()));
    const auto It = FNames.find(Key);
    if (It != FNames.end()) return It->second;
    QString Stored = AName.toString();
    const std::u16string_view StoredKey(reinterpret_cast<const char16_t *>(Stored.constData()), size_t(Stored.size()));
    return FNames.emplace(StoredKey, std::move(Stored)).first->second;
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
  std::unordered_map<std::u16string_view, QString> FNames;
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
    if (Name == u"lt") AOut.append(QLatin1Char('<'));
    else if (Name == u"gt") AOut.append(QLatin1Char('>'));
    else if (Name == u"amp") AOut.append(QLatin1Char('&'));
    else if (Name == u"quot") AOut.append(QLatin1Char('"'));
    else if (Name == u"apos") AOut.append(QLatin1Char('\''));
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
  if (APrefix == u"xml") return XmlNamespaceURI;
  if (AIsAttribute && APrefix.isEmpty()) return FEmpty;
  for (auto It = FBindings.rbegin(); It != FBindings.rend(); ++It)
    if (It->Prefix == APrefix) return It->URI;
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
    if (StartsWith(QLatin1StringView("<?"))) SkipPast(QLatin1StringView("?>"));
    else if (StartsWith(QLatin1StringView("<!--"))) SkipPast(QLatin1StringView("-->"));
    else if (StartsWith(QLatin1StringView("<!DOCTYPE"))) SkipDoctype();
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
    if (StartsWith(QLatin1StringView("/>"))) {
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
    if (AName == u"xmlns")
      FBindings.push_back(TBinding{QString(), Value});
    else if (AName.startsWith(u"xmlns:"))
      FBindings.push_back(TBinding{AName.mid(6).toString(), Value});
    else
      FAttrBuffer.push_back(TRawAttr{AName, std::move(Value)});
  }

  const qsizetype Colon = QName.indexOf(u':');
  const QStringView Prefix = Colon >= 0 ? QName.left(Colon) : QStringView();
  auto Node = std::make_unique<TeiXmlNode>(Resolve(Prefix, false), Intern(Colon >= 0 ? QName.mid(Colon + 1) : QName));
  if (!Prefix.isEmpty()) Node->FPrefix = Intern(Prefix);
  Node->FLine = StartLine;
  if (FAttrBuffer.size() > AttrStart) {
    Node->FAttributes.reserve(static_cast<qsizetype>(FAttrBuffer.size() - AttrStart));
    for (size_t I = AttrStart; I < FAttrBuffer.size(); ++I) {
      TRawAttr &A = FAttrBuffer[I];
      const qsizetype C = A.Name.indexOf(u':');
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

  QString Buffer;
  for (;;) {
    if (AtEnd()) Fail(QStringLiteral("Element <%1> nicht abgeschlossen").arg(QName));
    if (Cur() != u'<') {
      qsizetype Lt = FText.indexOf(QLatin1Char('<'), FPos);
      if (Lt < 0) Lt = FLen;
      const QStringView Chunk(FData + FPos, Lt - FPos);
      if (Buffer.isEmpty() && !Chunk.contains(u'&'))
        Buffer = Chunk.toString();
      else
        AppendDecoded(Buffer, Chunk);
      AdvanceTo(Lt);
      continue;
    }
    if (StartsWith(QLatin1StringView("</"))) break;
    if (StartsWith(QLatin1StringView("<!--"))) {
      SkipPast(QLatin1StringView("-->"));
    } else if (StartsWith(QLatin1StringView("<![CDATA["))) {
      const qsizetype End = FText.indexOf(QLatin1StringView("]]>"), FPos + 9);
      if (End < 0) Fail(QStringLiteral("\"]]>\" erwartet"));
      Buffer.append(QStringView(FData + FPos + 9, End - FPos - 9));
      AdvanceTo(End + 3);
    } else if (StartsWith(QLatin1StringView("<?"))) {
      SkipPast(QLatin1StringView("?>"));
    } else {
      ParseElement(Self, ADepth + 1);
    }
  }
  FPos += 2;
  const QStringView EndName = ReadName();
  if (EndName != QName) Fail(QStringLiteral("</%1> erwartet, </%2> gefunden").arg(QName, EndName));
  SkipSpace();
  if (AtEnd() || Cur() != u'>') Fail(QStringLiteral("\">\" erwartet"));
  ++FPos;

  if (!Self->FChildren.empty()) {
    qsizetype B = 0, E = Buffer.size();
    while (B < E && Buffer.at(B).unicode() < 33) ++B;
    while (E > B && Buffer.at(E - 1).unicode() < 33) --E;
    if (B > 0 || E < Buffer.size()) Buffer = Buffer.mid(B, E - B);
  }
  if (Buffer.contains(QLatin1Char('\r'))) {
    Buffer.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Buffer.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  }
  Self->FText = std::move(Buffer);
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

// Both escapers copy runs of plain characters at once; the characters they replace or drop
// are rare in invoices.
void EscapeText(QString &AOut, const QString &AText) {
  const QChar *Run = AText.constData();
  const QChar *End = Run + AText.size();
  for (const QChar *P = Run; P < End; ++P) {
    const char16_t C = P->unicode();
    if (C >= 32 ? (C != u'&' && C != u'<' && C != u'>') : (C == u'\t' || C == u'\n')) continue;
    AOut.append(Run, P - Run);
    Run = P + 1;
    switch (C) {
    case u'&': AOut += QLatin1String("&amp;"); break;
    case u'<': AOut += QLatin1String("&lt;"); break;
    case u'>': AOut += QLatin1String("&gt;"); break;
    case u'\r': AOut += QLatin1String("&#13;"); break;
    default: break; // other control characters cannot be written in XML 1.0
    }
  }
  AOut.append(Run, End - Run);
}

void EscapeAttr(QString &AOut, const QString &AText) {
  const QChar *Run = AText.constData();
  const QChar *End = Run + AText.size();
  for (const QChar *P = Run; P < End; ++P) {
    const char16_t C = P->unicode();
    if (C >= 32 && C != u'&' && C != u'<' && C != u'>' && C != u'"') continue;
    AOut.append(Run, P - Run);
    Run = P + 1;
    switch (C) {
    case u'&': AOut += QLatin1String("&amp;"); break;
    case u'<': AOut += QLatin1String("&lt;"); break;
    case u'>': AOut += QLatin1String("&gt;"); break;
    case u'"': AOut += QLatin1String("&quot;"); break;
    case u'\t': AOut += QLatin1String("&#9;"); break;
    case u'\n': AOut += QLatin1String("&#10;"); break;
    case u'\r': AOut += QLatin1String("&#13;"); break;
    default: break;
    }
  }
  AOut.append(Run, End - Run);
}

} // namespace

QString TeiXmlDocument::SaveToString(bool AIndent) {
  if (!FRoot) throw EeiXmlError(QStringLiteral("XML: kein Wurzelelement"));
  // Prefix pass. Namespaces only ever met as the default namespace of an attribute get a
  // generated prefix of their own, declared on the root too, so the output stays well-formed.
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
  std::vector<const TeiXmlNode *> Stack{FRoot.get()};
  while (!Stack.empty()) {
    const TeiXmlNode *N = Stack.back();
    Stack.pop_back();
    Use(N->FNamespaceURI, false);
    for (const TeiXmlAttribute &A : N->FAttributes) Use(A.NamespaceURI, true);
    for (auto It = N->FChildren.rbegin(); It != N->FChildren.rend(); ++It) Stack.push_back(It->get());
  }
  const auto PrefixOf = [&](const QString &AURI, bool AIsAttr) {
    QString P = AURI == XmlNamespaceURI ? QStringLiteral("xml") : FPrefixes.value(AURI);
    if (AIsAttr && P.isEmpty()) P = AttrPrefixes.value(AURI);
    return P;
  };
  // Elements of one namespace follow each other and share their namespace string, so the
  // prefix of the last one is kept (the tree does not change while it is written).
  struct TLastPrefix {
    const QChar *Data = nullptr;
    qsizetype Size = -1;
    QString Prefix;
  } LastElement, LastAttr;
  QString Out;
  const auto AppendName = [&](const QString &AURI, const QString &ALocal, bool AIsAttr) {
    if (!AURI.isEmpty()) {
      TLastPrefix &Last = AIsAttr ? LastAttr : LastElement;
      if (AURI.constData() != Last.Data || AURI.size() != Last.Size) {
        Last.Prefix = PrefixOf(AURI, AIsAttr);
        Last.Data = AURI.constData();
        Last.Size = AURI.size();
      }
      if (!Last.Prefix.isEmpty()) {
        Out += Last.Prefix;
        Out += QLatin1Char(':');
      }
    }
    Out += ALocal;
  };
  const auto Indent = [&](int ADepth) {
    if (AIndent) Out.resize(Out.size() + 2 * ADepth, QLatin1Char(' '));
  };

  Out.reserve(4096);
  Out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  if (AIndent) Out += QLatin1Char('\n');
  // Iterative walk: an element is entered (start tag) and later left (end tag).
  struct TFrame {
    const TeiXmlNode *Node;
    int Depth;
    size_t Next;
  };
  std::vector<TFrame> Frames;
  const auto Open = [&](const TeiXmlNode *N, int ADepth) {
    Indent(ADepth);
    Out += QLatin1Char('<');
    AppendName(N->FNamespaceURI, N->FLocalName, false);
    if (ADepth == 0) {
      for (const QString &URI : std::as_const(FOrder)) {
        if (!Used.contains(URI)) continue;
        const QString P = FPrefixes.value(URI);
        Out += P.isEmpty() ? QStringLiteral(" xmlns=\"") : QStringLiteral(" xmlns:") + P + QStringLiteral("=\"");
        EscapeAttr(Out, URI);
        Out += QLatin1Char('"');
      }
      for (const QString &URI : std::as_const(AttrOrder)) {
        Out += QStringLiteral(" xmlns:") + AttrPrefixes.value(URI) + QStringLiteral("=\"");
        EscapeAttr(Out, URI);
        Out += QLatin1Char('"');
      }
    }
    for (const TeiXmlAttribute &A : N->FAttributes) {
      Out += QLatin1Char(' ');
      AppendName(A.NamespaceURI, A.LocalName, true);
      Out += QLatin1String("=\"");
      EscapeAttr(Out, A.Value);
      Out += QLatin1Char('"');
    }
    if (!N->FChildren.empty()) {
      Out += QLatin1Char('>');
      if (AIndent) Out += QLatin1Char('\n');
      Frames.push_back(TFrame{N, ADepth, 0});
      return;
    }
    if (!N->FText.isEmpty()) {
      Out += QLatin1Char('>');
      EscapeText(Out, N->FText);
      Out += QLatin1String("</");
      AppendName(N->FNamespaceURI, N->FLocalName, false);
      Out += QLatin1Char('>');
    } else {
      Out += QLatin1String("/>");
    }
    if (AIndent) Out += QLatin1Char('\n');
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
    Out += QLatin1String("</");
    AppendName(F.Node->FNamespaceURI, F.Node->FLocalName, false);
    Out += QLatin1Char('>');
    if (AIndent) Out += QLatin1Char('\n');
    Frames.pop_back();
  }
  return Out;
}

QByteArray TeiXmlDocument::SaveToBytes(bool AIndent) {
  const QString Text = SaveToString(AIndent);
  const char16_t *Begin = reinterpret_cast<const char16_t *>(Text.utf16());
  const char16_t *End = Begin + Text.size();
  // Encoded into a buffer of the exact size: the general conversion reserves three bytes per
  // character, and a document is written for every invoice. Text with surrogates (rare in
  // invoices) keeps the general conversion and its handling of unpaired ones.
  qsizetype Size = 0;
  for (const char16_t *P = Begin; P < End; ++P) {
    const char16_t C = *P;
    if (C >= 0xD800 && C <= 0xDFFF) return Text.toUtf8();
    Size += C < 0x80 ? 1 : C < 0x800 ? 2 : 3;
  }
  QByteArray Out(Size, Qt::Uninitialized);
  char *Q = Out.data();
  for (const char16_t *P = Begin; P < End; ++P) {
    const char16_t C = *P;
    if (C < 0x80) {
      *Q++ = char(C);
    } else if (C < 0x800) {
      *Q++ = char(0xC0 | (C >> 6));
      *Q++ = char(0x80 | (C & 0x3F));
    } else {
      *Q++ = char(0xE0 | (C >> 12));
      *Q++ = char(0x80 | ((C >> 6) & 0x3F));
      *Q++ = char(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

void TeiXmlDocument::SaveToFile(const QString &AFileName) {
  const QByteArray Data = SaveToBytes(true);
  QSaveFile F(AFileName);
  if (!F.open(QIODevice::WriteOnly) || F.write(Data) != Data.size() || !F.commit())
    throw EeiXmlError(QStringLiteral("XML: Datei \"%1\" kann nicht geschrieben werden: %2").arg(AFileName, F.errorString()));
}

} // namespace kivEInvoice
