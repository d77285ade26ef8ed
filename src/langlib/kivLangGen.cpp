// Build-time tool of the language library.
//
//   kivLangGen catalogues <out-dir> <area.json>...
//       merges the translation sources of all areas into the four catalogues LANG_DE, LANG_EN,
//       LANG_ES, LANG_FR and the index KELIB_INDEX (files in <out-dir>, rewritten only when
//       their content changes, so that an unchanged catalogue does not relink the library).
//   kivLangGen embed <out.cpp> <NAME=file>...
//       turns files into the resource table compiled into a resource library.
//
// Any fault in the sources stops the build with the file and text named: a broken build is
// better than a catalogue that silently lacks or mixes up translations.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

const char *const kSprachen[] = {"en", "es", "fr"};

struct Eintrag {
  std::string Quelle;                       // German source text
  std::map<std::string, std::string> Texte; // language code -> translation
  std::string Datei;                        // area file that first brought it
};

struct Fehler {
  std::string Text;
};

// Reads one area file strictly: a top-level object of objects of strings. The DOM parser
// would silently keep only one of two equal keys, so a SAX reader collects every entry.
class AreaReader : public nlohmann::json_sax<Json> {
public:
  explicit AreaReader(std::string ADatei) : FDatei(std::move(ADatei)) {}
  std::vector<Eintrag> Eintraege;
  std::vector<std::string> Probleme;

  bool null() override { return Wert("null"); }
  bool boolean(bool) override { return Wert("a boolean"); }
  bool number_integer(number_integer_t) override { return Wert("a number"); }
  bool number_unsigned(number_unsigned_t) override { return Wert("a number"); }
  bool number_float(number_float_t, const string_t &) override { return Wert("a number"); }
  bool binary(binary_t &) override { return Wert("binary data"); }
  bool string(string_t &AVal) override {
    if (FTiefe != 2)
      return Wert("a string");
    Eintraege.back().Texte[FSprache] = AVal;
    return true;
  }
  bool start_object(std::size_t) override {
    ++FTiefe;
    if (FTiefe > 2)
      return Wert("a nested object");
    if (FTiefe == 2)
      Eintraege.push_back(Eintrag{FSchluessel, {}, FDatei});
    return true;
  }
  bool key(string_t &AVal) override {
    if (FTiefe == 1)
      FSchluessel = AVal;
    else {
      FSprache = AVal;
      if (Eintraege.back().Texte.count(AVal))
        Probleme.push_back("\"" + Eintraege.back().Quelle + "\": language \"" + AVal + "\" given twice");
    }
    return true;
  }
  bool end_object() override {
    --FTiefe;
    return true;
  }
  bool start_array(std::size_t) override { return Wert("an array"); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t APos, const std::string &, const nlohmann::detail::exception &AEx) override {
    Probleme.push_back("not valid JSON at byte " + std::to_string(APos) + ": " + AEx.what());
    return false;
  }

private:
  bool Wert(const char *AArt) {
    if (FTiefe == 0)
      Probleme.push_back("the file must hold one JSON object");
    else if (FTiefe == 1)
      Probleme.push_back("\"" + FSchluessel + "\": expected an object of translations, found " + AArt);
    else
      Probleme.push_back("\"" + Eintraege.back().Quelle + "\": language \"" + FSprache +
                         "\" must be a text, found " + AArt);
    return false;
  }
  std::string FDatei, FSchluessel, FSprache;
  int FTiefe = 0;
};

std::string DateiLesen(const std::string &APfad) {
  std::ifstream in(APfad, std::ios::binary);
  if (!in)
    throw Fehler{APfad + ": cannot be read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes only when the content differs, keeping time stamps of unchanged outputs.
void DateiSchreiben(const std::string &APfad, const std::string &AInhalt) {
  {
    std::ifstream in(APfad, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (s.str() == AInhalt)
        return;
    }
  }
  const std::string tmp = APfad + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << AInhalt;
    if (!out)
      throw Fehler{tmp + ": cannot be written"};
  }
  if (std::rename(tmp.c_str(), APfad.c_str()) != 0)
    throw Fehler{APfad + ": cannot be written"};
}

// Next code point of valid UTF-8 (the JSON parser has already rejected invalid input).
char32_t NaechsterCodepunkt(const std::string &s, std::size_t &i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = n == 0 ? b : b & (0x3F >> n);
  ++i;
  for (; n > 0 && i < s.size(); --n, ++i)
    c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

// Case folding for the order of the catalogue: ASCII, Latin-1 and Latin Extended-A letters,
// which covers every letter of the four languages.
char32_t Falten(char32_t c) {
  if (c >= 'A' && c <= 'Z')
    return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return c + 32;
  if (c == 0x178)
    return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
    return ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) ? (c % 2 ? c + 1 : c) : (c | 1);
  return c;
}

// Case-insensitive order by folded code points; texts equal but for case are kept in a fixed
// order by their plain code points, so the output never depends on input order.
bool KleinerOhneGross(const std::string &a, const std::string &b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = Falten(NaechsterCodepunkt(a, i));
    const char32_t y = Falten(NaechsterCodepunkt(b, j));
    if (x != y)
      return x < y;
  }
  if (i < a.size() || j < b.size())
    return j < b.size();
  return a < b;
}

// JSON string as the catalogues hold it: only the quote and the backslash escaped, every other
// character as plain UTF-8; control characters (none is expected) as \u00XX so the text stays
// valid JSON.
void JsonText(std::string &AOut, const std::string &AText) {
  AOut += '"';
  for (const char ch : AText) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      AOut += '\\';
      AOut += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      AOut += buf;
    } else
      AOut += ch;
  }
  AOut += '"';
}

struct SprachKopf {
  const char *Code, *Datei, *Name, *Eigenname, *Fallback;
};

const SprachKopf kKoepfe[] = {
    {"de", "LANG_DE", "German", "Deutsch", ""},
    {"en", "LANG_EN", "English", "English", ""},
    {"es", "LANG_ES", "Spanish", "Espa\xC3\xB1ol", "en"},
    {"fr", "LANG_FR", "French", "Fran\xC3\xA7" "ais", "en"},
};

int Kataloge(const std::string &AZiel, const std::vector<std::string> &ADateien) {
  std::vector<Eintrag> alle;
  std::vector<std::string> probleme;
  for (const auto &datei : ADateien) {
    const std::string text = DateiLesen(datei);
    AreaReader leser(datei);
    Json::sax_parse(text, &leser, nlohmann::detail::input_format_t::json, true, false);
    for (const auto &p : leser.Probleme)
      probleme.push_back(datei + ": " + p);
    if (leser.Probleme.empty())
      alle.insert(alle.end(), leser.Eintraege.begin(), leser.Eintraege.end());
  }

  std::map<std::string, Eintrag> nachQuelle;
  for (const auto &e : alle) {
    if (e.Quelle.empty()) {
      probleme.push_back(e.Datei + ": an empty source text");
      continue;
    }
    bool gut = true;
    for (const char *s : kSprachen) {
      auto it = e.Texte.find(s);
      if (it == e.Texte.end()) {
        probleme.push_back(e.Datei + ": \"" + e.Quelle + "\" lacks the language \"" + s + "\"");
        gut = false;
      } else if (it->second.empty()) {
        probleme.push_back(e.Datei + ": \"" + e.Quelle + "\" has an empty \"" + s + "\" text");
        gut = false;
      }
    }
    for (const auto &[code, wert] : e.Texte)
      if (std::find_if(std::begin(kSprachen), std::end(kSprachen), [&](const char *s) { return code == s; }) ==
          std::end(kSprachen)) {
        probleme.push_back(e.Datei + ": \"" + e.Quelle + "\" has an unknown language \"" + code + "\"");
        gut = false;
      }
    if (!gut)
      continue;
    auto [it, neu] = nachQuelle.emplace(e.Quelle, e);
    if (!neu && it->second.Texte != e.Texte)
      probleme.push_back(e.Datei + ": \"" + e.Quelle + "\" is also in " + it->second.Datei +
                         " with different translations");
  }
  if (!probleme.empty()) {
    for (const auto &p : probleme)
      std::cerr << "kivLangGen: " << p << "\n";
    return 1;
  }

  std::vector<const Eintrag *> reihe;
  for (const auto &[q, e] : nachQuelle)
    reihe.push_back(&e);
  std::sort(reihe.begin(), reihe.end(),
            [](const Eintrag *a, const Eintrag *b) { return KleinerOhneGross(a->Quelle, b->Quelle); });

  std::string index;
  for (const auto &k : kKoepfe) {
    std::string out = "{\"schema\":1,\"locale\":";
    JsonText(out, k.Code);
    out += ",\"name\":";
    JsonText(out, k.Name);
    out += ",\"nativeName\":";
    JsonText(out, k.Eigenname);
    out += ",\"fallback\":";
    JsonText(out, k.Fallback);
    out += ",\"direction\":\"ltr\",\"messages\":{";
    bool erstes = true;
    for (const Eintrag *e : reihe) {
      if (!erstes)
        out += ',';
      erstes = false;
      JsonText(out, e->Quelle);
      out += ':';
      JsonText(out, std::string(k.Code) == "de" ? e->Quelle : e->Texte.at(k.Code));
    }
    out += "}}";
    DateiSchreiben(AZiel + "/" + k.Datei + ".json", out);
    index += std::string(k.Datei) + "\n";
  }
  DateiSchreiben(AZiel + "/KELIB_INDEX", index);
  return 0;
}

int Einbetten(const std::string &AZiel, const std::vector<std::string> &APaare) {
  std::string out =
      "// Generated by kivLangGen from the resource files of this library; do not edit.\n"
      "#include \"langlib/kivERPLib.Resources.h\"\n\n"
      "namespace {\n";
  std::string tabelle;
  int n = 0;
  for (const auto &paar : APaare) {
    const auto gleich = paar.find('=');
    if (gleich == std::string::npos || gleich == 0)
      throw Fehler{"\"" + paar + "\": expected NAME=file"};
    const std::string name = paar.substr(0, gleich);
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) > 0x7E)
        throw Fehler{"\"" + name + "\": resource names are printable ASCII"};
    const std::string daten = DateiLesen(paar.substr(gleich + 1));
    out += "const unsigned char R" + std::to_string(n) + "[] = {";
    for (std::size_t i = 0; i < daten.size(); ++i) {
      if (i % 24 == 0)
        out += "\n";
      out += std::to_string(static_cast<unsigned char>(daten[i]));
      out += ',';
    }
    if (daten.empty())
      out += "0";
    out += "};\n";
    tabelle += "    {u\"" + name + "\", R" + std::to_string(n) + ", " + std::to_string(daten.size()) + "},\n";
    ++n;
  }
  out += "} // namespace\n\n"
         "const TKelibRessource KelibRessourcen[] = {\n" + tabelle;
  if (n == 0)
    out += "    {u\"\", nullptr, -1},\n";
  out += "};\nconst int KelibRessourcenAnzahl = " + std::to_string(n) + ";\n";
  DateiSchreiben(AZiel, out);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    if (argc >= 3 && std::string(argv[1]) == "catalogues")
      return Kataloge(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (argc >= 3 && std::string(argv[1]) == "embed")
      return Einbetten(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::cerr << "usage: kivLangGen catalogues <out-dir> <file.json>...\n"
                 "       kivLangGen embed <out.cpp> <NAME=file>...\n";
    return 2;
  } catch (const Fehler &f) {
    std::cerr << "kivLangGen: " << f.Text << "\n";
  } catch (const std::exception &e) {
    std::cerr << "kivLangGen: " << e.what() << "\n";
  }
  return 1;
}
