#pragma once
// Source ids shared away: the stand-ins the layout cache lays a fragment out with, so that
// fragments differing only in their source ids share one layout (GetCachedHtmlLayout), and the
// restorer that puts an occurrence's ids back into what was made from the text with stand-ins
// (the layout here, nested scenes in kivHtml.SceneNestedShare).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_map>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

// Whether GetCachedHtmlLayout shares layouts across source ids (SetHtmlLayoutSourceIdSharing).
bool HtmlLayoutSourceIdSharing();

// A text with its source ids replaced by stand-ins as GetCachedHtmlLayout shares layouts (same
// digit count, multiples of 8, the ids' order kept), and the way back from each stand-in to its
// id. MakeHtmlSourceIdStandIns is false when the text has no ids, an id stands in another form
// than the marker comment or the quoted id attribute, or an id is small enough to meet the ids of
// the text's own nodes; the text is then to be used as it is.
struct THtmlSourceIdStandIns {
  QString Text;
  std::unordered_map<uint64_t, uint64_t> ToActual;
};
bool MakeHtmlSourceIdStandIns(const QString &AHtml, THtmlSourceIdStandIns &AOut);

// Puts the ids back into what was made from a text with stand-ins: id fields, and the ids written
// after "source-id" into markup and texts (the digit count unchanged). Each call answers whether
// it changed its argument; lists and texts that hold no stand-in are left untouched (not copied).
// Foreign() turns true once a stand-in's number after "source-id" stands in neither written form:
// text that reads like an id only once parsed, which is the fragment's own and must stay as it is,
// so the caller makes the thing from the text as it is instead.
class THtmlSourceIdRestorer {
public:
  explicit THtmlSourceIdRestorer(const std::unordered_map<uint64_t, uint64_t> &AToActual) : FToActual(AToActual) {}
  bool Id(uint64_t &AId) const;
  bool Text(QString &AText);
  bool Texts(QStringList &ATexts);
  bool Run(THtmlLayoutRun &ARun);
  bool Runs(THtmlLayoutRuns &ARuns);
  bool Cell(THtmlLayoutCell &ACell);
  bool Cells(THtmlLayoutCells &ACells);
  // The whole layout; false when Foreign().
  bool Blocks(THtmlLayoutBlocks &ABlocks);
  bool Foreign() const { return FForeign; }
  bool Empty() const { return FToActual.empty(); }

  // Each element of a list through AOne on a copy; the list is written (and so detached) only
  // where an element changed.
  template <typename TList, typename TElement>
  bool Elements(TList &AList, bool (THtmlSourceIdRestorer::*AOne)(TElement &))
  {
    bool changed = false;
    for (qsizetype i = 0; i < AList.size() && !FForeign; ++i) {
      TElement e = AList.at(i);
      if ((this->*AOne)(e)) {
        AList[i] = std::move(e);
        changed = true;
      }
    }
    return changed;
  }

private:
  template <typename T> bool Field(T &) { return false; }
  bool Field(uint64_t &AId) { return Id(AId); }
  bool Field(QString &AText) { return Text(AText); }
  bool Field(QStringList &ATexts) { return Texts(ATexts); }
  bool Field(THtmlLayoutRuns &ARuns) { return Runs(ARuns); }
  bool Field(THtmlLayoutCells &ACells) { return Cells(ACells); }
  static bool WrittenForm(const QString &AText, qsizetype ANeedle, qsizetype AFrom, qsizetype ACount);

  const std::unordered_map<uint64_t, uint64_t> &FToActual;
  bool FForeign = false;
};

} // namespace kivHtml
