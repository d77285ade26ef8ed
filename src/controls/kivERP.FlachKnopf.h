#pragma once
// A flat button: its content drawn by the style on a rectangle filled with the palette's Inhalt
// and bordered with its Rahmen (1 pixel), both read from the palette when it paints, so a theme
// change needs no call.
#include <QPushButton>

class TKivERPFlachKnopf : public QPushButton {
  Q_OBJECT
public:
  explicit TKivERPFlachKnopf(QWidget *AOwner = nullptr);
  TKivERPFlachKnopf(const QString &ACaption, QWidget *AOwner = nullptr);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPFlachKnopf();
