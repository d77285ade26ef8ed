/*
 * Connects a report to a Pascal script engine, so that scripts can read and change its bands and
 * objects while expressions read script variables back. The constructor registers a proxy under
 * the name of each band and object, adds the host functions and then compiles if asked to.
 * BeforePrint and AfterPrint find the routine named in the model and run it through CallEvent,
 * which turns a script failure into an EkrError with its position. Proxies change the model
 * through SetProp, by property key and text value. CheckScript and EventRoutines build a temporary
 * instance that compiles but runs nothing.
 */
#include "report/render/kivReport.Rendering.Script.h"

#include "report/render/kivReport.Rendering.Barcodes.h"

#include "platform/rtl/SysUtils.h"

#include <QRegularExpression>

#include <cmath>

using namespace kivPascalScript;

namespace kivReport {

namespace {

QString ScInvariantNumber(double AValue)
{
  return FloatToStr(AValue, InvariantFormatSettings());
}

// Decimals cross as raw ten-thousandths, so no digits are lost. A date becomes a plain float, and
// ScFromScript therefore brings it back as a float and not as a date.
TkpsValue ScToScript(const TkrValue &AValue)
{
  switch (AValue.Kind) {
  case TkrValueKind::vkNull: return TkpsValue::Null();
  case TkrValueKind::vkBool: return TkpsValue::FromBool(AValue.B);
  case TkrValueKind::vkInt: return TkpsValue::FromInt(AValue.I);
  case TkrValueKind::vkDecimal: return TkpsValue::FromCurr(AValue.D.Raw());
  case TkrValueKind::vkFloat: return TkpsValue::FromFloat(AValue.F);
  case TkrValueKind::vkString: return TkpsValue::FromString(AValue.S);
  case TkrValueKind::vkDate: return TkpsValue::FromFloat(AValue.T);
  }
  return TkpsValue::Null();
}

TkrValue ScFromScript(const TkpsValue &AValue)
{
  switch (AValue.Kind) {
  case TkpsKind::nkNull: return TkrValue::Null();
  case TkpsKind::nkBool: return TkrValue::FromBool(AValue.I != 0);
  case TkpsKind::nkInt: return TkrValue::FromInt(AValue.I);
  case TkpsKind::nkFloat: return TkrValue::FromFloat(AValue.F);
  case TkpsKind::nkCurr: return TkrValue::FromDecimal(TkrDecimal::FromRaw(AValue.C));
  case TkpsKind::nkString: return TkrValue::FromString(AValue.S);
  // Kinds without a counterpart in the report are passed on as their text.
  default: return TkrValue::FromString(AValue.AsString());
  }
}

} // namespace

// ---- element proxy

QString TkrScriptElement::GetProp(const QString &AKey) const
{
  // Builds the element's whole property list for one lookup, so each read of a property costs a
  // full listing. Keys must match exactly, including case; an unknown key raises an error.
  TkrPropertyList rows;
  FElement->GetProperties(rows);
  for (const TkrProperty &row : rows)
    if (row.Key == AKey)
      return row.Value;
  throw EkrError(QStringLiteral("%1 hat keine Eigenschaft \"%2\".").arg(FElement->Name(), AKey));
}

// The single way by which the setters here reach the model, so that the script origin goes with
// each write. A refusal by SetProperty is raised as an error in the script.
void TkrScriptElement::SetProp(const QString &AKey, const QString &AValue)
{
  if (!FElement->SetProperty(AKey, AValue, TkrValueOrigin::voScript))
    throw EkrError(QStringLiteral("%1 hat keine Eigenschaft \"%2\".").arg(FElement->Name(), AKey));
}

QString TkrScriptElement::Text() const
{
  if (auto *t = qobject_cast<TkrTextObject *>(FElement))
    return t->Text;
  // Reading the text of an element that has none gives an empty string, while SetText raises an
  // error for it.
  return {};
}

void TkrScriptElement::SetText(const QString &AValue)
{
  if (!qobject_cast<TkrTextObject *>(FElement))
    throw EkrError(QStringLiteral("%1 hat keinen Text.").arg(FElement->Name()));
  SetProp(QStringLiteral("text"), AValue);
}

double TkrScriptElement::GetMm(const QString &AKey) const
{
  // Lengths are stored as whole thousandths of a millimetre: "12500" is read as 12.5, and SetMm
  // writes 12.5 back as "12500".
  return double(GetProp(AKey).toLongLong()) / 1000.0;
}

void TkrScriptElement::SetMm(const QString &AKey, double AMm)
{
  SetProp(AKey, QString::number(KrRoundEven(AMm * 1000.0)));
}

void TkrScriptElement::SetBoolProp(const QString &AKey, bool AValue)
{
  SetProp(AKey, AValue ? QStringLiteral("true") : QStringLiteral("false"));
}

double TkrScriptElement::FontSize() const
{
  double v = 0;
  // Read with the invariant format that SetFontSize writes, so the value does not depend on the
  // system's decimal separator.
  TryStrToFloat(GetProp(QStringLiteral("fontSize")), v, InvariantFormatSettings());
  return v;
}

void TkrScriptElement::SetFontSize(double AValue) { SetProp(QStringLiteral("fontSize"), ScInvariantNumber(AValue)); }

// ---- report script

TkrReportScript::TkrReportScript(TkrReport *AReport, TkrScriptValueFunc AValue, TkrScriptIntFunc APage,
                                 TkrScriptIntFunc ALine, TkrScriptIntFunc APageCount, bool ACompile)
    : FScript(std::make_unique<TkivPascalScript>()), FReportProxy(std::make_unique<TkrScriptReport>(AReport)),
      FValue(std::move(AValue)), FPage(std::move(APage)), FLine(std::move(ALine))
{
  Q_UNUSED(APageCount);
  // The step and length limits are set before any script text is loaded, so they hold for the main
  // block and each event call.
  FScript->SetMaxSteps(KrScriptMaxSteps);
  FScript->SetMaxStringLength(KrScriptMaxStringLength);
  FScript->RegisterObject(QStringLiteral("Report"), FReportProxy.get());
  // Every band and object is registered before compiling, so that the script text can refer to
  // them by name.
  for (int p = 0; p < AReport->PageCount(); ++p) {
    TkrPage *page = AReport->GetPage(p);
    for (int b = 0; b < page->Count(); ++b) {
      TkrBand *band = page->GetBand(b);
      FScript->RegisterObject(band->Name(), Proxy(band));
      for (int o = 0; o < band->Count(); ++o) {
        TkrObject *obj = band->GetObject(o);
        FScript->RegisterObject(obj->Name(), Proxy(obj));
      }
    }
  }
  // The host functions capture this, which is one reason the class cannot be copied. An empty
  // callback yields null here and 0 for Page and Line.
  FScript->RegisterFunction(QStringLiteral("Value"), 1, 1, [this](TkpsArgs AArgs) {
    return ScToScript(FValue ? FValue(AArgs[0].AsString()) : TkrValue::Null());
  });
  FScript->RegisterFunction(QStringLiteral("Page"), 0, 0,
                            [this](TkpsArgs) { return TkpsValue::FromInt(FPage ? FPage() : 0); });
  FScript->RegisterFunction(QStringLiteral("Line"), 0, 0,
                            [this](TkpsArgs) { return TkpsValue::FromInt(FLine ? FLine() : 0); });
  FScript->RegisterFunction(QStringLiteral("RGB"), 3, 3, [](TkpsArgs AArgs) {
    QString s = QStringLiteral("#FF");
    for (int i = 0; i < 3; ++i)
      s += QStringLiteral("%1").arg(unsigned(AArgs[i].AsInt() & 0xFF), 2, 16, QLatin1Char('0')).toUpper();
    return TkpsValue::FromString(s);
  });
  FScript->SetScriptText(AReport->Script);
  // Callers that want to handle a compile error themselves pass false and call Compile on their
  // own.
  if (ACompile && !FScript->Compile())
    throw EkrError(ErrorText(QStringLiteral("Berichtsskript")));
}

TkrReportScript::~TkrReportScript()
{
  // The engine was given raw pointers to the proxies. Members are destroyed in reverse order of
  // declaration, which would free the proxies first, so the engine is released explicitly here.
  FScript.reset();
}

TkrScriptElement *TkrReportScript::Proxy(TkrElement *AElement)
{
  // Each element gets one proxy, made on first request and kept for the life of this object, so
  // the pointer handed to the engine stays valid when the map grows.
  std::unique_ptr<TkrScriptElement> &slot = FProxies[AElement];
  if (!slot)
    slot = std::make_unique<TkrScriptElement>(AElement);
  return slot.get();
}

QString TkrReportScript::ErrorText(const QString &AContext) const
{
  const TkpsErrorInfo &e = FScript->LastError();
  // A line of 0 or less means the error has no position, and the message then leaves it out.
  QString s = e.Line <= 0 ? QStringLiteral("%1: Skript: %2").arg(AContext, e.Message)
                          : QStringLiteral("%1: Skript Zeile %2, Spalte %3: %4")
                                .arg(AContext)
                                .arg(e.Line)
                                .arg(e.Col)
                                .arg(e.Message);
  if (!e.CallStack.isEmpty())
    s += QStringLiteral(" (") + e.CallStack + QLatin1Char(')');
  return s;
}

void TkrReportScript::RunMain()
{
  if (!FScript->Run())
    throw EkrError(ErrorText(QStringLiteral("Berichtsskript")));
}

void TkrReportScript::CallEvent(const QString &ARoutine, TkrElement *AElement, const QString &AContext)
{
  // The list is held in a local because found points into it until the call is made.
  const QList<TkpsRoutineInfo> routines = FScript->Routines();
  const TkpsRoutineInfo *found = nullptr;
  for (const TkpsRoutineInfo &r : routines)
    if (KpsSameText(r.Name, ARoutine)) {
      found = &r;
      break;
    }
  if (!found)
    throw EkrError(QStringLiteral("%1: Die Skriptroutine \"%2\" gibt es nicht.").arg(AContext, ARoutine));
  TkpsValue result;
  bool ok;
  // A routine with parameters receives the element's proxy as its single argument; one without is
  // called with none.
  if (found->ParamCount > 0)
    ok = FScript->TryCall(found->Name, {TkpsValue::FromObject(Proxy(AElement))}, result);
  else
    ok = FScript->TryCall(found->Name, std::initializer_list<TkpsValue>{}, result);
  if (!ok)
    throw EkrError(ErrorText(AContext));
}

// Bands keep the routine name in a field, objects behind a method. Other elements, and blank
// names, run nothing.
void TkrReportScript::BeforePrint(TkrElement *AElement)
{
  QString routine;
  if (auto *band = qobject_cast<TkrBand *>(AElement))
    routine = band->OnBeforePrint;
  else if (auto *obj = qobject_cast<TkrObject *>(AElement))
    routine = obj->OnBeforePrint();
  if (routine.trimmed().isEmpty())
    return;
  CallEvent(routine.trimmed(), AElement, AElement->Name() + QStringLiteral(" (Vor der Ausgabe)"));
}

void TkrReportScript::AfterPrint(TkrBand *ABand)
{
  if (ABand->OnAfterPrint.trimmed().isEmpty())
    return;
  CallEvent(ABand->OnAfterPrint.trimmed(), ABand, ABand->Name() + QStringLiteral(" (Nach der Ausgabe)"));
}

bool TkrReportScript::TryGetVariable(const QString &AName, TkrValue &AValue) const
{
  TkpsValue v;
  // Before a successful compile there are no variables to read. On false AValue is left as it was.
  if (!FScript->Compiled() || !FScript->TryGetVariable(AName, v))
    return false;
  AValue = ScFromScript(v);
  return true;
}

bool TkrReportScript::CheckScript(TkrReport *AReport, TkpsErrorInfo &AError)
{
  // The callbacks are dummies, since only compiling is wanted. The report's elements are still
  // registered, so their names are known to the compiler.
  TkrReportScript s(
      AReport, [](const QString &) { return TkrValue::Null(); }, [] { return 0; }, [] { return 0; },
      [] { return 0; }, false);
  const bool ok = s.FScript->Compile();
  AError = ok ? TkpsErrorInfo() : s.FScript->LastError();
  return ok;
}

QStringList TkrReportScript::EventRoutines(TkrReport *AReport)
{
  QStringList names;
  if (AReport->Script.trimmed().isEmpty())
    return names;
  TkrReportScript s(
      AReport, [](const QString &) { return TkrValue::Null(); }, [] { return 0; }, [] { return 0; },
      [] { return 0; }, false);
  if (s.FScript->Compile()) {
    // Offers only what CallEvent can call as an event: procedures with at most one parameter.
    for (const TkpsRoutineInfo &r : s.FScript->Routines())
      if (!r.IsFunction && r.ParamCount <= 1)
        names << r.Name;
    return names;
  }
  // With a script that does not compile, names are gathered from the text instead, so the list is
  // still filled while the script is being edited. This path does not look at parameter counts.
  const QStringList lines = AReport->Script.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  for (const QString &line : lines) {
    QString t = line;
    qsizetype k = 0;
    while (k < t.size() && t[k] <= QLatin1Char(' '))
      ++k;
    t = t.mid(k);
    if (!t.startsWith(QLatin1String("procedure "), Qt::CaseInsensitive))
      continue;
    // The keyword and its blank take ten characters. From "procedure Foo(Sender);" the rest is
    // "Foo(Sender);", and the scan stops at the bracket, leaving "Foo". Only ASCII letters, digits
    // and underscores count.
    const QString rest = t.mid(10).trimmed();
    qsizetype n = 0;
    while (n < rest.size() && rest[n].unicode() < 128 &&
           (rest[n].isLetterOrNumber() || rest[n] == QLatin1Char('_')))
      ++n;
    if (n > 0)
      names << rest.left(n);
  }
  return names;
}

// Also true for a blank script if some band or object names an event routine; CallEvent can then
// report that the routine does not exist.
bool KrReportNeedsScript(const TkrReport *AReport)
{
  if (!AReport->Script.trimmed().isEmpty())
    return true;
  for (int p = 0; p < AReport->PageCount(); ++p) {
    const TkrPage *page = AReport->GetPage(p);
    for (int b = 0; b < page->Count(); ++b) {
      const TkrBand *band = page->GetBand(b);
      if (!band->OnBeforePrint.trimmed().isEmpty() || !band->OnAfterPrint.trimmed().isEmpty())
        return true;
      for (int o = 0; o < band->Count(); ++o)
        if (!band->GetObject(o)->OnBeforePrint().trimmed().isEmpty())
          return true;
    }
  }
  return false;
}

} // namespace kivReport
