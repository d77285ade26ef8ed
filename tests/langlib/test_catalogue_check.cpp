// The catalogue check: every string literal that the sources pass directly to a translation
// routine must have its entries in data/lang, and every translation must carry the placeholders
// of its source text in the same kinds and order. A failure names the file and line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <optional>

namespace {

// The routines that translate a German source text, with the (0-based) argument that holds it.
// Extend here.
const QHash<QString, int> kUebersetzer = {
    {"ERPText", 0},           {"ERPTextFmt", 0},       {"ERPUebersetze", 0},     {"ERPUebersetzeFormat", 0},
    {"ERPTextFormatiert", 0}, {"ERPUebersetzungIn", 1}, {"ERPUebersetzeSchluessel", 1},
    {"CodeEditorText", 0},    {"ToolBarText", 0}};

// One call found by the scanner. Zeile is the line of the routine's name, not of the literal, so a
// call split over several lines is reported where it begins.
struct Fund {
  int Zeile = 0;
  QString Routine;
  QString Text; // decoded literal
};

// Counts digits and the underscore too, so prefixes such as u8 and names such as myERPText are
// read as whole words; the latter therefore never matches ERPText.
bool IstBezeichnerZeichen(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// A single forward pass over the raw text with one shared cursor, i. It works on characters and
// knows no preprocessor, so a call inside a disabled #if block counts as well. Aufrufe finds the
// routine names, Argument goes to the right argument, LiteralAusdruck reads it and
// LiteralUeberspringen decodes each literal.
class Scanner {
public:
  explicit Scanner(const QString &AText) : s(AText) {}

  // All calls of the routines with a literal (or adjacent literals) as the text argument.
  std::vector<Fund> Aufrufe() {
    std::vector<Fund> funde;
    i = 0;
    while (i < s.size()) {
      const QChar c = s[i];
      if (c == u'/' && Naechstes(1) == u'/') {
        ZeilenKommentar();
      } else if (c == u'/' && Naechstes(1) == u'*') {
        BlockKommentar();
      } else if (c == u'"' || c == u'\'') {
        // Literals are consumed whole, so a routine name, a // or a bracket inside quotes is never
        // taken for code.
        LiteralUeberspringen();
      } else if (IstBezeichnerZeichen(c)) {
        const qsizetype a = i;
        while (i < s.size() && IstBezeichnerZeichen(s[i]))
          ++i;
        const QString wort = s.mid(a, i - a);
        // The word just read is the prefix of a literal. The cursor goes back to its start because
        // LiteralUeberspringen needs the prefix to tell raw strings, whose quotes and backslashes
        // are plain text, from ordinary ones.
        if (i < s.size() && s[i] == u'"' && (wort == "u" || wort == "u8" || wort == "L" || wort == "U" || wort == "R" ||
                                             wort == "uR" || wort == "u8R" || wort == "LR" || wort == "UR")) {
          i = a;
          LiteralUeberspringen();
        } else if (kUebersetzer.contains(wort)) {
          const qsizetype merk = i;
          const int zeile = ZeileVon(a);
          if (auto text = Argument(kUebersetzer.value(wort)))
            funde.push_back({zeile, wort, *text});
          // Scanning resumes right after the routine's name, not after the argument, whether or
          // not a literal was found. A translation call nested in the arguments is thus found too.
          i = merk;
        }
      } else
        ++i;
    }
    return funde;
  }

private:
  // Past the end this gives a null character, which equals neither a slash nor a star, so the
  // comment tests in Aufrufe need no bounds check.
  QChar Naechstes(int k) const { return i + k < s.size() ? s[i + k] : QChar(); }
  int ZeileVon(qsizetype pos) const { return int(s.left(pos).count(u'\n')) + 1; }

  // Stops on the newline without consuming it; the callers pass over it as ordinary space.
  void ZeilenKommentar() {
    while (i < s.size() && s[i] != u'\n')
      ++i;
  }
  void BlockKommentar() {
    const qsizetype e = s.indexOf(QStringLiteral("*/"), i + 2);
    i = e < 0 ? s.size() : e + 2;
  }
  // Loops because spaces and comments may alternate, as between two adjacent literals that each
  // have a comment behind them.
  void Leer() {
    for (;;) {
      while (i < s.size() && s[i].isSpace())
        ++i;
      if (i + 1 < s.size() && s[i] == u'/' && s[i + 1] == u'/')
        ZeilenKommentar();
      else if (i + 1 < s.size() && s[i] == u'/' && s[i + 1] == u'*')
        BlockKommentar();
      else
        return;
    }
  }

  // Skips one literal starting at i (prefix included); returns its decoded text when it is a
  // string literal.
  std::optional<QString> LiteralUeberspringen() {
    qsizetype a = i;
    while (i < s.size() && IstBezeichnerZeichen(s[i]))
      ++i;
    const QString praefix = s.mid(a, i - a);
    if (i >= s.size())
      return std::nullopt;
    const QChar quote = s[i];
    if (praefix.endsWith(u'R') && quote == u'"') {
      const qsizetype klammer = s.indexOf(u'(', i);
      if (klammer < 0) {
        i = s.size();
        return std::nullopt;
      }
      // The closing mark is built from the delimiter between the quote and the bracket: R"x(a)x"
      // ends at )x" and not at the first )". With an empty delimiter, R"(roh "x")" yields roh "x".
      // Nothing inside is unescaped.
      const QString ende = u')' + s.mid(i + 1, klammer - i - 1) + u'"';
      const qsizetype e = s.indexOf(ende, klammer);
      const QString inhalt = s.mid(klammer + 1, (e < 0 ? s.size() : e) - klammer - 1);
      i = e < 0 ? s.size() : e + ende.size();
      return inhalt;
    }
    ++i;
    // In a wide literal a \x or octal escape is one UTF-16 unit. In a plain or u8 literal it is
    // one byte, and several such bytes may together form one character.
    const bool breit = praefix == "u" || praefix == "U" || praefix == "L";
    QByteArray schmal;
    QString ergebnis;
    // Bytes from escapes gather in schmal until something else follows and are then decoded
    // together as UTF-8: \xc3\xa4 becomes a single ä. Decoding each byte alone would give two
    // invalid characters. Each branch that appends to ergebnis must flush first, or the order of
    // the text is lost.
    auto flush = [&] {
      ergebnis += QString::fromUtf8(schmal);
      schmal.clear();
    };
    // A newline ends the literal as well, so a stray quote costs at most the rest of its line and
    // not the rest of the file.
    while (i < s.size() && s[i] != quote && s[i] != u'\n') {
      if (s[i] != u'\\') {
        flush();
        ergebnis += s[i++];
        continue;
      }
      ++i;
      if (i >= s.size())
        break;
      const QChar e = s[i++];
      // Reads up to maxLen hex digits and stops at the first other character: in \xc3\xa4 the
      // second backslash ends the first number.
      auto hex = [&](int maxLen) {
        uint v = 0;
        int n = 0;
        while (n < maxLen && i < s.size() && isxdigit(s[i].toLatin1())) {
          v = v * 16 + QString(s[i]).toUInt(nullptr, 16);
          ++i;
          ++n;
        }
        return v;
      };
      switch (e.unicode()) {
      case 'n': flush(); ergebnis += u'\n'; break;
      case 't': flush(); ergebnis += u'\t'; break;
      case 'r': flush(); ergebnis += u'\r'; break;
      case 'a': flush(); ergebnis += QChar(7); break;
      case 'b': flush(); ergebnis += QChar(8); break;
      case 'f': flush(); ergebnis += QChar(12); break;
      case 'v': flush(); ergebnis += QChar(11); break;
      case 'x': {
        const uint v = hex(8);
        if (breit) {
          flush();
          ergebnis += QChar(char16_t(v));
        } else
          schmal += char(v);
        break;
      }
      case 'u':
      case 'U': {
        flush();
        const char32_t v = hex(e == u'u' ? 4 : 8);
        // Goes through UCS-4 because a \U value above 0xFFFF needs two UTF-16 units in a QString.
        ergebnis += QString::fromUcs4(&v, 1);
        break;
      }
      default:
        // An octal escape has at most three digits, the first already read into e: \101 gives 1,
        // then 8, then 65, the letter A.
        if (e >= u'0' && e <= u'7') {
          uint v = e.unicode() - '0';
          for (int n = 0; n < 2 && i < s.size() && s[i] >= u'0' && s[i] <= u'7'; ++n)
            v = v * 8 + (s[i++].unicode() - '0');
          if (breit) {
            flush();
            ergebnis += QChar(char16_t(v));
          } else
            schmal += char(v);
        } else {
          flush();
          ergebnis += e; // \" \\ \' \?
        }
      }
    }
    flush();
    if (i < s.size() && s[i] == quote)
      ++i;
    // A character literal is skipped the same way but yields no text, so it can't count as a
    // translatable string.
    if (quote != u'"')
      return std::nullopt;
    return ergebnis;
  }

  // A literal argument: string literals, adjacent ones joined, optionally wrapped in
  // QStringLiteral(...), QString(...), QLatin1String(...), QString::fromUtf8(...), u"..."_s.
  std::optional<QString> LiteralAusdruck() {
    Leer();
    static const QStringList huellen = {"QStringLiteral", "QString", "QLatin1String", "QLatin1StringView",
                                        "QStringView", "QString::fromUtf8", "QString::fromLatin1",
                                        "QString::fromUtf16"};
    for (const QString &h : huellen) {
      // The character after the name decides: QString matches the start of QStringLiteral and of
      // QString::fromUtf8 too, but a letter or a colon there passes the choice on to the longer
      // entries.
      if (s.mid(i, h.size()) == h && i + h.size() < s.size() && !IstBezeichnerZeichen(s[i + h.size()]) &&
          s[i + h.size()] != u':') {
        const qsizetype merk = i;
        i += h.size();
        Leer();
        if (i < s.size() && s[i] == u'(') {
          ++i;
          // The recursion accepts nested wrappers and adjacent literals inside the brackets.
          // Anything else before the closing bracket, such as a second argument, rejects the whole
          // expression and puts the cursor back.
          auto innen = LiteralAusdruck();
          Leer();
          if (innen && i < s.size() && s[i] == u')') {
            ++i;
            return innen;
          }
        }
        i = merk;
        return std::nullopt;
      }
    }
    QString text;
    bool eins = false;
    for (;;) {
      Leer();
      qsizetype p = i;
      while (p < s.size() && IstBezeichnerZeichen(s[p]))
        ++p;
      // No quote behind the optional prefix ends the run of literals. For a variable or a
      // parameter declaration this happens at once, eins stays false and the result is empty.
      if (p >= s.size() || s[p] != u'"')
        break;
      const QString praefix = s.mid(i, p - i);
      if (!(praefix.isEmpty() || praefix == "u" || praefix == "u8" || praefix == "L" || praefix == "U" ||
            praefix.endsWith(u'R')))
        break;
      auto teil = LiteralUeberspringen();
      if (!teil)
        return std::nullopt;
      text += *teil;
      eins = true;
      if (s.mid(i, 2) == "_s" || s.mid(i, 3) == "_L1")
        i += s.mid(i, 2) == "_s" ? 2 : 3;
    }
    return eins ? std::optional<QString>(text) : std::nullopt;
  }

  // The AIndex-th argument of a call at i, when it is a literal that ends the argument.
  std::optional<QString> Argument(int AIndex) {
    Leer();
    if (i >= s.size() || s[i] != u'(')
      return std::nullopt;
    ++i;
    for (int k = 0; k < AIndex; ++k) {
      // Skip one argument: up to the next comma at depth 0.
      int tiefe = 0;
      while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
          LiteralUeberspringen();
          continue;
        }
        if (c == u'(' || c == u'[' || c == u'{')
          ++tiefe;
        else if (c == u')' || c == u']' || c == u'}') {
          // A closing bracket at depth 0 ends the call itself: it has fewer arguments than AIndex
          // needs.
          if (--tiefe < 0)
            return std::nullopt;
        } else if (c == u',' && tiefe == 0) {
          ++i;
          break;
        }
        ++i;
      }
    }
    auto text = LiteralAusdruck();
    Leer();
    // The literal must be the whole argument. In ERPText("Teil " + variable) a plus follows, so
    // the call is left out: its text is known only at run time.
    if (!text || i >= s.size() || (s[i] != u',' && s[i] != u')'))
      return std::nullopt;
    return text;
  }

  // A reference, not a copy: the text must outlive the scanner. The results own their strings and
  // may outlive both.
  const QString &s;
  qsizetype i = 0;
};

// Placeholders of a format text in order: "%%", and "%" [index ":"] ["-"] [width] ["." prec] type.
QStringList Platzhalter(const QString &AText) {
  // The %% alternative stands first so that the pair is consumed together; otherwise the second
  // sign of "%%d" would start a false %d. A space is not allowed after the sign, which keeps "30 %
  // Rabatt" free of placeholders. An index stays part of the match, so %0:s and %s differ.
  static const QRegularExpression re(R"(%%|%(?:\d+:|\*:)?-?(?:\d+|\*)?(?:\.(?:\d+|\*))?[a-zA-Z])");
  QStringList out;
  for (const auto &m : re.globalMatch(AText))
    out << m.captured(0).toLower();
  return out;
}

// A file that can't be opened gives an empty object and one without "messages" gives null; a
// lookup in either finds nothing. Malformed JSON throws.
nlohmann::json KatalogCatalogueCheck(const char *ACode) {
  QFile f((QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_%1.json")).arg(ACode));
  if (!f.open(QIODevice::ReadOnly))
    return nlohmann::json::object();
  return nlohmann::json::parse(f.readAll().toStdString())["messages"];
}

// The temporary string lives until the end of the full expression, long enough for the scanner's
// reference to it.
std::vector<Fund> Scan(const char *ACode) { return Scanner(QString::fromUtf8(ACode)).Aufrufe(); }

TEST(CatalogueCheckScanner, FindsLiteralsInTheFormsTheProjectUses) {
  const char *code = R"cpp(
// ERPText("in a comment") is ignored
/* ERPText("in a block comment") too */
auto a = ERPText("Abbrechen");
auto b = ERPText(u"Später");
auto c = ERPText(QStringLiteral("Zwischen" "summe"));
auto d = ERPTextFmt(QStringLiteral(u"%d E-Mails geladen"), {n});
auto e = ERPUebersetze(QString("Sag \"Hallo\" \\ und \u00e4"));
auto f = ERPText(variable);
auto g = ERPText("Teil " + variable);
auto h = myERPText("nicht gemeint");
QString s = "ERPText(\"im Literal\")";
auto i = ERPUebersetzungIn(QStringLiteral("en"), "Speichern");
auto j = ERPTextFormatiert(
    "Mehr"    // split over lines
    " Text");
auto k = ERPUebersetzeFormat(u8"\xc3\xa4%s", {x});
QString ERPText(const QString &AText);
auto l = ERPText(R"(roh "x")");
auto m = ERPUebersetzeSchluessel(QStringLiteral("partner.name"), QStringLiteral("Firmenname"));
)cpp";
  const auto funde = Scan(code);
  std::vector<std::pair<int, QString>> ist;
  for (const auto &f : funde)
    ist.emplace_back(f.Zeile, f.Text);
  const std::vector<std::pair<int, QString>> soll = {
      {4, "Abbrechen"},
      {5, QString::fromUtf8("Später")},
      {6, "Zwischensumme"},
      {7, "%d E-Mails geladen"},
      {8, QString::fromUtf8("Sag \"Hallo\" \\ und ä")},
      {13, "Speichern"},
      {14, "Mehr Text"},
      {17, QString::fromUtf8("ä%s")},
      {19, "roh \"x\""},
      {20, "Firmenname"},
  };
  EXPECT_EQ(ist, soll);
}

TEST(CatalogueCheckScanner, PlaceholderKindsAndOrder) {
  EXPECT_EQ(Platzhalter("%d von %s, %.1f %% und %0:s %-8s %2:d"),
            QStringList({"%d", "%s", "%.1f", "%%", "%0:s", "%-8s", "%2:d"}));
  EXPECT_EQ(Platzhalter("Aufschlag %"), QStringList());
  EXPECT_EQ(Platzhalter("Mehr als 30 % Rabatt"), QStringList());
  EXPECT_NE(Platzhalter("%d sent, %s"), Platzhalter("%s gesendet, %d"));
}

// Every literal in src/ passed to a translation routine has its entry.
TEST(CatalogueCheck, EveryTranslatedLiteralInTheSourcesHasItsEntries) {
  const nlohmann::json en = KatalogCatalogueCheck("EN"), es = KatalogCatalogueCheck("ES"), fr = KatalogCatalogueCheck("FR");
  // Stops early when the English catalogue is missing or empty, instead of listing every literal
  // in the sources.
  ASSERT_FALSE(en.empty());
  QStringList fehlt;
  int geprueft = 0;
  QDirIterator it(KIV_SRC_DIR, {"*.cpp", "*.h", "*.hpp", "*.cc", "*.inc"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString pfad = it.next();
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
      continue;
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.contains(QLatin1String("ERP")))
      continue;
    for (const Fund &fund : Scanner(text).Aufrufe()) {
      if (fund.Text.isEmpty())
        continue;
      ++geprueft;
      const std::string k = fund.Text.toStdString();
      QStringList ohne;
      for (const auto &[code, kat] : {std::pair{"en", &en}, {"es", &es}, {"fr", &fr}})
        if (!kat->contains(k))
          ohne << code;
      // The texts go in last, through one arg call with several strings, which fills its places in
      // a single pass. A source text holding something like %2:d is therefore not itself filled by
      // a later argument.
      if (!ohne.isEmpty())
        fehlt << QStringLiteral("%1:%2: %3(\"%4\") has no %5 entry in data/lang")
                     .arg(QDir(KIV_SRC_DIR).relativeFilePath(pfad))
                     .arg(fund.Zeile)
                     .arg(fund.Routine, fund.Text, ohne.join('/'));
    }
  }
  // Misses are collected over all files and reported together, so one run shows the full list.
  EXPECT_TRUE(fehlt.isEmpty()) << fehlt.join('\n').toStdString();
  RecordProperty("checked_literals", geprueft);
}

// Every translation in data/lang carries the placeholders of its source in kind and order.
TEST(CatalogueCheck, TranslationsKeepThePlaceholders) {
  QStringList falsch;
  // Reads the files directly in this directory, without subdirectories. Each maps a source text to
  // an object of language and translation.
  QDirIterator it(KIV_LANG_DATA_DIR, {"*.json"}, QDir::Files);
  while (it.hasNext()) {
    const QString pfad = it.next();
    QFile f(pfad);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pfad.toStdString();
    const QByteArray roh = f.readAll();
    // The ordered variant keeps the entries in file order, so failures are listed in the order in
    // which they stand in the file.
    const auto area = nlohmann::ordered_json::parse(roh.toStdString());
    for (auto e = area.begin(); e != area.end(); ++e) {
      const QString quelle = QString::fromStdString(e.key());
      const QStringList soll = Platzhalter(quelle);
      for (auto t = e.value().begin(); t != e.value().end(); ++t) {
        const QString ue = QString::fromStdString(t.value().get<std::string>());
        // Compares the lists in order, so a translation that swaps two placeholders of different
        // kinds fails even though it has the same set.
        if (Platzhalter(ue) != soll) {
          // The parser keeps no positions, so the line is found by searching the raw bytes for the
          // quoted key. A key that the file writes with escapes differs from its decoded form;
          // when it is not found, the line is given as 0.
          const qsizetype pos = roh.indexOf(QByteArray("\"") + QByteArray::fromStdString(e.key()) + "\"");
          const int zeile = pos < 0 ? 0 : int(roh.left(pos).count('\n')) + 1;
          falsch << QStringLiteral("%1:%2: \"%3\" (%4) has placeholders %5, its source %6")
                        .arg(QFileInfo(pfad).fileName())
                        .arg(zeile)
                        .arg(quelle, QString::fromStdString(t.key()), Platzhalter(ue).join(' '), soll.join(' '));
        }
      }
    }
  }
  EXPECT_TRUE(falsch.isEmpty()) << falsch.join('\n').toStdString();
}

} // namespace
