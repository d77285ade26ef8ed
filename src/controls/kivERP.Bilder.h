#pragma once
// The image list editor of a record (toolbar, large preview, strip of thumbnails; the first image
// is the default image) and the helpers both image controls share. The control stores nothing:
// the owner hands in the entries, answers additions, removals and new orders by writing to the
// server, and hands the new entries back with SetEintraege. Images travel as Base64 text.
//
// Limits against hostile input: a Base64 text above kBilderMaxBase64 characters is not decoded,
// a file above kBilderMaxDatei bytes is not read, and an image whose header announces more than
// kBilderMaxPixel pixels is refused before any pixel memory is taken.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"

class QLabel;
class QScrollArea;
class QFrame;
class TKivERPFlachKnopf;

inline constexpr qsizetype kBilderMaxBase64 = 48 * 1024 * 1024;
inline constexpr qint64 kBilderMaxDatei = 32 * 1024 * 1024;
inline constexpr qint64 kBilderMaxPixel = 64LL * 1024 * 1024;

struct TKivERPBildEintrag {
  QString Id;
  int32_t RowVersion = 0;
  QString RefId;
  int32_t RefRowVersion = 0;
  QString Dateiname;
  QString Inhaltstyp;
  QString Beschriftung;
  QString Base64;
  bool operator==(const TKivERPBildEintrag &) const = default;
};
using TKivERPBildEintraege = std::vector<TKivERPBildEintrag>;

using TKivERPBildDateiEvent =
    std::function<void(QObject *Sender, const QString &ADateiname, const QString &AInhaltstyp, const QString &ABase64)>;
using TKivERPBildEintragEvent = std::function<void(QObject *Sender, const TKivERPBildEintrag &AEintrag)>;
using TKivERPBildReihenfolgeEvent = std::function<void(QObject *Sender, const QStringList &AIds)>;

// Base64 with CR LF after every 76 characters (the last line without one).
QString ERPBase64MitZeilen(const QByteArray &ADaten);

// The file chooser behind "Hinzufügen...": paths of the chosen files in the dialog's order,
// empty when cancelled. Empty hook: the platform's open-file dialog. Tests hand in paths here.
extern std::function<QStringList(QWidget *AParent, const QString &ATitel, const QString &AFilter)>
    ERPBilderDateiWaehler;

class TKivERPBilder : public QWidget, public IKivERPControl {
public:
  explicit TKivERPBilder(QWidget *AOwner = nullptr);
  ~TKivERPBilder() override;

  static QString InhaltstypVon(const QString &ADateiname);
  // Decodes ABase64 into ABild; false (ABild untouched unless decoding started) on a missing
  // image, a blank or oversized text, bad Base64, an unknown format or a refused size.
  static bool BitmapAusBase64(const QString &ABase64, QImage *ABild);

  const TKivERPBildEintraege &Eintraege() const { return FEintraege; }
  int Gewaehlt() const { return FGewaehlt; }
  void SetEintraege(const TKivERPBildEintraege &AEintraege);
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AValue);
  QString Hinweis() const;
  void SetHinweis(const QString &AValue);
  QStringList Spalten() const { return FSpalten; }
  void SetSpalten(const QStringList &AValue) { FSpalten = AValue; }

  // The user's actions, callable from the owner and tests like a click.
  void Hinzufuegen();
  void Entfernen();
  void Waehlen(int AIndex);
  void Verschieben(int AVon, int ANach);

  TKivERPFlachKnopf *BtnHinzu() const { return FBtnHinzu; }
  TKivERPFlachKnopf *BtnWeg() const { return FBtnWeg; }
  TKivERPFlachKnopf *BtnStandard() const { return FBtnStandard; }
  TKivERPFlachKnopf *BtnLinks() const { return FBtnLinks; }
  TKivERPFlachKnopf *BtnRechts() const { return FBtnRechts; }
  QLabel *Vorschau() const { return FVorschau; }
  QLabel *VorschauText() const { return FVorschauText; }
  const std::vector<QFrame *> &Kacheln() const { return FKacheln; }
  // The decoded preview image (null when none).
  const QImage &VorschauBild() const { return FVorschauBild; }

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  TKivERPBildDateiEvent OnHinzufuegen;
  TKivERPBildEintragEvent OnEntfernen;
  TKivERPBildReihenfolgeEvent OnReihenfolge;
  std::function<void(QObject *Sender)> OnGewaehlt;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  bool GueltigeAuswahl() const { return FGewaehlt >= 0 && FGewaehlt < int(FEintraege.size()); }
  void KachelnAufbauen();
  void RahmenZeichnen();
  void VorschauAktualisieren();
  void VorschauSkalieren();
  void KnoepfeAktualisieren();

  TKivERPBildEintraege FEintraege;
  int FGewaehlt = -1;
  QWidget *FLeiste;
  TKivERPFlachKnopf *FBtnHinzu, *FBtnWeg, *FBtnStandard, *FBtnLinks, *FBtnRechts;
  QLabel *FHinweis;
  QFrame *FVorschauRahmen;
  QLabel *FVorschau;
  QLabel *FVorschauText;
  QScrollArea *FStreifen;
  QWidget *FStreifenInhalt;
  std::vector<QFrame *> FKacheln;
  QImage FVorschauBild;
  bool FBearbeitbar = true;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  QStringList FSpalten;
  TKivERPThemePalette FPalette;
};

void InitializeKivERPBilder();
