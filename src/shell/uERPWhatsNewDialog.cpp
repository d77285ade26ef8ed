// The what's-new window and its file.
#include "shell/uERPWhatsNewDialog.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "shell/uERPStackTrace.h"

std::function<QString()> ERPWhatsNewProgrammOrdner;
std::function<void(QDialog *)> ERPWhatsNewBeobachter;

namespace {

// Trailing slashes are cut so that the callers can append "/whatsnew.json" without doubling the
// separator: "/opt/kiv//" becomes "/opt/kiv". The size test stops before a lone "/" would be
// reduced to an empty path.
QString WhatsNewOrdner()
{
  QString ordner = ERPWhatsNewProgrammOrdner ? ERPWhatsNewProgrammOrdner() : ProgramFolder();
  while (ordner.size() > 1 && ordner.endsWith(u'/'))
    ordner.chop(1);
  return ordner;
}

// A member as text: missing or null give ADefault, a string its content, anything else its JSON.
QString WhatsNewText(const TJson &AEintrag, const char *AName, const QString &ADefault)
{
  const auto it = AEintrag.find(AName);
  if (it == AEintrag.end() || it->is_null())
    return ADefault;
  return JsonValueText(*it);
}

QLabel *WhatsNewLabel(QWidget *AOwner, const QString &AText, const QRect &AGeometrie)
{
  // The label belongs to AOwner through Qt's parent link, so callers keep the pointer only to
  // adjust it and must not delete it.
  auto *l = new QLabel(AText, AOwner);
  // The file's texts are shown as they are, never interpreted.
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(AGeometrie);
  return l;
}

kivRibbon::TKivSvgImage *WhatsNewBild(QWidget *AOwner, const QString &AGlyphe, QRgb AFarbe, const QRect &AGeometrie)
{
  auto *b = new kivRibbon::TKivSvgImage(AOwner);
  b->SetGlyph(AGlyphe);
  b->SetFixedColor(AFarbe);
  b->setGeometry(AGeometrie);
  return b;
}

} // namespace

// The file is opened and closed for each line, so a line is on disk even if the next step fails.
// The mutex keeps lines from parallel threads whole. This is called from catch blocks, so it must
// not throw itself: a file that cannot be opened or any exception just loses the line.
void WhatsNewProtokoll(const QString &AText)
{
  try {
    static std::mutex sperre;
    std::lock_guard<std::mutex> lock(sperre);
    QFile f(FehlerLogPfad());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      return;
    f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + AText +
             QStringLiteral("\r\n"))
                .toUtf8());
  } catch (...) {
  }
}

// A file beside the program wins whatever its version; only the build-tree file is chosen by
// AVersion. The climb starts with the parent: from "/src/kiv/out" it tries
// "/src/kiv/Build/changes/", then "/src/Build/changes/", for at most five levels.
QString WhatsNewDateiFinden(const QString &AVersion)
{
  const QString ordner = WhatsNewOrdner();
  const QString neben = ordner + QStringLiteral("/whatsnew.json");
  if (QFileInfo::exists(neben))
    return neben;
  QDir stufe(ordner);
  for (int i = 0; i < 5; ++i) {
    if (!stufe.cdUp())
      break;
    // A root directory has an empty name and is passed over, so no candidate directly below it is
    // tested.
    if (stufe.dirName().isEmpty())
      continue;
    const QString kandidat = stufe.absolutePath() + QStringLiteral("/Build/changes/") + AVersion + QStringLiteral(".json");
    if (QFileInfo::exists(kandidat))
      return kandidat;
  }
  return QString();
}

// AListe is emptied first and holds entries only after a successful load. Since AenderungenZeigen
// returns at once on an empty list, a missing or unreadable file means no window. The path is
// logged before it is tested, so a failed search shows up as Datei "".
void AenderungenLaden(const QString &AVersion, QList<TERPAenderung> &AListe)
{
  AListe.clear();
  try {
    const QString pfad = WhatsNewDateiFinden(AVersion);
    WhatsNewProtokoll(QStringLiteral("whatsnew: Version ") + AVersion + QStringLiteral(", Datei \"") + pfad +
                      QStringLiteral("\""));
    if (pfad.isEmpty())
      return;
    TJson wurzel;
    // This inner try gives read and parse errors a log line with their text; the outer handler
    // only clears the list.
    try {
      QFile f(pfad);
      if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(f.errorString());
      const QString text = JsonBytesToText(f.readAll());
      // A file that is empty or holds only white space never reaches the parser and gets its own
      // log line.
      if (text.trimmed().isEmpty()) {
        WhatsNewProtokoll(QStringLiteral("whatsnew: JSON nicht lesbar"));
        return;
      }
      wurzel = JsonParse(text);
    } catch (const std::exception &E) {
      WhatsNewProtokoll(QStringLiteral("whatsnew: ") + ExceptionMeldung(E));
      return;
    }
    // Two layouts are accepted: a bare array of entries, or an object whose "change_items" is an
    // array. Any other shape ends the load without a count line. The pointer refers into wurzel,
    // which must therefore live and stay unchanged until the loop is done.
    const TJson *eintraege = nullptr;
    if (wurzel.is_array())
      eintraege = &wurzel;
    else if (wurzel.is_object()) {
      const auto it = wurzel.find("change_items");
      if (it != wurzel.end() && it->is_array())
        eintraege = &*it;
    }
    if (!eintraege)
      return;
    for (const TJson &e : *eintraege) {
      if (!e.is_object())
        continue;
      // Only a real boolean false hides an entry. A missing member, null, 0 or the text "false"
      // leaves it visible.
      const auto sichtbar = e.find("is_customer_visible");
      if (sichtbar != e.end() && sichtbar->is_boolean() && !sichtbar->get<bool>())
        continue;
      TERPAenderung a;
      // Lower case is what WhatsNewGlyphe and WhatsNewArtText compare against, so "BugFix" in the
      // file still gets the bug glyph. A missing kind counts as an improvement.
      a.Art = WhatsNewText(e, "change_type", QStringLiteral("improvement")).toLower();
      a.Titel = WhatsNewText(e, "title", QString());
      a.Beschreibung = WhatsNewText(e, "description", QString());
      // An entry needs a title to be listed, while an empty description is accepted.
      if (a.Titel.isEmpty())
        continue;
      AListe.append(a);
    }
    // The count is taken after the filters: three entries, one hidden and one without a title, are
    // logged as "1 Punkte".
    WhatsNewProtokoll(QStringLiteral("whatsnew: ") + QString::number(AListe.size()) + QStringLiteral(" Punkte"));
  } catch (...) {
    // An exception in the middle of the loop must not leave half a list to be shown.
    AListe.clear();
  }
}

// The comparison is case-sensitive and expects the lower-case kind from AenderungenLaden. Unknown
// kinds share the improvement glyph, so a new kind in the file needs no change here to be
// displayed.
QString WhatsNewGlyphe(const QString &AArt)
{
  if (AArt == u"feature")
    return QStringLiteral("sparkle");
  if (AArt == u"bugfix")
    return QStringLiteral("bug");
  return QStringLiteral("arrow_trending");
}

// Branches on the same kinds as WhatsNewGlyphe; a kind added to one needs its branch in the other,
// or glyph and label disagree.
QString WhatsNewArtText(const QString &AArt)
{
  if (AArt == u"feature")
    return ERPText(QStringLiteral("Neu"));
  if (AArt == u"bugfix")
    return ERPText(QStringLiteral("Behoben"));
  return ERPText(QStringLiteral("Verbessert"));
}

// Builds the header and one fixed-height row per entry, then blocks in exec() until the window is
// closed. The unique_ptr owns the form and, through Qt's parent links, the widgets in it, so they
// are freed on normal return and on an exception alike. Exceptions end in the log and do not reach
// the caller.
void AenderungenZeigen(const QString &AVersion, const QList<TERPAenderung> &AListe)
{
  if (AListe.isEmpty())
    return;
  try {
    const TKivERPThemePalette pal = ERPThemePalette();
    auto form = std::make_unique<QDialog>();
    form->setObjectName(QStringLiteral("frmWhatsNew"));
    form->setWindowTitle(ERPText(QStringLiteral("Neu in kivERP")));
    form->resize(640, 560);
    DialogFormVorbereiten(form.get());
    QWidget *leiste = DialogKnopfleiste(form.get());
    DialogKnopf(leiste, QStringLiteral("Schließen"), mrOk, 110, false);

    auto *kopf = new QWidget(form.get());
    kopf->setObjectName(QStringLiteral("WhatsNewKopf"));
    kopf->resize(kopf->width(), 84);
    SetAlign(kopf, TAlignLayout::Top, QMarginsF(0, 16, 16, 16));
    WhatsNewBild(kopf, QStringLiteral("sparkle"), pal.Akzent, QRect(0, 2, 40, 40));
    QLabel *titel = WhatsNewLabel(kopf, ERPText(QStringLiteral("Neu in kivERP")), QRect(52, 0, 400, 30));
    QFont gross = titel->font();
    gross.setPixelSize(20);
    gross.setBold(true);
    titel->setFont(gross);
    auto *plakette = new QLabel(AVersion, kopf);
    plakette->setObjectName(QStringLiteral("WhatsNewVersion"));
    plakette->setTextFormat(Qt::PlainText);
    plakette->setAlignment(Qt::AlignCenter);
    plakette->resize(110, 26);
    // QColor::name() yields "#rrggbb" without alpha, which the style sheet can take. The radius of
    // 13 is half the height of 26, giving fully rounded ends.
    plakette->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: bold; border: none; "
                                           "border-radius: 13px; }")
                                .arg(QColor::fromRgba(pal.Akzent).name()));
    // The margins keep the badge at its height: 84 for the header less 4 above and 54 below leaves
    // 26.
    SetAlign(plakette, TAlignLayout::Right, QMarginsF(0, 4, 0, 54));
    QLabel *unter = WhatsNewLabel(kopf, ERPText(QStringLiteral("Das ist neu und verbessert in dieser Version:")),
                                  QRect(52, 34, 440, 40));
    unter->setWordWrap(true);
    // This muted palette is used again for the kind and description labels of each row.
    QPalette gedaempft = unter->palette();
    gedaempft.setColor(QPalette::WindowText, QColor::fromRgba(pal.TextGedaempft));
    unter->setPalette(gedaempft);

    auto *scroll = new QScrollArea(form.get());
    scroll->setObjectName(QStringLiteral("WhatsNewListe"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetAlign(scroll, TAlignLayout::Client, QMarginsF(6, 16, 6, 16));
    // Created without a parent because QScrollArea::setWidget takes ownership further down.
    auto *inhalt = new QWidget;
    int y = 0;
    for (const TERPAenderung &a : AListe) {
      auto *zeile = new QWidget(inhalt);
      zeile->setObjectName(QStringLiteral("WhatsNewEintrag"));
      // Rows are placed by hand: each is 74 high with a gap of 6, so three entries start at 0, 80
      // and 160 and the content becomes 240 high. A row does not grow with its text; the
      // description has 74 - 22 = 52 pixels.
      zeile->setGeometry(0, y, 588, 74);
      WhatsNewBild(zeile, WhatsNewGlyphe(a.Art), pal.Akzent, QRect(2, 6, 26, 26));
      // The label spans the glyph column, so "Verbessert" fits in every language.
      QLabel *art = WhatsNewLabel(zeile, WhatsNewArtText(a.Art), QRect(0, 34, 44, 16));
      art->setObjectName(QStringLiteral("WhatsNewArt"));
      QFont klein = art->font();
      klein.setPixelSize(9);
      art->setFont(klein);
      art->setAlignment(Qt::AlignCenter);
      art->setPalette(gedaempft);
      QLabel *t = WhatsNewLabel(zeile, a.Titel, QRect(44, 0, 588 - 44, 22));
      t->setObjectName(QStringLiteral("WhatsNewTitel"));
      QFont fett = t->font();
      fett.setBold(true);
      t->setFont(fett);
      QLabel *b = WhatsNewLabel(zeile, a.Beschreibung, QRect(44, 22, 588 - 44, 74 - 22));
      b->setWordWrap(true);
      b->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      b->setPalette(gedaempft);
      y += zeile->height() + 6;
    }
    // The scroll area does not resize its widget by default, so the content needs its full size
    // here for the scroll range to be right.
    inhalt->resize(588, y);
    scroll->setWidget(inhalt);
    if (ERPWhatsNewBeobachter)
      ERPWhatsNewBeobachter(form.get());
    const int ergebnis = form->exec();
    WhatsNewProtokoll(QStringLiteral("whatsnew: Dialog ") + QString::number(ergebnis));
  } catch (const std::exception &E) {
    WhatsNewProtokoll(QStringLiteral("whatsnew: Fehler ") + ExceptionKlassenname(E) + QStringLiteral(": ") + ExceptionMeldung(E));
  } catch (...) {
    WhatsNewProtokoll(QStringLiteral("whatsnew: Fehler"));
  }
}
