// libFuzzer target for what the mail workspace reads from the server: `Postfaecher` answers fed
// to the tree exactly as the workspace's BaumFuellen does (counters in place when the mailboxes
// are the same, else a full build that selects the filters' folder). The input is up to four
// answers separated by NUL bytes, fed one after the other into the same tree, each twice (the
// second time takes the counter-only path). Checks the promises: only usable ids, each once, counters and
// their sums within 0 ... 2^31 - 1, the pseudo mailbox first with the clamped sums, four
// folders under every mailbox whose tags decode back to it, a section only for a group with
// mailboxes, badges equal to the unread counters, and a selected folder of the filtered mailbox.
// Every part of the input is also read as the server's ticket suggestion for a mail, as the ticket
// dialog presets its new record from it: the preset fields come in their fixed order, each once,
// each with the non-empty text the suggestion holds for it, and no such text is left out.
#include <QApplication>
#include <QByteArrayList>
#include <QJsonObject>
#include <QString>
#include <QTreeWidgetItem>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "mail/uERPMailBaum.h"
#include "mail/uERPTicketVorschlag.h"
#include "mail/uMailTree.h"

namespace {

void ArbeitsplatzPruefen(bool AOk)
{
  if (!AOk)
    std::abort();
}

void ArbeitsplatzBaumPruefen(TMailTree &ABaum, const TERPMailBaumInhalt &AInhalt, const QString &ALogin)
{
  const QVector<TERPMailKonto> &k = AInhalt.Konten();
  ArbeitsplatzPruefen(!k.isEmpty() && k[0].Id.isEmpty());
  qint64 summe[5] = {0, 0, 0, 0, 0};
  bool gruppe[3] = {false, false, false};
  for (qsizetype i = 1; i < k.size(); ++i) {
    const TERPMailKonto &a = k[i];
    ArbeitsplatzPruefen(!a.Id.isEmpty() && a.Id.trimmed() == a.Id && a.Id != QLatin1String("*") && !a.Id.contains(QLatin1String("::")));
    ArbeitsplatzPruefen(AInhalt.KontoVon(a.Id) == &a);
    const int z[5] = {a.Neu, a.Ungelesen, a.Ticket, a.Ignoriert, a.Gesamt};
    for (int j = 0; j < 5; ++j) {
      ArbeitsplatzPruefen(z[j] >= 0);
      summe[j] += z[j];
    }
    ArbeitsplatzPruefen(a.Sichtbarkeit == a.Sichtbarkeit.toLower());
    gruppe[MailKontoGruppe(a, ALogin)] = true;
  }
  const int alle[5] = {k[0].Neu, k[0].Ungelesen, k[0].Ticket, k[0].Ignoriert, k[0].Gesamt};
  for (int j = 0; j < 5; ++j)
    ArbeitsplatzPruefen(alle[j] == int(std::min<qint64>(summe[j], INT_MAX)));

  const int abschnitte = 1 + int(gruppe[0]) + int(gruppe[1]) + int(gruppe[2]);
  ArbeitsplatzPruefen(ABaum.topLevelItemCount() == abschnitte + int(k.size()));
  int konten = 0;
  for (int i = 0; i < ABaum.topLevelItemCount(); ++i) {
    QTreeWidgetItem *n = ABaum.topLevelItem(i);
    QString id;
    if (!TMailTree::TryDecodeMailboxNode(TMailTree::NodeTag(n), id)) {
      ArbeitsplatzPruefen(n->childCount() == 0);
      continue;
    }
    const TERPMailKonto &a = k[konten++];
    (void)a;
    if (konten == 1)
      ArbeitsplatzPruefen(a.Id.isEmpty() && id == QLatin1String("*"));
    ArbeitsplatzPruefen(n->childCount() == 4);
    for (int j = 0; j < 4; ++j) {
      QString kid, ordner;
      ArbeitsplatzPruefen(TMailTree::TryDecodeFolderNode(TMailTree::NodeTag(n->child(j)), kid, ordner));
      ArbeitsplatzPruefen(kid == id);
    }
    const TERPMailKonto *b = AInhalt.KontoVon(id == QLatin1String("*") ? QString() : id);
    ArbeitsplatzPruefen(b != nullptr);
    ArbeitsplatzPruefen(TMailTree::UnreadBadgeCount(n->child(0)) == b->Ungelesen);
  }
  ArbeitsplatzPruefen(konten == k.size());
}

void VorschlagPruefen(const QByteArray &ATeil)
{
  static const QStringList kSchluessel = {QStringLiteral("subject"),       QStringLiteral("group_code"),  QStringLiteral("customer_number"),
                                          QStringLiteral("contact_name"),  QStringLiteral("contact_email"), QStringLiteral("source_code"),
                                          QStringLiteral("description")};
  const QJsonObject vorschlag = ERPTicketVorschlagLesen(QString::fromUtf8(ATeil));
  QStringList felder{QStringLiteral("alt")}, werte{QStringLiteral("alt"), QStringLiteral("alt")};
  ERPTicketVorbelegung(vorschlag, felder, werte);
  ArbeitsplatzPruefen(felder.size() == werte.size());
  qsizetype zuletzt = -1;
  for (qsizetype i = 0; i < felder.size(); ++i) {
    const qsizetype pos = kSchluessel.indexOf(felder[i]);
    ArbeitsplatzPruefen(pos > zuletzt);
    zuletzt = pos;
    ArbeitsplatzPruefen(!werte[i].isEmpty());
    ArbeitsplatzPruefen(vorschlag.value(felder[i]).isString() && vorschlag.value(felder[i]).toString() == werte[i]);
  }
  for (const QString &k : kSchluessel)
    if (vorschlag.value(k).isString() && !vorschlag.value(k).toString().isEmpty())
      ArbeitsplatzPruefen(felder.contains(k));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kiv_fuzz_mail_arbeitsplatz";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QByteArrayList teile = bytes.split('\0');
  for (const QByteArray &teil : teile)
    VorschlagPruefen(teil);
  const QString login = QStringLiteral("admin");
  TMailTree baum;
  TERPMailBaumInhalt inhalt(&baum);
  QString kontoFilter;
  const QString status[] = {QString(), QStringLiteral("neu"), QStringLiteral("ticket"), QStringLiteral("ignoriert")};
  for (qsizetype t = 0; t < std::min<qsizetype>(teile.size(), 4); ++t) {
    const QString antwort = QString::fromUtf8(teile[t]);
    const QString s = status[t % 4];
    for (int mal = 0; mal < 2; ++mal) {
      const QVector<TERPMailKonto> konten = MailKontenAusJson(antwort);
      const bool gleich = inhalt.ZaehlerUebernehmen(konten);
      if (mal == 1)
        ArbeitsplatzPruefen(gleich);  // the same answer twice is always counters only
      QTreeWidgetItem *gemerkt = nullptr;
      if (!gleich) {
        gemerkt = inhalt.Aufbauen(konten, login, kontoFilter, s);
        // The filters' folder exists whenever its mailbox is listed.
        ArbeitsplatzPruefen((gemerkt != nullptr) == (inhalt.KontoVon(kontoFilter) != nullptr));
        if (gemerkt) {
          QString id, ordner;
          ArbeitsplatzPruefen(TMailTree::TryDecodeFolderNode(TMailTree::NodeTag(gemerkt), id, ordner));
          ArbeitsplatzPruefen(id == (kontoFilter.isEmpty() ? QStringLiteral("*") : kontoFilter));
          ArbeitsplatzPruefen(ordner == (s.isEmpty() ? QStringLiteral("alle") : s));
        }
      }
      ArbeitsplatzBaumPruefen(baum, inhalt, login);
    }
    // The next answer is read with the last listed mailbox as the filter, as after a click.
    kontoFilter = inhalt.Konten().size() > 1 ? inhalt.Konten().last().Id : QString();
  }
  return 0;
}
