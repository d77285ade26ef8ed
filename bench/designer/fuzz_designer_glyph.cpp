// libFuzzer: what the glyph picker and the column format dialog read from stored designs. The
// input is cut at its first NUL byte into two texts:
//  1. a line items' format text, read, filled into the column format dialog, written and read
//     again: the second reading equals the first (defaults dropped, "left"/"right" shown as
//     "links"/"rechts", parts after the third kept) and writing again gives the same text;
//  2. a section glyph map, read by the glyph picker, written as pure ASCII and read back to the
//     same map; the first section is loaded and its preview painted, so hostile SVG reaches the
//     guard and the renderer.
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "controls/uERPDialog.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uPositionenFormatDialog.h"
#include "ribbon/kivRibbon.SVGImage.h"

namespace {

void FuzzTexteStart()
{
  static bool gestartet = [] {
    static QTemporaryDir heim;
    qputenv("HOME", heim.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (heim.path() + QStringLiteral("/config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kiv_fuzz_designer_glyph";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
    return true;
  }();
  (void)gestartet;
}

[[noreturn]] void FuzzTexteFehler(const char *AWas)
{
  std::fprintf(stderr, "kiv_fuzz_designer_glyph: %s\n", AWas);
  std::abort();
}

// What the dialog makes of one stored entry: the default caption counts as empty and the English
// alignment words show in German.
TPositionenFormat FuzzTexteNormal(TPositionenFormat F)
{
  if (F.Format.compare(TFormatDialog::VorgabeText(), Qt::CaseInsensitive) == 0 ||
      F.Format.compare(QStringLiteral("(Vorgabe)"), Qt::CaseInsensitive) == 0)
    F.Format.clear();
  if (F.Ausrichtung == QLatin1String("left"))
    F.Ausrichtung = QStringLiteral("links");
  else if (F.Ausrichtung == QLatin1String("right"))
    F.Ausrichtung = QStringLiteral("rechts");
  if (F.Ausrichtung.compare(TFormatDialog::VorgabeText(), Qt::CaseInsensitive) == 0 ||
      F.Ausrichtung.compare(QStringLiteral("(Vorgabe)"), Qt::CaseInsensitive) == 0)
    F.Ausrichtung.clear();
  return F;
}

bool FuzzTexteGleich(const TPositionenFormat &A, const TPositionenFormat &B)
{
  return A.Format == B.Format && A.Nachkomma == B.Nachkomma && A.Ausrichtung == B.Ausrichtung && A.Rest == B.Rest;
}

void FuzzFormatText(const QString &AText)
{
  static TFormatDialog *dlg = TFormatDialog::CreateNeu(QStringLiteral("Fuzz"));
  const auto erst = PositionenFormateLesen(AText);
  const QStringList keys = erst.keys();
  dlg->Fuellen(keys, {}, AText);
  const QString geschrieben = dlg->Ergebnis();
  const auto zweit = PositionenFormateLesen(geschrieben);
  for (auto it = erst.cbegin(); it != erst.cend(); ++it) {
    const TPositionenFormat n = FuzzTexteNormal(*it);
    const bool leer = n.Format.isEmpty() && n.Nachkomma.isEmpty() && n.Ausrichtung.isEmpty() && n.Rest.isEmpty();
    if (leer) {
      if (zweit.contains(it.key()))
        FuzzTexteFehler("an all-default entry was written");
    } else if (!zweit.contains(it.key()) || !FuzzTexteGleich(zweit.value(it.key()), n)) {
      FuzzTexteFehler("an entry changed on the way through the dialog");
    }
  }
  if (zweit.size() > erst.size())
    FuzzTexteFehler("the dialog invented entries");
  dlg->Fuellen(keys, {}, geschrieben);
  if (dlg->Ergebnis() != geschrieben)
    FuzzTexteFehler("writing a written text again changed it");
}

void FuzzGlyphMap(const QString &AJson)
{
  static TfrmGlyphAuswahl *dlg = new TfrmGlyphAuswahl({QStringLiteral("Kopf"), QStringLiteral("Daten")});
  dlg->MapLesen(AJson);
  const QMap<QString, QString> erst = dlg->Map();
  dlg->SektionWaehlen(QStringLiteral("kopf"));
  dlg->SektionLaden();
  dlg->OKClick();
  const QString geschrieben = dlg->Ergebnis();
  for (const QChar c : geschrieben)
    if (c.unicode() < 32 || c.unicode() > 127)
      FuzzTexteFehler("a written glyph map is not pure ASCII");
  if (erst.isEmpty() != geschrieben.isEmpty())
    FuzzTexteFehler("an empty map must be written as the empty text, and only then");
  dlg->MapLesen(geschrieben);
  if (dlg->Map() != erst)
    FuzzTexteFehler("a written glyph map reads back differently");
  QImage bild(96, 96, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::white);
  dlg->Vorschau()->resize(96, 96);
  dlg->Vorschau()->render(&bild);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  FuzzTexteStart();
  if (ASize > 1 << 16)
    return 0;
  const QByteArray roh(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  qsizetype trenner = roh.indexOf('\0');
  if (trenner < 0)
    trenner = roh.size();
  FuzzFormatText(QString::fromUtf8(roh.left(trenner)));
  FuzzGlyphMap(trenner < roh.size() ? QString::fromUtf8(roh.mid(trenner + 1)) : QString());
  return 0;
}
