#pragma once
// Tenant administration: the server's tenants filtered by type, switching to one, opening its
// settings, creating one (from a template tenant), changing its type and deleting it. Works only
// with a server sign-in; every tenant datum comes from the tenant service.
#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabBar;
class TERPDialogKnopf;
class TFrameERPSearch;

using TMandantWechselEvent = std::function<void()>;
using TMandantEinstellungenEvent = std::function<void(const QString &AMandantId)>;

// The translated caption of a tenant type code (ignoring case); an unknown code unchanged.
QString MandantTypText(const QString &ACode);

class TfrmMandantenVerwaltung : public QDialog {
public:
  explicit TfrmMandantenVerwaltung(QWidget *AOwner = nullptr);

  void MandantenLaden();
  void MandantenFiltern();
  QString AusgewaehlteMandantId() const;
  void TypFilterSetzen(int ATab);

  void MandantOeffnen();
  void EinstellungenKlick();
  void NeuKlick();
  void LoeschenKlick();
  void TypAendernKlick();
  void ListeDruckenKlick();

  TFrameERPSearch *Search() const { return FSearch; }
  QTabBar *Tabs() const { return FTabs; }
  QLabel *Info() const { return FInfo; }
  const std::vector<QStringList> &Rows() const { return FRows; }
  const QStringList &Ids() const { return FIds; }
  const QStringList &Typen() const { return FTypen; }
  QString TypFilter() const { return FTypFilter; }

  TMandantWechselEvent FOnGewechselt;
  TMandantEinstellungenEvent FOnEinstellungen;

private:
  TFrameERPSearch *FSearch = nullptr;
  QTabBar *FTabs = nullptr;
  std::vector<QStringList> FRows;
  QStringList FIds;
  QList<int32_t> FRowVersions;
  QStringList FTypen;
  TERPDialogKnopf *FBtnLoeschen = nullptr;
  TERPDialogKnopf *FBtnOeffnen = nullptr;
  QLabel *FInfo = nullptr;
  QString FTypFilter;
  std::vector<QStringList> FGezeigt; // the rows given to the list frame, in its order
};

class TfrmNeuerMandant : public QDialog {
public:
  explicit TfrmNeuerMandant(QWidget *AOwner = nullptr);
  void NeuerMandantOk();

  QLineEdit *edNummer = nullptr;
  QLineEdit *edName = nullptr;
  QLineEdit *edFirma = nullptr;
  QLineEdit *edWaehrung = nullptr;
  QComboBox *cbLand = nullptr;
  QComboBox *cbTyp = nullptr;
  QComboBox *cbVorlage = nullptr;
  QString FNeueId;
};

// The text input of "Typ ändern"; empty: QInputDialog::getText. False when cancelled.
extern std::function<bool(const QString &ATitel, const QString &AFrage, const QString &AVorgabe, QString &AAntwort)>
    ERPMandantTypEingabe;

// The shell's MandantenVerwaltungZeigen and NeuenMandantAnlegen.
void ERPMandantenVerwaltungZeigen(TMandantWechselEvent ANachWechsel, TMandantEinstellungenEvent AEinstellungen);
QString ERPNeuenMandantAnlegen();
