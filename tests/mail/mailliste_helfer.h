#pragma once
// Helpers of the owner-drawn mail list's tests: entries, a fixed clock and a recorder of events.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "mail/kivERP.MailListe.h"
#include "platform/rtl/DateUtils.h"

namespace maillistetest {

// Wednesday, 16 December 2026, 10:00 local; UTC is local time here unless a test says otherwise.
inline TDateTime Heute() { return EncodeDateTime(2026, 12, 16, 10, 0, 0, 0); }

inline TKivERPMailListeUhr FesteUhr(TDateTime AJetzt = Heute())
{
  TKivERPMailListeUhr u;
  u.JetztLokal = [AJetzt] { return AJetzt; };
  u.UtcNachLokal = [](TDateTime A) { return A; };
  return u;
}

inline TKivERPMailListeEintrag E(const QString &AId, const QString &AVon, const QString &ABetreff, TDateTime AZeit,
                                 bool AGelesen = true)
{
  TKivERPMailListeEintrag e;
  e.Id = AId;
  e.FromName = AVon;
  e.FromAddress = AVon.toLower() + QStringLiteral("@example.org");
  e.Subject = ABetreff;
  e.ReceivedUtc = AZeit;
  e.IsRead = AGelesen;
  e.SizeBytes = 2048;
  e.Preview = QStringLiteral("Vorschau von ") + AId;
  return e;
}

// n messages a minute apart, newest first, all of today (ids m0, m1, ...).
inline TKivERPMailListeEintraege Heutige(int N)
{
  TKivERPMailListeEintraege r;
  for (int i = 0; i < N; ++i)
    r.push_back(E(QStringLiteral("m%1").arg(i), QStringLiteral("Absender %1").arg(i), QStringLiteral("Betreff %1").arg(i),
                  Heute() - i * (1.0 / 24 / 60)));
  return r;
}

struct Protokoll {
  QStringList Auswahl;  // OnSelectionChanged ids
  int Laden = 0;        // OnLoadMore
  QStringList Doppel, Loeschen, Flagge, Kontext, Drop;
  QList<QPair<TMailSortField, bool>> Sortierung;
  int Ansicht = 0;
  void Verbinden(TKivERPMailListe &L)
  {
    L.OnSelectionChanged = [this](QObject *, const QString &A) { Auswahl << A; };
    L.OnLoadMore = [this](QObject *) { ++Laden; };
    L.OnItemDblClick = [this](QObject *, const QString &A) { Doppel << A; };
    L.OnRowDelete = [this](QObject *, const QString &A) { Loeschen << A; };
    L.OnRowFlag = [this](QObject *, const QString &A) { Flagge << A; };
    L.OnItemContextMenu = [this](QObject *, const QString &A, QPointF) { Kontext << A; };
    L.OnItemDrop = [this](QObject *, const QString &A, QPointF) { Drop << A; };
    L.OnHeaderSort = [this](QObject *, TMailSortField F, bool D) { Sortierung.append({F, D}); };
    L.OnViewChanged = [this](QObject *) { ++Ansicht; };
  }
};

// The entry indices of the message rows in display order, "g:<caption>" for group rows, "+" for
// the load-more row; indented rows get a leading ">".
inline QStringList ZeilenBild(TKivERPMailListe &L)
{
  QStringList r;
  for (const auto &z : L.Rows()) {
    if (z.Kind == TKivERPMailListe::TRowKind::rkGroup)
      r << QStringLiteral("g:") + z.Caption;
    else if (z.Kind == TKivERPMailListe::TRowKind::rkLoadMore)
      r << QStringLiteral("+");
    else
      r << (z.Indent ? QStringLiteral(">") : QString()) + L.Eintraege()[size_t(z.MessageIndex)].Id;
  }
  return r;
}

} // namespace maillistetest
