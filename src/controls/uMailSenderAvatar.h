#pragma once
// The round sender avatar of the mail user interface: the sender's photo cut to a circle, or a
// coloured disc with the sender's initials. ColorFor and InitialsFor are the one rule for every
// sender avatar (the mail list paints its own avatars with them).
#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <array>

class TMailSenderAvatar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Address READ Address WRITE SetAddress)
  Q_PROPERTY(QString DisplayName READ DisplayName WRITE SetDisplayName)
  Q_PROPERTY(QString PhotoPath READ PhotoPath WRITE SetPhotoPath)
  Q_PROPERTY(QString PhotoVersion READ PhotoVersion WRITE SetPhotoVersion)
  Q_PROPERTY(uint BorderColor READ BorderColor WRITE SetBorderColor)

public:
  static constexpr int kPhotoSize = 96;
  static constexpr QRgb kDefaultBorderColor = 0xFFD7E2EE;
  static const std::array<QRgb, 8> &Palette();

  explicit TMailSenderAvatar(QWidget *AOwner = nullptr);

  // djb2 over the UTF-16 code units of lower-case "address|display name", palette entry mod 8.
  static QRgb ColorFor(const QString &ADisplayName, const QString &AAddress);
  // Two letters of the name (or of the address before its "@"), "?" when there is nothing;
  // only a to z are upper-cased.
  static QString InitialsFor(const QString &ADisplayName, const QString &AAddress);

  void SetIdentity(const QString &ADisplayName, const QString &AAddress, const QString &APhotoPath,
                   const QString &APhotoVersion);
  void Clear();
  void ApplyPalette(QRgb ABorderColor) { SetBorderColor(ABorderColor); }
  // Forgets the loaded photo; the next paint loads it again.
  void InvalidatePhoto();

  QString Address() const { return FAddress; }
  void SetAddress(const QString &AValue);
  QString DisplayName() const { return FDisplayName; }
  void SetDisplayName(const QString &AValue);
  QString PhotoPath() const { return FPhotoPath; }
  void SetPhotoPath(const QString &AValue);
  QString PhotoVersion() const { return FPhotoVersion; }
  void SetPhotoVersion(const QString &AValue);
  QRgb BorderColor() const { return FBorderColor; }
  void SetBorderColor(QRgb AValue);

  // Loads the photo of the current path and version unless it is the one held (also done by
  // painting). The prepared 96 x 96 photo, or a null image when the initials show.
  void EnsurePhotoLoaded();
  const QImage &PhotoBitmap() const { return FPhotoBitmap; }
  QString LoadedPhotoKey() const { return FLoadedPhotoKey; }
  // How often a photo file was read; the photo of one path and version is read once.
  int PhotoReadCount() const { return FPhotoReadCount; }

  // The square source of a w x h picture: its centred square.
  static QRectF PhotoSourceSquare(int AWidth, int AHeight);
  // Reads APath under the image limits of the program and prepares the round ASize x ASize
  // photo; a null image when the file cannot be read or decoded.
  static QImage PreparePhoto(const QString &APath, int ASize = kPhotoSize);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString FAddress;
  QRgb FBorderColor = kDefaultBorderColor;
  QString FDisplayName;
  QString FLoadedPhotoKey;
  QImage FPhotoBitmap;
  QString FPhotoPath;
  QString FPhotoVersion;
  int FPhotoReadCount = 0;
};

void InitializeMailSenderAvatar();
