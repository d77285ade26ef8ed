#pragma once
// The column format dialog of the line items: for each column of a line-item grid a number
// format, a number of decimals and an alignment, kept in one short format text
// ("key=format,decimals,alignment" entries joined by ";"). The dialog only reads and writes that
// text; where it is stored is its caller's business.
//
// The line items keep the same text in their options, where the grid also reads column styles
// with up to eight comma-separated parts (see controls/kivERP.SpaltenStil.h). The first three
// parts are shared; the dialog keeps any later parts (font, colour, width) of a rewritten entry.
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QTableWidget;

// One entry of the format text, trimmed; Format and Ausrichtung lower case, empty = the
// column's own rule. Rest holds the parts after the third as they were (without a leading ",").
struct TPositionenFormat {
  QString Format;
  QString Nachkomma;
  QString Ausrichtung;
  QString Rest;
};

// Reads a format text: ";" or "|" separate entries, empty entries and entries without "=" are
// skipped, the key (text before the first "=") is trimmed and lower-cased, a later entry for a
// key replaces an earlier one.
QMap<QString, TPositionenFormat> PositionenFormateLesen(const QString &AText);
// One entry "Key=format,decimals,alignment[,rest]"; empty when all of format, decimals,
// alignment and rest are empty.
QString PositionenFormatEintrag(const QString &AKey, const TPositionenFormat &AFormat);

class TFormatDialog : public QDialog {
public:
  // Builds the dialog with the title ATitel (shown as plain text).
  static TFormatDialog *CreateNeu(const QString &ATitel, QWidget *AParent = nullptr);

  // One row per key in order; ACaptions by position (may be shorter). AText is the stored text.
  void Fuellen(const QStringList &AKeys, const QStringList &ACaptions, const QString &AText);
  // The new format text from the rows (what "Übernehmen" hands back).
  QString Ergebnis() const;
  void UebernehmenClick();

  QTableWidget *Grid() const { return FGrid; }
  bool Ok() const { return FOk; }
  // The caption the grid shows for the default choice ("(Vorgabe)" translated).
  static QString VorgabeText();

private:
  explicit TFormatDialog(const QString &ATitel, QWidget *AParent);
  QTableWidget *FGrid = nullptr;
  bool FOk = false;
  QStringList FKeys;
  QMap<QString, TPositionenFormat> FAlt;  // the stored entries, for the parts after the third
};

// Shows the dialog modally. True and AText replaced (also by "") when the user takes the values
// over with "Übernehmen"; false and AText untouched on "Abbrechen" or Escape.
bool SpaltenFormateBearbeiten(const QString &ATitel, const QStringList &AKeys, const QStringList &ACaptions,
                              QString &AText, QWidget *AParent = nullptr);

// The designer's entry point for a "positionen" object: AObjektName names the grid's detail
// module; the title is "Spaltenformate %s" with the module's caption, the rows are the module's
// columns. Same result as SpaltenFormateBearbeiten.
bool SpaltenformateBearbeiten(QWidget *AParent, const QString &AObjektName, QString &AFormatText);

// The test answer of the dialog: when set, it is called with the filled dialog instead of
// showing it; its result stands for "Übernehmen" (true) or "Abbrechen" (false).
extern std::function<bool(TFormatDialog *ADialog)> FormatDialogAntwort;
