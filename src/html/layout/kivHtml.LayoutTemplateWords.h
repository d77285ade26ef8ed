#pragma once
// The words the mail-template heuristics recognise: class and id fragments that mail builders
// write into their markup, and the style fragments that mark a layout table or a styled row.
// They describe other programs' output, so they are data here, not logic; all are lower case.
#include <QStringList>

namespace kivHtml {

// A table's class naming a builder block; failing those, its id containing the id fragment.
const QStringList &BuilderBlockClassFragments();
const QString &BuilderBlockIdFragment();
// A td or div class that marks a builder's layout cell inside a table.
const QStringList &BuilderCellClassFragments();
// A table's own (or a nested table's) style that only layout tables carry.
const QStringList &LayoutTableStyleHints();
// Class id text of an element that carries a builder's column or row.
const QStringList &ColumnBuilderClassFragments();
// Style fragments of a styled row or cell, and of a separator row or cell.
const QStringList &StyledRowOrCellStyleFragments();
const QStringList &SeparatorStyleFragments();

// Section kinds of a block: words of its tag, id, class, widget type and text sample that name
// a footer, a speaker section, a call to action, and the key words of a hero and a card.
const QStringList &FooterSectionWords();
const QStringList &SpeakerSectionWords();
const QStringList &CtaSectionWords();
const QStringList &HeroSectionKeyWords();
const QStringList &CardSectionKeyWords();
const QStringList &TemplateTableKeyWords();
// Class id fragments of a builder's columns that refuse container promotion when two meet.
const QStringList &PromotionColumnClassFragments();
// Class id fragments of an icon strip's own element, and the class and id words of a layout
// wrapper table offered for promotion.
const QStringList &IconStripClassFragments();
const QStringList &LayoutWrapperClassFragments();
// Class id fragments of a mail builder's section container.
const QStringList &MailSectionClassFragments();

// Builder block fragments of structured content (the button block is counted apart).
const QStringList &StructuredBuilderClassFragments();

} // namespace kivHtml
