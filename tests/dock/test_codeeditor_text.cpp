// Theme, highlighter, formatter and document of the code editor.
#include <gtest/gtest.h>

#include "dock/codeeditor/kivCodingEditor.Document.h"
#include "dock/codeeditor/kivCodingEditor.Format.h"
#include "dock/codeeditor/kivCodingEditor.Lexer.h"
#include "dock/codeeditor/kivCodingEditor.Theme.h"
#include "common/kivTestPrint.h"

using namespace kivCodingEditor;
using K = TkivCodeTokenKind;
using S = TkivCodeLineState;

namespace {

// Checks the parts of the editor that work without a window, calling them directly and comparing
// exact results. The highlighter reads one line at a time and hands a line state to the next,
// which is how comments run across lines. The formatter takes its block words from a language
// object, and a document is built on a pointer to one, so the language is declared first and
// outlives it. Document lines and columns count from zero, while token starts count from one.
// Small helpers run a single line, a list of lines or a run of typed characters, so that the tests
// read as tables of input and result.
TEST(CodeTheme, SettersAcceptOnlyTheirRangeAndReportRealChanges)
{
  TkivCodeTheme theme;
  int changes = 0;
  theme.OnChange = [&](TkivCodeTheme *) { ++changes; };
  // Values out of range are refused, not clamped: 5.5 leaves the size at 13, while the limit 6.0
  // is accepted.
  theme.SetFontSize(5.5f);
  EXPECT_EQ(theme.FontSize(), 13.0f);
  theme.SetFontSize(6.0f);
  EXPECT_EQ(theme.FontSize(), 6.0f);
  // 0 and 17 lie just outside the accepted widths, so the width is still 2 afterwards; 16 is the
  // largest one taken.
  theme.SetTabWidth(0);
  theme.SetTabWidth(17);
  EXPECT_EQ(theme.TabWidth(), 2);
  theme.SetTabWidth(16);
  EXPECT_EQ(theme.TabWidth(), 16);
  theme.SetLineSpacing(-1);
  theme.SetGutterWidth(-0.5f);
  // Only the font size 6 and the tab width 16 got through; the five refused calls reported
  // nothing.
  EXPECT_EQ(changes, 2);

  theme.SetMode(TkivCodeThemeMode::ctmAutomatic); // already automatic
  EXPECT_EQ(changes, 2);
  theme.SetMode(TkivCodeThemeMode::ctmDark);
  EXPECT_EQ(theme.Palette(), TkivCodePalette::Dark());
  theme.SetMode(TkivCodeThemeMode::ctmAutomatic);
  // No dark system appearance has been reported yet, so automatic mode resolves to the light
  // palette.
  EXPECT_EQ(theme.Palette(), TkivCodePalette::Light());
  EXPECT_EQ(changes, 4);

  TkivCodePalette mine = TkivCodePalette::Dark();
  mine.Surface = 0xFF101010;
  // Applying a palette also switches to custom mode, in which the two system reports that follow
  // leave the colours alone.
  theme.ApplyPalette(mine);
  EXPECT_EQ(theme.Mode(), TkivCodeThemeMode::ctmCustom);
  theme.ApplySystemDark(true);
  theme.ApplySystemDark(false);
  EXPECT_EQ(theme.Palette(), mine);
  // Outside custom mode the system appearance wins even over an explicit light mode.
  theme.SetMode(TkivCodeThemeMode::ctmLight);
  theme.ApplySystemDark(true);
  EXPECT_EQ(theme.Palette(), TkivCodePalette::Dark());
  // Only the palette follows the system; the mode that was set is still reported.
  EXPECT_EQ(theme.Mode(), TkivCodeThemeMode::ctmLight);

  EXPECT_EQ(theme.TokenColor(K::ctkText), theme.Palette().Text);
  // A kind outside the enumeration falls back to the text colour.
  EXPECT_EQ(theme.TokenColor(static_cast<K>(42)), theme.Palette().Text);
  EXPECT_EQ(theme.TokenColor(K::ctkHost), theme.Palette().Host);
  EXPECT_EQ(TkivCodePalette::Light().Keyword, 0xFF0033B3u);
  EXPECT_EQ(TkivCodePalette::Dark().Host, 0xFFC586C0u);
}

// One expected token. Its start is not stored, because ExpectTokens derives it from the lengths
// before it.
struct TTok {
  const char *Text;
  K Kind;
};

// Tokenizes one line from AStart and walks both lists with a running one-based position, so a gap,
// an overlap or an uncovered end fails. For "x := 1;" the starts are 1, 2, 3, 5, 6 and 7. The end
// state is checked twice, once from the tokenizer and once from LineEndState.
void ExpectTokens(const QString &ALine, S AStart, std::initializer_list<TTok> AExpected, S AEnd,
                  const TkivCodeLanguage &ALang = TkivCodeLanguage())
{
  S state = AStart;
  const auto tokens = TokenizeLine(ALine, ALang, state);
  // Has to be fatal, because the loop below indexes the tokens by the expected count. It leaves
  // only this helper; the calling test goes on with its next line.
  ASSERT_EQ(tokens.size(), AExpected.size()) << ALine.toStdString();
  int pos = 1;
  size_t i = 0;
  for (const TTok &e : AExpected) {
    const TkivCodeToken &t = tokens[i++];
    EXPECT_EQ(t.Start, pos) << ALine.toStdString();
    // Start and Length count UTF-16 units, not bytes, so the UTF-8 literal is converted before
    // comparing; "Größe_1" is 7 long.
    EXPECT_EQ(ALine.mid(t.Start - 1, t.Length), QString::fromUtf8(e.Text)) << ALine.toStdString();
    EXPECT_EQ(t.Kind, e.Kind) << ALine.toStdString() << " token " << e.Text;
    pos += t.Length;
  }
  EXPECT_EQ(pos, ALine.size() + 1) << "tokens cover the line";
  EXPECT_EQ(state, AEnd) << ALine.toStdString();
  EXPECT_EQ(LineEndState(ALine, AStart), AEnd) << "state-only scan agrees: " << ALine.toStdString();
}

TEST(CodeLexer, TokenizesTheSampleLines)
{
  ExpectTokens("x := 1; // done", S::clsNormal,
               {{"x", K::ctkText}, {" ", K::ctkText}, {":=", K::ctkSymbol}, {" ", K::ctkText}, {"1", K::ctkNumber},
                {";", K::ctkSymbol}, {" ", K::ctkText}, {"// done", K::ctkComment}},
               S::clsNormal);
  ExpectTokens("{$I x}", S::clsNormal, {{"{$I x}", K::ctkDirective}}, S::clsNormal);
  ExpectTokens("{ a", S::clsNormal, {{"{ a", K::ctkComment}}, S::clsBraceComment);
  ExpectTokens("b } c", S::clsBraceComment, {{"b }", K::ctkComment}, {" ", K::ctkText}, {"c", K::ctkText}}, S::clsNormal);
  // A directive left open goes on as an ordinary brace comment on the next line.
  ExpectTokens("{$ open", S::clsNormal, {{"{$ open", K::ctkDirective}}, S::clsBraceComment);
  ExpectTokens("(* a *)", S::clsNormal, {{"(* a *)", K::ctkComment}}, S::clsNormal);
  // The star of the opening cannot also serve the closing, so "(*)" is still open at the end of
  // the line.
  ExpectTokens("(*)", S::clsNormal, {{"(*)", K::ctkComment}}, S::clsParenComment);
  ExpectTokens("(* a", S::clsNormal, {{"(* a", K::ctkComment}}, S::clsParenComment);
  // A brace does not close a comment that began with a parenthesis and star.
  ExpectTokens("} x", S::clsParenComment, {{"} x", K::ctkComment}}, S::clsParenComment);
  ExpectTokens("*) y", S::clsParenComment, {{"*)", K::ctkComment}, {" ", K::ctkText}, {"y", K::ctkText}}, S::clsNormal);
  ExpectTokens("'it''s'", S::clsNormal, {{"'it''s'", K::ctkString}}, S::clsNormal);
  // An unclosed string ends with its line and leaves the next one in the normal state.
  ExpectTokens("'open", S::clsNormal, {{"'open", K::ctkString}}, S::clsNormal);
  ExpectTokens("'{' + x", S::clsNormal,
               {{"'{'", K::ctkString}, {" ", K::ctkText}, {"+", K::ctkSymbol}, {" ", K::ctkText}, {"x", K::ctkText}},
               S::clsNormal);
  // A dot followed by another dot is not taken as a decimal point, so the range splits into three
  // tokens.
  ExpectTokens("1..10", S::clsNormal, {{"1", K::ctkNumber}, {"..", K::ctkSymbol}, {"10", K::ctkNumber}}, S::clsNormal);
  // The number takes the exponent letter but not the sign after it.
  ExpectTokens("1e-5", S::clsNormal, {{"1e", K::ctkNumber}, {"-", K::ctkSymbol}, {"5", K::ctkNumber}}, S::clsNormal);
  // Adjacent character codes and hex numbers stay separate tokens, and a lone "$" already counts
  // as a number.
  ExpectTokens("#13$FF $", S::clsNormal,
               {{"#13", K::ctkNumber}, {"$FF", K::ctkNumber}, {" ", K::ctkText}, {"$", K::ctkNumber}}, S::clsNormal);
  // Keywords match in any case; "xor" is not in the default list and stays plain text.
  ExpectTokens("Begin BEGIN xor", S::clsNormal,
               {{"Begin", K::ctkKeyword}, {" ", K::ctkText}, {"BEGIN", K::ctkKeyword}, {" ", K::ctkText}, {"xor", K::ctkText}},
               S::clsNormal);
  // Neighbouring symbols join into one token, here ");", but the run stops before a brace that
  // opens a comment.
  ExpectTokens("a:Integer);{c}", S::clsNormal,
               {{"a", K::ctkText}, {":", K::ctkSymbol}, {"Integer", K::ctkType}, {");", K::ctkSymbol}, {"{c}", K::ctkComment}},
               S::clsNormal);
  ExpectTokens("Größe_1\tß", S::clsNormal, {{"Größe_1", K::ctkText}, {"\t", K::ctkText}, {"ß", K::ctkText}}, S::clsNormal);
  // An empty line yields no tokens and passes the incoming state on unchanged.
  ExpectTokens("", S::clsBraceComment, {}, S::clsBraceComment);
}

TEST(CodeLexer, LanguageWordListsAndLineStates)
{
  TkivCodeLanguage lang;
  lang.SetHostNames({"Form", "Begin"});
  EXPECT_EQ(lang.KindOfWord("form"), K::ctkHost);
  EXPECT_EQ(lang.KindOfWord("begin"), K::ctkKeyword); // a keyword stays a keyword
  EXPECT_EQ(lang.KindOfWord("STRING"), K::ctkType);
  EXPECT_EQ(lang.KindOfWord("result"), K::ctkKeyword);
  // Names are trimmed before they are stored and blank ones dropped, so the count below is three:
  // Form, Begin and Field.
  lang.AddHostName("  Field \t");
  lang.AddHostName("   ");
  EXPECT_EQ(lang.KindOfWord("FIELD"), K::ctkHost);
  EXPECT_EQ(lang.HostNames().size(), 3);
  lang.ClearHostNames();
  EXPECT_EQ(lang.KindOfWord("form"), K::ctkText);
  // Replaces the whole keyword list instead of adding to it, which is why "begin" turns into plain
  // text.
  lang.SetKeywords({"Foo"});
  EXPECT_EQ(lang.KindOfWord("begin"), K::ctkText);
  lang.UsePascalScript();
  EXPECT_EQ(lang.KindOfWord("with"), K::ctkKeyword);
  EXPECT_EQ(lang.KindOfWord("foo"), K::ctkText);

  std::vector<S> states;
  ScanLineStates({}, lang, states);
  EXPECT_EQ(states, std::vector<S>{S::clsNormal});
  // Entry i is the state in which line i starts, and one more entry follows for the end of the
  // text: five lines give six states, an empty list gives one.
  ScanLineStates({"a { b", "c", "d } (* e", "", "f *)"}, lang, states);
  EXPECT_EQ(states, (std::vector<S>{S::clsNormal, S::clsBraceComment, S::clsBraceComment, S::clsParenComment,
                                    S::clsParenComment, S::clsNormal}));
}

QStringList Format(const QStringList &ALines, int AWidth = 2)
{
  return FormatLines(ALines, TkivCodeLanguage(), AWidth);
}

TEST(CodeFormatter, IndentsByBlockKeywords)
{
  // "then" raises only the next line: "y := 1;" gets two levels, and "end;" drops back to none.
  EXPECT_EQ(Format({"procedure A;", "begin", "if x then", "y := 1;", "end;"}),
            QStringList({"procedure A;", "begin", "  if x then", "    y := 1;", "end;"}));
  // A "begin" after "then" or "else" uses up that pending level, so it lines up with the "if" and
  // only its contents move in.
  EXPECT_EQ(Format({"begin", "if x then", "begin", "y;", "end", "else begin", "z;", "end;", "end;"}),
            QStringList({"begin", "  if x then", "  begin", "    y;", "  end", "  else begin", "    z;", "  end;", "end;"}));
  // "except" steps out for its own line and indents what follows again.
  EXPECT_EQ(Format({"try", "a;", "except", "b;", "end;"}), QStringList({"try", "  a;", "except", "  b;", "end;"}));
  EXPECT_EQ(Format({"begin", "end else begin", "x;", "end;"}), QStringList({"begin", "end else begin", "  x;", "end;"}));
  // Surplus "end" lines cannot push the level below zero.
  EXPECT_EQ(Format({"end;", "end;", "x;"}), QStringList({"end;", "end;", "x;"}));
  // Comment lines keep their own indentation; blank lines lose their spaces; width 0 means 2.
  EXPECT_EQ(Format({"begin", "{ note", "      keep  ", "}", "   ", "\tx;   ", "end;"}, 0),
            QStringList({"begin", "  { note", "      keep", "}", "", "  x;", "end;"}));
  // A pending level survives a blank line.
  EXPECT_EQ(Format({"while a do", "", "b;", "c;"}, 4), QStringList({"while a do", "", "    b;", "c;"}));
  // Words in strings and comments are no keywords.
  EXPECT_EQ(Format({"x := 'begin'; // begin", "y;"}), QStringList({"x := 'begin'; // begin", "y;"}));

  const TkivCodeLanguage lang;
  // Asks for the level that a line after the given index would get, so "begin" itself already
  // counts.
  EXPECT_EQ(IndentLevelAt({"begin"}, 0, lang), 1);
  // One level comes from "begin" and one is pending from "then".
  EXPECT_EQ(IndentLevelAt({"begin", "if a then"}, 1, lang), 2);
  // An index past the end works like the last line.
  EXPECT_EQ(IndentLevelAt({"begin", "x;"}, 99, lang), 1);
  // Counting stops at the tab; the blank behind it is not included.
  EXPECT_EQ(LeadingSpaces("  \t x"), 2);
}

// Types text as the editor's keys do, one character at a time.
void Type(TkivCodeDocument &ADoc, const QString &AText)
{
  for (QChar c : AText)
    ADoc.InsertChar(c);
}

TEST(CodeDocument, TextLinesAndInsertion)
{
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  EXPECT_EQ(doc.Count(), 1);
  EXPECT_EQ(doc.Text(), "");
  doc.SetText("a\nb");
  EXPECT_EQ(doc.Text(), "a\r\nb");
  // All three kinds of line break separate lines, and the final one adds no empty fourth line.
  doc.SetText("a\r\nb\rc\r\n");
  EXPECT_EQ(doc.Count(), 3);
  EXPECT_FALSE(doc.Modified());
  // Reading a line that does not exist gives an empty text, and writing one changes nothing.
  EXPECT_EQ(doc.GetLine(7), "");
  doc.SetLine(7, "x"); // ignored
  EXPECT_FALSE(doc.Modified());

  doc.SetText("");
  doc.InsertText("x\ry\r\nz");
  EXPECT_EQ(doc.Lines(), QStringList({"x", "y", "z"}));
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(2, 1));
  doc.SetText("ab");
  doc.SetCaret(0, 1, false);
  // Unlike in SetText, a trailing break counts here: it splits "ab" at the caret, and "b" moves to
  // a line of its own.
  doc.InsertText("1\n");
  EXPECT_EQ(doc.Lines(), QStringList({"a1", "b"}));
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(1, 0));

  // Selection across lines, deleting it, and typing over it.
  doc.SetText("one\r\ntwo\r\nthree");
  doc.SetCaret(0, 1, false);
  doc.SetCaret(2, 2, true);
  EXPECT_EQ(doc.SelText(), "ne\r\ntwo\r\nth");
  doc.InsertChar('X');
  EXPECT_EQ(doc.Lines(), QStringList({"oXree"}));
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(doc.Text(), "one\r\ntwo\r\nthree");
}

TEST(CodeDocument, UndoCoalescesTypingAndRedoKeepsTheCaret)
{
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  // The typing, the Backspace and the "d" after it merge into one step, so a single undo empties
  // the document.
  Type(doc, "abc");
  doc.Backspace();
  Type(doc, "d");
  EXPECT_EQ(doc.Text(), "abd");
  doc.Undo();
  EXPECT_EQ(doc.Text(), "");
  EXPECT_FALSE(doc.CanUndo());
  doc.SetCaret(0, 0, false);
  doc.Redo();
  EXPECT_EQ(doc.Text(), "abd");
  // Redo restores the text but leaves the caret where it was, not behind "abd".
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(0, 0));

  // A caret movement ends a run of typing.
  doc.SetText("");
  Type(doc, "ab");
  // Puts the caret between "a" and "b" and closes the run, so the undo below removes only the "X".
  doc.MoveLeft(false, false);
  Type(doc, "X");
  doc.Undo();
  EXPECT_EQ(doc.Text(), "ab");
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(0, 1));

  // At most 300 steps are kept.
  doc.SetText("");
  // The 301 changes lead from the empty text to "300". The oldest step is dropped, so 300 undos
  // stop at "0" and the empty start can no longer be reached.
  for (int i = 0; i < 301; ++i)
    doc.SetLine(0, QString::number(i));
  int undos = 0;
  while (doc.CanUndo()) {
    doc.Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 300);
  EXPECT_EQ(doc.Text(), "0");
  for (int i = 0; i < 300; ++i)
    doc.Redo();
  EXPECT_EQ(doc.Text(), "300");
  EXPECT_FALSE(doc.CanRedo());
}

TEST(CodeDocument, SnapshotsOfALongScriptShareUnchangedBlocks)
{
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  QStringList lines;
  for (int i = 0; i < 10000; ++i)
    lines << QStringLiteral("  x%1 := %1;").arg(i);
  doc.SetText(lines.join("\n"));
  // 300 steps are just as many as the history keeps, so the original text can still be reached at
  // the end.
  for (int i = 0; i < 300; ++i) {
    doc.SetCaret(5000, 0, false); // each typed character is its own step
    doc.InsertChar('y');
  }
  // Undo gives back exactly the earlier texts.
  doc.Undo();
  // One undo leaves 299 of the 300 characters, all of them typed in front of the line.
  EXPECT_EQ(doc.GetLine(5000), QString(299, 'y') + "  x5000 := 5000;");
  for (int i = 0; i < 299; ++i)
    doc.Undo();
  EXPECT_EQ(doc.Text(), lines.join("\r\n"));
}

TEST(CodeDocument, UndoRestoresTheCaretBeyondLine21475)
{
  // Line x 100000 leaves 32 bits from line 21,475 on; the undo caret must still come back.
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  QStringList lines;
  for (int i = 0; i < 40000; ++i)
    lines << QStringLiteral("line %1").arg(i);
  doc.SetText(lines.join("\n"));
  // 21474 x 100000 is 2,147,400,000 and still fits a signed 32-bit number; 21475 x 100000 is
  // 2,147,500,000 and does not. The last value is the final line of the text.
  for (const int line : {21474, 21475, 30000, 39999}) {
    doc.SetCaret(line, 3, false);
    doc.InsertChar('Z');
    // Moves the caret far away, so that the position checked below can only come from the undo.
    doc.SetCaret(0, 0, false);
    doc.Undo();
    EXPECT_EQ(doc.Caret(), TkivCodePos::Make(line, 3)) << line;
    EXPECT_EQ(doc.GetLine(line), lines[line]);
  }
}

TEST(CodeDocument, CaretMovementWordsAndRoutines)
{
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  doc.SetText("    x");
  doc.SetCaret(0, 5, false);
  // Home goes to the first character after the indentation, then to column 0, then back again.
  doc.MoveHome(false, false);
  EXPECT_EQ(doc.Caret().Col, 4);
  doc.MoveHome(false, false);
  EXPECT_EQ(doc.Caret().Col, 0);
  doc.MoveHome(false, false);
  EXPECT_EQ(doc.Caret().Col, 4);

  int start = 0, length = 0;
  doc.SetText("Form1 := a + b");
  // Column 5 is just behind the last letter, which still counts as touching the word.
  EXPECT_EQ(doc.WordAt(0, 5, start, length), "Form1");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 5);
  doc.SetText("a + b");
  // The caret stands between a blank and "+", so no word touches it and the length is reset to 0.
  EXPECT_EQ(doc.WordAt(0, 2, start, length), "");
  EXPECT_EQ(length, 0);

  doc.SetText("foo.bar  baz\r\nnext");
  doc.SetCaret(0, 0, false);
  // A word step passes the word and the separators after it: first over "foo." to 4, then over
  // "bar" and two blanks to 9.
  doc.MoveRight(false, true);
  EXPECT_EQ(doc.Caret().Col, 4);
  doc.MoveRight(true, true);
  EXPECT_EQ(doc.Caret().Col, 9);
  EXPECT_EQ(doc.SelText(), "bar  ");
  doc.MoveEnd(false, false);
  // At the end of a line the word step only crosses to the start of the next one, and MoveLeft
  // crosses back to column 12, the end of the first line.
  doc.MoveRight(false, true);
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(1, 0));
  doc.MoveLeft(false, true);
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(0, 12));

  doc.SetText("procedure OnSaveAll;\n  function onsave: Boolean;\nprocedure OnSave(Sender);");
  EXPECT_EQ(doc.FindRoutine("OnSave"), 1);
  EXPECT_EQ(doc.FindRoutine("  "), -1);
  EXPECT_EQ(doc.FindRoutine("Missing"), -1);
}

TEST(CodeDocument, NewLineIndentsAndLineEditing)
{
  TkivCodeLanguage lang;
  TkivCodeDocument doc(&lang);
  doc.SetText("begin");
  doc.SetCaret(0, 5, false);
  doc.NewLine();
  EXPECT_EQ(doc.Lines(), QStringList({"begin", "  "}));
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(1, 2));
  doc.SetText("begin\n  if a then   x");
  // Column 12 lies inside the blanks before "x". The break drops those on both sides and indents
  // "x" by two levels, one from "begin" and one from "then".
  doc.SetCaret(1, 12, false);
  doc.NewLine();
  EXPECT_EQ(doc.Lines(), QStringList({"begin", "  if a then", "    x"}));

  doc.SetText("a\r\nb");
  doc.SetCaret(1, 0, false);
  doc.Backspace();
  EXPECT_EQ(doc.Lines(), QStringList({"ab"}));
  // After joining, the caret stands at the seam, so the next DeleteChar removes the "b".
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(0, 1));
  doc.DeleteChar();
  EXPECT_EQ(doc.Text(), "a");
  doc.DeleteChar(); // end of the last line
  EXPECT_EQ(doc.Text(), "a");

  doc.SetText("x");
  // Deleting the only line leaves an empty one, so the document still has a line for the caret.
  doc.DeleteLine();
  EXPECT_EQ(doc.Count(), 1);
  EXPECT_EQ(doc.Text(), "");
  doc.SetText("a\nb\nc");
  doc.SetCaret(2, 1, false);
  doc.DeleteLine();
  // With the last line gone, the caret goes to the start of the line that is now last.
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(1, 0));

  // Indenting moves the caret by a whole step even on a blank line; past the end, Backspace
  // only moves the caret.
  doc.SetText("");
  doc.IndentSelection(true);
  EXPECT_EQ(doc.Text(), "");
  EXPECT_EQ(doc.Caret().Col, 2);
  doc.Backspace();
  EXPECT_EQ(doc.Text(), "");
  EXPECT_EQ(doc.Caret().Col, 1);
  doc.SetText("a\n\nb");
  doc.SelectAll();
  doc.IndentSelection(true);
  // With a selection, the empty line in the middle gets real blanks too, unlike the lone caret
  // above.
  EXPECT_EQ(doc.Lines(), QStringList({"  a", "  ", "  b"}));
  EXPECT_TRUE(doc.HasSelection());
  doc.IndentSelection(false);
  // The second call finds no leading blanks left and changes nothing.
  doc.IndentSelection(false);
  EXPECT_EQ(doc.Lines(), QStringList({"a", "", "b"}));

  doc.SetText("begin\n      x;\nend;");
  doc.SetCaret(1, 7, false);
  doc.FormatAll();
  EXPECT_EQ(doc.Lines(), QStringList({"begin", "  x;", "end;"}));
  // The caret stays behind the "x": formatting takes four of the six blanks away, so column 7
  // becomes 3.
  EXPECT_EQ(doc.Caret(), TkivCodePos::Make(1, 3));
}

} // namespace
