#pragma once
// Article numbers (GTIN/EAN, UPC, ISBN-10, SSCC): the offline check that turns any entered text
// into a finding with German hints and errors, the grouping for display, and the input field
// with its status button.
//
// The check never raises: every problem is an error text in the finding. "Digit" means the
// ASCII digits 0-9 only; other Unicode digits (Arabic-Indic, full-width) are refused like any
// other character, since they would pass a character test and then be misread as numbers.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "controls/kivERP.PruefFeld.h"

enum class TKivERPGtinArt { gaUnbekannt, gaGtin8, gaGtin12, gaGtin13, gaGtin14, gaUpcE, gaIsbn10, gaSscc18 };

struct TKivERPGtinBefund {
  QString Eingabe;  // the entry after removing separators
  TKivERPGtinArt Art = TKivERPGtinArt::gaUnbekannt;
  QString ArtName;
  bool Gueltig = true;       // true unless an error was recorded
  int32_t Pruefziffer = -1;  // as entered; -1 none read; 10 is the ISBN-10 check character X
  int32_t Erwartet = -1;     // as computed; -1 none computed; 10 is X
  QString Korrektur;         // the number as it should be; empty when nothing is proposed
  QString Gtin14;            // the valid number padded to 14 digits; empty when invalid
  QString Praefix;           // the three-digit GS1 prefix examined
  QString PraefixInfo;       // the prefix table's text; empty when in no range
  QStringList Hinweise;
  QStringList Fehler;
};

// One row of the GS1 prefix table: an inclusive range of three-digit prefixes and its text.
struct TKivERPGs1Praefix {
  int Von = 0;
  int Bis = 0;
  QString Text;
};

// The prefix table, in search order (read once from the program's data).
const QList<TKivERPGs1Praefix> &GtinPraefixTabelle();
// Text of the first row whose range holds APraefix; empty when none does.
QString GtinPraefixText(int APraefix);
// GS1 modulo-10 check digit of ADigits (weights 3, 1, 3, ... from the right); -1 when ADigits is
// empty or holds anything but ASCII digits.
int GtinPruefziffer(const QString &ADigits);
// The eleven digits of the UPC-A (without check digit) that the UPC-E digits ASechs expand to
// with number system ANummernsystem; empty unless ASechs is six ASCII digits.
QString GtinUpcEEntpacken(int ANummernsystem, const QString &ASechs);

void GtinPruefen(const QString &AText, TKivERPGtinBefund &ABefund);
// Eingabe grouped by kind with single blanks; other kinds unchanged. Validity is not looked at.
QString GtinFormatieren(const TKivERPGtinBefund &ABefund);

using TKivERPGtinPruefenEvent = std::function<void(QObject *Sender, const TKivERPGtinBefund &ABefund)>;

// The GTIN input: the status button shows ✓ or ! while the user types; a click or F4 runs
// OnPruefen. Leaving the edit removes separators; an invalid number is kept (the button tells).
class TKivERPGtinFeld : public TKivERPPruefFeld {
  Q_OBJECT
public:
  explicit TKivERPGtinFeld(QWidget *AOwner = nullptr);

  TKivERPGtinBefund Befund() const;
  // Calls OnPruefen with Befund, when assigned.
  void Pruefen() override;

  TKivERPGtinPruefenEvent OnPruefen;

protected:
  void StatusAktualisieren() override;
  QString Bereinigt(const QString &AText) const override;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPGtinFeld();
