// Rules the previews, the inspector and the placing code share: how an object is anchored on the
// surface, its border sides, the widths of its label and value parts, which columns suit a kind
// and which module a lookup offers.
#include "designer/uDetailDesign.h"

#include <QMarginsF>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "core/uERPFeldRegeln.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace {
bool RegelnGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }
} // namespace

void TfrmDetailDesign::AusrichtungAnwenden(QWidget *AControl, const QString &AAusrichtung)
{
  if (!AControl || !AControl->parentWidget())
    return;
  // The edge words are matched exactly, as stored designs spell them; "client" in any case.
  static const struct {
    const char *Wort;
    TAlignLayout Kante;
  } kKanten[] = {{"left", TAlignLayout::Left},     {"links", TAlignLayout::Left}, {"right", TAlignLayout::Right},
                 {"rechts", TAlignLayout::Right},  {"top", TAlignLayout::Top},    {"oben", TAlignLayout::Top},
                 {"bottom", TAlignLayout::Bottom}, {"unten", TAlignLayout::Bottom}};
  for (const auto &K : kKanten)
    if (AAusrichtung == QLatin1String(K.Wort)) {
      SetAlign(AControl, K.Kante, QMarginsF());
      return;
    }
  if (RegelnGleich(AAusrichtung, "client")) {
    SetAlign(AControl, TAlignLayout::Client, QMarginsF(2, 2, 2, 2));
    return;
  }
  // Every docking call lays out all of the surface; a control that is free stays free untouched.
  if (Align(AControl) != TAlignLayout::None)
    SetAlign(AControl, TAlignLayout::None, AlignMargins(AControl));
}

void TfrmDetailDesign::VerankerungAnwenden(QWidget *AControl, const TERPFieldLayout &ALayout)
{
  if (!AControl)
    return;
  if (!ALayout.Parent.isEmpty()) {
    const QString A = ALayout.Verankerung.trimmed();
    // Inside a container the anchored layout places it; its margins would only shift it.
    const QMarginsF M = A.isEmpty() || RegelnGleich(A, "none") ? AlignMargins(AControl) : QMarginsF();
    if (Align(AControl) != TAlignLayout::None || M != AlignMargins(AControl))
      SetAlign(AControl, TAlignLayout::None, M);
    return;
  }
  AusrichtungAnwenden(AControl, ALayout.Verankerung);
}

TSides TfrmDetailDesign::RahmenSeitenVon(const TERPFieldLayout &ALayout)
{
  TSides Vorgabe;
  if (RegelnGleich(ALayout.ControlType, "kopfzeile"))
    Vorgabe = TSide::Bottom;
  else if (ALayout.Rahmen)
    Vorgabe = TSides(TSide::Left | TSide::Top | TSide::Right | TSide::Bottom);
  return ERPRahmenSeiten(ALayout.RahmenSeiten, Vorgabe);
}

qreal TfrmDetailDesign::LabelBreiteVorschau(const TERPFieldLayout &ALayout)
{
  if (ALayout.OhneLabel)
    return 0;
  return ALayout.LabelBreite > 0 ? qreal(ALayout.LabelBreite) + 8 : 158;
}

int TfrmDetailDesign::EingabeBreite(const TERPFieldLayout &ALayout, qreal AWidth)
{
  const qreal W = AWidth - LabelBreiteVorschau(ALayout) - ALayout.PadL - ALayout.PadR - ALayout.MarL - ALayout.MarR;
  // Hostile layouts may carry sizes that are no numbers at all.
  if (!std::isfinite(W) || W <= 0)
    return 0;
  return W >= 2e9 ? 2000000000 : int(std::lround(W));
}

bool TfrmDetailDesign::BindungPasst(const QString &AArt, const QString &AFeld) const
{
  if (RegelnGleich(AArt, "lookup")) {
    TERPBezug B;
    return ERPBezugFuer(FDef.Id, AFeld, B);
  }
  if (RegelnGleich(AArt, "date"))
    return !ERPDatumsArt(AFeld).isEmpty();
  if (RegelnGleich(AArt, "gtin"))
    return ERPIstGtinFeld(AFeld);
  if (RegelnGleich(AArt, "ustid"))
    return ERPIstUStIdFeld(AFeld);
  if (RegelnGleich(AArt, "stuecklistenart"))
    return AFeld == QLatin1String("bom_type");
  if (RegelnGleich(AArt, "belegausgabe"))
    return RegelnGleich(AFeld, "doc_output");
  if (RegelnGleich(AArt, "checkbox"))
    return ERPIstKennzeichenFeld(AFeld);
  if (RegelnGleich(AArt, "telefon"))
    return ERPIstTelefonFeld(AFeld);
  return true;
}

QString TfrmDetailDesign::LookupModulVon(const TERPFieldLayout &ALayout) const
{
  if (!ALayout.LookupModul.isEmpty())
    return ALayout.LookupModul;
  TERPBezug B;
  if (!ALayout.Feld.isEmpty() && ERPBezugFuer(FDef.Id, ALayout.Feld, B))
    return B.Modul;
  return QString();
}
