// The PDF/A validator: rule table, findings, order of the passes, and the document-level passes
// (file structure, object limits, catalog, PDF/A-4 information dictionary).
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivPdf {

namespace {

const char *const PdfAValRuleTable[PdfARuleRows * PdfARuleCols] = {
#include "pdf/write/pdfa/kivPdf.PdfARules.inc"
};

QString PdfAValFmt(const char *AText) { return QString::fromUtf8(AText); }

bool PdfAValIsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

} // namespace

QString PdfARuleCell(int ARow, int ACol)
{
  if (ARow < 0 || ARow >= PdfARuleRows || ACol < 1 || ACol > PdfARuleCols) return QString();
  return QString::fromLatin1(PdfAValRuleTable[ARow * PdfARuleCols + (ACol - 1)]);
}

QList<TpdfAIssue> ValidatePdfAFlavour(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour)
{
  if (!AFlavour.IsValid()) throw EpdfError(PdfAValFmt("Unbekannte PDF/A-Variante."));
  TValidator validator(ADocument, AFlavour);
  return validator.Run();
}

TValidator::TValidator(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour)
    : FDoc(ADocument), FPart(AFlavour.Part), FLevel(AFlavour.Level), FRuleCol(AFlavour.Part),
      FFontCache(std::make_unique<TpdfFontCache>(ADocument))
{
}

TValidator::~TValidator() = default;

QString TValidator::RuleId(int ARow) const { return PdfARuleCell(ARow, FRuleCol); }

void TValidator::Report(int ARow, const QString &AMessage)
{
  const QString id = RuleId(ARow);
  if (id.isEmpty()) return;
  if (auto it = FIndex.constFind(id); it != FIndex.constEnd()) {
    ++FIssues[*it].Count;
    return;
  }
  const qsizetype hyphen = id.lastIndexOf(QLatin1Char('-'));
  TpdfAIssue issue;
  issue.Clause = hyphen >= 0 ? id.left(hyphen) : id;
  bool ok = false;
  const int test = hyphen >= 0 ? id.mid(hyphen + 1, 5).toInt(&ok) : 0;
  issue.Test = ok ? test : 0;
  issue.Count = 1;
  issue.Message = AMessage;
  FIndex.insert(id, static_cast<int32_t>(FIssues.size()));
  FIssues.append(issue);
}

TpdfDict *TValidator::DictOf(TpdfObject *AObject)
{
  TpdfObject *obj = FDoc->Resolve(AObject);
  if (auto *d = PdfAs<TpdfDict>(obj)) return d;
  if (auto *s = PdfAs<TpdfStream>(obj)) return s->Dict();
  return nullptr;
}

QList<TpdfAIssue> TValidator::Run()
{
  CheckFileStructure();
  CheckObjects();
  CheckCatalog();
  CheckOutputIntents();
  CheckXmp();
  CheckPdfA4Info();
  CheckPages();
  CheckAnnotations();
  CheckUsedFonts();
  CheckDocumentActions();
  CheckAcroForm();
  CheckEmbeddedFiles();
  CheckOptionalContent();
  CheckStructure();
  return FIssues;
}

// The content, colour, font, annotation, form, file and structure passes live in their own units
// (kivPdf.PdfAValidate*.cpp).

// File structure --------------------------------------------------------------------------------

void TValidator::CheckFileStructure()
{
  const QByteArray &data = FDoc->OriginalData();
  if (data.size() > 16) {
    qsizetype lineEnd = 0;
    while (lineEnd < data.size() && lineEnd < 1024 && data[lineEnd] != '\r' && data[lineEnd] != '\n') ++lineEnd;
    const QByteArray line = data.left(lineEnd);
    const QString lineText = QString::fromLatin1(line);
    if (FPart == 1) {
      if (!(line.startsWith("%PDF-") && line.size() >= 8 && PdfAValIsDigit(line[5]) && line[6] == '.' &&
            PdfAValIsDigit(line[7])))
        Report(0, PdfAValFmt("Dateikopf ungültig: ") + lineText);
    } else if (FPart == 4) {
      if (!(line.size() == 8 && line.startsWith("%PDF-2.") && PdfAValIsDigit(line[7])))
        Report(0, PdfAValFmt("Dateikopf muss %PDF-2.n sein: ") + lineText);
    } else if (!(line.size() == 8 && line.startsWith("%PDF-1.") && line[7] >= '0' && line[7] <= '7')) {
      Report(0, PdfAValFmt("Dateikopf muss %PDF-1.0 bis %PDF-1.7 sein: ") + lineText);
    }

    qsizetype at = lineEnd;
    if (at < data.size() && data[at] == '\r') ++at;
    if (at < data.size() && data[at] == '\n') ++at;
    bool comment = data.size() - at >= 5 && data[at] == '%';
    for (int i = 1; comment && i <= 4; ++i) comment = static_cast<uint8_t>(data[at + i]) > 127;
    if (!comment) Report(1, PdfAValFmt("Zweite Zeile ohne Binärkommentar (% und vier Bytes > 127)."));

    const qsizetype windowStart = std::max<qsizetype>(0, data.size() - 2048);
    const qsizetype eof = data.lastIndexOf("%%EOF");
    if (eof >= windowStart) {
      const QByteArray tail = data.mid(eof + 5);
      if (!tail.isEmpty() && tail != "\n" && tail != "\r" && tail != "\r\n")
        Report(4, PdfAValFmt("Daten nach dem letzten %%EOF."));
    }

    if (FPart == 1 && data.contains("/XRef")) {
      QByteArray packed;
      packed.reserve(data.size());
      for (char c : data)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\0') packed.append(c);
      if (packed.contains("/Type/XRef")) Report(7, PdfAValFmt("Querverweisströme sind in PDF/A-1 nicht erlaubt."));
    }
  }

  TpdfArray *ids = FDoc->Trailer() ? FDoc->ResolveArray(FDoc->Trailer()->Get(QStringLiteral("ID"))) : nullptr;
  if (!ids || ids->Count() == 0) Report(2, PdfAValFmt("Trailer ohne /ID."));
  if (FDoc->IsEncrypted() || (FDoc->Trailer() && FDoc->Trailer()->Has(QStringLiteral("Encrypt"))))
    Report(3, PdfAValFmt("Das Dokument ist verschlüsselt."));
  if (FDoc->ObjectCount() > 8388607) Report(19, PdfAValFmt("Mehr als 8388607 indirekte Objekte."));
}

// Object limits ---------------------------------------------------------------------------------

void TValidator::CheckObjects()
{
  FVisited.clear();
  TpdfDict *catalog = FDoc->Catalog();
  if (catalog) {
    FVisited.insert(catalog);
    CheckObjectLimits(catalog, 0);
  }
  if (TpdfObject *info = FDoc->Trailer() ? FDoc->Trailer()->Get(QStringLiteral("Info")) : nullptr)
    CheckObjectLimits(info, 0);
}

void TValidator::CheckObjectLimits(TpdfObject *AObject, int ADepth)
{
  if (!AObject || ADepth > 64) return;
  TpdfObject *obj = AObject;
  if (PdfAs<TpdfRef>(obj)) {
    obj = FDoc->Resolve(obj);
    if (!obj || FVisited.contains(obj)) return;
    FVisited.insert(obj);
  }
  auto checkName = [this](const QString &AName) {
    if (AName.toUtf8().size() >= 128) Report(16, PdfAValFmt("Name länger als 127 Bytes."));
  };
  auto checkDict = [&](TpdfDict *ADict) {
    if (ADict->Count() > 4095) Report(18, PdfAValFmt("Verzeichnis mit mehr als 4095 Einträgen."));
    for (int i = 0; i < ADict->Count(); ++i) {
      checkName(ADict->GetKey(i));
      CheckObjectLimits(ADict->GetValueAt(i), ADepth + 1);
    }
  };
  switch (obj->Kind()) {
  case TpdfObjectKind::okNumber: {
    auto *n = static_cast<TpdfNumber *>(obj);
    if (n->IsInt()) {
      if (n->IntValue() > std::numeric_limits<int32_t>::max() || n->IntValue() < std::numeric_limits<int32_t>::min())
        Report(13, PdfAValFmt("Ganzzahl außerhalb des Bereichs: ") + QString::number(n->IntValue()));
    } else {
      const double v = std::fabs(n->Value());
      if (FPart == 1 && v > 32767)
        Report(14, PdfAValFmt("Gleitzahl größer als 32767: ") + PdfAFormatG(n->Value()));
      else if ((FPart == 2 || FPart == 3) && (v > 3.403e38 || (v != 0 && v < 1.175e-38)))
        Report(14, PdfAValFmt("Gleitzahl außerhalb des Bereichs: ") + PdfAFormatG(n->Value()));
    }
    break;
  }
  case TpdfObjectKind::okString: {
    const qsizetype len = static_cast<TpdfString *>(obj)->Bytes().size();
    if (FPart == 1 && len > 65535) Report(15, PdfAValFmt("Zeichenkette länger als 65535 Bytes."));
    else if ((FPart == 2 || FPart == 3) && len > 32767) Report(15, PdfAValFmt("Zeichenkette länger als 32767 Bytes."));
    break;
  }
  case TpdfObjectKind::okName: checkName(static_cast<TpdfName *>(obj)->Value()); break;
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(obj);
    if (a->Count() > 8191) Report(17, PdfAValFmt("Feld mit mehr als 8191 Elementen."));
    for (int i = 0; i < a->Count(); ++i) CheckObjectLimits(a->GetItem(i), ADepth + 1);
    break;
  }
  case TpdfObjectKind::okStream: {
    TpdfDict *d = static_cast<TpdfStream *>(obj)->Dict();
    if (d->Has(QStringLiteral("F")) || d->Has(QStringLiteral("FFilter")) || d->Has(QStringLiteral("FDecodeParms")))
      Report(8, PdfAValFmt("Strom mit externen Daten (/F, /FFilter oder /FDecodeParms)."));
    QStringList filters;
    TpdfObject *filter = FDoc->Resolve(d->Get(QStringLiteral("Filter")));
    if (auto *name = PdfAs<TpdfName>(filter)) filters << name->Value();
    else if (auto *arr = PdfAs<TpdfArray>(filter))
      for (int i = 0; i < arr->Count(); ++i)
        if (auto *item = PdfAs<TpdfName>(FDoc->Resolve(arr->GetItem(i)))) filters << item->Value();
    static const QStringList allowed = {"ASCIIHexDecode", "ASCII85Decode",  "FlateDecode", "RunLengthDecode",
                                        "CCITTFaxDecode", "JBIG2Decode", "DCTDecode",   "JPXDecode"};
    for (const QString &f : std::as_const(filters))
      if (f == QLatin1String("LZWDecode") || (FPart >= 2 && !InNameList(allowed, f)))
        Report(9, PdfAValFmt("Filter nicht erlaubt: ") + f);
    checkDict(d);
    break;
  }
  case TpdfObjectKind::okDict: checkDict(static_cast<TpdfDict *>(obj)); break;
  default: break;
  }
}

// Catalog ---------------------------------------------------------------------------------------

void TValidator::CheckCatalog()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  if (FPart == 1 && catalog->Has(QStringLiteral("OCProperties")))
    Report(23, PdfAValFmt("Optionale Inhalte (/OCProperties) sind in PDF/A-1 nicht erlaubt."));
  if (FPart == 4 && catalog->Has(QStringLiteral("Version"))) {
    const QString v = FDoc->ResolveName(catalog->Get(QStringLiteral("Version")), QString());
    if (!(v.size() == 3 && v.startsWith(QLatin1String("2.")))) Report(25, PdfAValFmt("Katalog /Version muss 2.n sein."));
  }
  if (catalog->Has(QStringLiteral("AA"))) Report(102, PdfAValFmt("Zusatzaktionen (/AA) im Katalog."));
  if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(catalog->Get(QStringLiteral("NeedsRendering")))); b && b->Value())
    Report(107, PdfAValFmt("Katalog /NeedsRendering true."));
  if (catalog->Has(QStringLiteral("Requirements"))) Report(143, PdfAValFmt("Katalog /Requirements."));
  if (TpdfDict *names = FDoc->ResolveDict(catalog->Get(QStringLiteral("Names")));
      names && names->Has(QStringLiteral("AlternatePresentations")))
    Report(141, PdfAValFmt("/AlternatePresentations im Namensverzeichnis."));
  if (TpdfDict *perms = FDoc->ResolveDict(catalog->Get(QStringLiteral("Perms"))))
    for (int i = 0; i < perms->Count(); ++i)
      if (perms->GetKey(i) != QLatin1String("UR3") && perms->GetKey(i) != QLatin1String("DocMDP"))
        Report(24, PdfAValFmt("Unzulässiger Eintrag in /Perms: ") + perms->GetKey(i));
}

void TValidator::CheckPdfA4Info()
{
  if (FPart != 4) return;
  TpdfDict *info = FDoc->InfoDict(false);
  if (!info) return;
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog || !catalog->Has(QStringLiteral("PieceInfo")))
    Report(5, PdfAValFmt("Info-Verzeichnis in PDF/A-4 ohne /PieceInfo."));
  if (info->Count() != 1 || !info->Has(QStringLiteral("ModDate")))
    Report(6, PdfAValFmt("Info-Verzeichnis darf nur /ModDate enthalten."));
}

} // namespace kivPdf
