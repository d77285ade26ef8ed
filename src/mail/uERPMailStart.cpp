#include "mail/uERPMailStart.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.MailView.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailEinstellungenDialog.h"
#include "mail/uERPMailFrame.h"
#include "mail/uERPTicketDialog.h"
#include "shell/uERPNachbarDienste.h"

namespace {

const QString kMailStartBindungName = QStringLiteral("ERPMailBindung");

// A mask's mail view that is bound again (another record in the same mask) keeps one binding.
TERPMailBindung *MailStartBindungVon(TKivERPMailView *AView)
{
  for (QObject *c : AView->children())
    if (c->objectName() == kMailStartBindungName)
      if (auto *b = dynamic_cast<TERPMailBindung *>(c))
        return b;
  return nullptr;
}

} // namespace

void InitializeMail()
{
  ERPMailArbeitsplatzErzeugen = [](QWidget *AOwner) -> TERPMailArbeitsplatz * { return new TFrameERPMail(AOwner); };
  ERPMailBindungLaden = [](TKivERPMailView *AView, const QString &ATicketId) {
    if (!AView)
      return;
    TERPMailBindung *b = MailStartBindungVon(AView);
    if (!b) {
      b = new TERPMailBindung(AView, AView);
      b->setObjectName(kMailStartBindungName);
    }
    b->SetTicketId(ATicketId);
    b->Laden();
  };
  ERPMailAbrufenJetzt = [](const QString &AKontoId) { return ERPMailService()->AbrufenJetzt(AKontoId); };
  ERPTicketAusMail = [](const QString &AMailId, const QString &AGruppe) {
    return ERPMailService()->TicketAusMail(AMailId, AGruppe);
  };
  ERPMailEinstellungenHakenSetzen();
  ERPMailDialogeHakenSetzen();
}
