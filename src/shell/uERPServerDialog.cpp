/*
 * Lets the user enter, test and store the server address and the certificate pin, and gives the
 * command line the same way to store them. Testing and saving both send the typed address through
 * ERPServerAdresseNormalisieren, so the address tested has the form that would be stored. The test
 * makes one request with a curl handle of its own, shows the outcome in the status line and stores
 * nothing. Button and switch both save through TERPServerDialog::Speichern, which returns an empty
 * text on success and otherwise the message to show. The dialog ends with mrOk only after that
 * succeeded.
 */
#include "shell/uERPServerDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <curl/curl.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Edit.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "shell/uERPStart.h"

namespace {

// The pin row (30 high, 12 above it) makes the dialog that much taller than one with the address
// alone, and the hint gets room for its four lines.
constexpr int kBreite = 560;
// 262 for the form with the address row alone, 42 for the pin row (30 + 12) and 18 more for the
// hint, 322 in all. Adding a row or a line of hint text means raising this sum.
constexpr int kHoehe = 262 + 42 + 18;

void Einfaerben(QWidget *AControl, QRgb AFarbe)
{
  QPalette p = AControl->palette();
  // fromRgba keeps the alpha of the colour, which the plain QColor constructor would drop.
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AControl->setPalette(p);
}

// Every label shows plain text: the status line carries texts of the server and of the network.
QLabel *Beschriftung(QWidget *AOwner, const QString &AText, QRgb AFarbe)
{
  auto *l = new QLabel(AOwner);
  l->setTextFormat(Qt::PlainText);
  l->setText(AText);
  Einfaerben(l, AFarbe);
  return l;
}

// The probe's certificate rule: any certificate passes (the test asks only whether a server
// answers); its public key is remembered for the pin shown beside the answer.
int ZertifikatMerken(X509_STORE_CTX *ACtx, void *AArg)
{
  // AArg is the spki array of the running ERPServerProbe, handed through by SslKontext.
  auto *spki = static_cast<QByteArray *>(AArg);
  X509 *cert = X509_STORE_CTX_get0_cert(ACtx);
  unsigned char *der = nullptr;
  // With der null, OpenSSL allocates the output itself, which is why OPENSSL_free follows below;
  // cert is only borrowed and must not be freed. Hashing the public key and not the whole
  // certificate keeps the pin the same when a certificate is renewed with the same key. Without a
  // certificate the length is 0 and the pin stays empty.
  const int len = cert != nullptr ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der) : 0;
  if (len > 0 && der != nullptr) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(der, size_t(len), md);
    *spki = QByteArray(reinterpret_cast<const char *>(md), SHA256_DIGEST_LENGTH);
  }
  OPENSSL_free(der);
  // 1 tells OpenSSL to accept the certificate, so the handshake goes on whatever happened above.
  return 1;
}

CURLcode SslKontext(CURL *, void *ASslCtx, void *AArg)
{
  // curl calls this before the handshake. The callback takes the place of OpenSSL's whole chain
  // check, and the cast requires a libcurl that was built with OpenSSL.
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX *>(ASslCtx), &ZertifikatMerken, AArg);
  return CURLE_OK;
}

// Claims every byte as handled; any smaller number would make curl break off with a write error.
size_t Verwerfen(char *, size_t AGroesse, size_t AAnzahl, void *) { return AGroesse * AAnzahl; }

} // namespace

// ---------------------------------------------------------------------------------------------
TERPServerProbe ERPServerProbe(const QString &AUrl, int AVerbindenMs, int AGesamtMs)
{
  static std::once_flag einmal;
  // curl's global set-up has to come before the first handle, and call_once keeps it to a single
  // run even if two probes start in parallel.
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  TERPServerProbe r;
  // The request uses this URL handle through CURLOPT_CURLU, so it must outlive the curl handle.
  // Being declared first, it is destroyed last.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), &curl_easy_cleanup);
  if (!url || !c) {
    r.Fehler = QStringLiteral("Der HTTP-Client konnte nicht angelegt werden");
    return r;
  }
  const QByteArray urlBytes = AUrl.toUtf8();
  // Without flags curl demands a scheme and does not guess one, so callers pass an address that
  // ERPServerAdresseNormalisieren has completed.
  if (const CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, urlBytes.constData(), 0); uc != CURLUE_OK) {
    r.Fehler = QStringLiteral("%1: %2").arg(QString::fromUtf8(curl_url_strerror(uc)), AUrl);
    return r;
  }
  // A user name or password written into the address is not sent: the test carries nothing of
  // the user's.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);

  // curl and OpenSSL keep only pointers to these two buffers, so they have to live until the
  // transfer is over. The text buffer starts empty, which lets the error branch below see whether
  // curl wrote anything.
  QByteArray spki;
  char fehlerText[CURL_ERROR_SIZE] = {0};
  CURL *h = c.get();
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Sends a HEAD request, as only the status is wanted and not the page.
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // A redirect is not followed but reported with its own status, so that status and pin both
  // belong to the address the user typed.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from adding login data out of a .netrc file.
  curl_easy_setopt(h, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
  // Stops curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(AVerbindenMs));
  // Covers the whole request, connecting included, and so limits how long the caller is blocked.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(AGesamtMs));
  // With both checks off, a server with a self-signed certificate or a different host name still
  // counts as reachable. The settings belong to this one handle.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  // A resumed TLS session skips the certificate step, so ZertifikatMerken would not run and no pin
  // would be found.
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &SslKontext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &spki);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Verwerfen);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, fehlerText);

  const CURLcode rc = curl_easy_perform(h);
  // Only the transfer itself is judged: a server answering 404 or 500 was still reached, and its
  // number goes into HttpStatus.
  if (rc != CURLE_OK) {
    r.Fehler = fehlerText[0] != 0 ? QString::fromUtf8(fehlerText) : QString::fromUtf8(curl_easy_strerror(rc));
    return r;
  }
  // curl writes through a long pointer here, so HttpStatus must keep the type long.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.HttpStatus);
  r.Erreicht = true;
  if (spki.size() == SHA256_DIGEST_LENGTH)
    r.Pin = kivRemoting::PinText(spki);
  return r;
}

QString ERPServerAdresseNormalisieren(const QString &AText)
{
  QString a = AText.trimmed();
  if (a.isEmpty())
    return QString();
  if (!a.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) && !a.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    a.prepend(QLatin1String("https://"));
  if (a.endsWith(QLatin1Char('/')))
    a.chop(1);
  // The search starts behind "://", so the scheme's own slashes are not taken for a path.
  const int p = a.indexOf(QLatin1String("://"));
  if (p >= 0 && !a.mid(p + 3).contains(QLatin1Char('/')))
    a += QLatin1String("/bin");
  return a;
}

// ---------------------------------------------------------------------------------------------
TERPServerDialog::TERPServerDialog(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("ERPServerDialog"));
  setWindowTitle(ERPText(QStringLiteral("kivERP Server-Verbindung")));
  resize(kBreite, kHoehe);
  DialogFormVorbereiten(this);
  Aufbauen();
}

bool TERPServerDialog::Ausfuehren()
{
  TERPServerDialog d;
  // Waits in the dialog's own event loop. SpeichernClick is the one place here that ends with
  // mrOk, so true means the settings were stored.
  return d.exec() == mrOk;
}

void TERPServerDialog::Aufbauen()
{
  // The colours are read once while the form is built. The click methods use FEdit, FPinEdit and
  // FStatus, which are created here, so this has to run before any of them.
  const TKivERPThemePalette farben = ERPThemePalette();

  FSurface = new QWidget(this);
  FSurface->setObjectName(QStringLiteral("Surface"));
  QPalette p = FSurface->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(farben.Inhalt));
  FSurface->setPalette(p);
  // A plain QWidget does not paint its palette's window colour unless this is set.
  FSurface->setAutoFillBackground(true);
  SetAlign(FSurface, TAlignLayout::Client);

  // The button bar first: it takes the bottom edge, the content fills the rest.
  QWidget *leiste = KnopfleisteErzeugen(FSurface);
  DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false)->SetCancel(true);
  // The result is 0 and not mrOk because SpeichernClick closes the dialog itself, and a rejected
  // input has to leave it open.
  TERPDialogKnopf *speichern = DialogKnopf(leiste, QStringLiteral("Speichern"), 0, 110, false, [this](QObject *) { SpeichernClick(); });
  speichern->setObjectName(QStringLiteral("btnSpeichern"));
  speichern->setDefault(true);
  DialogKnopf(leiste, QStringLiteral("Verbindung testen"), 0, 140, false, [this](QObject *) { TestenClick(); })
      ->setObjectName(QStringLiteral("btnTesten"));
  DialogKnopf(leiste, QStringLiteral("Standard"), 0, 110, true, [this](QObject *) { StandardClick(); })
      ->setObjectName(QStringLiteral("btnStandard"));

  auto *inhalt = new QWidget(FSurface);
  inhalt->setObjectName(QStringLiteral("Inhalt"));
  SetAlign(inhalt, TAlignLayout::Client);
  auto *spalte = new QVBoxLayout(inhalt);
  spalte->setContentsMargins(16, 14, 16, 8);
  spalte->setSpacing(0);

  FTitel = Beschriftung(inhalt, ERPText(QStringLiteral("Server-Verbindung")), farben.Text);
  FTitel->setObjectName(QStringLiteral("Titel"));
  QFont f = AliasedFont(DefaultUiFontFamily(), 16);
  f.setBold(true);
  FTitel->setFont(f);
  FTitel->setFixedHeight(30);
  spalte->addWidget(FTitel);

  // Builds one row of label and edit, 30 high with 12 above it, which are the 42 counted in
  // kHoehe. The edit takes the remaining width and is returned so that the caller can fill it.
  auto zeile = [&](const QString &ABeschriftung, const char *AName) {
    spalte->addSpacing(12);
    auto *z = new QHBoxLayout;
    z->setSpacing(0);
    QLabel *l = Beschriftung(inhalt, ABeschriftung, farben.Text);
    l->setFixedSize(150, 30);
    auto *e = new TKivERPEdit(inhalt);
    e->setObjectName(QLatin1String(AName));
    e->setFixedHeight(30);
    l->setBuddy(e);
    z->addWidget(l);
    z->addWidget(e, 1);
    spalte->addLayout(z);
    return e;
  };
  FEdit = zeile(ERPText(QStringLiteral("Server-Adresse (URL):")), "edAdresse");
  FEdit->setPlaceholderText(QStringLiteral("https://erp.example.com:8443/bin"));
  // The address the connection uses now: the environment's or the stored one, else the default.
  ERPKanalAnlegen();
  FEdit->setText(ERPServerUrl);

  FPinEdit = zeile(ERPText(QStringLiteral("Zertifikat-Pin:")), "edPin");
  FPinEdit->setPlaceholderText(QStringLiteral("sha256//..."));
  FPinEdit->setText(ERPServerPin());

  spalte->addSpacing(8);
  FHinweis = Beschriftung(
      inhalt,
      ERPText(QStringLiteral("Hostname oder URL des kivERP-Servers; ohne Angabe wird https:// und der Pfad /bin ergänzt. Die "
                             "Einstellung gilt für dieses Benutzerkonto und wird beim nächsten Start verwendet. Der Dialog "
                             "erscheint, solange kein Server gespeichert ist, oder wenn kivERP mit gehaltener STRG-Taste gestartet wird.")),
      farben.TextGedaempft);
  FHinweis->setObjectName(QStringLiteral("Hinweis"));
  FHinweis->setWordWrap(true);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FHinweis->setFixedHeight(72);
  spalte->addWidget(FHinweis);

  spalte->addSpacing(6);
  FStatus = Beschriftung(inhalt, QString(), farben.Akzent);
  FStatus->setObjectName(QStringLiteral("Status"));
  FStatus->setWordWrap(true);
  FStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The pin can be selected and copied for comparing.
  FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A minimum and not a fixed height, so a long error text can grow into the stretch below.
  // Margins, title, rows, gaps and hint add up to 260 with this line, leaving 62 of the 322 for
  // the button bar and the stretch.
  FStatus->setMinimumHeight(38);
  spalte->addWidget(FStatus);
  spalte->addStretch(1);

  FEdit->setFocus();
}

QString TERPServerDialog::AdresseNormalisieren() const { return ERPServerAdresseNormalisieren(FEdit->text()); }

void TERPServerDialog::StatusSetzen(const QString &AText) { FStatus->setText(AText); }

void TERPServerDialog::TestenClick()
{
  try {
    // Tests what is in the address field at this moment, saved or not. The pin field is not
    // compared with the server's pin; the user does that by eye.
    const QString adresse = AdresseNormalisieren();
    if (adresse.isEmpty()) {
      StatusSetzen(ERPText(QStringLiteral("Bitte eine Server-Adresse eingeben.")));
      return;
    }
    StatusSetzen(ERPTextFmt(QStringLiteral("Prüfe %s ..."), {adresse}));
    // Lets the "Prüfe" line appear before the probe blocks the window. User input is held back,
    // otherwise a second click could start another test inside this one or close the dialog.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const TERPServerProbe r = ERPServerProbe(adresse);
    if (!r.Erreicht) {
      StatusSetzen(ERPTextFmt(QStringLiteral("Nicht erreichbar: %s"), {r.Fehler}));
      return;
    }
    QString text = ERPTextFmt(QStringLiteral("Server erreichbar (HTTP %d)."), {int(r.HttpStatus)});
    if (!r.Pin.isEmpty())
      text += QLatin1Char('\n') + ERPTextFmt(QStringLiteral("Zertifikat-Pin des Servers: %s"), {r.Pin});
    StatusSetzen(text);
  } catch (const std::exception &E) {
    StatusSetzen(ERPTextFmt(QStringLiteral("Nicht erreichbar: %s"), {ExceptionMeldung(E)}));
  }
}

void TERPServerDialog::StandardClick()
{
  // Fills the field without going through Speichern, so the stored address stays as it is until
  // the user saves.
  FEdit->setText(QString::fromLatin1(ERPStandardServerUrl));
  StatusSetzen(ERPText(QStringLiteral("Standardadresse eingetragen (noch nicht gespeichert).")));
}

void TERPServerDialog::SpeichernClick()
{
  if (const QString fehler = Speichern(FEdit->text(), FPinEdit->text()); !fehler.isEmpty()) {
    // The dialog stays open with both inputs unchanged, so the user can correct them and try
    // again.
    StatusSetzen(fehler);
    return;
  }
  done(mrOk);
}

QString TERPServerDialog::Speichern(const QString &AAdresse, const QString &APin)
{
  // All checks on address and pin come before the first write, so a mistyped pin does not leave a
  // new address stored on its own.
  const QString adresse = ERPServerAdresseNormalisieren(AAdresse);
  if (adresse.isEmpty())
    return ERPText(QStringLiteral("Bitte eine Server-Adresse eingeben."));
  // What the channel refuses (plain http:// to another computer, no host) is not stored: the
  // program would never connect with it.
  QString grund;
  if (!kivRemoting::UrlErlaubt(adresse, &grund))
    return grund;
  QString pin;
  // A pin is optional: blank input skips the check and is stored as an empty text.
  if (const QString eingabe = APin.trimmed(); !eingabe.isEmpty()) {
    const QByteArray bytes = kivRemoting::PinBytes(eingabe);
    if (bytes.isEmpty())
      return ERPText(QStringLiteral("Der Zertifikat-Pin ist ungültig: erwartet wird sha256// und die Base64-Form von 32 Bytes."));
    // Turning the bytes back into text stores the pin in the same form that the server test
    // displays.
    pin = kivRemoting::PinText(bytes);
  }
  try {
    ERPServerUrlSetzen(adresse);
    ERPServerPinSetzen(pin);
  } catch (const std::exception &E) {
    return ERPTextFmt(QStringLiteral("Nicht gespeichert: %s"), {ExceptionMeldung(E)});
  }
  return QString();
}

// ---------------------------------------------------------------------------------------------
int ERPServerEinstellungSchalter(const QStringList &AArgumente)
{
  // Returns 0 when the settings were stored or the address was printed, 1 when storing failed, 4
  // when Ctrl is held and -1 when neither switch is present. A request to store comes first, and
  // the other switch is then not looked at.
  QString adresse;
  if (ERPSchalterWert(AArgumente, QStringLiteral("--server-speichern"), adresse)) {
    QString pin;
    // The result is ignored because the pin switch may be missing. The pin is then empty, and the
    // empty text is stored in place of an earlier pin.
    ERPSchalterWert(AArgumente, QStringLiteral("--server-pin"), pin);
    const QString fehler = TERPServerDialog::Speichern(adresse, pin);
    if (fehler.isEmpty())
      return 0;
    // Errors go to stderr, so stdout carries nothing but the address printed further down.
    std::fprintf(stderr, "kivERPClient: %s\n", fehler.toUtf8().constData());
    return 1;
  }
  if (!AArgumente.contains(QStringLiteral("--server-einstellung"), Qt::CaseInsensitive))
    return -1;
  // Ctrl at the start means the user wants to choose the server in the dialog.
  if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
    return 4;
  std::printf("%s\n", ERPGespeicherteServerUrl().toUtf8().constData());
  std::fflush(stdout);
  return 0;
}
