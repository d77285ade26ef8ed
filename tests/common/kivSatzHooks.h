// The hooks the workspace fills at program start, for tests of their readers. THookSicherung
// saves every hook a test may replace (the workspace's data hooks, the record dialog, the mask's
// own hooks, the message hooks and the online VAT-id check) and puts them back when it goes; a test that installs fakes
// holds one. TSatzHooks installs the real ones on top, through the workspace's initialization:
// child rows, lookups, single records, settings and designs over the real data source, writes
// that raise with the server's reason; with MitDatensatzDialog also the real record dialog.
#pragma once

#include <functional>
#include <vector>

#include "connection/uERPUStIdHook.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Bilder.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "mask/kivERP.VerlaufChat.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSuchDialog.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPModulFrame.Hooks.h"

namespace kivTest {

class THookSicherung {
public:
  THookSicherung()
  {
    // The workspace's hooks, in the order its initialization fills them.
    Sichern(LayoutServerLader, LayoutServerSpeicherer, ERPRechtPruefer, ERPSchluesselUebersetzer, ERPLookupLader,
            ERPKontextLookupLader, ERPLookupDialogOeffner, ERPGridDatenLader, ERPDatensatzAnleger, ERPDatensatzLoescher,
            ERPDatensatzEinfueger, ERPDatensatzAktualisierer, ERPGridDialogOeffner, ERPDatensatzLader,
            ERPDetailSpaltenAuswahl, ERPDetailEinstellungLesen, ERPDetailEinstellungSchreiben, ERPDetailDarfDesignen,
            ERPDetailTabellenLader, ERPListenPunktFarbe);
    Sichern(ERPDatensatzDialogOeffner, ERPDetailStuecklisteLader, ERPDetailMailAnzeigen, ERPDetailMailAnsichtBinden,
            ERPVerlaufGlyphLader, ERPBilderDateiWaehler, ERPSuchDialogGeoeffnet);
    Sichern(ERPDialogProtokoll, ERPMeldungAnzeiger, ERPFrageSteller, ERPUStIdOnlinePruefer);
  }
  ~THookSicherung()
  {
    for (auto it = FZurueck.rbegin(); it != FZurueck.rend(); ++it)
      (*it)();
  }
  THookSicherung(const THookSicherung &) = delete;
  THookSicherung &operator=(const THookSicherung &) = delete;

private:
  template <class... H>
  void Sichern(H &...AHooks)
  {
    (FZurueck.push_back([&AHooks, alt = AHooks]() { AHooks = alt; }), ...);
  }
  std::vector<std::function<void()>> FZurueck;
};

enum TDatensatzDialog { OhneDatensatzDialog, MitDatensatzDialog };

class TSatzHooks : public THookSicherung {
public:
  explicit TSatzHooks(TDatensatzDialog ADialog = OhneDatensatzDialog)
  {
    InitializeUERPModulFrame();
    if (ADialog == MitDatensatzDialog)
      InitializeUERPDatensatzDialog();
  }
};

} // namespace kivTest
