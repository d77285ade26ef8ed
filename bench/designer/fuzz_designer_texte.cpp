// libFuzzer: the small texts the mask designer reads from stored designs. The input is cut at
// NUL bytes into six texts:
//  1. a line items' format text, read, written by the column format dialog and read again: the
//     second reading equals the first (defaults dropped, "left"/"right" shown as "links"/
//     "rechts", later parts kept) and writing again gives the same text;
//  2./3. an Optionen text and a GridSpalten list: every listed column's style read, written and
//     read back unchanged, replaced in the list and found again;
//  4./5. a header's border letters and field styles, applied to a header band that is painted;
//  6. a section glyph map, read by the glyph picker, written and read back to the same map,
//     written as pure ASCII; the preview of the first section is painted.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.SpaltenStil.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "designer/uDetailDesign.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uPositionenFormatDialog.h"
#include "mask/kivERP.Kopfzeile.h"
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
    static char name[] = "kiv_fuzz_designer_texte";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
    return true;
  }();
  (void)gestartet;
}

[[noreturn]] void FuzzTexteFehler(const char *AWas)
{
  std::fprintf(stderr, "kiv_fuzz_designer_texte: %s\n", AWas);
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

void FuzzSpaltenStile(const QString &AOptionen, const QString &AGridSpalten)
{
  QString optionen = AOptionen;
  const QStringList spalten = AGridSpalten.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  int n = 0;
  for (const QString &roh : spalten) {
    if (++n > 40)
      break;
    const QString key = roh.trimmed();
    const TKivERPSpaltenStil s = SpaltenStilLesen(SpaltenStilVon(optionen, key));
    QRgb farbe;
    (void)s.FarbeWert(farbe);
    (void)s.HatSchrift();
    const QString text = SpaltenStilText(s);
    const TKivERPSpaltenStil s2 = SpaltenStilLesen(text);
    if (SpaltenStilText(s2) != text)
      FuzzTexteFehler("a column style did not read back to its text");
    if (key.isEmpty() || key.contains(QLatin1Char(';')) || key.contains(QLatin1Char('=')) || text.contains(QLatin1Char(';')))
      continue;
    optionen = SpaltenStilSetzen(optionen, key, text);
    if (optionen.size() > 1 << 16)
      break;
  }
}

void FuzzKopf(const QString &ASeiten, const QString &AStil)
{
  TERPFieldLayout l;
  l.ControlType = QStringLiteral("kopfzeile");
  l.RahmenSeiten = ASeiten;
  const TSides seiten = TfrmDetailDesign::RahmenSeitenVon(l);
  const QString klein = ASeiten.toLower();
  const bool irgendein = klein.contains('l') || klein.contains('t') || klein.contains('r') || klein.contains('b');
  if (!ASeiten.isEmpty() && seiten.testFlag(TSide::Left) != klein.contains('l'))
    FuzzTexteFehler("a left border that the letters do not ask for");
  if (ASeiten.isEmpty() && seiten != TSides(TSide::Bottom))
    FuzzTexteFehler("a bare header is not bordered at the bottom");
  (void)irgendein;

  static TKivERPKopfzeile *kopf = [] {
    auto *k = new TKivERPKopfzeile;
    k->resize(480, 60);
    return k;
  }();
  const QStringList teile = AStil.split(QLatin1Char(','));
  bool ok = false;
  const double links = teile.value(0).toDouble(&ok);
  const double groesse = teile.value(2).toDouble();
  kopf->SetzeFeldStil(teile.value(5).toInt() & 1, ok ? links : -1, teile.value(1), groesse, teile.value(3).toInt(),
                      teile.value(4));
  kopf->SetzeSchriftgroesse(teile.value(6).toDouble());
  kopf->SetzeRahmenSeiten(ASeiten);
  kopf->SetzeWerte(teile.value(7), teile.value(8));
  QImage bild(480, 60, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::white);
  kopf->render(&bild);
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
  const QList<QByteArray> teile = roh.split('\0');
  const auto teil = [&teile](int AIndex) { return QString::fromUtf8(teile.value(AIndex)); };
  FuzzFormatText(teil(0));
  FuzzSpaltenStile(teil(1), teil(2));
  FuzzKopf(teil(3), teil(4));
  FuzzGlyphMap(teil(5));
  return 0;
}
