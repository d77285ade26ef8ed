#pragma once
// The bill-of-materials explosion: from an article number it reads the article's components
// from the table "artikel_stueckliste", looks each component up in the article table,
// multiplies the quantities down the levels and returns one flat list in depth-first order
// (every component row is followed directly by the rows of its own components).
//
// All reads go through the data sources of the server, so the explosion needs a login. The
// detail mask reaches it through its hook ERPDetailStuecklisteLader, which
// InitializeUERPStueckliste fills at start-up.
//
// Hostile data cannot make it run away: an article that contains itself (directly or further
// down) is listed once more at that place but never expanded again, and levels deeper than
// the maximum depth are not read.
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

#include "controls/kivERP.Positionen.h"

// The article data of one article number.
struct TArtikelInfo {
  QString Id;          // record id; empty when not found
  QString Nummer;      // the number that was looked up
  QString Bezeichnung;
  QString Einheit;
  QString Steuer;
  double Preis = 0;
  double Bestand = 0;
  bool Gefunden = false;
};
// Article number (exact) to its data, found or not; lives for one explosion.
using TArtikelCache = QHash<QString, TArtikelInfo>;

// Depth used when the caller passes 0 or less.
inline constexpr int kStuecklisteStandardTiefe = 20;

// AModul is the module of the calling mask ("sla_artikel" looks there first, then in
// "artikel"). AZeilen is emptied first and stays empty for an empty number, without a login,
// or when no article has that number.
void StuecklisteAufloesen(const QString &AModul, const QString &AArtikelNr, int AMaxEbenen,
                          std::vector<TKivERPStuecklistenZeile> &AZeilen);
void ArtikelSuchen(const QString &AModul, const QString &ANummer, TArtikelCache &ACache, TArtikelInfo &AInfo);
void StuecklisteEbeneAufloesen(const QString &AModul, const TArtikelInfo &AEltern, int AEbene,
                               std::vector<TKivERPStuecklistenZeile> &AZeilen, TArtikelCache &ACache,
                               QStringList &APfad, double AFaktor, int AMaxEbenen);

// Installs StuecklisteAufloesen into the detail mask's hook.
void InitializeUERPStueckliste();
