// The mail view composite behind the binding's view interface.
#include <QPointer>

#include "controls/kivERP.MailView.h"
#include "html/viewer/uHtmlViewer.h"
#include "mail/uERPMailBindung.h"

using namespace kivMail;

namespace {

// The binding and the view use separate row types, so each field is copied by name. A field added
// to both types also has to be added here and in Items(), which goes the opposite way; otherwise
// it is lost without a compile error.
TKivERPMailItems MailItemsAus(const std::vector<TERPMailZeile> &AZeilen)
{
  TKivERPMailItems r;
  r.reserve(AZeilen.size());
  for (const TERPMailZeile &z : AZeilen) {
    TKivERPMailItem i;
    i.Id = z.Id;
    i.Von = z.Von;
    i.Betreff = z.Betreff;
    i.Vorschau = z.Vorschau;
    i.EmpfangenUtc = z.EmpfangenUtc;
    i.HatAnhaenge = z.HatAnhaenge;
    i.Ungelesen = z.Ungelesen;
    i.VonAdresse = z.VonAdresse;
    i.GroesseBytes = z.GroesseBytes;
    i.PartnerZeigen = z.PartnerZeigen;
    i.PartnerTyp = z.PartnerTyp;
    i.PartnerNummer = z.PartnerNummer;
    i.PartnerName = z.PartnerName;
    r.push_back(std::move(i));
  }
  return r;
}

// Gives the binding its own copy in its own type, so the attachment can be kept after the event
// has returned.
TERPMailAnhang AnhangAus(const TMailAttachmentStripItem &A)
{
  TERPMailAnhang r;
  r.Id = A.Id;
  r.FileName = A.FileName;
  r.ContentType = A.ContentType;
  r.SizeBytes = A.SizeBytes;
  r.IsInline = A.IsInline;
  return r;
}

// Adapter between the binding and the view: calls go down to the view, and the view's events come
// up through the callbacks inherited from the interface. It does not own the view, and either of
// the two may be destroyed first.
class TERPMailViewAnsicht final : public IERPMailAnsicht {
public:
  explicit TERPMailViewAnsicht(TKivERPMailView *AView) : FView(AView), FObjekt(AView)
  {
    // The lambda captures this, so the adapter has to take its handlers back before it dies. The
    // inner OnSelect is the adapter's own callback, not the view's, and is tested at the time of
    // the event, so the binding may set or replace it after construction. The other handlers work
    // the same way. Each assignment replaces a handler the view had before.
    FView->OnSelect = [this](QObject *, const QString &AId) {
      if (OnSelect)
        OnSelect(AId);
    };
    FView->OnLoadMore = [this](QObject *) {
      if (OnLoadMore)
        OnLoadMore();
    };
    FView->OnOpenAttachment = [this](QObject *, const TMailAttachmentStripItem &A) {
      if (OnOpenAttachment)
        OnOpenAttachment(AnhangAus(A));
    };
    FView->OnLoadImages = [this](QObject *) {
      if (OnLoadImages)
        OnLoadImages();
    };
    FView->OnVertrauen = [this](QObject *, const QString &AArt, const QString &AWert) {
      if (OnVertrauen)
        OnVertrauen(AArt, AWert);
    };
    FView->OnBilderEinstellungen = [this](QObject *) {
      if (OnBilderEinstellungen)
        OnBilderEinstellungen();
    };
    FView->OnImBrowser = [this](QObject *) {
      if (OnImBrowser)
        OnImBrowser();
    };
    FView->OnLinkClick = [this](QObject *, const QString &AHref) {
      if (OnLinkClick)
        OnLinkClick(AHref);
    };
    FView->OnSortChanged = [this](QObject *, TMailSortField AFeld, bool AAbsteigend) {
      if (OnSortChanged)
        OnSortChanged(AFeld, AAbsteigend);
    };
    FView->OnItemContextMenu = [this](QObject *, const QString &AId, QPointF APos) {
      if (OnItemContextMenu)
        OnItemContextMenu(AId, APos);
    };
    FView->OnPartner = [this](QObject *, const QString &AId, bool AMenu, QPointF APos) {
      if (OnPartner)
        OnPartner(AId, AMenu, APos);
    };
  }
  // Distinguishes a view that is gone, one in its destruction and one that still lives. During the
  // destructor of QWidget the object is no longer a TKivERPMailView, so the dynamic_cast gives
  // null even if the pointer is still set. The view is touched only in the last case.
  ~TERPMailViewAnsicht() override
  {
    // A binding owned by its view goes with it: QWidget's destructor deletes the children after
    // the view's own part, with these handlers, is gone already. Then there is nothing to clear.
    if (!FObjekt || !dynamic_cast<TKivERPMailView *>(FObjekt.data()))
      return;
    // Takes back all the handlers set in the constructor, since each holds this and would call
    // into a destroyed adapter. An event hooked up there needs its line here too.
    FView->OnSelect = nullptr;
    FView->OnLoadMore = nullptr;
    FView->OnOpenAttachment = nullptr;
    FView->OnLoadImages = nullptr;
    FView->OnVertrauen = nullptr;
    FView->OnBilderEinstellungen = nullptr;
    FView->OnImBrowser = nullptr;
    FView->OnLinkClick = nullptr;
    FView->OnSortChanged = nullptr;
    FView->OnItemContextMenu = nullptr;
    FView->OnPartner = nullptr;
  }

  QWidget *MenuEltern() override { return FView; }
  void Clear() override { FView->Clear(); }
  // Converts the page into a temporary list of view items; the binding's rows are left unchanged.
  void SetItems(const std::vector<TERPMailZeile> &A, bool AMehr) override { FView->SetItems(MailItemsAus(A), AMehr); }
  void AppendItems(const std::vector<TERPMailZeile> &A, bool AMehr) override { FView->AppendItems(MailItemsAus(A), AMehr); }
  void LoadMoreDone(bool AMehr) override { FView->LoadMoreDone(AMehr); }
  bool SelectId(const QString &AId) override { return FView->SelectId(AId); }
  bool SelectFirst() override { return FView->SelectFirst(); }
  void ListeAuswahlLoeschen() override { FView->ListeAuswahlLoeschen(); }
  void SetUnread(const QString &AId, bool AU) override { FView->SetUnread(AId, AU); }
  bool UngelesenVon(const QString &AId) override { return FView->UngelesenVon(AId); }
  void UpdateVorschau(const QString &AId, const QString &AV) override { FView->UpdateVorschau(AId, AV); }
  QString VorschauVon(const QString &AId) override { return FView->VorschauVon(AId); }
  bool RemoveId(const QString &AId) override { return FView->RemoveId(AId); }
  void SetInfo(const QString &AInfo) override { FView->SetInfo(AInfo); }
  bool PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName) override
  {
    return FView->PartnerVon(AId, ATyp, ANummer, AName);
  }
  void UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer, const QString &AName,
                     const QString &AArt) override
  {
    FView->UpdatePartner(AId, ATyp, ANummer, AName, AArt);
  }
  TERPMailKopf KopfDaten() override
  {
    const TKivERPMailKopf &k = FView->KopfDaten();
    // Filled by position, so the order has to match the members of TERPMailKopf. Neighbouring
    // texts such as Von and An could be swapped without a compile error. The result is a copy and
    // does not change when the view shows another message.
    return {k.Id,         k.Betreff,    k.Von,           k.An,          k.Cc,         k.Datum, k.Info,
            k.VonAdresse, k.PartnerChip, k.PartnerTyp, k.PartnerNummer, k.PartnerName, k.PartnerArt};
  }
  int Count() override { return FView->Count(); }
  // Builds a new vector with copies of all rows on each call, so call it once before a loop and
  // use Count() when just the number is needed. Changing the result does not change the list.
  std::vector<TERPMailZeile> Items() override
  {
    std::vector<TERPMailZeile> r;
    r.reserve(FView->Items().size());
    for (const TKivERPMailItem &i : FView->Items()) {
      TERPMailZeile z;
      z.Id = i.Id;
      z.Von = i.Von;
      z.Betreff = i.Betreff;
      z.Vorschau = i.Vorschau;
      z.EmpfangenUtc = i.EmpfangenUtc;
      z.HatAnhaenge = i.HatAnhaenge;
      z.Ungelesen = i.Ungelesen;
      z.VonAdresse = i.VonAdresse;
      z.GroesseBytes = i.GroesseBytes;
      z.PartnerZeigen = i.PartnerZeigen;
      z.PartnerTyp = i.PartnerTyp;
      z.PartnerNummer = i.PartnerNummer;
      z.PartnerName = i.PartnerName;
      r.push_back(std::move(z));
    }
    return r;
  }
  QString SelectedId() override { return FView->SelectedId(); }
  qreal ListeScrollPos() override { return FView->ListeScrollPos(); }
  void SetListeScrollPos(qreal APos) override { FView->SetListeScrollPos(APos); }
  void ShowLoading(const QString &AText) override { FView->ShowLoading(AText); }
  void ShowEmpty(const QString &AText) override { FView->ShowEmpty(AText); }
  void ShowMessage(const TERPMailKopf &AKopf, const std::vector<TERPMailAnhang> &AAnhaenge,
                   const kivHtml::THtmlPreparedDocument &ADoc, bool AExterneBilder) override
  {
    // The reverse of KopfDaten, assigned by name here, so the member order of the two header types
    // does not matter. A new header field has to be added in both places.
    TKivERPMailKopf k;
    k.Id = AKopf.Id;
    k.Betreff = AKopf.Betreff;
    k.Von = AKopf.Von;
    k.An = AKopf.An;
    k.Cc = AKopf.Cc;
    k.Datum = AKopf.Datum;
    k.Info = AKopf.Info;
    k.VonAdresse = AKopf.VonAdresse;
    k.PartnerChip = AKopf.PartnerChip;
    k.PartnerTyp = AKopf.PartnerTyp;
    k.PartnerNummer = AKopf.PartnerNummer;
    k.PartnerName = AKopf.PartnerName;
    k.PartnerArt = AKopf.PartnerArt;
    TMailAttachmentStripItems a;
    a.reserve(AAnhaenge.size());
    for (const TERPMailAnhang &x : AAnhaenge)
      a.push_back({x.Id, x.FileName, x.ContentType, x.SizeBytes, x.IsInline});
    FView->ShowMessage(k, a, ADoc, AExterneBilder);
  }
  void SetImagesLoading(bool A) override { FView->SetImagesLoading(A); }
  float ViewerBreite() override { return float(FView->ViewerBreite()); }
  float SzenenBreite() override
  {
    // The 0 can be told from a real width, because the calculation below never gives less than
    // 120.
    if (!FView || !FView->Viewer())
      return 0;
    // The viewer's document width is its own width less the viewport's padding (at least 120); a
    // hidden viewer will have the width ViewerBreite names once the message shows it.
    const kivHtml::THtmlViewerPadding p = FView->Viewer()->Viewport()->Padding();
    // A viewer 800 wide with a padding of 16 on each side gives 768. With a width of 130 the
    // difference is 98, so the lower limit of 120 applies. The limit is written as a float because
    // std::max needs both arguments to have the same type.
    return std::max(float(FView->ViewerBreite()) - p.Left - p.Right, 120.0f);
  }

private:
  // The view may go first (its owner frees it); then nothing is forwarded to it.
  QPointer<TKivERPMailView> FView;
  // The same object seen as a QObject, so a view in its destruction is asked without a cast.
  QPointer<QObject> FObjekt;
};

} // namespace

// The caller owns the adapter but not the view. Use one adapter per view: a second one would
// replace the handlers of the first, and destroying either of them clears the handlers for both.
std::unique_ptr<IERPMailAnsicht> ERPMailAnsichtFuer(TKivERPMailView *AView)
{
  return std::make_unique<TERPMailViewAnsicht>(AView);
}
