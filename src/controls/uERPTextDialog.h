#pragma once
// The modal dialog in which a user edits a long text of a record (the HTML text fields of masks
// ask for it). For now a plain-text editor: the text is edited exactly as stored, HTML markup
// included, and comes back unchanged unless the user changed and applied it. The rich-text
// editor takes this unit's place later with the same entry point.
#include <QDialog>
#include <QString>

#include <memory>

class QPlainTextEdit;
class TERPDialogKnopf;

class TERPTextDialog : public QDialog {
public:
  // Caption "Text bearbeiten: <ATitel>"; the editor holds AHtml as it is.
  TERPTextDialog(const QString &ATitel, const QString &AHtml);
  static std::unique_ptr<TERPTextDialog> ErzeugeFuer(const QString &ATitel, const QString &AHtml);

  // The editor's current text.
  QString Html() const;
  // The user applied the text ("Übernehmen" or Ctrl+S).
  bool Uebernommen() const { return FUebernommen; }
  // The text differs from what the dialog was opened with.
  bool Geaendert() const { return Html() != FStart; }

  QPlainTextEdit *Editor() const { return FEditor; }
  TERPDialogKnopf *KnopfUebernehmen() const { return FKnopfUebernehmen; }
  TERPDialogKnopf *KnopfAbbrechen() const { return FKnopfAbbrechen; }

  // Applies the text and closes with OK.
  void Uebernehmen();

private:
  QPlainTextEdit *FEditor = nullptr;
  TERPDialogKnopf *FKnopfUebernehmen = nullptr;
  TERPDialogKnopf *FKnopfAbbrechen = nullptr;
  bool FUebernommen = false;
  bool FCrLf = false;
  QString FStart;
};

// Edits AHtml in the modal text dialog titled after ATitel. True, and AHtml replaced, only when
// the user applied a changed text; otherwise AHtml stays as it was.
bool ERPTextBearbeiten(const QString &ATitel, QString &AHtml);
