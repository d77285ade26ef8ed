/*
 * Loads a document's structure tree into linked element objects, lets callers edit it, and writes
 * it back with the lookup trees that lead from page content to elements. The constructor maps page
 * objects to indexes and reads the tree; edits change memory, note MCIDs in use and collect object
 * numbers of removed elements; Save then updates the document. SetAttribute differs: it changes
 * the dictionary of an already numbered element at once. Text and bounds come from a per-page
 * cache filled on first request, which must be invalidated when page content changes.
 */
#include "pdf/write/kivPdf.StructTree.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivPdf {

namespace StructTreeDetail {

// Grows to the union of the rectangles added. The first one replaces R instead of being merged
// with it, otherwise the default rectangle would count as content; Valid tells the two cases
// apart.
struct TBox {
  TpdfRect R;
  bool Valid = false;
  void Add(const TpdfRect &ARect)
  {
    if (!Valid) {
      R = ARect;
      Valid = true;
    } else {
      R.Left = std::min(R.Left, ARect.Left);
      R.Bottom = std::min(R.Bottom, ARect.Bottom);
      R.Right = std::max(R.Right, ARect.Right);
      R.Top = std::max(R.Top, ARect.Top);
    }
  }
};

// What one marked-content id holds on a page: its characters, the area of text and graphics
// together, and the text, which is built from Chars when first asked for. TextDone is separate
// from Text because a finished text can be empty.
struct TContentEntry {
  std::vector<TpdfTextChar> Chars;
  TBox Box;
  bool TextDone = false;
  QString Text;
};

// Entries are keyed by ContentKey and held by pointer, so a pointer handed out survives later
// insertions. Entry creates a missing one and serves the collecting code; Find serves lookups and
// gives null for an unknown id without adding it.
class TPageContent {
public:
  std::map<int64_t, std::unique_ptr<TContentEntry>> Entries;
  TContentEntry *Entry(int64_t AKey)
  {
    auto &e = Entries[AKey];
    if (!e)
      e = std::make_unique<TContentEntry>();
    return e.get();
  }
  TContentEntry *Find(int64_t AKey) const
  {
    auto it = Entries.find(AKey);
    return it == Entries.end() ? nullptr : it->second.get();
  }
};

struct TGfxState {
  TpdfMatrix CTM;
};

// Packs owner and MCID into one number that sorts by owner first: owner 12 and MCID 3 give 12 *
// 2^32 + 3. The cast through uint32_t keeps the sign bits of a negative MCID out of the owner
// half.
int64_t ContentKey(int32_t AOwner, int32_t AMcid)
{
  return (static_cast<int64_t>(AOwner) << 32) | static_cast<int64_t>(static_cast<uint32_t>(AMcid));
}

enum class TGfxOp : uint8_t { opq, opQ, opcm, opPoint1, opCurve3, opCurve2, opre, opPaint, opn, opBI, opDo, opBMC, opBDC, opEMC };

// One operator the walk cares about, with its operands read once. Forms drawn many times are
// parsed once per resource dictionary and replayed from this list.
struct TGfxInstr {
  TGfxOp Op = TGfxOp::opq;
  double N[6] = {0, 0, 0, 0, 0, 0};
  // opBDC: the MCID of the properties, -1 when they have none. opDo: the XObject entry.
  int32_t Mcid = -1;
  TpdfStream *XObject = nullptr;
  int32_t XObjectRef = 0; // object number when the entry is a reference
};

using TGfxProgram = std::vector<TGfxInstr>;

// Walks content streams for the areas painted inside each marked-content id. Text is left to the
// text extractor; this covers paths, images and forms.
class TGfxWalker {
public:
  TpdfDocument *Doc = nullptr;
  TPageContent *Page = nullptr;
  int Depth = 0;
  TGfxState State;
  std::vector<TGfxState> Stack;
  // q levels beyond what the stack keeps, so the matching Q pops nothing kept.
  int64_t Overflow = 0;
  // The id in force, -1 outside marked content. Owner is 0 for the page's own numbering or the
  // object number of a form that numbers its content itself; the two together choose the entry
  // that Paint adds to.
  int32_t Mcid = -1;
  int32_t Owner = 0;
  TBox PathBox;
  int64_t Operators = 0;

  // Points are transformed as they arrive, with the matrix in force at that moment, so a later cm
  // leaves the part of the path already collected where it is.
  void AddPoint(double X, double Y)
  {
    const TpdfPoint p = State.CTM.Apply(X, Y);
    PathBox.Add(TpdfRect{p.X, p.Y, p.X, p.Y});
  }

  // Areas painted outside any id are dropped. The area is the box of the path's points; line width
  // and clipping do not enter into it.
  void Paint(const TpdfRect &R)
  {
    if (Mcid >= 0)
      Page->Entry(ContentKey(Owner, Mcid))->Box.Add(R);
  }

  // An image fills the unit square of its own space, so the matrix alone gives its place and size:
  // 200 0 0 100 50 60 covers 50 to 250 across and 60 to 160 up.
  void PaintUnitSquare() { Paint(State.CTM.ApplyRect(TpdfRect{0, 0, 1, 1})); }

  void Run(const QByteArray &AData, TpdfDict *AResources) { Execute(Compile(AData, AResources)); }

  // The range is tested before the cast, because converting a double that does not fit is
  // undefined. 7.9 gives 7; a negative, infinite or too large value gives -1, which reads as no
  // id.
  static int32_t TruncMcid(double AValue)
  {
    if (!std::isfinite(AValue) || AValue < 0 || AValue > double(std::numeric_limits<int32_t>::max()))
      return -1;
    return static_cast<int32_t>(AValue);
  }

private:
  // The resource dictionary is part of the key: a form without its own resources looks names up in
  // those of its caller, so one stream can need several programs. DrawXObject holds a reference
  // into this map while nested forms add to it, which std::map allows.
  std::map<std::pair<const TpdfStream *, const TpdfDict *>, std::unique_ptr<TGfxProgram>> FForms;

  // Names are resolved against AResources here, so the program is valid for that dictionary alone.
  // Operators that do not affect areas or ids are left out; h, for instance, closes a path without
  // adding a point.
  TGfxProgram Compile(const QByteArray &AData, TpdfDict *AResources)
  {
    TGfxProgram prog;
    TpdfDict *xobjects = Doc->DictDict(AResources, QStringLiteral("XObject"));
    TpdfContentParser parser(AData);
    QString op;
    // The returned pointer goes stale with the next add, since the vector may move its elements.
    // Each user finishes with it before the next operator is read.
    auto add = [&](TGfxOp AOp, int ANumbers) {
      TGfxInstr in;
      in.Op = AOp;
      for (int i = 0; i < ANumbers; ++i)
        in.N[i] = parser.Number(i, 0);
      prog.push_back(in);
      return &prog.back();
    };
    while (parser.Next(op)) {
      if (op.size() > 3)
        continue;
      const QChar c0 = op[0];
      if (op == QLatin1String("q"))
        add(TGfxOp::opq, 0);
      else if (op == QLatin1String("Q"))
        add(TGfxOp::opQ, 0);
      else if (op == QLatin1String("cm"))
        add(TGfxOp::opcm, 6);
      else if (op == QLatin1String("m") || op == QLatin1String("l"))
        add(TGfxOp::opPoint1, 2);
      else if (op == QLatin1String("c"))
        add(TGfxOp::opCurve3, 6);
      else if (op == QLatin1String("v") || op == QLatin1String("y"))
        add(TGfxOp::opCurve2, 4);
      else if (op == QLatin1String("re"))
        add(TGfxOp::opre, 4);
      else if ((op.size() <= 2 && (c0 == 'S' || c0 == 's' || c0 == 'f' || c0 == 'F' || c0 == 'B' || c0 == 'b') &&
                (op.size() == 1 || (op[1] == '*' && c0 != 'S' && c0 != 's' && c0 != 'F'))))
        add(TGfxOp::opPaint, 0);
      else if (op == QLatin1String("n"))
        add(TGfxOp::opn, 0);
      else if (op == QLatin1String("BI"))
        add(TGfxOp::opBI, 0);
      else if (op == QLatin1String("Do")) {
        TGfxInstr *in = add(TGfxOp::opDo, 0);
        TpdfObject *entry = xobjects ? xobjects->Get(parser.Name(0)) : nullptr;
        in->XObject = Doc->ResolveStream(entry);
        if (auto *ref = PdfAs<TpdfRef>(entry))
          in->XObjectRef = ref->Num();
      } else if (op == QLatin1String("BMC")) {
        add(TGfxOp::opBMC, 0);
      } else if (op == QLatin1String("BDC")) {
        TGfxInstr *in = add(TGfxOp::opBDC, 0);
        // The property list stands in the content itself or is named in /Properties of the
        // resources. If neither gives a usable MCID the value stays -1, and Execute leaves the id
        // of the enclosing sequence in force.
        if (parser.OperandCount() >= 2) {
          TpdfDict *props = PdfAs<TpdfDict>(parser.Operand(1));
          if (!props)
            if (auto *name = PdfAs<TpdfName>(parser.Operand(1)))
              props = Doc->DictDict(Doc->DictDict(AResources, QStringLiteral("Properties")), name->Value());
          if (props)
            if (auto *n = PdfAs<TpdfNumber>(Doc->DictGet(props, QStringLiteral("MCID"))))
              in->Mcid = TruncMcid(n->Value());
        }
      } else if (op == QLatin1String("EMC")) {
        add(TGfxOp::opEMC, 0);
      }
    }
    return prog;
  }

  void Execute(const TGfxProgram &AProgram)
  {
    // Ends forms that draw themselves, directly or through one another; the guard counts the level
    // down again on an exception too.
    if (Depth > PdfMaxStructFormDepth)
      return;
    struct TDepthGuard {
      int &D;
      explicit TDepthGuard(int &AD) : D(AD) { ++D; }
      ~TDepthGuard() { --D; }
    } guard(Depth);

    // Local to this call, so an EMC inside a form cannot close a sequence opened outside it. Each
    // BMC and BDC is recorded, with or without an id, because each has its own EMC; that restores
    // both the id and the owner.
    std::vector<std::pair<int32_t, int32_t>> marked;
    int64_t markedOverflow = 0;
    for (const TGfxInstr &in : AProgram) {
      // Counted over the whole walk, nested forms included, so a short form replayed very often
      // reaches the limit as well.
      if (++Operators > PdfMaxTextOperators)
        throw EpdfError(QStringLiteral("zu viele Operatoren"));
      const double *n = in.N;
      switch (in.Op) {
      case TGfxOp::opq:
        if (Stack.size() < size_t(PdfMaxTextStack))
          Stack.push_back(State);
        else
          ++Overflow;
        break;
      case TGfxOp::opQ:
        if (Overflow > 0)
          --Overflow;
        else if (!Stack.empty()) {
          State = Stack.back();
          Stack.pop_back();
        }
        break;
      case TGfxOp::opcm:
        // The new matrix applies before the one already in force, so the order of the two factors
        // matters.
        State.CTM = TpdfMatrix::Create(n[0], n[1], n[2], n[3], n[4], n[5]).Multiply(State.CTM);
        break;
      case TGfxOp::opPoint1:
        AddPoint(n[0], n[1]);
        break;
      case TGfxOp::opCurve3:
        // A Bézier curve lies within the hull of its control points and end points, so their box
        // covers it, though it may be larger than the curve.
        AddPoint(n[0], n[1]), AddPoint(n[2], n[3]), AddPoint(n[4], n[5]);
        break;
      case TGfxOp::opCurve2:
        // v and y leave out a control point that coincides with the current point or the end
        // point, so two points are enough for the box.
        AddPoint(n[0], n[1]), AddPoint(n[2], n[3]);
        break;
      case TGfxOp::opre:
        // Four corners are needed because under a rotating matrix two opposite ones would not
        // bound the rectangle. Negative widths and heights need no special case.
        AddPoint(n[0], n[1]), AddPoint(n[0] + n[2], n[1]), AddPoint(n[0] + n[2], n[1] + n[3]), AddPoint(n[0], n[1] + n[3]);
        break;
      case TGfxOp::opPaint:
        if (PathBox.Valid)
          Paint(PathBox.R);
        // Painting ends the path, as n does. Without the reset its points would widen the area of
        // the next one.
        PathBox.Valid = false;
        break;
      case TGfxOp::opn:
        PathBox.Valid = false;
        break;
      case TGfxOp::opBI:
        PaintUnitSquare();
        break;
      case TGfxOp::opDo:
        DrawXObject(in);
        break;
      case TGfxOp::opBMC:
      case TGfxOp::opBDC:
        if (marked.size() < size_t(PdfMaxTextStack))
          marked.emplace_back(Mcid, Owner);
        else
          ++markedOverflow;
        if (in.Mcid >= 0)
          Mcid = in.Mcid;
        break;
      case TGfxOp::opEMC:
        if (markedOverflow > 0)
          --markedOverflow;
        else if (!marked.empty()) {
          Mcid = marked.back().first;
          Owner = marked.back().second;
          marked.pop_back();
        }
        break;
      }
    }
  }

  // Paints an image as the unit square, or replays a form under the current id and matrix.
  // TRestore puts matrix, id and owner back when the form ends, also by an exception, and drops q
  // levels the form left open.
  void DrawXObject(const TGfxInstr &AInstr)
  {
    TpdfStream *stream = AInstr.XObject;
    if (!stream || Depth > PdfMaxStructFormDepth)
      return;
    const QString subtype = Doc->ResolveName(Doc->DictGet(stream->Dict(), QStringLiteral("Subtype")), QString());
    if (subtype == QLatin1String("Image")) {
      PaintUnitSquare();
    } else if (subtype == QLatin1String("Form")) {
      struct TRestore {
        TGfxWalker &W;
        TGfxState S;
        int32_t M, O;
        size_t N;
        int64_t OV;
        ~TRestore()
        {
          W.State = S, W.Mcid = M, W.Owner = O;
          if (W.Stack.size() > N)
            W.Stack.resize(N);
          W.Overflow = OV;
        }
      } restore{*this, State, Mcid, Owner, Stack.size(), Overflow};
      State.CTM = TpdfMatrix::FromArray(Doc->DictArray(stream->Dict(), QStringLiteral("Matrix"))).Multiply(State.CTM);
      // A form object with /StructParents has its own MCID numbering, so its ids are filed under
      // its object number and the caller's id stops at its border. Without that key, what the form
      // paints counts for the sequence that draws it.
      if (AInstr.XObjectRef > 0 && stream->Dict()->Has(QStringLiteral("StructParents"))) {
        Owner = AInstr.XObjectRef;
        Mcid = -1;
      }
      TpdfDict *res = Doc->DictDict(stream->Dict(), QStringLiteral("Resources"));
      if (!res)
        res = FCurrentResources;
      auto &prog = FForms[{stream, res}];
      if (!prog)
        prog = std::make_unique<TGfxProgram>(Compile(Doc->StreamData(stream), res));
      // Nested forms without resources fall back on this pointer, so it must name this form's
      // dictionary while the program runs and the caller's again afterwards.
      TpdfDict *outer = FCurrentResources;
      FCurrentResources = res;
      try {
        Execute(*prog);
      } catch (...) {
        FCurrentResources = outer;
        throw;
      }
      FCurrentResources = outer;
    }
  }

public:
  // The resources of the stream being executed (a form without its own uses them).
  TpdfDict *FCurrentResources = nullptr;
};

} // namespace StructTreeDetail

using namespace StructTreeDetail;

namespace {

[[noreturn]] void StructFail(const QString &AMessage) { throw EpdfError(AMessage); }

// Cuts off the fraction, 3.9 to 3. The range test comes before the cast, so a value such as 5e9
// gives ADefault instead of undefined behaviour.
int32_t StructTruncInt(double AValue, int32_t ADefault)
{
  if (!std::isfinite(AValue) || AValue < double(std::numeric_limits<int32_t>::min()) ||
      AValue > double(std::numeric_limits<int32_t>::max()))
    return ADefault;
  return static_cast<int32_t>(AValue);
}

} // namespace

// TpdfStructKid ----------------------------------------------------------------------------

TpdfStructKid::~TpdfStructKid() = default;

// TpdfStructElement ------------------------------------------------------------------------

TpdfStructElement::TpdfStructElement(TpdfStructTree *ATree) : FTree(ATree) {}

TpdfStructElement::~TpdfStructElement()
{
  // Every element below is emptied before it is freed, so no destructor recurses.
  std::vector<TpdfStructKidPtr> work;
  // Moving the kids into a list on the heap keeps a deeply nested tree from using up the call
  // stack.
  for (auto &k : FKids)
    work.push_back(std::move(k));
  FKids.clear();
  while (!work.empty()) {
    TpdfStructKidPtr kid = std::move(work.back());
    work.pop_back();
    if (kid->FElement) {
      for (auto &k : kid->FElement->FKids)
        work.push_back(std::move(k));
      kid->FElement->FKids.clear();
    }
  }
}

// Throws on an index outside the list instead of returning null, which DeleteKid relies on for its
// own range check.
TpdfStructKid *TpdfStructElement::Kids(int AIndex) const
{
  if (AIndex < 0 || AIndex >= KidCount())
    StructFail(QStringLiteral("Listenindex außerhalb des gültigen Bereichs (%1)").arg(AIndex));
  return FKids[size_t(AIndex)].get();
}

bool TpdfStructElement::IsRoot() const { return FTree && FTree->Root() == this; }

QString TpdfStructElement::StandardType() const
{
  return IsRoot() ? QString() : FTree->StandardTypeOf(FStructType, FNamespace);
}

// An index below 0 or past the end appends, so -1 means last. FParent of an inserted element is
// not touched here; each caller sets it.
void TpdfStructElement::InsertKid(int AIndex, TpdfStructKidPtr AKid)
{
  if (AIndex < 0 || AIndex > KidCount())
    FKids.push_back(std::move(AKid));
  else
    FKids.insert(FKids.begin() + AIndex, std::move(AKid));
}

// AIndex must be valid, as it is not checked. The caller becomes the owner of the kid and has to
// insert it elsewhere or let it be destroyed; an element's FParent still names the old parent
// until the caller changes it.
TpdfStructKidPtr TpdfStructElement::TakeKid(int AIndex)
{
  TpdfStructKidPtr k = std::move(FKids[size_t(AIndex)]);
  FKids.erase(FKids.begin() + AIndex);
  return k;
}

// The element has no object in the document until Save creates one. The returned pointer belongs
// to the kid in this element's list and dies with it.
TpdfStructElement *TpdfStructElement::AddElement(const QString &AType, int AIndex)
{
  TpdfStructKidPtr kid(new TpdfStructKid);
  kid->FKind = TpdfStructKidKind::skElement;
  kid->FElement = std::make_unique<TpdfStructElement>(FTree);
  kid->FElement->FParent = this;
  kid->FElement->FStructType = AType;
  TpdfStructElement *e = kid->FElement.get();
  InsertKid(AIndex, std::move(kid));
  return e;
}

TpdfStructKid *TpdfStructElement::AddContent(int32_t APageIndex, int32_t AMcid, int32_t AOwner, int AIndex)
{
  if (IsRoot())
    StructFail(QStringLiteral("Inhalte gehören unter ein Strukturelement, nicht unter die Wurzel."));
  TpdfStructKidPtr kid(new TpdfStructKid);
  kid->FKind = TpdfStructKidKind::skContent;
  kid->FPageIndex = APageIndex;
  kid->FMcid = AMcid;
  kid->FOwner = AOwner;
  TpdfStructKid *k = kid.get();
  InsertKid(AIndex, std::move(kid));
  // Noting the id keeps NextMcid from giving it out again for the same page and owner. The element
  // then takes over the page if it has none of its own.
  FTree->NoteMcid(APageIndex, AOwner, AMcid);
  if (FPageIndex < 0)
    FPageIndex = APageIndex;
  return k;
}

TpdfStructKid *TpdfStructElement::AddObject(int32_t APageIndex, int32_t AObjNum, int AIndex)
{
  if (IsRoot())
    StructFail(QStringLiteral("Objekte gehören unter ein Strukturelement, nicht unter die Wurzel."));
  TpdfStructKidPtr kid(new TpdfStructKid);
  kid->FKind = TpdfStructKidKind::skObject;
  kid->FPageIndex = APageIndex;
  kid->FObjNum = AObjNum;
  TpdfStructKid *k = kid.get();
  InsertKid(AIndex, std::move(kid));
  if (FPageIndex < 0)
    FPageIndex = APageIndex;
  return k;
}

// An element goes through Remove so that the object numbers of its whole subtree are noted for
// Save. Content and object kids are just dropped; the object that an object kid names stays in the
// document.
void TpdfStructElement::DeleteKid(int AIndex)
{
  TpdfStructKid *kid = Kids(AIndex);
  if (kid->FKind == TpdfStructKidKind::skElement && kid->FElement)
    kid->FElement->Remove(false);
  else
    FKids.erase(FKids.begin() + AIndex);
}

// Searches the parent's list by identity, so the result is right after any insert or removal. The
// root and an element without a parent give -1.
int TpdfStructElement::IndexInParent() const
{
  if (!FParent)
    return -1;
  for (int i = 0; i < FParent->KidCount(); ++i)
    if (FParent->FKids[size_t(i)]->FElement.get() == this)
      return i;
  return -1;
}

// An element does not count as its own ancestor, which is why MoveTo tests that case separately.
// Null gives false.
bool TpdfStructElement::IsAncestorOf(const TpdfStructElement *AElement) const
{
  for (const TpdfStructElement *p = AElement ? AElement->FParent : nullptr; p; p = p->FParent)
    if (p == this)
      return true;
  return false;
}

// AIndex counts places before the move. Within one parent, taking the element out shifts the later
// kids down: with A, B, C, moving A to 2 inserts it at 1 and gives B, A, C, in front of C as
// asked. A target inside the element's own subtree is refused, because the subtree would then hang
// on itself and be cut off from the root.
void TpdfStructElement::MoveTo(TpdfStructElement *ANewParent, int AIndex)
{
  if (IsRoot() || !ANewParent || ANewParent == this || IsAncestorOf(ANewParent) || ANewParent->FTree != FTree)
    StructFail(QStringLiteral("Ungültiges Ziel für das Strukturelement."));
  TpdfStructElement *old = FParent;
  const int oldPos = IndexInParent();
  TpdfStructKidPtr kid = old->TakeKid(oldPos);
  FParent = ANewParent;
  ANewParent->InsertKid(ANewParent == old && oldPos < AIndex ? AIndex - 1 : AIndex, std::move(kid));
}

// The erase at the end destroys this element, so it comes last and the caller's pointer is dead
// afterwards. With AKeepChildren the kids take its place in their order: for an element at 1 with
// two kids they go in at 2 and 3 and end up at 1 and 2.
void TpdfStructElement::Remove(bool AKeepChildren)
{
  if (IsRoot() || !FParent)
    StructFail(QStringLiteral("Die Wurzel kann nicht entfernt werden."));
  TpdfStructElement *parent = FParent;
  TpdfStructTree *tree = FTree;
  if (AKeepChildren) {
    int at = IndexInParent() + 1;
    while (!FKids.empty()) {
      TpdfStructKidPtr kid = TakeKid(0);
      if (kid->FKind == TpdfStructKidKind::skElement) {
        kid->FElement->FParent = parent;
      } else if (parent->IsRoot()) {
        continue; // content and object kids cannot stand under the root
      }
      parent->InsertKid(at++, std::move(kid));
    }
    // The children live on, so just this one number is noted. The other branch notes the numbers
    // of the whole subtree.
    if (FNum > 0)
      tree->FDeleted.push_back(FNum);
  } else {
    tree->MarkDeleted(this);
  }
  parent->FKids.erase(parent->FKids.begin() + IndexInParent());
}

// Sets one key in the attribute dictionary that AOwner has under /A. The entry may be missing, a
// single dictionary or an array; a single dictionary of another owner is wrapped in an array
// beside the new one, so its attributes are kept.
void TpdfStructElement::SetAttribute(const QString &AOwner, const QString &AKey, std::unique_ptr<TpdfObject> AValue)
{
  TpdfDocument *doc = FTree->Document();
  TpdfDict *d = nullptr;
  // A numbered element has a live dictionary in the document, which is changed directly. One
  // without a number collects attributes in FTemplate, from which Save makes its object.
  if (FNum > 0)
    d = doc->ResolveDict(doc->GetObject(FNum));
  else {
    if (!FTemplate)
      FTemplate = std::make_unique<TpdfDict>();
    d = FTemplate.get();
  }
  if (!d)
    return;
  auto newOwnerDict = [&]() {
    auto n = std::make_unique<TpdfDict>();
    n->PutName(QStringLiteral("O"), AOwner);
    return n;
  };
  auto ownerOf = [&](TpdfDict *ADict) { return doc->ResolveName(doc->DictGet(ADict, QStringLiteral("O")), QString()); };
  TpdfObject *a = doc->Resolve(d->Get(QStringLiteral("A")));
  if (auto *ad = PdfAs<TpdfDict>(a); ad && ownerOf(ad) == AOwner) {
    ad->Put(AKey, std::move(AValue));
  } else if (auto *arr = PdfAs<TpdfArray>(a)) {
    TpdfDict *target = nullptr;
    // Searched from the end, so that among several dictionaries of one owner the last is changed.
    for (int i = arr->Count() - 1; i >= 0 && !target; --i) {
      TpdfDict *item = doc->ResolveDict(arr->GetItem(i));
      if (item && ownerOf(item) == AOwner)
        target = item;
    }
    if (!target)
      target = arr->Add(newOwnerDict());
    target->Put(AKey, std::move(AValue));
  } else if (ad) {
    auto na = std::make_unique<TpdfArray>();
    // The old entry must leave /A before the array takes that key, otherwise Put would replace it.
    na->Add(d->Extract(QStringLiteral("A")));
    na->Add(newOwnerDict())->Put(AKey, std::move(AValue));
    d->Put(QStringLiteral("A"), std::move(na));
  } else {
    auto n = newOwnerDict();
    n->Put(AKey, std::move(AValue));
    d->Put(QStringLiteral("A"), std::move(n));
  }
}

std::vector<TpdfStructElement *> TpdfStructElement::Elements() const
{
  std::vector<TpdfStructElement *> out;
  for (const auto &k : FKids)
    if (k->FElement)
      out.push_back(k->FElement.get());
  return out;
}

// Collects page indexes from content and object kids of the whole subtree, skipping unknown pages
// (-1). The visiting order does not matter, because the result is sorted and freed of duplicates.
std::vector<int32_t> TpdfStructElement::Pages() const
{
  std::vector<int32_t> pages;
  std::vector<const TpdfStructElement *> work{this};
  while (!work.empty()) {
    const TpdfStructElement *e = work.back();
    work.pop_back();
    for (const auto &k : e->FKids) {
      if (k->FElement)
        work.push_back(k->FElement.get());
      else if (k->FPageIndex >= 0)
        pages.push_back(k->FPageIndex);
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

// The root has depth 0, the elements directly under it 1.
int TpdfStructElement::Depth() const
{
  int d = 0;
  for (const TpdfStructElement *p = FParent; p; p = p->FParent)
    ++d;
  return d;
}

// TpdfStructTree: loading and types ----------------------------------------------------------

TpdfStructTree::TpdfStructTree(TpdfDocument *ADocument) : FDocument(ADocument)
{
  // The table must be complete before LoadTree, which turns /Pg references into page indexes
  // through it. FRoot has to exist by then too, since IsRoot compares against it while kids are
  // read.
  const int n = FDocument->PageCount();
  for (int i = 0; i < n; ++i)
    if (TpdfPage *p = FDocument->GetPage(i))
      FPageOfNum.insert(p->Num(), i);
  FRoot = std::make_unique<TpdfStructElement>(this);
  FRoot->FStructType = QStringLiteral("StructTreeRoot");
  LoadTree();
}

TpdfStructTree::~TpdfStructTree() = default;

void TpdfStructTree::LoadTree()
{
  TpdfDict *cat = FDocument->Catalog();
  if (!cat)
    return;
  TpdfObject *value = cat->Get(QStringLiteral("StructTreeRoot"));
  TpdfDict *root = FDocument->ResolveDict(value);
  if (!root)
    return;
  FExisted = true;
  // A root written directly into the catalog has no number to note here; Save moves such a root
  // into an object.
  if (auto *ref = PdfAs<TpdfRef>(value))
    FRootNum = ref->Num();
  if (TpdfDict *rm = FDocument->DictDict(root, QStringLiteral("RoleMap"))) {
    for (int i = 0; i < rm->Count(); ++i)
      if (auto *name = PdfAs<TpdfName>(FDocument->Resolve(rm->GetValueAt(i))))
        FRoleMap[rm->GetKey(i)] = name->Value();
  }
  if (TpdfArray *nss = FDocument->DictArray(root, QStringLiteral("Namespaces"))) {
    for (int i = 0; i < nss->Count(); ++i) {
      TpdfObject *item = nss->GetItem(i);
      TpdfDict *nd = FDocument->ResolveDict(item);
      auto *ns = nd ? PdfAs<TpdfString>(FDocument->DictGet(nd, QStringLiteral("NS"))) : nullptr;
      if (!ns)
        continue;
      FNamespaces[ns->AsText()] = nd;
      if (auto *ref = PdfAs<TpdfRef>(item))
        FNamespaceNums[ns->AsText()] = ref->Num();
    }
  }
  QSet<int32_t> visited;
  // The root counts as visited from the start, so a kid that refers back to it is cut.
  if (FRootNum > 0)
    visited.insert(FRootNum);
  LoadKids(FRoot.get(), root->Get(QStringLiteral("K")), 0, visited);
}

// /K holds either one kid or an array of them; both end in LoadKid, at the same depth.
void TpdfStructTree::LoadKids(TpdfStructElement *AElement, TpdfObject *AValue, int ADepth, QSet<int32_t> &AVisited)
{
  if (!AValue)
    return;
  if (TpdfArray *arr = FDocument->ResolveArray(AValue)) {
    for (int i = 0; i < arr->Count(); ++i)
      LoadKid(AElement, arr->GetItem(i), ADepth, AVisited);
  } else {
    LoadKid(AElement, AValue, ADepth, AVisited);
  }
}

// Sorts one /K entry by its form: a number is an MCID on the parent's page, a dictionary is a
// content reference, an object reference or, with /S, an element. /Type may be absent, so /MCID or
// /Obj without /S decides as well. Other values are dropped, as are content and object references
// directly under the root.
void TpdfStructTree::LoadKid(TpdfStructElement *AParent, TpdfObject *AObject, int ADepth, QSet<int32_t> &AVisited)
{
  if (ADepth > PdfMaxStructDepth) {
    FWarnings << QStringLiteral("Strukturbaum zu tief verschachtelt.");
    return;
  }
  auto *ref = PdfAs<TpdfRef>(AObject);
  // A circle has to pass through a reference, so tracking referenced elements is enough to end it.
  // An element reached twice stays where it was found first, and the second place gets a warning.
  if (ref && AVisited.contains(ref->Num())) {
    FWarnings << QStringLiteral("Strukturelement %1 mehrfach im Baum (Kreis).").arg(ref->Num());
    return;
  }
  TpdfObject *obj = FDocument->Resolve(AObject);
  if (auto *n = PdfAs<TpdfNumber>(obj)) {
    if (AParent->IsRoot())
      return;
    TpdfStructKidPtr kid(new TpdfStructKid);
    kid->FKind = TpdfStructKidKind::skContent;
    kid->FPageIndex = AParent->FPageIndex;
    kid->FMcid = StructTruncInt(n->Value(), -1);
    NoteMcid(kid->FPageIndex, 0, kid->FMcid);
    AParent->FKids.push_back(std::move(kid));
    return;
  }
  auto *d = PdfAs<TpdfDict>(obj);
  if (!d)
    return;
  const QString type = FDocument->ResolveName(d->Get(QStringLiteral("Type")), QString());
  const bool hasS = d->Has(QStringLiteral("S"));
  if (type == QLatin1String("MCR") || (!hasS && d->Has(QStringLiteral("MCID")))) {
    if (AParent->IsRoot())
      return;
    TpdfStructKidPtr kid(new TpdfStructKid);
    kid->FKind = TpdfStructKidKind::skContent;
    kid->FPageIndex = PageIndexOfRef(d->Get(QStringLiteral("Pg")), AParent->FPageIndex);
    auto *mcid = PdfAs<TpdfNumber>(FDocument->DictGet(d, QStringLiteral("MCID")));
    kid->FMcid = mcid ? StructTruncInt(mcid->Value(), -1) : -1;
    if (auto *stm = PdfAs<TpdfRef>(d->Get(QStringLiteral("Stm"))))
      kid->FOwner = stm->Num();
    NoteMcid(kid->FPageIndex, kid->FOwner, kid->FMcid);
    AParent->FKids.push_back(std::move(kid));
  } else if (type == QLatin1String("OBJR") || (!hasS && d->Has(QStringLiteral("Obj")))) {
    if (AParent->IsRoot())
      return;
    TpdfStructKidPtr kid(new TpdfStructKid);
    kid->FKind = TpdfStructKidKind::skObject;
    kid->FPageIndex = PageIndexOfRef(d->Get(QStringLiteral("Pg")), AParent->FPageIndex);
    auto *o = PdfAs<TpdfRef>(d->Get(QStringLiteral("Obj")));
    kid->FObjNum = o ? o->Num() : 0;
    AParent->FKids.push_back(std::move(kid));
  } else if (hasS) {
    TpdfStructKidPtr kid(new TpdfStructKid);
    kid->FKind = TpdfStructKidKind::skElement;
    kid->FElement = std::make_unique<TpdfStructElement>(this);
    TpdfStructElement *e = kid->FElement.get();
    e->FParent = AParent;
    // A referenced element keeps its object, which Save updates in place. A direct one has no
    // number, so a copy of its dictionary is kept as the base of a new object; that carries over
    // entries not read here, such as attributes.
    if (ref) {
      e->FNum = ref->Num();
      AVisited.insert(ref->Num());
    } else {
      e->FTemplate = d->CloneDict();
    }
    AParent->FKids.push_back(std::move(kid));
    // ReadElement must come first: the kids take their default page from the FPageIndex it sets.
    ReadElement(e, d);
    LoadKids(e, d->Get(QStringLiteral("K")), ADepth + 1, AVisited);
  }
}

void TpdfStructTree::ReadElement(TpdfStructElement *AElement, TpdfDict *ADict)
{
  AElement->FStructType = FDocument->ResolveName(ADict->Get(QStringLiteral("S")), QString());
  AElement->FPageIndex = PageIndexOfRef(ADict->Get(QStringLiteral("Pg")), -1);
  // AHas separates a missing string from an empty one. Save writes an empty /Alt or /ActualText
  // back, whereas an empty title, language or ID is removed.
  auto text = [&](const char *AKey, bool *AHas = nullptr) {
    auto *s = PdfAs<TpdfString>(FDocument->DictGet(ADict, QLatin1String(AKey)));
    if (AHas)
      *AHas = s != nullptr;
    return s ? s->AsText() : QString();
  };
  AElement->FTitle = text("T");
  AElement->FAlt = text("Alt", &AElement->FHasAlt);
  AElement->FActualText = text("ActualText", &AElement->FHasActualText);
  AElement->FExpansion = text("E");
  AElement->FLang = text("Lang");
  AElement->FId = text("ID");
  if (TpdfDict *ns = FDocument->DictDict(ADict, QStringLiteral("NS")))
    if (auto *s = PdfAs<TpdfString>(FDocument->DictGet(ns, QStringLiteral("NS"))))
      AElement->FNamespace = s->AsText();
}

// A page is recognised by its object number. A direct value, or a reference to something that is
// not a page of this document, gives ADefault.
int32_t TpdfStructTree::PageIndexOfRef(TpdfObject *AValue, int32_t ADefault) const
{
  auto *ref = PdfAs<TpdfRef>(AValue);
  return ref ? FPageOfNum.value(ref->Num(), ADefault) : ADefault;
}

// Keeps the highest id per page and owner: emplace enters the first, later ones can raise it.
// Removing content does not lower it, so the id of a removed kid is not given out again by this
// tree.
void TpdfStructTree::NoteMcid(int32_t APageIndex, int32_t AOwner, int32_t AMcid)
{
  auto [it, added] = FMaxMcid.emplace(std::make_pair(APageIndex, AOwner), AMcid);
  if (!added && it->second < AMcid)
    it->second = AMcid;
}

// Collects numbers and deletes nothing; the objects stay in the document until Save. An element
// without a number adds none, but its children are still visited.
void TpdfStructTree::MarkDeleted(TpdfStructElement *AElement)
{
  std::vector<TpdfStructElement *> work{AElement};
  while (!work.empty()) {
    TpdfStructElement *e = work.back();
    work.pop_back();
    if (e->FNum > 0)
      FDeleted.push_back(e->FNum);
    for (auto &k : e->FKids)
      if (k->FElement)
        work.push_back(k->FElement.get());
  }
}

bool TpdfStructTree::IsPdf17StandardType(const QString &AType)
{
  static const QSet<QString> names = {
      "Document", "Part",      "Art",    "Sect",      "Div",   "BlockQuote", "Caption", "TOC",   "TOCI",     "Index",
      "NonStruct", "Private",  "P",      "H",         "H1",    "H2",         "H3",      "H4",    "H5",       "H6",
      "L",        "LI",        "Lbl",    "LBody",     "Table", "TR",         "TH",      "TD",    "THead",    "TBody",
      "TFoot",    "Span",      "Quote",  "Note",      "Reference", "BibEntry", "Code",  "Link",  "Annot",    "Ruby",
      "RB",       "RT",        "RP",     "Warichu",   "WT",    "WP",         "Figure",  "Formula", "Form"};
  return names.contains(AType);
}

// Besides the listed names, H followed by a number from 1 upwards counts, so H7 and H12 pass while
// H0 and H01 do not.
bool TpdfStructTree::IsPdf20StandardType(const QString &AType)
{
  static const QSet<QString> names = {
      "Document", "DocumentFragment", "Part", "Sect",  "Div",   "Aside",  "NonStruct", "P",     "H",       "Title",
      "FENote",   "Sub",              "Lbl",  "Span",  "Em",    "Strong", "Link",      "Annot", "Form",    "Ruby",
      "RB",       "RT",               "RP",   "Warichu", "WT",  "WP",     "L",         "LI",    "LBody",   "Table",
      "TR",       "TH",               "TD",   "THead", "TBody", "TFoot",  "Caption",   "Figure", "Formula", "Artifact"};
  if (names.contains(AType))
    return true;
  if (AType.size() < 2 || AType[0] != QLatin1Char('H') || AType[1] == QLatin1Char('0'))
    return false;
  int64_t value = 0;
  for (int i = 1; i < AType.size(); ++i) {
    const QChar c = AType[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
    // Digits after the ninth are still checked but no longer added, so value stops at 999999999
    // and cannot overflow on a long name.
    if (i <= 9)
      value = value * 10 + (c.unicode() - '0');
  }
  return value >= 1;
}

// Follows role mappings until a standard type is reached. Without a namespace, PDF 1.7 names are
// tested before the RoleMap: with Heading to Title1 and Title1 to H1, two mappings lead to H1. In
// a namespace /RoleMapNS leads on, a plain name into the PDF 1.7 namespace, an array into the
// namespace it gives. An empty string means that no standard type was found; the step limit ends
// circular maps.
QString TpdfStructTree::StandardTypeOf(const QString &AType, const QString &ANamespace) const
{
  QString t = AType, ns = ANamespace;
  for (int step = 0; step < 32; ++step) {
    if (ns.isEmpty() || ns == PdfNsPdf17) {
      if (IsPdf17StandardType(t))
        return t;
      if (ns.isEmpty()) {
        auto it = FRoleMap.find(t);
        if (it != FRoleMap.end()) {
          t = it->second;
          continue;
        }
      }
    } else if (ns == PdfNsPdf20) {
      if (IsPdf20StandardType(t))
        return t;
    } else if (ns == PdfNsMathML) {
      return t;
    }
    if (ns.isEmpty())
      return QString();
    auto nit = FNamespaces.find(ns);
    if (nit == FNamespaces.end())
      return QString();
    TpdfDict *rm = FDocument->DictDict(nit->second, QStringLiteral("RoleMapNS"));
    if (!rm || !rm->Has(t))
      return QString();
    TpdfObject *v = FDocument->Resolve(rm->Get(t));
    if (auto *name = PdfAs<TpdfName>(v)) {
      t = name->Value();
      ns = PdfNsPdf17;
    } else if (auto *arr = PdfAs<TpdfArray>(v); arr && arr->Count() >= 2) {
      t = FDocument->ResolveName(arr->GetItem(0), QString());
      TpdfDict *nd = FDocument->ResolveDict(arr->GetItem(1));
      auto *s = nd ? PdfAs<TpdfString>(FDocument->DictGet(nd, QStringLiteral("NS"))) : nullptr;
      if (!s)
        return QString();
      ns = s->AsText();
    } else {
      return QString();
    }
  }
  return QString();
}

// Pre-order without recursion: kids are pushed from last to first, so the first is popped next.
// For A with a child A1, followed by B, the result is A, A1, B. The root is left out. The pointers
// hold until an element is removed.
std::vector<TpdfStructElement *> TpdfStructTree::AllElements() const
{
  std::vector<TpdfStructElement *> out;
  std::vector<TpdfStructElement *> work;
  for (auto it = FRoot->FKids.rbegin(); it != FRoot->FKids.rend(); ++it)
    if ((*it)->FElement)
      work.push_back((*it)->FElement.get());
  while (!work.empty()) {
    TpdfStructElement *e = work.back();
    work.pop_back();
    out.push_back(e);
    for (auto it = e->FKids.rbegin(); it != e->FKids.rend(); ++it)
      if ((*it)->FElement)
        work.push_back((*it)->FElement.get());
  }
  return out;
}

// Content lookup ---------------------------------------------------------------------------

TPageContent *TpdfStructTree::PageContent(int32_t APageIndex)
{
  auto it = FContent.find(APageIndex);
  if (it != FContent.end())
    return it->second.get();
  // Entered in the cache before it is evaluated, so a page that fails keeps what was collected up
  // to then and is not tried again until InvalidateContent. An index outside the document gets
  // empty content.
  TPageContent *pc = (FContent[APageIndex] = std::make_unique<TPageContent>()).get();
  if (APageIndex < 0 || APageIndex >= FDocument->PageCount())
    return pc;
  try {
    TpdfPage *page = FDocument->GetPage(APageIndex);
    {
      // Text comes from the extractor, painted areas from the walker, and both add to one entry
      // per id. For that, MCOwner has to follow the walker's rule for Owner; otherwise text and
      // graphics of one id would land in separate entries.
      TpdfTextExtractor extractor(FDocument);
      std::unique_ptr<TpdfPageText> text = extractor.Extract(page);
      for (const TpdfTextChar &ch : text->Chars()) {
        if (ch.MCID < 0 || ch.Artifact)
          continue;
        TContentEntry *e = pc->Entry(ContentKey(ch.MCOwner, ch.MCID));
        e->Chars.push_back(ch);
        e->Box.Add(ch.Quad.Bounds());
      }
    }
    TGfxWalker walker;
    walker.Doc = FDocument;
    walker.Page = pc;
    walker.FCurrentResources = page->Resources();
    walker.Run(page->ContentData(), page->Resources());
  } catch (const std::exception &ex) {
    const auto *pe = dynamic_cast<const Exception *>(&ex);
    FWarnings << QStringLiteral("Seite %1: Inhalt nicht auswertbar (%2).")
                     .arg(APageIndex + 1)
                     .arg(pe ? pe->Message() : QString::fromUtf8(ex.what()));
  }
  return pc;
}

// Has to be called after a page's content was changed, or text, bounds and NextMcid go on using
// the old content. A negative index clears every page. Pointers obtained from PageContent are dead
// afterwards.
void TpdfStructTree::InvalidateContent(int32_t APageIndex)
{
  if (APageIndex < 0)
    FContent.clear();
  else
    FContent.erase(APageIndex);
}

std::vector<int64_t> TpdfStructTree::ContentKeys(int32_t APageIndex)
{
  std::vector<int64_t> keys;
  for (const auto &entry : PageContent(APageIndex)->Entries)
    keys.push_back(entry.first); // the map is ordered
  return keys;
}

// Gives one above the highest id known from the tree or found in the content, since content can
// carry ids that no element refers to: 4 in the tree and 7 on the page give 8, none at all gives
// 0. The result is not reserved; a second call returns the same id unless AddContent has noted it
// in between.
int32_t TpdfStructTree::NextMcid(int32_t APageIndex, int32_t AOwner)
{
  int64_t maxId = -1;
  auto it = FMaxMcid.find({APageIndex, AOwner});
  if (it != FMaxMcid.end())
    maxId = it->second;
  if (AOwner >= 0)
    for (int64_t key : ContentKeys(APageIndex))
      if ((key >> 32) == AOwner)
        maxId = std::max<int64_t>(maxId, key & 0xFFFFFFFF);
  const int64_t next = maxId + 1;
  if (next > std::numeric_limits<int32_t>::max())
    StructFail(QStringLiteral("Seite %1: keine freie MCID mehr.").arg(APageIndex + 1));
  return static_cast<int32_t>(next);
}

// Page, MCID and owner must all match, because the same MCID can occur on each page and in each
// form. The first match in pre-order is returned, null if there is none.
TpdfStructElement *TpdfStructTree::FindContent(int32_t APageIndex, int32_t AMcid, int32_t AOwner) const
{
  for (TpdfStructElement *e : AllElements())
    for (const auto &k : e->FKids)
      if (k->FKind == TpdfStructKidKind::skContent && k->FPageIndex == APageIndex && k->FMcid == AMcid &&
          k->FOwner == AOwner)
        return e;
  return nullptr;
}

TpdfStructElement *TpdfStructTree::FindObject(int32_t AObjNum) const
{
  for (TpdfStructElement *e : AllElements())
    for (const auto &k : e->FKids)
      if (k->FKind == TpdfStructKidKind::skObject && k->FObjNum == AObjNum)
        return e;
  return nullptr;
}

QString TpdfStructTree::ContentText(int32_t APageIndex, int32_t AMcid, int32_t AOwner)
{
  // The first request for a page evaluates all of its content; later ones are map lookups.
  TContentEntry *e = PageContent(APageIndex)->Find(ContentKey(AOwner, AMcid));
  if (!e)
    return QString();
  if (!e->TextDone) {
    e->Text = TpdfPageText::FromChars(e->Chars)->Text();
    e->TextDone = true;
  }
  return e->Text;
}

TpdfRect TpdfStructTree::ContentBounds(int32_t APageIndex, int32_t AMcid, int32_t AOwner)
{
  TContentEntry *e = PageContent(APageIndex)->Find(ContentKey(AOwner, AMcid));
  return e && e->Box.Valid ? e->Box.R : TpdfRect{};
}

// Joins the text below an element in tree order, with a space between two pieces when neither
// brings a separator. /ActualText, even an empty one, replaces everything below its element. Once
// the buffer has reached AMaxLength, further elements are skipped; a limit of 0 or less means
// none.
QString TpdfStructTree::ElementText(TpdfStructElement *AElement, int AMaxLength)
{
  QString buf;
  if (!AElement)
    return buf;
  auto append = [&](const QString &APiece) {
    if (APiece.isEmpty())
      return;
    auto sep = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' '); };
    if (!buf.isEmpty() && !sep(buf.back()) && !sep(APiece.front()))
      buf += QLatin1Char(' ');
    buf += APiece;
  };
  // Depth first without recursion: (element, next kid index).
  std::vector<std::pair<TpdfStructElement *, int>> work{{AElement, -1}};
  while (!work.empty()) {
    auto &[e, next] = work.back();
    if (next < 0) {
      if (AMaxLength >= 1 && buf.size() >= AMaxLength) {
        work.pop_back(); // this element adds nothing more; the cut below decides the rest
        continue;
      }
      if (e->FHasActualText && !e->IsRoot()) {
        append(e->FActualText);
        work.pop_back();
        continue;
      }
      next = 0;
    }
    if (next >= e->KidCount()) {
      work.pop_back();
      continue;
    }
    // next is a reference into work, which emplace_back can move, so it is advanced before a child
    // is pushed and not touched after that.
    TpdfStructKid *k = e->FKids[size_t(next++)].get();
    if (k->FElement)
      work.emplace_back(k->FElement.get(), -1);
    else if (k->FKind == TpdfStructKidKind::skContent)
      append(ContentText(k->FPageIndex, k->FMcid, k->FOwner));
  }
  // The pair is replaced first, so that it gives one space and leaves no carriage return behind.
  buf.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  buf.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (AMaxLength > 0 && buf.size() > AMaxLength) {
    // The ellipsis comes on top of the limit: with AMaxLength 5, "Kapitel" becomes "Kapit" and the
    // ellipsis, six characters.
    int cut = AMaxLength;
    // Never keep half of a surrogate pair.
    if (buf[cut - 1].isHighSurrogate())
      --cut;
    buf = buf.left(cut) + QChar(0x2026);
  }
  return buf;
}

// Unites the areas of the content and object kids that the subtree has on one page; kids on other
// pages are passed over. With nothing found the default rectangle is returned.
TpdfRect TpdfStructTree::ElementBounds(TpdfStructElement *AElement, int32_t APageIndex)
{
  TBox box;
  if (!AElement)
    return TpdfRect{};
  std::vector<TpdfStructElement *> work{AElement};
  while (!work.empty()) {
    TpdfStructElement *e = work.back();
    work.pop_back();
    for (const auto &k : e->FKids) {
      if (k->FElement) {
        work.push_back(k->FElement.get());
      } else if (k->FPageIndex == APageIndex && k->FKind == TpdfStructKidKind::skContent) {
        const TpdfRect r = ContentBounds(APageIndex, k->FMcid, k->FOwner);
        // An area is skipped when it has neither width nor height. A ruled line, flat in one
        // direction, still counts.
        if (!(r.Right <= r.Left && r.Top <= r.Bottom))
          box.Add(r);
      } else if (k->FPageIndex == APageIndex && k->FKind == TpdfStructKidKind::skObject) {
        // An object kid has no marked content to measure, so the /Rect of the object itself is
        // used.
        TpdfDict *d = FDocument->ResolveDict(FDocument->GetObject(k->FObjNum));
        if (d && d->Has(QStringLiteral("Rect")))
          box.Add(TpdfRect::FromArray(FDocument->DictArray(d, QStringLiteral("Rect")), TpdfRect{}));
      }
    }
  }
  return box.Valid ? box.R : TpdfRect{};
}

// Returns the element with the smallest content area around P, so a word on a large background
// wins over the background. Each content kid is tested by itself, not the union of an element's
// kids. Of two equal areas the first in pre-order stays.
TpdfStructElement *TpdfStructTree::ElementAt(int32_t APageIndex, const TpdfPoint &P)
{
  TpdfStructElement *best = nullptr;
  double bestArea = 0;
  for (TpdfStructElement *e : AllElements())
    for (const auto &k : e->FKids) {
      if (k->FKind != TpdfStructKidKind::skContent || k->FPageIndex != APageIndex)
        continue;
      const TpdfRect r = ContentBounds(APageIndex, k->FMcid, k->FOwner);
      // The margin of half a unit lets a point hit a thin line; the area below is computed without
      // it.
      const TpdfRect g{r.Left - 0.5, r.Bottom - 0.5, r.Right + 0.5, r.Top + 0.5};
      if (!(g.Left <= P.X && P.X <= g.Right && g.Bottom <= P.Y && P.Y <= g.Top))
        continue;
      const double area = std::max(r.Width(), 0.01) * std::max(r.Height(), 0.01);
      if (!best || area < bestArea)
        best = e, bestArea = area;
    }
  return best;
}

// Saving -----------------------------------------------------------------------------------

namespace {

// Bookkeeping of one Save. ParentLists gives, per page and owner, element numbers indexed by MCID;
// ObjOwners gives the element of each referenced object. Their keys come from one set, because all
// of them are looked up in the same ParentTree. Nums is an ordered map, so that /Nums comes out
// sorted as a number tree requires.
struct TStructSaveState {
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> ParentLists;
  std::map<int32_t, int32_t> ObjOwners;
  QSet<int64_t> UsedKeys;
  // Keys stay in 0..KeyLimit, so that ParentTreeNextKey, one above the highest, is still a PDF integer.
  static constexpr int64_t KeyLimit = 2147483646;
  int64_t NextKey = 0;
  bool Wrapped = false;
  std::map<std::pair<int32_t, int32_t>, int32_t> KeyOf;
  std::vector<std::pair<QString, int32_t>> IDs;
  std::map<int32_t, TpdfObjectPtr> Nums;
  int64_t MaxClaimed = -1;

  // An existing key in 0..2^31-2 that is still free is kept; otherwise the next free key is written.
  int32_t ClaimKey(TpdfDocument *ADoc, TpdfDict *ADict, const QString &AKeyName)
  {
    // If two pages both carry key 3, the first to claim it keeps it; the second goes on to the
    // free keys and gets its dictionary rewritten.
    auto *n = PdfAs<TpdfNumber>(ADoc->DictGet(ADict, AKeyName));
    if (n && n->Value() >= 0 && n->Value() <= 2147483646.0) {
      const auto v = static_cast<int32_t>(n->Value());
      if (!UsedKeys.contains(v)) {
        UsedKeys.insert(v);
        MaxClaimed = std::max<int64_t>(MaxClaimed, v);
        return v;
      }
    }
    while (NextKey <= KeyLimit && UsedKeys.contains(static_cast<int32_t>(NextKey)))
      ++NextKey;
    // Above the last key no new one fits: the free keys below the existing ones are used instead.
    if (NextKey > KeyLimit && !Wrapped) {
      // Wrapped lets this happen once. An existing key 2147483646 puts NextKey at 2147483647,
      // above KeyLimit, so the search starts again at 0 and fills the gaps.
      Wrapped = true;
      NextKey = 0;
      while (NextKey <= KeyLimit && UsedKeys.contains(static_cast<int32_t>(NextKey)))
        ++NextKey;
    }
    if (NextKey > KeyLimit)
      throw EpdfError(QStringLiteral("Die Strukturschlüssel des Dokuments sind erschöpft."));
    const auto v = static_cast<int32_t>(NextKey++);
    UsedKeys.insert(v);
    MaxClaimed = std::max<int64_t>(MaxClaimed, v);
    ADict->PutInt(AKeyName, v);
    return v;
  }

  // Must run for the owners before the first ClaimKey. Otherwise an owner without a key could take
  // the number that a later owner already carries. Existing keys 0 and 5 put NextKey at 6.
  void RaiseNextKey(TpdfDocument *ADoc, TpdfDict *ADict, const QString &AKeyName)
  {
    auto *n = PdfAs<TpdfNumber>(ADoc->DictGet(ADict, AKeyName));
    if (n && n->Value() >= 0 && n->Value() <= 2147483646.0)
      NextKey = std::max<int64_t>(NextKey, static_cast<int64_t>(n->Value()) + 1);
  }
};

} // namespace

// The steps build on each other: each element needs a number before any is written, writing the
// elements fills the parent lists, and these must be complete before keys are claimed and the
// ParentTree is built. Existing dictionaries are updated in place, so entries not handled here
// remain. Without a catalog nothing is written.
void TpdfStructTree::Save()
{
  TpdfDict *cat = FDocument->Catalog();
  if (!cat)
    return;
  // 1. The root as an indirect object of the catalog.
  TpdfObject *rootValue = cat->Get(QStringLiteral("StructTreeRoot"));
  TpdfDict *root = FDocument->ResolveDict(rootValue);
  if (root && PdfAs<TpdfRef>(rootValue)) {
    FRootNum = PdfAs<TpdfRef>(rootValue)->Num();
  } else {
    // A root that stood directly in the catalog is taken out and made an object, because the /P
    // entry of each top element has to refer to it. root is used up to the end of Save, after
    // ownership has passed to the document.
    TpdfObjectPtr taken = root ? cat->Extract(QStringLiteral("StructTreeRoot")) : TpdfObjectPtr(std::make_unique<TpdfDict>());
    root = PdfAs<TpdfDict>(taken.get());
    FRootNum = FDocument->AddObject(std::move(taken));
    cat->PutRef(QStringLiteral("StructTreeRoot"), FRootNum, 0);
  }
  root->PutName(QStringLiteral("Type"), QStringLiteral("StructTreeRoot"));
  FExisted = true;

  // 2. Objects of removed elements.
  for (int32_t n : FDeleted)
    if (n > 0 && n != FRootNum)
      FDocument->DeleteObject(n);
  FDeleted.clear();

  // 3. An object for every element, numbered in pre-order.
  const std::vector<TpdfStructElement *> all = AllElements();
  // Numbers are complete before writing begins, because a parent is written before its children
  // and refers to them. An element whose object no longer resolves to a dictionary gets a new
  // object as well.
  for (TpdfStructElement *e : all) {
    if (e->FNum > 0 && !FDocument->ResolveDict(FDocument->GetObject(e->FNum)))
      e->FNum = -1;
    if (e->FNum < 1) {
      TpdfObjectPtr d = e->FTemplate ? TpdfObjectPtr(std::move(e->FTemplate)) : TpdfObjectPtr(std::make_unique<TpdfDict>());
      e->FNum = FDocument->AddObject(std::move(d));
    }
  }

  // 4./5. Elements written in pre-order.
  TStructSaveState st;
  const int pageCount = FDocument->PageCount();
  // APage must lie in 0..pageCount-1; each use below tests that beforehand.
  auto pageRef = [&](int32_t APage) -> std::unique_ptr<TpdfRef> {
    TpdfPage *p = FDocument->GetPage(APage);
    return std::make_unique<TpdfRef>(p->Num(), p->Gen());
  };
  // A namespace without a known number gets its object on first use and is entered in /Namespaces.
  // Later elements find the number and share that object.
  auto namespaceNum = [&](const QString &ANs) -> int32_t {
    auto it = FNamespaceNums.find(ANs);
    if (it != FNamespaceNums.end())
      return it->second;
    auto nd = std::make_unique<TpdfDict>();
    nd->PutName(QStringLiteral("Type"), QStringLiteral("Namespace"));
    nd->PutText(QStringLiteral("NS"), ANs);
    TpdfDict *raw = nd.get();
    const int32_t num = FDocument->AddObject(std::move(nd));
    TpdfArray *arr = FDocument->DictArray(root, QStringLiteral("Namespaces"));
    if (!arr)
      arr = root->Put(QStringLiteral("Namespaces"), std::make_unique<TpdfArray>());
    arr->Add(std::make_unique<TpdfRef>(num, 0));
    FNamespaces[ANs] = raw;
    FNamespaceNums[ANs] = num;
    return num;
  };
  for (TpdfStructElement *e : all) {
    TpdfDict *d = FDocument->ResolveDict(FDocument->GetObject(e->FNum));
    if (!d)
      continue;
    d->PutName(QStringLiteral("Type"), QStringLiteral("StructElem"));
    d->PutName(QStringLiteral("S"), e->FStructType);
    const int32_t parentNum = e->FParent->IsRoot() ? FRootNum : e->FParent->FNum;
    d->PutRef(QStringLiteral("P"), parentNum, 0);
    // /Pg is the page of the first content or object kid with a valid page, else the element's own
    // page, else it is removed. The choice is stored back, so that later loading and the tree in
    // memory agree on what a plain MCID refers to.
    int32_t pg = -1;
    for (const auto &k : e->FKids)
      if (!k->FElement && k->FPageIndex >= 0 && k->FPageIndex < pageCount) {
        pg = k->FPageIndex;
        break;
      }
    if (pg < 0 && e->FPageIndex >= 0 && e->FPageIndex < pageCount)
      pg = e->FPageIndex;
    e->FPageIndex = pg;
    if (pg >= 0)
      d->Put(QStringLiteral("Pg"), pageRef(pg));
    else
      d->Remove(QStringLiteral("Pg"));
    auto putText = [&](const char *AKey, const QString &AValue, bool AWrite) {
      if (AWrite)
        d->PutText(QLatin1String(AKey), AValue);
      else
        d->Remove(QLatin1String(AKey));
    };
    putText("T", e->FTitle, !e->FTitle.isEmpty());
    putText("E", e->FExpansion, !e->FExpansion.isEmpty());
    putText("Lang", e->FLang, !e->FLang.isEmpty());
    putText("ID", e->FId, !e->FId.isEmpty());
    putText("Alt", e->FAlt, e->FHasAlt);
    putText("ActualText", e->FActualText, e->FHasActualText);
    if (!e->FNamespace.isEmpty())
      d->PutRef(QStringLiteral("NS"), namespaceNum(e->FNamespace), 0);
    else
      d->Remove(QStringLiteral("NS"));

    auto k = std::make_unique<TpdfArray>();
    for (const auto &kid : e->FKids) {
      const bool pageKnown = kid->FPageIndex >= 0 && kid->FPageIndex < pageCount;
      if (kid->FElement) {
        k->Add(std::make_unique<TpdfRef>(kid->FElement->FNum, 0));
      } else if (kid->FKind == TpdfStructKidKind::skContent) {
        // With /Pg on page index 2, id 5 of that page is written as the plain number 5. The same
        // id on page index 3, or inside a form, needs a dictionary that names the page or the
        // stream.
        if (kid->FOwner == 0 && kid->FPageIndex == pg) {
          k->AddInt(kid->FMcid);
        } else {
          auto mcr = std::make_unique<TpdfDict>();
          mcr->PutName(QStringLiteral("Type"), QStringLiteral("MCR"));
          if (pageKnown)
            mcr->Put(QStringLiteral("Pg"), pageRef(kid->FPageIndex));
          if (kid->FOwner > 0)
            mcr->PutRef(QStringLiteral("Stm"), kid->FOwner, 0);
          mcr->PutInt(QStringLiteral("MCID"), kid->FMcid);
          k->Add(std::move(mcr));
        }
        if (pageKnown && kid->FMcid >= 0) {
          // The list is as long as its highest id, so without this limit a single huge MCID would
          // allocate a huge array. The kid itself is still written to /K.
          if (kid->FMcid > PdfMaxParentTreeMcid) {
            FWarnings << QStringLiteral("MCID %1 zu groß; nicht im ParentTree.").arg(kid->FMcid);
          } else {
            std::vector<int32_t> &list = st.ParentLists[{kid->FPageIndex, kid->FOwner}];
            // The position in the list must equal the MCID, so gaps are filled with -1 and become
            // null in step 11: ids 0 and 3 give a, -1, -1, b. If two elements hold the same id,
            // the later one in pre-order is entered.
            if (list.size() <= size_t(kid->FMcid))
              list.resize(size_t(kid->FMcid) + 1, -1);
            list[size_t(kid->FMcid)] = e->FNum;
          }
        }
      } else {
        auto objr = std::make_unique<TpdfDict>();
        objr->PutName(QStringLiteral("Type"), QStringLiteral("OBJR"));
        if (pageKnown)
          objr->Put(QStringLiteral("Pg"), pageRef(kid->FPageIndex));
        objr->PutRef(QStringLiteral("Obj"), kid->FObjNum, 0);
        k->Add(std::move(objr));
        // An object has one entry in the ParentTree, so when several elements refer to it the last
        // in pre-order is entered.
        st.ObjOwners[kid->FObjNum] = e->FNum;
      }
    }
    // No kids means no /K, and a single kid stands there without an array; LoadKids reads both
    // forms.
    if (k->Count() == 0)
      d->Remove(QStringLiteral("K"));
    else if (k->Count() == 1)
      d->Put(QStringLiteral("K"), k->Extract(0));
    else
      d->Put(QStringLiteral("K"), std::move(k));
    if (!e->FId.isEmpty())
      st.IDs.emplace_back(e->FId, e->FNum);
  }

  // 6. The root's kids.
  {
    auto k = std::make_unique<TpdfArray>();
    for (TpdfStructElement *e : FRoot->Elements())
      k->Add(std::make_unique<TpdfRef>(e->FNum, 0));
    if (k->Count() == 0)
      root->Remove(QStringLiteral("K"));
    else if (k->Count() == 1)
      root->Put(QStringLiteral("K"), k->Extract(0));
    else
      root->Put(QStringLiteral("K"), std::move(k));
  }

  // 7. Pages that carry a key keep it claimed.
  for (int i = 0; i < pageCount; ++i)
    if (TpdfPage *p = FDocument->GetPage(i); p && p->Dict()->Has(QStringLiteral("StructParents")))
      st.ParentLists[{i, 0}];

  // 8. New keys start above every existing one.
  auto ownerDict = [&](const std::pair<int32_t, int32_t> &AKey) -> TpdfDict * {
    // Owner 0 stands for the page itself, another number for a form's stream. Null means that the
    // page or stream is not there; such an owner gets no key and no ParentTree entry.
    if (AKey.second == 0) {
      TpdfPage *p = AKey.first >= 0 && AKey.first < pageCount ? FDocument->GetPage(AKey.first) : nullptr;
      return p ? p->Dict() : nullptr;
    }
    TpdfStream *s = PdfAs<TpdfStream>(FDocument->GetObject(AKey.second));
    return s ? s->Dict() : nullptr;
  };
  for (const auto &entry : st.ParentLists)
    if (TpdfDict *od = ownerDict(entry.first))
      st.RaiseNextKey(FDocument, od, QStringLiteral("StructParents"));
  for (const auto &[obj, elem] : st.ObjOwners)
    if (TpdfDict *od = FDocument->ResolveDict(FDocument->GetObject(obj)))
      st.RaiseNextKey(FDocument, od, QStringLiteral("StructParent"));

  // 9./10. Keys claimed in page and owner order, then for object references.
  for (const auto &entry : st.ParentLists)
    if (TpdfDict *od = ownerDict(entry.first))
      st.KeyOf[entry.first] = st.ClaimKey(FDocument, od, QStringLiteral("StructParents"));
  for (const auto &[obj, elem] : st.ObjOwners)
    if (TpdfDict *od = FDocument->ResolveDict(FDocument->GetObject(obj))) {
      // /StructParent belongs to the object as a whole, so its entry is a reference to one element
      // and not an array as for content.
      const int32_t key = st.ClaimKey(FDocument, od, QStringLiteral("StructParent"));
      st.Nums[key] = std::make_unique<TpdfRef>(elem, 0);
    }

  // 11. One array per content owner.
  for (const auto &[owner, key] : st.KeyOf) {
    // A page that has a key but no content in the tree gets an empty array, so its key still leads
    // to an entry.
    auto arr = std::make_unique<TpdfArray>();
    for (int32_t num : st.ParentLists[owner]) {
      if (num >= 1)
        arr->Add(std::make_unique<TpdfRef>(num, 0));
      else
        arr->Add(std::make_unique<TpdfNull>());
    }
    st.Nums[key] = std::make_unique<TpdfRef>(FDocument->AddObject(std::move(arr)), 0);
  }

  // 12. ParentTree and its next key.
  {
    auto pt = std::make_unique<TpdfDict>();
    TpdfArray *nums = pt->Put(QStringLiteral("Nums"), std::make_unique<TpdfArray>());
    for (auto &[key, value] : st.Nums) {
      nums->AddInt(key);
      nums->Add(std::move(value));
    }
    root->PutRef(QStringLiteral("ParentTree"), FDocument->AddObject(std::move(pt)), 0);
    // With no key claimed MaxClaimed is -1 and this writes 0. The highest possible key,
    // 2147483646, gives 2147483647, which still fits.
    root->PutInt(QStringLiteral("ParentTreeNextKey"), st.MaxClaimed + 1);
  }

  // 13. IDTree.
  if (st.IDs.empty()) {
    root->Remove(QStringLiteral("IDTree"));
  } else {
    std::vector<QByteArray> keys;
    std::vector<TpdfObjectPtr> values;
    // The two vectors run in parallel: the value at a position belongs to the key at the same
    // position.
    for (const auto &[id, num] : st.IDs) {
      keys.push_back(PdfEncodeText(id));
      values.push_back(std::make_unique<TpdfRef>(num, 0));
    }
    root->Put(QStringLiteral("IDTree"), PdfBuildNameTree(keys, std::move(values)));
  }

  // 14. RoleMap.
  if (FRoleMap.empty()) {
    root->Remove(QStringLiteral("RoleMap"));
  } else {
    // Rebuilt from FRoleMap, so entries whose value was not a name when the tree was loaded do not
    // come back.
    auto rm = std::make_unique<TpdfDict>();
    for (const auto &[from, to] : FRoleMap)
      rm->PutName(from, to);
    root->Put(QStringLiteral("RoleMap"), std::move(rm));
  }

  // 15. The document is tagged.
  TpdfDict *mark = FDocument->DictDict(cat, QStringLiteral("MarkInfo"));
  if (!mark)
    mark = cat->Put(QStringLiteral("MarkInfo"), std::make_unique<TpdfDict>());
  // An existing /MarkInfo keeps its other entries.
  mark->PutBool(QStringLiteral("Marked"), true);
}

} // namespace kivPdf
