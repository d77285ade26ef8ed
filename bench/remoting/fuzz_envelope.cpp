// libFuzzer target for the envelope decoder: any input must either be refused with
// ERemotingFormatError or decode to a message whose encoding decodes to the same bytes again.
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/remoting/kivRemoting.Services.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const QByteArray eingabe(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  kivRemoting::TMessage m;
  try {
    m = kivRemoting::Decode(eingabe);
  } catch (const kivRemoting::ERemotingFormatError &) {
    return 0;
  }
  (void)kivRemoting::CheckRequest(m);
  const QByteArray wieder = kivRemoting::Encode(m);
  // Decoding accepts only the canonical form, so the round trip must give the input back.
  if (wieder != eingabe) std::abort();
  return 0;
}
