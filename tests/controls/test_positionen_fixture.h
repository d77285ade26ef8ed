/*
 * Installieren sets four global hooks whose lambdas capture this and work on Zeilen directly, so
 * the object must stay at one address until its destructor clears them. A test seeds rows with
 * Hinzu, lets the control go through the hooks, and reads the outcome from Wert, Zeilen and
 * Aufrufe. Cells are addressed by position, so the cells of a row must run parallel to Spalten.
 * Hinzu and the insert hook share NaechsteId, so the ids p1, p2 and so on are not reused after a
 * delete.
 */
#pragma once
// An in-memory child table with row versions behind the record hooks of kivERP.Basis, for the
// line items tests and the benchmark: it answers loads, inserts, updates and deletes like the
// workspace's hooks do (a stale row version raises) and records the order of the calls.
#include <QStringList>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/Exception.h"

struct TPositionenTabelle {
  QStringList Spalten = {"document_id", "pos_number", "pos_type",   "pos_level", "pos_label",  "article_number",
                         "description", "addition",   "quantity",   "unit",      "unit_price", "discount",
                         "tax_code",    "tax_rate",   "net_total",  "gross_total"};
  QList<TKivERPGridZeile> Zeilen;
  QStringList Aufrufe;
  int NaechsteId = 1;

  int Spalte(const QString &AKey) const { return Spalten.indexOf(AKey); }
  // The pointer leads into Zeilen, so use it before the next insert or delete, which can
  // invalidate it.
  TKivERPGridZeile *Suchen(const QString &AId)
  {
    for (TKivERPGridZeile &z : Zeilen)
      if (z.Id == AId)
        return &z;
    return nullptr;
  }
  // An unknown id gives "<fehlt>", but an unknown key gives an empty string: Spalte returns -1 and
  // value() answers that with a default.
  QString Wert(const QString &AId, const QString &AKey)
  {
    TKivERPGridZeile *z = Suchen(AId);
    return z ? z->Zellen.value(Spalte(AKey)) : QStringLiteral("<fehlt>");
  }
  // A row of the document "B1": pairs of column key and value.
  QString Hinzu(std::initializer_list<std::pair<const char *, QString>> AWerte, const QString &AParent = "B1")
  {
    TKivERPGridZeile z;
    z.Id = QStringLiteral("p%1").arg(NaechsteId++);
    z.RowVersion = 1;
    z.Zellen = QStringList(Spalten.size());
    z.Zellen[0] = AParent;
    // The keys must be in Spalten, because operator[] does not accept the -1 of an unknown key.
    for (const auto &[k, v] : AWerte)
      z.Zellen[Spalte(QLatin1String(k))] = v;
    Zeilen << z;
    return z.Id;
  }

  void Installieren()
  {
    ERPGridDatenLader = [this](const QString &AModul, const QString &AFeld, const QString &AId) {
      Aufrufe << QStringLiteral("laden");
      TKivERPGridDaten d;
      d.Spalten = Spalten;
      for (const QString &s : Spalten)
        d.Captions << s.toUpper();
      const int f = Spalten.indexOf(AFeld);
      for (const TKivERPGridZeile &z : Zeilen)
        if (AModul == QLatin1String("positionen") && !AId.isEmpty() && f >= 0 && z.Zellen.value(f) == AId)
          d.Zeilen << z;
      return d;
    };
    ERPDatensatzEinfueger = [this](const QString &, const QStringList &AWerte) {
      Aufrufe << QStringLiteral("einfuegen");
      TKivERPGridZeile z;
      z.Id = QStringLiteral("p%1").arg(NaechsteId++);
      z.RowVersion = 1;
      z.Zellen = AWerte;
      Zeilen << z;
      return z.Id;
    };
    ERPDatensatzAktualisierer = [this](const QString &, const QString &AId, int32_t AVersion, const QStringList &AWerte) {
      // Logged before the checks, so a refused update is in Aufrufe too.
      Aufrufe << QStringLiteral("aktualisieren ") + AId;
      TKivERPGridZeile *z = Suchen(AId);
      if (!z)
        throw Exception(QStringLiteral("Datensatz nicht gefunden"));
      // A new row has version 1 and its first update makes it 2; a second update that still passes
      // 1 raises.
      if (z->RowVersion != AVersion)
        throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
      z->Zellen = AWerte;
      ++z->RowVersion;
    };
    ERPDatensatzLoescher = [this](const QString &, const QString &AId, int32_t AVersion) {
      Aufrufe << QStringLiteral("loeschen ") + AId;
      for (int i = 0; i < Zeilen.size(); ++i)
        if (Zeilen[i].Id == AId) {
          if (Zeilen[i].RowVersion != AVersion)
            throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
          Zeilen.removeAt(i);
          return;
        }
      throw Exception(QStringLiteral("Datensatz nicht gefunden"));
    };
  }
  ~TPositionenTabelle()
  {
    ERPGridDatenLader = nullptr;
    ERPDatensatzEinfueger = nullptr;
    ERPDatensatzAktualisierer = nullptr;
    ERPDatensatzLoescher = nullptr;
  }
};
