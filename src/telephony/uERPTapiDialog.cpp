/*
 * Builds the settings dialog for call monitoring and stores its two values. The constructor fills
 * the widgets from the local settings "tapi.aktiv" and "tapi.linie" and from the monitor's current
 * state; Ok() writes both settings back, so leaving by Cancel keeps the stored ones. Nothing here
 * starts or stops the monitor: ERPTapiEinstellungen() only reports whether OK was chosen.
 * Testanruf() hands an invented call straight to the call dialog, bypassing the monitor.
 */
#include "telephony/uERPTapiDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "telephony/uERPAnrufDialog.h"
#include "telephony/uERPAnrufLink.h"
#include "telephony/uERPTapi.h"

namespace kivTelefonie {

namespace {

// Plain text format keeps characters such as "<" in line names or error texts from being read as
// markup, and word wrap lets the long hints fit the fixed dialog width.
QLabel *TapiDlgLabel(const QString &AText, QRgb AFarbe)
{
  auto *l = new QLabel(AText);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  l->setPalette(p);
  return l;
}

} // namespace

TERPTapiDialog::TERPTapiDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("frmTapi"));
  setWindowTitle(ERPText(QStringLiteral("Telefonie (TAPI)")));
  setFixedSize(560, 440);
  DialogFormVorbereiten(this);
  const TKivERPThemePalette pal = ERPThemePalette();
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Inhalt));
  setPalette(p);
  setAutoFillBackground(true);

  QWidget *leiste = DialogKnopfleiste(this);
  auto *inhalt = new QWidget(this);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *l = new QVBoxLayout(inhalt);
  auto *kopf = TapiDlgLabel(ERPText(QStringLiteral("Telefonie (TAPI) - für diesen Rechner")), pal.Text);
  QFont f = kopf->font();
  f.setBold(true);
  f.setPixelSize(16);
  kopf->setFont(f);
  l->addWidget(kopf);

  FAktiv = new QCheckBox(ERPText(QStringLiteral("Anrufe überwachen (ein-/ausgehend): Anrufdialog mit Kunde, Ticket und Notiz")));
  FAktiv->setObjectName(QStringLiteral("chkAktiv"));
  // Only the exact value "1" ticks the box; an empty or different value counts as off.
  FAktiv->setChecked(ERPLokalWert(QStringLiteral("tapi.aktiv")) == QLatin1String("1"));
  l->addWidget(FAktiv);

  FLinie = new QComboBox;
  FLinie->setObjectName(QStringLiteral("cbLinie"));
  // This entry must stay at index 0: its text is translated, so Ok() recognises "all lines" by
  // position and not by wording.
  FLinie->addItem(ERPText(QStringLiteral("(alle Leitungen)")));
  const QStringList leitungen = ERPTapiLeitungen();
  FLinie->addItems(leitungen);
  const QString linie = ERPLokalWert(QStringLiteral("tapi.linie"));
  // The search starts at 1 so that a stored name can't match the "all lines" entry. With lines "A"
  // and "B", a stored "b" selects index 2, since case is ignored. If two entries match, the later
  // one wins. A stored line that is no longer listed leaves index 0, and pressing OK then replaces
  // it with an empty value.
  int wahl = 0;
  for (int i = 1; i < FLinie->count(); ++i)
    if (!linie.isEmpty() && FLinie->itemText(i).compare(linie, Qt::CaseInsensitive) == 0)
      wahl = i;
  FLinie->setCurrentIndex(wahl);
  auto *zeile = new QHBoxLayout;
  zeile->addWidget(new QLabel(ERPText(QStringLiteral("TAPI-Leitung:"))));
  zeile->addWidget(FLinie, 1);
  l->addLayout(zeile);

  FInfo = TapiDlgLabel(leitungen.isEmpty()
                           ? ERPText(QStringLiteral("Auf diesem Rechner gibt es keine TAPI-Leitungen (unter Linux nicht verfügbar). Anrufe kommen über Anruf-Links."))
                           : ERPTextFmt(QStringLiteral("%d TAPI-Leitung(en) gefunden. Die Überwachung läuft im Hintergrund, solange kivERP geöffnet ist; je Anruf öffnet sich ein eigener Dialog."),
                                        {int(leitungen.size())}),
                       pal.TextGedaempft);
  FInfo->setObjectName(QStringLiteral("lblInfo"));
  l->addWidget(FInfo);
  auto *link = TapiDlgLabel(ERPText(QStringLiteral("Ohne TAPI: Telefonanlage oder Telefon-Client (z.B. Weblinks der Telefon-App) bei Anrufen diese Adresse aufrufen lassen - kivERP öffnet dann den Anrufdialog, auch wenn es schon läuft:")) +
                                QStringLiteral("\r\n") + ERPAnrufLinkBeispiel(),
                            pal.Text);
  // Selectable by mouse so that the address can be copied into the telephone system's settings.
  link->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->addWidget(link);

  FTestNummer = new QLineEdit;
  FTestNummer->setObjectName(QStringLiteral("edtTestNummer"));
  FTestNummer->setPlaceholderText(ERPText(QStringLiteral("z.B. 0711 1234567 - öffnet den Anrufdialog wie bei einem echten Anruf")));
  auto *test = new QHBoxLayout;
  test->addWidget(new QLabel(ERPText(QStringLiteral("Testanruf (Nummer):"))));
  test->addWidget(FTestNummer, 1);
  l->addLayout(test);
  l->addStretch(1);

  QString status;
  // A running monitor takes precedence over an error text that may still be set. The state is read
  // once, while the dialog is being built.
  if (ERPTapiLaeuft())
    status = ERPText(QStringLiteral("Überwachung läuft."));
  else if (!ERPTapiFehler().isEmpty())
    status = ERPTextFmt(QStringLiteral("Status: %s"), {ERPTapiFehler()});
  else
    status = ERPText(QStringLiteral("Überwachung nicht aktiv."));
  FStatus = TapiDlgLabel(status, pal.TextGedaempft);
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  l->addWidget(FStatus);

  DialogKnopf(leiste, ERPText(QStringLiteral("OK")), 0, 110, false, [this](QObject *) { Ok(); });
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false);
  abbrechen->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Testanruf")), 0, 110, true, [this](QObject *) { Testanruf(); });
  KnopfleisteAnordnen(leiste);
}

void TERPTapiDialog::Ok()
{
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), FAktiv->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  // An empty name stands for all lines, as ERPTapiStart() expects it. Both values are written
  // before accept(), so a caller that restarts the monitor after exec() already finds them stored.
  ERPLokalWertSetzen(QStringLiteral("tapi.linie"), FLinie->currentIndex() > 0 ? FLinie->currentText() : QString());
  accept();
}

// Works whatever the checkbox and the monitor's state are. The number is only trimmed, so an empty
// field still opens the call dialog, with an empty number.
void TERPTapiDialog::Testanruf()
{
  TERPAnruf a;
  a.CallId = 0;
  a.Richtung = TERPAnrufRichtung::arEingehend;
  a.Nummer = FTestNummer->text().trimmed();
  a.Name = ERPText(QStringLiteral("Testanruf"));
  a.Leitung = QStringLiteral("Test");
  a.Zeitpunkt = QDateTime::currentDateTime();
  ERPAnrufDialogZeigen(a);
}

bool ERPTapiEinstellungen()
{
  TERPTapiDialog d;
  return d.exec() == QDialog::Accepted;
}

} // namespace kivTelefonie
