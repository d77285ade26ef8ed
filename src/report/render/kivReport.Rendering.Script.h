#pragma once
// The report script: binds one report (the render copy) to one script engine instance,
// exposes the report, its bands and objects as host objects, adds Value, Page, Line and RGB,
// runs the main block and the event routines, and reads global variables back for
// expressions. Scripts reach only these proxies and the engine's own library; every write
// goes to the model with the script origin, so a script can never make the program read a file.
#include "report/model/kivReport.Core.Model.h"

#include "script/kivPascalScript.Engine.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

namespace kivReport {

using TkrScriptValueFunc = std::function<TkrValue(const QString &AText)>;
using TkrScriptIntFunc = std::function<int()>;

class TkrScriptElement : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(double Left READ Left WRITE SetLeft)
  Q_PROPERTY(double Top READ Top WRITE SetTop)
  Q_PROPERTY(double Width READ Width WRITE SetWidth)
  Q_PROPERTY(double Height READ Height WRITE SetHeight)
  Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
  Q_PROPERTY(QString FontFamily READ FontFamily WRITE SetFontFamily)
  Q_PROPERTY(QString Color READ Color WRITE SetColor)
  Q_PROPERTY(QString FillColor READ FillColor WRITE SetFillColor)
  Q_PROPERTY(QString DisplayFormat READ DisplayFormat WRITE SetDisplayFormat)
  Q_PROPERTY(bool Bold READ Bold WRITE SetBold)
  Q_PROPERTY(bool Italic READ Italic WRITE SetItalic)
  Q_PROPERTY(bool Underline READ Underline WRITE SetUnderline)

public:
  explicit TkrScriptElement(TkrElement *AElement) : FElement(AElement) {}
  // Not a property: the model element itself stays out of the script's reach.
  TkrElement *Element() const { return FElement; }

  Q_INVOKABLE QString GetProp(const QString &AKey) const;
  Q_INVOKABLE void SetProp(const QString &AKey, const QString &AValue);

  QString Name() const { return FElement->Name(); }
  bool Visible() const { return GetProp(QStringLiteral("visible")) == QLatin1String("true"); }
  void SetVisible(bool AValue) { SetBoolProp(QStringLiteral("visible"), AValue); }
  QString Text() const;
  void SetText(const QString &AValue);
  double Left() const { return GetMm(QStringLiteral("left")); }
  void SetLeft(double AValue) { SetMm(QStringLiteral("left"), AValue); }
  double Top() const { return GetMm(QStringLiteral("top")); }
  void SetTop(double AValue) { SetMm(QStringLiteral("top"), AValue); }
  double Width() const { return GetMm(QStringLiteral("width")); }
  void SetWidth(double AValue) { SetMm(QStringLiteral("width"), AValue); }
  double Height() const { return GetMm(QStringLiteral("height")); }
  void SetHeight(double AValue) { SetMm(QStringLiteral("height"), AValue); }
  double FontSize() const;
  void SetFontSize(double AValue);
  QString FontFamily() const { return GetProp(QStringLiteral("fontFamily")); }
  void SetFontFamily(const QString &AValue) { SetProp(QStringLiteral("fontFamily"), AValue); }
  QString Color() const { return GetProp(QStringLiteral("color")); }
  void SetColor(const QString &AValue) { SetProp(QStringLiteral("color"), AValue); }
  QString FillColor() const { return GetProp(QStringLiteral("fillColor")); }
  void SetFillColor(const QString &AValue) { SetProp(QStringLiteral("fillColor"), AValue); }
  QString DisplayFormat() const { return GetProp(QStringLiteral("displayFormat")); }
  void SetDisplayFormat(const QString &AValue) { SetProp(QStringLiteral("displayFormat"), AValue); }
  bool Bold() const { return GetProp(QStringLiteral("bold")) == QLatin1String("true"); }
  void SetBold(bool AValue) { SetBoolProp(QStringLiteral("bold"), AValue); }
  bool Italic() const { return GetProp(QStringLiteral("italic")) == QLatin1String("true"); }
  void SetItalic(bool AValue) { SetBoolProp(QStringLiteral("italic"), AValue); }
  bool Underline() const { return GetProp(QStringLiteral("underline")) == QLatin1String("true"); }
  void SetUnderline(bool AValue) { SetBoolProp(QStringLiteral("underline"), AValue); }

private:
  double GetMm(const QString &AKey) const;
  void SetMm(const QString &AKey, double AMm);
  void SetBoolProp(const QString &AKey, bool AValue);
  TkrElement *FElement;
};

class TkrScriptReport : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title READ Title WRITE SetTitle)
  Q_PROPERTY(int Page READ Page)
  Q_PROPERTY(int PageCount READ PageCount)

public:
  explicit TkrScriptReport(TkrReport *AReport) : FReport(AReport) {}
  QString Title() const { return FReport->Title(); }
  void SetTitle(const QString &AValue) { FReport->SetTitle(AValue); }
  int Page() const { return FPage; }
  int PageCount() const { return FPageCount; }
  void SetPage(int APage, int APageCount)
  {
    FPage = APage;
    FPageCount = APageCount;
  }

private:
  TkrReport *FReport;
  int FPage = 0, FPageCount = 0;
};

class TkrReportScript {
public:
  static constexpr int64_t KrScriptMaxSteps = 50000000;
  // No report needs a text of millions of characters; a script that keeps doubling one stops
  // here instead of taking hundreds of megabytes.
  static constexpr int64_t KrScriptMaxStringLength = 8 * 1024 * 1024;

  TkrReportScript(TkrReport *AReport, TkrScriptValueFunc AValue, TkrScriptIntFunc APage, TkrScriptIntFunc ALine,
                  TkrScriptIntFunc APageCount, bool ACompile);
  ~TkrReportScript();
  TkrReportScript(const TkrReportScript &) = delete;
  TkrReportScript &operator=(const TkrReportScript &) = delete;

  void RunMain();
  void BeforePrint(TkrElement *AElement);
  void AfterPrint(TkrBand *ABand);
  void SetPage(int APage, int APageCount) { FReportProxy->SetPage(APage, APageCount); }
  bool TryGetVariable(const QString &AName, TkrValue &AValue) const;
  kivPascalScript::TkivPascalScript *Engine() const { return FScript.get(); }

  static bool CheckScript(TkrReport *AReport, kivPascalScript::TkpsErrorInfo &AError);
  static QStringList EventRoutines(TkrReport *AReport);

private:
  TkrScriptElement *Proxy(TkrElement *AElement);
  void CallEvent(const QString &ARoutine, TkrElement *AElement, const QString &AContext);
  QString ErrorText(const QString &AContext) const;

  std::unique_ptr<kivPascalScript::TkivPascalScript> FScript;
  // Owned here (not in the destructor) so that a constructor that fails frees them too.
  std::unordered_map<TkrElement *, std::unique_ptr<TkrScriptElement>> FProxies;
  std::unique_ptr<TkrScriptReport> FReportProxy;
  TkrScriptValueFunc FValue;
  TkrScriptIntFunc FPage, FLine;
};

bool KrReportNeedsScript(const TkrReport *AReport);

} // namespace kivReport
