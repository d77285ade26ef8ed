/*
 * Turns the server's mailbox answer into records and fills the mailbox tree from them. The parsed
 * list goes either to Aufbauen, which creates all nodes anew, or to ZaehlerUebernehmen, which just
 * renews counters and badges. Both share FKonten, whose element 0 holds the sums, so element i of
 * a parsed list belongs to FKonten[i + 1]. A caller can try ZaehlerUebernehmen first and build
 * anew when it answers false, since a refusal changes nothing.
 */
#include "mail/uERPMailBaum.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <climits>

#include "core/uERPSprache.h"
#include "mail/uMailTree.h"

namespace {

// Counters arrive as JSON numbers; anything else counts as missing, and what a 32-bit counter
// cannot hold is clamped (a broken or hostile answer must not wrap into negative badges).
int MailBaumZaehler(const QJsonObject &AObj, const char *AName)
{
  const QJsonValue v = AObj.value(QLatin1String(AName));
  if (!v.isDouble())
    return 0;
  const double d = v.toDouble();
  // Negated on purpose: every comparison with NaN is false, so d <= 0 would let NaN through to the
  // cast below.
  if (!(d > 0))  // also NaN
    return 0;
  // Has to precede the cast, because converting a double outside the int range is undefined. 3e9
  // becomes 2147483647, while 2.9 passes and is cut to 2.
  if (d >= double(INT_MAX))
    return INT_MAX;
  return int(d);
}

QString MailBaumText(const QJsonObject &AObj, const char *AName)
{
  const QJsonValue v = AObj.value(QLatin1String(AName));
  return v.isString() ? v.toString() : QString();
}

int MailBaumSumme(int A, int B)
{
  // Adds in 64 bits so that the sum cannot overflow before it is capped: 2147483647 + 5 stays
  // 2147483647.
  return int(std::min<qint64>(qint64(A) + B, INT_MAX));
}

// An id must come back unchanged from the tree's tags (they trim, and split at the first "::",
// so a colon at either end of an id moves the split), and "*" is the pseudo mailbox's id.
bool MailBaumIdBrauchbar(const QString &AId)
{
  if (AId.isEmpty() || AId == QLatin1String("*"))
    return false;
  QString konto, ordner;
  // Tests by a round trip: an id like a::b is split at its first "::" and comes back as a, so it
  // is refused.
  if (!TMailTree::TryDecodeFolderNode(TMailTree::EncodeFolderNode(AId, QStringLiteral("neu")), konto, ordner) || konto != AId ||
      ordner != QLatin1String("neu"))
    return false;
  return TMailTree::TryDecodeMailboxNode(TMailTree::EncodeMailboxNode(AId), konto) && konto == AId;
}

} // namespace

QVector<TERPMailKonto> MailKontenAusJson(const QString &AJson)
{
  QVector<TERPMailKonto> r;
  const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8());
  // Broken JSON gives a null document, which is no array either, so a parse error also ends in an
  // empty list.
  if (!doc.isArray())
    return r;
  const QJsonArray liste = doc.array();
  QSet<QString> gesehen;
  for (const QJsonValue &v : liste) {
    if (!v.isObject())
      continue;
    const QJsonObject o = v.toObject();
    TERPMailKonto k;
    k.Id = MailBaumText(o, "id");
    // A repeated id would produce the same node tags twice, and PosteingangKnoten would find the
    // first node for both.
    if (!MailBaumIdBrauchbar(k.Id) || gesehen.contains(k.Id))
      continue;
    gesehen.insert(k.Id);
    k.Name = MailBaumText(o, "name");
    k.Neu = MailBaumZaehler(o, "neu");
    k.Ungelesen = MailBaumZaehler(o, "ungelesen");
    k.Ticket = MailBaumZaehler(o, "ticket");
    k.Ignoriert = MailBaumZaehler(o, "ignoriert");
    k.Gesamt = MailBaumZaehler(o, "gesamt");
    k.Besitzer = MailBaumText(o, "ownerLogin");
    const QJsonValue sicht = o.value(QLatin1String("visibility"));
    // Lowered because MailKontoGruppe compares case-sensitively. Any word other than privat ends
    // up in the team group unless the login owns the mailbox.
    k.Sichtbarkeit = sicht.isString() ? sicht.toString().toLower() : QStringLiteral("team");
    r.push_back(k);
  }
  return r;
}

int MailKontoGruppe(const TERPMailKonto &AKonto, const QString &ALogin)
{
  // Tested before the visibility, so one's own private mailbox lands in group 0. Without the empty
  // check, a mailbox without an owner would match an empty login.
  if (!AKonto.Besitzer.isEmpty() && AKonto.Besitzer.compare(ALogin, Qt::CaseInsensitive) == 0)
    return 0;
  if (AKonto.Sichtbarkeit == QLatin1String("privat"))
    return 1;
  return 2;
}

// Needs the pseudo mailbox at index 0; Aufbauen adds it first and ZaehlerUebernehmen returns early
// on an empty list. The sums restart at 0, so repeated calls do not pile up.
void TERPMailBaumInhalt::SummenBilden()
{
  TERPMailKonto &alle = FKonten[0];
  alle.Neu = alle.Ungelesen = alle.Ticket = alle.Ignoriert = alle.Gesamt = 0;
  for (qsizetype i = 1; i < FKonten.size(); ++i) {
    const TERPMailKonto &k = FKonten[i];
    alle.Neu = MailBaumSumme(alle.Neu, k.Neu);
    alle.Ungelesen = MailBaumSumme(alle.Ungelesen, k.Ungelesen);
    alle.Ticket = MailBaumSumme(alle.Ticket, k.Ticket);
    alle.Ignoriert = MailBaumSumme(alle.Ignoriert, k.Ignoriert);
    alle.Gesamt = MailBaumSumme(alle.Gesamt, k.Gesamt);
  }
}

bool TERPMailBaumInhalt::ZaehlerUebernehmen(const QVector<TERPMailKonto> &AKonten)
{
  if (FBaum->topLevelItemCount() == 0 || FKonten.isEmpty() || AKonten.size() != FKonten.size() - 1)
    return false;
  // Compares all ids before the first write, so a mismatch at the end leaves no half-renewed
  // counters.
  for (qsizetype i = 0; i < AKonten.size(); ++i)
    if (AKonten[i].Id != FKonten[i + 1].Id)
      return false;
  for (qsizetype i = 0; i < AKonten.size(); ++i) {
    TERPMailKonto &k = FKonten[i + 1];
    k.Neu = AKonten[i].Neu;
    k.Ungelesen = AKonten[i].Ungelesen;
    k.Ticket = AKonten[i].Ticket;
    k.Ignoriert = AKonten[i].Ignoriert;
    k.Gesamt = AKonten[i].Gesamt;
  }
  SummenBilden();
  for (const TERPMailKonto &k : FKonten)
    if (QTreeWidgetItem *n = PosteingangKnoten(k.Id.isEmpty() ? QStringLiteral("*") : k.Id))
      TMailTree::RebuildUnreadBadge(n, k.Ungelesen);
  FBaum->viewport()->update();
  return true;
}

QTreeWidgetItem *TERPMailBaumInhalt::Aufbauen(const QVector<TERPMailKonto> &AKonten, const QString &ALogin,
                                              const QString &AKontoId, const QString &AStatus)
{
  // Deletes the nodes, so node pointers handed out earlier are invalid from here on.
  FBaum->clear();
  FKonten.clear();
  TERPMailKonto alle;
  alle.Name = ERPText(QStringLiteral("Alle Postfächer"));
  alle.Sichtbarkeit = QStringLiteral("team");
  FKonten.push_back(alle);
  FKonten += AKonten;
  // Must run before the nodes are added, because the pseudo mailbox's inbox takes its unread count
  // from these sums.
  SummenBilden();

  QTreeWidgetItem *gemerkt = nullptr;
  const auto ordnerHinzufuegen = [&](QTreeWidgetItem *AKonto, const QString &ATagId, bool APasst, int AUngelesen) {
    struct TOrdner {
      const char *Id;
      QString Caption;
      const char *Status;
    };
    // Id goes into the node tag and Status is compared with the filter. They differ for the last
    // folder, which has the tag id alle but matches an empty status.
    const TOrdner ordner[] = {{"neu", ERPText(QStringLiteral("Posteingang")), "neu"},
                              {"ticket", ERPText(QStringLiteral("Tickets")), "ticket"},
                              {"ignoriert", ERPText(QStringLiteral("Ignoriert")), "ignoriert"},
                              {"alle", ERPText(QStringLiteral("Alle E-Mails")), ""}};
    for (const TOrdner &o : ordner) {
      const bool posteingang = qstrcmp(o.Id, "neu") == 0;
      QTreeWidgetItem *n = FBaum->AddFolderNode(AKonto, ATagId, QLatin1String(o.Id), o.Caption, posteingang ? AUngelesen : 0, false);
      if (APasst && AStatus == QLatin1String(o.Status))
        gemerkt = n;
    }
    AKonto->setExpanded(true);
  };

  FBaum->AddSectionNode(ERPText(QStringLiteral("POSTFAECHER")), QStringLiteral("sektion:postfaecher"));
  ordnerHinzufuegen(FBaum->AddMailboxNode(QStringLiteral("*"), FKonten[0].Name), QStringLiteral("*"), AKontoId.isEmpty(),
                    FKonten[0].Ungelesen);
  const QString gruppen[] = {ERPText(QStringLiteral("MEINE POSTFÄCHER")), ERPText(QStringLiteral("FREIGEGEBEN")),
                             ERPText(QStringLiteral("TEAM"))};
  // One pass per group keeps the answer's order within it. The heading is added at the first
  // member, so an empty group shows none. The numbers must match MailKontoGruppe and the order of
  // gruppen.
  for (int g = 0; g < 3; ++g) {
    bool ueberschrift = false;
    for (const TERPMailKonto &k : AKonten) {
      if (MailKontoGruppe(k, ALogin) != g)
        continue;
      if (!ueberschrift) {
        FBaum->AddSectionNode(gruppen[g], QStringLiteral("sektion:") + QString::number(g));
        ueberschrift = true;
      }
      ordnerHinzufuegen(FBaum->AddMailboxNode(k.Id, k.Name), k.Id, k.Id == AKontoId, k.Ungelesen);
    }
  }
  return gemerkt;
}

// The pointer leads into FKonten and is invalid after the next Aufbauen.
const TERPMailKonto *TERPMailBaumInhalt::KontoVon(const QString &AKontoId) const
{
  for (const TERPMailKonto &k : FKonten)
    if (k.Id == AKontoId)
      return &k;
  return nullptr;
}

QTreeWidgetItem *TERPMailBaumInhalt::PosteingangKnoten(const QString &AKontoId) const
{
  const QString tag = TMailTree::EncodeFolderNode(AKontoId, QStringLiteral("neu"));
  for (QTreeWidgetItemIterator it(FBaum); *it; ++it)
    if (TMailTree::NodeTag(*it) == tag)
      return *it;
  return nullptr;
}
