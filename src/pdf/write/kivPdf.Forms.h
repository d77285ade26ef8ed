#pragma once
// AcroForm fields of a loaded document: listing them by full name, setting their values with the
// widget appearances that show them, and flattening the form into the page content.
//
// Order of use: create a filler; set values; optionally Flatten; Finish (writes the fonts the new
// appearances use; a caller that handed in its own writer fonts may finish those itself); save.
// Every setter reads the field tree anew, so it sees the changes of the calls before it.
#include "pdf/core/kivPdf.Types.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDict;
class TpdfDocument;
class TpdfWriterFont;
class TpdfWriterFonts;

enum class TpdfFieldType { ftText, ftCheckBox, ftRadio, ftPushButton, ftCombo, ftList, ftSignature, ftUnknown };

struct TpdfWidget {
  TpdfDict *Dict = nullptr; // not owned
  int32_t Num = -1;         // object number when reached through a reference
  int32_t PageIndex = -1;   // first page whose /Annots holds it
  TpdfRect Rect;
  QString OnState; // first key of /AP /N (else /D) other than Off
};

struct TpdfField {
  QString FullName;
  QString PartialName;
  TpdfFieldType FieldType = TpdfFieldType::ftUnknown;
  QString Value;
  QString DefaultValue;
  QStringList Options;
  QStringList ExportValues;
  int64_t Flags = 0;
  int64_t MaxLen = 0;
  int64_t Alignment = 0;
  QString DA;
  std::vector<TpdfWidget> Widgets;
  TpdfDict *Dict = nullptr; // not owned

  bool ReadOnly() const { return (Flags & 0x1) != 0; }
  bool Required() const { return (Flags & 0x2) != 0; }
  bool Multiline() const { return (Flags & 0x1000) != 0; }
  bool Password() const { return (Flags & 0x2000) != 0; }
  bool Checked() const { return !Value.isEmpty() && Value != QLatin1String("Off"); }
};

// Field flag bits beyond the record's tests.
constexpr int64_t PdfFieldFlagRadio = 0x8000;
constexpr int64_t PdfFieldFlagPushbutton = 0x10000;
constexpr int64_t PdfFieldFlagCombo = 0x20000;
constexpr int64_t PdfFieldFlagComb = 0x1000000;

// The terminal fields of the catalog's /AcroForm /Fields in depth-first order; empty without a
// form. Unresolvable entries, cycles and levels below 32 are cut silently.
std::vector<TpdfField> PdfReadFormFields(TpdfDocument *ADocument);

struct TpdfDefaultAppearance {
  double Size = 0; // 0: automatic
  double R = 0, G = 0, B = 0;
};
// Size and colour of a /DA text; numbers read with "." whatever the locale.
TpdfDefaultAppearance ParseDefaultAppearance(const QString &ADA);

class TpdfFormFiller {
public:
  // With AFonts null the filler makes and owns its own writer fonts.
  TpdfFormFiller(TpdfDocument *ADocument, TpdfWriterFonts *AFonts);
  ~TpdfFormFiller();
  TpdfFormFiller(const TpdfFormFiller &) = delete;
  TpdfFormFiller &operator=(const TpdfFormFiller &) = delete;

  void SetText(const QString &AName, const QString &AValue);
  void SetTextDisplay(const QString &AName, const QString &AValue, const QString &ADisplay);
  void SetChoice(const QString &AName, const QString &AValue);
  void SetChecked(const QString &AName, bool AChecked);
  void SetRadio(const QString &AName, const QString &AExportValue);
  // The same on a field already read by PdfReadFormFields: no search by name, so a caller that
  // walks the whole form reads it once, and each of two fields with one name gets its own value.
  void SetText(const TpdfField &AField, const QString &AValue);
  void SetChoice(const TpdfField &AField, const QString &AValue);
  void SetChecked(TpdfField AField, bool AChecked);
  void SetRadio(const TpdfField &AField, const QString &AExportValue);
  void Flatten();
  void Finish();

  // The appearance makers, public for the converter and tests.
  void BuildTextAppearance(const TpdfField &AField, const TpdfWidget &AWidget, const QString &AText);
  void EnsureCheckAppearance(TpdfWidget &AWidget, const QString &AOnState);

  TpdfWriterFonts *Fonts() const { return FFonts; }

private:
  TpdfField FindField(const QString &AName);
  void SetTextValue(const TpdfField &AField, const QString &AValue, const QString &ADisplay, bool ACutDisplay);
  void RemoveNeedAppearances();
  TpdfWriterFont *FieldFont();

  TpdfDocument *FDocument;
  TpdfWriterFonts *FFonts;
  std::unique_ptr<TpdfWriterFonts> FOwnFonts;
  TpdfWriterFont *FFont = nullptr;
};

} // namespace kivPdf
