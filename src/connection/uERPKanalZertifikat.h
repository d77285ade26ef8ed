#pragma once
// Whom the channels trust, and the busy-cursor watcher of the shared channel.
//
// A certificate that the system's CA validation accepts never reaches the pin. Where the
// validation refuses it, the pin accepts exactly a certificate whose public key (SPKI) has the
// SHA-256 of the configured pin (KIVERP_SERVER_PIN, else "serverPin" of verbindung.json); there
// is no built-in pin and no weaker fallback. Host names are verified by the channel in any case.
#include <QObject>
#include <QString>

#include <mutex>

#include "platform/remoting/kivRemoting.Channel.h"

// Upper case; only 0-9 and A-F kept; leading "00" pairs removed while more than 2 characters remain.
QString ERPSeriennummerNormieren(const QString &AText);

class TERPKanalPin : public QObject {
public:
  explicit TERPKanalPin(QObject *AOwner = nullptr);
  // The rejection text of the last check; empty after an accepted one.
  QString LetzterGrund() const;
  // Takes over the channel's invalid-certificate event.
  void Anbinden(kivRemoting::THttpChannel *AKanal);
  // The invalid-certificate event: aAllow := ZertifikatPruefen.
  void Ungueltig(const kivRemoting::TZertifikatInfo &AInfo, bool &aAllow);
  // The decision: true exactly when a pin is configured and the certificate's public key matches it.
  bool ZertifikatPruefen(const kivRemoting::TZertifikatInfo &AInfo);
  // An explicit pin for this channel; empty (the default): the configured pin (ERPServerPin).
  QString Pin() const;
  void SetPin(const QString &AValue);

private:
  mutable std::mutex FMutex;
  QString FLetzterGrund;
  QString FPin;
};

// The busy cursor while a request of the shared channel is under way.
class TERPKanalWaechter {
public:
  void Senden();
  void Empfangen();
  void Ausnahme(const std::exception &anException);
  // Hooks the three methods into AKanal's events.
  void Einhaengen(kivRemoting::THttpChannel *AKanal);
};

// The certificate rule of the separate sign-on HTTP client: the same pin rule as the channels
// (the certificate's public key must match the configured pin).
class TERPSsoZertifikat {
public:
  static void Pruefen(QObject *Sender, const kivRemoting::TZertifikatInfo &Certificate, bool &Accepted);
};
