#include "ribbon/kivRibbon.GlyphData.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace kivRibbon {
namespace {

const QString kDaten = QStringLiteral(":/kivribbon/glyphs/");
constexpr int kRegistrierungen = 6154;

// A document that is made when it is first asked for: a converted colour document is a range of
// the resource text (Latin-1), a white twin names its colour source and is derived from it. Most
// of the 6,154 documents are never shown in a session; making all of them at the start cost the
// program a good part of a second before its sign-in.
struct Aufgeschoben {
  QString Text;       // the colour document when it is a drawn one
  qsizetype Pos = 0;  // else its range in Speicher::Roh
  qsizetype Laenge = 0;
  QString WeissVon;   // not empty: the white twin of this colour glyph name
};

struct Speicher {
  QHash<QString, QString> Tabelle;
  QHash<QString, Aufgeschoben> Offen;  // keys whose documents are not made yet
  QByteArray Roh;                      // the converted documents' resource text
  QStringList Namen;  // sorted by CompareGlyphNames, each name once ignoring case
};

void NameEintragen(const QString &AName);
void AufgeschobenRegistrieren(const QString &AKey, const QString &AName, const Aufgeschoben &AQuelle);

// The glyph table reference alone tells whether the store exists.
std::unique_ptr<Speicher> GSpeicher;
int GBauten = 0;
std::function<void()> GTestRegistrierungen;

QByteArray RessourceLesen(const QString &APfad)
{
  QFile f(APfad);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Glyph-Daten fehlen: ") + APfad);
  return f.readAll();
}

// Documents of one drawn folder by file name without ".svg".
QHash<QString, QString> GezeichneteLesen(const QString &AOrdner)
{
  QHash<QString, QString> ergebnis;
  QDirIterator it(kDaten + QStringLiteral("drawn/") + AOrdner, {QStringLiteral("*.svg")}, QDir::Files);
  while (it.hasNext()) {
    it.next();
    ergebnis.insert(it.fileInfo().completeBaseName(), QString::fromLatin1(RessourceLesen(it.filePath())));
  }
  return ergebnis;
}

void QuickAccessRegistrieren(const QString &ASammlung, const QString &AOrdner)
{
  const QHash<QString, QString> dok = GezeichneteLesen(AOrdner);
  for (const char *n : {"ARROW_HOOK_UP_LEFT", "ARROW_HOOK_UP_RIGHT", "Save"}) {
    const QString name = QString::fromLatin1(n);
    const QString d = dok.value(name);
    if (d.isEmpty())
      throw EInOutError(QStringLiteral("Glyph-Daten fehlen: ") + ASammlung + QLatin1Char('/') + name);
    RegisterGlyph(QStringLiteral("KRSVG_") + ASammlung + QStringLiteral("__") + name, name, d);
  }
}

// Registration of the compiled-in data: the two quick-access collections, RibbonIconsColor in the
// order of names.txt, then the white twins in the same order.
void DatenRegistrieren()
{
  QuickAccessRegistrieren(QStringLiteral("QuickAccessColor"), QStringLiteral("quickaccess_color"));
  QuickAccessRegistrieren(QStringLiteral("QuickAccessWhite"), QStringLiteral("quickaccess_white"));

  const QStringList namen =
      QString::fromLatin1(RessourceLesen(kDaten + QStringLiteral("names.txt"))).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  QHash<QString, Aufgeschoben> dok;
  dok.reserve(namen.size());
  {
    const QHash<QString, QString> gezeichnet = GezeichneteLesen(QStringLiteral("color"));
    for (auto it = gezeichnet.cbegin(); it != gezeichnet.cend(); ++it)
      dok.insert(it.key(), Aufgeschoben{it.value(), 0, 0, {}});
  }
  {
    // One converted document per line: name, tab, document; each ends with a line feed.
    GSpeicher->Roh = RessourceLesen(kDaten + QStringLiteral("fluent.txt"));
    const QByteArray &roh = GSpeicher->Roh;
    qsizetype pos = 0;
    while (pos < roh.size()) {
      qsizetype ende = roh.indexOf('\n', pos);
      if (ende < 0)
        ende = roh.size();
      const qsizetype tab = roh.indexOf('\t', pos);
      if (tab > pos && tab < ende) {
        const QString name = QString::fromLatin1(roh.constData() + pos, tab - pos);
        if (!dok.contains(name))  // a drawn document wins over a converted one
          dok.insert(name, Aufgeschoben{QString(), tab + 1, std::min(ende - tab, roh.size() - tab - 1), {}});
      }
      pos = ende + 1;
    }
  }
  // A pair of names of one drawing shares the first name's document.
  for (const QString &zeile : QString::fromLatin1(RessourceLesen(kDaten + QStringLiteral("pairs.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList paar = zeile.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (paar.size() == 2 && dok.contains(paar[0]))
      dok.insert(paar[1], dok.value(paar[0]));
  }

  const QString farbe = QStringLiteral("KRSVG_RibbonIconsColor__");
  const QString weiss = QStringLiteral("KRSVG_RibbonIconsWhite__");
  for (const QString &n : namen) {
    const auto it = dok.constFind(n);
    if (it != dok.constEnd())
      AufgeschobenRegistrieren(farbe + n, n, *it);
  }
  for (const QString &n : namen) {
    const auto it = dok.constFind(n);
    if (it == dok.constEnd())
      continue;
    Aufgeschoben w = *it;
    w.WeissVon = n;
    const QString name = WhiteGlyphName(n);
    AufgeschobenRegistrieren(weiss + name, name, w);
  }
}

// Index of the first name not ordered before AName, by binary search.
qsizetype Einfuegestelle(const QStringList &ANamen, const QString &AName)
{
  const auto it = std::lower_bound(ANamen.cbegin(), ANamen.cend(), AName,
                                   [](const QString &a, const QString &b) { return CompareGlyphNames(a, b) < 0; });
  return it - ANamen.cbegin();
}

}  // namespace

int CompareGlyphNames(const QString &A, const QString &B)
{
  const qsizetype n = std::min(A.size(), B.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    if (a >= u'A' && a <= u'Z')
      a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z')
      b = char16_t(b + 32);
    if (a != b)
      return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

void RegisterGlyph(const QString &AKey, const QString &AName, const QString &ADocument)
{
  Speicher &s = *GSpeicher;
  if (s.Tabelle.contains(AKey) || s.Offen.contains(AKey))
    throw EListError(QStringLiteral("Duplikate nicht zulässig"));
  s.Tabelle.insert(AKey, ADocument);
  NameEintragen(AName);
}

namespace {

void NameEintragen(const QString &AName)
{
  Speicher &s = *GSpeicher;
  const qsizetype i = Einfuegestelle(s.Namen, AName);
  if (i < s.Namen.size() && CompareGlyphNames(s.Namen[i], AName) == 0)
    return;  // the first registered case form stays
  s.Namen.insert(i, AName);
}

void AufgeschobenRegistrieren(const QString &AKey, const QString &AName, const Aufgeschoben &AQuelle)
{
  Speicher &s = *GSpeicher;
  if (s.Tabelle.contains(AKey) || s.Offen.contains(AKey))
    throw EListError(QStringLiteral("Duplikate nicht zulässig"));
  s.Offen.insert(AKey, AQuelle);
  NameEintragen(AName);
}

}  // namespace

void EnsureGlyphData()
{
  if (GSpeicher)
    return;
  ++GBauten;
  auto neu = std::make_unique<Speicher>();
  neu->Offen.reserve(kRegistrierungen);
  GSpeicher = std::move(neu);
  try {
    if (GTestRegistrierungen)
      GTestRegistrierungen();
    else
      DatenRegistrieren();
  } catch (...) {
    GSpeicher.reset();  // nothing of a partial store survives
    throw;
  }
}

QString GetGlyphSvg(const QString &AKey)
{
  if (AKey.isEmpty())
    return {};
  EnsureGlyphData();
  Speicher &s = *GSpeicher;
  if (const auto it = s.Tabelle.constFind(AKey); it != s.Tabelle.constEnd())
    return *it;
  const auto offen = s.Offen.constFind(AKey);
  if (offen == s.Offen.constEnd())
    return {};
  const Aufgeschoben &q = *offen;
  const QString farbe = q.Text.isNull() ? QString::fromLatin1(s.Roh.constData() + q.Pos, q.Laenge) : q.Text;
  const QString dokument = q.WeissVon.isEmpty() ? farbe : DeriveWhiteGlyph(q.WeissVon, farbe).Document;
  s.Offen.erase(offen);
  s.Tabelle.insert(AKey, dokument);
  return dokument;
}

void ListGlyphNames(QStringList *AList)
{
  if (!AList)
    return;
  EnsureGlyphData();
  AList->append(GSpeicher->Namen);
}

int GlyphDataBuildCount()
{
  return GBauten;
}

void SetGlyphRegistrationsForTests(std::function<void()> ARegistrations)
{
  GTestRegistrierungen = std::move(ARegistrations);
  GSpeicher.reset();
}

// ---- white derivation ---------------------------------------------------------------------------

QString WhiteGlyphName(const QString &AName)
{
  return AName == QLatin1String("MAIL_ADD") ? QStringLiteral("mail_add") : AName;
}

TWhiteGlyph DeriveWhiteGlyph(const QString &AName, const QString &AColourDocument)
{
  TWhiteGlyph w;
  w.Name = WhiteGlyphName(AName);
  const bool farbfeld = AName == QLatin1String("color_swatch");

  // Colour step: every fill, stroke and stop-color other than "none" becomes white.
  static const QRegularExpression farbe(QStringLiteral(R"re(\s(fill|stroke|stop-color)="([^"]*)")re"));
  QString text;
  text.reserve(AColourDocument.size() + 40);
  qsizetype pos = 0;
  for (auto it = farbe.globalMatch(AColourDocument); it.hasNext();) {
    const auto m = it.next();
    text += QStringView(AColourDocument).mid(pos, m.capturedStart(2) - pos);
    const QString wert = m.captured(2);
    const bool bleibt = wert == QLatin1String("none") ||
                        (farbfeld && m.captured(1) == QLatin1String("fill") && wert == QLatin1String("currentColor"));
    text += bleibt ? wert : QStringLiteral("#FFFFFF");
    pos = m.capturedEnd(2);
  }
  text += QStringView(AColourDocument).mid(pos);

  static const QRegularExpression strich(QStringLiteral(R"re(\sstroke=")re"));
  if (!AColourDocument.contains(strich)) {
    w.Rule = TWhiteRule::wrRoot;
    const qsizetype svg = text.indexOf(QLatin1String("<svg "));
    if (svg >= 0)
      text.insert(svg + 5, QStringLiteral("stroke=\"#FFFFFF\" fill=\"#FFFFFF\" "));
    w.Document = text;
    return w;
  }
  if (AColourDocument.endsWith(QLatin1Char('\n'))) {
    // The first group with fill "none" and no stroke of its own takes the white stroke; the
    // elements inside it lose theirs.
    static const QRegularExpression gruppe(QStringLiteral(R"re(<g\b[^>]*>)re"));
    for (auto it = gruppe.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      const QString tag = m.captured(0);
      if (!tag.contains(QLatin1String(" fill=\"none\"")) || tag.contains(strich))
        continue;
      // The end of this group: count nested group tags.
      qsizetype tiefe = 1, p = m.capturedEnd(0);
      qsizetype ende = -1;
      while (tiefe > 0) {
        const qsizetype auf = text.indexOf(QLatin1String("<g"), p);
        const qsizetype zu = text.indexOf(QLatin1String("</g>"), p);
        if (zu < 0)
          break;
        if (auf >= 0 && auf < zu && (text[auf + 2] == QLatin1Char(' ') || text[auf + 2] == QLatin1Char('>'))) {
          ++tiefe;
          p = auf + 2;
        } else {
          --tiefe;
          p = zu + 4;
          ende = zu;
        }
      }
      if (tiefe != 0)
        break;
      static const QRegularExpression strichAttr(QStringLiteral(R"re( stroke="[^"]*")re"));
      QString innen = text.mid(m.capturedEnd(0), ende - m.capturedEnd(0));
      innen.remove(strichAttr);
      QString kopf = tag;
      kopf.replace(QLatin1String(" fill=\"none\""), QLatin1String(" fill=\"none\" stroke=\"#FFFFFF\""));
      w.Rule = TWhiteRule::wrGroup;
      w.Document = text.left(m.capturedStart(0)) + kopf + innen + text.mid(ende);
      return w;
    }
  }
  w.Rule = TWhiteRule::wrRecolour;
  w.Document = text;
  return w;
}

}  // namespace kivRibbon
