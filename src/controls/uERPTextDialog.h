#pragma once
// The modal rich-text dialog in which a user edits an HTML text of a record (the HTML text
// fields of masks ask for it through ERPTextBearbeiten): a three-row toolbar of formatting
// commands above the rich-text editor surface. Plain text is turned into paragraphs before it is
// edited; the edited HTML comes back only when the user applied a changed text.
//
// Every toolbar button and combo box carries a stable object name (see the names in the
// constructor), so scripted runs and tests reach them with findChild.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QTimer;
class QToolButton;
class TKivERPToolbarPanel;
namespace kivRichEditor {
class TKivHtmlEditorSurface;
}

class TERPTextDialog : public QDialog {
public:
  // Caption "Text bearbeiten: <ATitel>"; the editor loads AHtml.
  TERPTextDialog(const QString &ATitel, const QString &AHtml);
  ~TERPTextDialog() override;
  static std::unique_ptr<TERPTextDialog> ErzeugeFuer(const QString &ATitel, const QString &AHtml);

  // The editor's HTML to store.
  QString Html() const;
  // The user applied the text (button, Ctrl+S, or "Übernehmen" in the close question).
  bool Uebernommen() const { return FUebernommen; }
  // The HTML differs from what the editor held right after loading (so a text that loading
  // merely normalised counts as unchanged).
  bool IstGeaendert() const;
  // True only while the document is being loaded; the combo boxes do nothing meanwhile.
  bool Laden() const { return FLaden; }

  // Loads a document into the editor and takes it as the unchanged state. While it loads,
  // OnWaehrendLaden runs (a seam for tests that act on the toolbar in the middle of a load).
  void DokumentLaden(const QString &AHtml);
  std::function<void(TERPTextDialog *)> OnWaehrendLaden;

  // Applies the text and closes with OK.
  void Uebernehmen();
  // Closes; a changed text is first offered for applying ("Übernehmen" / "Verwerfen").
  void Schliessen();
  // Removes the link of a linked selection; else asks for an address and links the selection
  // (only http, https and mailto addresses).
  void LinkSetzen();
  // The form's key handler: Esc closes, Ctrl+S applies (the key is cleared then, AKey 0).
  void TasteGedrueckt(int &AKey, Qt::KeyboardModifiers AShift);

  kivRichEditor::TKivHtmlEditorSurface *Editor() const { return FEditor; }
  TKivERPToolbarPanel *Leiste() const { return FLeiste; }
  QComboBox *Schrift() const { return FSchrift; }
  QComboBox *Groesse() const { return FGroesse; }
  QComboBox *Abstand() const { return FAbstand; }
  QComboBox *Farbe() const { return FFarbe; }
  QTimer *FokusTimer() const { return FFokusTimer; }
  // A toolbar button by its object name ("btnFett", ...); nullptr when there is none.
  QToolButton *Knopf(const QString &AName) const;

  // The fixed items of the combo boxes and the colours of the colour box after the palette's
  // text colour (ARGB).
  static const QStringList &SchriftEintraege();
  static const QStringList &GroessenEintraege();
  static const QStringList &AbstandEintraege();
  static const QList<unsigned> &FarbEintraege();

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  // The window's close button and the platform's cancel go through the close question too.
  void reject() override;

private:
  void LeisteAufbauen();
  void FokusSetzen();
  void SchriftGewaehlt(int AIndex);
  void GroesseGewaehlt(int AIndex);
  void AbstandGewaehlt(int AIndex);
  void FarbeGewaehlt(int AIndex);
  void AbsatzformatUmschalten(int AStil);

  kivRichEditor::TKivHtmlEditorSurface *FEditor = nullptr;
  TKivERPToolbarPanel *FLeiste = nullptr;
  QComboBox *FSchrift = nullptr;
  QComboBox *FGroesse = nullptr;
  QComboBox *FAbstand = nullptr;
  QComboBox *FFarbe = nullptr;
  QTimer *FFokusTimer = nullptr;
  bool FUebernommen = false;
  QString FStart;
  bool FLaden = false;
};

// Edits AHtml in the modal rich-text dialog titled after ATitel (plain text first becomes
// paragraphs). True, and AHtml replaced by the edited HTML, only when the user applied a changed
// text; otherwise AHtml stays as it was. The dialog is freed in every case.
bool ERPTextBearbeiten(const QString &ATitel, QString &AHtml);

// Plain text as HTML paragraphs: a text that already holds "<p", "<div", "<br", "<html", "<ul",
// "<ol" or "<table" (any case) comes back unchanged; a blank text gives "<p></p>"; otherwise
// every line becomes one paragraph with "&", "<" and ">" escaped, an empty line "<p>&nbsp;</p>".
// One linear pass over the text.
QString TextAlsHtmlAbsaetze(const QString &AText);
