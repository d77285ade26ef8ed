#pragma once
// The glyph picker of the mask designer: chooses a named glyph of the glyph store or its own
// SVG source text for an object's icon. Single mode ("Glyph auswählen") gives one value; sections
// mode ("Glyphe der Bereiche") edits one value per mask section and gives a JSON object from
// section name to value.
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QStandardItemModel;
class QTabWidget;
class QWidget;
namespace kivRibbon {
class TKivSvgImage;
}

struct TGlyphGruppe {
  int Nr;
  const char *Name;       // German, shown translated
  const char *Schlagworte;  // joined by "|"
};
// The 11 glyph groups; 0 shows every glyph, 10 takes what no other group claims.
const QVector<TGlyphGruppe> &GlyphGruppen();
// The group 1 to 10 of a glyph name: the first group 1 to 9 with a keyword contained in the
// lower-case name, else 10. An occurrence that lies inside an occurrence of a longer keyword
// does not count ("row" in "arrow").
int GlyphGruppeVon(const QString &AName);

class TfrmGlyphAuswahl : public QDialog {
public:
  static constexpr int MaxKacheln = 600;

  // Modal single choice: true and the chosen value on OK; AErgebnis is empty otherwise.
  static bool Auswaehlen(const QString &AAktuell, QString &AErgebnis, QWidget *AParent = nullptr);
  // Modal editing of the section map: true and the new map JSON on OK; on cancel AErgebnisJson
  // equals AMapJson. False at once without sections.
  static bool SektionenBearbeiten(const QStringList &ASektionen, const QString &AMapJson, const QString &AVorauswahl,
                                  QString &AErgebnisJson, QWidget *AParent = nullptr);

  explicit TfrmGlyphAuswahl(const QStringList &ASektionen, QWidget *AParent = nullptr);
  ~TfrmGlyphAuswahl() override;

  void Fuellen();
  void KachelClick(const QString &AName);
  void KachelDoppelklick(const QString &AName);
  void MemoGeaendert();
  void StandardClick();
  void SektionLaden();
  void VorschauZeigen();
  void OKClick();

  // The names of the tiles shown, in order, and the one highlighted (empty when none).
  QStringList KachelNamen() const;
  QString HervorgehobeneKachel() const;

  QLineEdit *Filter() const { return FFilter; }
  QLabel *Treffer() const { return FTreffer; }
  QListView *Kacheln() const { return FKacheln; }
  QPlainTextEdit *Memo() const { return FMemo; }
  kivRibbon::TKivSvgImage *Vorschau() const { return FVorschau; }
  QLabel *VorschauName() const { return FVorschauName; }
  QComboBox *Bereiche() const { return FBereiche; }
  QListWidget *Gruppen() const { return FGruppen; }
  QTabWidget *Tabs() const { return FTabs; }
  QWidget *TabLib() const { return FTabLib; }
  QWidget *TabSvg() const { return FTabSvg; }
  const QMap<QString, QString> &Map() const { return FMap; }
  QString Auswahl() const { return FAuswahl; }
  QString Ergebnis() const { return FErgebnis; }
  const QStringList &AlleNamen() const { return FAlleNamen; }
  int GruppeVon(int AIndex) const { return FGruppeJeName.value(AIndex); }

  // Shared by both modes: sets the map from JSON (objects only; unreadable text keeps what was
  // read so far) and selects the preselected section.
  void MapLesen(const QString &AMapJson);
  void SektionWaehlen(const QString &AVorauswahl);

private:
  void WertSetzen(const QString &AWert);
  void MarkierungAktualisieren();
  void BereicheBeschriften();
  QString AktuelleSektion() const;
  bool Sektionsmodus() const { return !FSektionen.isEmpty(); }

  QLineEdit *FFilter = nullptr;
  QLabel *FTreffer = nullptr;
  QListView *FKacheln = nullptr;  // the tiles, one list view in icon mode
  QStandardItemModel *FKachelModell = nullptr;
  QPlainTextEdit *FMemo = nullptr;
  kivRibbon::TKivSvgImage *FVorschau = nullptr;
  QLabel *FVorschauName = nullptr;
  QComboBox *FBereiche = nullptr;
  QListWidget *FGruppen = nullptr;
  QTabWidget *FTabs = nullptr;
  QWidget *FTabLib = nullptr;
  QWidget *FTabSvg = nullptr;
  QMap<QString, QString> FMap;
  QStringList FSektionen;
  QStringList FAlleNamen;
  QVector<int> FGruppeJeName;
  QString FAuswahl;
  QString FErgebnis;
  bool FLaden = false;
};

// The designer's entry point for the "Glyph" row: AGlyph is the current value; true and the new
// value on OK, AGlyph untouched on cancel.
bool GlyphAuswaehlen(QWidget *AParent, QString &AGlyph);

// The test answer of the dialog: when set, it is called with the filled dialog instead of
// showing it; its result stands for OK (true, after OKClick) or cancel (false).
extern std::function<bool(TfrmGlyphAuswahl *ADialog)> GlyphAuswahlAntwort;
