#pragma once
// The logical structure of a tagged PDF: the StructTreeRoot loaded into an editable tree of
// structure elements, custom types resolved through the role map and namespaces, the page content
// each marked-content id designates (text, bounds, hit testing, the next free id), and the tree
// written back with a rebuilt ParentTree, IDTree and RoleMap.
//
// Kids refer to pages by index: pages must not be inserted or removed between loading and saving.
// A tree and its document are used by one thread.
#include "pdf/core/kivPdf.Types.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kivPdf {

class TpdfDict;
class TpdfDocument;
class TpdfObject;
class TpdfStructElement;
class TpdfStructTree;

namespace StructTreeDetail {
class TPageContent;
}

// The namespaces of the standard structure types and of MathML.
inline const QString PdfNsPdf17 = QStringLiteral("http://iso.org/pdf/ssn");
inline const QString PdfNsPdf20 = QStringLiteral("http://iso.org/pdf2/ssn");
inline const QString PdfNsMathML = QStringLiteral("http://www.w3.org/1998/Math/MathML");

// Deepest element level loaded below the root; deeper elements are skipped with a warning.
constexpr int PdfMaxStructDepth = 200;
// MCIDs above this are not entered in the ParentTree: its array would need one entry per id below.
constexpr int32_t PdfMaxParentTreeMcid = 1048576;
// Form XObject nesting the content walk follows.
constexpr int PdfMaxStructFormDepth = 12;

enum class TpdfStructKidKind { skElement, skContent, skObject };

class TpdfStructKid {
public:
  ~TpdfStructKid();
  TpdfStructKid(const TpdfStructKid &) = delete;
  TpdfStructKid &operator=(const TpdfStructKid &) = delete;

  TpdfStructKidKind Kind() const { return FKind; }
  TpdfStructElement *Element() const { return FElement.get(); }
  int32_t PageIndex() const { return FPageIndex; }
  int32_t Mcid() const { return FMcid; }
  int32_t Owner() const { return FOwner; }
  int32_t ObjNum() const { return FObjNum; }

private:
  friend class TpdfStructElement;
  friend class TpdfStructTree;
  TpdfStructKid() = default;

  TpdfStructKidKind FKind = TpdfStructKidKind::skElement;
  std::unique_ptr<TpdfStructElement> FElement;
  int32_t FPageIndex = -1;
  int32_t FMcid = -1;
  int32_t FOwner = 0;
  int32_t FObjNum = 0;
};

using TpdfStructKidPtr = std::unique_ptr<TpdfStructKid>;

class TpdfStructElement {
public:
  explicit TpdfStructElement(TpdfStructTree *ATree);
  // Frees the subtree without recursion: edits may build chains deeper than the stack allows.
  ~TpdfStructElement();
  TpdfStructElement(const TpdfStructElement &) = delete;
  TpdfStructElement &operator=(const TpdfStructElement &) = delete;

  TpdfStructTree *Tree() const { return FTree; }
  TpdfStructElement *Parent() const { return FParent; }
  int KidCount() const { return static_cast<int>(FKids.size()); }
  // Raises EpdfError for a bad index.
  TpdfStructKid *Kids(int AIndex) const;
  int32_t ObjNum() const { return FNum; }

  const QString &StructType() const { return FStructType; }
  void SetStructType(const QString &AValue) { FStructType = AValue; }
  const QString &Namespace() const { return FNamespace; }
  void SetNamespace(const QString &AValue) { FNamespace = AValue; }
  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }
  const QString &Alt() const { return FAlt; }
  void SetAlt(const QString &AValue) { FAlt = AValue, FHasAlt = true; }
  const QString &ActualText() const { return FActualText; }
  void SetActualText(const QString &AValue) { FActualText = AValue, FHasActualText = true; }
  const QString &Expansion() const { return FExpansion; }
  void SetExpansion(const QString &AValue) { FExpansion = AValue; }
  const QString &Lang() const { return FLang; }
  void SetLang(const QString &AValue) { FLang = AValue; }
  const QString &Id() const { return FId; }
  void SetId(const QString &AValue) { FId = AValue; }
  bool HasAlt() const { return FHasAlt; }
  void SetHasAlt(bool AValue) { FHasAlt = AValue; }
  bool HasActualText() const { return FHasActualText; }
  void SetHasActualText(bool AValue) { FHasActualText = AValue; }
  int32_t PageIndex() const { return FPageIndex; }
  void SetPageIndex(int32_t AValue) { FPageIndex = AValue; }

  bool IsRoot() const;
  QString StandardType() const;

  // A negative index or one beyond the count appends.
  TpdfStructElement *AddElement(const QString &AType, int AIndex = -1);
  TpdfStructKid *AddContent(int32_t APageIndex, int32_t AMcid, int32_t AOwner = 0, int AIndex = -1);
  TpdfStructKid *AddObject(int32_t APageIndex, int32_t AObjNum, int AIndex = -1);
  void DeleteKid(int AIndex);
  int IndexInParent() const;
  bool IsAncestorOf(const TpdfStructElement *AElement) const;
  void MoveTo(TpdfStructElement *ANewParent, int AIndex);
  // Frees the element: the pointer is dangling afterwards.
  void Remove(bool AKeepChildren);
  void SetAttribute(const QString &AOwner, const QString &AKey, std::unique_ptr<TpdfObject> AValue);

  std::vector<TpdfStructElement *> Elements() const;
  std::vector<int32_t> Pages() const;
  int Depth() const;

private:
  friend class TpdfStructTree;
  void InsertKid(int AIndex, TpdfStructKidPtr AKid);
  TpdfStructKidPtr TakeKid(int AIndex);

  TpdfStructTree *FTree;
  TpdfStructElement *FParent = nullptr;
  std::vector<TpdfStructKidPtr> FKids;
  int32_t FNum = -1;
  std::unique_ptr<TpdfDict> FTemplate;
  QString FStructType;
  QString FNamespace;
  QString FTitle;
  QString FAlt;
  QString FActualText;
  QString FExpansion;
  QString FLang;
  QString FId;
  bool FHasAlt = false;
  bool FHasActualText = false;
  int32_t FPageIndex = -1;
};

class TpdfStructTree {
public:
  explicit TpdfStructTree(TpdfDocument *ADocument);
  ~TpdfStructTree();
  TpdfStructTree(const TpdfStructTree &) = delete;
  TpdfStructTree &operator=(const TpdfStructTree &) = delete;

  TpdfDocument *Document() const { return FDocument; }
  TpdfStructElement *Root() const { return FRoot.get(); }
  bool Existed() const { return FExisted; }
  std::map<QString, QString> &RoleMap() { return FRoleMap; }
  const QStringList &Warnings() const { return FWarnings; }

  static bool IsPdf17StandardType(const QString &AType);
  static bool IsPdf20StandardType(const QString &AType);
  QString StandardTypeOf(const QString &AType, const QString &ANamespace) const;
  std::vector<TpdfStructElement *> AllElements() const;

  // Page content lookup ------------------------------------------------------------------
  // Above every MCID the tree references and the page content uses for that owner; raises
  // EpdfError when no id is left.
  int32_t NextMcid(int32_t APageIndex, int32_t AOwner);
  TpdfStructElement *FindContent(int32_t APageIndex, int32_t AMcid, int32_t AOwner) const;
  TpdfStructElement *FindObject(int32_t AObjNum) const;
  // (owner << 32) | MCID, ascending.
  std::vector<int64_t> ContentKeys(int32_t APageIndex);
  QString ContentText(int32_t APageIndex, int32_t AMcid, int32_t AOwner);
  TpdfRect ContentBounds(int32_t APageIndex, int32_t AMcid, int32_t AOwner);
  // AMaxLength > 0 cuts the text there and appends an ellipsis.
  QString ElementText(TpdfStructElement *AElement, int AMaxLength = 0);
  TpdfRect ElementBounds(TpdfStructElement *AElement, int32_t APageIndex);
  TpdfStructElement *ElementAt(int32_t APageIndex, const TpdfPoint &P);
  // A negative index forgets every page.
  void InvalidateContent(int32_t APageIndex);

  // Writes the tree into the document; may run several times.
  void Save();

private:
  friend class TpdfStructElement;
  void LoadTree();
  void LoadKids(TpdfStructElement *AElement, TpdfObject *AValue, int ADepth, QSet<int32_t> &AVisited);
  void LoadKid(TpdfStructElement *AParent, TpdfObject *AObject, int ADepth, QSet<int32_t> &AVisited);
  void ReadElement(TpdfStructElement *AElement, TpdfDict *ADict);
  int32_t PageIndexOfRef(TpdfObject *AValue, int32_t ADefault) const;
  void NoteMcid(int32_t APageIndex, int32_t AOwner, int32_t AMcid);
  void MarkDeleted(TpdfStructElement *AElement);
  StructTreeDetail::TPageContent *PageContent(int32_t APageIndex);

  TpdfDocument *FDocument;
  std::unique_ptr<TpdfStructElement> FRoot;
  int32_t FRootNum = -1;
  bool FExisted = false;
  std::map<QString, QString> FRoleMap;
  std::map<QString, TpdfDict *> FNamespaces;
  std::map<QString, int32_t> FNamespaceNums;
  QHash<int32_t, int32_t> FPageOfNum;
  std::vector<int32_t> FDeleted;
  std::map<int32_t, std::unique_ptr<StructTreeDetail::TPageContent>> FContent;
  std::map<std::pair<int32_t, int32_t>, int32_t> FMaxMcid;
  QStringList FWarnings;
};

} // namespace kivPdf
