// libFuzzer: section bindings, entry removal and path renames on hostile `Optionen` and `Glyph`
// JSON. The input is cut at NUL bytes into: a JSON text, a section, a binding, a key, an entry, an
// old and a new path, and a value. Checked on every input:
//  1. setting a non-empty binding and reading it back gives the binding; the result is empty or
//     one JSON object;
//  2. the designer's reading of a binding agrees with the detail mask's section rule for an
//     object of that key with the value;
//  3. after removing an entry elsewhere, no other section's binding of the key holds the entry,
//     and the section's own member is unchanged;
//  4. a path rename keeps a non-object text byte for byte and never adds members.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "controls/uERPDetailLayout.h"
#include "designer/uDetailDesign.h"
#include "mask/uERPSektionsRegeln.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void FuzzSektFehler(const char *AWas)
{
  std::fprintf(stderr, "kiv_fuzz_designer_sektionen: %s\n", AWas);
  std::abort();
}

std::optional<TJson> FuzzSektObjekt(const QString &AText)
{
  if (AText.trimmed().isEmpty())
    return TJson::object();
  std::optional<TJson> j = JsonTryParse(AText);
  if (!j || !j->is_object())
    return std::nullopt;
  return j;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  QStringList t = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize)).split(QChar(0));
  while (t.size() < 8)
    t << QString();
  const QString &json = t[0], &sektion = t[1], &bindung = t[2], &key = t[3], &eintrag = t[4], &alt = t[5], &neu = t[6],
                &wert = t[7];

  // 1.
  const QString gesetzt = SektionsBindungSetzen(json, sektion, bindung);
  if (!FuzzSektObjekt(gesetzt))
    FuzzSektFehler("setting a binding gave no JSON object");
  if (!bindung.isEmpty() && SektionsBindungLesen(gesetzt, sektion) != bindung)
    FuzzSektFehler("a binding set is not read back");

  // 2.
  QString k, feld;
  QStringList eintraege;
  if (BindungZerlegen(bindung, k, feld, eintraege) && !k.isEmpty()) {
    TERPFieldLayout combo;
    combo.Key = k;
    combo.ControlType = QStringLiteral("combo");
    combo.Feld = QStringLiteral("f");
    const TERPFieldLayoutArray layout{combo};
    const QString laufzeit = FeldLaufzeitSchluessel(combo);
    bool erwartet = eintraege.isEmpty();
    for (const QString &e : eintraege)
      erwartet = erwartet || CompareText(Trim(e), Trim(wert)) == 0;
    const bool maske = SektionsRegelErfuellt(bindung, layout, [&](const QString &AKey) {
      return AKey == laufzeit ? wert : QString();
    });
    if (maske != erwartet)
      FuzzSektFehler("the designer's reading of a binding differs from the mask's rule");
  }

  // 3.
  QString aus;
  const QString rest = EintragAnderswoEntfernen(json, key, Trim(eintrag), sektion, aus);
  if (const std::optional<TJson> j = FuzzSektObjekt(rest); j && FuzzSektObjekt(json)) {
    for (auto it = j->begin(); it != j->end(); ++it) {
      if (!it->is_string())
        continue;
      const QString s = Utf8ToQString(it.key());
      const QString b = Utf8ToQString(it->get<std::string>());
      if (CompareText(s, sektion) == 0) {
        if (b != SektionsBindungLesen(json, s))
          FuzzSektFehler("the section's own binding changed");
        continue;
      }
      QString rk, rf;
      QStringList re;
      if (!Trim(eintrag).isEmpty() && BindungZerlegen(b, rk, rf, re) && !rk.isEmpty() && CompareText(rk, key) == 0)
        for (const QString &e : re)
          if (CompareText(e, Trim(eintrag)) == 0)
            FuzzSektFehler("an entry still steers another section");
    }
  }

  // 4.
  const QString umbenannt = SektionsJsonUmbenennen(json, alt, neu);
  // Blanks and control characters around the text are passed over, as every reader here does.
  const std::optional<TJson> vorher = JsonTryParse(Trim(json));
  if (!vorher || !vorher->is_object()) {
    if (umbenannt != json)
      FuzzSektFehler("a text that is no JSON object was changed");
  } else {
    const std::optional<TJson> nachher = JsonTryParse(Trim(umbenannt).isEmpty() ? QStringLiteral("{}") : Trim(umbenannt));
    if (!nachher || !nachher->is_object() || nachher->size() > vorher->size())
      FuzzSektFehler("a path rename added members or broke the object");
  }
  return 0;
}
