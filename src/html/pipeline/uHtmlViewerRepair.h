#pragma once
// Markup repair: mail tag soup becomes a body fragment that the parser and the layout handle
// predictably. A chain of clean-ups (document scaffolding, scripts, Office and XML islands,
// tracking pixels, image maps, broken anchors, quoted tag names, stray table content) and three
// token passes that balance the nesting. The output has no html, head or body tags.
//
// Everything that protects the viewer (scripts, XML islands, comments, Office conditional
// blocks, the head, form controls of mail) is removed by linear scans, so hostile mail cannot
// make a removal give up; the token passes find open elements through per-name indexes, so deep
// nesting costs linear time.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kivHtml {

struct TOpenRepairTag {
  QString TagName;          // lower-case
  QString StartToken;       // written again when the element is reopened
  QString SyntheticSuffix;  // "</td>" or "</td></tr>" for content put into synthetic cells
  int32_t SyntheticWrapperCount = 0;
};

struct TSuspendedFormattingBoundary {
  QString BoundaryTag;
  std::vector<TOpenRepairTag> Tags; // outermost first
};

struct TParsedTagToken {
  QString Name;
  QHash<QString, QString> Attributes; // lower-case names
  bool SelfClosing = false;
};

QString RepairHtmlMarkup(const QString &AHtml, bool AFormsKept);
QString RepairMailHtmlMarkup(const QString &AHtml);
QString StripDocumentScaffolding(const QString &AHtml, bool AFormsKept);
QString RemoveTrackingImages(const QString &AHtml);
QString RepairAnchorClosings(const QString &AHtml);
QString RepairAnchorsAcrossTables(const QString &AHtml);
QString RemoveImageMaps(const QString &AHtml);
QString CenterTemplateElements(const QString &AHtml, const QString &ATagName, const QStringList &AIds);
QString WrapStrayTableBodyContent(const QString &AHtml);
QString RepairTableStructure(const QString &AHtml);
QString RepairFormattingNesting(const QString &AHtml);

// False for a token that (trimmed) does not begin with a start tag ("<" and an ASCII letter).
bool ParseTagToken(QStringView AToken, TParsedTagToken &ATag);
bool IsAllowedInTableContext(QStringView AContext, QStringView AName);
QString WrapTableContextText(const QString &AText, QStringView AContext);

// The token split of the passes: a tag runs from a "<" that opens markup (kivHtml.TagStart.h) to
// the next ">", the text between tags is one token each, views into the text. A "<" that opens
// no markup, or no complete tag, stays in its text token: nothing is dropped.
std::vector<QStringView> SplitRepairTokens(QStringView AText);

} // namespace kivHtml
