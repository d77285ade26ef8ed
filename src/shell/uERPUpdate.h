#pragma once
// The update offer and the installer. An offer from the update provider is checked against fixed
// rules and against a manifest the vendor signed with the release key whose public half is built
// in; only then is the setup downloaded over verified HTTPS from the vendor's update server,
// checked for size, SHA-256 and kind, and kept until shut-down starts it.
//
// What is trusted: nothing of the offer until the signature over the manifest holds and every
// offer field agrees with the manifest. The download is bounded by the signed size (a larger
// answer is cut off at once), and the setup is hashed again from the very descriptor that is
// executed, so a file swapped after the download is never started.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "kivUpdateKonstanten.h"

// The offer as the provider fills it; copied by value, never changed by the installer.
struct TERPUpdateInfo {
  bool UpdateAvailable = false;
  QString LatestVersion;
  QString ReleaseChannel;
  bool Mandatory = false;
  QString Title;
  QString ReleaseNotes;
  QString DownloadPageUrl;
  QString ChecksumSha256;
  QString SignatureAlgorithm;
  QString SigningKeyId;
  QString UpdateManifestSignature;
  QString UpdateManifestText;
  QString ArtifactType;
  QString PlatformOs;
  QString CpuArch;
  QString FileName;
  int64_t FileSize = 0;
};

// A verified setup waiting for shut-down: where it lies and what it must still be then.
struct TERPPendingUpdate {
  QString Pfad;
  int64_t Groesse = 0;
  QString Sha256;  // lower-case hex
  bool Leer() const { return Pfad.isEmpty(); }
};

// The release constants in force: the build's, or in a test build what a test set.
struct TERPUpdateKonstanten {
  QString Host;
  QString AppId;
  QString KeyId;
  QString PublicKeyHex;  // X followed by Y, 128 hex digits
  QString Plattform;     // "linux" or "windows"
  int Port = 443;
  QString CaDatei;       // empty: the system's trust store
};
TERPUpdateKonstanten ERPUpdateKonstanten();
// True when host, application id, key name and public key are all set: updates are possible.
bool ERPUpdateVerfuegbar();
#if KIV_UPDATE_TESTNAHT
// Test seam (only in builds with tests): replaces the constants until reset.
void ERPUpdateKonstantenSetzen(const TERPUpdateKonstanten &AKonstanten);
void ERPUpdateKonstantenZuruecksetzen();
#endif

// The build's own processor in the names offers use ("x86_64", "aarch64").
QString ERPUpdateEigeneArchitektur();

using TERPUpdateProgress = std::function<void(int64_t ATotal, int64_t AReceived)>;
using TERPUpdateCancelled = std::function<bool()>;

class TERPUpdateInstaller {
public:
  TERPUpdateInstaller(TERPUpdateProgress AProgress, TERPUpdateCancelled ACancelled);

  static bool ValidateUpdateInfo(const TERPUpdateInfo &AUpdateInfo, QString &AErrorText);
  bool DownloadAndVerify(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName, QString &AErrorText);
  static bool VerifyManifestSignature(const QString &AManifestText, const QString &ASignatureBase64);
  // The signature check on a SHA-256 digest: R||S (64 bytes) against the key X||Y (64 bytes).
  static bool VerifyDigestSignature(const QByteArray &ADigest, const QByteArray &ASignaturRS,
                                    const QByteArray &APublicXY);
  // The switches of the Windows setup; raises on a folder with a double quote.
  static QString BuildInstallerParameters(const QString &AApplicationFileName);
  // The argument list of the Linux setup (after its own name).
  static QStringList LinuxInstallerArgumente(const QString &AApplicationFileName);
  // Starts the pending setup: reopened without following links, checked (regular, own, not
  // writable by others, its size) and hashed from that descriptor, then executed from it.
  static bool LaunchInstaller(const TERPPendingUpdate &AInstaller, const QString &AApplicationFileName,
                              QString &AErrorText);

  static bool IstWindowsSetup(const QString &AFileName);
  // An ELF program for this build: 64-bit little-endian executable or shared object of the
  // build's machine.
  static bool IstLinuxSetup(const QString &AFileName);
  static bool UpdateUrlErlaubt(const QString &AUrl);
  // ALocation resolved against ABasis; empty when either cannot be parsed.
  static QString LocationAufloesen(const QString &ABasis, const QString &ALocation);
  // 1 to 4 dot-separated integers, missing parts 0; false when AAngeboten is not strictly newer
  // or either text is no such version.
  static bool VersionNeuer(const QString &AAngeboten, const QString &ALaufend);
  // The manifest as the validator reads it: a JSON object within the nesting limit whose every
  // object names each member once.
  static bool ManifestGueltig(const QString &AManifestText);
  // Strict Base64 (alphabet, padding, no inner blanks) after trimming; false on any fault.
  static bool Base64Streng(const QString &AText, QByteArray &ADaten);
  // The folder downloads go to: the private temporary folder + "/Updates" (0700, own).
  static QString DownloadOrdner();

private:
  TERPUpdateProgress FProgress;
  TERPUpdateCancelled FCancelled;
};

// The update information provider: it lies outside this system, so the program attaches none;
// whoever supplies one fills OnUpdateGemeldet's caller side. Announcements may come from any
// thread; the check (Pruefen) is synchronous and answers true when the check itself worked,
// whether or not an update is offered.
class IERPUpdateAnbieter {
public:
  virtual ~IERPUpdateAnbieter() = default;
  virtual bool Pruefen(TERPUpdateInfo &AInfo) = 0;
  // Set by the main window when the provider is attached; the provider calls it to announce.
  std::function<void(const TERPUpdateInfo &AInfo)> OnUpdateGemeldet;
};
