// libFuzzer: any text read as a transfer preview by the documents' reading conventions, walked
// the way the transfer dialog fills its model, and the options text written back.
#include "core/uERPBelegfluss.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes through the JSON reading helpers and checks what is written back. Text
// that does not parse ends the run early; otherwise the source, the options and the positions are
// read with their fallbacks, a new options object is built from them, and both it and the parsed
// root are serialised and checked character by character.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(AGroesse));
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(text);
  if (!j)
    return 0;
  const TJson &w = j->Wurzel();
  // Stands in for a missing object, so the reads below run on their default values instead of a
  // null pointer.
  static const TJson leer = TJson::object();
  const TJson *q = TERPJsonLesen::Objekt(w, "quelle");
  const TJson &quelle = q ? *q : leer;
  QString summe = TERPJsonLesen::Text(quelle, "belegart_name") + TERPJsonLesen::DatumAnzeige(TERPJsonLesen::Text(quelle, "document_date")) +
                  TERPJsonLesen::ZahlAnzeige(TERPJsonLesen::Zahl(TERPJsonLesen::Text(quelle, "net")));
  const TJson *o = TERPJsonLesen::Objekt(w, "optionen");
  const bool nachfragen = TERPJsonLesen::Bool(o ? *o : leer, "nachfragen", true);
  TJson optionen = TJson::object();
  optionen["nachfragen"] = nachfragen;
  TJson pos = TJson::array();
  if (const TJson *l = TERPJsonLesen::Array(w, "positionen"))
    for (const TJson &p : *l) {
      if (!p.is_object())
        continue;
      summe += TERPJsonLesen::Text(p, "pos_text", TERPJsonLesen::Text(p, "pos_number"));
      const double m = TERPJsonLesen::Zahl(TERPJsonLesen::Text(p, "vorschlag"));
      // Zero, negative and NaN quantities all fail m > 0 and are left out.
      if (TERPJsonLesen::Bool(p, "mit_menge", true) && m > 0)
        pos.push_back(TJson{{"id", QStringToUtf8(TERPJsonLesen::Text(p, "id"))}, {"menge", QStringToUtf8(TERPJsonLesen::ZahlAnzeige(m))}});
    }
  optionen["positionen"] = std::move(pos);
  const QString aus = ERPBelegJsonText(optionen) + ERPBelegJsonText(w);
  for (const QChar c : aus)
    if (c.unicode() < 32 || c.unicode() > 127)
      __builtin_trap(); // what the documents send is pure ASCII
  // The mask makes the result 0 for any length, while summe still counts as used.
  return int(summe.size() & 0);
}
