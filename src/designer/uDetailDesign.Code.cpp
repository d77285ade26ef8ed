// The code view of the mask designer: the script editor over the canvas with its status line,
// checking (compiled in a scratch engine, never run), formatting and examples, and the events page
// of the inspector: which events an object or the mask offers, the routines to choose from, and
// "(new)", which names a routine and writes it into the script.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QGraphicsView>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "designer/uERPSkriptHilfe.h"
#include "designer/uFelderPalette.h"
#include "designer/uObjektInspektor.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/uERPMaskenSkript.h"
#include "platform/rtl/SysUtils.h"

using kivCodingEditor::TkivCodingEditor;
using kivCodingEditor::TkivCodePalette;

// Optional hook telling whether the application is dark. While it is not set, the editor starts
// from the light palette.
std::function<bool()> DesignerThemeDunkel;
// Optional hook for showing the script help; it receives the search word and a function that
// inserts a chosen example. While it is empty, CodeHilfeClick opens the built-in help.
std::function<void(const QString &ASuche, std::function<void(const QString &)> AEinfuegen)> DesignerSkriptHilfeZeigen;

// Joins the parts into one identifier: everything except letters and digits is dropped, and the
// letter after a gap or at the start of a part is capitalised. "ed-name" and "OnClick" give
// "EdNameOnClick". Only a to z are raised, other letters stay as they are, and parts made of signs
// alone give an empty name.
QString RoutinenName(const QStringList &ATeile)
{
  QString ergebnis;
  for (const QString &teil : ATeile) {
    bool wortAnfang = true;
    for (const QChar c : teil) {
      if (!c.isLetterOrNumber()) {
        wortAnfang = true;
        continue;
      }
      ergebnis += wortAnfang && c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c;
      wortAnfang = false;
    }
  }
  return ergebnis;
}

// Builds the code view once, hidden, inside the design area. A second call returns at once, so
// FInspektor has to exist at the first one for its event callback to be connected here.
void TfrmDetailDesign::BaueCode()
{
  if (FCodeHuelle || !FEntwurf)
    return;
  FCodeHuelle = new QWidget(FEntwurf);
  FCodeHuelle->setObjectName(QStringLiteral("codeHuelle"));
  auto *lay = new QVBoxLayout(FCodeHuelle);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FEditor = new TkivCodingEditor(FCodeHuelle);
  FEditor->setObjectName(QStringLiteral("editor"));
  FEditor->SetHostNames(ERPSkriptBezeichner());
  const TKivERPThemePalette pal = ERPThemePalette();
  // The light or dark palette supplies the remaining colours, such as those for syntax; surface,
  // gutter, border and text are then taken from the application's theme.
  TkivCodePalette farben = DesignerThemeDunkel && DesignerThemeDunkel() ? TkivCodePalette::Dark() : TkivCodePalette::Light();
  farben.Surface = pal.Inhalt;
  farben.Gutter = pal.Sekundaer;
  farben.GutterText = pal.TextGedaempft;
  farben.Border = pal.Rahmen;
  farben.Text = pal.Text;
  FEditor->ApplyPalette(farben);
  FEditor->OnChange = [this](TkivCodingEditor *) { CodeGeaendert(); };
  FEditor->OnCaretMove = [this](TkivCodingEditor *) { CodeSchreibmarke(); };
  lay->addWidget(FEditor, 1);
  auto *leiste = new QWidget(FCodeHuelle);
  leiste->setObjectName(QStringLiteral("codeStatusLeiste"));
  leiste->setFixedHeight(22);
  leiste->setAutoFillBackground(true);
  QPalette p = leiste->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Sekundaer));
  leiste->setPalette(p);
  auto *leisteLay = new QHBoxLayout(leiste);
  leisteLay->setContentsMargins(6, 0, 0, 0);
  FCodeStatus = new QLabel(ERPSkriptStatusHilfe(), leiste);
  FCodeStatus->setObjectName(QStringLiteral("codeStatus"));
  FCodeStatus->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(pal.TextGedaempft).name()));
  leisteLay->addWidget(FCodeStatus, 1);
  lay->addWidget(leiste);
  // Spanning two rows and two columns, the shell takes up the grid cells of the canvas area.
  // CodeUmschalten shows either the shell or the canvas with its rulers.
  if (auto *raster = qobject_cast<QGridLayout *>(FEntwurf->layout()))
    raster->addWidget(FCodeHuelle, 0, 0, 2, 2);
  FCodeHuelle->hide();
  if (FInspektor)
    FInspektor->FOnEreignisGeaendert = [this](const QString &E, const QString &R) { EreignisGeaendert(E, R); };
}

// The editor's text counts only while the code view is open. When it is closed, FSkript is the
// valid state and the editor may hold an older text.
void TfrmDetailDesign::SkriptUebernehmen()
{
  if (FEditor && FCodeAn)
    FSkript = FEditor->Text();
}

// Loads a text without marking the design as changed: FSkriptLaden makes CodeGeaendert ignore the
// change this causes. An identical text is not set again.
void TfrmDetailDesign::SkriptInEditor(const QString &AText)
{
  if (!FEditor || FEditor->Text() == AText)
    return;
  const bool alt = FSkriptLaden;
  FSkriptLaden = true;
  FEditor->SetText(AText);
  FSkriptLaden = alt;
}

void TfrmDetailDesign::CodeUmschalten(bool AAn)
{
  if (!FCodeHuelle || AAn == FCodeAn)
    return;
  // This has to come before FCodeAn changes, since SkriptUebernehmen takes the text only while the
  // view counts as open.
  if (FCodeAn)
    SkriptUebernehmen();
  FCodeAn = AAn;
  // An empty script is replaced by the template. FGeaendert is left alone here, so merely opening
  // the view does not count as an edit.
  if (FCodeAn && Trim(FSkript).isEmpty())
    FSkript = ERPSkriptVorlage(FDef.Id);
  if (FCodeAn)
    SkriptInEditor(FSkript);
  FCodeHuelle->setVisible(FCodeAn);
  FScroll->setVisible(!FCodeAn);
  FRulerTop->setVisible(!FCodeAn);
  FRulerLeft->setVisible(!FCodeAn);
  if (FMiCode)
    FMiCode->setChecked(FCodeAn);
  if (FCodeAn)
    FEditor->setFocus();
}

void TfrmDetailDesign::CodeGeaendert()
{
  if (FSkriptLaden || !FEditor)
    return;
  FSkript = FEditor->Text();
  FGeaendert = true;
}

void TfrmDetailDesign::CodeSchreibmarke()
{
  if (!FCodeStatus || !FEditor)
    return;
  FCodeStatus->setText(FEditor->StatusText() +
                       ERPText(QStringLiteral("   ·   F1 Was kann das Skript?   ·   F9 prüfen   ·   F12 Entwurf")));
}

void TfrmDetailDesign::CodePruefenClick()
{
  if (!FEditor)
    return;
  // Opening the view first loads FSkript into the editor. Reading the editor before that could
  // overwrite the script with an outdated text.
  CodeUmschalten(true);
  FSkript = FEditor->Text();
  FEditor->ClearError();
  QString fehler;
  int zeile = 0, spalte = 0;
  if (ERPSkriptPruefen(FSkript, fehler, zeile, spalte)) {
    FCodeStatus->setText(ERPText(QStringLiteral("Skript in Ordnung.")));
    return;
  }
  FCodeStatus->setText(fehler);
  // A line of 0 means the error has no position; the message then appears in the status line
  // alone.
  if (zeile > 0)
    FEditor->MarkError(zeile, fehler);
}

void TfrmDetailDesign::CodeFormatClick()
{
  if (!FEditor)
    return;
  CodeUmschalten(true);
  FEditor->FormatCode();
  FSkript = FEditor->Text();
}

// Gives the word at the caret as the search term for the help, or nothing while the code view is
// closed. The start and length that WordAt also reports are not needed.
QString TfrmDetailDesign::CodeHilfeSuche() const
{
  if (!FEditor || !FCodeAn)
    return {};
  const kivCodingEditor::TkivCodePos p = FEditor->Document()->Caret();
  int start = 0, laenge = 0;
  return FEditor->Document()->WordAt(p.Line, p.Col, start, laenge);
}

void TfrmDetailDesign::CodeHilfeClick()
{
  const QString suche = CodeHilfeSuche();
  const auto einfuegen = [this](const QString &AText) { CodeBeispielEinfuegen(AText); };
  if (DesignerSkriptHilfeZeigen)
    DesignerSkriptHilfeZeigen(suche, einfuegen);
  else
    SkriptHilfeZeigen(suche, einfuegen);
}

void TfrmDetailDesign::CodeBeispielEinfuegen(const QString &AText)
{
  if (!FEditor)
    return;
  CodeUmschalten(true);
  // The text goes straight into the document, so repainting, taking over the script and setting
  // the change flag are done here explicitly.
  FEditor->Document()->InsertText(AText);
  FEditor->update();
  FSkript = FEditor->Text();
  FGeaendert = true;
  FEditor->setFocus();
}

// Builds the choices for an event, separated by bars. The routines A and B give "|A|B|(new)"; the
// leading bar makes an empty first choice, meaning no routine.
QString TfrmDetailDesign::EreignisOptionen()
{
  if (!FEditor)
    return QStringLiteral("|(new)");
  if (FCodeAn)
    FSkript = FEditor->Text();
  // The names are read again only when the script differs from the one they came from. The editor
  // does the reading, so with the view closed the script is loaded into it first.
  if (FSkript != FRoutinenSkript || FRoutinenNamen.isEmpty()) {
    if (!FCodeAn)
      SkriptInEditor(FSkript);
    FRoutinenNamen = FEditor->RoutineNames();
    // A single empty name stands for "read, but none found". Otherwise the empty list would cause
    // a new reading at every call; the loop below leaves it out.
    if (FRoutinenNamen.isEmpty())
      FRoutinenNamen << QString();
    FRoutinenSkript = FSkript;
  }
  QString ergebnis;
  for (const QString &n : FRoutinenNamen)
    if (!n.isEmpty())
      ergebnis += QLatin1Char('|') + n;
  return ergebnis + QStringLiteral("|(new)");
}

// Fills the events page with the selected object's events, or with those of the mask if the key is
// empty or nothing is selected. Names, values and choices are parallel lists of the same length.
void TfrmDetailDesign::EreignisseZeigen(const QString &AKey)
{
  if (!FInspektor)
    return;
  const QString optionen = EreignisOptionen();
  QWidget *ziel = InspektorZielObjekt();
  const TERPFieldLayout *L = ziel ? ItemVon(ziel) : nullptr;
  QStringList namen, werte, opt;
  if (!AKey.isEmpty() && L) {
    for (const char *e : ERPFeldEreignisNamen) {
      namen << QString::fromLatin1(e);
      werte << EreignisWert(L->Ereignisse, QString::fromLatin1(e));
    }
  } else {
    for (const char *e : ERPMaskenEreignisNamen) {
      namen << QString::fromLatin1(e);
      werte << EreignisWert(FMaskenEreignisse, QString::fromLatin1(e));
    }
  }
  for (int i = 0; i < namen.size(); ++i)
    opt << optionen;
  FInspektor->ZeigeEreignisse(namen, werte, opt);
}

void TfrmDetailDesign::EreignisGeaendert(const QString &AEreignis, const QString &ARoutine)
{
  if (FNurLesen)
    return;
  QString schluessel, anzeige;
  bool maske = false;
  const QString e = Trim(AEreignis);
  // The event may arrive in any letter case. The index of the match also leads to its storage key
  // and its proper spelling, and the first match ends both searches. An unknown name changes
  // nothing.
  for (size_t i = 0; i < ERPMaskenEreignisNamen.size() && schluessel.isEmpty(); ++i)
    if (CompareText(e, QString::fromLatin1(ERPMaskenEreignisNamen[i])) == 0) {
      schluessel = QString::fromLatin1(ERPMaskenEreignisSchluessel[i]);
      anzeige = QString::fromLatin1(ERPMaskenEreignisNamen[i]);
      maske = true;
    }
  for (size_t i = 0; i < ERPFeldEreignisNamen.size() && schluessel.isEmpty(); ++i)
    if (CompareText(e, QString::fromLatin1(ERPFeldEreignisNamen[i])) == 0) {
      schluessel = QString::fromLatin1(ERPFeldEreignisSchluessel[i]);
      anzeige = QString::fromLatin1(ERPFeldEreignisNamen[i]);
    }
  if (schluessel.isEmpty())
    return;
  QWidget *ziel = InspektorZielObjekt();
  const TERPFieldLayout *L = ziel ? ItemVon(ziel) : nullptr;
  const QString objektKey = L ? L->Key : QString();
  QString routine = Trim(ARoutine);
  // "(new)" asks for a generated name. For the object key "12ab" and an event OnClick the parts
  // give "12abOnClick", which becomes "Obj12abOnClick" because of the leading digit; for mask
  // events "Form" takes the place of the key.
  const bool neu = TextEntspricht(routine, QStringLiteral("(new)"));
  if (neu) {
    // The event's own spelling, however the caller wrote it.
    routine = RoutinenName({maske ? QStringLiteral("Form") : objektKey, anzeige});
    // A routine name must not begin with a digit, and object keys may.
    if (!routine.isEmpty() && routine.front().isDigit())
      routine.prepend(QStringLiteral("Obj"));
    if (routine.isEmpty())
      routine = QStringLiteral("Ereignis");
  }
  if (maske || objektKey.isEmpty()) {
    EreignisSetzen(FMaskenEreignisse, schluessel, routine);
  } else if (TERPFieldLayout *S = ItemSchreibbar(ziel)) {
    EreignisSetzen(S->Ereignisse, schluessel, routine);
  }
  FGeaendert = true;
  PlatzierHinweis();
  if (!routine.isEmpty() && FEditor) {
    if (Trim(FSkript).isEmpty())
      FSkript = ERPSkriptVorlage(FDef.Id);
    if (!FCodeAn)
      SkriptInEditor(FSkript);
    // The editor must hold the current script by now, as the routine is added there and the result
    // is read back into FSkript.
    if (FEditor->EnsureRoutine(routine, QStringLiteral("Sender: TObject")))
      FSkript = FEditor->Text();
    // Only a new routine opens the code view, ready to be filled in; choosing an existing one
    // leaves the user where they are.
    if (neu)
      CodeUmschalten(true);
  }
  // Shown again at the end, so that the stored value appears and a routine just written is among
  // the choices.
  EreignisseZeigen(maske ? QString() : objektKey);
}

void TfrmDetailDesign::EreignisBeforeSaveZeigen()
{
  EreignisseZeigen(QString());
  if (FInspektor)
    FInspektor->AktiviereEreignisse();
  CodeUmschalten(true);
  // Opening the code view beforehand has put the script, or its template, into the editor, so this
  // asks the current text. A BeforeSave routine is created only if there is none of any name and
  // the mask may be edited.
  if (FEditor && !FNurLesen && FEditor->RoutineNames().isEmpty())
    EreignisGeaendert(QStringLiteral("BeforeSave"), QStringLiteral("(new)"));
  SkriptHilfe();
}

void TfrmDetailDesign::FelderFilterFokus()
{
  if (FCodeAn || !FFelder)
    return;
  // The panel is brought to the front first, so that the filter box is visible when it gets the
  // focus. With the code view open nothing happens, and the focus stays in the editor.
  if (FDock)
    FDock->ActivatePanel(QStringLiteral("felder"));
  FFelder->FilterFokus();
}
