#pragma once
// The highlighter's view of a script line: it cuts any text into coloured tokens without ever
// failing and carries an open multi-line comment from one line to the next. It is not the
// engine's scanner: it shares only the identifier character classes with it.
#include "dock/codeeditor/kivCodingEditor.Theme.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kivCodingEditor {

enum class TkivCodeLineState { clsNormal, clsBraceComment, clsParenComment };

struct TkivCodeToken {
  int Start = 1;  // position of the first character, counted from 1
  int Length = 1; // UTF-16 code units, at least 1
  TkivCodeTokenKind Kind = TkivCodeTokenKind::ctkText;
  bool operator==(const TkivCodeToken &) const = default;
};

// The word lists of the highlighter. Hosts add the names of the objects and routines a script
// can reach, which are then coloured as host names.
class TkivCodeLanguage {
public:
  TkivCodeLanguage();

  void UsePascalScript();
  void SetKeywords(const QStringList &AWords);
  void SetTypes(const QStringList &AWords);
  void SetHostNames(const QStringList &AWords);
  void AddHostName(const QString &AWord);
  void ClearHostNames();
  TkivCodeTokenKind KindOfWord(const QString &AWord) const;
  QStringList HostNames() const;

private:
  QSet<QString> FKeywords;
  QSet<QString> FTypes;
  QSet<QString> FHostNames;
};

std::vector<TkivCodeToken> TokenizeLine(const QString &ALine, const TkivCodeLanguage &ALanguage, TkivCodeLineState &AState);

// The state at the end of ALine when it starts in AState: what TokenizeLine leaves, without tokens.
TkivCodeLineState LineEndState(const QString &ALine, TkivCodeLineState AState);

// AStates gets one element more than there are lines: element i is the state line i starts in.
void ScanLineStates(const QStringList &ALines, const TkivCodeLanguage &ALanguage, std::vector<TkivCodeLineState> &AStates);

} // namespace kivCodingEditor
