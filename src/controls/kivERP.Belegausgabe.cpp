/*
 * Edits one JSON text as a table of rows, each with a format choice and an e-mail address. SetText
 * hands each member object with a matching code to its row and parks the others in FRest; Text
 * starts from FRest and adds the rows that differ from their default. User input and Setzen end in
 * Melden, which compares Text with FWert, the last known text, and calls OnWertGeaendert only on a
 * difference. FSperre holds Melden back while rows are being filled. FWert also serves rows that
 * are added after the text was set.
 */
#include "controls/kivERP.Belegausgabe.h"

#include "platform/gui/ClassRegistry.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "platform/rtl/SysUtils.h"

namespace {

QLabel *KopfLabel(const QString &AText, QWidget *AParent)
{
  auto *l = new QLabel(AText, AParent);
  // 11 pixels like the texts of every other control: points would grow with the screen's dots
  // per inch and push the third header past the row's width.
  QFont f = l->font();
  f.setPixelSize(11);
  f.setBold(true);
  l->setFont(f);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setWordWrap(false);
  return l;
}

// A key that reads as a decimal integer is stored as a JSON number.
bool DezimalZahl(const QString &AKey, int64_t &AWert)
{
  // After an optional minus, 1 to 18 digits are accepted: the largest, 999999999999999999, still
  // fits int64_t, so toLongLong cannot overflow. "-12" gives -12; "-", "" and "12a" stay strings
  // in the JSON.
  qsizetype i = AKey.startsWith(u'-') ? 1 : 0;
  if (i >= AKey.size() || AKey.size() - i > 18)
    return false;
  for (qsizetype k = i; k < AKey.size(); ++k)
    if (AKey[k] < u'0' || AKey[k] > u'9')
      return false;
  AWert = AKey.toLongLong();
  return true;
}

// Text of member AName of an object; a missing or null member counts as empty.
QString MitgliedText(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || it->is_null())
    return QString();
  return JsonValueText(*it);
}

}  // namespace

TKivERPBelegausgabe::TKivERPBelegausgabe(QWidget *AOwner) : QWidget(AOwner), FRest(std::make_unique<TJson>(TJson::object()))
{
  resize(760, kKopfHoehe + 2);
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FKopf = new QWidget(this);
  FKopf->setFixedHeight(kKopfHoehe);
  auto *kl = new QHBoxLayout(FKopf);
  kl->setContentsMargins(0, 0, 0, 0);
  kl->setSpacing(6);
  FKopfBelegart = KopfLabel(ERPUebersetze("Belegart"), FKopf);
  FKopfFormat = KopfLabel(ERPUebersetze("Versandformat"), FKopf);
  FKopfEmail = KopfLabel(ERPUebersetze("E-Mail-Adresse (leer = Adresse des Kunden)"), FKopf);
  kl->addWidget(FKopfBelegart);
  kl->addWidget(FKopfFormat);
  // The last header fills what is left and is cut there; its text never widens the control.
  FKopfEmail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  kl->addWidget(FKopfEmail, 1);
  lay->addWidget(FKopf);
  // The stretch keeps the rows packed under the header and the hint at the bottom;
  // ZeileHinzufuegen inserts its rows ahead of it.
  lay->addStretch(1);
  FHinweis = new QLabel(this);
  FHinweis->setWordWrap(true);
  FHinweis->setAttribute(Qt::WA_TransparentForMouseEvents);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont f = FHinweis->font();
  f.setPixelSize(11);
  FHinweis->setFont(f);
  FHinweis->setFixedHeight(0);
  FHinweis->hide();
  lay->addWidget(FHinweis);
  BreitenAnwenden();
  ERPThemeAnwenden(ERPThemePalette());
}

TKivERPBelegausgabe::~TKivERPBelegausgabe() = default;

QList<QLabel *> TKivERPBelegausgabe::KopfLabels() const { return {FKopfBelegart, FKopfFormat, FKopfEmail}; }

// Only the headers and the hint take the muted colour; the captions of the rows are left as they
// are.
void TKivERPBelegausgabe::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  for (QLabel *l : {FKopfBelegart, FKopfFormat, FKopfEmail, FHinweis}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(APalette.TextGedaempft));
    l->setPalette(p);
  }
}

// Applies the right alone. The headers were translated once in the constructor and
// FERPUebersetzung is not used here.
void TKivERPBelegausgabe::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

// Codes match without regard to case, so "r" finds row "R" and cannot be added beside it. The
// pointer survives later additions, because the vector holds unique_ptrs, but not ZeilenLeeren.
TKivERPBelegausgabeZeile *TKivERPBelegausgabe::ZeileVon(const QString &ACode) const
{
  for (const auto &z : FZeilen)
    if (z->Code.compare(ACode, Qt::CaseInsensitive) == 0)
      return z.get();
  return nullptr;
}

const TKivERPBelegausgabeZeile *TKivERPBelegausgabe::Zeile(const QString &ACode) const { return ZeileVon(ACode); }

void TKivERPBelegausgabe::ZeileHinzufuegen(const QString &ACode, const QString &AName, const QString &AFormate)
{
  if (ZeileVon(ACode))
    return;
  auto z = std::make_unique<TKivERPBelegausgabeZeile>();
  z->Code = ACode;
  z->Name = AName;
  z->Formate = AFormate;
  z->Zeile = new QWidget(this);
  z->Zeile->setFixedHeight(kZeilenHoehe);
  auto *zl = new QHBoxLayout(z->Zeile);
  zl->setContentsMargins(0, 2, 0, 2);
  zl->setSpacing(6);
  z->Beschriftung = new QLabel(AName, z->Zeile);
  z->Beschriftung->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  z->Beschriftung->setWordWrap(false);
  z->Beschriftung->setAttribute(Qt::WA_TransparentForMouseEvents);
  z->Format = new TKivERPComboBox(z->Zeile);
  z->Format->setObjectName(ACode);
  // "1=A|B" yields key "1" with caption "A", then "B" as both key and caption. Only the first "="
  // splits, so a caption may contain more of them. The order matters: the first entry is the
  // default that Text leaves out.
  for (const QString &item : AFormate.split(u'|', Qt::SkipEmptyParts)) {
    const qsizetype gleich = item.indexOf(u'=');
    if (gleich >= 0)
      z->Format->EintragHinzufuegen(Trim(item.left(gleich)), item.mid(gleich + 1));
    else
      z->Format->EintragHinzufuegen(Trim(item), item);
  }
  z->Format->setCurrentIndex(z->Format->count() > 0 ? 0 : -1);
  z->Format->setEnabled(FBearbeitbar);
  z->Email = new TKivERPEdit(z->Zeile);
  z->Email->setObjectName(ACode);
  z->Email->setReadOnly(!FBearbeitbar);
  zl->addWidget(z->Beschriftung);
  zl->addWidget(z->Format);
  zl->addWidget(z->Email, 1);
  // Both signals come from user actions only, so setCurrentIndex and setText in SetText do not
  // report a change.
  connect(z->Format, &QComboBox::activated, this, [this] { Melden(); });
  connect(z->Email, &QLineEdit::textEdited, this, [this] { Melden(); });

  auto *lay = static_cast<QVBoxLayout *>(layout());
  // Index 0 is the header, so the new row lands after the existing ones and before the stretch.
  // This relies on FZeilen not yet containing the row.
  lay->insertWidget(1 + int(FZeilen.size()), z->Zeile);
  FZeilen.push_back(std::move(z));
  BreitenAnwenden();
  // The text may have been set before this row existed, which left its member in FRest. Loading
  // FWert again moves the member into the row; with an empty FWert the defaults already fit.
  if (!FWert.isEmpty())
    SetText(FWert);
  MindesthoeheSetzen();
}

void TKivERPBelegausgabe::ZeilenLeeren()
{
  // Deleting the row widget also deletes its label, combo box and edit, which are its children.
  // FWert stays, so rows added afterwards pick up their values again.
  for (auto &z : FZeilen)
    delete z->Zeile;
  FZeilen.clear();
  MindesthoeheSetzen();
}

QString TKivERPBelegausgabe::FormatVon(const QString &ACode) const
{
  const TKivERPBelegausgabeZeile *z = ZeileVon(ACode);
  return z ? z->Format->GewaehlterSchluessel() : QString();
}

QString TKivERPBelegausgabe::EmailVon(const QString &ACode) const
{
  const TKivERPBelegausgabeZeile *z = ZeileVon(ACode);
  return z ? Trim(z->Email->text()) : QString();
}

void TKivERPBelegausgabe::FormatWaehlen(TKivERPBelegausgabeZeile &AZeile, const QString &AKey)
{
  // An empty key selects the first entry. A key without an entry is added and selected: "9"
  // becomes "Format 9 (unbekannt)", so Text writes the stored 9 back instead of replacing it by
  // the default.
  const QString key = Trim(AKey);
  const int i = key.isEmpty() ? -1 : AZeile.Format->SchluesselIndex(key);
  if (i >= 0)
    AZeile.Format->setCurrentIndex(i);
  else if (!key.isEmpty()) {
    AZeile.Format->EintragHinzufuegen(key, ERPUebersetzeFormat("Format %s (unbekannt)", {key}));
    AZeile.Format->setCurrentIndex(AZeile.Format->count() - 1);
  } else if (AZeile.Format->count() > 0)
    AZeile.Format->setCurrentIndex(0);
}

void TKivERPBelegausgabe::Setzen(const QString &ACode, const QString &AFormat, const QString &AEmail)
{
  TKivERPBelegausgabeZeile *z = ZeileVon(ACode);
  if (!z)
    return;
  // The lock spans both changes, and Melden runs after its release, so the listener sees format
  // and address together.
  ++FSperre;
  FormatWaehlen(*z, AFormat);
  z->Email->setText(AEmail);
  --FSperre;
  Melden();
}

QString TKivERPBelegausgabe::Text() const
{
  TJson aus = *FRest;
  for (const auto &z : FZeilen) {
    const QString key = z->Format->GewaehlterSchluessel();
    const QString email = Trim(z->Email->text());
    // A row with the first format and no address is the default and is not written. If all rows
    // are like that and FRest is empty, the result is an empty string, not "{}".
    if (key.compare(z->Format->Schluessel(0), Qt::CaseInsensitive) == 0 && email.isEmpty())
      continue;
    TJson m = TJson::object();
    int64_t zahl = 0;
    if (DezimalZahl(key, zahl))
      m["format"] = zahl;
    else
      m["format"] = QStringToUtf8(key);
    if (!email.isEmpty())
      m["email"] = QStringToUtf8(email);
    const std::string name = QStringToUtf8(z->Code);
    aus.erase(name);  // a foreign member of the same name gives way to the row
    aus[name] = std::move(m);
  }
  if (aus.empty())
    return QString();
  return QString::fromStdString(JsonToAscii(aus));
}

void TKivERPBelegausgabe::SetText(const QString &AValue)
{
  // Resets everything first, so rows without a member return to their default. Text that yields no
  // JSON object leaves all rows there and FRest empty. Nothing is reported to OnWertGeaendert.
  ++FSperre;
  *FRest = TJson::object();
  for (auto &z : FZeilen) {
    z->Format->setCurrentIndex(z->Format->count() > 0 ? 0 : -1);
    z->Email->clear();
  }
  std::optional<TJson> doc;
  if (!Trim(AValue).isEmpty())
    doc = JsonTryParse(AValue);
  if (doc && doc->is_object()) {
    for (auto it = doc->begin(); it != doc->end(); ++it) {
      TKivERPBelegausgabeZeile *z = ZeileVon(Utf8ToQString(it.key()));
      // A member whose value is not an object goes to FRest even if a row has its code. Text then
      // keeps it while the row is at its default and replaces it otherwise.
      if (z && it.value().is_object()) {
        FormatWaehlen(*z, MitgliedText(it.value(), "format"));
        z->Email->setText(MitgliedText(it.value(), "email"));
      } else
        (*FRest)[it.key()] = it.value();
    }
  }
  FWert = AValue;
  --FSperre;
}

void TKivERPBelegausgabe::Melden()
{
  if (FSperre > 0)
    return;
  const QString t = Text();
  if (t == FWert)
    return;
  // Stored before the callback, so a listener that causes another Melden without a new change
  // triggers no second report.
  FWert = t;
  if (OnWertGeaendert)
    OnWertGeaendert(this);
}

void TKivERPBelegausgabe::SetBearbeitbar(bool AValue)
{
  FBearbeitbar = AValue;
  // Rows added later take the same state from FBearbeitbar.
  for (auto &z : FZeilen) {
    z->Format->setEnabled(AValue);
    z->Email->setReadOnly(!AValue);
  }
}

QString TKivERPBelegausgabe::Hinweis() const { return FHinweis->text(); }

void TKivERPBelegausgabe::SetHinweis(const QString &AValue)
{
  FHinweis->setText(AValue);
  if (!Trim(AValue).isEmpty()) {
    FHinweis->setContentsMargins(0, 6, 0, 0);
    FHinweis->setFixedHeight(34 + 6);
    FHinweis->show();
  } else {
    FHinweis->setFixedHeight(0);
    FHinweis->hide();
  }
  MindesthoeheSetzen();
}

void TKivERPBelegausgabe::SetBreiteBelegart(qreal AValue)
{
  // Values below 40 are raised to 40; the format column has its own floor of 80.
  FBreiteBelegart = qMax<qreal>(40, AValue);
  BreitenAnwenden();
}

void TKivERPBelegausgabe::SetBreiteFormat(qreal AValue)
{
  FBreiteFormat = qMax<qreal>(80, AValue);
  BreitenAnwenden();
}

void TKivERPBelegausgabe::BreitenAnwenden()
{
  const int belegart = int(std::lround(FBreiteBelegart));
  const int format = int(std::lround(FBreiteFormat));
  FKopfBelegart->setFixedWidth(belegart);
  FKopfFormat->setFixedWidth(format);
  for (auto &z : FZeilen) {
    z->Beschriftung->setFixedWidth(belegart);
    z->Format->setFixedWidth(format);
  }
}

void TKivERPBelegausgabe::MindesthoeheSetzen()
{
  // Three rows need 3 * 30 + 22 = 112 pixels, and a shown hint adds its 40 for 152. A lower
  // control grows to 154; a higher one is never shrunk.
  int h = int(FZeilen.size()) * kZeilenHoehe + kKopfHoehe;
  // isVisibleTo also answers correctly while the control itself is not on screen yet, where
  // isVisible would be false.
  if (FHinweis->isVisibleTo(this))
    h += FHinweis->height();
  setMinimumHeight(h);
  if (height() < h + 2)
    resize(width(), h + 2);
}

void InitializeKivERPBelegausgabe() { RegisterControlClass<TKivERPBelegausgabe>(QStringLiteral("TKivERPBelegausgabe")); }
