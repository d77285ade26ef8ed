// The PDF/A converter's embedded-file step (what each part keeps, completed /Filespec dictionaries,
// the catalog's /AF for part 3) and its structure step (language tags, marked content, unknown
// structure types mapped to NonStruct).
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "platform/rtl/DateUtils.h"

#include <QDateTime>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace kivPdf {

namespace {

// Note texts in this file contain umlauts, so the literals are decoded as UTF-8 and not as
// Latin-1.
QString FilesFmt(const char *AText) { return QString::fromUtf8(AText); }

// Every name, the first and last included, stands between two commas, the form FixStructure hands
// to InCommaList. A new entry needs its own trailing comma.
const QString &FilesStandardTypes()
{
  static const QString list = QStringLiteral(
      ",Document,Part,Art,Sect,Div,BlockQuote,Caption,TOC,TOCI,Index,NonStruct,Private,P,H,H1,H2,H3,H4,H5,H6,L,LI,"
      "Lbl,LBody,Table,TR,TH,TD,THead,TBody,TFoot,Span,Quote,Note,Reference,BibEntry,Code,Link,Annot,Ruby,RB,RT,RP,"
      "Warichu,WT,WP,Figure,Formula,Form,");
  return list;
}

// Accepts a direct string or a reference to one. Anything else yields an empty QString, so callers
// that must tell a missing string from an empty one test the type themselves first.
QString FilesText(TpdfDocument *ADoc, TpdfObject *AObject)
{
  auto *s = PdfAs<TpdfString>(ADoc->Resolve(AObject));
  return s ? s->AsText() : QString();
}

// A structure tree this large is hostile or broken; the walk ends there.
constexpr int FilesMaxStructObjects = 200000;

} // namespace

// Goes by the flavour the embedded file declares; its conformance is not checked. Parts 1 and 2
// always qualify, part 4 only when the target is part 4 too, and part 3 never: with FPart 2, a
// file declaring part 3 returns false.
bool TConverter::IsPdfAAttachment(const QByteArray &AData)
{
  try {
    // Loading reads only the file structure and what the declared flavour needs: the embedded
    // file's own attachments are never opened, and decoding stays under the core's caps.
    std::unique_ptr<TpdfDocument> doc = TpdfDocument::LoadFromBytes(AData);
    TpdfAFlavour flavour;
    if (!doc || !PdfADeclaredFlavour(doc.get(), flavour) || !flavour.IsValid())
      return false;
    return flavour.Part == 1 || flavour.Part == 2 || (flavour.Part == 4 && FPart == 4);
  } catch (const Exception &) {
    // A file that cannot be loaded counts as not PDF/A, so the caller drops it and the conversion
    // goes on.
    return false;
  } catch (const std::exception &) {
    return false;
  }
}

// A leaf's Names array alternates key and value, so the values sit at the odd indices. Only direct
// dictionaries match, because GetItem is not resolved here; existing references stay as they are.
// FixFileSpec needs the resulting object numbers to list a file in /AF. The depth limit also ends
// a Kids chain that loops back on itself.
void TConverter::MakeNameTreeValuesIndirect(TpdfDict *ANode, int ADepth)
{
  if (!ANode || ADepth > 30)
    return;
  if (TpdfArray *names = FDoc->DictArray(ANode, QStringLiteral("Names")))
    for (int i = 1; i < names->Count(); i += 2)
      if (auto *d = PdfAs<TpdfDict>(names->GetItem(i)))
        names->Put(i, std::make_unique<TpdfRef>(FDoc->AddObject(d->Clone()), 0));
  if (TpdfArray *kids = FDoc->DictArray(ANode, QStringLiteral("Kids")))
    for (int i = 0; i < kids->Count(); ++i)
      MakeNameTreeValuesIndirect(FDoc->ResolveDict(kids->GetItem(i)), ADepth + 1);
}

// Fills in what is missing and keeps usable entries, so a second call on the same dictionary does
// no harm. That matters because the attachment list and a page annotation can lead to the same
// one. Without /EF nothing is embedded and the dictionary stays untouched.
void TConverter::FixFileSpec(TpdfDict *AFileSpec)
{
  if (!AFileSpec)
    return;
  TpdfDict *ef = FDoc->DictDict(AFileSpec, QStringLiteral("EF"));
  if (!ef)
    return;
  // Copying F to UF must come before the name is chosen, since the name is read from UF alone.
  // With only F "a.xml", UF and name both become "a.xml"; with neither entry, both end up as
  // "Anhang".
  if (!AFileSpec->Has(QStringLiteral("UF")) && PdfAs<TpdfString>(FDoc->Resolve(AFileSpec->Get(QStringLiteral("F")))))
    AFileSpec->PutText(QStringLiteral("UF"), FilesText(FDoc, AFileSpec->Get(QStringLiteral("F"))));
  QString name = QStringLiteral("Anhang");
  if (PdfAs<TpdfString>(FDoc->Resolve(AFileSpec->Get(QStringLiteral("UF")))))
    name = FilesText(FDoc, AFileSpec->Get(QStringLiteral("UF")));
  if (!AFileSpec->Has(QStringLiteral("F")))
    AFileSpec->PutText(QStringLiteral("F"), name);
  if (!AFileSpec->Has(QStringLiteral("UF")))
    AFileSpec->PutText(QStringLiteral("UF"), name);
  if (FPart == 3 || FPart == 4) {
    if (!AFileSpec->Has(QStringLiteral("AFRelationship")))
      AFileSpec->PutName(QStringLiteral("AFRelationship"), QStringLiteral("Unspecified"));
    // The embedded stream may be stored under either key; UF is tried only if F gives no stream.
    TpdfStream *stream = FDoc->ResolveStream(ef->Get(QStringLiteral("F")));
    if (!stream)
      stream = FDoc->ResolveStream(ef->Get(QStringLiteral("UF")));
    if (stream) {
      TpdfDict *sd = stream->Dict();
      // Replaces a malformed type as well as a missing one, guessing from the file name settled
      // above.
      if (!IsValidMimeType(FDoc->ResolveName(sd->Get(QStringLiteral("Subtype")), QString())))
        sd->PutName(QStringLiteral("Subtype"), PdfMimeTypeFromFileName(name));
      TpdfDict *params = FDoc->DictDict(sd, QStringLiteral("Params"));
      if (!params)
        params = sd->Put(QStringLiteral("Params"), std::make_unique<TpdfDict>());
      // An existing date is kept; otherwise the time of conversion, in UTC, stands in for it.
      if (!params->Has(QStringLiteral("ModDate")))
        params->Put(QStringLiteral("ModDate"),
                    TpdfString::FromAscii(PdfFormatDate(QDateTimeToDateTime(QDateTime::currentDateTimeUtc()))));
    }
  }
  if (FPart == 3) {
    TpdfDict *catalog = FDoc->Catalog();
    TpdfArray *af = FDoc->DictArray(catalog, QStringLiteral("AF"));
    if (!af)
      af = catalog->Put(QStringLiteral("AF"), std::make_unique<TpdfArray>());
    bool listed = false;
    // Entries are compared by the dictionary they resolve to, so a file reached twice is listed
    // once.
    for (int i = 0; i < af->Count() && !listed; ++i)
      listed = FDoc->ResolveDict(af->GetItem(i)) == AFileSpec;
    // /AF receives references only, so a dictionary without an object number of its own cannot be
    // added. FixEmbeddedFiles therefore makes the file specifications indirect before calling
    // here.
    const int32_t num = FDoc->ObjectNumber(AFileSpec);
    if (!listed && num > 0)
      af->Add(std::make_unique<TpdfRef>(num, 0));
  }
}

// For part 1 every embedded file goes and the method ends early. For the other parts the order
// counts: direct file specifications become objects first, then the attachments are listed and
// completed or removed, and last the file attachment annotations still on the pages are handled.
void TConverter::FixEmbeddedFiles()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog)
    return;
  const QString part1Note = FilesFmt("Eingebettete Dateien entfernt (PDF/A-1 erlaubt keine).");
  if (FPart == 1) {
    if (TpdfDict *names = FDoc->DictDict(catalog, QStringLiteral("Names")); names && names->Has(QStringLiteral("EmbeddedFiles"))) {
      names->Remove(QStringLiteral("EmbeddedFiles"));
      AddNote(part1Note);
    }
    catalog->Remove(QStringLiteral("AF"));
    // File specifications can hang off annotations or other objects outside the name tree, so
    // every object number is checked. Only /EF is taken out; the rest of the dictionary remains.
    const int32_t max = FDoc->MaxObjectNumber();
    for (int32_t n = 1; n <= max; ++n) {
      TpdfObject *o = nullptr;
      try {
        o = FDoc->GetObject(n);
      } catch (const Exception &) {
        // An unreadable object is passed over so that it does not stop the scan.
        o = nullptr;
      }
      TpdfDict *d = PdfAs<TpdfDict>(o);
      if (!d)
        if (auto *s = PdfAs<TpdfStream>(o))
          d = s->Dict();
      if (d && d->Has(QStringLiteral("EF"))) {
        d->Remove(QStringLiteral("EF"));
        AddNote(part1Note);
      }
    }
    return;
  }

  if (TpdfDict *names = FDoc->DictDict(catalog, QStringLiteral("Names")))
    MakeNameTreeValuesIndirect(FDoc->DictDict(names, QStringLiteral("EmbeddedFiles")), 0);
  const int pages = FDoc->PageCount();
  for (int p = 0; p < pages; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    TpdfArray *annots = page ? page->Annotations(false) : nullptr;
    for (int i = 0; annots && i < annots->Count(); ++i) {
      TpdfDict *a = FDoc->ResolveDict(annots->GetItem(i));
      // Get does not resolve, so this matches only an /FS written directly into the annotation. It
      // is moved into an object of its own, not copied.
      if (a && PdfAs<TpdfDict>(a->Get(QStringLiteral("FS")))) {
        TpdfObjectPtr fs = a->Extract(QStringLiteral("FS"));
        a->Put(QStringLiteral("FS"), std::make_unique<TpdfRef>(FDoc->AddObject(std::move(fs)), 0));
      }
    }
  }
  // Part 4 without a level restricts attachments as part 2 does; part 3 and part 4 with a level
  // keep files of any type.
  const bool onlyPdfA = FPart == 2 || (FPart == 4 && FLevel == 0);
  for (const TpdfAttachment &att : PdfListAttachments(FDoc)) {
    if (onlyPdfA) {
      QByteArray data;
      // Data that is unreadable or empty is treated like a file that is not PDF/A, and the
      // attachment is removed.
      if (PdfGetAttachmentData(FDoc, att.Key, data) && !data.isEmpty() && IsPdfAAttachment(data)) {
        FixFileSpec(att.FileSpec);
      } else {
        PdfRemoveAttachment(FDoc, att.Key);
        if (FPart == 2)
          AddNote(FilesFmt("Eingebettete Datei \"") + att.FileName +
                  FilesFmt("\" entfernt (PDF/A-2 erlaubt nur PDF/A-Dateien; für beliebige Anhänge PDF/A-3 wählen)."));
        else
          AddNote(FilesFmt("Eingebettete Datei \"") + att.FileName +
                  FilesFmt("\" entfernt (PDF/A-4 erlaubt nur PDF/A-Dateien; für beliebige Anhänge PDF/A-4f wählen)."));
      }
    } else {
      FixFileSpec(att.FileSpec);
    }
  }
  for (int p = 0; p < pages; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    TpdfArray *annots = page ? page->Annotations(false) : nullptr;
    // Runs backwards because Delete shifts the later entries down; going forwards would skip the
    // one after each deletion.
    for (int i = annots ? annots->Count() - 1 : -1; i >= 0; --i) {
      TpdfDict *a = FDoc->ResolveDict(annots->GetItem(i));
      if (!a || FDoc->ResolveName(a->Get(QStringLiteral("Subtype")), QString()) != QLatin1String("FileAttachment"))
        continue;
      TpdfDict *fs = FDoc->DictDict(a, QStringLiteral("FS"));
      if (!fs)
        continue;
      TpdfDict *ef = FDoc->DictDict(fs, QStringLiteral("EF"));
      if (FPart == 2 && ef) {
        TpdfStream *s = FDoc->ResolveStream(ef->Get(QStringLiteral("F")));
        QByteArray data;
        if (s) {
          try {
            data = FDoc->StreamData(s);
          } catch (const Exception &) {
            // Clearing the pointer sends a stream that fails to decode into the branch that
            // deletes the annotation.
            s = nullptr;
          }
        }
        if (s && IsPdfAAttachment(data)) {
          FixFileSpec(fs);
        } else {
          annots->Delete(i);
          AddNote(FilesFmt("Dateianhang-Anmerkungen ohne PDF/A-Datei entfernt (PDF/A-2)."));
        }
      } else {
        FixFileSpec(fs);
      }
    }
  }
  // Lists the attachments afresh, after all changes. This only adds a note; the level stays F.
  if (FPart == 4 && FLevel == u'F' && PdfListAttachments(FDoc).empty())
    AddNote(FilesFmt("PDF/A-4f verlangt mindestens eine eingebettete Datei; das Dokument hat keine."));
}

// May lower FLevel, so whatever depends on the final level must read it after this step.
void TConverter::FixStructure()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog)
    return;
  // Returns true if the entry was rewritten or removed. A /Lang that is not a string reads as
  // empty text and is judged as such. Only the catalog's result leads to a note; structure
  // elements are corrected silently.
  auto fixLang = [&](TpdfDict *ADict) {
    if (!ADict->Has(QStringLiteral("Lang")))
      return false;
    const QString tag = FilesText(FDoc, ADict->Get(QStringLiteral("Lang")));
    if (IsValidLanguageTag(tag))
      return false;
    const QString fixed = NormalizeLanguageTag(tag);
    if (fixed.isEmpty())
      ADict->Remove(QStringLiteral("Lang"));
    else
      ADict->PutText(QStringLiteral("Lang"), fixed);
    return true;
  };
  if (fixLang(catalog))
    AddNote(FilesFmt("Ungültige Sprachangabe korrigiert."));

  TpdfDict *root = FDoc->DictDict(catalog, QStringLiteral("StructTreeRoot"));
  if (!root) {
    if (FLevel == u'A') {
      AddNote(FilesFmt("Stufe A verlangt ein getaggtes PDF (Strukturbaum); das Dokument hat keinen. Bitte Stufe B "
                       "bzw. U wählen oder das Dokument vorher taggen."));
      // Declaring level A without a structure tree would claim what the file is not, and the
      // validator rejects it: the result declares the highest level it does meet. Every earlier
      // step ran for A, which covers U's Unicode rules; part 1 has no U.
      FLevel = FPart == 1 ? u'B' : u'U';
      AddNote(FilesFmt("Das Ergebnis erklärt deshalb Stufe ") + QChar(FLevel) + QLatin1Char('.'));
    }
    return;
  }
  TpdfDict *mark = FDoc->DictDict(catalog, QStringLiteral("MarkInfo"));
  if (!mark)
    mark = catalog->Put(QStringLiteral("MarkInfo"), std::make_unique<TpdfDict>());
  mark->PutBool(QStringLiteral("Marked"), true);
  // May be null; it is created further down only once a type needs a mapping.
  TpdfDict *roleMap = FDoc->DictDict(root, QStringLiteral("RoleMap"));

  // Structure type names are case-sensitive (so are role-map keys): "custom" and "Custom" are two
  // types, and each needs its own mapping.
  std::map<QString, QString> types;
  // Holds object numbers, so an element reached through several references, or through a loop of
  // them, is expanded once.
  QSet<int32_t> visited;
  // An explicit stack keeps a deeply nested tree from exhausting the call stack.
  std::vector<TpdfObject *> stack;
  if (TpdfObject *k = root->Get(QStringLiteral("K")))
    stack.push_back(k);
  int taken = 0;
  while (!stack.empty() && taken < FilesMaxStructObjects) {
    TpdfObject *o = stack.back();
    stack.pop_back();
    // Counts every entry popped, including arrays, repeated references and plain marked-content
    // numbers, not just structure elements.
    ++taken;
    if (auto *ref = PdfAs<TpdfRef>(o)) {
      if (visited.contains(ref->Num()))
        continue;
      visited.insert(ref->Num());
      o = FDoc->Resolve(o);
      if (!o)
        continue;
    }
    if (auto *arr = PdfAs<TpdfArray>(o)) {
      for (int i = 0; i < arr->Count(); ++i)
        stack.push_back(arr->GetItem(i));
    } else if (auto *d = PdfAs<TpdfDict>(o)) {
      const QString type = FDoc->ResolveName(d->Get(QStringLiteral("Type")), QString());
      // Marked-content and object references point at page content; they carry no structure type
      // and have no children to follow.
      if (type == QLatin1String("MCR") || type == QLatin1String("OBJR"))
        continue;
      const QString s = FDoc->ResolveName(d->Get(QStringLiteral("S")), QString());
      if (!s.isEmpty())
        types.emplace(s, s);
      fixLang(d);
      if (TpdfObject *k = d->Get(QStringLiteral("K")))
        stack.push_back(k);
    }
  }
  const QString &standard = FilesStandardTypes();
  for (const auto &[lower, type] : types) {
    QString t = type;
    // Follows the role map until a standard type turns up. Chapter to Kapitel to Sect ends at Sect
    // and is left alone. The limit of 20 breaks loops: with A to B and B to A, A is still not
    // standard after 20 steps and is mapped to NonStruct; B then reaches NonStruct through A and
    // needs no change.
    for (int i = 0; i < 20 && !InCommaList(standard, t) && roleMap && roleMap->Has(t); ++i)
      t = FDoc->ResolveName(roleMap->Get(t), QString());
    if (InCommaList(standard, t))
      continue;
    if (!roleMap)
      roleMap = root->Put(QStringLiteral("RoleMap"), std::make_unique<TpdfDict>());
    // The entry is set for the type used in the tree, not for the name where its chain ended, so
    // an existing mapping that leads nowhere is replaced.
    roleMap->PutName(type, QStringLiteral("NonStruct"));
    AddNote(FilesFmt("Eigene Strukturtypen ohne Zuordnung auf NonStruct abgebildet."));
  }
}

} // namespace kivPdf
