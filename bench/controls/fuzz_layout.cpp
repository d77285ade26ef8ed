// libFuzzer target for the mask layout reader: any bytes are read as a layout (and a design),
// must never crash, and whatever reads must write, read and write again to the same text.
// The normalisation and the small text formats of the unit run on the same input.
#include "controls/kivERP.SpaltenStil.h"
#include "controls/uERPDetailLayout.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString text = JsonBytesToText(QByteArray(reinterpret_cast<const char *>(AData), int(ASize)));

  TERPDesign design;
  try {
    design = DesignAusJson(text);
  } catch (const EInvalidCast &) {
    return 0;  // refused with a message: "fields" of the wrong shape
  }
  const QString eins = DesignZuJson(design);
  const TERPDesign wieder = DesignAusJson(eins);
  const QString zwei = DesignZuJson(wieder);
  if (eins != zwei || !(wieder.Felder == design.Felder)) {
    std::fprintf(stderr, "round trip differs:\n%s\n%s\n", qPrintable(eins), qPrintable(zwei));
    __builtin_trap();
  }

  TERPFieldLayoutArray felder = design.Felder;
  LayoutMitSektionsmenu(felder);
  TERPFieldLayoutArray nochmal = felder;
  LayoutMitSektionsmenu(nochmal);
  (void)FelderZuJson(nochmal);
  for (TERPFieldLayout &f : felder) {
    FeldTypAbleiten(f, QStringLiteral("kunden"));
    (void)KopfFeldStilLesen(f.KopfFelder, 0);
    (void)KopfFeldStilLesen(f.KopfFelder, 1);
    QString kopf = f.KopfFelder;
    KopfFeldStilSchreiben(kopf, 1, KopfFeldStilLesen(f.KopfFelder, 0));
    (void)EreignisWert(f.Ereignisse, QStringLiteral("OnExit"));
    QString ev = f.Ereignisse;
    EreignisSetzen(ev, QStringLiteral("OnChange"), f.Caption);
  }

  // The same bytes as a column style and as a list of column styles.
  // (A width below one writes as "0" and then reads as not set, so the text settles after one
  // more pass.)
  const QString stilText = SpaltenStilText(SpaltenStilLesen(SpaltenStilText(SpaltenStilLesen(text))));
  if (SpaltenStilText(SpaltenStilLesen(stilText)) != stilText) {
    std::fprintf(stderr, "column style differs: %s\n", qPrintable(stilText));
    __builtin_trap();
  }
  (void)SpaltenStilSetzen(text, QStringLiteral("a"), stilText);
  (void)SpaltenStilVon(text, QStringLiteral("a"));
  return 0;
}
