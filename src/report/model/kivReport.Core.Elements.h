#pragma once
// TkrElement, the base of pages, bands and report objects, and its typed property rows: the
// designer's inspector, the stored format, object copies and base-report inheritance all
// work on these rows, whose values always travel as text. Also the row builders, the
// stored-text parsers with their German messages, and conditional formats (TkrHighlight).
//
// Element classes are QObjects: a class is identified by its meta-object (as the script
// bridge identifies host classes), and carries its stored type key and German caption as
// class information ("krTypeKey", "krTypeCaption").
#include "report/model/kivReport.Core.Types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivReport {

class TkrReport;

enum class TkrPropertyKind {
  pkReadOnly, pkText, pkName, pkLength, pkNumber, pkBool, pkColor, pkEnum, pkFont, pkImage, pkEvent, pkDialog,
  pkExpression
};

// Where a property value comes from. Only values typed or picked in the designer may name a
// local file ("file:..." images); every other origin refuses them, so that a stored
// document, the clipboard, a base report or a script can never make the program read files.
enum class TkrValueOrigin { voDesigner, voStoredDocument, voClipboard, voBaseReport, voScript, voModelCopy };

struct TkrProperty {
  QString Key;
  QString Caption;
  QString Category;
  TkrPropertyKind Kind = TkrPropertyKind::pkReadOnly;
  QString Value;
  QString Display;
  QStringList Options;
  QStringList OptionCaptions;
  double MinValue = 0;
  double MaxValue = 0;
};
using TkrPropertyList = QList<TkrProperty>;
using TkrKeyValueList = QList<QPair<QString, QString>>;

class TkrElement : public QObject {
  Q_OBJECT
public:
  TkrElement();
  ~TkrElement() override;

  const QString &Name() const { return FName; }
  TkrReport *Report() const { return FReport; }
  bool IsInherited() const { return FBaseValues != nullptr; }

  // Stored type key and German caption of the element's class.
  QString TypeKey() const;
  QString TypeCaption() const;

  virtual void GetProperties(TkrPropertyList &AList) const;
  // Applies one stored-text value; false when the key is not a property of this class.
  virtual bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin);
  virtual QString DisplayText() const;
  virtual QStringList StoredExtKeys() const { return {}; }
  // The values of AKeys in that order, as GetPropertyValue gives them. Saving asks this of
  // every element, so classes whose extension rows are cheap to compute answer them without
  // building every row.
  virtual QStringList StoredExtValues(const QStringList &AKeys) const;

  QString GetPropertyValue(const QString &AKey) const;
  void Changed();

  void MarkInherited();
  void ClearInheritance();
  bool BaseValue(const QString &AKey, QString &AValue) const;
  bool IsOverridden(const QString &AKey) const;
  void GetOverrides(TkrKeyValueList &AList) const;
  bool ResetToBase(const QString &AKey);

  // Set by the report when it names the element; not for general use.
  void AttachToReport(TkrReport *AReport, const QString &AName);
  void SetNameInternal(const QString &AName) { FName = AName; }

private:
  QString FName;
  TkrReport *FReport = nullptr;
  std::unique_ptr<QHash<QString, QString>> FBaseValues;
};

// Type key / caption of an element class from its meta-object (empty when it has none).
QString KrClassTypeKey(const QMetaObject *AClass);
QString KrClassTypeCaption(const QMetaObject *AClass);

// Row builders.
TkrProperty KrMakeProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue);
TkrProperty KrMakeProperty(const QString &AKey, const QString &ACaption, const QString &AValue);
TkrProperty KrTextProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue);
TkrProperty KrNameProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue);
TkrProperty KrEventProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                            const QString &AValue);
TkrProperty KrFontProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue);
TkrProperty KrExpressionProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                                 const QString &AValue);
TkrProperty KrLengthProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                             TkrLength AValue, TkrLength AMin, TkrLength AMax);
TkrProperty KrNumberProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, double AValue,
                             double AMin, double AMax, const QString &AUnit);
TkrProperty KrBoolProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, bool AValue);
TkrProperty KrColorProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, TkrColor AValue);
TkrProperty KrEnumProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue, const QStringList &AOptions, const QStringList &ACaptions);
TkrProperty KrImageProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                            const QString &AValue, const QString &ADisplay);
TkrProperty KrDialogProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                             const QString &AValue, const QString &ADisplay);

// Stored-text forms and parsers (messages name ALabel).
QString KrLengthToText(TkrLength AValue);   // display only: current locale, "12,0 mm"
TkrLength KrParseLength(const QString &AText, const QString &ALabel);
void KrCheckLengthRange(const QString &ALabel, TkrLength AValue, TkrLength AMin, TkrLength AMax);
QString KrFloatToText(double AValue);
double KrParseFloat(const QString &AText, const QString &ALabel);
QString KrBoolToText(bool AValue);
bool KrParseBool(const QString &AText, const QString &ALabel);
TkrColor KrParseColor(const QString &AText, const QString &ALabel);
TkrLineStyle KrParseLineStyle(const QString &AText, const QString &ALabel);
QString KrCheckRoutineName(const QString &AText, const QString &ALabel);
void KrLineStyleOptions(QStringList &AOptions, QStringList &ACaptions);
// A number in the current locale with up to two (ADecimals) decimals ("0.##").
QString KrLocaleNumber(double AValue, int ADecimals = 2);
// Identifier by the platform's rule: letter or "_" first, then letters, digits or "_".
bool KrIsIdent(const QString &AText);

// "file:" values are read only when they come from the designer.
void KrCheckFileOrigin(const TkrElement *AElement, TkrValueOrigin AOrigin);

struct TkrHighlight {
  QString Condition;
  bool SetColor = false;
  TkrColor Color = 0xFF000000u;
  bool SetFill = false;
  TkrColor FillColor = 0xFFFFFFFFu;
  bool SetFont = false;
  bool Bold = false, Italic = false, Underline = false;
  bool Hide = false;
};

TkrHighlight KrNewHighlight(const QString &ACondition);
QString KrHighlightsToJson(const std::vector<TkrHighlight> &AHighlights);
void KrHighlightsFromJson(const QString &AText, std::vector<TkrHighlight> &AHighlights);

} // namespace kivReport
