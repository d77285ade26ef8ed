#pragma once
// The target group of a campaign: a JSON text in the campaign's "target_json" that the server
// turns into the participant list, edited in a modal form with plain fields. UI thread only.
#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

// The dialog's fields as texts.
struct TERPCrmZielgruppeFelder {
  bool Kunden = false, Interessenten = false, Lieferanten = false;
  QString PlzVon, PlzBis, Land, Kundengruppe, Vertreter, UmsatzSeit, UmsatzUnter, KeinKontakt;
  bool operator==(const TERPCrmZielgruppeFelder &) const = default;
};
// Reads a definition leniently: empty text, text that is not JSON or not an object count as an
// object without members; "partnerart" empty counts as "K"; "umsatz_seit" in ISO form is shown
// as dd.mm.yyyy.
TERPCrmZielgruppeFelder ERPCrmZielgruppeLaden(const QString &AJson);
// The message of the first failing check, empty when all pass.
QString ERPCrmZielgruppePruefen(const TERPCrmZielgruppeFelder &AFelder);
// The definition text (pure ASCII); members of empty fields are left out, "partnerart" never.
QString ERPCrmZielgruppeText(const TERPCrmZielgruppeFelder &AFelder);
// A date as the dialog reads it: dd.mm.yyyy first, then ISO 8601; invalid QDate otherwise.
QDate ERPCrmZielgruppeDatum(const QString &AText);

class TERPCrmZielgruppeDialog : public QDialog {
public:
  static TERPCrmZielgruppeDialog *CreateDialog(QWidget *AOwner = nullptr);
  explicit TERPCrmZielgruppeDialog(QWidget *AOwner = nullptr);
  void Laden(const QString &AJson);
  TERPCrmZielgruppeFelder Felder() const;
  // "Übernehmen": closes with OK when the checks pass, else shows the message.
  void Uebernehmen();

  QCheckBox *FKunden = nullptr, *FInteressenten = nullptr, *FLieferanten = nullptr;
  QLineEdit *FPlzVon = nullptr, *FPlzBis = nullptr, *FLand = nullptr, *FKundengruppe = nullptr, *FVertreter = nullptr,
            *FUmsatzSeit = nullptr, *FUmsatzUnter = nullptr, *FKeinKontakt = nullptr;
  QLabel *FHinweis = nullptr;
};

// Shows the dialog instead of exec() while set (tests): answers the dialog's result.
extern std::function<int(TERPCrmZielgruppeDialog &ADialog)> ERPCrmZielgruppeAntwort;
// Edits ADefinition in the dialog; true (and the new text) on OK, false and the text unchanged
// on cancel.
bool ERPCrmZielgruppeBearbeiten(QString &ADefinition);
