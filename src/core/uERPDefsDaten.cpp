/*
 * Reads JSON documents embedded as resources and offers small lookup helpers for them. A load
 * failure is logged and answered with an empty object, so callers see absent members rather than
 * an error.
 */
#include "core/uERPDefsDaten.h"

#include "platform/rtl/Json.h"

#include <QFile>
#include <QtGlobal>

nlohmann::ordered_json ERPDefsDatenLesen(const QString &APfad) {
  QFile F(APfad);
  if (!F.open(QIODevice::ReadOnly)) {
    qCritical("definition data %s missing", qPrintable(APfad));
    return nlohmann::ordered_json::object();
  }
  const QByteArray Daten = F.readAll();
  std::optional<TJson> Doc = JsonTryParse(Daten);
  if (!Doc) {
    qCritical("definition data %s broken", qPrintable(APfad));
    return nlohmann::ordered_json::object();
  }
  return std::move(*Doc);
}

QString ERPDefsText(const nlohmann::ordered_json &AObjekt, const char *AName) {
  const auto It = AObjekt.find(AName);
  if (It == AObjekt.end() || !It->is_string()) return {};
  const std::string &S = It->get_ref<const std::string &>();
  return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

// Letters outside A to Z must match exactly: "ID" equals "id", but "Ä" and "ä" differ. No case
// folding here changes a text's length, so unequal sizes settle the result at once.
bool ERPAsciiGleich(const QString &A, const QString &B) {
  if (A.size() != B.size()) return false;
  for (qsizetype I = 0; I < A.size(); ++I) {
    char16_t X = A[I].unicode(), Y = B[I].unicode();
    if (X >= u'A' && X <= u'Z') X += 32;
    if (Y >= u'A' && Y <= u'Z') Y += 32;
    if (X != Y) return false;
  }
  return true;
}
