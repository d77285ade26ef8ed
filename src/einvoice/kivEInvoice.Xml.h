#pragma once
// The invoice library's own namespace-aware XML tree: elements, their attributes and their text.
// Comments, processing instructions, the document type declaration and namespace declarations
// are consumed while parsing and not kept; the serializer chooses the prefixes.
//
// Input comes from outside (mail, PDF attachments, uploads), so the parser is strict about what
// it will do: only the five predefined entities and character references are expanded, the
// DOCTYPE is skipped unread (no internal or external entity is ever defined, fetched or opened),
// element nesting is capped at TeiXmlDocument::MaxDepth, and every step is linear in the input.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivEInvoice {

KIV_DECLARE_EXCEPTION(EeiXmlError, Exception)

struct TeiXmlAttribute {
  QString NamespaceURI, LocalName, Prefix, Value;
};

class TeiXmlNode {
public:
  TeiXmlNode(const QString &ANamespaceURI, const QString &ALocalName);
  // Frees the subtree without recursion, so a tree of any depth can be destroyed.
  ~TeiXmlNode();
  TeiXmlNode(const TeiXmlNode &) = delete;
  TeiXmlNode &operator=(const TeiXmlNode &) = delete;
  // Every invoice written or read builds and drops hundreds of nodes; freed nodes wait in a small
  // per-thread cache for the next tree instead of going back to the heap one by one.
  static void *operator new(size_t ASize);
  static void operator delete(void *APtr, size_t ASize) noexcept;

  TeiXmlNode *Parent() const { return FParent; }
  const QString &NamespaceURI() const { return FNamespaceURI; }
  const QString &LocalName() const { return FLocalName; }
  const QString &Prefix() const { return FPrefix; }
  void SetPrefix(const QString &AValue) { FPrefix = AValue; }
  const QString &Text() const { return FText; }
  void SetText(const QString &AValue) { FText = AValue; }
  const QList<TeiXmlAttribute> &Attributes() const { return FAttributes; }
  int32_t Line() const { return FLine; }
  int Count() const { return static_cast<int>(FChildren.size()); }

  // Raises std::out_of_range beyond the list.
  TeiXmlNode *GetChild(int AIndex) const;
  // The lookups may be called on a null node (they then find nothing), so readers can chain.
  static TeiXmlNode *Find(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName);
  TeiXmlNode *Find(const QString &ANamespaceURI, const QString &ALocalName) const { return Find(this, ANamespaceURI, ALocalName); }
  static QList<TeiXmlNode *> FindAll(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName);
  QList<TeiXmlNode *> FindAll(const QString &ANamespaceURI, const QString &ALocalName) const { return FindAll(this, ANamespaceURI, ALocalName); }
  static QString ChildText(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName);
  QString ChildText(const QString &ANamespaceURI, const QString &ALocalName) const { return ChildText(this, ANamespaceURI, ALocalName); }
  static QString Attr(const TeiXmlNode *ANode, const QString &ANamespaceURI, const QString &ALocalName);
  QString Attr(const QString &ALocalName) const { return Attr(this, QString(), ALocalName); }
  QString Attr(const QString &ANamespaceURI, const QString &ALocalName) const { return Attr(this, ANamespaceURI, ALocalName); }
  bool HasAttr(const QString &ALocalName) const;
  void SetAttr(const QString &ALocalName, const QString &AValue) { SetAttr(QString(), ALocalName, AValue); }
  void SetAttr(const QString &ANamespaceURI, const QString &ALocalName, const QString &AValue);

  TeiXmlNode *Add(const QString &ANamespaceURI, const QString &ALocalName);
  TeiXmlNode *AddText(const QString &ANamespaceURI, const QString &ALocalName, const QString &AText);
  TeiXmlNode *AddNode(std::unique_ptr<TeiXmlNode> ANode);
  TeiXmlNode *InsertNode(int AIndex, std::unique_ptr<TeiXmlNode> ANode);
  TeiXmlNode *InsertText(int AIndex, const QString &ANamespaceURI, const QString &ALocalName, const QString &AText);
  void RemoveChild(TeiXmlNode *ANode);
  int IndexOfChild(const TeiXmlNode *ANode) const;
  QString Path() const;

private:
  friend class TeiXmlDocument;
  friend class TParser;
  TeiXmlNode *FParent = nullptr;
  QString FNamespaceURI;
  QString FLocalName;
  QString FPrefix;
  QString FText;
  QList<TeiXmlAttribute> FAttributes;
  std::vector<std::unique_ptr<TeiXmlNode>> FChildren;
  int32_t FLine = 0;
};

class TeiXmlDocument {
public:
  // Deepest element nesting the parser accepts. Invoices nest about a dozen levels; the cap
  // turns a hostile document into an error instead of a stack overflow.
  static constexpr int MaxDepth = 256;

  TeiXmlDocument() = default;
  ~TeiXmlDocument() = default;
  TeiXmlDocument(const TeiXmlDocument &) = delete;
  TeiXmlDocument &operator=(const TeiXmlDocument &) = delete;

  TeiXmlNode *Root() const { return FRoot.get(); }
  void SetRoot(std::unique_ptr<TeiXmlNode> ANode);

  static std::unique_ptr<TeiXmlDocument> Parse(const QByteArray &AData);
  static std::unique_ptr<TeiXmlDocument> ParseString(const QString &AText);
  static std::unique_ptr<TeiXmlDocument> LoadFromFile(const QString &AFileName);
  // Decodes bytes as Parse does: UTF-16 marks, UTF-8, and the code-page-1252 family of names.
  static QString DecodeBytes(const QByteArray &AData);

  void DeclarePrefix(const QString &APrefix, const QString &ANamespaceURI);
  TeiXmlNode *CreateRoot(const QString &ANamespaceURI, const QString &ALocalName);
  QString SaveToString(bool AIndent);
  QByteArray SaveToBytes(bool AIndent);
  void SaveToFile(const QString &AFileName);

private:
  // The serializer behind SaveToString and SaveToBytes; TSink receives the text.
  template <typename TSink> void WriteTo(TSink &AOut, bool AIndent);

  std::unique_ptr<TeiXmlNode> FRoot;
  QHash<QString, QString> FPrefixes;
  QStringList FOrder;
};

// The namespace name bound to the prefix "xml".
extern const QString XmlNamespaceURI;

} // namespace kivEInvoice
