#include "controls/kivERP.Textfeld.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Memo.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/ClassRegistry.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Resolves the character references of a text in one pass. "&nbsp;" becomes a plain blank (the
// memo shows plain text); every other reference goes through the shared HTML decoder, so a
// decoded "&" never starts a second reference ("&amp;lt;" gives "&lt;"). The closing ";" is
// looked for only within the longest reference, so a value full of bare "&" stays linear.
QString ReferenzenAufloesen(const QString &AText)
{
  if (!AText.contains(QLatin1Char('&')))
    return AText;
  // Longer than the longest name of the table with its "&" and ";".
  constexpr qsizetype kMaxReferenz = 40;
  QString r;
  r.reserve(AText.size());
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = AText.at(i);
    if (c != QLatin1Char('&')) {
      r += c;
      ++i;
      continue;
    }
    qsizetype ende = -1;
    const qsizetype grenze = std::min(n, i + kMaxReferenz + 1);
    for (qsizetype j = i + 1; j < grenze; ++j) {
      const QChar d = AText.at(j);
      if (d == QLatin1Char(';')) {
        ende = j;
        break;
      }
      // A reference holds no blank and no second "&": stop early so the next one is seen.
      if (d == QLatin1Char('&') || d.isSpace() || d == QLatin1Char('<'))
        break;
    }
    if (ende < 0) {
      r += c;
      ++i;
      continue;
    }
    const QString ref = AText.mid(i, ende - i + 1);
    if (ref == QLatin1String("&nbsp;"))
      r += QLatin1Char(' ');
    else
      r += kivHtml::DecodeHtmlCharacterReferences(ref);
    i = ende + 1;
  }
  return r;
}

// Shortens every run of three or more CR LF to two, in one pass.
QString LeerzeilenKuerzen(const QString &AText)
{
  QString r;
  r.reserve(AText.size());
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    if (AText.at(i) == QLatin1Char('\r') && i + 1 < n && AText.at(i + 1) == QLatin1Char('\n')) {
      int lauf = 0;
      while (i + 1 < n && AText.at(i) == QLatin1Char('\r') && AText.at(i + 1) == QLatin1Char('\n')) {
        ++lauf;
        i += 2;
      }
      for (int k = 0; k < std::min(lauf, 2); ++k)
        r += kCrLf;
      continue;
    }
    r += AText.at(i);
    ++i;
  }
  return r;
}

// ASCII lower case of one character (tag names and the markers are ASCII).
inline char16_t TextfeldKlein(QChar AZeichen)
{
  const char16_t c = AZeichen.unicode();
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool BeginntMit(const QString &ATag, const char *APrefix) { return ATag.startsWith(QLatin1String(APrefix)); }

} // namespace

TKivERPTextfeld::TKivERPTextfeld(QWidget *AOwner) : QWidget(AOwner)
{
  resize(400, 90);
  auto *zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(0, 0, 0, 0);
  zeile->setSpacing(0);
  FMemo = new TKivERPMemo(this);
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  zeile->addWidget(FMemo, 1);
  // The preview takes the memo's place while an HTML value is shown. Read-only, without scripts
  // and without remote images.
  FViewer = new kivHtml::THtmlViewer(this);
  FViewer->setObjectName(QStringLiteral("TextfeldVorschau"));
  FViewer->SetAllowRemoteImages(false);
  FViewer->SetEnableJavaScriptEngine(false);
  FViewer->hide();
  zeile->addWidget(FViewer, 1);
  FKnopfLeiste = new QWidget(this);
  FKnopfLeiste->setFixedWidth(26);
  auto *leiste = new QVBoxLayout(FKnopfLeiste);
  leiste->setContentsMargins(0, 0, 0, 0);
  leiste->setSpacing(0);
  FButton = new TKivERPFlachKnopf(QStringLiteral("..."), FKnopfLeiste);
  FButton->setFixedHeight(24);
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setToolTip(ERPUebersetze(QStringLiteral("Text im Editor bearbeiten")));
  leiste->addWidget(FButton);
  leiste->addStretch(1);
  zeile->addWidget(FKnopfLeiste);
  QObject::connect(FButton, &QPushButton::clicked, this, [this] { DialogOeffnen(); });
  QObject::connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { MemoGeaendert(); });
}

bool TKivERPTextfeld::IstHtml(const QString &AWert)
{
  // The markers after their "<"; a plain substring test, so "<pre" counts as "<p". One pass: at
  // each "<" the few characters after it are compared with every marker.
  static const char *const kMarken[] = {"p", "div", "br", "html", "body", "span",
                                        "ul", "ol", "table", "b>", "strong", "i>"};
  const qsizetype n = AWert.size();
  const QChar *d = AWert.constData();
  for (qsizetype i = 0; i < n; ++i) {
    if (d[i] != QLatin1Char('<'))
      continue;
    for (const char *m : kMarken) {
      qsizetype k = 0;
      while (m[k] != 0 && i + 1 + k < n && TextfeldKlein(d[i + 1 + k]) == char16_t(m[k]))
        ++k;
      if (m[k] == 0)
        return true;
    }
  }
  return false;
}

QString TKivERPTextfeld::AlsText(const QString &AWert)
{
  if (!IstHtml(AWert))
    return AWert;
  QString puffer;
  puffer.reserve(AWert.size());
  bool ueberspringen = false;
  const qsizetype n = AWert.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = AWert.at(i);
    if (c == QLatin1Char('<')) {
      qsizetype ende = AWert.indexOf(QLatin1Char('>'), i + 1);
      if (ende < 0)
        ende = n;
      const QString tag = AWert.mid(i + 1, ende - i - 1).trimmed().toLower();
      i = ende + 1;
      if (BeginntMit(tag, "style") || BeginntMit(tag, "script") || BeginntMit(tag, "head"))
        ueberspringen = true;
      else if (BeginntMit(tag, "/style") || BeginntMit(tag, "/script") || BeginntMit(tag, "/head"))
        ueberspringen = false;
      else if (BeginntMit(tag, "br") || BeginntMit(tag, "/p") || BeginntMit(tag, "/div") || BeginntMit(tag, "/li") ||
               BeginntMit(tag, "/tr") || BeginntMit(tag, "/h"))
        puffer += kCrLf;
      else if (BeginntMit(tag, "li"))
        puffer += QStringLiteral("- ");
      else if (BeginntMit(tag, "/td"))
        puffer += QLatin1Char('\t');
      continue;
    }
    ++i;
    if (ueberspringen)
      continue;
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      if (puffer.isEmpty() || puffer.endsWith(QLatin1Char(' ')) || puffer.endsWith(kCrLf))
        continue;
      puffer += QLatin1Char(' ');
      continue;
    }
    puffer += c;
  }
  return LeerzeilenKuerzen(ReferenzenAufloesen(puffer)).trimmed();
}

void TKivERPTextfeld::SetWert(const QString &AValue)
{
  FWert = AValue;
  Aktualisieren();
}

void TKivERPTextfeld::SetHtmlVorschau(bool AValue)
{
  if (FHtmlVorschau == AValue)
    return;
  FHtmlVorschau = AValue;
  Aktualisieren();
}

void TKivERPTextfeld::SetBearbeitbar(bool AValue)
{
  FBearbeitbar = AValue;
  FButton->setEnabled(AValue);
  MemoZustand();
}

void TKivERPTextfeld::MemoZustand() { FMemo->setReadOnly(!FBearbeitbar || FHtmlModus); }

void TKivERPTextfeld::Aktualisieren()
{
  ++FSperre;
  try {
    FHtmlModus = FHtmlVorschau && IstHtml(FWert);
    FMemo->setPlainText(AlsText(FWert));
    if (FHtmlModus) {
      FVorschauHtml = FWert.contains(QLatin1String("font-family"), Qt::CaseInsensitive)
                          ? FWert
                          : QStringLiteral("<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:10pt\">") +
                                FWert + QStringLiteral("</div>");
      FViewer->LoadHtml(FVorschauHtml);
      FMemo->hide();
      FViewer->show();
    } else {
      // The viewer lets go of the last preview, so a hidden document costs nothing.
      if (!FVorschauHtml.isEmpty())
        FViewer->Clear();
      FVorschauHtml.clear();
      FViewer->hide();
      FMemo->show();
    }
    MemoZustand();
  } catch (...) {
    --FSperre;
    throw;
  }
  --FSperre;
}

void TKivERPTextfeld::MemoGeaendert()
{
  if (FSperre > 0)
    return;
  // The memo separates lines with "\n"; values carry CR LF like the texts AlsText makes.
  QString text = FMemo->toPlainText();
  text.replace(QLatin1Char('\n'), kCrLf);
  if (text == AlsText(FWert))
    return;
  FWert = text;
  if (OnWertGeaendert)
    OnWertGeaendert(this);
}

void TKivERPTextfeld::DialogOeffnen()
{
  if (!FBearbeitbar || !OnTextDialog)
    return;
  QString text = FWert;
  bool uebernommen = false;
  OnTextDialog(this, FTitel, text, uebernommen);
  if (!uebernommen || text == FWert)
    return;
  SetWert(text);
  if (OnWertGeaendert)
    OnWertGeaendert(this);
}

QString TKivERPTextfeld::ERPFeld() const { return FMemo->ERPFeld(); }
void TKivERPTextfeld::SetERPFeld(const QString &AValue) { FMemo->SetERPFeld(AValue); }

void TKivERPTextfeld::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPTextfeld() { RegisterControlClass<TKivERPTextfeld>(QStringLiteral("TKivERPTextfeld")); }
