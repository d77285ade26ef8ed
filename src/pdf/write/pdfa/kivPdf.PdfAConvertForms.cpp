// The PDF/A converter's AcroForm step (no NeedAppearances, XFA or field actions; every field with
// an appearance, drawn by the form filler) and its optional-content step (names for groups and
// configurations, no automatic states, every group in the display order).
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Forms.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QSet>

#include <memory>
#include <vector>

namespace kivPdf {

namespace {

// Prepares interactive forms and layers for archiving. FixAcroForm first strips form-wide entries
// and actions from the field tree, then reads the fields and has the form filler redraw those that
// need an appearance. FixOptionalContent names the groups, then sends the default configuration
// and the alternate ones through FixOCConfig with one shared list of names, so that no two end up
// alike. New appearances use the converter's shared writer fonts, so the form step has to run
// before the font step.
QString FormsConvFmt(const char *AText) { return QString::fromUtf8(AText); }

// Field dictionaries taken from the action walk's stack at most; a visited set keeps a /Kids array
// naming its own field from filling the stack before that limit is reached.
constexpr int FormsConvMaxTaken = 100000;

// Gathers the groups an order array reaches, through nested arrays too; labels and other objects
// match neither cast and are passed over. Groups are told apart by their resolved dictionary, so
// it does not matter which reference led there. The depth limit ends arrays that contain
// themselves.
void FormsConvCollectOrder(TpdfDocument *ADoc, TpdfArray *AOrder, int ADepth, QSet<const TpdfDict *> &AListed)
{
  if (!AOrder || ADepth > 20)
    return;
  for (int i = 0; i < AOrder->Count(); ++i) {
    TpdfObject *o = ADoc->Resolve(AOrder->GetItem(i));
    if (auto *d = PdfAs<TpdfDict>(o))
      AListed.insert(d);
    else if (auto *a = PdfAs<TpdfArray>(o))
      FormsConvCollectOrder(ADoc, a, ADepth + 1, AListed);
  }
}

} // namespace

void TConverter::FixAcroForm()
{
  TpdfDict *catalog = FDoc->Catalog();
  TpdfDict *form = catalog ? FDoc->DictDict(catalog, QStringLiteral("AcroForm")) : nullptr;
  if (!form)
    return;
  // Read before the entry is removed: the old flag still decides below whether text-like fields
  // are redrawn.
  bool needAppearances = false;
  if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(form->Get(QStringLiteral("NeedAppearances")))))
    needAppearances = b->Value();
  form->Remove(QStringLiteral("NeedAppearances"));
  if (form->Has(QStringLiteral("XFA"))) {
    form->Remove(QStringLiteral("XFA"));
    AddNote(FormsConvFmt("XFA-Formulardaten entfernt; es gilt das AcroForm."));
  }

  if (TpdfArray *fields = FDoc->DictArray(form, QStringLiteral("Fields"))) {
    std::vector<TpdfDict *> stack;
    QSet<const TpdfDict *> seen;
    auto push = [&](TpdfObject *AObject) {
      TpdfDict *d = FDoc->ResolveDict(AObject);
      if (d && !seen.contains(d)) {
        // Marked when pushed, not when popped, so a field is on the stack at most once in the
        // whole walk.
        seen.insert(d);
        stack.push_back(d);
      }
    };
    for (int i = 0; i < fields->Count(); ++i)
      push(fields->GetItem(i));
    int taken = 0;
    while (!stack.empty() && taken < FormsConvMaxTaken) {
      TpdfDict *d = stack.back();
      stack.pop_back();
      ++taken;
      if (d->Has(QStringLiteral("AA"))) {
        d->Remove(QStringLiteral("AA"));
        AddNote(FormsConvFmt("Zusatzaktionen (/AA) entfernt."));
      }
      if (d->Has(QStringLiteral("A"))) {
        // A widget loses its action whatever the type. On other dictionaries CheckAction decides,
        // and it may shorten the chain of following actions even where the action stays.
        if (FDoc->ResolveName(d->Get(QStringLiteral("Subtype")), QString()) == QLatin1String("Widget"))
          d->Remove(QStringLiteral("A"));
        else if (!CheckAction(d->Get(QStringLiteral("A")), 0))
          d->Remove(QStringLiteral("A"));
      }
      if (TpdfArray *kids = FDoc->DictArray(d, QStringLiteral("Kids")))
        for (int i = 0; i < kids->Count(); ++i)
          push(kids->GetItem(i));
    }
  }

  const std::vector<TpdfField> fields = PdfReadFormFields(FDoc);
  TpdfFormFiller filler(FDoc, WriterFonts());
  for (const TpdfField &f : fields) {
    bool need = false;
    for (const TpdfWidget &w : f.Widgets) {
      TpdfDict *ap = FDoc->DictDict(w.Dict, QStringLiteral("AP"));
      // One widget without a normal appearance is enough, since the filler is called for the field
      // and not for a single widget.
      if (!ap || !ap->Has(QStringLiteral("N")))
        need = true;
    }
    const bool textLike = f.FieldType == TpdfFieldType::ftText || f.FieldType == TpdfFieldType::ftCombo ||
                          f.FieldType == TpdfFieldType::ftList;
    // With the flag set, viewers were to rebuild the text themselves, so a stored appearance may
    // not match the value. The flag is gone now, so these fields are redrawn even if they have
    // one.
    if (needAppearances && textLike)
      need = true;
    if (!need)
      continue;
    // Caught per field: one that cannot be drawn costs a note, and the loop goes on with the next.
    try {
      switch (f.FieldType) {
      case TpdfFieldType::ftText:
        // Like the other branches, this hands the field its own current value back; the call is
        // made for the drawing.
        filler.SetText(f, f.Value);
        break;
      case TpdfFieldType::ftCheckBox:
        filler.SetChecked(f, f.Checked());
        break;
      case TpdfFieldType::ftRadio:
        filler.SetRadio(f, f.Value);
        break;
      case TpdfFieldType::ftCombo:
      case TpdfFieldType::ftList:
        filler.SetChoice(f, f.Value);
        break;
      default:
        break;
      }
    } catch (const Exception &e) {
      AddNote(FormsConvFmt("Erscheinungsbild für Feld \"") + f.FullName + FormsConvFmt("\" nicht erzeugbar: ") +
              e.Message());
    }
  }
  // No Finish here: the filler draws with the converter's writer fonts, which the font step
  // writes once for every appearance of the conversion.
}

void TConverter::FixOCConfig(TpdfDict *AConfig, const QString &ADefaultName, QStringList &ANames, TpdfArray *AOCGs)
{
  if (!AConfig)
    return;
  auto *nameString = PdfAs<TpdfString>(FDoc->Resolve(AConfig->Get(QStringLiteral("Name"))));
  const QString current = nameString ? nameString->AsText() : QString();
  // An empty or non-string name counts as missing. A taken name is replaced by the default plus a
  // number, not by itself plus a number: a second "Druck" among the alternates becomes
  // "Konfiguration 2". Three unnamed alternates become "Konfiguration", "Konfiguration 2" and
  // "Konfiguration 3".
  QString name = current.isEmpty() ? ADefaultName : current;
  for (int n = 2; ANames.contains(name); ++n)
    name = ADefaultName + QLatin1Char(' ') + QString::number(n);
  if (name != current)
    AConfig->PutText(QStringLiteral("Name"), name);
  ANames << name;
  AConfig->Remove(QStringLiteral("AS"));
  TpdfArray *order = FDoc->DictArray(AConfig, QStringLiteral("Order"));
  // Without an order array there is nothing to complete; none is created.
  if (!order || !AOCGs)
    return;
  QSet<const TpdfDict *> listed;
  FormsConvCollectOrder(FDoc, order, 0, listed);
  for (int i = 0; i < AOCGs->Count(); ++i) {
    TpdfDict *group = FDoc->ResolveDict(AOCGs->GetItem(i));
    if (group && !listed.contains(group)) {
      // The order gets its own copy, so the entry in the group list stays where it is. Recording
      // the group keeps a second mention of it in that list from being added again.
      order->Add(AOCGs->GetItem(i)->Clone());
      listed.insert(group);
    }
  }
}

void TConverter::FixOptionalContent()
{
  // For part 1 FixCatalog has already removed the optional-content entry.
  if (FPart < 2)
    return;
  TpdfDict *catalog = FDoc->Catalog();
  TpdfDict *props = catalog ? FDoc->DictDict(catalog, QStringLiteral("OCProperties")) : nullptr;
  if (!props)
    return;
  TpdfArray *ocgs = FDoc->DictArray(props, QStringLiteral("OCGs"));
  // The number is the position in the list, not a count of unnamed groups: if only the third lacks
  // a name, it becomes "Ebene 3".
  for (int i = 0; ocgs && i < ocgs->Count(); ++i)
    if (TpdfDict *g = FDoc->ResolveDict(ocgs->GetItem(i)); g && !g->Has(QStringLiteral("Name")))
      g->PutText(QStringLiteral("Name"), FormsConvFmt("Ebene ") + QString::number(i + 1));
  QStringList names;
  TpdfDict *d = FDoc->DictDict(props, QStringLiteral("D"));
  if (!d)
    d = props->Put(QStringLiteral("D"), std::make_unique<TpdfDict>());
  // The default configuration goes first, so it keeps its name and a later one with the same name
  // has to give way.
  FixOCConfig(d, QStringLiteral("Standard"), names, ocgs);
  if (TpdfArray *configs = FDoc->DictArray(props, QStringLiteral("Configs")))
    for (int i = 0; i < configs->Count(); ++i)
      FixOCConfig(FDoc->ResolveDict(configs->GetItem(i)), QStringLiteral("Konfiguration"), names, ocgs);
}

} // namespace kivPdf
