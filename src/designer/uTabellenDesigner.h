#pragma once
// The table designer: a technical name, a caption and a list of fields with type, caption,
// length, number format, decimals, alignment and a required flag. "Speichern" sends the
// definition to the server's table service, which creates the table and offers it as a module.
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

struct TFeldZeile {
  QWidget *Panel = nullptr;
  QLineEdit *EdName = nullptr;
  QComboBox *CbTyp = nullptr;
  QLineEdit *EdCaption = nullptr;
  QLineEdit *EdLen = nullptr;
  QComboBox *CbFormat = nullptr;
  QLineEdit *EdDez = nullptr;
  QComboBox *CbAlign = nullptr;
  QCheckBox *ChkPflicht = nullptr;
  QPushButton *BtnDel = nullptr;
  bool Fix = false;
};

// A table name the server accepts as an identifier: letters, digits and "_", not starting with
// a digit, at most 64 characters.
bool TabellenNameGueltig(const QString &AName);

class TfrmTabellenDesigner : public QDialog {
public:
  static TfrmTabellenDesigner *ErzeugeNeu(QWidget *AParent = nullptr);
  explicit TfrmTabellenDesigner(QWidget *AParent = nullptr);
  ~TfrmTabellenDesigner() override;
  TFeldZeile *ZeileHinzufuegen(const QString &AName, const QString &ATyp, const QString &ACaption, int ALaenge,
                               bool APflicht, bool AFix);
  void FeldHinzufuegen();
  void BtnDelRowClick(TFeldZeile *AZeile);
  // The definition as it is sent and stored.
  QString DefinitionJson() const;
  void DefinitionSpeichern();

  QLineEdit *EdName() const { return FEdName; }
  QLineEdit *EdCaption() const { return FEdCaption; }
  const std::vector<std::unique_ptr<TFeldZeile>> &Zeilen() const { return FZeilen; }

private:
  QLineEdit *FEdName = nullptr;
  QLineEdit *FEdCaption = nullptr;
  QScrollArea *FScroll = nullptr;
  QWidget *FZeilenFlaeche = nullptr;
  QVBoxLayout *FZeilenLayout = nullptr;
  std::vector<std::unique_ptr<TFeldZeile>> FZeilen;
};

// Tests take the dialog here instead of it running modally; null: modal.
extern std::function<void(TfrmTabellenDesigner *ADialog)> TabellenDesignerAntwort;
// Opens the table designer modally.
void TabellenDesignerZeigen(QWidget *AParent);
