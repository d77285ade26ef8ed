#pragma once
// The modal tile editor: title, subtitle, type, target, SQL with a test against the server,
// format, refresh, visibility, colour, zone, size and glyph of one dashboard tile, with a live
// preview. The dashboard runs it for a new tile and on a double click in edit mode.
#include "workspace/uERPKacheln.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TKivERPKachel;

enum class TKachelDesignerErgebnis { kdAbgebrochen = 0, kdGespeichert = 1, kdGeloescht = 2 };

class TfrmKachelDesigner : public QDialog {
public:
  TfrmKachelDesigner(const TERPKachel &AKachel, bool ADarfSql, QWidget *AParent = nullptr);

  TKachelDesignerErgebnis Ergebnis() const { return FErgebnis; }
  const TERPKachel &Kachel() const { return FKachel; }

  // The inputs read into a tile, as saving does.
  TERPKachel WerteLesen() const;
  void SqlTesten();
  void SpeichernKlick();
  void LoeschenKlick();
  void AbbrechenKlick();
  void GlyphFiltern();
  void GlyphGewaehlt(const QString &AName);

  // The inputs, for the tests and the screenshots.
  QLineEdit *EdTitel() const { return FEdTitel; }
  QLineEdit *EdZiel() const { return FEdZiel; }
  QLineEdit *EdGlyph() const { return FEdGlyph; }
  QLineEdit *EdRefresh() const { return FEdRefresh; }
  QComboBox *CbTyp() const { return FCbTyp; }
  QComboBox *CbModul() const { return FCbModul; }
  QComboBox *CbFormat() const { return FCbFormat; }
  QComboBox *CbFarbe() const { return FCbFarbe; }
  QComboBox *CbZone() const { return FCbZone; }
  QComboBox *CbGroesse() const { return FCbGroesse; }
  QPlainTextEdit *MemoSql() const { return FMemoSql; }
  QLabel *LblZiel() const { return FLblZiel; }
  QLabel *LblSqlErgebnis() const { return FLblSqlErgebnis; }
  QListWidget *LbGlyphs() const { return FLbGlyphs; }
  TKivERPKachel *Vorschau() const { return FVorschau; }
  QPushButton *BtnTesten() const { return FBtnTesten; }
  QWidget *BtnLoeschen() const { return FBtnLoeschen; }

private:
  void WerteAnzeigen();
  void TypGeaendert();
  void VorschauAktualisieren();

  TERPKachel FKachel;
  bool FDarfSql = false;
  TKachelDesignerErgebnis FErgebnis = TKachelDesignerErgebnis::kdAbgebrochen;
  bool FFuellt = false;
  QLineEdit *FEdTitel = nullptr, *FEdUntertitel = nullptr, *FEdZiel = nullptr, *FEdGlyph = nullptr, *FEdRefresh = nullptr;
  QComboBox *FCbTyp = nullptr, *FCbModul = nullptr, *FCbFormat = nullptr, *FCbFarbe = nullptr, *FCbZone = nullptr,
            *FCbGroesse = nullptr;
  QStringList FModulIds;
  QPlainTextEdit *FMemoSql = nullptr;
  QLabel *FLblZiel = nullptr, *FLblSqlErgebnis = nullptr, *FGlyphVorschau = nullptr;
  QListWidget *FLbGlyphs = nullptr;
  QCheckBox *FChkNurIch = nullptr;
  TKivERPKachel *FVorschau = nullptr;
  QPushButton *FBtnTesten = nullptr;
  QWidget *FBtnLoeschen = nullptr;
  QStringList FGlyphNamen;
};

// Runs the editor on AKachel; on kdGespeichert the edited tile is copied into AKachel.
TKachelDesignerErgebnis KachelDesignerAusfuehren(TERPKachel &AKachel, bool ADarfSql);
// Takes the place of the modal editor while set (tests).
extern std::function<TKachelDesignerErgebnis(TERPKachel &AKachel, bool ADarfSql)> KachelDesignerHook;
