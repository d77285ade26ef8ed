/*
 * Holds the editing logic of the workflow designer around one definition, FDef, which the canvas,
 * the inspector and the text or code editor each show in part. BearbeitungVerbinden wires the
 * widgets' callbacks; the editing handlers write to FDef, set FDirty and refresh the views that
 * need it. FAuswahl, the id of the selected node, links the views: when it is empty, inspector and
 * text panel show the workflow itself. FLaden marks the time in which text is loaded into the
 * editors, so that it does not come back as a user's edit. The handlers check the widget pointers,
 * so the logic also runs without some of the panels.
 */
#include "workflow/uERPWorkflowBearbeiten.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"

using kivCodingEditor::TkivCodingEditor;

namespace {

// Sets a flag for the lifetime of the guard, also when the work in between raises.
class TWfBearbeitenLadeSperre {
public:
  // The old value is kept so that guards can nest: an inner one restores true, and only the
  // outermost brings back false.
  explicit TWfBearbeitenLadeSperre(bool &AFlag) : FFlag(AFlag), FVorher(AFlag) { FFlag = true; }
  ~TWfBearbeitenLadeSperre() { FFlag = FVorher; }
  // A copy would restore the flag when it dies, while the original still needs it set.
  TWfBearbeitenLadeSperre(const TWfBearbeitenLadeSperre &) = delete;
  TWfBearbeitenLadeSperre &operator=(const TWfBearbeitenLadeSperre &) = delete;

private:
  bool &FFlag;
  bool FVorher;
};

// A palette button as wide as the panel, however narrow the panel is docked (its least width
// is 120): a caption that does not fit ends in "…" instead of running past the button's edge;
// text() and the hint keep the whole type name.
class TWfPalettenKnopf : public QPushButton {
public:
  using QPushButton::QPushButton;
  // The normal minimum width follows the caption and would keep the panel from getting narrower.
  // Only the width is lowered; the height stays the style's own.
  QSize minimumSizeHint() const override { return QSize(24, QPushButton::minimumSizeHint().height()); }

protected:
  // Only the style option gets the shortened caption, so the style still draws the frame and the
  // button states.
  void paintEvent(QPaintEvent *) override
  {
    QStylePainter p(this);
    QStyleOptionButton o;
    initStyleOption(&o);
    // The text has the contents rectangle less one button margin on each side. With 100 pixels and
    // a margin of 6 that leaves 88; in a very narrow panel the lower bound of 0 prevents a
    // negative width.
    const QRect innen = style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
    const int rand = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, &o, this);
    o.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, innen.width() - rand));
    p.drawControl(QStyle::CE_PushButton, o);
  }
};

// A group label of the palette: shortened with "…" like the buttons when the panel is narrow.
class TWfPalettenGruppe : public QLabel {
public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return QSize(24, QLabel::minimumSizeHint().height()); }

protected:
  // Replaces QLabel's own painting completely, so font, colour and alignment have to be taken from
  // the widget by hand.
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

bool WfBearbeitenGleich(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The effective value of a property of this very node record: the first stored value of the key
// (even an empty one), else the default when not empty, else the catalogue default.
QString WfBearbeitenWert(const TERPWorkflowKnoten &AKnoten, const QString &AName, const QString &ADefault = QString())
{
  for (const TERPNameWert &nw : AKnoten.Eigenschaften)
    if (WfBearbeitenGleich(nw.Name, AName))
      return nw.Wert;
  if (!ADefault.isEmpty())
    return ADefault;
  // Last resort is the catalogue; an unknown type or a key it does not list ends in empty text.
  TERPWorkflowKnotenTyp typ;
  if (ERPWorkflowKnotenTyp(AKnoten.Typ, typ))
    for (const TERPWorkflowEigenschaft &e : typ.Eigenschaften)
      if (WfBearbeitenGleich(e.Name, AName))
        return e.Vorgabe;
  return QString();
}

// The translated display name; a type code missing from the catalogue gives empty text, not the
// code.
QString WfBearbeitenTypName(const QString &ATyp)
{
  TERPWorkflowKnotenTyp typ;
  return ERPWorkflowKnotenTyp(ATyp, typ) ? ERPText(typ.Name) : QString();
}

// The output names of a catalogue type; one unnamed output when it has none.
QStringList WfBearbeitenAusgaenge(const TERPWorkflowKnotenTyp &ATyp)
{
  return ATyp.Ausgaenge.isEmpty() ? QStringList{QString()} : ATyp.Ausgaenge.split(QLatin1Char('|'));
}

// The text a JSON member shows: a string's content, any other scalar as its JSON text.
QString WfBearbeitenJsonText(const QJsonValue &AWert)
{
  if (AWert.isString())
    return AWert.toString();
  if (AWert.isNull() || AWert.isUndefined())
    return QString();
  if (AWert.isBool())
    return AWert.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (AWert.isDouble()) {
    // JSON numbers arrive as double. A whole value such as 12 prints as "12" without an exponent;
    // 2.5 fails the comparison and prints with up to 17 significant digits, enough to read the
    // same double back.
    const double d = AWert.toDouble();
    if (d == double(qint64(d)))
      return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
  }
  return QString::fromUtf8(AWert.isArray() ? QJsonDocument(AWert.toArray()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(AWert.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

// FKontext is the receiver of the signal connections and queued calls. Qt drops both when it is
// destroyed together with this object, so no lambda runs on a dead this.
TERPWorkflowBearbeitung::TERPWorkflowBearbeitung() : FKontext(std::make_unique<QObject>()) {}

TERPWorkflowBearbeitung::~TERPWorkflowBearbeitung() = default;

// ---------------------------------------------------------------------------------------------
// Host hooks.

void TERPWorkflowBearbeitung::StatusZeigen(const QString &AText)
{
  // Only remembers the latest message; nothing is displayed here.
  FLetzterStatus = AText;
}

// Does nothing here; FlaecheKnotenDoppelklick calls it with "text" once the node's text is loaded.
void TERPWorkflowBearbeitung::PanelAktivieren(const QString &) {}

void TERPWorkflowBearbeitung::KnotenMenueZeigen(const QPointF &) {}

QString TERPWorkflowBearbeitung::FensterTitel() const
{
  // The caption of the window that hosts the canvas.
  return FFlaeche ? FFlaeche->window()->windowTitle() : QString();
}

// Errors are not handled here, because RegelCodes catches them.
QString TERPWorkflowBearbeitung::RegelnLaden()
{
  return ERPBelegService()->Regeln();
}

// Reads the login names from the user module. Cells are addressed by position, so the place of the
// "username" column is looked up in the module definition first. A missing module or column gives
// an empty list, and errors pass on to BenutzerLogins.
QStringList TERPWorkflowBearbeitung::BenutzerLaden()
{
  QStringList logins;
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("benutzer"), def))
    return logins;
  int spalte = -1;
  for (int i = 0; i < def.Columns.size(); ++i)
    if (WfBearbeitenGleich(def.Columns[i].Key, QStringLiteral("username")))
      spalte = i;
  if (spalte < 0)
    return logins;
  const TERPDatensaetze zeilen = ERPDatenquelle(QStringLiteral("benutzer"))->Alle(kBenutzerMax);
  // Records too short to reach the column and empty logins are skipped.
  for (const TERPDatensatz &z : zeilen)
    if (spalte < z.Zellen.size() && !z.Zellen[spalte].isEmpty())
      logins << z.Zellen[spalte];
  return logins;
}

// ---------------------------------------------------------------------------------------------
void TERPWorkflowBearbeitung::BearbeitungVerbinden()
{
  // The widget pointers must be set before this runs, since a widget that is null now stays
  // unwired. It is meant for a single call: a second one would connect textChanged twice.
  PaletteAufbauen();
  if (FFlaeche) {
    FFlaeche->OnKnotenGewaehlt = [this](QObject *, const QString &AId) { FlaecheKnotenGewaehlt(AId); };
    FFlaeche->OnKanteGewaehlt = [this](QObject *, const QString &AVon, const QString &ANach, const QString &AAusgang) {
      FlaecheKanteGewaehlt(AVon, ANach, AAusgang);
    };
    FFlaeche->OnKnotenDoppelklick = [this](QObject *, const QString &AId) { FlaecheKnotenDoppelklick(AId); };
    FFlaeche->OnKnotenVerschoben = [this](QObject *, const QString &AId, int AX, int AY) {
      FlaecheKnotenVerschoben(AId, AX, AY);
    };
    FFlaeche->OnKanteErzeugt = [this](QObject *, const QString &AVon, const QString &ANach, const QString &AAusgang) {
      FlaecheKanteErzeugt(AVon, ANach, AAusgang);
    };
    FFlaeche->OnLoeschen = [this](QObject *) { AuswahlLoeschen(); };
    FFlaeche->OnKontextmenue = [this](QObject *, const QString &AId, const QPointF &APos) {
      FlaecheKontextmenue(AId, APos);
    };
  }
  if (FInspektor)
    FInspektor->FOnWertGeaendert = [this](const QString &AName, const QString &AWert) { InspektorWert(AName, AWert); };
  if (FText)
    QObject::connect(FText, &QPlainTextEdit::textChanged, FKontext.get(), [this] { TextGeaendert(); });
  if (FCode)
    FCode->OnChange = [this](TkivCodingEditor *) { CodeGeaendert(); };
}

void TERPWorkflowBearbeitung::PaletteAufbauen()
{
  if (!FPalette)
    return;
  auto *inhalt = new QWidget;
  auto *spalte = new QVBoxLayout(inhalt);
  spalte->setContentsMargins(6, 6, 6, 6);
  spalte->setSpacing(0);
  const TKivERPThemePalette farben = ERPThemePalette();
  QString gruppe;
  // Needed beside gruppe, which starts empty: a first type with an empty group name would
  // otherwise look like no change and get no label.
  bool erste = true;
  for (const TERPWorkflowKnotenTyp &typ : ERPWorkflowKnotenTypen()) {
    // The start node is not on offer, just as KnotenLoeschen refuses to remove it.
    if (WfBearbeitenGleich(typ.Code, QStringLiteral("start")))
      continue;
    // A label at every change of group: the catalogue order brings "Ablauf" back three times.
    if (erste || typ.Gruppe != gruppe) {
      auto *label = new TWfPalettenGruppe(ERPText(typ.Gruppe), inhalt);
      // With the width ignored, the layout does not widen the column for a long caption; the paint
      // code shortens the text instead. The buttons below follow the same rule.
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      label->setObjectName(QStringLiteral("wfGruppe"));
      label->setFixedHeight(24);
      QFont f = label->font();
      f.setBold(true);
      label->setFont(f);
      label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(farben.TextGedaempft).name()));
      spalte->addSpacing(6);
      spalte->addWidget(label);
      gruppe = typ.Gruppe;
      erste = false;
    }
    const QString name = ERPText(typ.Name);
    auto *knopf = new TWfPalettenKnopf(name, inhalt);
    knopf->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    knopf->setToolTip(name);
    knopf->setFixedHeight(30);
    knopf->setProperty("kivWorkflowTyp", typ.Code);
    // The click comes after the loop has ended, so the lambda holds its own copy of the code.
    const QString code = typ.Code;
    QObject::connect(knopf, &QPushButton::clicked, FKontext.get(), [this, code] { KnotenHinzufuegen(code); });
    spalte->addWidget(knopf);
    spalte->addSpacing(4);
  }
  spalte->addStretch(1);
  FPalette->setWidgetResizable(true);
  FPalette->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the content and deletes what it held before, so building
  // the palette again replaces it. The layout has to be in place before this call.
  FPalette->setWidget(inhalt);
}

// ---------------------------------------------------------------------------------------------
void TERPWorkflowBearbeitung::FlaecheAufbauen()
{
  // Translates the whole definition into the canvas's own node and edge records. It runs after
  // each change that affects more than a position, so the canvas needs no partial updates.
  QVector<TKivERPWfKnoten> knoten;
  knoten.reserve(FDef.Knoten.size());
  for (const TERPWorkflowKnoten &k : FDef.Knoten) {
    TKivERPWfKnoten d;
    d.Id = k.Id;
    d.Typ = k.Typ;
    d.X = k.X;
    d.Y = k.Y;
    TERPWorkflowKnotenTyp typ;
    // A miss leaves typ cleared. An unknown node therefore gets colour 0, one unnamed output and,
    // without a caption of its own, an empty title.
    const bool bekannt = ERPWorkflowKnotenTyp(k.Typ, typ);
    d.Titel = k.Titel.isEmpty() ? (bekannt ? ERPText(typ.Name) : QString()) : k.Titel;
    d.Untertitel = KnotenUntertitel(k);
    d.Farbe = bekannt ? QRgb(typ.Farbe) : 0;
    d.Ausgaenge = WfBearbeitenAusgaenge(typ);
    d.Fehler = false;
    knoten << d;
  }
  QVector<TKivERPWfKante> kanten;
  kanten.reserve(FDef.Kanten.size());
  // The edges keep the order of FDef.Kanten. AuswahlLoeschen depends on this, because it uses the
  // canvas's edge index directly in that list.
  for (const TERPWorkflowKante &e : FDef.Kanten)
    kanten << TKivERPWfKante{e.Von, e.Nach, e.Ausgang};
  if (!FFlaeche)
    return;
  FFlaeche->SetKnoten(knoten);
  FFlaeche->SetKanten(kanten);
  // The selection is set last, when the canvas already has the nodes it refers to.
  FFlaeche->Auswaehlen(FAuswahl);
}

// Builds the short line that sums up a node's main settings. A "bedingung" with the field
// "betrag", no stored operator and the value "100" reads "betrag gleich 100". Types without a rule
// of their own show their display name.
QString TERPWorkflowBearbeitung::KnotenUntertitel(const TERPWorkflowKnoten &AKnoten) const
{
  const QString typ = AKnoten.Typ.toLower();
  const QString name = WfBearbeitenTypName(AKnoten.Typ);
  // A default given here comes before the catalogue's, but only when the key is not stored at all;
  // a stored empty value stays empty.
  const auto w = [&AKnoten](const char *AName, const char *ADefault = "") {
    return WfBearbeitenWert(AKnoten, QLatin1String(AName), QLatin1String(ADefault));
  };
  QString s;
  if (typ == QLatin1String("bedingung"))
    s = w("feld") + QLatin1Char(' ') + w("operator", "gleich") + QLatin1Char(' ') + w("wert");
  else if (typ == QLatin1String("feld_setzen"))
    s = w("feld") + QStringLiteral(" = ") + w("wert");
  else if (typ == QLatin1String("beleg_uebernehmen"))
    s = ERPText(QStringLiteral("Regel")) + QLatin1Char(' ') + w("regel");
  else if (typ == QLatin1String("datensatz_anlegen"))
    s = ERPText(QStringLiteral("Modul")) + QLatin1Char(' ') + w("modul");
  else if (typ == QLatin1String("aufgabe") || typ == QLatin1String("freigabe")) {
    // The first non-empty one of the three properties names who has to act.
    QString wer = w("zustaendig");
    if (wer.isEmpty())
      wer = w("genehmiger");
    if (wer.isEmpty())
      wer = w("rolle");
    s = name + QStringLiteral(": ") + wer;
  } else if (typ == QLatin1String("email"))
    s = ERPText(QStringLiteral("an")) + QLatin1Char(' ') + w("an");
  else if (typ == QLatin1String("warten"))
    s = w("dauer", "1") + QLatin1Char(' ') + w("einheit", "tage");
  else if (typ == QLatin1String("ki"))
    s = name + QStringLiteral(" -> {var:") + w("variable", "ki") + QLatin1Char('}');
  else if (typ == QLatin1String("webhook"))
    s = w("methode", "POST") + QLatin1Char(' ') + w("url");
  else if (typ == QLatin1String("beleg_senden"))
    s = ERPText(QStringLiteral("Format")) + QLatin1Char(' ') + w("format", "beleg");
  else
    s = name;
  // A text of exactly kUntertitelMax characters stays whole; a longer one is cut to
  // kUntertitelKurz characters and ends in an ellipsis.
  if (s.size() > kUntertitelMax)
    s = s.left(kUntertitelKurz) + QChar(0x2026);
  return s;
}

// ---------------------------------------------------------------------------------------------
int TERPWorkflowBearbeitung::AusgewaehlterKnoten() const
{
  // Returns -1 both when nothing is selected and when the selected id no longer exists. The test
  // for empty text matters because a definition may contain a node with an empty id, which
  // KnotenIndex would find.
  return FAuswahl.isEmpty() ? -1 : FDef.KnotenIndex(FAuswahl);
}

QString TERPWorkflowBearbeitung::ModulIds()
{
  QStringList ids;
  const int n = ERPModulAnzahl();
  for (int i = 0; i < n; ++i) {
    TERPModulDef def;
    ERPModulAn(i, def);
    ids << def.Id;
  }
  return ids.join(QLatin1Char('|'));
}

// An unknown or empty module gives no choices.
QString TERPWorkflowBearbeitung::ModulSpalten(const QString &AModul)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModul, def))
    return QString();
  QStringList keys;
  for (const TERPColumnDef &c : def.Columns)
    keys << c.Key;
  return keys.join(QLatin1Char('|'));
}

QString TERPWorkflowBearbeitung::EreignisSchluessel()
{
  QStringList keys;
  // Only the part before the first "=" is the key the definition stores; the caption after it is
  // dropped.
  for (const QString &e : ERPWorkflowEreignisse())
    keys << e.section(QLatin1Char('='), 0, 0);
  return keys.join(QLatin1Char('|'));
}

// The codes are loaded on first use and then kept. An empty result does not count as loaded, so
// after a failure or an empty answer the next call asks again.
QStringList TERPWorkflowBearbeitung::RegelCodes()
{
  if (!FRegelCodes.isEmpty())
    return FRegelCodes;
  try {
    const QJsonDocument doc = QJsonDocument::fromJson(RegelnLaden().toUtf8());
    QStringList codes;
    if (doc.isArray())
      for (const QJsonValue &v : doc.array())
        if (v.isObject())
          codes << WfBearbeitenJsonText(v.toObject().value(QStringLiteral("code")));
    FRegelCodes = codes;
  } catch (const std::exception &) {
    // The error ends here on purpose of the caller: the inspector can still be built, only without
    // choices for the rule.
    FRegelCodes.clear();
  }
  return FRegelCodes;
}

// Works like RegelCodes: a non-empty list is kept, an empty one is requested again on the next
// call.
QStringList TERPWorkflowBearbeitung::BenutzerLogins()
{
  if (!FBenutzer.isEmpty())
    return FBenutzer;
  try {
    FBenutzer = BenutzerLaden();
  } catch (const std::exception &) {
    FBenutzer.clear();
  }
  return FBenutzer;
}

// Gives the inspector the choices for a property, joined by "|", according to its editor kind.
// Kinds without a branch return empty text and so offer no choices.
QString TERPWorkflowBearbeitung::OptionenFuerArt(const TERPWorkflowEigenschaft &AEig)
{
  const QString art = AEig.Art.toLower();
  if (art == QLatin1String("ja_nein"))
    return QStringLiteral("ja|nein");
  if (art == QLatin1String("liste")) {
    QStringList keys;
    // The inspector works with the stored keys: "gleich=ist gleich" contributes "gleich".
    for (const QString &wahl : AEig.Optionen.split(QLatin1Char('|')))
      keys << (wahl.contains(QLatin1Char('=')) ? wahl.section(QLatin1Char('='), 0, 0) : QString());
    return keys.join(QLatin1Char('|'));
  }
  // The columns are those of the trigger's module, so changing the module changes the choices of
  // every "feld" property.
  if (art == QLatin1String("feld"))
    return ModulSpalten(FDef.Ausloeser.Modul);
  if (art == QLatin1String("modul"))
    return ModulIds();
  if (art == QLatin1String("regel"))
    return RegelCodes().join(QLatin1Char('|'));
  if (art == QLatin1String("login"))
    return BenutzerLogins().join(QLatin1Char('|'));
  return QString();
}

TERPWorkflowInspektorZeilen TERPWorkflowBearbeitung::InspektorZeilen()
{
  TERPWorkflowInspektorZeilen z;
  // Fills the four lists together. The inspector receives them as separate lists, and one index
  // must mean the same row in each.
  const auto zeile = [&z](const QString &AName, const QString &AWert, const QString &AOptionen, const QString &AKat) {
    z.Namen << AName;
    z.Werte << AWert;
    z.Optionen << AOptionen;
    z.Kategorien << AKat;
  };
  const int i = AusgewaehlterKnoten();
  if (i < 0) {
    const QString wf = QStringLiteral("Workflow"), ausl = QStringLiteral("Auslöser");
    const TERPWorkflowAusloeser &a = FDef.Ausloeser;
    z.Titel = ERPText(QStringLiteral("Workflow"));
    // The row names double as keys: InspektorWert compares them literally, so renaming a row here
    // needs the same change there.
    zeile(QStringLiteral("Name"), FName, QString(), wf);
    zeile(QStringLiteral("Code"), FCode_, QString(), wf);
    zeile(QStringLiteral("Beschreibung"), FDef.Beschreibung, QString(), wf);
    // Shown for information only; InspektorWert ignores a change to it.
    zeile(QStringLiteral("Status"), FStatusWf, QString(), wf);
    zeile(QStringLiteral("Modul"), a.Modul, ModulIds(), ausl);
    zeile(QStringLiteral("Ereignis"), a.Ereignis, EreignisSchluessel(), ausl);
    zeile(QStringLiteral("Feld"), a.Feld, ModulSpalten(a.Modul), ausl);
    zeile(QStringLiteral("Wert"), a.Wert, QString(), ausl);
    zeile(QStringLiteral("Bedingung"), a.Bedingung, QString(), ausl);
    zeile(QStringLiteral("Zeitplan"), a.Zeitplan, QString(), ausl);
    zeile(QStringLiteral("Vor dem Speichern"), a.VorSpeichern ? QStringLiteral("ja") : QStringLiteral("nein"),
          QStringLiteral("ja|nein"), ausl);
    zeile(QStringLiteral("Belegart"), a.Belegart, QString(), ausl);
    zeile(QStringLiteral("Variablen"), FDef.Variablen, QString(), wf);
    return z;
  }
  const TERPWorkflowKnoten &k = FDef.Knoten[i];
  TERPWorkflowKnotenTyp typ;
  const bool bekannt = ERPWorkflowKnotenTyp(k.Typ, typ);
  const QString typName = bekannt ? ERPText(typ.Name) : QString();
  const QString kat = QStringLiteral("Knoten");
  z.Titel = k.Titel + QStringLiteral(" [") + typName + QLatin1Char(']');
  zeile(QStringLiteral("Titel"), k.Titel, QString(), kat);
  // The type's own name is the only choice, and InspektorWert ignores this row, so a node keeps
  // its type.
  zeile(QStringLiteral("Typ"), typName, typName, kat);
  // Without a catalogue entry there are no property definitions to list. The node's stored
  // properties stay in FDef untouched.
  if (!bekannt)
    return z;
  for (const TERPWorkflowEigenschaft &e : typ.Eigenschaften) {
    QString wert = WfBearbeitenWert(k, e.Name);
    // Multi-line text is flattened for display in its row. Only the copy in wert changes; the text
    // panel shows the value with its line breaks.
    if (WfBearbeitenGleich(e.Art, QStringLiteral("memo")) || WfBearbeitenGleich(e.Art, QStringLiteral("skript"))) {
      wert.replace(QLatin1Char('\r'), QLatin1Char(' '));
      wert.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // A webhook's signing key never shows: the server answers a stored one as empty plus the
    // marker, and a key typed here shows masked as well.
    if (WfBearbeitenGleich(e.Name, QStringLiteral("secret")) &&
        (!wert.isEmpty() || WfBearbeitenGleich(WfBearbeitenWert(k, QStringLiteral("secret_gesetzt")), QStringLiteral("ja"))))
      wert = GeheimMaske();
    zeile(e.Name, wert, OptionenFuerArt(e), QStringLiteral("Eigenschaften"));
  }
  return z;
}

void TERPWorkflowBearbeitung::InspektorAufbauen()
{
  const TERPWorkflowInspektorZeilen z = InspektorZeilen();
  if (FInspektor)
    FInspektor->ZeigeObjekt(z.Titel, z.Namen, z.Werte, z.Optionen, z.Kategorien);
}

void TERPWorkflowBearbeitung::InspektorVormerken()
{
  // Queued, so the rebuild runs from the event loop after the inspector's own callback has
  // returned. Rebuilding at once would replace the rows while the inspector is still working with
  // them.
  QMetaObject::invokeMethod(FKontext.get(), [this] { InspektorAufbauen(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
void TERPWorkflowBearbeitung::TextAnzeigen()
{
  // Filling an editor triggers its change callback. The text shown may be a mere catalogue
  // default, and without the guard just selecting a node would store it and mark the workflow as
  // changed.
  TWfBearbeitenLadeSperre sperre(FLaden);
  // Fills the editor that is needed and hides the other before showing it, so the two do not share
  // the panel.
  const auto zeigen = [this](const QString &ATitel, const QString &AText, bool ACode) {
    if (FTextTitel)
      FTextTitel->setText(ATitel);
    if (ACode) {
      if (FCode)
        FCode->SetText(AText);
      if (FText)
        FText->setVisible(false);
      if (FCode)
        FCode->setVisible(true);
    } else {
      if (FText)
        FText->setPlainText(AText);
      if (FCode)
        FCode->setVisible(false);
      if (FText)
        FText->setVisible(true);
    }
  };
  const int i = AusgewaehlterKnoten();
  if (i < 0) {
    // This marker takes the place of a property key and tells TextGeaendert to write to the
    // workflow's description.
    FTextEigenschaft = BeschreibungsEigenschaft();
    zeigen(ERPText(QStringLiteral("Beschreibung des Workflows")), FDef.Beschreibung, false);
    return;
  }
  const TERPWorkflowKnoten &k = FDef.Knoten[i];
  TERPWorkflowKnotenTyp typ;
  ERPWorkflowKnotenTyp(k.Typ, typ);
  // A script wins over a memo wherever the two stand in the catalogue, hence two passes. The
  // pointer refers into the local typ and is valid only within this method.
  const TERPWorkflowEigenschaft *gezeigt = nullptr;
  for (const TERPWorkflowEigenschaft &e : typ.Eigenschaften)
    if (WfBearbeitenGleich(e.Art, QStringLiteral("skript"))) {
      gezeigt = &e;
      break;
    }
  if (!gezeigt)
    for (const TERPWorkflowEigenschaft &e : typ.Eigenschaften)
      if (WfBearbeitenGleich(e.Art, QStringLiteral("memo"))) {
        gezeigt = &e;
        break;
      }
  if (!gezeigt) {
    // With no property name both change handlers return at once, so typing under this notice
    // changes nothing.
    FTextEigenschaft.clear();
    zeigen(ERPText(QStringLiteral("(dieser Knoten hat keinen mehrzeiligen Text)")), QString(), false);
    return;
  }
  FTextEigenschaft = gezeigt->Name;
  QString titel = k.Titel + QStringLiteral(": ") + ERPText(gezeigt->Beschriftung);
  if (!gezeigt->Hinweis.isEmpty())
    titel += QStringLiteral("  -  ") + ERPText(gezeigt->Hinweis);
  zeigen(titel, WfBearbeitenWert(k, gezeigt->Name),
         WfBearbeitenGleich(gezeigt->Art, QStringLiteral("skript")));
}

void TERPWorkflowBearbeitung::TextGeaendert()
{
  if (FLaden || FTextEigenschaft.isEmpty() || !FText)
    return;
  const QString text = FText->toPlainText();
  // The marker set by TextAnzeigen decides the target: the workflow's description or a property of
  // the selected node.
  if (FTextEigenschaft == BeschreibungsEigenschaft())
    FDef.Beschreibung = text;
  else
    KnotenEigenschaftSetzen(FAuswahl, FTextEigenschaft, text);
  FDirty = true;
}

void TERPWorkflowBearbeitung::CodeGeaendert()
{
  // Unlike TextGeaendert this also requires a selected node, because the workflow's description is
  // shown in the plain text editor only.
  if (FLaden || FTextEigenschaft.isEmpty() || FAuswahl.isEmpty() || !FCode)
    return;
  KnotenEigenschaftSetzen(FAuswahl, FTextEigenschaft, FCode->Text());
  FDirty = true;
}

// ---------------------------------------------------------------------------------------------
void TERPWorkflowBearbeitung::KnotenEigenschaftSetzen(const QString &AKnotenId, const QString &AName,
                                                      const QString &AWert)
{
  const int i = FDef.KnotenIndex(AKnotenId);
  if (i < 0)
    return;
  // Overwrites the first entry of the key, the one WfBearbeitenWert reads. A new key goes to the
  // end, so the stored order of the others is kept.
  QList<TERPNameWert> &eig = FDef.Knoten[i].Eigenschaften;
  bool gesetzt = false;
  for (TERPNameWert &nw : eig)
    if (WfBearbeitenGleich(nw.Name, AName)) {
      nw.Wert = AWert;
      gesetzt = true;
      break;
    }
  if (!gesetzt)
    eig.append(TERPNameWert{AName, AWert});
  FDirty = true;
}

// Takes a changed inspector row. With a node selected it belongs to the node, otherwise to the
// workflow and its trigger, matching the two sets of rows that InspektorZeilen builds.
void TERPWorkflowBearbeitung::InspektorWert(const QString &AName, const QString &AWert)
{
  const int i = AusgewaehlterKnoten();
  if (i >= 0) {
    if (AName == QLatin1String("Typ"))
      return;
    // The mask itself coming back is no new key.
    if (WfBearbeitenGleich(AName, QStringLiteral("secret")) && AWert == GeheimMaske())
      return;
    if (AName == QLatin1String("Titel"))
      FDef.Knoten[i].Titel = AWert;
    else
      KnotenEigenschaftSetzen(FDef.Knoten[i].Id, AName, AWert);
    FDirty = true;
    // The title or the subtitle on the canvas may contain the changed value.
    FlaecheAufbauen();
    // The same property is open in the text panel, which would otherwise keep the old text and
    // write it back on the next keystroke.
    if (WfBearbeitenGleich(AName, FTextEigenschaft))
      TextAnzeigen();
    return;
  }
  TERPWorkflowAusloeser &a = FDef.Ausloeser;
  if (AName == QLatin1String("Status"))
    return;
  if (AName == QLatin1String("Name"))
    FName = AWert;
  else if (AName == QLatin1String("Code"))
    FCode_ = AWert;
  else if (AName == QLatin1String("Beschreibung"))
    FDef.Beschreibung = AWert;
  else if (AName == QLatin1String("Modul")) {
    a.Modul = AWert;
    // The "Feld" row offers the columns of the new module; the inspector is still reporting.
    InspektorVormerken();
  } else if (AName == QLatin1String("Ereignis"))
    a.Ereignis = AWert;
  else if (AName == QLatin1String("Feld"))
    a.Feld = AWert;
  else if (AName == QLatin1String("Wert"))
    a.Wert = AWert;
  else if (AName == QLatin1String("Bedingung"))
    a.Bedingung = AWert;
  else if (AName == QLatin1String("Zeitplan"))
    a.Zeitplan = AWert;
  else if (AName == QLatin1String("Belegart"))
    a.Belegart = AWert;
  else if (AName == QLatin1String("Vor dem Speichern"))
    a.VorSpeichern = WfBearbeitenGleich(AWert, QStringLiteral("ja"));
  else if (AName == QLatin1String("Variablen"))
    FDef.Variablen = AWert;
  FDirty = true;
  // With no node selected the text panel shows the description, so it has to follow.
  if (AName == QLatin1String("Beschreibung"))
    TextAnzeigen();
}

// ---------------------------------------------------------------------------------------------
void TERPWorkflowBearbeitung::FlaecheKnotenGewaehlt(const QString &AId)
{
  // An empty id brings both panels back to the workflow itself, since AusgewaehlterKnoten then
  // returns -1.
  FAuswahl = AId;
  InspektorAufbauen();
  TextAnzeigen();
}

void TERPWorkflowBearbeitung::FlaecheKanteGewaehlt(const QString &AVon, const QString &ANach, const QString &AAusgang)
{
  // FAuswahl holds node ids only. Which edge is selected is known to the canvas, and
  // AuswahlLoeschen asks it there.
  FAuswahl.clear();
  StatusZeigen(ERPTextFmt(QStringLiteral("Verbindung %s -> %s (%s) gewählt - Entf löscht sie"), {AVon, ANach, AAusgang}));
}

void TERPWorkflowBearbeitung::FlaecheKnotenDoppelklick(const QString &AId)
{
  // Selecting first loads the node's text, so the panel already has the right content when it is
  // activated.
  FlaecheKnotenGewaehlt(AId);
  PanelAktivieren(QStringLiteral("text"));
}

void TERPWorkflowBearbeitung::FlaecheKnotenVerschoben(const QString &AId, int AX, int AY)
{
  const int i = FDef.KnotenIndex(AId);
  if (i < 0)
    return;
  // No rebuild is needed, because the canvas itself reported the move.
  FDef.Knoten[i].X = AX;
  FDef.Knoten[i].Y = AY;
  FDirty = true;
}

void TERPWorkflowBearbeitung::FlaecheKanteErzeugt(const QString &AVon, const QString &ANach, const QString &AAusgang)
{
  // An edge from a node to itself is refused, as is one whose source is not in the definition.
  if (WfBearbeitenGleich(AVon, ANach) || FDef.KnotenIndex(AVon) < 0)
    return;
  // Each output keeps at most one edge drawn by hand: the new one replaces the old.
  for (int i = int(FDef.Kanten.size()) - 1; i >= 0; --i)
    if (WfBearbeitenGleich(FDef.Kanten[i].Von, AVon) && WfBearbeitenGleich(FDef.Kanten[i].Ausgang, AAusgang))
      FDef.Kanten.removeAt(i);
  // Edges of other outputs remain: with "genehmigt" and "abgelehnt" both connected, redrawing one
  // leaves the other alone.
  FDef.Kanten.append(TERPWorkflowKante{AVon, ANach, AAusgang});
  FDirty = true;
  FlaecheAufbauen();
  StatusZeigen(ERPTextFmt(QStringLiteral("Verbunden: %s -> %s%s"),
                          {AVon, ANach, AAusgang.isEmpty() ? QString() : QStringLiteral(" (") + AAusgang + QLatin1Char(')')}));
}

void TERPWorkflowBearbeitung::FlaecheKontextmenue(const QString &AId, const QPointF &AScreenPos)
{
  if (AId.isEmpty())
    return;
  // Set before the menu opens, so that AusgewaehlterKnoten already means the clicked node.
  FAuswahl = AId;
  KnotenMenueZeigen(AScreenPos);
}

void TERPWorkflowBearbeitung::AuswahlLoeschen()
{
  if (!FFlaeche)
    return;
  // The canvas is asked instead of FAuswahl, and a selected node takes precedence over an edge.
  if (!FFlaeche->Auswahl().isEmpty()) {
    KnotenLoeschen(FFlaeche->Auswahl());
    return;
  }
  const int e = FFlaeche->KanteAuswahl();
  // The index is valid here only because FlaecheAufbauen passes the edges on in the same order;
  // the range check covers -1 for no edge.
  if (e >= 0 && e < FDef.Kanten.size()) {
    FDef.Kanten.removeAt(e);
    FDirty = true;
    FlaecheAufbauen();
  }
}

void TERPWorkflowBearbeitung::KnotenLoeschen(const QString &AKnotenId)
{
  const int i = FDef.KnotenIndex(AKnotenId);
  if (i < 0)
    return;
  if (WfBearbeitenGleich(FDef.Knoten[i].Typ, QStringLiteral("start"))) {
    ERPMeldung(ERPText(QStringLiteral("Der Startknoten bleibt.")), FensterTitel());
    return;
  }
  // Copied because removing the node destroys the record that holds the id, and the edges are
  // compared with it afterwards.
  const QString id = FDef.Knoten[i].Id;
  FDef.Knoten.removeAt(i);
  // Incoming and outgoing edges both go, so none is left pointing at the removed node. Running
  // backwards keeps a removal from shifting entries not yet visited.
  for (int e = int(FDef.Kanten.size()) - 1; e >= 0; --e)
    if (WfBearbeitenGleich(FDef.Kanten[e].Von, id) || WfBearbeitenGleich(FDef.Kanten[e].Nach, id))
      FDef.Kanten.removeAt(e);
  if (WfBearbeitenGleich(FAuswahl, id))
    FAuswahl.clear();
  FDirty = true;
  FlaecheAufbauen();
  InspektorAufbauen();
  TextAnzeigen();
}

// Adds a node of the given type, connects it to the selected one where possible and selects it.
// The selection moves on, so with nodes that have a single output, several clicks in the palette
// build a chain.
void TERPWorkflowBearbeitung::KnotenHinzufuegen(const QString &ATyp)
{
  TERPWorkflowKnotenTyp typ;
  ERPWorkflowKnotenTyp(ATyp, typ);
  TERPWorkflowKnoten k;
  k.Id = TERPWorkflowDefinition::NeueId(FDef);
  k.Typ = ATyp;
  k.Titel = ERPText(typ.Name);
  // The fixed position applies only without a canvas.
  int x = 60, y = 120;
  if (FFlaeche) {
    // The free place is found beside the selected node, so the canvas must know it.
    FFlaeche->Auswaehlen(FAuswahl);
    FFlaeche->FreiePosition(x, y);
  }
  k.X = x;
  k.Y = y;
  // Defaults are stored in the node, so a later change to the catalogue does not alter it. Empty
  // defaults are left out, as a missing key reads as empty anyway.
  for (const TERPWorkflowEigenschaft &e : typ.Eigenschaften)
    if (!e.Vorgabe.isEmpty())
      k.Eigenschaften.append(TERPNameWert{e.Name, e.Vorgabe});
  // Appending may move the list's storage, so the reference s to the selected node is taken only
  // afterwards.
  FDef.Knoten.append(k);

  // FAuswahl still names the node selected before; it changes to the new one only after the edge
  // is added.
  const int sel = AusgewaehlterKnoten();
  if (sel >= 0) {
    const TERPWorkflowKnoten &s = FDef.Knoten[sel];
    // Only an unnamed edge holds the automatic connection back.
    if (FDef.Naechster(s.Id, QString()).isEmpty() && !WfBearbeitenGleich(s.Typ, QStringLiteral("ende"))) {
      TERPWorkflowKnotenTyp styp;
      ERPWorkflowKnotenTyp(s.Typ, styp);
      // Of several outputs the first is used: "genehmigt|abgelehnt" connects through "genehmigt".
      const QString ausgang = styp.Ausgaenge.isEmpty() ? QString() : styp.Ausgaenge.section(QLatin1Char('|'), 0, 0);
      FDef.Kanten.append(TERPWorkflowKante{s.Id, k.Id, ausgang});
    }
  }
  FAuswahl = k.Id;
  FDirty = true;
  FlaecheAufbauen();
  // The canvas learns of the new node in FlaecheAufbauen, so this call has to follow it.
  if (FFlaeche)
    FFlaeche->ZumKnoten(k.Id);
  InspektorAufbauen();
  TextAnzeigen();
}
