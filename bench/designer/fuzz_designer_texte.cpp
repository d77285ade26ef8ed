// libFuzzer: the texts the object inspector reads from stored designs and from the user. The
// input is split at the first two 0x00 bytes into three texts A, B and C.
// - The line items' format text A is read, written and read again: the second reading equals the
//   first.
// - A grid on a known detail module with the column formats A and the visible columns B gets its
//   column rows; each of its rows takes the value C, and every "Visible" row that takes "True"
//   leaves its column in the visible list.
// - A header with the field styles A and the field names B gets its rows; each takes the value C.
// - The mask object takes C as start focus, width and height; its size stays within bounds.
// The designer runs offline and offscreen; boxes are recorded, never shown.
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "designer/uObjektInspektor.h"
#include "designer/uPositionenFormatDialog.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

TfrmDetailDesign *FuzzTexteDesigner()
{
  static TfrmDetailDesign *d = [] {
    static QTemporaryDir heim;
    qputenv("HOME", heim.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (heim.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (heim.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kiv_fuzz_designer_texte";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
    InspektorLocaleHook = [] { return QLocale(QLocale::German, QLocale::Germany); };
    ERPModuleRegistrieren();
    TERPModulDef def;
    ERPModulSuchen(QStringLiteral("kunden"), def);
    DetailDesignOeffnen(def, {}, nullptr, QString());
    return DetailDesignInstanz();
  }();
  return d;
}

void FuzzTexteFormate(const QString &A)
{
  const QMap<QString, TPositionenFormat> eins = PositionenFormateLesen(A);
  QStringList eintraege;
  for (auto it = eins.cbegin(); it != eins.cend(); ++it) {
    const QString e = PositionenFormatEintrag(it.key(), it.value());
    if (!e.isEmpty())
      eintraege << e;
  }
  const QMap<QString, TPositionenFormat> zwei = PositionenFormateLesen(eintraege.join(QLatin1Char(';')));
  QStringList wieder;
  for (auto it = zwei.cbegin(); it != zwei.cend(); ++it) {
    const QString e = PositionenFormatEintrag(it.key(), it.value());
    if (!e.isEmpty())
      wieder << e;
  }
  if (wieder != eintraege)
    std::abort();
}

// Every row of the object AKey takes the value AWert, by the inspector's own path.
void FuzzTexteZeilen(TfrmDetailDesign *d, const QString &AKey, const QString &AWert)
{
  QWidget *c = d->ControlVon(AKey);
  if (!c)
    return;
  d->Surface()->SetSelectedControl(c);
  d->AuswahlGeaendert();
  const QStringList namen = d->Inspektor()->Namen();
  for (int i = 0; i < namen.size() && i < 400; ++i) {
    if (!d->ControlVon(AKey))
      return;
    d->Surface()->SetSelectedControl(d->ControlVon(AKey));
    d->InspektorWert(namen[i], AWert);
    const TERPFieldLayout *L = d->ItemVon(d->ControlVon(AKey));
    if (L && namen[i].startsWith(QLatin1String("Columns.")) && namen[i].endsWith(QLatin1String(".Visible")) &&
        AWert.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
      const QString key = namen[i].section(QLatin1Char('.'), 1, 1);
      bool da = false;
      for (const QString &s : L->GridSpalten.split(QLatin1Char('|')))
        da = da || s.compare(key, Qt::CaseInsensitive) == 0;
      if (!da)
        std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 4096)
    return 0;
  TfrmDetailDesign *d = FuzzTexteDesigner();
  const QByteArray roh(reinterpret_cast<const char *>(AData), int(ASize));
  const QList<QByteArray> teile = roh.split('\0');
  const QString A = QString::fromUtf8(teile.value(0));
  const QString B = QString::fromUtf8(teile.value(1));
  const QString C = QString::fromUtf8(teile.mid(2).join('\0'));

  FuzzTexteFormate(A);

  TERPFieldLayout grid;
  grid.Key = QStringLiteral("g");
  grid.ControlType = QStringLiteral("grid");
  grid.GridModul = QStringLiteral("artikel_preise");
  grid.GridParentFeld = QStringLiteral("article_id");
  grid.Optionen = A;
  grid.GridSpalten = B;
  grid.X = 10;
  grid.Y = 60;
  grid.W = 300;
  grid.H = 100;
  TERPFieldLayout pos = grid;
  pos.Key = QStringLiteral("p");
  pos.ControlType = QStringLiteral("positionen");
  pos.Y = 200;
  TERPFieldLayout kopf;
  kopf.Key = QStringLiteral("k");
  kopf.ControlType = QStringLiteral("kopfzeile");
  kopf.KopfFelder = A;
  kopf.Optionen = B;
  kopf.H = 48;
  // Loaded as a mask of its own: the undo history starts empty for every input.
  const TERPModulDef def = d->Def();
  d->MaskeLaden(def, {kopf, grid, pos}, nullptr);
  FuzzTexteZeilen(d, QStringLiteral("g"), C);
  FuzzTexteZeilen(d, QStringLiteral("k"), C);
  // The line items' rows, except the dialog button, which would wait for the user.
  FuzzTexteZeilen(d, QStringLiteral("p"), C);

  d->Surface()->ClearSelection();
  d->AuswahlGeaendert();
  for (const char *n : {"FocusField", "Width", "Height"})
    d->InspektorWert(QString::fromLatin1(n), C);
  const int m = d->DialogIndex();
  if (m >= 0 && (!(d->Design()[m].W >= 0 && d->Design()[m].W <= 20000) || !(d->Design()[m].H >= 0 && d->Design()[m].H <= 20000)))
    std::abort();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
