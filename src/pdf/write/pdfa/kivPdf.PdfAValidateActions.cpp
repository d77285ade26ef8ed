// The PDF/A interactive-feature checks: annotations of every page, actions and their chains,
// additional-actions dictionaries, the document's own actions (open action, JavaScript, outline)
// and the interactive form with its field tree.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Types.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <vector>

namespace kivPdf {

namespace {

// Decodes as UTF-8 because messages hold umlauts; the %1 and %2 places are filled by the callers.
QString PdfAActFmt(const char *AText) { return QString::fromUtf8(AText); }

// Walks of the outline and the field tree stop here; files with more are hostile or broken.
constexpr int PdfAActWalkCap = 100000;

} // namespace

// Goes page by page through /Annots and tests each annotation's subtype, flags, appearance and
// actions, in that order. Appearance streams are handed to CheckXObject() and actions to
// CheckAction(), so faults inside them are reported there. Pages or entries that do not resolve
// are skipped without a report.
void TValidator::CheckAnnotations()
{
  // Each list starts and ends with a comma, as InCommaList() needs. That is also why
  // FileAttachment can simply be appended with a comma behind it. A missing Subtype gives an empty
  // name, which is in no list and so is reported.
  QString allowed;
  if (FPart == 1)
    allowed = QStringLiteral(",Text,Link,FreeText,Line,Square,Circle,Highlight,Underline,Squiggly,StrikeOut,Stamp,Ink,Popup,Widget,"
                             "PrinterMark,TrapNet,");
  else if (FPart == 2 || FPart == 3)
    allowed = QStringLiteral(",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,"
                             "Caret,Ink,Popup,FileAttachment,Widget,PrinterMark,TrapNet,Watermark,Redact,");
  else if (FLevel == u'E')
    allowed = QStringLiteral(",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,"
                             "Caret,Ink,Popup,Widget,PrinterMark,TrapNet,Watermark,Redact,Projection,3D,RichMedia,");
  else
    allowed = QStringLiteral(",Text,Link,FreeText,Line,Square,Circle,Polygon,PolyLine,Highlight,Underline,Squiggly,StrikeOut,Stamp,"
                             "Caret,Ink,Popup,Widget,PrinterMark,TrapNet,Watermark,Redact,Projection,");
  // 4f is the flavour for embedded files, and a file attachment annotation is one way to carry them
  if (FPart == 4 && FLevel == u'F') allowed += QStringLiteral("FileAttachment,");

  const int count = FDoc->PageCount();
  for (int p = 0; p < count; ++p) {
    TpdfPage *page = FDoc->GetPage(p);
    if (!page) continue;
    const int num = p + 1;
    TpdfArray *annots = FDoc->ResolveArray(page->Dict()->Get(QStringLiteral("Annots")));
    if (!annots) continue;
    for (int i = 0; i < annots->Count(); ++i) {
      TpdfDict *a = FDoc->ResolveDict(annots->GetItem(i));
      if (!a) continue;
      const QString subtype = FDoc->ResolveName(a->Get(QStringLiteral("Subtype")), QString());
      if (!InCommaList(allowed, subtype))
        Report(87, PdfAActFmt("Seite %1: Anmerkungsart %2 nicht erlaubt.").arg(num).arg(subtype));

      auto *fNum = PdfAs<TpdfNumber>(FDoc->Resolve(a->Get(QStringLiteral("F"))));
      // -1 stands for no usable /F. The finite and 1e15 tests come first because llround() has no
      // defined result for values outside the integer range.
      const int64_t f = fNum && std::isfinite(fNum->Value()) && std::fabs(fNum->Value()) < 1e15 ? std::llround(fNum->Value()) : -1;
      const bool hasF = f != -1;
      // Bit 4 is Print. The masks below hold the bits that hide an annotation: 1 Invisible, 2
      // Hidden, 32 NoView, and from part 2 on also 256 ToggleNoView. So /F 4 passes, /F 6 is
      // reported (4 + 2), and /F 260 (4 + 256) passes in part 1 only.
      const bool print = hasF && (f & 4) != 0;
      if (FPart == 1) {
        if (!hasF || !print || (f & (1 | 2 | 32)) != 0)
          Report(89, PdfAActFmt("Seite %1: Anmerkung ohne Druck-Flag oder versteckt.").arg(num));
        if (a->Has(QStringLiteral("CA"))) {
          auto *ca = PdfAs<TpdfNumber>(FDoc->Resolve(a->Get(QStringLiteral("CA"))));
          // The tolerance lets a value such as 0.9999999 pass as 1.
          if (std::fabs((ca ? ca->Value() : 1.0) - 1) > 0.000001)
            Report(88, PdfAActFmt("Seite %1: Anmerkung mit /CA ungleich 1.").arg(num));
        }
        // The colour space is compared as the four-character ICC signature, trailing blank
        // included. FOutputCS must be filled before this pass; while it is empty, every annotation
        // with /C or /IC is reported.
        if ((a->Has(QStringLiteral("C")) || a->Has(QStringLiteral("IC"))) && FOutputCS != QLatin1String("RGB "))
          Report(91, PdfAActFmt("Seite %1: Anmerkungsfarbe ohne RGB-OutputIntent.").arg(num));
      } else if (!hasF) {
        // From part 2 on a missing /F and wrong flags are separate rows, and only a missing /F is
        // forgiven for a Popup.
        if (subtype != QLatin1String("Popup")) Report(89, PdfAActFmt("Seite %1: Anmerkung ohne /F.").arg(num));
      } else if (!print || (f & (1 | 2 | 32 | 256)) != 0) {
        Report(90, PdfAActFmt("Seite %1: Anmerkung ohne Druck-Flag oder versteckt.").arg(num));
      }

      // /FT is inheritable: a widget that is just a kid of a field takes the type of its nearest
      // ancestor that has one. The type decides below which form /N must have.
      QString fieldType = FDoc->ResolveName(a->Get(QStringLiteral("FT")), QString());
      {
        TpdfDict *parent = FDoc->ResolveDict(a->Get(QStringLiteral("Parent")));
        // a parent chain naming itself ends at the document's nesting limit
        for (int depth = 0; fieldType.isEmpty() && parent && depth < 64; ++depth) {
          fieldType = FDoc->ResolveName(parent->Get(QStringLiteral("FT")), QString());
          parent = FDoc->ResolveDict(parent->Get(QStringLiteral("Parent")));
        }
      }
      TpdfDict *ap = FDoc->ResolveDict(a->Get(QStringLiteral("AP")));
      TpdfRect rect;
      // The rectangle only serves the zero-size exemption further down; entries that are not
      // numbers count as 0.
      if (TpdfArray *r = FDoc->ResolveArray(a->Get(QStringLiteral("Rect"))); r && r->Count() >= 4) {
        double v[4];
        for (int k = 0; k < 4; ++k) v[k] = FDoc->ResolveNumber(r->GetItem(k), 0);
        rect = TpdfRect::Create(v[0], v[1], v[2], v[3]);
      }
      const bool widget = subtype == QLatin1String("Widget");
      if (ap) {
        for (int k = 0; k < ap->Count(); ++k)
          if (ap->GetKey(k) != QLatin1String("N")) {
            // One report per annotation is enough, so the loop stops at the first key other than
            // /N.
            Report(92, PdfAActFmt("Seite %1: Erscheinungsbild mit /%2.").arg(num).arg(ap->GetKey(k)));
            break;
          }
        if (ap->Has(QStringLiteral("N"))) {
          TpdfObject *n = FDoc->Resolve(ap->Get(QStringLiteral("N")));
          if (widget && fieldType == QLatin1String("Btn")) {
            // A button has one appearance per state, so its /N must be a dictionary of states;
            // everything else needs the stream directly.
            if (!PdfAs<TpdfDict>(n)) Report(93, PdfAActFmt("Seite %1: Schaltfläche ohne Erscheinungsunterverzeichnis.").arg(num));
          } else if (!PdfAs<TpdfStream>(n)) {
            Report(94, PdfAActFmt("Seite %1: /N ist kein Strom.").arg(num));
          }
          // Contents are checked whichever form /N has, even when the form itself was just
          // reported. Each appearance starts at depth 0 with no resources or default colour spaces
          // passed in from the page.
          if (auto *s = PdfAs<TpdfStream>(n)) CheckXObject(s, nullptr, false, 0, TPdfADefaults());
          else if (auto *d = PdfAs<TpdfDict>(n))
            for (int k = 0; k < d->Count(); ++k)
              if (TpdfStream *s2 = FDoc->ResolveStream(d->GetValueAt(k))) CheckXObject(s2, nullptr, false, 0, TPdfADefaults());
        }
      } else if (FPart == 1) {
        if (widget) Report(96, PdfAActFmt("Seite %1: Formularfeld ohne Erscheinungsbild.").arg(num));
      } else if (subtype != QLatin1String("Popup") && subtype != QLatin1String("Link") &&
                 !(rect.Width() == 0 && rect.Height() == 0)) {
        // Part 1 asks only widgets for an appearance. Later parts ask every annotation except
        // Popup, Link and those with a 0 by 0 rectangle; one of 0 by 10 still needs it.
        Report(95, PdfAActFmt("Seite %1: Anmerkung %2 ohne Erscheinungsbild.").arg(num).arg(subtype));
      }

      const bool hasAA = a->Has(QStringLiteral("AA"));
      if (widget) {
        // /AA on a widget falls under row 99 in parts 2 and 3 but under row 100 in part 1; in part
        // 4 only /A is reported here.
        if (a->Has(QStringLiteral("A")) || ((FPart == 2 || FPart == 3) && hasAA))
          Report(99, PdfAActFmt("Seite %1: Widget mit Aktion.").arg(num));
        if (FPart == 1 && hasAA) Report(100, PdfAActFmt("Seite %1: Widget mit /AA.").arg(num));
        // /T marks a dictionary that is field and widget in one, so its /AA also breaks the field
        // rule. CheckAcroForm() leaves out widgets for this row, which avoids a second report.
        if (hasAA && a->Has(QStringLiteral("T"))) Report(101, PdfAActFmt("Seite %1: Formularfeld mit /AA.").arg(num));
      } else if (hasAA) {
        CheckAdditionalActions(a->Get(QStringLiteral("AA")), TPdfAActionContext::Annotation);
      }
      if (a->Has(QStringLiteral("A"))) CheckAction(a->Get(QStringLiteral("A")), 0);
      // Widgets reach their /AA actions only through this call. For other annotations it adds no
      // key report, since the Field context skips that test, and CheckAction() passes over
      // dictionaries it has already seen.
      if (hasAA) CheckAdditionalActions(a->Get(QStringLiteral("AA")), TPdfAActionContext::Field);
    }
  }
}

// In part 4 the trigger keys are tested outside the Field context, with one report for the first
// key not in the list. All values then go to CheckAction(), including those under a key that was
// reported.
void TValidator::CheckAdditionalActions(TpdfObject *AActions, TPdfAActionContext AContext)
{
  TpdfDict *d = FDoc->ResolveDict(AActions);
  if (!d) return;
  if (FPart == 4 && AContext != TPdfAActionContext::Field)
    for (int i = 0; i < d->Count(); ++i)
      if (!InCommaList(QStringLiteral(",E,X,D,U,Fo,Bl,"), d->GetKey(i))) {
        Report(104, PdfAActFmt("Unzulässige Zusatzaktion /") + d->GetKey(i));
        break;
      }
  for (int i = 0; i < d->Count(); ++i) CheckAction(d->GetValueAt(i), 0);
}

// Judges one action and then follows its /Next chain. FChecked is a member, so an action reached
// by several routes or passes is reported once, and a chain that loops back ends there. Depth 0 to
// 32 is examined, so at most 33 actions of a straight chain; deeper ones are not marked and can
// still be checked by another route.
void TValidator::CheckAction(TpdfObject *AAction, int ADepth)
{
  TpdfDict *a = FDoc->ResolveDict(AAction);
  if (!a || ADepth > 32 || FChecked.contains(a)) return;
  FChecked.insert(a);
  const QString s = FDoc->ResolveName(a->Get(QStringLiteral("S")), QString());
  // An action without /S gets no report here, but its /Next is still followed.
  if (!s.isEmpty()) {
    const QString allowed = FPart == 1   ? QStringLiteral(",GoTo,GoToR,Thread,URI,Named,SubmitForm,")
                            : FPart <= 3 ? QStringLiteral(",GoTo,GoToR,GoToE,Thread,URI,Named,SubmitForm,")
                                         : QStringLiteral(",GoTo,GoToR,GoToE,Thread,URI,Named,SubmitForm,JavaScript,RichMediaExecute,GoToDp,"
                                                          "SetOCGState,GoTo3DView,");
    // The lists widen with the part: GoToE is reported in part 1 only, JavaScript in parts 1 to 3,
    // and Launch in all four.
    if (!InCommaList(allowed, s)) Report(97, PdfAActFmt("Aktion nicht erlaubt: ") + s);
    if (s == QLatin1String("Named")) {
      const QString n = FDoc->ResolveName(a->Get(QStringLiteral("N")), QString());
      // A missing /N gives an empty name, which InCommaList() never finds, so it is reported too.
      if (!InCommaList(QStringLiteral(",NextPage,PrevPage,FirstPage,LastPage,"), n))
        Report(98, PdfAActFmt("Benannte Aktion nicht erlaubt: ") + n);
    }
  }
  if (a->Has(QStringLiteral("Next"))) {
    // /Next is either one action or an array. Array entries share the same depth, so a long array
    // does not use up the depth limit.
    TpdfObject *next = FDoc->Resolve(a->Get(QStringLiteral("Next")));
    if (auto *arr = PdfAs<TpdfArray>(next))
      for (int i = 0; i < arr->Count(); ++i) CheckAction(arr->GetItem(i), ADepth + 1);
    else
      CheckAction(next, ADepth + 1);
  }
}

void TValidator::CheckDocumentActions()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  // the catalog's trigger keys (part 4) and the actions behind them
  if (catalog->Has(QStringLiteral("AA"))) CheckAdditionalActions(catalog->Get(QStringLiteral("AA")), TPdfAActionContext::Catalog);
  // /OpenAction may also be a destination array; that is no dictionary and needs no action check.
  if (TpdfDict *open = FDoc->ResolveDict(catalog->Get(QStringLiteral("OpenAction")))) CheckAction(open, 0);

  if (TpdfDict *names = FDoc->ResolveDict(catalog->Get(QStringLiteral("Names"))))
    if (TpdfDict *js = FDoc->ResolveDict(names->Get(QStringLiteral("JavaScript"))))
      // JavaScript is outside the action list of parts 1 to 3, so each entry counts there once
      for (const TpdfNameEntry &e : PdfReadNameTree(FDoc, js)) CheckAction(e.Value, 0);

  TpdfDict *outlines = FDoc->ResolveDict(catalog->Get(QStringLiteral("Outlines")));
  TpdfDict *first = outlines ? FDoc->ResolveDict(outlines->Get(QStringLiteral("First"))) : nullptr;
  if (!first) return;
  // a visited set rather than a list: a linear search per item would cost 5e9 comparisons at the cap
  QSet<const TpdfDict *> visited;
  std::vector<TpdfDict *> stack{first};
  // Items are marked when popped, so one may wait on the stack twice; the test in the loop drops
  // the repeat and also ends cycles through /Next or /First.
  while (!stack.empty() && visited.size() < PdfAActWalkCap) {
    TpdfDict *item = stack.back();
    stack.pop_back();
    if (visited.contains(item)) continue;
    visited.insert(item);
    if (item->Has(QStringLiteral("A"))) CheckAction(item->Get(QStringLiteral("A")), 0);
    // The sibling is pushed before the child so that the child is popped first. With A holding A1
    // and followed by B, the order is A, A1, B, the order of the outline as displayed.
    if (TpdfDict *next = FDoc->ResolveDict(item->Get(QStringLiteral("Next")))) stack.push_back(next);
    if (TpdfDict *child = FDoc->ResolveDict(item->Get(QStringLiteral("First")))) stack.push_back(child);
  }
}

// Tests the form dictionary itself, then walks the field tree from /Fields through /Kids with an
// explicit stack, so deep nesting cannot exhaust the call stack. The form-level checks come first
// because a form without /Fields returns early.
void TValidator::CheckAcroForm()
{
  TpdfDict *catalog = FDoc->Catalog();
  TpdfDict *form = catalog ? FDoc->ResolveDict(catalog->Get(QStringLiteral("AcroForm"))) : nullptr;
  if (!form) return;
  if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(form->Get(QStringLiteral("NeedAppearances")))); b && b->Value())
    Report(105, PdfAActFmt("NeedAppearances ist true."));
  if (form->Has(QStringLiteral("XFA"))) Report(106, PdfAActFmt("Formular mit XFA."));
  TpdfArray *fields = FDoc->ResolveArray(form->Get(QStringLiteral("Fields")));
  if (!fields) return;
  // each field is taken once: a Kids array naming its own field many times would otherwise push
  // entries by the billion before the cap stops the walk
  QSet<const TpdfDict *> seen;
  std::vector<TpdfDict *> stack;
  // Marks a dictionary when it is pushed, not when it is popped, so it is on the stack at most
  // once. Items that do not resolve to a dictionary are dropped.
  auto push = [&](TpdfObject *AItem) {
    TpdfDict *d = FDoc->ResolveDict(AItem);
    if (d && !seen.contains(d)) {
      seen.insert(d);
      stack.push_back(d);
    }
  };
  for (int i = 0; i < fields->Count(); ++i) push(fields->GetItem(i));
  int taken = 0;
  while (!stack.empty() && taken < PdfAActWalkCap) {
    TpdfDict *field = stack.back();
    stack.pop_back();
    ++taken;
    if (field->Has(QStringLiteral("AA"))) {
      // Widgets are left to CheckAnnotations(), which reports this row for them when they carry
      // /T.
      if (FDoc->ResolveName(field->Get(QStringLiteral("Subtype")), QString()) != QLatin1String("Widget"))
        Report(101, PdfAActFmt("Formularfeld mit /AA."));
      CheckAdditionalActions(field->Get(QStringLiteral("AA")), TPdfAActionContext::Field);
    }
    // An action already met through the page's annotations is in FChecked and is not reported
    // again.
    if (field->Has(QStringLiteral("A"))) CheckAction(field->Get(QStringLiteral("A")), 0);
    if (TpdfArray *kids = FDoc->ResolveArray(field->Get(QStringLiteral("Kids"))))
      for (int i = 0; i < kids->Count(); ++i) push(kids->GetItem(i));
  }
}

} // namespace kivPdf
