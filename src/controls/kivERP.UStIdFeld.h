#pragma once
// VAT identification numbers: the offline check (country code, the country's patterns and, for
// seven countries, the check digit), the grouping for display, and the input field that shows
// the formal result and the result of an online check handed back by its owner.
//
// The check never raises. "Digit" means ASCII 0-9 and "letter" ASCII A-Z only; other Unicode
// digits and letters never match a pattern.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "controls/kivERP.PruefFeld.h"
#include "platform/rtl/DateUtils.h"

class QLabel;

// One country's rule: Muster is the main pattern of the part after the code, Alternativen further
// patterns joined by "|". Pattern characters: 9 a digit, A a capital letter, X a capital letter,
// a digit, "+" or "*"; anything else stands for itself.
struct TLandRegel {
  QString Kennung;
  QString Name;
  bool EU = false;
  QString Muster;
  QString Alternativen;
};

struct TKivERPUStIdBefund {
  QString Eingabe;  // the normalised entry
  QString Land;     // the two-letter code
  QString LandName;
  QString Nummer;   // the part after the code
  bool Gueltig = true;
  bool EU = false;
  QStringList Hinweise;
  QStringList Fehler;
};

// The country table, in its stored order (read once from the program's data).
const QList<TLandRegel> &UStIdLaenderTabelle();
// Trimmed; tabs, blanks, "-", "." and "/" removed; a-z as capitals; a leading GR becomes EL.
QString UStIdNormalisieren(const QString &AText);
// Whether ANummer matches the pattern AMuster (same length, every place matching).
bool UStIdMusterPasst(const QString &ANummer, const QString &AMuster);

void UStIdPruefen(const QString &AText, TKivERPUStIdBefund &ABefund);
QString UStIdFormatieren(const TKivERPUStIdBefund &ABefund);

// The VAT-id input: the status button (… ! ✓ ✗ ?) and a status label with the date of the
// online check. The online result comes from the owner through StatusSetzen and applies only
// while the number is the one it was given for.
class TKivERPUStIdFeld : public TKivERPPruefFeld {
  Q_OBJECT
public:
  explicit TKivERPUStIdFeld(QWidget *AOwner = nullptr);

  TKivERPUStIdBefund Befund() const;
  // Raises OnPruefen, when assigned.
  void Pruefen() override;
  // Stores the online result (trimmed, lower case) for the current number.
  void StatusSetzen(const QString &AErgebnis, TDateTime AGeprueftAm, const QString &AReferenz);
  // Whether a stored online result belongs to the number now in the edit.
  bool StatusGilt() const;

  bool StatusAnzeigen() const { return FStatusAnzeigen; }
  void SetStatusAnzeigen(bool AValue);
  QString PruefErgebnis() const { return FPruefErgebnis; }
  TDateTime GeprueftAm() const { return FGeprueftAm; }
  QString PruefReferenz() const { return FPruefReferenz; }

  QLabel *StatusLabel() const { return FStatus; }

  std::function<void(QObject *Sender)> OnPruefen;

protected:
  void StatusAktualisieren() override;
  QString Bereinigt(const QString &AText) const override;

private:
  QLabel *FStatus;
  bool FStatusAnzeigen = true;
  QString FPruefErgebnis;
  TDateTime FGeprueftAm = 0;
  QString FPruefReferenz;
  QString FGeprueftWert;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPUStIdFeld();
