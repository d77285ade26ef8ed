#pragma once
// The two-tab switch "Alle" / "Ungelesen" above a mail list. It holds the list filter, draws the
// active tab raised with an accent underline and reports a change through OnFilterChanged. Its
// colours follow the mail theme unless the owner gives it its own with SetzeFarben. The
// properties "Filter" (int, the TMailListFilter ordinal) and "MailList" let a mail list component
// read it by name.
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>

#include "controls/uKivMailTypes.h"

using TMailFilterChangedEvent = std::function<void(QObject *Sender, TMailListFilter AFilter)>;

struct TMailFilterFarben {
  QRgb Hintergrund = 0;
  QRgb Flaeche = 0;
  QRgb TextInaktiv = 0;
  QRgb TextAktiv = 0;
  QRgb Akzent = 0;
  bool operator==(const TMailFilterFarben &) const = default;
};

class TMailFilter : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Filter READ FilterOrdinal WRITE SetFilterOrdinal)
  Q_PROPERTY(QObject *MailList READ MailList WRITE SetMailList)
  Q_PROPERTY(QString TabButtonStyleLookup READ TabButtonStyleLookup WRITE SetTabButtonStyleLookup)

public:
  static constexpr int kAllTabWidth = 50;

  explicit TMailFilter(QWidget *AOwner = nullptr);

  TMailListFilter Filter() const { return FFilter; }
  // Switches the tab and raises OnFilterChanged; nothing for the current value.
  void SetFilter(TMailListFilter AValue);
  int FilterOrdinal() const { return int(FFilter); }
  void SetFilterOrdinal(int AValue);

  QObject *MailList() const { return FMailList; }
  void SetMailList(QObject *AValue) { FMailList = AValue; }

  void SetzeFarben(QRgb AHintergrund, QRgb AFlaeche, QRgb ATextInaktiv, QRgb ATextAktiv, QRgb AAkzent);
  void FarbenZuruecksetzen();
  bool EigeneFarben() const { return FEigeneFarben; }
  // The colour roles now: the own colours, else the theme's.
  TMailFilterFarben Farben() const;

  // Kept for designs that name a label style; this program has no style resource of that name,
  // so the labels always take the colours of the roles.
  QString TabButtonStyleLookup() const { return FTabButtonStyleLookup; }
  void SetTabButtonStyleLookup(const QString &AValue);

  QRectF AllTabRect() const;
  QRectF UnreadTabRect() const;

  QSize sizeHint() const override { return QSize(142, 32); }

  TMailFilterChangedEvent OnFilterChanged;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;

private:
  QPointer<QObject> FMailList;
  TMailListFilter FFilter = TMailListFilter::mlfAll;
  QString FTabButtonStyleLookup = QStringLiteral("kivmailfiltertabbutton");
  bool FEigeneFarben = false;
  TMailFilterFarben FEigene;
};

class TMailFilterTabs : public TMailFilter {
  Q_OBJECT

public:
  using TMailFilter::TMailFilter;
};

void InitializeMailFilter();
