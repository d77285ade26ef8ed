#pragma once
// Demo rows for a new installation (kivERPServer --init --beispieldaten): customers and articles
// with plausible German data, so that a new user has lists to page through, and documents of
// those customers with line items of those articles, the tax codes, units and number ranges they
// use, and stored masks for documents and articles. The rows come from a
// fixed seed and carry ids derived from it: two runs write the same ids and the same cells (only
// the tenant id and the time stamps differ). Phone numbers lie in the ranges the German regulator
// keeps for fiction, e-mail addresses in the reserved domain example.com, and the EANs in the
// restricted prefix 20-29, so no demo row names a real number, address or product.
#include <QString>

namespace kivServer {

class TDatenbank;

inline constexpr int kBeispielKunden = 300;
inline constexpr int kBeispielArtikel = 240;

struct TBeispielAnzahl {
  int Kunden = 0;
  int Artikel = 0;
  int Nummernkreise = 0;
  int Belege = 0;
  int Positionen = 0;
  int Masken = 0;
};

// The code of the number range a document of type key ABelegArt ("rechnung") is numbered from.
QString BelegKreisCode(const QString &ABelegArt);

// Writes the demo rows into the tenant AMandantId inside one transaction.
TBeispielAnzahl BeispieldatenAnlegen(TDatenbank &ADb, const QString &AMandantId);

} // namespace kivServer
