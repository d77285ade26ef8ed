/*
 * Serves the compiled-in document types from one static table and looks them up by letter.
 * ERPBelegArten returns the raw rows; ERPBelegarten, differing just in the case of one letter,
 * converts them into TERPBelegartInfo. ERPBelegartFinden and ERPBelegartName search the converted
 * list. BelegArtSchluessel reads the raw rows and is called during that conversion, so it must not
 * depend on the converted list.
 */
#include "core/uERPBelegarten.h"

const std::vector<TERPBelegArt> &ERPBelegArten()
{
  // Built once at the first call, so the returned reference stays valid while the program runs.
  // Letters must be unique because lookups take the first match. The last three columns are
  // revenue sign, stock sign and followers: "L" has "0", "-1", "R", so it leaves revenue alone,
  // lowers stock and may lead to an invoice.
  static const std::vector<TERPBelegArt> arten{
      {QLatin1Char('Z'), "angebot_interessent", "Angebot Interessent", "AI{JJJJ}{NNNNN}", "ausgang", "0", "0", "A,F"},
      {QLatin1Char('A'), "angebot", "Angebot", "AN{JJJJ}{NNNNN}", "ausgang", "0", "0", "F,U,L,R"},
      {QLatin1Char('U'), "vorkasse", "Vorkasse", "VK{JJJJ}{NNNNN}", "ausgang", "0", "0", "F,L,R"},
      {QLatin1Char('F'), "auftrag", "Auftrag", "AB{JJJJ}{NNNNN}", "ausgang", "0", "0", "P,L,R,B"},
      {QLatin1Char('P'), "packzettel", "Packzettel", "PZ{JJJJ}{NNNNN}", "ausgang", "0", "0", "L,R"},
      {QLatin1Char('L'), "lieferschein", "Lieferschein", "LS{JJJJ}{NNNNN}", "ausgang", "0", "-1", "R"},
      {QLatin1Char('R'), "rechnung", "Rechnung", "RE{JJJJ}{NNNNN}", "ausgang", "1", "0", "G"},
      {QLatin1Char('G'), "gutschrift", "Gutschrift", "GS{JJJJ}{NNNNN}", "ausgang", "-1", "1", ""},
      {QLatin1Char('N'), "anfrage", "Anfrage (Einkauf)", "AF{JJJJ}{NNNNN}", "eingang", "0", "0", "B"},
      {QLatin1Char('B'), "bestellung", "Bestellung", "BE{JJJJ}{NNNNN}", "eingang", "0", "0", "S,E"},
      {QLatin1Char('S'), "wareneingang", "Wareneingang", "WE{JJJJ}{NNNNN}", "eingang", "0", "1", "E"},
      {QLatin1Char('E'), "eingangsrechnung", "Eingangsrechnung", "ER{JJJJ}{NNNNN}", "eingang", "-1", "0", "J"},
      {QLatin1Char('J'), "lieferantengutschrift", "Lieferantengutschrift", "LG{JJJJ}{NNNNN}", "eingang", "1", "-1", ""},
      {QLatin1Char('V'), "wartungsvertrag", "Wartungsvertrag", "WV{JJJJ}{NNNNN}", "ausgang", "0", "0", "R"},
      {QLatin1Char('W'), "werkauftrag", "Werkauftrag", "WA{JJJJ}{NNNNN}", "intern", "0", "0", "L"},
      {QLatin1Char('M'), "lagerung", "Manuelle Lagerung", "ML{JJJJ}{NNNNN}", "intern", "0", "1", ""},
      {QLatin1Char('I'), "inventur", "Inventur", "IV{JJJJ}{NNNN}", "intern", "0", "0", ""},
  };
  return arten;
}

QString BelegArtSchluessel(const QString &ABuchstabe)
{
  const QString b = ABuchstabe.trimmed();
  // Also guards the at(0) below against an empty text. " r " finds "rechnung", while "RE" finds
  // nothing.
  if (b.size() != 1)
    return {};
  for (const TERPBelegArt &art : ERPBelegArten())
    if (art.Buchstabe.toUpper() == b.at(0).toUpper())
      return QString::fromLatin1(art.Schluessel);
  return {};
}

void ERPBelegarten(std::vector<TERPBelegartInfo> &AListe)
{
  AListe.clear();
  for (const TERPBelegArt &art : ERPBelegArten()) {
    TERPBelegartInfo i;
    i.Code = QString(art.Buchstabe);
    // Captions are read as UTF-8 and may hold umlauts; the other text columns go through Latin-1
    // and must stay ASCII. The number pattern is not carried over.
    i.Name = QString::fromUtf8(art.Caption);
    i.Richtung = QString::fromLatin1(art.Richtung);
    // The range key comes from the numbering's own lookup, so the two can never disagree.
    i.Kreis = BelegArtSchluessel(i.Code);
    // Unreadable numbers count as 0, as the stored texts are read everywhere.
    i.Erloes = QString::fromLatin1(art.Erloes).toInt();
    i.Lager = QString::fromLatin1(art.Lager).toInt();
    i.Folgebelege = QString::fromLatin1(art.Folgebelege);
    AListe.push_back(i);
  }
}

bool ERPBelegartFinden(const QString &ACode, TERPBelegartInfo &AInfo)
{
  // The whole list is converted on every lookup, so keep one list when searching in a loop.
  std::vector<TERPBelegartInfo> liste;
  ERPBelegarten(liste);
  const QString code = ACode.trimmed();
  for (const TERPBelegartInfo &i : liste)
    if (i.Code.compare(code, Qt::CaseInsensitive) == 0) {
      AInfo = i;
      return true;
    }
  AInfo = {};
  return false;
}

QString ERPBelegartName(const QString &ACode)
{
  TERPBelegartInfo i;
  // A miss returns ACode untrimmed, just as it was passed.
  return ERPBelegartFinden(ACode, i) ? i.Name : ACode;
}
