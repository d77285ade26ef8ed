#pragma once
// Find and replace over the editor's document: the document read as plain text (blocks separated
// by one CR LF), with a map from each character back to a DOM position, so that a match can be
// selected and replaced through the document model. Pure routines over the DOM; the editor
// surface (TKivHtmlEditorSurface) drives them.
#include <QSet>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kivHtml {
class THtmlDomDocument;
}

namespace kivRichEditor {

enum TKivHtmlSearchDirection : uint8_t { khsdForward, khsdBackward };

// Where one character of the search text lies in the DOM: the positions before and after it.
struct TKivHtmlSearchCharacter {
  uint64_t StartNodeId = 0;
  int32_t StartOffset = 0;
  uint64_t EndNodeId = 0;
  int32_t EndOffset = 0;
  bool operator==(const TKivHtmlSearchCharacter &) const = default;
};

// The map of a search text, one entry per character, held as runs: the characters of one text
// node follow each other (entry k+1 is entry k moved one place on) and a break's characters all
// share the edge between two text nodes, so a run stores its first entry only. A megabyte of mail
// text is some tens of thousands of runs instead of a 32-byte entry per character; touching the
// fresh memory of such a per-character map cost more than the walk that filled it.
class TKivHtmlSearchCharacters {
public:
  TKivHtmlSearchCharacters() = default;
  TKivHtmlSearchCharacters(std::initializer_list<TKivHtmlSearchCharacter> AEntries);

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  void clear();
  void reserve(size_t ARuns) { FRuns.reserve(ARuns); }
  void push_back(const TKivHtmlSearchCharacter &AEntry);
  // ACount characters of one text node from AOffset on, each from its offset to the next.
  void AppendText(uint64_t ANodeId, int32_t AOffset, int32_t ACount);
  // The entry of character AIndex (< size()); a lookup among the runs.
  TKivHtmlSearchCharacter operator[](size_t AIndex) const;
  // The first index whose entry starts at (ANodeId, AOffset); else one past the last index whose
  // entry ends there; -1 when neither exists.
  int IndexOfPosition(uint64_t ANodeId, int AOffset) const;
  size_t RunCount() const { return FRuns.size(); }
  bool operator==(const TKivHtmlSearchCharacters &AOther) const;

private:
  struct TRun {
    size_t Start;  // index of the run's first character
    TKivHtmlSearchCharacter First;
    bool Text;  // entries advance by one place; else every entry is First
  };
  static TKivHtmlSearchCharacter EntryOf(const TRun &ARun, size_t AIndex);
  size_t RunLength(size_t ARun) const;
  std::vector<TRun> FRuns;
  size_t FSize = 0;
};

// Lower-case tag names. Block elements separate text; skipped elements are never searched (an
// element with contenteditable="false" is skipped too).
const QSet<QString> &SearchBlockTags();
const QSet<QString> &SearchSkippedTags();

// The document as search text and one map entry per character (same length). False without a
// document or root. A break (CR LF) is written only between two runs of text: several block
// edges in a row give one break, and none leads or trails. Walks with an explicit stack.
bool BuildSearchText(const kivHtml::THtmlDomDocument *ADocument, QString &AText, TKivHtmlSearchCharacters &AChars);
// The same text as the plain text of a whole-document copy, except that the cells of a table row
// are parted by a TAB each instead of a break (rows, and blocks inside cells, still break).
bool BuildCopyText(const kivHtml::THtmlDomDocument *ADocument, QString &AText);

// The first index whose start is (ANodeId, AOffset); else one past the last index whose end is
// there; -1 when neither exists.
int FindSearchCharIndex(const TKivHtmlSearchCharacters &AChars, uint64_t ANodeId, int AOffset);

// Whether the character at the 1-based APosition is a word character (a letter, mark, number or
// connector punctuation); surrogate pairs are judged as the one character they make.
bool IsSearchWordChar(const QString &AText, int APosition);

// Whether ASought stands in AText at the 0-based AIndex. Without AMatchCase only A-Z fold to
// a-z; with AWholeWord a word character right before or after the candidate rejects it.
bool MatchSearchTextAt(const QString &AText, const QString &ASought, int AIndex, bool AWholeWord, bool AMatchCase);

// The non-overlapping matches from left to right (start indexes); the replace-all scan.
std::vector<int> FindAllSearchMatches(const QString &AText, const QString &ASought, bool AMatchCase,
                                      bool AWholeWord);

} // namespace kivRichEditor
