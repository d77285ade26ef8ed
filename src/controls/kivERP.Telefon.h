#pragma once
// A bound edit that rewrites a typed phone number into one international form when the user
// leaves it: +49 (621) 1234567-12. The rules per country come from two hooks that telephony
// fills from the server's country table; without them the field never changes what was typed.
#include "controls/kivERP.Edit.h"

#include <functional>

struct TKivERPTelefonLand {
  QString Code;          // country code in capitals, e.g. DE
  QString Vorwahl;       // international dialling code without "+", e.g. 49
  QString Amtskennzahl;  // national trunk prefix, e.g. 0; may be empty
  QString Regel;         // area code rule "3;30=2,89=2": default length, then prefix=length items
  bool Gueltig = false;  // the record holds a usable rule
};

// The rule of a country code; Gueltig false when there is none.
extern std::function<void(const QString &ALand, TKivERPTelefonLand &ARegel)> ERPTelefonLandNachCode;
// The rule of the country whose dialling code begins the digits ANummer; Gueltig false when none.
extern std::function<void(const QString &ANummer, TKivERPTelefonLand &ARegel)> ERPTelefonLandNachNummer;

class TKivERPTelefon : public TKivERPEdit {
  Q_OBJECT
public:
  explicit TKivERPTelefon(QWidget *AOwner = nullptr);

  // The international form of AEingabe under ALand; AEingabe itself (untrimmed) when the text is
  // no phone number or no rule applies; empty for a blank text.
  static QString Formatieren(const QString &AEingabe, const TKivERPTelefonLand &ALand);
  // The characters 0-9 of S, in order.
  static QString NurZiffern(const QString &S);

  QString Land() const { return FLand; }
  void SetLand(const QString &AValue);
  bool AutoFormat() const { return FAutoFormat; }
  void SetAutoFormat(bool AValue) { FAutoFormat = AValue; }
  // Rewrites the text by the rule of Land (only when ERPTelefonLandNachCode is filled).
  void Neuformatieren();

protected:
  void focusOutEvent(QFocusEvent *AEvent) override;

private:
  QString FLand;
  bool FAutoFormat = true;
  bool FImFormat = false;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPTelefon();
