/*
 * Registers the output, text and conversion routines scripts can call, then hands over to the
 * number and date routines. One shared context carries the format settings and the output
 * procedure, and the lambdas that need it capture it. A call converts its script values with
 * AsString, AsInt and the like, runs a helper or run-time library function and wraps the result
 * again. String positions are 1-based and lengths count UTF-16 units. Format relies on the
 * run-time library and walks the format text a second time only after a failure, to choose the
 * message.
 */
#include "script/kivPascalScript.StdLib.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kivPascalScript {

namespace {

QString TxtStdLib(const char *AText) { return QString::fromUtf8(AText); }

[[noreturn]] void RaiseRuntimeStdLib(const QString &AMessage) { throw EkpsRuntimeError(AMessage); }

TkpsValue Str(const QString &AText) { return TkpsValue::FromString(AText); }
TkpsValue IntStdLib(int64_t AValue) { return TkpsValue::FromInt(AValue); }
TkpsValue Bool(bool AValue) { return TkpsValue::FromBool(AValue); }

// A script integer used as a length or count of a QString operation.
qsizetype Clamped(int64_t AValue, int64_t ALow, int64_t AHigh) { return static_cast<qsizetype>(std::clamp(AValue, ALow, AHigh)); }

// Copy on a string: from position AFrom (1-based, below 1 counts as 1), at most ACount characters.
QString CopyText(const QString &AText, int64_t AFrom, int64_t ACount)
{
  if (ACount <= 0)
    return QString();
  const int64_t len = AText.size();
  // Turns the 1-based position into a 0-based offset; 0 and negative positions start at the first
  // character without shortening the count.
  const int64_t from = std::max<int64_t>(AFrom, 1) - 1;
  if (from >= len)
    return QString();
  // The count is limited to what remains rather than added to the offset, so even the largest
  // int64_t cannot overflow. For "abcdef" from 5 with 10 characters the offset is 4, 2 remain, and
  // the result is "ef".
  return AText.mid(static_cast<qsizetype>(from), Clamped(ACount, 0, len - from));
}

// Ordinal comparison: the difference of the first differing UTF-16 units, else of the lengths.
int CompareOrdinal(const QString &A, const QString &B)
{
  const qsizetype n = std::min(A.size(), B.size());
  for (qsizetype i = 0; i < n; ++i) {
    const int d = int(A[i].unicode()) - int(B[i].unicode());
    if (d != 0)
      return d;
  }
  // Reached when one text begins with the other, so the shorter sorts first: "ab" against "abc"
  // gives -1.
  return static_cast<int>(A.size() - B.size());
}

// Copies a range of an array into a new one. AArgs is the script's full argument list, so the
// start is AArgs[1] and the optional count AArgs[2].
TkpsValue CopyArray(const TkpsValue &AArray, TkpsArgs AArgs)
{
  IkpsArray *source = AArray.ArrayData();
  // A missing array counts as empty; take is then 0 and the loop below never touches source.
  const int64_t count = source ? source->GetCount() : 0;
  // The start is an offset from the first element, whatever the array's lower bound, since ItemPtr
  // is addressed from 0. With 5 elements, start 3 and count 10, from is 3 and take is 2.
  const int64_t from = std::clamp<int64_t>(AArgs[1].AsInt(), 0, count);
  const int64_t take = AArgs.size() > 2 ? std::clamp<int64_t>(AArgs[2].AsInt(), 0, count - from) : count - from;
  auto result = std::make_shared<TkpsArrayData>(take, 0, source ? source->GetElemType() : nullptr);
  for (int64_t i = 0; i < take; ++i)
    *result->ItemPtr(i) = KpsCopyValue(*source->ItemPtr(from + i));
  return TkpsValue::FromArray(result);
}

// Every occurrence is replaced; StringReplace, ReplaceStr and ReplaceText differ only in how they
// set AIgnoreCase.
QString ReplaceAll(const QString &AText, const QString &AOld, const QString &ANew, bool AIgnoreCase)
{
  TReplaceFlags flags = TReplaceFlag::rfReplaceAll;
  if (AIgnoreCase)
    flags |= TReplaceFlag::rfIgnoreCase;
  return StringReplace(AText, AOld, ANew, flags);
}

// Characters in reverse order; a surrogate pair stays one character.
QString Reversed(const QString &AText)
{
  QString result;
  result.reserve(AText.size());
  qsizetype i = AText.size();
  while (i > 0) {
    // Working from the end, the low half is met first; both halves are appended in their original
    // order, as swapped they would no longer form a character. The test i >= 2 keeps the look-back
    // inside the text, and a lone surrogate is copied as a single unit.
    if (i >= 2 && AText[i - 1].isLowSurrogate() && AText[i - 2].isHighSurrogate()) {
      result += AText[i - 2];
      result += AText[i - 1];
      i -= 2;
    } else {
      result += AText[i - 1];
      --i;
    }
  }
  return result;
}

QString ChrText(int64_t ACode)
{
  // Surrogate values are refused because they are halves of a pair, not characters.
  if (ACode < 0 || ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF))
    throw EArgumentOutOfRangeException(
        TxtStdLib("Ungültiger UTF32-Zeichenwert.  Muss >= 0 und <= $10FFFF sein, ausgenommen Ersatzpaarbereiche"));
  const char32_t code = static_cast<char32_t>(ACode);
  // Codes above $FFFF become two UTF-16 units, so Length of such a result is 2.
  return QString::fromUcs4(&code, 1);
}

// The float text of the value model, with the settings' decimal separator.
QString FloatText(double AValue, const TFormatSettings &AFormat)
{
  QString text = KpsFloatToText(AValue);
  text.replace(QLatin1Char('.'), AFormat.DecimalSeparator);
  return text;
}

// Reads with the settings first, then with the invariant decimal point; no thousands separators.
bool ReadFloat(const QString &AText, const TFormatSettings &AFormat, double &AValue)
{
  const QString t = Trim(AText);
  // The second attempt runs only if the first fails. With a decimal comma set, "1,5" is read by
  // the first and "1.5" by the second.
  return TryStrToFloat(t, AValue, AFormat) || TryStrToFloat(t, AValue, InvariantFormatSettings());
}

// Same two attempts as ReadFloat, but parsed directly as currency so the value does not pass
// through a double here.
bool ReadCurr(const QString &AText, const TFormatSettings &AFormat, TCurrency &AValue)
{
  const QString t = Trim(AText);
  return TryStrToCurr(t, AValue, AFormat) || TryStrToCurr(t, AValue, InvariantFormatSettings());
}

[[noreturn]] void RaiseNoNumber(const QString &AText) { RaiseRuntimeStdLib(TxtStdLib("\"%1\" ist keine Zahl.").arg(AText)); }

// Accepts the words True and False in any case, else any number, where nonzero means true: "0" is
// false and "0,5" is true under a decimal comma. On failure AValue keeps its old content.
bool ReadBool(const QString &AText, const TFormatSettings &AFormat, bool &AValue)
{
  const QString t = Trim(AText);
  if (SameText(t, QStringLiteral("True"))) {
    AValue = true;
    return true;
  }
  if (SameText(t, QStringLiteral("False"))) {
    AValue = false;
    return true;
  }
  double number = 0;
  if (!ReadFloat(t, AFormat, number))
    return false;
  AValue = number != 0;
  return true;
}

// What a format argument is, for telling a missing argument from an unsuitable one.
enum class TArgClass { acInteger, acFloat, acString };

// fpMissing means the arguments ran out; fpMismatch covers an unsuitable argument as well as a
// malformed or unknown specifier.
enum class TFormatProblem { fpNone, fpMissing, fpMismatch };

// Only ASCII digits count; QChar::isDigit would also accept digits of other scripts.
bool IsDigitChar(QChar AChar) { return AChar.unicode() >= '0' && AChar.unicode() <= '9'; }

// Walks the specifiers the way Format consumes its arguments and names the first problem.
TFormatProblem FindFormatProblem(const QString &AText, const std::vector<TArgClass> &AArgs)
{
  const qsizetype len = AText.size();
  // Index of the argument the next specifier or "*" takes; an explicit index such as "1:" moves
  // it.
  size_t next = 0;
  qsizetype i = 0;
  // A number or "*" (which takes an integer argument); ANumber -1 when absent.
  auto readNumber = [&](bool &AStar, int64_t &ANumber) -> TFormatProblem {
    AStar = false;
    ANumber = -1;
    if (i < len && AText[i] == QLatin1Char('*')) {
      ++i;
      AStar = true;
      // A star takes its argument ahead of the value: '%*d' with [5, 42] uses 5 for the star and
      // 42 for the d.
      if (next >= AArgs.size())
        return TFormatProblem::fpMissing;
      if (AArgs[next++] != TArgClass::acInteger)
        return TFormatProblem::fpMismatch;
      return TFormatProblem::fpNone;
    }
    if (i < len && IsDigitChar(AText[i])) {
      ANumber = 0;
      while (i < len && IsDigitChar(AText[i])) {
        // The cap keeps a long run of digits from overflowing while the loop still consumes all of
        // them.
        ANumber = std::min<int64_t>(ANumber * 10 + (AText[i].unicode() - '0'), 100000000);
        ++i;
      }
    }
    return TFormatProblem::fpNone;
  };
  while (i < len) {
    if (AText[i] != QLatin1Char('%')) {
      ++i;
      continue;
    }
    ++i;
    // A percent sign at the very end has no type letter.
    if (i >= len)
      return TFormatProblem::fpMismatch;
    // A doubled percent sign is literal text and takes no argument.
    if (AText[i] == QLatin1Char('%')) {
      ++i;
      continue;
    }
    bool star = false;
    int64_t number = -1;
    // A leading number may be an index or a width; only the character after it tells which.
    if (TFormatProblem p = readNumber(star, number); p != TFormatProblem::fpNone)
      return p;
    bool haveWidth = star || number >= 0;
    // In '%1:5d' the 1 is followed by a colon, so it selects argument 1, counted from 0, and the
    // width is still to be read. In '%5d' the 5 is already the width.
    if (haveWidth && !star && i < len && AText[i] == QLatin1Char(':')) {
      next = static_cast<size_t>(number);
      ++i;
      haveWidth = false;
    }
    // Also reached when no number was found, as in '%-5d', where the minus stands before the
    // width.
    if (!haveWidth) {
      if (i < len && AText[i] == QLatin1Char('-'))
        ++i;
      if (TFormatProblem p = readNumber(star, number); p != TFormatProblem::fpNone)
        return p;
    }
    // The precision value is not needed, but reading it moves past the digits or takes the
    // argument of a star.
    if (i < len && AText[i] == QLatin1Char('.')) {
      ++i;
      if (TFormatProblem p = readNumber(star, number); p != TFormatProblem::fpNone)
        return p;
    }
    if (i >= len)
      return TFormatProblem::fpMismatch;
    // Type letters are accepted in either case.
    const char16_t type = AText[i].toLower().unicode();
    ++i;
    // Tested before the letter, so an unknown specifier without an argument left is reported as
    // missing, not as mismatch.
    if (next >= AArgs.size())
      return TFormatProblem::fpMissing;
    const TArgClass arg = AArgs[next++];
    // The class must fit exactly: an integer does not satisfy 'f', nor a float 'd'.
    switch (type) {
    case 'd':
    case 'u':
    case 'x':
      if (arg != TArgClass::acInteger)
        return TFormatProblem::fpMismatch;
      break;
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm':
      if (arg != TArgClass::acFloat)
        return TFormatProblem::fpMismatch;
      break;
    case 's':
      if (arg != TArgClass::acString)
        return TFormatProblem::fpMismatch;
      break;
    default:
      return TFormatProblem::fpMismatch;
    }
  }
  // Surplus arguments are no problem here.
  return TFormatProblem::fpNone;
}

// Concatenates the arguments without separators. They are converted even when no output procedure
// is set, so a failing conversion shows up either way.
TkpsValue Join(TkpsArgs AArgs, const TkpsStdContext &AContext, bool ANewLine)
{
  QString text;
  for (const TkpsValue &v : AArgs)
    text += v.AsString();
  if (AContext.Output)
    AContext.Output(text, ANewLine);
  return TkpsValue::Null();
}

}  // namespace

TFormatSettings KpsGermanFormatSettings()
{
  // The process's German settings, except that scripts abbreviate March as "Mär".
  TFormatSettings s = GermanFormatSettings();
  // Month names are indexed from 0, so 2 is March. The change is made on a local copy and leaves
  // the shared settings as they are.
  s.ShortMonthNames[2] = TxtStdLib("Mär");
  return s;
}

QString KpsFormat(const TkpsValue &AFormatText, const TkpsValue &AValues, const TFormatSettings &AFormat)
{
  // The values must come as an array, even a single one; this is checked before the format text is
  // converted.
  IkpsArray *values = AValues.ArrayData();
  if (!values)
    RaiseRuntimeStdLib(TxtStdLib("Format: zweites Argument muss ein Array sein, z. B. Format('%d', [X])."));
  const QString text = AFormatText.AsString();
  const int64_t count = values->GetCount();
  // Both lists are filled in step: args goes to Format, while classes records the kind of each
  // entry for the later diagnosis.
  std::vector<TVarRec> args;
  std::vector<TArgClass> classes;
  args.reserve(static_cast<size_t>(count));
  classes.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const TkpsValue &v = *values->ItemPtr(i);
    switch (v.Kind) {
    // Booleans travel as integers and therefore fit %d, not %s.
    case TkpsKind::nkBool:
    case TkpsKind::nkInt:
      args.emplace_back(static_cast<int64_t>(v.I));
      classes.push_back(TArgClass::acInteger);
      break;
    case TkpsKind::nkFloat:
      args.emplace_back(v.F);
      classes.push_back(TArgClass::acFloat);
      break;
    // Currency keeps its exact value but counts as a float, so it fits %f, %n and %m.
    case TkpsKind::nkCurr:
      args.emplace_back(TCurrency::FromRaw(v.C));
      classes.push_back(TArgClass::acFloat);
      break;
    // Every other kind is passed as its text and fits only %s.
    default:
      args.emplace_back(v.AsString());
      classes.push_back(TArgClass::acString);
      break;
    }
  }
  // Diagnosis waits until Format has failed. '%d %d' with [1] is reported as a missing argument;
  // '%d' with ['x'] gets the second message, as does a failure in which the walk finds no problem.
  try {
    return Format(text, args.data(), args.size(), AFormat);
  } catch (const EConvertError &) {
    // The run-time library reports every failure alike; the script learns which one it was.
    const QString message = FindFormatProblem(text, classes) == TFormatProblem::fpMissing
                                ? TxtStdLib("Kein Argument für Format '%1'").arg(text)
                                : TxtStdLib("Format '%1' ungültig oder nicht kompatibel mit Argument").arg(text);
    RaiseRuntimeStdLib(TxtStdLib("Format: ") + message);
  }
}

void KpsRegisterStandardLibrary(TkpsHostRegistry &ARegistry, const TFormatSettings &AFormat, TkpsOutputProc AOutput)
{
  // The lambdas hold the context through ctx, so it lives as long as the registered routines that
  // captured it.
  auto context = std::make_shared<TkpsStdContext>();
  // Only the address is kept. AFormat must outlive every call of the registered routines, and
  // later changes to it take effect in them.
  context->Format = &AFormat;
  context->Output = std::move(AOutput);
  const TkpsStdContextRef ctx = context;
  TkpsHostRegistry &r = ARegistry;
  // Registers with the last flag false; WriteLn and Write pass true and set no upper argument
  // limit with -1.
  auto add = [&r](const char *AName, int AMin, int AMax, TkpsNativeFunction AFunc) {
    r.AddFunction(QString::fromLatin1(AName), AMin, AMax, std::move(AFunc), false);
  };

  // ---- output
  r.AddFunction(QStringLiteral("WriteLn"), 0, -1, [ctx](TkpsArgs A) { return Join(A, *ctx, true); }, true);
  r.AddFunction(QStringLiteral("Write"), 0, -1, [ctx](TkpsArgs A) { return Join(A, *ctx, false); }, true);

  // ---- strings
  add("Length", 1, 1, [](TkpsArgs A) {
    // Arrays report their element count; anything else is measured by its text, where a surrogate
    // pair counts as two.
    if (const IkpsArray *a = A[0].ArrayData())
      return IntStdLib(a->GetCount());
    return IntStdLib(A[0].AsString().size());
  });
  add("Copy", 2, 3, [](TkpsArgs A) {
    if (A[0].Kind == TkpsKind::nkArray)
      return CopyArray(A[0], A);
    const QString s = A[0].AsString();
    // Without a count the largest integer stands for "to the end"; CopyText cuts it to the
    // remaining length.
    return Str(CopyText(s, A[1].AsInt(), A.size() > 2 ? A[2].AsInt() : std::numeric_limits<int64_t>::max()));
  });
  add("Pos", 2, 3, [](TkpsArgs A) {
    const QString sub = A[0].AsString();
    const QString s = A[1].AsString();
    const int64_t start = A.size() > 2 ? A[2].AsInt() : 1;
    // An empty search text yields 0 here, whereas indexOf would report it as found.
    if (sub.isEmpty() || start < 1 || start > s.size())
      return IntStdLib(0);
    // indexOf counts from 0 and returns -1 for no match, so adding 1 gives both the 1-based
    // position and 0. Searching 'b' in 'abcb' from 3 finds offset 3 and returns 4.
    return IntStdLib(s.indexOf(sub, static_cast<qsizetype>(start - 1), Qt::CaseSensitive) + 1);
  });
  add("Trim", 1, 1, [](TkpsArgs A) { return Str(Trim(A[0].AsString())); });
  add("TrimLeft", 1, 1, [](TkpsArgs A) { return Str(TrimLeft(A[0].AsString())); });
  add("TrimRight", 1, 1, [](TkpsArgs A) { return Str(TrimRight(A[0].AsString())); });
  // Scripts expect umlauts to change case as well, so all three use the full mapping.
  add("UpperCase", 1, 1, [](TkpsArgs A) { return Str(AnsiUpperCase(A[0].AsString())); });
  add("LowerCase", 1, 1, [](TkpsArgs A) { return Str(AnsiLowerCase(A[0].AsString())); });
  add("AnsiUpperCase", 1, 1, [](TkpsArgs A) { return Str(AnsiUpperCase(A[0].AsString())); });
  add("AnsiLowerCase", 1, 1, [](TkpsArgs A) { return Str(AnsiLowerCase(A[0].AsString())); });
  add("StringReplace", 3, 4, [](TkpsArgs A) {
    // The optional fourth argument is a Boolean that ignores case when true.
    return Str(ReplaceAll(A[0].AsString(), A[1].AsString(), A[2].AsString(), A.size() > 3 && A[3].AsBool()));
  });
  add("ReplaceStr", 3, 3, [](TkpsArgs A) {
    return Str(ReplaceAll(A[0].AsString(), A[1].AsString(), A[2].AsString(), false));
  });
  add("ReplaceText", 3, 3, [](TkpsArgs A) {
    return Str(ReplaceAll(A[0].AsString(), A[1].AsString(), A[2].AsString(), true));
  });
  add("LeftStr", 2, 2, [](TkpsArgs A) {
    const QString s = A[0].AsString();
    // Clamping matters for negative counts, for which QString::left would return the whole text
    // instead of nothing.
    return Str(s.left(Clamped(A[1].AsInt(), 0, s.size())));
  });
  add("RightStr", 2, 2, [](TkpsArgs A) {
    const QString s = A[0].AsString();
    return Str(s.right(Clamped(A[1].AsInt(), 0, s.size())));
  });
  add("MidStr", 3, 3, [](TkpsArgs A) { return Str(CopyText(A[0].AsString(), A[1].AsInt(), A[2].AsInt())); });
  add("StringOfChar", 2, 2, [](TkpsArgs A) {
    const QString c = A[0].AsString();
    // The size counts UTF-16 units, so a character stored as a surrogate pair is refused too.
    if (c.size() != 1)
      RaiseRuntimeStdLib(TxtStdLib("StringOfChar: erstes Argument muss ein Zeichen sein."));
    const int64_t n = A[1].AsInt();
    if (n <= 0)
      return Str(QString());
    // The length is checked before the string is allocated.
    KpsCheckStringLength(n);
    return Str(QString(static_cast<qsizetype>(n), c[0]));
  });
  add("QuotedStr", 1, 1, [](TkpsArgs A) { return Str(QuotedStr(A[0].AsString())); });
  add("SameText", 2, 2, [](TkpsArgs A) { return Bool(SameText(A[0].AsString(), A[1].AsString())); });
  add("SameStr", 2, 2, [](TkpsArgs A) { return Bool(A[0].AsString() == A[1].AsString()); });
  add("CompareText", 2, 2, [](TkpsArgs A) { return IntStdLib(CompareText(A[0].AsString(), A[1].AsString())); });
  add("CompareStr", 2, 2, [](TkpsArgs A) { return IntStdLib(CompareOrdinal(A[0].AsString(), A[1].AsString())); });
  add("ContainsText", 2, 2, [](TkpsArgs A) {
    return Bool(A[0].AsString().contains(A[1].AsString(), Qt::CaseInsensitive));
  });
  add("ContainsStr", 2, 2, [](TkpsArgs A) {
    return Bool(A[0].AsString().contains(A[1].AsString(), Qt::CaseSensitive));
  });
  add("StartsText", 2, 2, [](TkpsArgs A) {
    // The argument order is reversed against ContainsText: the part to look for comes first and
    // the text searched second. The same holds for EndsText, StartsStr and EndsStr.
    return Bool(A[1].AsString().startsWith(A[0].AsString(), Qt::CaseInsensitive));
  });
  add("EndsText", 2, 2, [](TkpsArgs A) {
    return Bool(A[1].AsString().endsWith(A[0].AsString(), Qt::CaseInsensitive));
  });
  add("StartsStr", 2, 2, [](TkpsArgs A) {
    return Bool(A[1].AsString().startsWith(A[0].AsString(), Qt::CaseSensitive));
  });
  add("EndsStr", 2, 2, [](TkpsArgs A) {
    return Bool(A[1].AsString().endsWith(A[0].AsString(), Qt::CaseSensitive));
  });
  add("ReverseString", 1, 1, [](TkpsArgs A) { return Str(Reversed(A[0].AsString())); });
  add("Chr", 1, 1, [](TkpsArgs A) { return Str(ChrText(A[0].AsInt())); });
  add("Ord", 1, 1, [](TkpsArgs A) {
    if (A[0].Kind == TkpsKind::nkString) {
      // A string gives its first UTF-16 unit, so for a character above $FFFF the result is only
      // its high surrogate: $1F600 gives $D83D. Other kinds are converted to an integer.
      if (A[0].S.isEmpty())
        RaiseRuntimeStdLib(TxtStdLib("Ord: leere Zeichenkette."));
      return IntStdLib(A[0].S[0].unicode());
    }
    return IntStdLib(A[0].AsInt());
  });
  // Converts the whole text, not just its first character.
  add("UpCase", 1, 1, [](TkpsArgs A) { return Str(AnsiUpperCase(A[0].AsString())); });

  // ---- conversions
  add("IntToStr", 1, 1, [](TkpsArgs A) { return Str(KpsIntToText(A[0].AsInt())); });
  // The argument is turned into text first, so the rules for reading integers from text apply even
  // if the script passes a number.
  add("StrToInt", 1, 1, [](TkpsArgs A) { return IntStdLib(TkpsValue::FromString(A[0].AsString()).AsInt()); });
  add("StrToIntDef", 2, 2, [](TkpsArgs A) {
    int64_t v = 0;
    if (KpsTryTextToInt(A[0].AsString(), v))
      return IntStdLib(v);
    // The default is converted only when it is needed, so an unsuitable one goes unnoticed while
    // the text is readable.
    return IntStdLib(A[1].AsInt());
  });
  add("IntToHex", 2, 2, [](TkpsArgs A) {
    const int64_t v = A[0].AsInt();
    // Limited first so that the narrowing to int cannot change the value; negative widths become
    // 0.
    const int digits = static_cast<int>(std::clamp<int64_t>(A[1].AsInt(), 0, std::numeric_limits<int>::max()));
    // The unsigned cast keeps the bit pattern, so -1 is written from 64 set bits.
    return Str(IntToHexBits(static_cast<uint64_t>(v), 8, digits));
  });
  add("FloatToStr", 1, 1, [ctx](TkpsArgs A) { return Str(FloatText(A[0].AsFloat(), *ctx->Format)); });
  // The raw ten-thousandths are handed over directly, which avoids rounding through a double.
  add("CurrToStr", 1, 1, [ctx](TkpsArgs A) { return Str(CurrToStr(TCurrency::FromRaw(A[0].AsCurr()), *ctx->Format)); });
  add("StrToFloat", 1, 1, [ctx](TkpsArgs A) {
    const QString text = A[0].AsString();
    double v = 0;
    // RaiseNoNumber does not return, so v is used only after a successful read; the message quotes
    // the text as given, before trimming.
    if (!ReadFloat(text, *ctx->Format, v))
      RaiseNoNumber(text);
    return TkpsValue::FromFloat(v);
  });
  add("StrToFloatDef", 2, 2, [ctx](TkpsArgs A) {
    double v = 0;
    if (ReadFloat(A[0].AsString(), *ctx->Format, v))
      return TkpsValue::FromFloat(v);
    return TkpsValue::FromFloat(A[1].AsFloat());
  });
  add("StrToCurr", 1, 1, [ctx](TkpsArgs A) {
    const QString text = A[0].AsString();
    TCurrency v;
    if (!ReadCurr(text, *ctx->Format, v))
      RaiseNoNumber(text);
    return TkpsValue::FromCurr(v.Raw());
  });
  add("BoolToStr", 1, 2, [](TkpsArgs A) { return Str(BoolToStr(A[0].AsBool(), A.size() > 1 && A[1].AsBool())); });
  add("StrToBool", 1, 1, [ctx](TkpsArgs A) {
    const QString text = A[0].AsString();
    bool v = false;
    if (!ReadBool(text, *ctx->Format, v))
      throw EConvertError(TxtStdLib("'%1' ist kein gültiger boolescher Wert").arg(text));
    return Bool(v);
  });
  add("VarToStr", 1, 1, [](TkpsArgs A) { return Str(A[0].AsString()); });
  add("Format", 2, 2, [ctx](TkpsArgs A) { return Str(KpsFormat(A[0], A[1], *ctx->Format)); });
  add("FormatFloat", 2, 2, [ctx](TkpsArgs A) {
    const QString picture = A[0].AsString();
    const double v = A[1].AsFloat();
    // An empty picture gives the same text as FloatToStr.
    if (picture.isEmpty())
      return Str(FloatText(v, *ctx->Format));
    return Str(FormatFloat(picture, v, *ctx->Format));
  });
  add("FormatCurr", 2, 2, [ctx](TkpsArgs A) {
    const QString picture = A[0].AsString();
    const int64_t v = A[1].AsCurr();
    // An empty picture gives the same text as CurrToStr.
    if (picture.isEmpty())
      return Str(CurrToStr(TCurrency::FromRaw(v), *ctx->Format));
    return Str(FormatCurr(picture, TCurrency::FromRaw(v), *ctx->Format));
  });

  // Passes on the same context, so the date routines format with the very settings used here.
  KpsRegisterNumberAndDateRoutines(r, ctx);
}

}  // namespace kivPascalScript
