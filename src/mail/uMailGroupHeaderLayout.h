#pragma once
// The designed layout of a group header row of the mail list component: a coloured band with an
// arrow ("▶" collapsed, "▼" open) and the group title.
#include "mail/uMailDesign.h"

class TMailGroupHeaderLayout : public TMailBox {
public:
  explicit TMailGroupHeaderLayout(QWidget *AParent = nullptr);

  void Configure(const QString &ATitle, bool ACollapsed);
  void ApplyColors();

  TMailBox *Bg() const { return FBg; }
  TMailText *ArrowLabel() const { return FArrowLabel; }
  TMailText *TextLabel() const { return FTextLabel; }

private:
  TMailBox *FBg = nullptr;
  TMailBox *FHeader = nullptr;
  TMailText *FArrowLabel = nullptr;
  TMailText *FTextLabel = nullptr;
};
