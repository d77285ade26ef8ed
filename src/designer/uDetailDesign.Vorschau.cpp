// The previews of the objects on the design surface: light rectangles and plain texts, never the
// real mask controls. A preview shows the object's frame and fill, its caption, a placeholder
// hinting at the kind of input, and for some kinds a sketch of the content.
#include "designer/uDetailDesign.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QLabel>
#include <QSet>
#include <QVariant>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr QRgb kVorschauRand = 0xFF8AA1B8;
constexpr qreal kVorschauGrenze = 20000;
const char *const kVorschauTag = "kivTag";

bool VorschauGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }

QString VorschauTag(const QObject *AObjekt) { return AObjekt->property(kVorschauTag).toString(); }

// Children only draw; the surface hit-tests by bounds.
template <typename T> T *VorschauKind(QWidget *AEltern, const QString &ATag = QString()) {
  auto *K = new T(AEltern);
  K->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  if (!ATag.isEmpty())
    K->setProperty(kVorschauTag, ATag);
  return K;
}

QLabel *VorschauText(QWidget *AEltern) {
  auto *L = VorschauKind<QLabel>(AEltern);
  // Captions and option texts come from stored designs: shown as they are, never as markup.
  L->setTextFormat(Qt::PlainText);
  L->setWordWrap(false);
  return L;
}

TKivERPRechteck *VorschauInnen(QWidget *AControl) {
  for (QObject *K : AControl->children())
    if (auto *R = dynamic_cast<TKivERPRechteck *>(K); R && CompareText(VorschauTag(R), QStringLiteral("inner")) == 0)
      return R;
  return nullptr;
}

QRgb VorschauFuellung(const QString &AArt) {
  if (VorschauGleich(AArt, "sektionsmenu"))
    return 0xFFEFF3F8;
  if (VorschauGleich(AArt, "checkbox"))
    return 0xFFF2F6FB;
  if (VorschauGleich(AArt, "bild"))
    return 0xFFE9E9E9;
  if (VorschauGleich(AArt, "label"))
    return 0xFFFFFFF0;
  return 0xFFF7F7F7;
}

qreal VorschauKlemmen(qreal AWert, qreal AMin) { return std::clamp(AWert, AMin, kVorschauGrenze); }
} // namespace

bool TfrmDetailDesign::IstEingabeArt(const QString &AArt) {
  for (const char *A : {"edit", "memo", "checkbox", "lookup", "combo", "date", "telefon", "gtin", "ustid",
                        "stuecklistenart", "bezugsfeld"})
    if (VorschauGleich(AArt, A))
      return true;
  return false;
}

QString TfrmDetailDesign::ObjektBeschriftung(const TERPFieldLayout &ALayout) const {
  if (!ALayout.Caption.isEmpty())
    return ALayout.Caption;
  for (const TERPColumnDef &C : FDef.Columns)
    if (CompareText(C.Key, ALayout.Feld) == 0)
      return C.Caption;
  return ALayout.Feld;
}

QString TfrmDetailDesign::ObjektTitel(const TERPFieldLayout &ALayout) const {
  if (VorschauGleich(ALayout.ControlType, "sektionsmenu"))
    return FSektionen.isEmpty() ? QStringLiteral("Section menu  [navigation]")
                                : QStringLiteral("Section menu:  ") + FSektionen.join(QStringLiteral(" | "));
  if (VorschauGleich(ALayout.ControlType, "kopfzeile"))
    return QStringLiteral("Header:  ") + QString(ALayout.Optionen).replace(QLatin1Char('|'), QStringLiteral("  |  ")) +
           QStringLiteral("  [kopfzeile]");
  QString T = ObjektBeschriftung(ALayout);
  if (T.isEmpty())
    T = ERPText("(ohne Beschriftung)");
  if ((VorschauGleich(ALayout.ControlType, "grid") || VorschauGleich(ALayout.ControlType, "verknuepfungen")) &&
      !ALayout.GridModul.isEmpty())
    return T + QStringLiteral("  [") + ALayout.ControlType + QStringLiteral(": ") + ALayout.GridModul +
           (ALayout.Rolle.isEmpty() ? QString() : QStringLiteral(" / ") + ALayout.Rolle) + QLatin1Char(']');
  return T + QStringLiteral("  [") + ALayout.ControlType + QLatin1Char(']');
}

QString TfrmDetailDesign::Platzhaltertext(const TERPFieldLayout &ALayout) const {
  const QString &F = ALayout.Feld;
  const QString &A = ALayout.ControlType;
  if (VorschauGleich(A, "lookup"))
    return F + QStringLiteral("        \\/      [...]");
  if (VorschauGleich(A, "combo"))
    return F + QStringLiteral("        \\/");
  if (VorschauGleich(A, "bezugsfeld"))
    return F + QStringLiteral("   (") + ERPText("Anzeige aus dem Bezug, nur lesen") + QLatin1Char(')');
  if (VorschauGleich(A, "gtin"))
    return F + QStringLiteral("   4006381333931  [...]");
  if (VorschauGleich(A, "ustid"))
    return F + QStringLiteral("   DE123456789  [...]");
  if (VorschauGleich(A, "stuecklistenart"))
    return F + QStringLiteral("   ") + ERPText("Handel") + QStringLiteral("        \\/");
  if (VorschauGleich(A, "date"))
    return F + QStringLiteral("   dd.mm.yyyy  [v]");
  if (VorschauGleich(A, "telefon"))
    return F + QStringLiteral("   +49 (30) 1234567");
  if (VorschauGleich(A, "checkbox"))
    return VorschauGleich(ALayout.Optionen, "textrechts") ? QStringLiteral("[ ]  ") + ObjektBeschriftung(ALayout)
                                                          : QStringLiteral("[ ]");
  return F;
}

QStringList TfrmDetailDesign::SchriftFamilien() {
  QStringList R;
  QSet<QString> Gesehen;
  for (const QString &F : QFontDatabase::families()) {
    if (F.isEmpty() || F.startsWith(QLatin1Char('@')) || Gesehen.contains(F.toLower()))
      continue;
    Gesehen.insert(F.toLower());
    R << F;
  }
  std::sort(R.begin(), R.end(), [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  return R;
}

QWidget *TfrmDetailDesign::ObjektErzeugen(const TERPFieldLayout &ALayout) {
  TERPFieldLayout L = ALayout;
  auto *V = new TKivERPRechteck(FSurface);
  V->SetRand(kVorschauRand);
  V->SetRandBreite(1);
  const QString &A = L.ControlType;
  const bool Menue = VorschauGleich(A, "sektionsmenu");
  const bool Kopf = VorschauGleich(A, "kopfzeile");
  qreal X = 0, Y = 0, W = 0, H = 0;
  if (Menue) {
    W = L.W > 0 ? L.W : 150;
    H = L.H > 0 ? L.H : 320;
  } else if (Kopf) {
    W = L.W > 0 ? L.W : 220;
    H = L.H < 24 ? 48 : L.H;
  } else {
    X = std::clamp<qreal>(L.X, -kVorschauGrenze, kVorschauGrenze) + FContentOffset.x();
    Y = std::clamp<qreal>(L.Y, -kVorschauGrenze, kVorschauGrenze) + FContentOffset.y();
    W = L.W > 0 ? L.W : 220;
    H = L.H > 0 ? L.H : 26;
  }
  W = VorschauKlemmen(W, 0);
  H = VorschauKlemmen(H, 0);
  V->SetFuellung(VorschauFuellung(A));
  if (VorschauGleich(A, "line")) {
    V->SetFuellung(kVorschauRand);
    V->SetRand(0);
  } else if (VorschauGleich(A, "groupbox")) {
    V->SetFuellung(0);
    V->SetRand(0);
    auto *I = VorschauKind<TKivERPRechteck>(V, QStringLiteral("inner"));
    I->SetFuellung(0);
    I->SetRand(0xFF6E86A0);
    SetAlign(I, TAlignLayout::Client);
    QLabel *T = VorschauText(V);
    T->setGeometry(8, 2, std::max(0, int(W) - 16), 20);
  } else if (VorschauGleich(A, "tabs")) {
    V->SetFuellung(0);
    V->SetRand(0);
  } else if (Kopf) {
    V->SetFuellung(0xFFE6EDF5);
    V->SetRand(0xFFB8C4D2);
    QLabel *T = VorschauText(V);
    SetAlign(T, TAlignLayout::Client, QMarginsF(16, 0, 0, 0));
    QFont F = T->font();
    F.setPixelSize(16);
    F.setBold(true);
    T->setFont(F);
  } else if (!Menue) {
    auto *I = VorschauKind<TKivERPRechteck>(V, QStringLiteral("inner"));
    I->SetFuellung(0);
    I->SetRand(0);
    SetAlign(I, TAlignLayout::Client);
    QLabel *T = VorschauText(I);
    if (IstEingabeArt(A)) {
      T->resize(150, T->height());
      SetAlign(T, TAlignLayout::Left, QMarginsF(0, 0, 8, 0));
      T->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto *Box = VorschauKind<TKivERPRechteck>(I);
      Box->SetFuellung(0xFFFFFFFF);
      Box->SetRand(0xFFB0B8C4);
      SetAlign(Box, TAlignLayout::Client);
      QLabel *BT = VorschauText(Box);
      SetAlign(BT, TAlignLayout::Client, QMarginsF(6, 0, 0, 0));
      QPalette P = BT->palette();
      P.setColor(QPalette::WindowText, QColor::fromRgba(0xFF8A8A8A));
      BT->setPalette(P);
    } else {
      SetAlign(T, TAlignLayout::Client, QMarginsF(8, 0, 0, 0));
    }
  }
  FSurface->AddDesignControl(V, X, Y);
  TKivERPDesignSurface::SetControlBounds(V, QRectF(X, Y, W, H));
  V->show();
  // Content is built once the control is registered (ItemEintragen calls back).
  VorschauFuellen(V, L);
  return V;
}

void TfrmDetailDesign::VorschauAktualisieren(QWidget *AControl) {
  if (const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr)
    VorschauFuellen(AControl, *L);
}

void TfrmDetailDesign::VorschauFuellen(QWidget *AControl, const TERPFieldLayout &L) {
  auto *V = dynamic_cast<TKivERPRechteck *>(AControl);
  if (!V)
    return;
  const QString &A = L.ControlType;
  if (VorschauGleich(A, "sektionsmenu")) {
    SektionsmenuVorschau(V, L);
    return;
  }
  if (VorschauGleich(A, "tabs") || VorschauGleich(A, "line"))
    return;
  QWidget *Ort = VorschauInnen(V);
  if (!Ort)
    Ort = V;
  if (IstEingabeArt(A)) {
    const QList<QLabel *> Texte = Ort->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    if (!Texte.isEmpty()) {
      QLabel *T = Texte.first();
      T->setText(ObjektBeschriftung(L));
      const bool Ohne = L.OhneLabel || (VorschauGleich(A, "checkbox") && VorschauGleich(L.Optionen, "textrechts"));
      T->resize(Ohne ? 0 : (L.LabelBreite > 0 ? int(L.LabelBreite) : 150), T->height());
      T->setVisible(!Ohne);
      T->setAlignment(Qt::AlignRight | (VorschauGleich(A, "memo") ? Qt::AlignTop : Qt::AlignVCenter));
    }
    for (QObject *K : Ort->children()) {
      auto *Box = dynamic_cast<TKivERPRechteck *>(K);
      if (!Box || !VorschauTag(Box).isEmpty())
        continue;
      for (QLabel *BT : Box->findChildren<QLabel *>()) {
        BT->setText(Platzhaltertext(L));
        Qt::Alignment H = Qt::AlignLeft;
        if (VorschauGleich(L.Ausrichtung, "center") || VorschauGleich(L.Ausrichtung, "zentriert"))
          H = Qt::AlignHCenter;
        else if (VorschauGleich(L.Ausrichtung, "right") || VorschauGleich(L.Ausrichtung, "rechts"))
          H = Qt::AlignRight;
        BT->setAlignment(H | Qt::AlignVCenter);
      }
    }
    Realign(Ort);
    LookupNebenfeld(V, L);
    return;
  }
  const QList<QLabel *> Texte = Ort->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
  QLabel *T = Texte.isEmpty() ? V->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) : Texte.first();
  if (!T)
    return;
  const auto Klammer = [](const QString &AText) { return QLatin1Char('[') + AText + QLatin1Char(']'); };
  const QString Modul = L.GridModul.isEmpty() ? ERPText("(kein Modul)") : L.GridModul;
  QString Text;
  bool Oben = true;
  if (VorschauGleich(A, "ticketdashboard")) {
    Text = Klammer(ERPText("Ticket-Dashboard: 3 Kacheln (Status, Bearbeiter, Fälligkeit) + Verlauf als Chat"));
    Oben = false;
  } else if (VorschauGleich(A, "stueckliste"))
    Text = Klammer(ERPText("Stückliste aufgelöst: alle Ebenen des Artikels (Pos., Ebene, Komponente, Menge, Preis)"));
  else if (VorschauGleich(A, "positionen"))
    Text = Klammer(ERPTextFmt("Positionen: %s - Artikelsuche (%s), Erfassung, Positionsart, Tabelle, Summen/MwSt",
                              {Modul, L.LookupModul.isEmpty() ? QStringLiteral("artikel") : L.LookupModul}));
  else if (VorschauGleich(A, "belegausgabe"))
    Text = Klammer(ERPTextFmt("Belegausgabe (%s): je Belegart Versandformat (Druck, PDF, ZUGFeRD, XRechnung, ebInterface) "
                              "und E-Mail-Adresse",
                              {L.Feld.isEmpty() ? QStringLiteral("doc_output") : L.Feld}));
  else if (VorschauGleich(A, "bildanzeige")) {
    Text = Klammer(ERPText("Bildanzeige: Standardbild, bei mehreren Bildern Pfeile zum Blättern"));
    Oben = false;
  } else if (VorschauGleich(A, "bilder"))
    Text = Klammer(ERPText("Bilder: Werkzeugleiste, große Vorschau, Leiste mit Vorschaukacheln - das erste Bild ist das "
                           "Standardbild"));
  else if (VorschauGleich(A, "verknuepfungen"))
    Text = Klammer(ERPTextFmt("Verknüpfungen: %s%s - Hinzufügen, Entfernen, Reihenfolge, Öffnen (Tabelle ov_record_link)",
                              {L.GridModul.isEmpty() ? ERPText("(kein Zielmodul)") : L.GridModul,
                               L.Rolle.isEmpty() ? QString() : QStringLiteral(" [") + L.Rolle + QLatin1Char(']')}));
  else if (VorschauGleich(A, "grid")) {
    if (!L.GridSpalten.trimmed().isEmpty())
      Text = Klammer(ERPTextFmt("Tabelle: %s (%d Spalten)", {Modul, int(L.GridSpalten.split(QLatin1Char('|')).size())}));
    else
      Text = Klammer(ERPTextFmt("Tabelle: %s (alle Spalten)", {Modul}));
  } else {
    Text = ObjektTitel(L);
    Oben = false;
  }
  T->setText(Text);
  Qt::Alignment H = Qt::AlignLeft;
  if (VorschauGleich(L.Ausrichtung, "center") || VorschauGleich(L.Ausrichtung, "zentriert"))
    H = Qt::AlignHCenter;
  else if (VorschauGleich(L.Ausrichtung, "right") || VorschauGleich(L.Ausrichtung, "rechts"))
    H = Qt::AlignRight;
  if (VorschauGleich(A, "bildanzeige"))
    H = Qt::AlignHCenter;
  T->setAlignment(H | (Oben ? Qt::AlignTop : Qt::AlignVCenter));
  if (Oben && Align(T) == TAlignLayout::Client)
    SetAlign(T, TAlignLayout::Client, QMarginsF(8, 4, 0, 0));
  LookupNebenfeld(V, L);
}

void TfrmDetailDesign::LookupNebenfeld(QWidget *AControl, const TERPFieldLayout &L) {
  TKivERPRechteck *Neben = nullptr;
  for (QObject *K : AControl->children()) {
    auto *W = qobject_cast<QWidget *>(K);
    if (!W)
      continue;
    if (CompareText(VorschauTag(W), QStringLiteral("lkdrop")) == 0)
      W->hide();
    if (CompareText(VorschauTag(W), QStringLiteral("lkneben")) == 0)
      Neben = dynamic_cast<TKivERPRechteck *>(W);
  }
  if (!VorschauGleich(L.ControlType, "lookup") || !L.LookupRechts) {
    if (Neben)
      Neben->hide();
    return;
  }
  if (!Neben) {
    Neben = VorschauKind<TKivERPRechteck>(AControl, QStringLiteral("lkneben"));
    VorschauText(Neben);
  }
  QLabel *T = Neben->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
  QWidget *Ort = VorschauInnen(AControl);
  QLabel *Vorbild = (Ort ? Ort : AControl)->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
  QFont F = Vorbild ? Vorbild->font() : T->font();
  if (!L.LkSchriftname.trimmed().isEmpty())
    F.setFamily(L.LkSchriftname.trimmed());
  if (L.LkSchriftgroesse > 0)
    F.setPixelSize(qRound(L.LkSchriftgroesse));
  if (L.LkFett)
    F.setBold(true);
  if (L.LkKursiv)
    F.setItalic(true);
  T->setFont(F);
  T->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  T->setWordWrap(false);
  T->setText(L.LookupAnzeige.isEmpty() ? ERPText("Bezeichnung") : L.LookupAnzeige);
  const QColor Hg = QColor(L.LkHintergrund.trimmed());
  Neben->SetFuellung(Hg.isValid() ? Hg.rgba() : 0);
  const qreal Pad = L.LkRahmen ? 6 : 0;
  if (L.LkRahmen) {
    const QColor R = QColor(L.LkRahmenfarbe.trimmed());
    Neben->SetRand(R.isValid() ? R.rgba() : ERPThemePalette().Rahmen);
    Neben->SetRandBreite(1);
  } else {
    Neben->SetRand(0);
  }
  SetAlign(T, TAlignLayout::Client, QMarginsF(Pad, 0, Pad, 0));
  const qreal Breite = L.LkBreite >= 1 ? L.LkBreite
                                       : std::max<qreal>(24, std::ceil(QFontMetricsF(F).horizontalAdvance(T->text())) + 2 * Pad + 6);
  // The side label lies outside the object's own bounds, to its right.
  Neben->setGeometry(int(AControl->width() + std::max(0, int(L.LookupAbstand))), 0, int(Breite), AControl->height());
  Neben->show();
  Neben->raise();
  Realign(Neben);
}

void TfrmDetailDesign::SektionsmenuVorschau(QWidget *AControl, const TERPFieldLayout &L) {
  for (QObject *K : AControl->children())
    if (auto *W = qobject_cast<QWidget *>(K)) {
      W->hide();
      W->deleteLater();
    }
  const QStringList Zeilen = L.Sektionen.trimmed().isEmpty() ? FSektionen : L.Sektionen.split(QLatin1Char('|'));
  const qreal Breite = std::max<qreal>(20, AControl->width());
  QLabel *Titel = VorschauText(AControl);
  Titel->setText(ERPText("Bereiche"));
  QFont F = Titel->font();
  F.setBold(true);
  Titel->setFont(F);
  Titel->setGeometry(6, 4, int(Breite) - 12, 20);
  Titel->show();
  const int Hoehe = L.Schriftgroesse > 0 ? qRound(L.Schriftgroesse * 1.9) : 24;
  int Y = 26;
  for (const QString &Pfad : Zeilen) {
    auto *Z = VorschauKind<TKivERPRechteck>(AControl, QStringLiteral("sek:") + Pfad);
    Z->SetRand(0);
    const bool Aktiv = CompareText(Pfad, FAktiveSektion) == 0;
    Z->SetFuellung(Aktiv ? 0xFF3A6EA5 : 0);
    Z->setGeometry(3, Y, int(Breite) - 6, Hoehe);
    QLabel *T = VorschauText(Z);
    T->setText(Pfad.section(QLatin1Char('/'), -1));
    SetAlign(T, TAlignLayout::Client, QMarginsF(8 + 16 * Pfad.count(QLatin1Char('/')), 0, 0, 0));
    if (Aktiv) {
      QPalette P = T->palette();
      P.setColor(QPalette::WindowText, Qt::white);
      T->setPalette(P);
    }
    Z->show();
    Realign(Z);
    Y += Hoehe + 2;
  }
}
