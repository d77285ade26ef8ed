// libFuzzer target for what an update offer brings from outside: the offer's fields and its
// signed manifest into the validator, manifests into the strict reader, signatures into the
// Base64 and ECDSA checks, URLs and Location values into the URL rule and the resolver, and
// whatsnew files into the what's-new loader. Nothing may crash, hang or leak; a resolved
// Location that passes the URL rule must parse again to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "shell/uERPUpdate.h"
#include "shell/uERPWhatsNewDialog.h"

namespace {

QString FuzzText(FuzzedDataProvider &AQuelle, size_t AMax)
{
  const std::string s = AQuelle.ConsumeRandomLengthString(AMax);
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QTemporaryDir &FuzzOrdner()
{
  static QTemporaryDir ordner;
  return ordner;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#if KIV_UPDATE_TESTNAHT
  // With the seam, constants let offers reach the manifest and signature rules.
  TERPUpdateKonstanten k;
  k.Host = QStringLiteral("update.example");
  k.AppId = QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
  k.KeyId = QStringLiteral("kiv-fuzz-release-key-01");
  // A point of a published verification vector: nobody here holds its private half.
  k.PublicKeyHex = QStringLiteral("e424dc61d4bb3cb7ef4344a7f8957a0c5134e16f7a67c074f82e6e12f49abf3c"
                                  "970eed7aa2bc48651545949de1dddaf0127e5965ac85d1243d6f60e7dfaee927");
  k.Plattform = QStringLiteral("linux");
  ERPUpdateKonstantenSetzen(k);
#endif
  ERPWhatsNewProgrammOrdner = [] { return FuzzOrdner().path() + u'/'; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  FuzzedDataProvider q(AData, ASize);
  switch (q.ConsumeIntegralInRange<int>(0, 4)) {
  case 0: {
    TERPUpdateInfo a;
    a.UpdateAvailable = q.ConsumeBool();
    a.LatestVersion = FuzzText(q, 24);
    a.ReleaseChannel = FuzzText(q, 16);
    a.DownloadPageUrl = FuzzText(q, 200);
    a.ChecksumSha256 = FuzzText(q, 80);
    a.SignatureAlgorithm = q.ConsumeBool() ? QStringLiteral("ecdsa-p256-sha256") : FuzzText(q, 24);
    a.SigningKeyId = q.ConsumeBool() ? QStringLiteral("kiv-fuzz-release-key-01") : FuzzText(q, 30);
    a.UpdateManifestSignature = FuzzText(q, 120);
    a.ArtifactType = FuzzText(q, 12);
    a.PlatformOs = FuzzText(q, 12);
    a.CpuArch = FuzzText(q, 12);
    a.FileName = FuzzText(q, 64);
    a.FileSize = q.ConsumeIntegral<int64_t>();
    a.UpdateManifestText = QString::fromUtf8(q.ConsumeRemainingBytesAsString().c_str());
    QString fehler;
    TERPUpdateInstaller::ValidateUpdateInfo(a, fehler);
    TERPUpdateInstaller::ManifestGueltig(a.UpdateManifestText);
    TERPUpdateInstaller::VerifyManifestSignature(a.UpdateManifestText, a.UpdateManifestSignature);
    break;
  }
  case 1: {
    const QString basis = FuzzText(q, 200);
    const QString ort = QString::fromUtf8(q.ConsumeRemainingBytesAsString().c_str());
    TERPUpdateInstaller::UpdateUrlErlaubt(basis);
    const QString neu = TERPUpdateInstaller::LocationAufloesen(basis, ort);
    if (!neu.isEmpty() && TERPUpdateInstaller::UpdateUrlErlaubt(neu) &&
        TERPUpdateInstaller::LocationAufloesen(neu, neu) != neu)
      std::abort();
    break;
  }
  case 2: {
    QByteArray d;
    const QString text = QString::fromUtf8(q.ConsumeRemainingBytesAsString().c_str());
    if (TERPUpdateInstaller::Base64Streng(text, d) && QString::fromLatin1(d.toBase64()) != text.trimmed())
      std::abort();
    break;
  }
  case 3: {
    const std::string digest = q.ConsumeBytesAsString(32);
    const std::string rs = q.ConsumeBytesAsString(64);
    const std::string xy = q.ConsumeBytesAsString(64);
    TERPUpdateInstaller::VerifyDigestSignature(QByteArray::fromStdString(digest), QByteArray::fromStdString(rs),
                                               QByteArray::fromStdString(xy));
    TERPUpdateInstaller::VersionNeuer(FuzzText(q, 32), FuzzText(q, 32));
    break;
  }
  default: {
    QFile f(FuzzOrdner().path() + QStringLiteral("/whatsnew.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      break;
    const std::string inhalt = q.ConsumeRemainingBytesAsString();
    f.write(inhalt.data(), qint64(inhalt.size()));
    f.close();
    QList<TERPAenderung> liste;
    AenderungenLaden(QStringLiteral("1.0.0.0"), liste);
    for (const TERPAenderung &e : liste)
      if (e.Titel.isEmpty() || e.Art != e.Art.toLower())
        std::abort();
    break;
  }
  }
  return 0;
}
