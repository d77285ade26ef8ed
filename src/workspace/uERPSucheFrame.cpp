/*
 * Runs a full-text search and shows the hits as tiles, grouped by module, which are filled with
 * record data afterwards. Anzeigen clears the old result, asks the search service, builds a group
 * per known module and queues each tile in FLazy. A timer then works through that queue, tiles in
 * view first, and TrefferNachladen fetches the record and rewrites the tile. FKachelModul and
 * FKachelId map a tile back to its record for TrefferKlick. The queue and both maps hold plain
 * tile pointers, so Leeren must empty them whenever the tiles go.
 */
#include "workspace/uERPSucheFrame.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Linie.h"
#include "platform/rtl/Json.h"
#include "workspace/uERPKacheln.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>

#include <nlohmann/json.hpp>

// When set, the hooks supply the search service and the data source in place of the connection's
// own; they are asked anew at each use.
std::function<std::shared_ptr<IERPSucheService>()> ERPSucheDienstHook;
std::function<std::shared_ptr<IERPDatenquelle>(const QString &AModul)> ERPSucheDatenquelleHook;

namespace {

using TSucheJson = nlohmann::ordered_json;

// Hits beyond this number are dropped per module, so a group's title counts at most 24.
constexpr int kSucheProModul = 24;
constexpr int kSucheLimit = 200;

// Each entry is one letter, "=", then the short form; BelegartKuerzel reads position 0 and
// everything from position 2, so a longer key would break it.
const char *const kBelegartKuerzelTabelle[] = {"Z=AI", "A=AN", "U=VK", "F=AU", "P=PZ", "L=LS", "R=RE", "G=GU", "N=AF",
                                                "B=BE", "S=WE", "E=ER", "J=LG", "V=WV", "W=WA", "M=ML", "I=IN"};

QString SucheText(const TSucheJson &O, const char *AKey)
{
  const auto it = O.find(AKey);
  return it == O.end() || it->is_null() ? QString() : JsonValueText(*it);
}

} // namespace

// The whole trimmed text must equal the letter, in either case: " r" gives "RE". Text without an
// entry comes back in upper case, so "xy" gives "XY".
QString BelegartKuerzel(const QString &AText)
{
  const QString t = AText.trimmed();
  for (const char *e : kBelegartKuerzelTabelle)
    if (t.compare(QString(QLatin1Char(e[0])), Qt::CaseInsensitive) == 0)
      return QLatin1String(e + 2);
  return t.toUpper();
}

QString ModulGlyph(const QString &AModul)
{
  const QString m = AModul.toLower();
  // The first rule whose part occurs in the name wins, so order matters: "belegposition" and
  // "rechnung" must stand before "beleg", or a name containing both would get the plain document
  // glyph. The parts are lower case to match m.
  static const std::pair<const char *, const char *> kRegeln[] = {
      {"artikel", "box"},           {"kunde", "people"},           {"interessent", "person_add"},
      {"lieferant", "building_shop"}, {"mitarbeiter", "person_accounts"}, {"belegposition", "apps_list"},
      {"rechnung", "receipt_money"}, {"beleg", "document"},          {"mandant", "building"}};
  for (const auto &[teil, glyph] : kRegeln)
    if (m.contains(QLatin1String(teil)))
      return QLatin1String(glyph);
  return QStringLiteral("search");
}

QString BelegartGlyph(const QString &ATyp)
{
  const QString t = ATyp.trimmed();
  // Only the first letter counts here, unlike in BelegartKuerzel. An empty type gives a null
  // character, which matches no case and ends at "document".
  const QChar c = t.isEmpty() ? QChar() : t.at(0).toUpper();
  if (c == QLatin1Char('A') || c == QLatin1Char('Z'))
    return QStringLiteral("document_text");
  if (c == QLatin1Char('B') || c == QLatin1Char('N'))
    return QStringLiteral("cart");
  if (c == QLatin1Char('E') || c == QLatin1Char('R'))
    return QStringLiteral("receipt_money");
  if (c == QLatin1Char('G') || c == QLatin1Char('J'))
    return QStringLiteral("receipt");
  if (c == QLatin1Char('L') || c == QLatin1Char('P') || c == QLatin1Char('S'))
    return QStringLiteral("vehicle_truck_profile");
  return QStringLiteral("document");
}

TFrameERPSuche::TFrameERPSuche(QWidget *AOwner) : QWidget(AOwner)
{
  FKopf = new QLabel(this);
  QFont f = FKopf->font();
  f.setPixelSize(17);
  f.setBold(true);
  FKopf->setFont(f);
  FScroll = new QScrollArea(this);
  FScroll->setFrameShape(QFrame::NoFrame);
  // Anordnen sizes FInhalt itself; a resizable widget would be fitted to the viewport instead.
  FScroll->setWidgetResizable(false);
  FInhalt = new QWidget;
  FInhalt->resize(800, 100);
  FScroll->setWidget(FInhalt);
}

TFrameERPSuche::~TFrameERPSuche()
{
  // Set before the members go, so that NachladenTimer returns at once should it still be called.
  FZerstoert = true;
  if (FLazyTimer)
    FLazyTimer->stop();
}

QString TFrameERPSuche::Kopf() const { return FKopf->text(); }

bool TFrameERPSuche::TimerAktiv() const { return FLazyTimer && FLazyTimer->isActive(); }

QVector<TKivERPKachel *> TFrameERPSuche::Kacheln() const
{
  QVector<TKivERPKachel *> r;
  for (QWidget *g : FGruppen)
    for (QObject *o : g->children()) // the tile has no Q_OBJECT: findChildren would take any widget
      if (auto *k = dynamic_cast<TKivERPKachel *>(o))
        r << k;
  return r;
}

void TFrameERPSuche::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FKopf->setGeometry(16, 0, std::max(0, width() - 16), 34);
  FScroll->setGeometry(0, 34, width(), std::max(0, height() - 34));
  if (!FGruppen.isEmpty())
    Anordnen();
}

void TFrameERPSuche::Leeren()
{
  // The timer stops and the queue empties before the tiles are released, so no tick can reach a
  // deleted tile.
  if (FLazyTimer)
    FLazyTimer->stop();
  FLazy.clear();
  FGlyphs.clear();
  FKachelModul.clear();
  FKachelId.clear();
  FGruppen.clear();
  // deleteLater keeps a tile alive until control is back in the event loop, so a search started
  // from a tile's click does not destroy its sender. Until then the old widgets are still
  // children, hence the hide.
  for (QWidget *w : FInhalt->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    w->hide();
    w->deleteLater();
  }
}

void TFrameERPSuche::Anzeigen(const QString &AText)
{
  Leeren();
  FKopf->setText(ERPTextFmt(QStringLiteral("Suche: %s"), {AText}));
  QString antwort;
  try {
    // The hook runs inside the try as well, so its exceptions also end up in the heading. The
    // service gets the trimmed text, while the heading shows it as typed.
    antwort = (ERPSucheDienstHook ? ERPSucheDienstHook() : ERPSucheService())->Volltext(AText.trimmed(), QString(), kSucheLimit);
  } catch (const std::exception &E) {
    FKopf->setText(ERPTextFmt(QStringLiteral("Suche: %s  -  nicht verfügbar: %s"), {AText, ERPKachelMeldung(E)}));
    return;
  }
  const auto o = JsonTryParse(antwort);
  if (!o || !o->is_object())
    return;
  const QString hinweis = SucheText(*o, "hinweis");
  // A missing or null "treffer" is a search without hits.
  QStringList reihenfolge;
  // The hash has no order of its own; reihenfolge keeps the modules in the order of their first
  // hit.
  QHash<QString, QVector<std::pair<QString, QString>>> treffer;
  const auto t = o->find("treffer");
  if (t != o->end() && t->is_array())
    for (const TSucheJson &h : *t) {
      if (!h.is_object())
        continue;
      const QString modul = SucheText(h, "modul"), id = SucheText(h, "id");
      if (modul.isEmpty() || id.isEmpty())
        continue;
      // Must be asked before treffer[modul], which creates the entry.
      if (!treffer.contains(modul))
        reihenfolge << modul;
      auto &l = treffer[modul];
      if (l.size() < kSucheProModul)
        l.push_back({id, SucheText(h, "titel")});
    }
  if (reihenfolge.isEmpty()) {
    auto *l = new QLabel(FInhalt);
    l->setWordWrap(true);
    l->setText(!hinweis.isEmpty() ? hinweis : ERPTextFmt(QStringLiteral("Keine Treffer für \"%s\"."), {AText.trimmed()}));
    l->setGeometry(16, 12, 800, l->heightForWidth(800) > 0 ? l->heightForWidth(800) : 24);
    l->show();
    return;
  }
  FKopf->setText(ERPTextFmt(QStringLiteral("Suche: %s  -  %d Module"), {AText, int(reihenfolge.size())}));
  const QRgb linie = ERPThemePalette().Linie;
  for (int i = 0; i < reihenfolge.size(); ++i) {
    TERPModulDef def;
    if (!ERPModulSuchen(reihenfolge[i], def))
      continue;
    // The index wraps round, so colours repeat once there are more modules than colours.
    const QString farbText = QLatin1String(ERPKachelFarben[i % kERPKachelFarbAnzahl].Farbe);
    const QRgb farbe = ERPKachelFarbe(farbText);
    QVector<int> spalten;
    // Takes the first four visible columns, or the first four of all when none is visible. The
    // numbers later index the record's cells.
    for (int c = 0; c < def.Columns.size() && spalten.size() < 4; ++c)
      if (def.Columns[c].Visible)
        spalten << c;
    if (spalten.isEmpty())
      for (int c = 0; c < def.Columns.size() && c < 4; ++c)
        spalten << c;
    // -1 means the module has no such column. TrefferNachladen needs both to treat a record as a
    // document.
    int typIdx = -1, nrIdx = -1;
    for (int c = 0; c < def.Columns.size(); ++c) {
      if (typIdx < 0 && def.Columns[c].Key.compare(QLatin1String("document_type"), Qt::CaseInsensitive) == 0)
        typIdx = c;
      if (nrIdx < 0 && def.Columns[c].Key.compare(QLatin1String("document_number"), Qt::CaseInsensitive) == 0)
        nrIdx = c;
    }
    auto *gruppe = new QWidget(FInhalt);
    gruppe->setGeometry(0, 0, 1400, 200);
    FGruppen << gruppe;
    const auto &hits = treffer[reihenfolge[i]];
    auto *titel = new QLabel(QStringLiteral("%1  (%2)").arg(def.Caption).arg(hits.size()), gruppe);
    titel->setObjectName(QStringLiteral("Gruppentitel"));
    titel->setGeometry(4, 0, 900, 24);
    QFont f = titel->font();
    f.setPixelSize(13);
    f.setBold(true);
    titel->setFont(f);
    titel->setStyleSheet(QStringLiteral("color: %1").arg(QColor::fromRgba(farbe).name()));
    auto *strich = new TKivERPLinie(gruppe);
    strich->SetFuellung(linie);
    strich->setGeometry(4, 24, 1400, 1);
    for (const auto &[id, text] : hits) {
      auto *k = new TKivERPKachel(gruppe);
      k->setGeometry(0, 0, 230, 100);
      k->SetFarbe(farbe);
      k->SetTitelSchriftgroesse(12);
      k->SetWertSchriftgroesse(11);
      k->SetFusszeile(def.Caption);
      k->SetKachelId(id);
      // The hit's own title and the module's glyph make the tile usable before its record arrives,
      // and remain if it never does.
      k->SetTitel(text);
      k->SetGlyph(GlyphHolen(ModulGlyph(reihenfolge[i])));
      k->OnClick = [this](QObject *S) { TrefferKlick(S); };
      FKachelModul.insert(k, reihenfolge[i]);
      FKachelId.insert(k, id);
      FLazy.push_back(TLazyEintrag{k, reihenfolge[i], id, spalten, typIdx, nrIdx});
    }
    gruppe->show();
  }
  Anordnen();
  if (!hinweis.isEmpty())
    FKopf->setText(FKopf->text() + QStringLiteral("  (") + hinweis + QLatin1Char(')'));
  if (!FLazy.isEmpty()) {
    // Created and connected once and then reused; a second connect would run NachladenTimer twice
    // per tick.
    if (!FLazyTimer) {
      FLazyTimer = new QTimer(this);
      FLazyTimer->setInterval(15);
      connect(FLazyTimer, &QTimer::timeout, this, [this] { NachladenTimer(); });
    }
    FLazyTimer->start();
  }
}

void TFrameERPSuche::Anordnen()
{
  const int w = std::max(FScroll->width() - 28, 400);
  // A tile takes 238 by 108 pixels including its gap. A scroll width of 1000 gives w = 972 and c =
  // 964 / 238 = 4; tile 5 then sits in column 1, row 1, at x = 242, y = 142. The minimum of 400
  // for w still leaves one column.
  const int c = std::max(1, (w - 8) / 238);
  int y = 6;
  for (QWidget *g : FGruppen) {
    int k = 0;
    for (QObject *o : g->children()) {
      if (auto *l = dynamic_cast<TKivERPLinie *>(o))
        l->setGeometry(4, 24, w - 8, 1);
      else if (auto *t = dynamic_cast<TKivERPKachel *>(o)) {
        t->move((k % c) * 238 + 4, (k / c) * 108 + 34);
        ++k;
      }
    }
    // Rounds up: 9 tiles in 4 columns need 3 rows, so the group is 3 * 108 + 42 = 366 high.
    const int zeilen = (k + c - 1) / c;
    g->setGeometry(12, y, w, zeilen * 108 + 42);
    y += g->height() + 10;
  }
  FInhalt->resize(w + 24, y);
}

QImage TFrameERPSuche::GlyphHolen(const QString &AName)
{
  const auto it = FGlyphs.constFind(AName);
  if (it != FGlyphs.constEnd())
    return *it;
  const std::unique_ptr<QImage> bild = ERPKachelGlyph(AName, 44, 0xFFFFFFFF);
  const QImage r = bild ? *bild : QImage();
  // A null image is cached too, so a glyph that could not be had is not requested again for every
  // tile.
  FGlyphs.insert(AName, r);
  return r;
}

void TFrameERPSuche::NachladenTimer()
{
  if (FZerstoert)
    return;
  if (FLazy.isEmpty()) {
    if (FLazyTimer)
      FLazyTimer->stop();
    return;
  }
  const QRect sicht(FScroll->viewport()->mapToGlobal(QPoint(0, 0)), FScroll->viewport()->size());
  // At most two records per tick, so painting and input get their turn between the fetches.
  for (int n = 0; n < 2 && !FLazy.isEmpty(); ++n) {
    // The first queued tile that touches the viewport is taken; with none in view, the head of the
    // queue, so tiles out of sight are filled as well.
    int wahl = 0;
    for (int i = 0; i < FLazy.size(); ++i) {
      TKivERPKachel *k = FLazy[i].Kachel;
      if (QRect(k->mapToGlobal(QPoint(0, 0)), k->size()).intersects(sicht)) {
        wahl = i;
        break;
      }
    }
    // Removed before loading, so a record that fails is not tried again.
    const TLazyEintrag e = FLazy.takeAt(wahl);
    try {
      TrefferNachladen(e);
    } catch (...) {
      // The tile keeps what it had.
    }
  }
  if (FLazy.isEmpty() && FLazyTimer)
    FLazyTimer->stop();
}

void TFrameERPSuche::TrefferNachladen(const TLazyEintrag &AEintrag)
{
  const std::shared_ptr<IERPDatenquelle> quelle =
      ERPSucheDatenquelleHook ? ERPSucheDatenquelleHook(AEintrag.Modul) : ERPDatenquelle(AEintrag.Modul);
  if (!quelle)
    return;
  TERPDatensatz satz;
  if (!quelle->Einzeln(AEintrag.Id, satz))
    return;
  const QStringList &z = satz.Zellen;
  QString titel, glyph;
  QStringList unter;
  // A record may carry fewer cells than the module has columns, so both positions are checked
  // against the cells before use.
  const bool beleg = AEintrag.TypIdx >= 0 && AEintrag.NrIdx >= 0 && AEintrag.TypIdx < z.size() && AEintrag.NrIdx < z.size();
  if (beleg) {
    // Type "R" and number "1001" become the title "RE1001"; the other non-empty cells go into the
    // subtitle.
    titel = BelegartKuerzel(z[AEintrag.TypIdx]) + z[AEintrag.NrIdx].trimmed();
    glyph = BelegartGlyph(z[AEintrag.TypIdx]);
    for (int s : AEintrag.Spalten)
      if (s != AEintrag.TypIdx && s != AEintrag.NrIdx && s < z.size() && !z[s].trimmed().isEmpty())
        unter << z[s].trimmed();
  } else {
    // n counts the cells present, empty ones included. The first is the title; the second joins it
    // if the title is under four characters, so "12" and "Schraube" give "12 Schraube", while
    // after "10001" it goes to the subtitle.
    int n = 0;
    for (int s : AEintrag.Spalten) {
      if (s >= z.size())
        continue;
      const QString zelle = z[s].trimmed();
      if (n == 0)
        titel = zelle;
      else if (n == 1 && titel.trimmed().size() < 4)
        titel = (titel + QLatin1Char(' ') + zelle).trimmed();
      else if (!zelle.isEmpty())
        unter << zelle;
      ++n;
    }
  }
  // With an empty title the tile keeps the text from the search hit.
  if (!titel.trimmed().isEmpty())
    AEintrag.Kachel->SetTitel(titel);
  AEintrag.Kachel->SetUntertitel(unter.join(QStringLiteral("  |  ")));
  if (beleg)
    AEintrag.Kachel->SetGlyph(GlyphHolen(glyph));
}

void TFrameERPSuche::TrefferKlick(QObject *ASender)
{
  auto *k = dynamic_cast<TKivERPKachel *>(ASender);
  if (!k || !FKachelModul.contains(k) || !FKachelId.contains(k) || !OnTrefferOeffnen)
    return;
  // value() returns copies, so the handler may start a new search, which empties both maps,
  // without losing its arguments.
  OnTrefferOeffnen(FKachelModul.value(k), FKachelId.value(k));
}
