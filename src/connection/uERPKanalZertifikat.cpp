/*
 * Answers the channel's question whether a certificate its own validation refused may still pass,
 * and switches the busy cursor around requests. Anbinden and Einhaengen place lambdas in the
 * channel's events; the certificate event runs through Ungueltig to ZertifikatPruefen, which
 * compares key hashes and leaves its reason for LetzterGrund. FMutex guards the pin and that
 * reason.
 */
#include "connection/uERPKanalZertifikat.h"

#include <QPointer>

#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"

using namespace kivRemoting;

// "00:0a:1f" becomes "000A1F", then "0A1F"; "0000" stops at "00".
QString ERPSeriennummerNormieren(const QString &AText) {
  QString r;
  for (QChar c : AText.toUpper())
    if ((c >= QChar('0') && c <= QChar('9')) || (c >= QChar('A') && c <= QChar('F'))) r += c;
  while (r.size() > 2 && r.startsWith(QStringLiteral("00"))) r.remove(0, 2);
  return r;
}

TERPKanalPin::TERPKanalPin(QObject *AOwner) : QObject(AOwner) {}

QString TERPKanalPin::LetzterGrund() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLetzterGrund;
}

QString TERPKanalPin::Pin() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FPin;
}

void TERPKanalPin::SetPin(const QString &AValue) {
  std::lock_guard<std::mutex> lock(FMutex);
  FPin = AValue;
}

void TERPKanalPin::Anbinden(THttpChannel *AKanal) {
  if (!AKanal) return;
  // The channel may outlive its pin (a proxy still holds the channel): then nothing is allowed.
  QPointer<TERPKanalPin> pin(this);
  AKanal->OnZertifikatUngueltig = [pin](const TZertifikatInfo &AInfo, bool &aAllow) {
    aAllow = false;
    if (pin) pin->Ungueltig(AInfo, aAllow);
  };
}

void TERPKanalPin::Ungueltig(const TZertifikatInfo &AInfo, bool &aAllow) { aAllow = ZertifikatPruefen(AInfo); }

bool TERPKanalPin::ZertifikatPruefen(const TZertifikatInfo &AInfo) {
  // Pin() locks and releases FMutex itself; the mutex is not recursive, so this call must stay
  // outside the lock taken below.
  QString pinText = Pin();
  if (pinText.trimmed().isEmpty()) pinText = ERPServerPin();
  const QByteArray pin = PinBytes(pinText);
  // Without the isEmpty test, an empty pin would equal an empty key hash and be accepted.
  const bool ok = !pin.isEmpty() && AInfo.SpkiSha256.size() == pin.size() && AInfo.SpkiSha256 == pin;
  QString grund;
  if (!ok) {
    // The serial number only words the message; it has no part in the decision.
    const QString serial = ERPSeriennummerNormieren(AInfo.Seriennummer);
    if (!serial.isEmpty() && !AInfo.SpkiSha256.isEmpty())
      grund = QStringLiteral("Serverzertifikat nicht erwartet (Seriennummer %1, Subject \"%2\")").arg(serial, AInfo.Subject);
    else
      grund = QStringLiteral("Serverzertifikat nicht lesbar/erwartet (Subject \"%1\", Issuer \"%2\")").arg(AInfo.Subject, AInfo.Issuer);
  }
  std::lock_guard<std::mutex> lock(FMutex);
  FLetzterGrund = grund;
  return ok;
}

void TERPKanalWaechter::Senden() { ERPWarteCursor(true); }
void TERPKanalWaechter::Empfangen() { ERPWarteCursor(false); }
void TERPKanalWaechter::Ausnahme(const std::exception &) { ERPWarteCursor(false); }

// The lambdas hold a bare this, so the watcher must outlive the channel's use of them; AKanal must
// not be null.
void TERPKanalWaechter::Einhaengen(THttpChannel *AKanal) {
  AKanal->OnSenden = [this] { Senden(); };
  AKanal->OnEmpfangen = [this] { Empfangen(); };
  AKanal->OnAusnahme = [this](const std::exception &E) { Ausnahme(E); };
}

// Reads the configured pin directly, so a pin given to SetPin has no effect here.
void TERPSsoZertifikat::Pruefen(QObject *, const TZertifikatInfo &Certificate, bool &Accepted) {
  const QByteArray pin = PinBytes(ERPServerPin());
  Accepted = !pin.isEmpty() && Certificate.SpkiSha256 == pin;
}
