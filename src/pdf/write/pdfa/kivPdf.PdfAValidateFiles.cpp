// The last PDF/A passes: embedded and associated files, configurations of optional content, and
// for level A the language tags, the marked-content flag and the structure tree with its role map.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivPdf {

namespace {

// The messages contain umlauts, so the literals are decoded as UTF-8.
QString PdfAFileFmt(const char *AText) { return QString::fromUtf8(AText); }

const QString &PdfAFileStandardTypes()
{
  // Each type stands between two commas, the first and the last too, so a search for ",H," cannot
  // stop at "H1". Keep both outer commas when adding a type.
  static const QString types = QStringLiteral(
      ",Document,Part,Art,Sect,Div,BlockQuote,Caption,TOC,TOCI,Index,NonStruct,Private,P,H,H1,H2,H3,H4,H5,H6,L,LI,Lbl,LBody,"
      "Table,TR,TH,TD,THead,TBody,TFoot,Span,Quote,Note,Reference,BibEntry,Code,Link,Annot,Ruby,RB,RT,RP,Warichu,WT,WP,Figure,"
      "Formula,Form,");
  return types;
}

// A missing value, a value of another type and an empty string all come back as empty text. A
// caller that must tell them apart has to look at the object itself, as examine in
// CheckOptionalContent does.
QString PdfAFileText(TpdfDocument *ADoc, TpdfObject *AObject)
{
  TpdfObject *o = ADoc->Resolve(AObject);
  if (auto *s = PdfAs<TpdfString>(o)) return s->AsText();
  if (auto *n = PdfAs<TpdfName>(o)) return n->Value();
  return QString();
}

} // namespace

bool IsMimeType(const QString &AText)
{
  // Exactly one slash with text on both sides, and no blank. In "text/xml" the slash is at 4 and 4
  // < 7 holds; in "text/" it is also at 4, but 4 < 4 fails. Empty text gives -1 and fails as well.
  const qsizetype slash = AText.indexOf(QLatin1Char('/'));
  return slash >= 1 && slash < AText.size() - 1 && AText.indexOf(QLatin1Char('/'), slash + 1) < 0 &&
         !AText.contains(QLatin1Char(' '));
}

// Splits the tag at its hyphens and asks for pieces of 1 to 8 ASCII letters. Digits are accepted
// from the second piece on and from part 2 on: "es-419" passes for part 2 but fails for part 1. A
// doubled or trailing hyphen leaves an empty piece and fails.
bool IsLanguageTag(const QString &AText, int APart)
{
  if (AText.isEmpty()) return true;
  const QStringList pieces = AText.split(QLatin1Char('-'));
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const QString &p = pieces[i];
    if (p.isEmpty() || p.size() > 8) return false;
    for (QChar c : p) {
      const ushort u = c.unicode();
      const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
      const bool digit = u >= '0' && u <= '9' && i > 0 && APart >= 2;
      if (!letter && !digit) return false;
    }
  }
  return true;
}

// Files -----------------------------------------------------------------------------------------

void TValidator::CheckEmbeddedFiles()
{
  // FVisited is shared with CheckStructure. Entries left from another walk would make this one
  // skip whole subtrees.
  FVisited.clear();
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  // Has to come before the first CheckFileSpec, which for part 3 looks up each specification in
  // FAssociated.
  CollectAssociatedFiles(catalog, 0);

  TpdfDict *names = FDoc->ResolveDict(catalog->Get(QStringLiteral("Names")));
  TpdfDict *files = names ? FDoc->ResolveDict(names->Get(QStringLiteral("EmbeddedFiles"))) : nullptr;
  if (files) {
    // The tree as such breaks part 1; its entries are still examined and can add rule 11 each.
    if (FPart == 1) Report(12, PdfAFileFmt("Namensverzeichnis mit /EmbeddedFiles in PDF/A-1."));
    for (const TpdfNameEntry &e : PdfReadNameTree(FDoc, files)) CheckFileSpec(FDoc->ResolveDict(e.Value));
  } else if (FPart == 4 && FLevel == u'F') {
    Report(136, PdfAFileFmt("PDF/A-4f ohne eingebettete Dateien (/EmbeddedFiles)."));
  }

  const int count = FDoc->PageCount();
  for (int p = 0; p < count; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    TpdfArray *annots = page ? FDoc->ResolveArray(page->Dict()->Get(QStringLiteral("Annots"))) : nullptr;
    if (!annots) continue;
    for (int i = 0; i < annots->Count(); ++i) {
      TpdfDict *a = FDoc->ResolveDict(annots->GetItem(i));
      // A popup stands for the annotation it belongs to, so the attachment is looked for in its
      // /Parent. Meeting the same file again through the parent itself does no harm, because
      // FChecked drops the repeat.
      if (a && FDoc->ResolveName(a->Get(QStringLiteral("Subtype")), QString()) == QLatin1String("Popup"))
        a = FDoc->ResolveDict(a->Get(QStringLiteral("Parent")));
      if (a && FDoc->ResolveName(a->Get(QStringLiteral("Subtype")), QString()) == QLatin1String("FileAttachment"))
        CheckFileSpec(FDoc->ResolveDict(a->Get(QStringLiteral("FS"))));
    }
  }
  // the list may grow no further here, but index access keeps it safe if it ever does
  for (qsizetype i = 0; i < FAssociated.size(); ++i)
    if (auto *d = PdfAs<TpdfDict>(FAssociated[i])) CheckFileSpec(d);
}

// Walks depth first through everything reachable from the given object and gathers the targets of
// each /AF array in FAssociated. It only collects; CheckEmbeddedFiles does the checking
// afterwards.
void TValidator::CollectAssociatedFiles(TpdfObject *AObject, int ADepth)
{
  if (!AObject || ADepth > 40) return;
  TpdfObject *obj = AObject;
  // Indirect objects alone are remembered. Direct ones lie inside their container, so a cycle has
  // to pass through a reference and is stopped here; the depth limit of 40 bounds the recursion
  // itself.
  if (PdfAs<TpdfRef>(obj)) {
    obj = FDoc->Resolve(obj);
    if (!obj || FVisited.contains(obj)) return;
    FVisited.insert(obj);
  }
  TpdfDict *d = PdfAs<TpdfDict>(obj);
  if (auto *s = PdfAs<TpdfStream>(obj)) d = s->Dict();
  if (d) {
    // The resolved object is stored, not the reference, because CheckFileSpec later searches the
    // list for the dictionary it was handed. The same file may be listed more than once.
    if (TpdfArray *af = FDoc->ResolveArray(d->Get(QStringLiteral("AF"))))
      for (int i = 0; i < af->Count(); ++i)
        if (TpdfObject *entry = FDoc->Resolve(af->GetItem(i))) FAssociated.append(entry);
    for (int i = 0; i < d->Count(); ++i) {
      const QString key = d->GetKey(i);
      // These two keys usually lead back up to a parent or a page. Following them would use up
      // depth on objects that the walk reaches from above anyway.
      if (key != QLatin1String("Parent") && key != QLatin1String("P")) CollectAssociatedFiles(d->GetValueAt(i), ADepth + 1);
    }
  } else if (auto *a = PdfAs<TpdfArray>(obj)) {
    for (int i = 0; i < a->Count(); ++i) CollectAssociatedFiles(a->GetItem(i), ADepth + 1);
  }
}

void TValidator::CheckFileSpec(TpdfDict *ASpec)
{
  // One specification can arrive through the name tree, an annotation and /AF. Marking it before
  // the tests keeps its findings from being reported once per route.
  if (!ASpec || FChecked.contains(ASpec)) return;
  FChecked.insert(ASpec);
  TpdfDict *ef = FDoc->ResolveDict(ASpec->Get(QStringLiteral("EF")));
  // Without /EF the specification embeds nothing, so no rule here applies.
  if (!ef) return;
  if (FPart == 1) {
    Report(11, PdfAFileFmt("Dateispezifikation mit /EF in PDF/A-1."));
    return;
  }
  // Both keys are required; the absence of either one is enough for the report.
  if (!ASpec->Has(QStringLiteral("F")) || !ASpec->Has(QStringLiteral("UF")))
    Report(131, PdfAFileFmt("Dateispezifikation ohne /F und /UF."));
  TpdfStream *file = FDoc->ResolveStream(ef->Get(QStringLiteral("F")));
  if (!file) file = FDoc->ResolveStream(ef->Get(QStringLiteral("UF")));
  if (FPart == 3 || FPart == 4) {
    // If neither key of /EF leads to a stream, the type stays empty, fails IsMimeType and is
    // reported under rule 133 too.
    const QString mime = file ? FDoc->ResolveName(file->Dict()->Get(QStringLiteral("Subtype")), QString()) : QString();
    if (!IsMimeType(mime)) Report(133, PdfAFileFmt("Eingebettete Datei ohne gültigen MIME-Typ (/Subtype)."));
    if (!ASpec->Has(QStringLiteral("AFRelationship"))) Report(134, PdfAFileFmt("Eingebettete Datei ohne /AFRelationship."));
    // Being listed in an /AF array is demanded for part 3 alone; part 4 shares just the two tests
    // above.
    if (FPart == 3 && !FAssociated.contains(ASpec))
      Report(135, PdfAFileFmt("Eingebettete Datei ist keine zugeordnete Datei (/AF)."));
  }
  // Only part 2 and part 4 without a level letter restrict what may be embedded. The check is left
  // out when rule 132 has no id, which also saves loading the inner document.
  if ((FPart == 2 || (FPart == 4 && FLevel == 0)) && file && !RuleId(132).isEmpty()) {
    bool matches = false;
    try {
      // only the embedded file's own identification is read; its attachments are never followed
      std::unique_ptr<TpdfDocument> inner = TpdfDocument::LoadFromBytes(FDoc->StreamData(file));
      TpdfAFlavour flavour;
      // Part 2 accepts files declaring part 1 or 2, and part 4 accepts 1, 2 or 4. A file declaring
      // part 3 matches in neither case.
      if (inner && PdfADeclaredFlavour(inner.get(), flavour))
        matches = flavour.Part == 1 || flavour.Part == 2 || (FPart == 4 && flavour.Part == 4);
    } catch (...) {
      // a file that does not load is not a matching PDF/A file
      matches = false;
    }
    if (!matches) Report(132, PdfAFileFmt("Eingebettete Datei ist kein passendes PDF/A."));
  }
}

// Optional content ------------------------------------------------------------------------------

void TValidator::CheckOptionalContent()
{
  if (FPart < 2) return;
  TpdfDict *catalog = FDoc->Catalog();
  TpdfDict *oc = catalog ? FDoc->ResolveDict(catalog->Get(QStringLiteral("OCProperties"))) : nullptr;
  if (!oc) return;
  TpdfArray *groups = FDoc->ResolveArray(oc->Get(QStringLiteral("OCGs")));
  // Lives outside the lambda so that names are compared across /D and all entries of /Configs.
  QStringList names;
  auto examine = [&](TpdfDict *AConfig) {
    if (!AConfig) return;
    // an empty text is a name like any other: only a missing one (or one that is no text) counts
    TpdfObject *nameValue = FDoc->Resolve(AConfig->Get(QStringLiteral("Name")));
    const QString name = PdfAFileText(FDoc, nameValue);
    if (!PdfAs<TpdfString>(nameValue) && !PdfAs<TpdfName>(nameValue)) Report(137, PdfAFileFmt("Konfiguration optionaler Inhalte ohne /Name."));
    else if (names.contains(name)) Report(138, PdfAFileFmt("Name einer Konfiguration optionaler Inhalte doppelt: ") + name);
    else names << name;
    if (AConfig->Has(QStringLiteral("AS"))) Report(140, PdfAFileFmt("Konfiguration optionaler Inhalte mit /AS."));
    TpdfArray *order = FDoc->ResolveArray(AConfig->Get(QStringLiteral("Order")));
    // A configuration without /Order is allowed; the completeness test applies once the array
    // exists.
    if (!order || !groups) return;
    QSet<const TpdfObject *> inOrder;
    // /Order nests arrays for sublevels, so they are worked off with an explicit stack. The depth
    // limit also ends an array that refers back to itself. Text labels among the items match
    // neither branch and are passed over.
    std::vector<std::pair<TpdfArray *, int>> stack{{order, 0}};
    while (!stack.empty()) {
      auto [arr, depth] = stack.back();
      stack.pop_back();
      for (int i = 0; i < arr->Count(); ++i) {
        TpdfObject *item = FDoc->Resolve(arr->GetItem(i));
        if (auto *d = PdfAs<TpdfDict>(item)) inOrder.insert(d);
        else if (auto *sub = PdfAs<TpdfArray>(item); sub && depth < 20) stack.push_back({sub, depth + 1});
      }
    }
    for (int i = 0; i < groups->Count(); ++i) {
      TpdfObject *g = FDoc->Resolve(groups->GetItem(i));
      // Objects are compared by address, which works because both sides were resolved first. The
      // break limits this to one report per configuration, however many groups are absent.
      if (!inOrder.contains(g)) {
        Report(139, PdfAFileFmt("/Order enthält nicht alle Ebenen."));
        break;
      }
    }
  };
  // The default configuration goes first, so when a name clashes with it, the report arises at the
  // entry in /Configs.
  examine(FDoc->ResolveDict(oc->Get(QStringLiteral("D"))));
  if (TpdfArray *configs = FDoc->ResolveArray(oc->Get(QStringLiteral("Configs"))))
    for (int i = 0; i < configs->Count(); ++i) examine(FDoc->ResolveDict(configs->GetItem(i)));
}

// Logical structure -----------------------------------------------------------------------------

void TValidator::CheckStructure()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  if (catalog->Has(QStringLiteral("Lang"))) {
    const QString lang = PdfAFileText(FDoc, catalog->Get(QStringLiteral("Lang")));
    if (FLevel == u'A' && !IsLanguageTag(lang, FPart)) Report(130, PdfAFileFmt("Ungültige Sprachangabe /Lang: ") + lang);
  }
  if (FLevel != u'A') return;
  TpdfDict *mark = FDoc->ResolveDict(catalog->Get(QStringLiteral("MarkInfo")));
  auto *marked = mark ? PdfAs<TpdfBool>(FDoc->Resolve(mark->Get(QStringLiteral("Marked")))) : nullptr;
  // A missing /MarkInfo, a value that is no boolean and an explicit false are all treated alike.
  if (!marked || !marked->Value()) Report(127, PdfAFileFmt("MarkInfo /Marked true fehlt."));
  TpdfDict *root = FDoc->ResolveDict(catalog->Get(QStringLiteral("StructTreeRoot")));
  if (!root) {
    Report(128, PdfAFileFmt("Strukturbaum (/StructTreeRoot) fehlt."));
    return;
  }

  // The walk for associated files starts at the catalog and uses the same set, so it may already
  // have marked the structure elements. Without clearing, they would be skipped here.
  FVisited.clear();
  QStringList types;
  std::vector<TpdfObject *> stack;
  if (TpdfObject *k = root->Get(QStringLiteral("K"))) stack.push_back(k);
  int taken = 0;
  // The cap bounds the work on huge trees; every item taken from the stack counts, including
  // references that were seen before.
  while (!stack.empty() && taken < 200000) {
    TpdfObject *item = stack.back();
    stack.pop_back();
    ++taken;
    if (PdfAs<TpdfRef>(item)) {
      item = FDoc->Resolve(item);
      if (!item || FVisited.contains(item)) continue;
      FVisited.insert(item);
    }
    if (auto *arr = PdfAs<TpdfArray>(item)) {
      for (int i = 0; i < arr->Count(); ++i) stack.push_back(arr->GetItem(i));
    } else if (auto *d = PdfAs<TpdfDict>(item)) {
      const QString type = FDoc->ResolveName(d->Get(QStringLiteral("Type")), QString());
      // These are references to marked content or to an object, not structure elements, and have
      // no structure type to map. Plain marked-content numbers fit neither branch and drop out by
      // themselves.
      if (type == QLatin1String("MCR") || type == QLatin1String("OBJR")) continue;
      const QString s = FDoc->ResolveName(d->Get(QStringLiteral("S")), QString());
      // Collecting each type once means an unmapped type is reported once, not per element.
      if (!types.contains(s)) types << s;
      if (d->Has(QStringLiteral("Lang")) && !IsLanguageTag(PdfAFileText(FDoc, d->Get(QStringLiteral("Lang"))), FPart))
        Report(130, PdfAFileFmt("Ungültige Sprachangabe /Lang im Strukturelement."));
      if (TpdfObject *k = d->Get(QStringLiteral("K"))) stack.push_back(k);
    }
  }

  TpdfDict *roles = FDoc->ResolveDict(root->Get(QStringLiteral("RoleMap")));
  // Follows the role map until a standard type turns up: "Chapter" mapped to "Sect" takes one
  // step. A type that is already standard is not looked up at all, and the limit of 20 steps ends
  // a circular mapping such as A to B to A.
  for (const QString &collected : std::as_const(types)) {
    QString t = collected;
    for (int step = 0; !InCommaList(PdfAFileStandardTypes(), t) && roles && roles->Has(t) && step < 20; ++step)
      t = FDoc->ResolveName(roles->Get(t), QString());
    // The message names the type used in the document, not the last link of its chain.
    if (!InCommaList(PdfAFileStandardTypes(), t))
      Report(129, PdfAFileFmt("Strukturtyp ohne Zuordnung zu einem Standardtyp: ") + collected);
  }
}

} // namespace kivPdf
