#pragma once
// What the mail workspace's mailbox tree shows: the mailboxes of the server's `Postfaecher`
// answer with their counters, read defensively, and the tree built from them (a section, the
// pseudo mailbox "Alle Postfächer", then the groups "MEINE POSTFÄCHER", "FREIGEGEBEN" and
// "TEAM", each mailbox with its four folders). Kept apart from the frame so that it can be fed
// hostile answers without a server. UI thread only (it fills a widget).
#include <QString>
#include <QVector>

class QTreeWidgetItem;
class TMailTree;

// One mailbox with its counters. The first entry of a tree's list is the pseudo mailbox of all
// mailboxes (empty id, the sums of all counters).
struct TERPMailKonto {
  QString Id;
  QString Name;
  int Neu = 0;
  int Ungelesen = 0;
  int Ticket = 0;
  int Ignoriert = 0;
  int Gesamt = 0;
  QString Besitzer;      // owner login
  QString Sichtbarkeit;  // lower case; "team" when the answer has none
  bool operator==(const TERPMailKonto &) const = default;
};

// Reads a `Postfaecher` answer. Anything but an array gives no mailboxes; elements that are not
// objects, whose id would not survive the tree's tags unchanged or came before, are left out; a
// member of the wrong type counts as missing; counters are clamped to 0 ... 2^31 - 1.
QVector<TERPMailKonto> MailKontenAusJson(const QString &AJson);
// 0: owned by ALogin (not empty, ignoring case); 1: someone else's private mailbox; 2: team.
int MailKontoGruppe(const TERPMailKonto &AKonto, const QString &ALogin);

class TERPMailBaumInhalt {
public:
  explicit TERPMailBaumInhalt(TMailTree *ABaum) : FBaum(ABaum) {}

  // When the tree has nodes and AKonten are the listed mailboxes in the same order (ids only;
  // names are not compared): takes their counters over, sums them into the pseudo mailbox,
  // renews the unread badges and answers true. Otherwise changes nothing and answers false.
  bool ZaehlerUebernehmen(const QVector<TERPMailKonto> &AKonten);
  // Clears the tree and builds it anew for AKonten, grouped for the signed-in ALogin. Answers the
  // folder node that matches the filters (AKontoId empty: the pseudo mailbox; AStatus empty:
  // "Alle E-Mails"), null when none does.
  QTreeWidgetItem *Aufbauen(const QVector<TERPMailKonto> &AKonten, const QString &ALogin, const QString &AKontoId,
                            const QString &AStatus);

  const QVector<TERPMailKonto> &Konten() const { return FKonten; }
  // The mailbox of a filter id (empty: the pseudo mailbox); null when not listed.
  const TERPMailKonto *KontoVon(const QString &AKontoId) const;
  // The "Posteingang" folder node of a mailbox id ("*" for all mailboxes); null when absent.
  QTreeWidgetItem *PosteingangKnoten(const QString &AKontoId) const;

private:
  void SummenBilden();

  TMailTree *FBaum = nullptr;
  QVector<TERPMailKonto> FKonten;
};
