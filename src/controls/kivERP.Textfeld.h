#pragma once
// The field-bound text field whose value may be HTML: a read-only HTML viewer that previews an
// HTML value, a word-wrapping memo for plain text, and at the right edge a "..." button that asks
// the owner to open the rich-text editor (OnTextDialog). The line items also use its class
// function AlsText to show HTML values as plain text.
//
// Record values are outside input: IstHtml and AlsText read a value in one linear pass and never
// use regular expressions, and the preview loads no remote image (a text pasted from a newsletter
// must not call its tracking pictures whenever a mask opens).
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"

class TKivERPMemo;
class TKivERPFlachKnopf;
class TKivERPTextfeld;
namespace kivHtml {
class THtmlViewer;
}

// The owner edits AWert (a copy of the value) and sets AUebernommen when the user accepted it.
using TKivERPTextDialogEvent =
    std::function<void(TKivERPTextfeld *Sender, const QString &ATitel, QString &AWert, bool &AUebernommen)>;

class TKivERPTextfeld : public QWidget, public IKivERPControl {
public:
  explicit TKivERPTextfeld(QWidget *AOwner = nullptr);

  // Whether a value is treated as HTML: a plain, case-insensitive substring test for a few
  // opening tags (so "<pre" counts as "<p").
  static bool IstHtml(const QString &AWert);
  // Plain text of a value; a value that is not HTML comes back unchanged. Never fails.
  static QString AlsText(const QString &AWert);

  QString Wert() const { return FWert; }
  // Stores and refreshes the view; never raises OnWertGeaendert.
  void SetWert(const QString &AValue);
  QString Titel() const { return FTitel; }
  void SetTitel(const QString &AValue) { FTitel = AValue; }
  bool HtmlVorschau() const { return FHtmlVorschau; }
  void SetHtmlVorschau(bool AValue);
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AValue);
  // True while an HTML value is shown as preview in the viewer (memo hidden, read-only).
  bool HtmlModus() const { return FHtmlModus; }
  // The HTML the viewer shows in preview mode (wrapped in the default font unless the value
  // names a font family); empty outside preview mode.
  QString VorschauHtml() const { return FVorschauHtml; }

  // Raises OnTextDialog (only when editable and assigned) and takes an accepted, changed answer.
  void DialogOeffnen();

  TKivERPMemo *Memo() const { return FMemo; }
  kivHtml::THtmlViewer *Viewer() const { return FViewer; }
  TKivERPFlachKnopf *Button() const { return FButton; }

  QString ERPFeld() const;
  void SetERPFeld(const QString &AValue);
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  QString ERPGetFeld() const override { return ERPFeld(); }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  TKivERPTextDialogEvent OnTextDialog;
  std::function<void(QObject *Sender)> OnWertGeaendert;

private:
  void Aktualisieren();
  void MemoGeaendert();
  void MemoZustand();

  TKivERPMemo *FMemo;
  kivHtml::THtmlViewer *FViewer;
  QWidget *FKnopfLeiste;
  TKivERPFlachKnopf *FButton;
  QString FWert;
  QString FTitel;
  QString FVorschauHtml;
  bool FHtmlVorschau = true;
  bool FHtmlModus = false;
  bool FBearbeitbar = true;
  int FSperre = 0;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPTextfeld();
