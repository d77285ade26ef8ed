/*
 * Converts number texts between the stored notation with a decimal point, the user's own
 * separators and loosely typed input. The lenient and the strict reader both reduce their text to
 * point notation and leave the verdict to ParseInvariant; the formatters then take decimals and
 * grouping from the column's format. Display tries the stored form first and storage tries the
 * user's form first, because "1.234" means different numbers in the two. The formats come from a
 * preset table shared by the whole process, which has to be filled before lookups find anything.
 */
#include "core/uERPZahlen.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QLocale>

#include <cmath>

namespace {

// Ignores case because callers may pass a format that did not go through SetFeldVorgabe, which
// stores it in lower case.
bool IstZahlFormat(const QString &AFormat) {
  const QString F = AFormat.toLower();
  return F == QLatin1String("integer") || F == QLatin1String("float") || F == QLatin1String("currency") ||
         F == QLatin1String("percent");
}

// The process-wide preset table; entries are only added or replaced.
QHash<QString, TERPFeldVorgabe> &Vorgaben() {
  static QHash<QString, TERPFeldVorgabe> Tabelle;
  return Tabelle;
}

// Invariant floating-point notation: optional sign, digits with an optional decimal point,
// optional exponent. Nothing else (no "INF", no grouping, no blanks).
bool ParseInvariant(const QString &AText, double &AWert) {
  int I = 0;
  const int N = AText.size();
  if (I < N && (AText[I] == QLatin1Char('+') || AText[I] == QLatin1Char('-'))) ++I;
  // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and a
  // lone sign fail.
  int Ziffern = 0;
  // isDigit also accepts the digits of other scripts; the bound of 128 keeps this to 0 to 9.
  while (I < N && AText[I].isDigit() && AText[I].unicode() < 128) { ++I; ++Ziffern; }
  if (I < N && AText[I] == QLatin1Char('.')) {
    ++I;
    while (I < N && AText[I].isDigit() && AText[I].unicode() < 128) { ++I; ++Ziffern; }
  }
  if (Ziffern == 0) return false;
  if (I < N && (AText[I] == QLatin1Char('e') || AText[I] == QLatin1Char('E'))) {
    ++I;
    if (I < N && (AText[I] == QLatin1Char('+') || AText[I] == QLatin1Char('-'))) ++I;
    int ExpZiffern = 0;
    while (I < N && AText[I].isDigit() && AText[I].unicode() < 128) { ++I; ++ExpZiffern; }
    if (ExpZiffern == 0) return false;
  }
  if (I != N) return false;
  bool Ok = false;
  const double W = QLocale::c().toDouble(AText, &Ok);
  // An overflowing exponent would give infinity: no number a user means.
  if (!Ok || !std::isfinite(W)) return false;
  // Written only on success, so a failed attempt leaves the caller's value as it was.
  AWert = W;
  return true;
}

// Removes what ParseNumberText ignores around a number: blanks, percent and currency signs.
QString OhneZeichen(const QString &AText) {
  // The signs go wherever they stand, not just at the end, and a percent sign does not scale: "12
  // %" reads as 12, not 0.12.
  QString S = AText.trimmed();
  S.remove(QLatin1Char(' '));
  S.remove(QChar(0x00A0)); // no-break spaces, as pasted from spreadsheets
  S.remove(QChar(0x202F));
  S.remove(QLatin1Char('%'));
  S.remove(QStringLiteral("EUR"), Qt::CaseInsensitive);
  S.remove(QChar(0x20AC));
  return S.trimmed();
}

bool IstZiffer(QChar AZeichen) { return AZeichen.unicode() >= '0' && AZeichen.unicode() <= '9'; }

// Builds the FormatFloat pattern: 2 decimals with grouping give "#,##0.00", 0 or fewer give no
// point at all. Comma and point are pattern symbols here; the separators written come from the
// settings passed along with it.
QString Muster(int32_t ADezimal, bool AGruppiert) {
  QString R = AGruppiert ? QStringLiteral("#,##0") : QStringLiteral("0");
  if (ADezimal >= 1) R += QLatin1Char('.') + QString(ADezimal, QLatin1Char('0'));
  return R;
}

} // namespace

bool TERPFeldVorgabe::IstZahl() const { return IstZahlFormat(Format); }

// Lower case makes lookups ignore case, and the bar keeps table "ab" with field "c" apart from
// table "a" with field "bc".
QString FeldVorgabeKey(const QString &ATabelle, const QString &AFeld) {
  return ATabelle.toLower() + QLatin1Char('|') + AFeld.toLower();
}

// An unknown column yields a default preset: empty format, so IstZahl is false, and 0 decimals
// rather than -1.
TERPFeldVorgabe GetFeldVorgabe(const QString &ATabelle, const QString &AFeld) {
  if (ATabelle.isEmpty() || AFeld.isEmpty()) return {};
  return Vorgaben().value(FeldVorgabeKey(ATabelle, AFeld));
}

void SetFeldVorgabe(const QString &ATabelle, const QString &AFeld, const QString &AFormat, int32_t ADezimal,
                    const QString &AAusrichtung) {
  TERPFeldVorgabe V;
  V.Format = AFormat.trimmed().toLower();
  // Text is represented by the empty format, which the formatters take as the signal to leave a
  // value alone.
  if (V.Format == QLatin1String("text")) V.Format.clear();
  V.Dezimal = ADezimal;
  V.Ausrichtung = AAusrichtung.trimmed().toLower();
  Vorgaben().insert(FeldVorgabeKey(ATabelle, AFeld), V);
}

// Merges into the existing table: columns the JSON does not mention keep their presets, and a
// later entry for the same column replaces an earlier one. Empty or unparsable text changes
// nothing.
void LoadFeldVorgabenJson(const QString &AText) {
  if (AText.isEmpty()) return;
  QString Text = AText;
  if (Text.startsWith(QChar(0xFEFF))) Text.remove(0, 1);
  const std::optional<TJson> Gelesen = JsonTryParse(Text);
  if (!Gelesen) return;
  const TJson &Doc = *Gelesen;
  if (!Doc.is_object()) throw EConvertError(QStringLiteral("Ungültige Typumwandlung"));
  auto Text_ = [](const nlohmann::ordered_json &AObj, const char *AName) {
    const auto It = AObj.find(AName);
    if (It == AObj.end() || !It->is_string()) return QString();
    return QString::fromStdString(It->get<std::string>());
  };
  for (auto It = Doc.begin(); It != Doc.end(); ++It) {
    if (!It->is_array()) continue;
    const QString Tabelle = QString::fromStdString(It.key());
    for (const auto &E : *It) {
      if (!E.is_object()) continue;
      // Stays -1 when "dec" is missing or unreadable, so that EffectiveDecimals falls back to the
      // format's default. The number 2, the number 2.0 and the string "2" all give 2.
      int32_t Dec = -1;
      const auto D = E.find("dec");
      if (D != E.end()) {
        if (D->is_number_integer()) Dec = static_cast<int32_t>(D->get<int64_t>());
        else if (D->is_number()) Dec = static_cast<int32_t>(std::lround(D->get<double>()));
        else if (D->is_string()) {
          bool Ok = false;
          const int V = QString::fromStdString(D->get<std::string>()).trimmed().toInt(&Ok);
          if (Ok) Dec = V;
        }
      }
      SetFeldVorgabe(Tabelle, Text_(E, "key"), Text_(E, "fmt"), Dec, Text_(E, "align"));
    }
  }
}

// Only a negative count means "not set"; an explicit 0 is kept, so a currency column can show
// whole amounts.
int32_t EffectiveDecimals(const QString &AFormat, int32_t ADezimal) {
  if (ADezimal >= 0) return ADezimal;
  const QString F = AFormat.toLower();
  if (F == QLatin1String("integer")) return 0;
  if (F == QLatin1String("float")) return 3;
  return 2;
}

bool ParseNumberText(const QString &AText, double &AWert) {
  AWert = 0;
  QString S = OhneZeichen(AText);
  if (S.isEmpty()) return false;
  const int C = S.lastIndexOf(QLatin1Char(','));
  const int D = S.lastIndexOf(QLatin1Char('.'));
  if (C >= 0 && D >= 0) {
    // With both separators present, the later one is the decimal separator: "1.234,56" and
    // "1,234.56" both become "1234.56".
    if (D < C) {
      S.remove(QLatin1Char('.'));
      S.replace(S.indexOf(QLatin1Char(',')), 1, QLatin1Char('.'));
    } else {
      S.remove(QLatin1Char(','));
    }
  } else if (C >= 0) {
    // A lone comma is a decimal comma, so "1,234" is 1.234. Only the first is replaced; a second
    // one makes ParseInvariant refuse the text.
    S.replace(S.indexOf(QLatin1Char(',')), 1, QLatin1Char('.'));
  } else if (D >= 0) {
    // Points count as grouping only when there are several and three digits follow the last:
    // "1.234.567" is 1234567, while a single "1.234" stays a decimal number.
    if (S.size() - D - 1 == 3 && S.count(QLatin1Char('.')) > 1) S.remove(QLatin1Char('.'));
  }
  return ParseInvariant(S, AWert);
}

bool ParseNumberUserForm(const QString &AText, const TFormatSettings &ASettings, double &AWert) {
  AWert = 0;
  // A thousands separator that is a blank was removed with the blanks.
  const QString S = OhneZeichen(AText);
  const QChar Dez = ASettings.DecimalSeparator;
  const QChar Tsd = ASettings.ThousandSeparator;
  int I = 0;
  const int N = S.size();
  QString Invariant;
  if (I < N && (S[I] == QLatin1Char('-') || S[I] == QLatin1Char('+'))) Invariant += S[I++];
  int Gruppe = 0;      // digits since the last thousands separator
  bool Gruppiert = false;
  int Ziffern = 0;
  for (; I < N && S[I] != Dez; ++I) {
    if (IstZiffer(S[I])) {
      Invariant += S[I];
      ++Gruppe;
      ++Ziffern;
    } else if (S[I] == Tsd && Tsd != Dez) {
      // Groups of three after a first group of one to three digits: "1.234.567", never "12.34".
      if (Gruppe == 0 || (Gruppiert && Gruppe != 3) || (!Gruppiert && Gruppe > 3)) return false;
      Gruppiert = true;
      Gruppe = 0;
    } else {
      return false;
    }
  }
  // The last group needs three digits as well: with German settings "1.234" is 1234, but "1.23" is
  // refused here instead of being read as 123.
  if (Gruppiert && Gruppe != 3) return false;
  // The loop stopped at the decimal separator. From here only digits may follow, so a thousands
  // separator or a second decimal separator fails.
  if (I < N) {
    Invariant += QLatin1Char('.');
    for (++I; I < N; ++I) {
      if (!IstZiffer(S[I])) return false;
      Invariant += S[I];
      ++Ziffern;
    }
  }
  if (Ziffern == 0) return false;
  return ParseInvariant(Invariant, AWert);
}

QString FormatNumberDisplay(const QString &AText, const QString &AFormat, int32_t ADezimal) {
  double W = 0;
  if (AFormat.isEmpty() || AText.trimmed().isEmpty()) return AText;
  // The stored form first: "1.234" from the server is one and a bit, not a thousand.
  if (!ParseInvariant(AText.trimmed(), W) && !ParseNumberText(AText, W)) return AText;
  const int32_t N = EffectiveDecimals(AFormat, ADezimal);
  // Only currency is grouped: with German separators and 2 decimals, 1234.5 shows as "1.234,50"
  // for currency and "1234,50" for float.
  const bool Gruppiert = AFormat.compare(QLatin1String("currency"), Qt::CaseInsensitive) == 0;
  return FormatFloat(Muster(N, Gruppiert), W, FormatSettings());
}

QString FormatNumberPlain(const QString &AText) {
  const QString T = AText.trimmed();
  double W = 0;
  // W serves only as a check; the result is the text itself with its point exchanged, so "3.950"
  // keeps its last zero. Forms such as "1e5", "+3" or "5." count as plain text and come back
  // untouched.
  if (T.isEmpty() || T.contains(QLatin1Char('e'), Qt::CaseInsensitive) || T.startsWith(QLatin1Char('+')) ||
      T.startsWith(QLatin1Char('.')) || T.endsWith(QLatin1Char('.')) || !ParseInvariant(T, W))
    return AText;
  QString R = T;
  const int Punkt = R.indexOf(QLatin1Char('.'));
  if (Punkt >= 0) R[Punkt] = FormatSettings().DecimalSeparator;
  return R;
}

QString FormatNumberInvariant(const QString &AText, const QString &AFormat, int32_t ADezimal) {
  const QString R = AText.trimmed();
  double W = 0;
  if (AFormat.isEmpty() || R.isEmpty()) return R;
  // The user's own form first, so that what the field showed comes back as it was meant
  // ("1.234" in German is a thousand and more); then the lenient reading.
  if (!ParseNumberUserForm(R, FormatSettings(), W) && !ParseNumberText(R, W)) return R;
  return FormatFloat(Muster(EffectiveDecimals(AFormat, ADezimal), false), W, InvariantFormatSettings());
}

// An empty result means the format asks for no particular alignment.
QString DefaultAlignment(const QString &AFormat) {
  return IstZahlFormat(AFormat) ? QStringLiteral("right") : QString();
}
