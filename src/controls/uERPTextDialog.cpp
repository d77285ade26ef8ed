/*
 * Lets the user edit one HTML text in a window with a three-band toolbar above a rich-text editor,
 * and hands the result back only if it was applied and differs from what was loaded.
 * ERPTextBearbeiten runs the whole cycle: it turns plain text into paragraphs, shows the dialog
 * modally and then reads the outcome. The format buttons and boxes keep no document state of their
 * own; they act on the selection in FEditor. Change detection rests on FStart, the editor's own
 * HTML taken right after loading. Toolbar buttons, Esc, Ctrl+S and the window's close box all end
 * in Uebernehmen or Schliessen, which set FUebernommen before closing.
 */
#include "controls/uERPTextDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "richedit/kivRichEditor.HtmlSurface.h"

using kivRichEditor::TKivHtmlEditorSurface;

namespace {

// The toolbar's ground: the secondary colour with a one-pixel line at the bottom; it lies behind
// the bands and lets every click through.
class TTextDialogLeistenGrund : public QWidget {
public:
  // Both colours are copied at construction, so a later palette change does not reach an existing
  // instance.
  TTextDialogLeistenGrund(QWidget *AOwner, QRgb AFuellung, QRgb ALinie)
      : QWidget(AOwner), FFuellung(AFuellung), FLinie(ALinie)
  {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(FFuellung));
    // Drawn after the fill, over its last pixel row: at the toolbar's height of 108 the line lies
    // at y = 107.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(FLinie));
  }

private:
  QRgb FFuellung;
  QRgb FLinie;
};

// A swatch for the colour box.
QIcon TextDialogFarbfeld(QRgb AFarbe)
{
  QPixmap bild(28, 14);
  // A new QPixmap has undefined content, so it is cleared before anything is painted on it.
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.fillRect(QRect(0, 0, 28, 14), QColor::fromRgba(AFarbe));
  p.setPen(QColor(0x80, 0x80, 0x80));
  // A one-pixel outline reaches one pixel beyond the given width and height, so 27 x 13 frames the
  // full 28 x 14 image without being cut off.
  p.drawRect(QRect(0, 0, 27, 13));
  // The painter has to let go of the pixmap before the icon is made from it.
  p.end();
  return QIcon(bild);
}

// The alpha byte is masked off and the rest padded to six hex digits, so 0xFF00703C becomes
// "#00703C".
QString TextDialogFarbname(QRgb AFarbe)
{
  return QStringLiteral("#%1").arg(AFarbe & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// ASCII lower case; the markers and schemes compared here are ASCII.
inline char16_t TextDialogKlein(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Only AText is lowered, so APrefix must be given in lower case: "Mailto:x" matches "mailto:". A
// text shorter than the prefix does not match. "https:" does not begin with "http:", because the
// fifth character is "s" and not ":", so callers test both.
bool TextDialogBeginntMit(const QString &AText, const char *APrefix)
{
  qsizetype k = 0;
  for (; APrefix[k] != 0; ++k)
    if (k >= AText.size() || TextDialogKlein(AText.at(k).unicode()) != char16_t(APrefix[k]))
      return false;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Plain text as paragraphs

QString TextAlsHtmlAbsaetze(const QString &AText)
{
  // Text that holds one of the markers is returned unchanged; anything else becomes one paragraph
  // per line with the special characters escaped. For example "a", an empty line and "b" give
  // "<p>a</p><p>&nbsp;</p><p>b</p>".
  const qsizetype n = AText.size();
  const QChar *d = AText.constData();
  // Already HTML: one pass over the "<" of the text, each compared with the few markers.
  static const char *const kMarken[] = {"p", "div", "br", "html", "ul", "ol", "table"};
  bool leer = true;
  for (qsizetype i = 0; i < n; ++i) {
    if (!d[i].isSpace())
      leer = false;
    if (d[i] != QLatin1Char('<'))
      continue;
    // A marker has matched once k reaches its terminating zero; the length check keeps the
    // comparison inside the text when "<" stands near the end. "<BR>" matches "br" through the
    // lowering, while "a < b" matches nothing because a space follows the "<", and is escaped
    // further down.
    for (const char *m : kMarken) {
      qsizetype k = 0;
      while (m[k] != 0 && i + 1 + k < n && TextDialogKlein(d[i + 1 + k].unicode()) == char16_t(m[k]))
        ++k;
      if (m[k] == 0)
        return AText;
    }
  }
  // Reached for an empty text too, since the loop then never clears the flag. The editor gets one
  // empty paragraph instead of no block at all.
  if (leer)
    return QStringLiteral("<p></p>");

  QString r;
  // Room for the text plus an eighth for tags and entities, so 800 characters reserve 916. This is
  // only an estimate; the string still grows when many short lines need more.
  r.reserve(n + n / 8 + 16);
  QString zeile;
  bool zeileLeer = true;
  // Ends the current line. A line of nothing but white space is replaced by a non-breaking space,
  // because HTML would collapse an empty paragraph and the blank line would vanish. Both line
  // variables are reset here, so the loop can go straight on.
  const auto abschliessen = [&] {
    if (zeileLeer)
      r += QLatin1String("<p>&nbsp;</p>");
    else
      r += QLatin1String("<p>") + zeile + QLatin1String("</p>");
    zeile.clear();
    zeileLeer = true;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = d[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      // CR LF and a lone CR count as one LF.
      if (c == QLatin1Char('\r') && i + 1 < n && d[i + 1] == QLatin1Char('\n'))
        ++i;
      abschliessen();
      continue;
    }
    if (!c.isSpace())
      zeileLeer = false;
    // Each character is escaped exactly once, on its own. An entity typed into plain text
    // therefore stays visible as typed: "&lt;" becomes "&amp;lt;".
    if (c == QLatin1Char('&'))
      zeile += QLatin1String("&amp;");
    else if (c == QLatin1Char('<'))
      zeile += QLatin1String("&lt;");
    else if (c == QLatin1Char('>'))
      zeile += QLatin1String("&gt;");
    else
      zeile += c;
  }
  // The last line has no line break to close it. A text that ends in a line break therefore gets a
  // blank paragraph at its end: "a" plus LF gives "<p>a</p><p>&nbsp;</p>".
  abschliessen();
  return r;
}

// ---------------------------------------------------------------------------------------------
// The dialog

const QStringList &TERPTextDialog::SchriftEintraege()
{
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The entry text itself is what SchriftGewaehlt passes on as the font family.
  static const QStringList k = {QStringLiteral("Segoe UI"),    QStringLiteral("Arial"),           QStringLiteral("Calibri"),
                                QStringLiteral("Verdana"),     QStringLiteral("Tahoma"),          QStringLiteral("Times New Roman"),
                                QStringLiteral("Georgia"),     QStringLiteral("Courier New"),     QStringLiteral("Consolas"),
                                QStringLiteral("Cambria")};
  return k;
}

// Sizes in points; GroesseGewaehlt parses the text as a whole number, so an entry such as "10,5"
// would be ignored.
const QStringList &TERPTextDialog::GroessenEintraege()
{
  static const QStringList k = {QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
                                QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                                QStringLiteral("20"), QStringLiteral("24"), QStringLiteral("28"), QStringLiteral("36")};
  return k;
}

// Line height factors written with a decimal comma for display. AbstandGewaehlt swaps the comma
// for a point before parsing, so new entries should keep this form.
const QStringList &TERPTextDialog::AbstandEintraege()
{
  static const QStringList k = {QStringLiteral("1,0"), QStringLiteral("1,15"), QStringLiteral("1,5"), QStringLiteral("2,0"),
                                QStringLiteral("2,5")};
  return k;
}

// Values are laid out as 0xAARRGGBB, the same layout as QRgb, and go unchanged through the box's
// item data to the editor.
const QList<unsigned> &TERPTextDialog::FarbEintraege()
{
  // Common text colours: black and two greys, the reds, orange, gold, the greens, the blues and
  // purple; all opaque.
  static const QList<unsigned> k = {0xFF000000u, 0xFF595959u, 0xFF808080u, 0xFFFF0000u, 0xFFC00000u, 0xFFFF8C00u,
                                    0xFFBF9000u, 0xFF00B050u, 0xFF00703Cu, 0xFF0070C0u, 0xFF002060u, 0xFF7030A0u};
  return k;
}

// The toolbar can be built before the editor exists because its lambdas read FEditor only when
// they are triggered. DokumentLaden, on the other hand, uses the editor at once and has to come
// after its creation.
TERPTextDialog::TERPTextDialog(const QString &ATitel, const QString &AHtml)
{
  setObjectName(QStringLiteral("TextDialog"));
  setWindowTitle(ERPTextFmt(QStringLiteral("Text bearbeiten: %s"), {ATitel}));
  const QRectF bereich = DialogArbeitsbereich(this);
  // Leaves 120 pixels of the work area free and stops at 1100: a width of 1000 gives 880, a width
  // of 1920 gives 1100. An empty rectangle, meaning no known work area, falls back to the full
  // size.
  const qreal breite = bereich.width() > 0 ? std::min<qreal>(1100, bereich.width() - 120) : 1100;
  const qreal hoehe = bereich.height() > 0 ? std::min<qreal>(760, bereich.height() - 120) : 760;
  // A tiny work area still leaves room for the toolbar and a few lines.
  resize(int(std::lround(std::max<qreal>(breite, 400))), int(std::lround(std::max<qreal>(hoehe, 300))));
  DialogFormVorbereiten(this);

  LeisteAufbauen();

  auto *rahmen = new QWidget(this);
  rahmen->setObjectName(QStringLiteral("TextDialogRahmen"));
  SetPadding(rahmen, QMarginsF(16, 8, 16, 16));
  SetAlign(rahmen, TAlignLayout::Client);
  FEditor = new TKivHtmlEditorSurface(rahmen);
  FEditor->setObjectName(QStringLiteral("TextDialogEditor"));
  SetAlign(FEditor, TAlignLayout::Client);

  DokumentLaden(AHtml);
  // Focus given to the dialog itself is passed on to the editor.
  setFocusProxy(FEditor);

  // Keys reach the editor's canvas first; the form's own keys (Esc, Ctrl+S) are taken before it.
  qApp->installEventFilter(this);
}

TERPTextDialog::~TERPTextDialog()
{
  // Taken off first, so that no application event reaches eventFilter while the members are being
  // destroyed. The check covers a dialog that outlives the application object.
  if (qApp)
    qApp->removeEventFilter(this);
}

std::unique_ptr<TERPTextDialog> TERPTextDialog::ErzeugeFuer(const QString &ATitel, const QString &AHtml)
{
  return std::make_unique<TERPTextDialog>(ATitel, AHtml);
}

void TERPTextDialog::LeisteAufbauen()
{
  const TKivERPThemePalette palette = ERPThemePalette();
  FLeiste = new TKivERPToolbarPanel(this);
  FLeiste->setObjectName(QStringLiteral("TextDialogLeiste"));
  FLeiste->resize(width(), 108);
  // Three bands of 36 pixels each; a fourth band or another band height needs this number changed
  // as well.
  FLeiste->setFixedHeight(108);
  SetAlign(FLeiste, TAlignLayout::Top);
  auto *grund = new TTextDialogLeistenGrund(FLeiste, palette.Sekundaer, palette.Linie);
  grund->setObjectName(QStringLiteral("TextDialogLeistenGrund"));
  SetAlign(grund, TAlignLayout::Contents);
  grund->lower();

  // The two helpers below capture this pointer by reference and add to whichever band it names at
  // that moment, so it must be set before their first call and again for each new band.
  TKivERPToolbar *band = nullptr;
  const auto knopf = [&](const char *AName, const char *AGlyphe, const QString &AHinweis, std::function<void()> AAktion) {
    QToolButton *b = band->Knopf(QString::fromLatin1(AGlyphe), AHinweis, [AAktion](QObject *) { AAktion(); });
    b->setObjectName(QString::fromLatin1(AName));
    // A click must not take the keyboard focus from the editor, or typing could not simply go on
    // after a format was chosen. The boxes below follow the same rule.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  const auto auswahl = [&](const char *AName, const QStringList &AEintraege, float ABreite) {
    auto *c = new QComboBox(band);
    c->setObjectName(QString::fromLatin1(AName));
    c->addItems(AEintraege);
    // No item is chosen at first, so choosing any of them (the first too) acts.
    c->setCurrentIndex(-1);
    c->setFixedHeight(26);
    c->setFocusPolicy(Qt::NoFocus);
    band->Steuerelement(c, ABreite);
    return c;
  };

  // Band 1: apply and close, history, clipboard, selection and clearing.
  band = FLeiste->NeuesBand(36, -1);
  band->setObjectName(QStringLiteral("TextDialogBand1"));
  knopf("btnUebernehmen", "checkmark", ERPText(QStringLiteral("Übernehmen (Strg+S)")), [this] { Uebernehmen(); });
  knopf("btnSchliessen", "arrow_exit", ERPText(QStringLiteral("Schließen (Esc)")), [this] { Schliessen(); });
  band->Trenner();
  knopf("btnRueckgaengig", "arrow_undo", ERPText(QStringLiteral("Rückgängig (Strg+Z)")), [this] {
    if (FEditor->CanUndo())
      FEditor->Undo();
  });
  knopf("btnWiederholen", "arrow_redo", ERPText(QStringLiteral("Wiederholen (Strg+Y)")), [this] {
    if (FEditor->CanRedo())
      FEditor->Redo();
  });
  band->Trenner();
  knopf("btnAusschneiden", "Cut", ERPText(QStringLiteral("Ausschneiden (Strg+X)")), [this] {
    if (FEditor->CanCut())
      FEditor->CutToClipboard();
  });
  knopf("btnKopieren", "Copy", ERPText(QStringLiteral("Kopieren (Strg+C)")), [this] {
    if (FEditor->CanCopy())
      FEditor->Viewport()->CopySelectionToClipboard();
  });
  knopf("btnEinfuegen", "clipboard_paste", ERPText(QStringLiteral("Einfügen (Strg+V)")), [this] {
    if (FEditor->CanPaste())
      FEditor->PasteFromClipboard();
  });
  band->Trenner();
  knopf("btnAllesMarkieren", "select_all_on", ERPText(QStringLiteral("Alles markieren (Strg+A)")), [this] { FEditor->SelectAll(); });
  knopf("btnFormatEntfernen", "clear_formatting", ERPText(QStringLiteral("Formatierung entfernen")),
        [this] { FEditor->ClearSelectionFormatting(); });

  // Band 2: character formats.
  band = FLeiste->NeuesBand(36, -1);
  band->setObjectName(QStringLiteral("TextDialogBand2"));
  FSchrift = auswahl("cbSchriftart", SchriftEintraege(), 170);
  FGroesse = auswahl("cbGroesse", GroessenEintraege(), 64);
  band->Trenner();
  knopf("btnFett", "text_bold", ERPText(QStringLiteral("Fett (Strg+B)")),
        [this] { FEditor->ToggleSelectionInlineFormat(kivHtml::heifBold); });
  knopf("btnKursiv", "text_italic", ERPText(QStringLiteral("Kursiv (Strg+I)")),
        [this] { FEditor->ToggleSelectionInlineFormat(kivHtml::heifItalic); });
  knopf("btnUnterstrichen", "text_underline", ERPText(QStringLiteral("Unterstrichen (Strg+U)")),
        [this] { FEditor->ToggleSelectionInlineFormat(kivHtml::heifUnderline); });
  knopf("btnDurchgestrichen", "text_strikethrough", ERPText(QStringLiteral("Durchgestrichen")),
        [this] { FEditor->ToggleSelectionInlineFormat(kivHtml::heifStrikeThrough); });
  band->Trenner();
  knopf("btnTiefgestellt", "text_subscript", ERPText(QStringLiteral("Tiefgestellt")),
        [this] { FEditor->WrapSelectionWithElement(QStringLiteral("sub")); });
  knopf("btnHochgestellt", "text_superscript", ERPText(QStringLiteral("Hochgestellt")),
        [this] { FEditor->WrapSelectionWithElement(QStringLiteral("sup")); });
  band->Trenner();
  FFarbe = new QComboBox(band);
  FFarbe->setObjectName(QStringLiteral("cbFarbe"));
  FFarbe->setIconSize(QSize(28, 14));
  // The theme's own text colour comes first, ahead of the fixed list. Entries carry no text, only
  // a swatch, the colour as item data for FarbeGewaehlt and its hex name as a tooltip.
  FFarbe->addItem(TextDialogFarbfeld(palette.Text), QString(), QVariant::fromValue<uint>(palette.Text));
  for (unsigned farbe : FarbEintraege())
    FFarbe->addItem(TextDialogFarbfeld(farbe), QString(), QVariant::fromValue<uint>(farbe));
  for (int i = 0; i < FFarbe->count(); ++i)
    FFarbe->setItemData(i, TextDialogFarbname(FFarbe->itemData(i).toUInt()), Qt::ToolTipRole);
  FFarbe->setCurrentIndex(0);
  FFarbe->setFixedHeight(26);
  FFarbe->setFocusPolicy(Qt::NoFocus);
  FFarbe->setToolTip(ERPText(QStringLiteral("Textfarbe")));
  band->Steuerelement(FFarbe, 70);

  // Band 3: paragraphs, lists, spacing, styles and objects.
  band = FLeiste->NeuesBand(36, -1);
  band->setObjectName(QStringLiteral("TextDialogBand3"));
  knopf("btnLinksbuendig", "text_align_left", ERPText(QStringLiteral("Linksbündig")),
        [this] { FEditor->SetSelectionParagraphAlignment(kivHtml::hepaLeft); });
  knopf("btnZentriert", "text_align_center", ERPText(QStringLiteral("Zentriert")),
        [this] { FEditor->SetSelectionParagraphAlignment(kivHtml::hepaCenter); });
  knopf("btnRechtsbuendig", "text_align_right", ERPText(QStringLiteral("Rechtsbündig")),
        [this] { FEditor->SetSelectionParagraphAlignment(kivHtml::hepaRight); });
  knopf("btnBlocksatz", "text_align_justify", ERPText(QStringLiteral("Blocksatz")),
        [this] { FEditor->SetSelectionParagraphAlignment(kivHtml::hepaJustify); });
  band->Trenner();
  knopf("btnAufzaehlung", "text_bullet_list_ltr", ERPText(QStringLiteral("Aufzählung")),
        [this] { FEditor->ToggleSelectionBulletList(); });
  knopf("btnNummerierung", "text_number_list_ltr", ERPText(QStringLiteral("Nummerierung")),
        [this] { FEditor->ToggleSelectionNumberedList(); });
  band->Trenner();
  knopf("btnEinzugVerkleinern", "text_indent_decrease_ltr", ERPText(QStringLiteral("Einzug verkleinern")),
        [this] { FEditor->AdjustSelectionParagraphIndent(-24); });
  knopf("btnEinzugVergroessern", "text_indent_increase_ltr", ERPText(QStringLiteral("Einzug vergrößern")),
        [this] { FEditor->AdjustSelectionParagraphIndent(24); });
  band->Trenner();
  FAbstand = auswahl("cbZeilenabstand", AbstandEintraege(), 64);
  FAbstand->setToolTip(ERPText(QStringLiteral("Zeilenabstand")));
  knopf("btnZeilenabstandEnger", "text_line_spacing_thin", ERPText(QStringLiteral("Zeilenabstand enger")),
        [this] { FEditor->AdjustSelectionParagraphLineHeight(-0.1f); });
  knopf("btnZeilenabstandWeiter", "text_line_spacing", ERPText(QStringLiteral("Zeilenabstand weiter")),
        [this] { FEditor->AdjustSelectionParagraphLineHeight(0.1f); });
  band->Trenner();
  knopf("btnUeberschrift1", "text_header_1", ERPText(QStringLiteral("Überschrift 1")),
        [this] { AbsatzformatUmschalten(kivHtml::hepsHeading1); });
  knopf("btnUeberschrift2", "text_header_2", ERPText(QStringLiteral("Überschrift 2")),
        [this] { AbsatzformatUmschalten(kivHtml::hepsHeading2); });
  knopf("btnZitat", "text_quote", ERPText(QStringLiteral("Zitat")), [this] { AbsatzformatUmschalten(kivHtml::hepsQuote); });
  band->Trenner();
  knopf("btnTrennlinie", "line_horizontal_1", ERPText(QStringLiteral("Trennlinie einfügen")),
        [this] { FEditor->InsertHorizontalRule(); });
  knopf("btnTabelle", "table_simple", ERPText(QStringLiteral("Tabelle (3 x 3) einfügen")), [this] {
    if (FEditor->CanInsertTable(3, 3))
      FEditor->InsertTable(3, 3);
  });
  knopf("btnLink", "link", ERPText(QStringLiteral("Link setzen / entfernen")), [this] { LinkSetzen(); });
  // A band is sized when the panel arranges; the last one has been filled since.
  FLeiste->Anordnen();

  // Connected only after all boxes are filled: adding the first item and setting the start index
  // also emit currentIndexChanged, which would otherwise format the document during construction.
  QObject::connect(FSchrift, &QComboBox::currentIndexChanged, this, [this](int i) { SchriftGewaehlt(i); });
  QObject::connect(FGroesse, &QComboBox::currentIndexChanged, this, [this](int i) { GroesseGewaehlt(i); });
  QObject::connect(FAbstand, &QComboBox::currentIndexChanged, this, [this](int i) { AbstandGewaehlt(i); });
  QObject::connect(FFarbe, &QComboBox::currentIndexChanged, this, [this](int i) { FarbeGewaehlt(i); });
}

void TERPTextDialog::DokumentLaden(const QString &AHtml)
{
  // While FLaden is set the box handlers return at once, so a box that changes during loading does
  // not format the fresh document.
  FLaden = true;
  FEditor->LoadHtmlDocument(AHtml);
  if (OnWaehrendLaden)
    OnWaehrendLaden(this);
  FLaden = false;
  // Taken from the editor and not from AHtml, because the editor may write the same document
  // differently. Comparing with the raw input would report a change nobody made. It comes after
  // the callback, so whatever that does to the document counts as the starting state.
  FStart = FEditor->EditedHtml();
}

QString TERPTextDialog::Html() const { return FEditor->EditedHtml(); }

// Serialises the whole document on each call and compares text, so an edit that is undone back to
// the same HTML counts as unchanged.
bool TERPTextDialog::IstGeaendert() const { return FEditor->EditedHtml() != FStart; }

QToolButton *TERPTextDialog::Knopf(const QString &AName) const
{
  // Searches the toolbar and everything below it by object name, such as "btnFett"; the result is
  // null when no button has that name.
  return FLeiste->findChild<QToolButton *>(AName);
}

void TERPTextDialog::SchriftGewaehlt(int AIndex)
{
  // An index of -1 means that the box has no current entry, so there is nothing to apply. The
  // other three handlers use the same guard.
  if (FLaden || AIndex < 0)
    return;
  FEditor->SetSelectionFontFamily(FSchrift->itemText(AIndex));
}

void TERPTextDialog::GroesseGewaehlt(int AIndex)
{
  if (FLaden || AIndex < 0)
    return;
  bool ok = false;
  int punkte = FGroesse->itemText(AIndex).trimmed().toInt(&ok);
  if (!ok)
    punkte = 0;
  // The editor takes pixels at 96 per inch while the list shows points at 72 per inch, rounded to
  // whole pixels: 11 points are 14.67 and become 15, 12 points become exactly 16. Text that is no
  // number leaves the size at 0 and changes nothing.
  if (punkte > 0)
    FEditor->SetSelectionFontSizePx(float(std::lround(punkte * 96.0 / 72.0)));
}

void TERPTextDialog::AbstandGewaehlt(int AIndex)
{
  if (FLaden || AIndex < 0)
    return;
  QString text = FAbstand->itemText(AIndex).trimmed();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  // Parsed with the C locale, so the result does not depend on the system's decimal sign: "1,15"
  // was turned into "1.15" and gives 1.15. Unreadable text falls back to single spacing.
  double faktor = QLocale::c().toDouble(text, &ok);
  if (!ok)
    faktor = 1.0;
  FEditor->SetSelectionParagraphLineHeight(float(faktor));
}

void TERPTextDialog::FarbeGewaehlt(int AIndex)
{
  if (FLaden || AIndex < 0)
    return;
  FEditor->SetSelectionFontColor(kivHtml::TAlphaColor(FFarbe->itemData(AIndex).toUInt()));
}

void TERPTextDialog::AbsatzformatUmschalten(int AStil)
{
  // A second click on a paragraph that already has the style makes it a normal paragraph again.
  const auto stil = kivHtml::THtmlEditorParagraphStyle(AStil);
  kivHtml::THtmlEditorParagraphStyle jetzt = kivHtml::hepsNormal;
  // The queried style counts only if the query succeeds. If it fails, the clicked style is set and
  // not toggled off.
  const bool bekannt = FEditor->QuerySelectionParagraphStyle(jetzt);
  FEditor->SetSelectionParagraphStyle(bekannt && jetzt == stil ? kivHtml::hepsNormal : stil);
}

void TERPTextDialog::Uebernehmen()
{
  // Set even when nothing was edited; ERPTextBearbeiten checks for a real change separately.
  FUebernommen = true;
  done(QDialog::Accepted);
}

void TERPTextDialog::Schliessen()
{
  // The change test comes first, so an untouched text closes without a question. Either answer
  // ends the dialog: agreeing applies the text, declining goes on to the rejection below.
  if (IstGeaendert() &&
      ERPFrageDialog(QStringLiteral("Schließen"), QStringLiteral("Der Text wurde geändert. Übernehmen?"),
                     QStringLiteral("Übernehmen"), QStringLiteral("Verwerfen"))) {
    Uebernehmen();
    return;
  }
  FUebernommen = false;
  done(QDialog::Rejected);
}

// QDialog calls this for its close box too, so that way out asks the same question. Schliessen
// ends with done() and must not call reject(), which would lead straight back here.
void TERPTextDialog::reject() { Schliessen(); }

void TERPTextDialog::LinkSetzen()
{
  kivRichEditor::TKivHtmlLinkProperties link;
  // The button works as a switch: a selection that already has a link with an address loses it
  // without a prompt, and only otherwise is an address asked for.
  if (FEditor->QuerySelectionLink(link) && !link.Href.isEmpty()) {
    FEditor->RemoveSelectionLink();
    return;
  }
  QString antwort = QStringLiteral("https://");
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Link")), ERPText(QStringLiteral("Adresse (URL):")), antwort))
    return;
  const QString adresse = antwort.trimmed();
  // The prefilled scheme confirmed without an address counts as no input, just like an empty
  // field.
  if (adresse.isEmpty() || adresse == QLatin1String("https://"))
    return;
  // The text travels into mails and browsers: a script, data or file address in a link would run
  // or open there at a click. Only web and mail addresses are set.
  if (!TextDialogBeginntMit(adresse, "http:") && !TextDialogBeginntMit(adresse, "https:") &&
      !TextDialogBeginntMit(adresse, "mailto:")) {
    ERPInfoDialog(QStringLiteral("Link"), QStringLiteral("Nur Adressen mit http, https oder mailto sind möglich."));
    return;
  }
  FEditor->SetSelectionLink(adresse, QString(), false);
}

// AKey works both ways: it is set to 0 when the key was handled, which eventFilter reads as the
// sign to swallow the event. It is cleared before the close or apply call, and other keys pass
// through unchanged.
void TERPTextDialog::TasteGedrueckt(int &AKey, Qt::KeyboardModifiers AShift)
{
  if (AKey == Qt::Key_Escape) {
    AKey = 0;
    Schliessen();
  } else if (AKey == Qt::Key_S && (AShift & Qt::ControlModifier)) {
    AKey = 0;
    Uebernehmen();
  }
}

bool TERPTextDialog::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // The filter sits on the application and sees the events of all its objects, so it first narrows
  // them to key presses while this dialog is shown. Qt also sends a key to the native window
  // object, which is no QWidget; the cast gives null there, and the key is handled only when it
  // reaches the widget.
  if (AEvent->type() == QEvent::KeyPress && isVisible()) {
    auto *w = qobject_cast<QWidget *>(AWatched);
    // Only keys meant for this window (a box it opened has a window of its own).
    if (w != nullptr && w->window() == this) {
      auto *e = static_cast<QKeyEvent *>(AEvent);
      int taste = e->key();
      TasteGedrueckt(taste, e->modifiers());
      // Returning true stops delivery, so the editor never sees the Esc or Ctrl+S that was used
      // here.
      if (taste == 0)
        return true;
    }
  }
  return QDialog::eventFilter(AWatched, AEvent);
}

void TERPTextDialog::showEvent(QShowEvent *AEvent)
{
  QDialog::showEvent(AEvent);
  // The timer is made once and reused. Showing the dialog again restarts its 300 ms, so the focus
  // is set once after the last show.
  if (FFokusTimer == nullptr) {
    FFokusTimer = new QTimer(this);
    FFokusTimer->setObjectName(QStringLiteral("TextDialogFokusTimer"));
    FFokusTimer->setSingleShot(true);
    FFokusTimer->setInterval(300);
    QObject::connect(FFokusTimer, &QTimer::timeout, this, [this] { FokusSetzen(); });
  }
  FFokusTimer->start();
}

void TERPTextDialog::FokusSetzen()
{
  FFokusTimer->stop();
  // The editor's viewport is asked to take text input first; the plain widget focus is only the
  // fallback, and only if the editor accepts focus and is enabled.
  if (!FEditor->Viewport()->ActivateTextInput() && FEditor->focusPolicy() != Qt::NoFocus && FEditor->isEnabled())
    FEditor->setFocus(Qt::OtherFocusReason);
}

bool ERPTextBearbeiten(const QString &ATitel, QString &AHtml)
{
  // The conversion works on a copy. AHtml keeps its original text, plain or HTML, unless the
  // function returns true.
  std::unique_ptr<TERPTextDialog> d = TERPTextDialog::ErzeugeFuer(ATitel, TextAlsHtmlAbsaetze(AHtml));
  d->exec();
  // Applying without an edit hands back nothing: the HTML that loading merely normalised would
  // otherwise mark the record changed.
  if (!d->Uebernommen() || !d->IstGeaendert())
    return false;
  // Read after exec() has returned: closing only hides the dialog, and the editor lives until d
  // goes out of scope.
  AHtml = d->Html();
  return true;
}
