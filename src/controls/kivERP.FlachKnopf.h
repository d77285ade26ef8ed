#pragma once
// A flat button: its content drawn by the style on a rectangle filled with the palette's Inhalt
// and bordered with its Rahmen (1 pixel), both read from the palette when it paints, so a theme
// change needs no call.
#include <QPushButton>

class QHBoxLayout;

class TKivERPFlachKnopf : public QPushButton {
  Q_OBJECT
public:
  explicit TKivERPFlachKnopf(QWidget *AOwner = nullptr);
  TKivERPFlachKnopf(const QString &ACaption, QWidget *AOwner = nullptr);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

// The 30-pixel button bar the collection controls put above their lists; ARow receives its row.
QWidget *ERPKnopfLeiste(QWidget *AOwner, QHBoxLayout *&ARow);
// A flat bar button of fixed width that takes no focus, with its tooltip and 4 pixels after it.
TKivERPFlachKnopf *ERPLeistenKnopf(QWidget *ALeiste, QHBoxLayout *ARow, const QString &ACaption, int ABreite,
                                   const QString &AHinweis);

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPFlachKnopf();
