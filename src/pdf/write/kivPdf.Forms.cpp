// AcroForm fields: reading the field tree, drawing widget appearances, setting values, flattening.
#include "pdf/write/kivPdf.Forms.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Canvas.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivPdf {

namespace {

// Deeper field trees are cut: nobody nests forms that far, and the walk must stay bounded.
constexpr int FormsMaxDepth = 33;

// Rounds to the nearest whole number, halves to the even side: 2.5 gives 2 and 3.5 gives 4. NaN
// and infinity give 0. Values from 9.0e18 up or from -9.0e18 down are pinned to the limits,
// because casting a double outside the int64_t range is undefined.
int64_t FormsRoundEven(double AValue)
{
  if (!std::isfinite(AValue))
    return 0;
  const double r = std::nearbyint(AValue); // the default rounding mode takes halves to even
  if (r >= 9.0e18)
    return std::numeric_limits<int64_t>::max();
  if (r <= -9.0e18)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// A string, a name, or the first element of an array (followed a few levels); else empty.
QString FormsValueText(TpdfDocument *ADoc, TpdfObject *AObject, int ADepth = 0)
{
  TpdfObject *o = ADoc->Resolve(AObject);
  if (auto *s = PdfAs<TpdfString>(o))
    return s->AsText();
  if (auto *n = PdfAs<TpdfName>(o))
    return n->Value();
  // The depth limit ends the descent for an array that leads back to itself through references;
  // the text is then empty.
  if (auto *a = PdfAs<TpdfArray>(o))
    if (a->Count() > 0 && ADepth < 32)
      return FormsValueText(ADoc, a->GetItem(0), ADepth + 1);
  return QString();
}

// Takes the on state from the keys of the normal appearance, or of the down appearance when no
// normal state dictionary is found: keys Off and Yes give Yes. The first key other than Off wins,
// and an empty result means there is none.
QString FormsOnState(TpdfDocument *ADoc, TpdfDict *AWidget)
{
  TpdfDict *ap = ADoc->DictDict(AWidget, QStringLiteral("AP"));
  if (!ap)
    return QString();
  TpdfDict *states = ADoc->DictDict(ap, QStringLiteral("N"));
  if (!states)
    states = ADoc->DictDict(ap, QStringLiteral("D"));
  if (!states)
    return QString();
  for (int i = 0; i < states->Count(); ++i)
    if (states->GetKey(i) != QLatin1String("Off"))
      return states->GetKey(i);
  return QString();
}

// Where each annotation sits: the first page (in page order) per object number and per dictionary.
struct TFormsPageMap {
  QHash<int32_t, int32_t> ByNum;
  // Also covers annotations written directly into /Annots, which have no object number to look up.
  QHash<const TpdfDict *, int32_t> ByDict;
  // One scan serves all widgets of a listing; changes to the pages after it are not seen.
  bool Built = false;

  void Build(TpdfDocument *ADoc)
  {
    if (Built)
      return;
    Built = true;
    const int n = ADoc->PageCount();
    for (int p = 0; p < n; ++p) {
      TpdfPage *page = ADoc->GetPage(p);
      TpdfArray *annots = page ? page->Annotations(false) : nullptr;
      if (!annots)
        continue;
      for (int i = 0; i < annots->Count(); ++i) {
        TpdfObject *item = annots->GetItem(i);
        if (auto *ref = PdfAs<TpdfRef>(item))
          if (!ByNum.contains(ref->Num()))
            ByNum.insert(ref->Num(), p);
        if (TpdfDict *d = ADoc->ResolveDict(item))
          if (!ByDict.contains(d))
            ByDict.insert(d, p);
      }
    }
  }
};

struct TFormsReader {
  TpdfDocument *Doc;
  QSet<const TpdfDict *> Visited;
  TFormsPageMap Pages;
  QString FormDA;
  std::vector<TpdfField> Result;
  // When set, only the first terminal field of this full name (any letter case) is listed and the
  // walk ends there: a setter needs one field, not the whole form with page lookups for each.
  QString Target;
  bool Found = false;

  // The first page whose /Annots names the widget by number or holds its dictionary. A listing of
  // the whole form builds one map; a setter's lookup of one field scans the pages directly.
  int32_t PageOf(int32_t ANum, const TpdfDict *AWidget)
  {
    // A null Target means the whole form. An empty but non-null one is still a search for a single
    // field.
    if (Target.isNull()) {
      Pages.Build(Doc);
      int32_t page = ANum > 0 ? Pages.ByNum.value(ANum, -1) : -1;
      const int32_t byDict = Pages.ByDict.value(AWidget, -1);
      // The smaller index wins, so the map gives the same first page as the direct scan below.
      if (byDict >= 0 && (page < 0 || byDict < page))
        page = byDict;
      return page;
    }
    const int n = Doc->PageCount();
    for (int p = 0; p < n; ++p) {
      TpdfPage *page = Doc->GetPage(p);
      TpdfArray *annots = page ? page->Annotations(false) : nullptr;
      for (int i = 0; annots && i < annots->Count(); ++i) {
        TpdfObject *item = annots->GetItem(i);
        if (auto *ref = PdfAs<TpdfRef>(item); ref && ANum > 0 && ref->Num() == ANum)
          return p;
        if (Doc->ResolveDict(item) == AWidget)
          return p;
      }
    }
    return -1;
  }

  // Handles one node of the field tree. It starts from a copy of the parent's record, so type,
  // flags, value and options pass down until a node sets its own. Then it either descends into
  // child fields or appends a finished terminal field to Result.
  void Walk(TpdfObject *ANode, const QString &AParentName, const TpdfField &AParent, int ADepth)
  {
    TpdfDict *node = Doc->ResolveDict(ANode);
    // Visited stops a kid that points back to an ancestor from looping, and a field reached twice
    // from being listed twice.
    if (Found || !node || ADepth >= FormsMaxDepth || Visited.contains(node))
      return;
    Visited.insert(node);
    TpdfField rec = AParent;
    rec.Dict = node;
    rec.Widgets.clear();
    // A node without /T adds nothing to the name: under "addr", a child "city" becomes
    // "addr.city", while an unnamed child stays "addr".
    rec.PartialName = FormsValueText(Doc, node->Get(QStringLiteral("T")));
    if (!AParentName.isEmpty() && !rec.PartialName.isEmpty())
      rec.FullName = AParentName + QLatin1Char('.') + rec.PartialName;
    else if (rec.PartialName.isEmpty())
      rec.FullName = AParentName;
    else
      rec.FullName = rec.PartialName;

    // Btn and Ch get a provisional type here. The flags that tell the variants apart may be set on
    // a lower node, so the final choice waits for the terminal field.
    if (node->Has(QStringLiteral("FT"))) {
      const QString ft = Doc->ResolveName(node->Get(QStringLiteral("FT")), QString());
      if (ft == QLatin1String("Tx"))
        rec.FieldType = TpdfFieldType::ftText;
      else if (ft == QLatin1String("Btn"))
        rec.FieldType = TpdfFieldType::ftCheckBox;
      else if (ft == QLatin1String("Ch"))
        rec.FieldType = TpdfFieldType::ftList;
      else if (ft == QLatin1String("Sig"))
        rec.FieldType = TpdfFieldType::ftSignature;
      else
        rec.FieldType = TpdfFieldType::ftUnknown;
    }
    if (node->Has(QStringLiteral("Ff")))
      rec.Flags = FormsRoundEven(Doc->ResolveNumber(node->Get(QStringLiteral("Ff")), 0));
    if (node->Has(QStringLiteral("Q")))
      rec.Alignment = FormsRoundEven(Doc->ResolveNumber(node->Get(QStringLiteral("Q")), 0));
    if (node->Has(QStringLiteral("MaxLen")))
      rec.MaxLen = FormsRoundEven(Doc->ResolveNumber(node->Get(QStringLiteral("MaxLen")), 0));
    if (node->Has(QStringLiteral("V")))
      rec.Value = FormsValueText(Doc, node->Get(QStringLiteral("V")));
    if (node->Has(QStringLiteral("DV")))
      rec.DefaultValue = FormsValueText(Doc, node->Get(QStringLiteral("DV")));
    if (node->Has(QStringLiteral("DA")))
      rec.DA = FormsValueText(Doc, node->Get(QStringLiteral("DA")));
    // An own /Opt replaces the inherited list. A pair holds the export value and then the visible
    // text; a single entry serves as both, so the two lists keep the same length.
    if (TpdfArray *opt = Doc->DictArray(node, QStringLiteral("Opt"))) {
      rec.Options.clear();
      rec.ExportValues.clear();
      for (int i = 0; i < opt->Count(); ++i) {
        TpdfObject *entry = opt->GetItem(i);
        TpdfArray *pair = Doc->ResolveArray(entry);
        if (pair && pair->Count() >= 2) {
          rec.ExportValues << FormsValueText(Doc, pair->GetItem(0));
          rec.Options << FormsValueText(Doc, pair->GetItem(1));
        } else {
          const QString t = FormsValueText(Doc, entry);
          rec.ExportValues << t;
          rec.Options << t;
        }
      }
    }

    // /Kids can hold child fields or widgets. One kid with a /T is enough to treat them all as
    // fields; otherwise they are all widgets of this field.
    TpdfArray *kids = Doc->DictArray(node, QStringLiteral("Kids"));
    bool kidFields = false;
    if (kids)
      for (int i = 0; i < kids->Count() && !kidFields; ++i)
        if (TpdfDict *kid = Doc->ResolveDict(kids->GetItem(i)))
          kidFields = kid->Has(QStringLiteral("T"));
    if (kidFields) {
      for (int i = 0; i < kids->Count(); ++i)
        Walk(kids->GetItem(i), rec.FullName, rec, ADepth + 1);
      return;
    }

    // Tested only at terminal fields, so parents with other names are still searched, and before
    // the widgets are read, so other fields cost no page lookups.
    if (!Target.isNull() && rec.FullName.compare(Target, Qt::CaseInsensitive) != 0)
      return;
    // Pushbutton is tested first and wins when both flags are set.
    if (rec.FieldType == TpdfFieldType::ftCheckBox) {
      if (rec.Flags & PdfFieldFlagPushbutton)
        rec.FieldType = TpdfFieldType::ftPushButton;
      else if (rec.Flags & PdfFieldFlagRadio)
        rec.FieldType = TpdfFieldType::ftRadio;
    } else if (rec.FieldType == TpdfFieldType::ftList && (rec.Flags & PdfFieldFlagCombo)) {
      rec.FieldType = TpdfFieldType::ftCombo;
    }
    auto addWidget = [&](TpdfObject *AEntry) {
      TpdfDict *w = Doc->ResolveDict(AEntry);
      if (!w)
        return;
      TpdfWidget wd;
      wd.Dict = w;
      if (auto *ref = PdfAs<TpdfRef>(AEntry))
        wd.Num = ref->Num();
      // Stays -1 when no page lists the widget; Flatten skips such widgets.
      wd.PageIndex = PageOf(wd.Num, w);
      wd.Rect = TpdfRect::FromArray(Doc->DictArray(w, QStringLiteral("Rect")), TpdfRect{});
      // Reads the corners again through ResolveNumber, because each number in the array may itself
      // be a reference.
      if (TpdfArray *r = Doc->DictArray(w, QStringLiteral("Rect")); r && r->Count() >= 4)
        wd.Rect = TpdfRect::Create(Doc->ResolveNumber(r->GetItem(0), 0), Doc->ResolveNumber(r->GetItem(1), 0),
                                   Doc->ResolveNumber(r->GetItem(2), 0), Doc->ResolveNumber(r->GetItem(3), 0));
      wd.OnState = FormsOnState(Doc, w);
      rec.Widgets.push_back(wd);
    };
    if (kids) {
      for (int i = 0; i < kids->Count(); ++i)
        addWidget(kids->GetItem(i));
    } else {
      // Without /Kids the field and its single widget share one dictionary.
      addWidget(ANode);
    }
    // The form-wide appearance string is the last resort, after the field's own and the inherited
    // one.
    if (rec.DA.isEmpty())
      rec.DA = FormDA;
    Result.push_back(std::move(rec));
    // Ends the walk after one hit in a search; in a full listing it stays false.
    Found = !Target.isNull();
  }
};

bool FormsParseNumber(const QString &AText, double &AValue)
{
  bool ok = false;
  AValue = AText.toDouble(&ok); // QString::toDouble always reads "." (C locale)
  return ok && std::isfinite(AValue);
}

bool FormsIsTextLike(TpdfFieldType AType)
{
  return AType == TpdfFieldType::ftText || AType == TpdfFieldType::ftCombo || AType == TpdfFieldType::ftList;
}

std::unique_ptr<TpdfRef> FormsRef(int32_t ANum) { return std::make_unique<TpdfRef>(ANum, 0); }

[[noreturn]] void FormsFail(const QString &AMessage) { throw EpdfError(AMessage); }

} // namespace

namespace {

// A missing document, catalog, form or field array gives an empty list, not an exception.
std::vector<TpdfField> FormsRead(TpdfDocument *ADocument, const QString &ATarget)
{
  TFormsReader reader{ADocument, {}, {}, {}, {}, ATarget, false};
  TpdfDict *catalog = ADocument ? ADocument->Catalog() : nullptr;
  TpdfDict *form = catalog ? ADocument->DictDict(catalog, QStringLiteral("AcroForm")) : nullptr;
  if (!form)
    return {};
  TpdfArray *fields = ADocument->DictArray(form, QStringLiteral("Fields"));
  if (!fields)
    return {};
  reader.FormDA = FormsValueText(ADocument, form->Get(QStringLiteral("DA")));
  // The blank record from which top-level fields inherit.
  const TpdfField root;
  for (int i = 0; i < fields->Count(); ++i)
    reader.Walk(fields->GetItem(i), QString(), root, 0);
  return std::move(reader.Result);
}

} // namespace

std::vector<TpdfField> PdfReadFormFields(TpdfDocument *ADocument) { return FormsRead(ADocument, QString()); }

// Reads size and colour from the operands in front of each operator: "0 0 1 rg /Helv 9 Tf" gives
// blue at size 9. A later operator overrides an earlier one. The font name is not used, since
// fields are drawn with FieldFont.
TpdfDefaultAppearance ParseDefaultAppearance(const QString &ADA)
{
  TpdfDefaultAppearance result;
  static const QRegularExpression blanks(QStringLiteral("[ \\t\\n\\r]+"));
  const QStringList tokens = ADA.split(blanks, Qt::SkipEmptyParts);
  for (int i = 0; i < tokens.size(); ++i) {
    const QString &t = tokens[i];
    double v = 0;
    if (t == QLatin1String("Tf") && i >= 1) {
      // A size of 0, given or from an unreadable number, makes BuildTextAppearance choose one.
      result.Size = FormsParseNumber(tokens[i - 1], v) ? v : 0;
    } else if (t == QLatin1String("g") && i >= 1) {
      if (FormsParseNumber(tokens[i - 1], v))
        result.R = result.G = result.B = v;
    } else if (t == QLatin1String("rg") && i >= 3) {
      double c[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        if (!FormsParseNumber(tokens[i - 3 + k], c[k]))
          c[k] = 0;
      result.R = c[0];
      result.G = c[1];
      result.B = c[2];
    }
  }
  return result;
}

// Without a font set the filler creates and owns one. A set passed in still belongs to the caller
// and must outlive the filler, which keeps only a pointer.
TpdfFormFiller::TpdfFormFiller(TpdfDocument *ADocument, TpdfWriterFonts *AFonts) : FDocument(ADocument), FFonts(AFonts)
{
  if (!FFonts) {
    FOwnFonts = std::make_unique<TpdfWriterFonts>();
    FFonts = FOwnFonts.get();
  }
}

TpdfFormFiller::~TpdfFormFiller() = default;

// Fetched on first need and then shared by all fields this filler draws.
TpdfWriterFont *TpdfFormFiller::FieldFont()
{
  if (!FFont)
    FFont = FFonts->System(QStringLiteral("Helvetica"), false, false);
  return FFont;
}

TpdfField TpdfFormFiller::FindField(const QString &AName)
{
  // A null name would mean a listing of the whole form, and its first field would be returned. An
  // empty name searches instead and normally ends in the error below.
  std::vector<TpdfField> fields = FormsRead(FDocument, AName.isNull() ? QStringLiteral("") : AName);
  if (!fields.empty())
    return std::move(fields.front());
  FormsFail(QStringLiteral("Formularfeld \"%1\" gibt es nicht.").arg(AName));
}

// The entry asks viewers to rebuild the appearances themselves, which would replace the ones drawn
// here.
void TpdfFormFiller::RemoveNeedAppearances()
{
  TpdfDict *catalog = FDocument->Catalog();
  if (TpdfDict *form = catalog ? FDocument->DictDict(catalog, QStringLiteral("AcroForm")) : nullptr)
    form->Remove(QStringLiteral("NeedAppearances"));
}

// Draws the text into a new form XObject of the widget's size, with its origin at 0, 0, and makes
// it the widget's appearance. Background and border come first, then the clipped text. The writer
// fonts have to be finished after the last such call.
void TpdfFormFiller::BuildTextAppearance(const TpdfField &AField, const TpdfWidget &AWidget, const QString &AText)
{
  const double w = AWidget.Rect.Width();
  const double h = AWidget.Rect.Height();
  const TpdfRect bbox = TpdfRect{0, 0, w, h};
  const TpdfDefaultAppearance da = ParseDefaultAppearance(AField.DA);
  // Only asterisks reach the appearance of a password field, one per UTF-16 unit: "abc" is drawn
  // as "***".
  const QString shown = AField.Password() ? QString(AText.size(), QLatin1Char('*')) : AText;

  TpdfWriterFont *font = FieldFont();
  std::unique_ptr<TpdfCanvas> canvas = TpdfCanvas::CreateForm(FFonts, FDocument, bbox);

  if (TpdfDict *mk = FDocument->DictDict(AWidget.Dict, QStringLiteral("MK"))) {
    auto colour = [&](const QString &AKey, double (&C)[3]) {
      TpdfArray *a = FDocument->DictArray(mk, AKey);
      if (!a || a->Count() != 3)
        return false;
      for (int i = 0; i < 3; ++i) {
        TpdfNumber *n = PdfAs<TpdfNumber>(FDocument->Resolve(a->GetItem(i)));
        if (!n)
          return false;
        C[i] = n->Value();
      }
      return true;
    };
    double c[3];
    if (colour(QStringLiteral("BG"), c)) {
      canvas->SetFillColor(c[0], c[1], c[2]);
      canvas->Rectangle(bbox, true, false);
    }
    if (colour(QStringLiteral("BC"), c)) {
      canvas->SetStrokeColor(c[0], c[1], c[2]);
      canvas->SetLineWidth(1);
      // Moved in by half the line width, so the whole stroke stays inside the box: 100 by 20 is
      // drawn from 0.5 to 99.5 and from 0.5 to 19.5.
      canvas->Rectangle(bbox.Inflate(-0.5), false, true);
    }
  }

  TpdfContentBuilder &b = canvas->Builder();
  // This marked section tells viewers which part of the appearance is the field's text, so
  // background and border stay outside it. The save and the clip are opened inside and must be
  // closed before it ends.
  b.Append(QByteArrayLiteral("/Tx BMC\n"));
  b.SaveState();
  b.ClipRect(1, 1, w - 2, h - 2);

  double size = da.Size;
  if (size <= 0) {
    // Automatic size: three quarters of the height less 4, at most 12, so a height of 16 gives 9
    // and one of 30 gives 12. A single line then shrinks in steps of 0.5 until it fits or reaches
    // 4; multiline text wraps instead.
    size = std::min((h - 4) * 0.75, 12.0);
    if (!AField.Multiline())
      while (size > 4 && font->TextWidth(shown, size) > w - 4)
        size -= 0.5;
  }
  canvas->SetFont(font, size);
  // Set again here, because the background fill may have changed the canvas colour.
  canvas->SetFillColor(da.R, da.G, da.B);

  const TpdfRect box = bbox.Inflate(-2);
  const int64_t align = AField.Alignment;
  if (AField.Multiline()) {
    const TpdfTextAlign a = align == 1 ? TpdfTextAlign::taCenter : align == 2 ? TpdfTextAlign::taRight : TpdfTextAlign::taLeft;
    canvas->TextBox(box, shown, a, 1.2);
  } else if ((AField.Flags & PdfFieldFlagComb) && AField.MaxLen > 0) {
    // Each character is centred in its own cell: at width 100 and MaxLen 10 a cell is 10 wide, and
    // a character 6 wide at index 2 starts at 22.
    const double cell = w / static_cast<double>(AField.MaxLen);
    const double y = (h - size * 0.7) / 2;
    // The text to show can be longer than MaxLen when the caller passes its own display text.
    const int64_t count = std::min<int64_t>(shown.size(), AField.MaxLen);
    for (int64_t i = 0; i < count; ++i) {
      const QString ch = shown.mid(static_cast<qsizetype>(i), 1);
      const double x = (cell - font->TextWidth(ch, size)) / 2 + cell * static_cast<double>(i);
      canvas->Text(x, y, ch);
    }
  } else {
    const double tw = font->TextWidth(shown, size);
    // Left and right alignment keep a margin of 2; values other than 1 and 2 mean left.
    const double x = align == 1 ? (w - tw) / 2 : align == 2 ? w - 2 - tw : 2;
    // Centres a strip of 0.7 times the size in the height: 20 high at size 10 puts the baseline at
    // 6.5.
    const double y = (h - size * 0.7) / 2;
    canvas->Text(x, y, shown);
  }
  b.RestoreState();
  b.EndMarked();
  const int32_t num = canvas->FinishForm();
  auto ap = std::make_unique<TpdfDict>();
  ap->Put(QStringLiteral("N"), FormsRef(num));
  // Replaces the whole /AP, so appearances for other states drawn with the old value go too.
  AWidget.Dict->Put(QStringLiteral("AP"), std::move(ap));
}

// Gives the widget a drawing for AOnState and for Off, in the widget's own size, unless its normal
// appearance already has that state.
void TpdfFormFiller::EnsureCheckAppearance(TpdfWidget &AWidget, const QString &AOnState)
{
  TpdfDict *apDict = FDocument->DictDict(AWidget.Dict, QStringLiteral("AP"));
  TpdfDict *n = apDict ? FDocument->DictDict(apDict, QStringLiteral("N")) : nullptr;
  // The form's own tick design is kept when it exists.
  if (n && n->Has(AOnState))
    return;
  const double w = AWidget.Rect.Width();
  const double h = AWidget.Rect.Height();
  TpdfContentBuilder off;
  off.StrokeGray(0.3);
  off.LineWidth(0.8);
  off.Rect(0.4, 0.4, w - 0.8, h - 0.8);
  off.Stroke();
  TpdfContentBuilder on;
  // Starts with the box of the off state, so both states differ only by the tick.
  on.Append(off.Bytes());
  // The tick is a ninth of the shorter side wide, at least 1: a box of 18 gives 2, one of 6 gives
  // 1.
  on.LineWidth(std::max(std::min(w, h) / 9, 1.0));
  on.LineCap(1);
  on.LineJoin(1);
  on.StrokeGray(0);
  on.MoveTo(0.2 * w, 0.52 * h);
  on.LineTo(0.42 * w, 0.25 * h);
  on.LineTo(0.82 * w, 0.78 * h);
  on.Stroke();
  auto form = [&](const QByteArray &AContent) {
    auto dict = std::make_unique<TpdfDict>();
    dict->PutName(QStringLiteral("Type"), QStringLiteral("XObject"));
    dict->PutName(QStringLiteral("Subtype"), QStringLiteral("Form"));
    dict->Put(QStringLiteral("BBox"), TpdfArray::FromNumbers({0, 0, w, h}));
    dict->Put(QStringLiteral("Resources"), std::make_unique<TpdfDict>());
    auto s = std::make_unique<TpdfStream>(std::move(dict));
    PdfSetStreamData(s.get(), AContent, true);
    return FDocument->AddObject(std::move(s));
  };
  const int32_t onNum = form(on.Bytes());
  const int32_t offNum = form(off.Bytes());
  auto states = std::make_unique<TpdfDict>();
  // The key must equal the name that SetChecked writes to /AS, since viewers find the drawing by
  // it.
  states->Put(AOnState, FormsRef(onNum));
  states->Put(QStringLiteral("Off"), FormsRef(offNum));
  auto ap = std::make_unique<TpdfDict>();
  ap->Put(QStringLiteral("N"), std::move(states));
  AWidget.Dict->Put(QStringLiteral("AP"), std::move(ap));
}

// Stores the value in the field and redraws all its widgets. With ACutDisplay the widgets show the
// stored value, cut to MaxLen; without it they show ADisplay and AValue is only stored. MaxLen 5
// turns "abcdefg" into "abcde".
void TpdfFormFiller::SetTextValue(const TpdfField &AField, const QString &AValue, const QString &ADisplay,
                                  bool ACutDisplay)
{
  QString value = AValue;
  if (AField.MaxLen > 0 && value.size() > AField.MaxLen)
    value.truncate(static_cast<qsizetype>(AField.MaxLen));
  AField.Dict->PutText(QStringLiteral("V"), value);
  const QString shown = ACutDisplay ? value : ADisplay;
  for (const TpdfWidget &w : AField.Widgets)
    BuildTextAppearance(AField, w, shown);
  RemoveNeedAppearances();
}

void TpdfFormFiller::SetText(const QString &AName, const QString &AValue) { SetText(FindField(AName), AValue); }

void TpdfFormFiller::SetText(const TpdfField &AField, const QString &AValue)
{
  // Combo and list fields pass as well. Other types are refused before anything is changed.
  if (!FormsIsTextLike(AField.FieldType))
    FormsFail(QStringLiteral("Feld \"%1\" ist kein Textfeld.").arg(AField.FullName));
  SetTextValue(AField, AValue, QString(), true);
}

// For a stored value that differs from the visible one, such as "1234.5" shown as "1.234,50".
void TpdfFormFiller::SetTextDisplay(const QString &AName, const QString &AValue, const QString &ADisplay)
{
  const TpdfField f = FindField(AName);
  SetTextValue(f, AValue, ADisplay, false);
}

void TpdfFormFiller::SetChoice(const QString &AName, const QString &AValue) { SetChoice(FindField(AName), AValue); }

void TpdfFormFiller::SetChoice(const TpdfField &AField, const QString &AValue)
{
  AField.Dict->PutText(QStringLiteral("V"), AValue);
  // /V keeps the export value while the widget shows its option text: "de" may appear as
  // "Deutschland". A value not in the list is shown as it is.
  QString shown = AValue;
  const qsizetype n = std::min(AField.Options.size(), AField.ExportValues.size());
  for (qsizetype i = 0; i < n; ++i)
    if (AField.ExportValues[i] == AValue)
      shown = AField.Options[i];
  for (const TpdfWidget &w : AField.Widgets)
    BuildTextAppearance(AField, w, shown);
  RemoveNeedAppearances();
}

void TpdfFormFiller::SetChecked(const QString &AName, bool AChecked) { SetChecked(FindField(AName), AChecked); }

void TpdfFormFiller::SetChecked(TpdfField AField, bool AChecked)
{
  if (AField.FieldType != TpdfFieldType::ftCheckBox)
    FormsFail(QStringLiteral("Feld \"%1\" ist kein Kontrollkästchen.").arg(AField.FullName));
  // The first widget's on state stands for the whole field, and "Yes" is used when it has none.
  QString onState = AField.Widgets.empty() ? QString() : AField.Widgets.front().OnState;
  if (onState.isEmpty())
    onState = QStringLiteral("Yes");
  for (TpdfWidget &w : AField.Widgets) {
    EnsureCheckAppearance(w, onState);
    // /AS selects the drawing of this widget, while /V below holds the field's value; both must
    // use the same state name.
    w.Dict->PutName(QStringLiteral("AS"), AChecked ? onState : QStringLiteral("Off"));
  }
  AField.Dict->PutName(QStringLiteral("V"), AChecked ? onState : QStringLiteral("Off"));
  RemoveNeedAppearances();
}

void TpdfFormFiller::SetRadio(const QString &AName, const QString &AExportValue)
{
  SetRadio(FindField(AName), AExportValue);
}

void TpdfFormFiller::SetRadio(const TpdfField &AField, const QString &AExportValue)
{
  // An empty value clears the group. An unknown option is refused before any widget is touched.
  if (!AExportValue.isEmpty()) {
    const bool known = std::any_of(AField.Widgets.begin(), AField.Widgets.end(),
                                   [&](const TpdfWidget &w) { return w.OnState == AExportValue; });
    if (!known)
      FormsFail(QStringLiteral("Optionsfeld \"%1\" hat keine Option \"%2\".").arg(AField.FullName, AExportValue));
  }
  // Switches on the widgets whose on state matches and sets the others to Off, so the earlier
  // choice is cleared in the same pass.
  for (const TpdfWidget &w : AField.Widgets)
    w.Dict->PutName(QStringLiteral("AS"), !AExportValue.isEmpty() && w.OnState == AExportValue ? AExportValue
                                                                                                 : QStringLiteral("Off"));
  AField.Dict->PutName(QStringLiteral("V"), AExportValue.isEmpty() ? QStringLiteral("Off") : AExportValue);
  RemoveNeedAppearances();
}

// Turns the form into plain page content: the current appearance of each visible widget is drawn
// into its page, its annotation is removed, and finally /AcroForm goes. The fields are read up
// front as a list, so the loop does not depend on the field tree.
void TpdfFormFiller::Flatten()
{
  const std::vector<TpdfField> fields = PdfReadFormFields(FDocument);
  bool drewText = false;
  for (const TpdfField &f : fields) {
    for (const TpdfWidget &w : f.Widgets) {
      // A widget that no page lists has nowhere to be drawn.
      if (w.PageIndex < 0)
        continue;
      TpdfPage *page = FDocument->GetPage(w.PageIndex);
      if (!page)
        continue;
      // Fills in a missing appearance from the field's value and never replaces an existing one.
      // It has to run before the lookup below, which then finds the new drawing. As in SetChoice,
      // the option text is shown for an export value.
      if (!w.Dict->Has(QStringLiteral("AP")) && FormsIsTextLike(f.FieldType) && !f.Value.isEmpty() &&
          w.Rect.Width() > 0 && w.Rect.Height() > 0) {
        QString shown = f.Value;
        const qsizetype n = std::min(f.Options.size(), f.ExportValues.size());
        for (qsizetype i = 0; i < n; ++i)
          if (f.ExportValues[i] == f.Value)
            shown = f.Options[i];
        BuildTextAppearance(f, w, shown);
        drewText = true;
      }
      TpdfObject *apN = nullptr;
      TpdfStream *stream = nullptr;
      if (TpdfDict *ap = FDocument->DictDict(w.Dict, QStringLiteral("AP"))) {
        apN = ap->Get(QStringLiteral("N"));
        TpdfObject *resolved = FDocument->Resolve(apN);
        // /N is either the drawing itself or a dictionary of drawings by state, from which /AS
        // selects one. apN follows the selection, so its reference can be used again below.
        if ((stream = PdfAs<TpdfStream>(resolved)) == nullptr) {
          if (auto *states = PdfAs<TpdfDict>(resolved)) {
            const QString as = FDocument->ResolveName(w.Dict->Get(QStringLiteral("AS")), QStringLiteral("Off"));
            apN = states->Get(as);
            stream = FDocument->ResolveStream(apN);
          }
        }
      }
      auto *flags = PdfAs<TpdfNumber>(w.Dict->Get(QStringLiteral("F")));
      // The value 2 is the Hidden flag. A hidden widget is not drawn, but its annotation is still
      // removed.
      const bool hidden = flags && flags->IsInt() && (flags->IntValue() & 2) != 0;
      if (stream && !hidden) {
        TpdfRect bbox = TpdfRect::FromArray(FDocument->DictArray(stream->Dict(), QStringLiteral("BBox")),
                                            TpdfRect{0, 0, 1, 1});
        if (TpdfArray *arr = FDocument->DictArray(stream->Dict(), QStringLiteral("BBox")); arr && arr->Count() >= 4)
          bbox = TpdfRect::Create(FDocument->ResolveNumber(arr->GetItem(0), 0), FDocument->ResolveNumber(arr->GetItem(1), 0),
                                  FDocument->ResolveNumber(arr->GetItem(2), 0), FDocument->ResolveNumber(arr->GetItem(3), 0));
        const TpdfMatrix m = TpdfMatrix::FromArray(FDocument->DictArray(stream->Dict(), QStringLiteral("Matrix")));
        const TpdfRect b = m.ApplyRect(bbox);
        // The sides are divisors in the scale below, so empty and non-finite boxes are left out.
        if (b.Width() > 0 && b.Height() > 0 && std::isfinite(b.Width()) && std::isfinite(b.Height())) {
          // Moves the box to the origin, scales it to the widget's size and moves it to the
          // widget's place. It starts from the box after /Matrix, because the viewer applies that
          // matrix itself. With a box of 100 by 20 and a widget from (50, 700) to (250, 720), the
          // scale is 2 by 1 and the corner (100, 20) lands on (250, 720).
          const TpdfMatrix place = TpdfMatrix::Translate(-b.Left, -b.Bottom)
                                       .Multiply(TpdfMatrix::Scale(w.Rect.Width() / b.Width(), w.Rect.Height() / b.Height()))
                                       .Multiply(TpdfMatrix::Translate(w.Rect.Left, w.Rect.Bottom));
          int32_t num = -1;
          // A referenced drawing is used as it is. One held directly is cloned into a new object,
          // because the resource entry needs an object number.
          if (auto *ref = PdfAs<TpdfRef>(apN))
            num = ref->Num();
          else
            num = FDocument->AddObject(stream->Clone());
          TpdfDict *res = page->ResourcesForWrite();
          TpdfDict *xobjects = FDocument->DictDict(res, QStringLiteral("XObject"));
          if (!xobjects)
            xobjects = res->Put(QStringLiteral("XObject"), std::make_unique<TpdfDict>());
          QString name;
          // Other widgets on the page may have taken names already: after FlatF1 comes FlatF2.
          for (int64_t k = 1;; ++k) {
            name = QStringLiteral("FlatF%1").arg(k);
            if (!xobjects->Has(name))
              break;
          }
          xobjects->Put(name, FormsRef(num));
          TpdfContentBuilder c;
          // The save and restore keep the placement matrix from acting on content added later.
          c.SaveState();
          c.Transform(place);
          c.DrawXObject(name);
          c.RestoreState();
          page->AddContent(c.Bytes(), false);
        }
      }
      // Runs even when nothing was drawn. Entries are compared by dictionary, as they may be
      // references or direct, and from the end, so a deletion does not shift those still to be
      // checked.
      if (TpdfArray *annots = page->Annotations(false))
        for (int i = annots->Count() - 1; i >= 0; --i)
          if (FDocument->ResolveDict(annots->GetItem(i)) == w.Dict)
            annots->Delete(i);
    }
  }
  // An own font set is finished here, after the last text of the loop. A set passed in is left to
  // its owner, who may still draw with it.
  if (drewText && FOwnFonts)
    FFonts->Finish();
  if (TpdfDict *catalog = FDocument->Catalog())
    catalog->Remove(QStringLiteral("AcroForm"));
}

// Call it after the last setter, since each text drawn goes through these fonts.
void TpdfFormFiller::Finish() { FFonts->Finish(); }

} // namespace kivPdf
