// libFuzzer target of the viewer's input routing: a viewport holding a page with paragraphs,
// links, an image, a table and a form (text, password, textarea, select, checkbox, buttons) is
// driven by the input, four bytes an operation: mouse presses, moves, releases and double clicks
// at points the bytes choose, keys with modifiers and typed characters (surrogate halves too),
// input-method preedit and commit text, the wheel, text put on the clipboard and pasted, copy,
// focus loss and return, select-all. The first byte chooses an editable or a read-only viewer.
// Checked after every operation: no crash and no sanitizer report; the selection is empty or
// valid against the token list; the active field's caret and anchor lie within its text.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "html/text/kivHtml.TextMeasure.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/Clock.h"

using namespace kivHtml;

namespace {

// Aborts in every build, where an assert would vanish under NDEBUG; the abort is what makes
// libFuzzer keep the input.
void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

// Returns a reference to the static holder so that App() can fill it; the pointer is null until
// App() has run, and operation 13 dereferences it unchecked.
std::shared_ptr<TKivManualClock> &Clock()
{
  static std::shared_ptr<TKivManualClock> clock;
  return clock;
}

QApplication *App()
{
  // QApplication keeps a reference to argc and the argv pointer for its whole life, so all three
  // are static.
  static int argc = 1;
  static char name[] = "kiv_fuzz_html_viewer_input";
  static char *argv[] = {name, nullptr};
  // The initializer runs once per process, so all inputs share one application, which is never
  // deleted.
  static QApplication *app = [] {
    // Must precede the QApplication constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto *a = new QApplication(argc, argv);
    SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    // Both holders share one clock object, so advancing Clock() also moves the time read through
    // KivClock().
    Clock() = std::make_shared<TKivManualClock>();
    KivClock() = Clock();
    InitializeHtmlViewer();
    return a;
  }();
  return app;
}

const QString &Fixture()
{
  // The paragraph with id "ziel" is the target of the image link and of the fragment jump in
  // operation 12; renaming it breaks both.
  static const QString html = QStringLiteral(
      "<html><body><p>Guten Tag <a href=\"https://a.example/eins\">erster Link</a> und Text.</p>"
      "<p dir=\"rtl\">\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd</p>"
      "<p><a href=\"#ziel\"><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
      "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\" width=\"30\" height=\"20\"></a> Bild \U0001F600 Emoji</p>"
      "<table><tr><td><a href=\"https://a.example/zelle\">Zelle</a></td><td>zwei</td></tr></table>"
      "<form action=\"https://a.example/senden\"><input name=\"n\" value=\"Name\" maxlength=\"8\">"
      "<input type=\"password\" name=\"p\" value=\"geheim\"><textarea name=\"t\">Zeile</textarea>"
      "<select name=\"s\"><option>a</option><option>b</option><option disabled>c</option></select>"
      "<input type=\"checkbox\" name=\"c\"><input type=\"submit\" value=\"Senden\"><input required name=\"r\">"
      "</form><p id=\"ziel\">Ziel am Ende</p></body></html>");
  return html;
}

// Indexed by a byte modulo the 22 entries, so 24 picks Key_Up; inserting or reordering entries
// changes what saved inputs do.
const int KKeys[] = {Qt::Key_Left,  Qt::Key_Right,    Qt::Key_Up,     Qt::Key_Down,   Qt::Key_Home,
                     Qt::Key_End,   Qt::Key_PageUp,   Qt::Key_PageDown, Qt::Key_Backspace, Qt::Key_Delete,
                     Qt::Key_Return, Qt::Key_Tab,     Qt::Key_Space,  Qt::Key_A,      Qt::Key_C,
                     Qt::Key_V,     Qt::Key_B,        Qt::Key_Z,      Qt::Key_Y,      Qt::Key_X,
                     Qt::Key_Escape, Qt::Key_Enter};

void CheckState(THtmlViewerViewport &AViewport)
{
  const THtmlTextSelection s = AViewport.Selection();
  const bool empty = s.Anchor.TokenIndex == -1 && s.Active.TokenIndex == -1;
  // A selection with just one end at -1 is not empty and must pass the validity test. While the
  // token list is itself marked not valid, nothing is judged, as the indexes would have no list to
  // refer to.
  Check(empty || IsTextSelectionValid(s, int(AViewport.SelectionTokens().size())) || !AViewport.SelectionTokensValid());
  if (AViewport.FieldNodeId() != 0 && AViewport.FormState()) {
    THtmlViewerFormControlSnapshot control;
    if (AViewport.FormState()->TryGetControl(AViewport.FieldNodeId(), control)) {
      // The caret may count in either string, so the longer one is the bound: with 8 and 11
      // characters, 0 to 11 pass, 11 being the place after the last character.
      const int length = int(std::max(control.Value.size(), control.EditValue.size()));
      Check(AViewport.FieldCaret() >= 0 && AViewport.FieldCaret() <= length);
      Check(AViewport.FieldAnchor() >= 0 && AViewport.FieldAnchor() <= length);
    }
  }
}

void Mouse(QWidget *AWidget, QEvent::Type AType, QPoint APos, Qt::MouseButton AButton, Qt::MouseButtons AButtons,
           Qt::KeyboardModifiers AMods)
{
  // sendEvent delivers before it returns, so the event can live on the stack and its direct
  // effects are in place for CheckState.
  QMouseEvent e(AType, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AButton, AButtons, AMods);
  QCoreApplication::sendEvent(AWidget, &e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  App();
  // One byte is needed for the mode; the upper limit allows at most 1023 operations.
  if (ASize < 1 || ASize > 4096)
    return 0;
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->resize(400, 300);
  v->SetEditable((AData[0] & 1) != 0);
  v->show();
  v->LoadHtml(Fixture());
  QCoreApplication::processEvents();
  QWidget *canvas = v->Canvas();
  int edits = 0;
  // Accepts the first, third and every further odd edit and refuses the even ones, so both
  // outcomes are reached.
  v->OnEditCommand = [&edits](QObject *, THtmlViewerEditAction, const THtmlTextSourceRange &, const QString &,
                              bool &AAccepted) { AAccepted = (++edits & 1) != 0; };
  Qt::MouseButtons held = Qt::NoButton;

  // A tail shorter than four bytes is dropped: with 10 bytes, steps start at 1 and 5, and byte 9
  // is ignored.
  for (size_t i = 1; i + 4 <= ASize; i += 4) {
    const uint8_t op = AData[i] % 14;
    const uint8_t a = AData[i + 1], b = AData[i + 2], c = AData[i + 3];
    // Coordinates run from -40 to 470, so points also fall outside the 400 by 300 viewport on each
    // side.
    const QPoint at(int(a) * 2 - 40, int(b) * 2 - 40);
    const Qt::KeyboardModifiers mods = Qt::KeyboardModifiers((c & 1 ? Qt::ShiftModifier : Qt::NoModifier) |
                                                             (c & 2 ? Qt::ControlModifier : Qt::NoModifier));
    switch (op) {
    case 0:
    case 1: {
      const Qt::MouseButton button = (c & 4) ? Qt::RightButton : Qt::LeftButton;
      // A press replaces the held button instead of adding to it; later moves report this value
      // until a release clears it.
      held = button;
      Mouse(canvas, QEvent::MouseButtonPress, at, button, held, mods);
      break;
    }
    case 2:
      Mouse(canvas, QEvent::MouseMove, at, Qt::NoButton, held, mods);
      break;
    case 3:
      Mouse(canvas, QEvent::MouseButtonRelease, at, (held & Qt::RightButton) ? Qt::RightButton : Qt::LeftButton,
            Qt::NoButton, mods);
      held = Qt::NoButton;
      break;
    case 4:
      Mouse(canvas, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, mods);
      break;
    case 5:
    case 6: {
      const int key = KKeys[a % (sizeof(KKeys) / sizeof(KKeys[0]))];
      QString text;
      // Values of b below 32 send the key without text. Otherwise bit 0x80 of c gives a high
      // surrogate and 0x40 a low one, which wins if both are set: b 0x41 becomes 0xD841 or 0xDC41.
      if (b >= 32)
        text = QString(QChar(char16_t(b | (c & 0x80 ? 0xD800 : 0) | (c & 0x40 ? 0xDC00 : 0))));
      QKeyEvent e(QEvent::KeyPress, key, mods, text);
      QCoreApplication::sendEvent(v.get(), &e);
      break;
    }
    case 7: {
      // Takes at most two bytes, a and b themselves, so the read stays within the step; malformed
      // UTF-8 becomes replacement characters.
      const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + i + 1), int(a % 3));
      QInputMethodEvent e(b & 1 ? text : QString(), {});
      if (b & 2)
        e.setCommitString(QString(QChar(char16_t(0x4E00 + c))));
      QCoreApplication::sendEvent(v.get(), &e);
      break;
    }
    case 8: {
      // The angle delta spans -512 to 508; a = 158 gives 120, one usual wheel notch, and 128 gives
      // none.
      QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(0, (int(a) - 128) * 4),
                    Qt::NoButton, mods, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(canvas, &e);
      break;
    }
    case 9: {
      QString text;
      // Positions 2 and 3 are CR and LF: length 3 ends in a lone CR, while length 5 with b = 0
      // gives A, A, CR, LF, A.
      for (int k = 0; k < a % 6; ++k)
        text += QChar(char16_t(k == 2 ? 13 : k == 3 ? 10 : 0x41 + b % 26));
      QApplication::clipboard()->setText(text);
      v->PasteFromClipboard();
      break;
    }
    case 10:
      v->CopySelectionToClipboard();
      break;
    case 11: {
      QFocusEvent out(QEvent::FocusOut, (a & 1) ? Qt::PopupFocusReason : Qt::OtherFocusReason);
      QCoreApplication::sendEvent(v.get(), &out);
      QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
      QCoreApplication::sendEvent(v.get(), &in);
      break;
    }
    case 12:
      if (a & 1)
        v->SelectAll();
      else
        v->ScrollToHtmlFragment(a & 2 ? QStringLiteral("#ziel") : QStringLiteral("#top"));
      break;
    case 13:
      Clock()->Advance(int(a) * 10);
      // No other operation drains the event queue itself, so posted events can pile up across
      // steps until this one or the end.
      QCoreApplication::processEvents();
      break;
    }
    CheckState(*v);
  }
  // Events still queued may change the selection or the field, hence one more check after they are
  // handled.
  QCoreApplication::processEvents();
  CheckState(*v);
  v->CloseSelectPopup(false);
  // Destroyed explicitly while edits still exists: v is declared first, so at scope end it would
  // outlive the counter its handler refers to.
  v.reset();
  // Handles what the teardown queued, so that it does not run during the next input.
  QCoreApplication::processEvents();
  return 0;
}
