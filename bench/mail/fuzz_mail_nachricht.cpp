// libFuzzer target for what the mail binding reads from the server and from mails: the compact
// mail JSON to header and parts, list pages, the settings answer, the cid: rewrite, the
// external-address collector, the type and extension rules, the reduction of attachment names,
// the picture upload array and the browser copy. Checks their promises:
//  - a compact mail built from the input with every field of a chosen JSON type reads back
//    field by field (a wrong type counts as missing, the defaults of isRead and deletable hold,
//    numbers stay within 0 ... 2^53), and every inline part's file lies inside its folder;
//  - a reduced name is a plain file name of at most 200 bytes that stays inside its folder and
//    reduces to itself again; an extension is ASCII letters and digits; a picture type is one of
//    the known ones;
//  - collected addresses are http(s), at most 40, distinct, taken from the text and free of quotes,
//    blanks, '<', '>' and control characters;
//  - the cid: rewrite changes nothing without files, puts in only the given existing files and
//    reports a use exactly when it changed the text;
//  - the upload array is ASCII JSON that reads back to what was put in;
//  - the browser copy's policy element comes before everything the mail wrote.
// Text mode (first byte even): the input is the text for every rule. Built mode (odd): the input
// drives a compact mail object through FuzzedDataProvider, then the same text rules run on its
// HTML body.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "mail/uERPMailBindung.Teile.h"

using namespace kivMail;

namespace {

void Pruefen(bool AOk, const char *AWas)
{
  if (!AOk) {
    std::fprintf(stderr, "verletzt: %s\n", AWas);
    std::abort();
  }
}
#define PRUEFEN(x) Pruefen((x), #x)

const QTemporaryDir &Ordner()
{
  static QTemporaryDir d;
  static const bool einmal = [] {
    for (const char *n : {"a.png", "b.gif"}) {
      QFile f(d.path() + QLatin1Char('/') + QLatin1String(n));
      f.open(QIODevice::WriteOnly);
      f.write("x");
    }
    return true;
  }();
  (void)einmal;
  return d;
}

QString Text(FuzzedDataProvider &AP, size_t AMax)
{
  const std::string s = AP.ConsumeRandomLengthString(AMax);
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A JSON value of a kind the input chooses; AText is the text it carries when it is a string.
QJsonValue Wert(FuzzedDataProvider &AP, QString &AText, const QStringList &AVorschlaege = {})
{
  AText.clear();
  switch (AP.ConsumeIntegralInRange<int>(0, 6)) {
  case 0:
    return QJsonValue(QJsonValue::Undefined);  // absent
  case 1:
    AText = (!AVorschlaege.isEmpty() && AP.ConsumeBool())
                ? AVorschlaege[AP.ConsumeIntegralInRange<int>(0, int(AVorschlaege.size()) - 1)]
                : Text(AP, 64);
    return AText;
  case 2: {
    static const double zahlen[] = {0, 1, -1, 2.5, 5e9, 9.007199254740993e15, 1e19, 1e300, -1e300};
    return AP.ConsumeBool() ? zahlen[AP.ConsumeIntegralInRange<int>(0, 8)] : double(AP.ConsumeIntegral<int32_t>());
  }
  case 3:
    return AP.ConsumeBool();
  case 4:
    return QJsonValue(QJsonValue::Null);
  case 5:
    return QJsonArray{Text(AP, 8)};
  default:
    return QJsonObject{{QStringLiteral("x"), Text(AP, 8)}};
  }
}

int64_t ZahlErwartet(const QJsonValue &AV)
{
  if (!AV.isDouble())
    return 0;
  const double d = AV.toDouble();
  if (!(d > 0))
    return 0;
  return d >= 9007199254740992.0 ? int64_t(9007199254740992) : int64_t(d);
}

bool BoolErwartet(const QJsonValue &AV, bool ADefault) { return AV.isBool() ? AV.toBool() : ADefault; }

void NamenPruefen(const QString &AName)
{
  const QString n = AnhangNameKuerzen(AName);
  PRUEFEN(!n.isEmpty() && n.toUtf8().size() <= 200);
  PRUEFEN(!n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')) && n != QLatin1String("..") && n != QLatin1String("."));
  for (QChar c : n)
    PRUEFEN(c.unicode() >= 0x20 && c.unicode() != 0x7f);
  PRUEFEN(AnhangNameKuerzen(n) == n);
  PRUEFEN(PfadImOrdner(Ordner().path() + QLatin1Char('/') + n, Ordner().path()));
}

void EndungPruefen(const QString &ATyp)
{
  const QString e = DateiEndungFuerTyp(ATyp);
  PRUEFEN(!e.isEmpty() && e.size() <= 10);
  for (QChar c : e)
    PRUEFEN(c.unicode() < 0x80 && c.isLetterOrNumber());
}

// The rules that take any text: names, extensions, picture types, addresses, the cid: rewrite,
// the upload array and the browser copy.
void TextRegelnPruefen(const QString &AText, const QByteArray &ABytes)
{
  NamenPruefen(AText);
  EndungPruefen(AText);

  static const QSet<QString> typen{QString(), QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp"), QStringLiteral("image/bmp"), QStringLiteral("image/svg+xml")};
  PRUEFEN(typen.contains(BildTypErkennen(ABytes)));

  const QStringList urls = ExterneBildAdressen(AText);
  PRUEFEN(urls.size() <= KMailBildMaxAdressen);
  QSet<QString> gesehen;
  for (const QString &u : urls) {
    PRUEFEN(u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    PRUEFEN(AText.contains(u));
    for (QChar c : u)
      PRUEFEN(c.unicode() > 0x20 && c.unicode() != 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\'') &&
              c != QLatin1Char('<') && c != QLatin1Char('>'));
    PRUEFEN(!gesehen.contains(u.toLower()));
    gesehen.insert(u.toLower());
  }
  (void)HtmlEntitaetenDekodieren(AText);
  (void)HatExterneBilder(AText);

  // The rewrite with parts whose files are all missing changes nothing.
  const QString pfadA = Ordner().path() + QStringLiteral("/a.png"), pfadB = Ordner().path() + QStringLiteral("/b.gif");
  const QString pfadFehlt = Ordner().path() + QStringLiteral("/fehlt.png");
  QVector<bool> benutzt;
  PRUEFEN(CidVerweiseErsetzen(AText, {QStringLiteral("a"), QString()}, {pfadFehlt, QString()}, {QString(), QString()}, benutzt) == AText);
  PRUEFEN(benutzt.size() == 2 && !benutzt[0] && !benutzt[1]);
  // With two existing files and a missing one: a use is reported exactly when the text changed;
  // each replaced reference loses its "cid:", and the missing file is never put in.
  const QString r = CidVerweiseErsetzen(AText, {QStringLiteral("a.png"), QString(), QStringLiteral("fehlt")}, {pfadA, pfadB, pfadFehlt},
                                        {QString(), QString(), QString()}, benutzt);
  PRUEFEN(benutzt.size() == 3 && !benutzt[2]);
  PRUEFEN((benutzt[0] || benutzt[1]) == (r != AText));
  const QString ua = QUrl::fromLocalFile(pfadA).toString(QUrl::FullyEncoded);
  const QString ub = QUrl::fromLocalFile(pfadB).toString(QUrl::FullyEncoded);
  const QString uf = QUrl::fromLocalFile(pfadFehlt).toString(QUrl::FullyEncoded);
  const qsizetype cidVorher = AText.count(QLatin1String("cid:"), Qt::CaseInsensitive);
  const qsizetype cidNachher = r.count(QLatin1String("cid:"), Qt::CaseInsensitive);
  PRUEFEN(cidNachher + int(benutzt[0]) + int(benutzt[1]) <= cidVorher);
  PRUEFEN(r.count(uf) <= AText.count(uf));
  PRUEFEN(!benutzt[0] || r.contains(ua));
  PRUEFEN(!benutzt[1] || r.contains(ub));

  // The upload array: pure ASCII JSON that reads back to the url, type and bytes put in.
  const QString j = BilderJson({{AText, AText.left(40), ABytes}});
  for (QChar c : j)
    PRUEFEN(c.unicode() >= 0x20 && c.unicode() < 0x80);
  const QJsonDocument jd = QJsonDocument::fromJson(j.toUtf8());
  PRUEFEN(jd.isArray() && jd.array().size() == 1);
  const QJsonObject jo = jd.array().at(0).toObject();
  PRUEFEN(jo.value(QLatin1String("url")).toString() == AText);
  PRUEFEN(jo.value(QLatin1String("contentType")).toString() == AText.left(40));
  PRUEFEN(QByteArray::fromBase64(jo.value(QLatin1String("contentBase64")).toString().toLatin1()) == ABytes);

  // The browser copy: the policy element before anything of the mail (after a leading doctype).
  const QString kopie = BrowserKopieHtml(AText);
  const qsizetype csp = kopie.indexOf(QLatin1String("<meta http-equiv=\"Content-Security-Policy\""));
  PRUEFEN(csp >= 0);
  const QString davor = kopie.left(csp);
  const bool eingepackt = davor.startsWith(QLatin1String("<!doctype html><html><head><meta charset=\"utf-8\">"));
  const bool doctype = davor.trimmed().isEmpty() ||
                       (davor.trimmed().startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive) && davor.count(QLatin1Char('>')) == 1 &&
                        davor.endsWith(QLatin1Char('>')));
  PRUEFEN(eingepackt || doctype);
  PRUEFEN(eingepackt || kopie.left(csp) + kopie.mid(csp + kopie.mid(csp).indexOf(QLatin1Char('>')) + 1) == AText);
}

// Built mode: a compact mail object from the input, read back field by field.
void KompaktAufbauenUndPruefen(FuzzedDataProvider &AP)
{
  static const char *texte[] = {"id",         "ticketId",  "ticketNumber", "subject",       "fromName",      "fromAddress",
                                "to",         "cc",        "accountName",  "partnerType",   "partnerNumber", "partnerName",
                                "contactNumber", "bodyText", "bodyHtml",   "receivedAt",    "sentAt",        "status"};
  static const QStringList status{QStringLiteral("neu"), QStringLiteral("ticket"), QStringLiteral("ignoriert")};
  static const QStringList zeiten{QStringLiteral("2026-12-01T08:00:00Z"), QStringLiteral("2026-12-01T08:00:00+02:00"),
                                  QStringLiteral("kaputt"), QString()};
  QJsonObject o;
  QHash<QString, QString> text;
  QHash<QString, QJsonValue> wert;
  for (const char *k : texte) {
    const QString key = QLatin1String(k);
    const QStringList &vorschlag = key == QLatin1String("status") ? status
                                   : (key == QLatin1String("receivedAt") || key == QLatin1String("sentAt")) ? zeiten
                                                                                                              : QStringList();
    QString t;
    const QJsonValue v = Wert(AP, t, vorschlag);
    if (!v.isUndefined())
      o.insert(key, v);
    text.insert(key, t);
  }
  for (const char *k : {"isRead", "autoImages", "deletable"}) {
    QString t;
    const QJsonValue v = Wert(AP, t);
    if (!v.isUndefined())
      o.insert(QLatin1String(k), v);
    wert.insert(QLatin1String(k), v);
  }
  QJsonArray anhaenge;
  struct TTeil {
    QString Id, Name, Typ;
    QJsonValue Groesse, Inline;
    bool Objekt = true;
  };
  std::vector<TTeil> teile;
  const int n = AP.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < n; ++i) {
    TTeil t;
    if (AP.ConsumeIntegralInRange<int>(0, 7) == 0) {
      t.Objekt = false;
      anhaenge.append(Text(AP, 8));
    } else {
      QJsonObject a;
      QString s;
      QJsonValue v = Wert(AP, t.Id, {QStringLiteral("p1"), QStringLiteral("../x"), QString(65, QLatin1Char('a'))});
      if (!v.isUndefined())
        a.insert(QStringLiteral("id"), v);
      v = Wert(AP, t.Name);
      if (!v.isUndefined())
        a.insert(QStringLiteral("fileName"), v);
      v = Wert(AP, t.Typ, {QStringLiteral("image/png"), QStringLiteral("image/svg+xml"), QStringLiteral("IMAGE/JPEG; x=y")});
      if (!v.isUndefined())
        a.insert(QStringLiteral("contentType"), v);
      t.Groesse = Wert(AP, s);
      if (!t.Groesse.isUndefined())
        a.insert(QStringLiteral("size"), t.Groesse);
      t.Inline = Wert(AP, s);
      if (!t.Inline.isUndefined())
        a.insert(QStringLiteral("isInline"), t.Inline);
      anhaenge.append(a);
    }
    teile.push_back(t);
  }
  const bool alsListe = AP.ConsumeBool();
  if (alsListe)
    o.insert(QStringLiteral("attachments"), anhaenge);
  else if (AP.ConsumeBool())
    o.insert(QStringLiteral("attachments"), Text(AP, 8));

  TERPMailKompakt m;
  PRUEFEN(MailKompaktParsen(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), m));
  PRUEFEN(m.Id == text["id"] && m.TicketId == text["ticketId"] && m.TicketNumber == text["ticketNumber"]);
  PRUEFEN(m.Status == text["status"] && m.Subject == text["subject"] && m.FromName == text["fromName"]);
  PRUEFEN(m.FromAddress == text["fromAddress"] && m.To == text["to"] && m.Cc == text["cc"]);
  PRUEFEN(m.AccountName == text["accountName"] && m.PartnerType == text["partnerType"]);
  PRUEFEN(m.PartnerNumber == text["partnerNumber"] && m.PartnerName == text["partnerName"]);
  PRUEFEN(m.ContactNumber == text["contactNumber"] && m.BodyText == text["bodyText"] && m.BodyHtml == text["bodyHtml"]);
  PRUEFEN(m.ReceivedUtc == IsoNachUtc(text["receivedAt"]) && m.SentUtc == IsoNachUtc(text["sentAt"]));
  PRUEFEN(m.HatGesendet == !text["sentAt"].isEmpty());
  PRUEFEN(m.IsRead == BoolErwartet(wert["isRead"], text["status"] != QLatin1String("neu")));
  PRUEFEN(m.AutoImages == BoolErwartet(wert["autoImages"], false));
  PRUEFEN(m.Deletable == BoolErwartet(wert["deletable"], text["partnerNumber"].isEmpty() && text["ticketId"].isEmpty()));
  PRUEFEN(m.Anhaenge.size() == (alsListe ? teile.size() : 0));
  const QString ordner = Ordner().path();
  for (size_t i = 0; i < m.Anhaenge.size(); ++i) {
    const TERPMailAnhang &a = m.Anhaenge[i];
    const TTeil &t = teile[i];
    PRUEFEN(a.Id == (t.Objekt ? t.Id : QString()) && a.FileName == (t.Objekt ? t.Name : QString()));
    PRUEFEN(a.ContentType == (t.Objekt ? t.Typ : QString()));
    PRUEFEN(a.SizeBytes == (t.Objekt ? ZahlErwartet(t.Groesse) : 0));
    PRUEFEN(a.IsInline == (t.Objekt && BoolErwartet(t.Inline, false)));
    NamenPruefen(a.FileName);
    EndungPruefen(a.ContentType);
    // The inline part's file as the message job names it.
    if (MailIdGueltig(a.Id)) {
      const QString pfad = ordner + QLatin1Char('/') + a.Id + QLatin1Char('.') + DateiEndungFuerTyp(a.ContentType);
      PRUEFEN(PfadImOrdner(pfad, ordner) && QFileInfo(pfad).fileName() == pfad.mid(ordner.size() + 1));
    } else {
      static const QRegularExpression fremd(QStringLiteral("[^A-Za-z0-9_-]"));
      PRUEFEN(a.Id.isEmpty() || a.Id.size() > 64 || a.Id.contains(fremd));
    }
  }
  // The same object as one row of a list page.
  const auto zeilen = MailSeiteLesen(QString::fromUtf8(QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Compact)), true);
  PRUEFEN(zeilen.size() == 1 && zeilen[0].Id == m.Id && zeilen[0].EmpfangenUtc == m.ReceivedUtc);
  PRUEFEN(!zeilen[0].HatAnhaenge);  // an array or a text is no count
  PRUEFEN(zeilen[0].Ungelesen == !m.IsRead);
  TextRegelnPruefen(m.BodyHtml, m.BodyHtml.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  if (ASize > 0 && (AData[0] & 1)) {
    FuzzedDataProvider p(AData + 1, ASize - 1);
    KompaktAufbauenUndPruefen(p);
    return 0;
  }
  const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QString text = QString::fromUtf8(bytes);

  TERPMailKompakt m;
  if (MailKompaktParsen(text, m))
    for (const TERPMailAnhang &a : m.Anhaenge) {
      NamenPruefen(a.FileName);
      EndungPruefen(a.ContentType);
    }
  const QJsonDocument d = QJsonDocument::fromJson(text.toUtf8());
  const auto zeilen = MailSeiteLesen(text, true);
  PRUEFEN(zeilen.size() == size_t(d.isArray() ? d.array().size() : 0));
  const int s = MailLesenNachSekundenLesen(text);
  PRUEFEN(s >= 0 && s <= 3600);
  TextRegelnPruefen(text, bytes);
  return 0;
}
