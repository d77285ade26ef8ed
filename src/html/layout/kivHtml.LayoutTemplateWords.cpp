/*
 * Supplies the fixed words and name fragments that layout code can look for in template markup:
 * class and id fragments, style declarations and section words. Each function keeps its list in a
 * local static, built on the first call and kept until the program ends, so callers get a
 * reference and nothing is rebuilt per lookup. The entries are lower case, so the searched text
 * has to be lower case too unless the search ignores case. The functions share no state and may be
 * called in any order.
 */
#include "html/layout/kivHtml.LayoutTemplateWords.h"

namespace kivHtml {

// In a substring search "wrapper" also finds "stylingblock-content-wrapper" and
// "socialshare-wrapper", so taking out a longer entry would not narrow the search.
const QStringList &BuilderBlockClassFragments()
{
  static const QStringList words{QStringLiteral("stylingblock-content-wrapper"),
                                 QStringLiteral("camarker-inner"),
                                 QStringLiteral("responsive-td"),
                                 QStringLiteral("socialshare-wrapper"),
                                 QStringLiteral("socialshare-innertable"),
                                 QStringLiteral("tableblock"),
                                 QStringLiteral("container"),
                                 QStringLiteral("wrapper"),
                                 QStringLiteral("content_padding"),
                                 QStringLiteral("buttonblock")};
  return words;
}

// As a substring this also finds ids such as "section-2".
const QString &BuilderBlockIdFragment()
{
  static const QString word = QStringLiteral("section");
  return word;
}

// Narrower than BuilderBlockClassFragments: the generic "container" and "wrapper" are left out,
// while "socialshare" covers both longer socialshare entries of that list.
const QStringList &BuilderCellClassFragments()
{
  static const QStringList words{QStringLiteral("buttonblock"), QStringLiteral("socialshare"),
                                 QStringLiteral("stylingblock-content-wrapper"), QStringLiteral("camarker-inner"),
                                 QStringLiteral("responsive-td")};
  return words;
}

// "width:100%" has no blank, so a style written as "width: 100%" matches only once the blank after
// the colon is removed.
const QStringList &LayoutTableStyleHints()
{
  static const QStringList words{QStringLiteral("min-width"),       QStringLiteral("max-width"),
                                 QStringLiteral("width:100%"),      QStringLiteral("border-collapse"),
                                 QStringLiteral("background-color"), QStringLiteral("background:")};
  return words;
}

const QStringList &ColumnBuilderClassFragments()
{
  // "u-row " and " u-col" keep their blanks: the class id text always holds one blank between
  // class and id, so they match whole class names (see HtmlClassIdText).
  static const QStringList words{QStringLiteral("mj-column-per-"), QStringLiteral("mj-outlook-group-fix"),
                                 QStringLiteral("u-row-container"), QStringLiteral("u-row "), QStringLiteral(" u-col")};
  return words;
}

// Both spellings of the centred alignment are listed, with and without the blank. "border" has no
// colon and so covers "border-top" and "border-radius" as well.
const QStringList &StyledRowOrCellStyleFragments()
{
  static const QStringList words{QStringLiteral("background-color"), QStringLiteral("background-image"),
                                 QStringLiteral("background:"),      QStringLiteral("border"),
                                 QStringLiteral("padding"),          QStringLiteral("text-align:center"),
                                 QStringLiteral("text-align: center")};
  return words;
}

// Stricter than StyledRowOrCellStyleFragments: "border:" with its colon does not find
// "border-collapse:" or "border-radius:", which draw no line.
const QStringList &SeparatorStyleFragments()
{
  static const QStringList words{QStringLiteral("background-color"), QStringLiteral("background:"),
                                 QStringLiteral("border-top"), QStringLiteral("border-bottom"),
                                 QStringLiteral("border:")};
  return words;
}

// An entry of two words holds one blank, so the searched text needs exactly one blank there.
const QStringList &FooterSectionWords()
{
  static const QStringList words{QStringLiteral("unsubscribe"),
                                 QStringLiteral("email preferences"),
                                 QStringLiteral("footer"),
                                 QStringLiteral("social-share"),
                                 QStringLiteral("linkedin"),
                                 QStringLiteral("twitter"),
                                 QStringLiteral("youtube")};
  return words;
}

const QStringList &SpeakerSectionWords()
{
  static const QStringList words{QStringLiteral("speaker"),
                                 QStringLiteral("team"),
                                 QStringLiteral("halvor quenby"),
                                 QStringLiteral("orla vesting"),
                                 QStringLiteral("euc architect")};
  return words;
}

// In a substring search "register" already covers "register now" and also finds "registered".
const QStringList &CtaSectionWords()
{
  static const QStringList words{QStringLiteral("cta"),
                                 QStringLiteral("register now"),
                                 QStringLiteral("register"),
                                 QStringLiteral("submit your questions"),
                                 QStringLiteral("webinar")};
  return words;
}

const QStringList &HeroSectionKeyWords()
{
  static const QStringList words{QStringLiteral("hero"),
                                 QStringLiteral("banner"),
                                 QStringLiteral("linked_image"),
                                 QStringLiteral("hs-image-widget")};
  return words;
}

// The outer content table is listed here and the inner one in TemplateTableKeyWords, so the two
// can be told apart.
const QStringList &CardSectionKeyWords()
{
  static const QStringList words{QStringLiteral("card"),
                                 QStringLiteral("panel"),
                                 QStringLiteral("contenttableouter"),
                                 QStringLiteral("body_table"),
                                 QStringLiteral("top_border_style")};
  return words;
}

// The bare "contenttable" would also find the outer table of CardSectionKeyWords, so the full name
// is needed.
const QStringList &TemplateTableKeyWords()
{
  static const QStringList words{QStringLiteral("templatetable"),
                                 QStringLiteral("contenttableinner")};
  return words;
}

// The open end of "mj-column-per-" lets it match whatever number follows, "mj-column-per-50" as
// well as "mj-column-per-100".
const QStringList &PromotionColumnClassFragments()
{
  static const QStringList words{QStringLiteral("mj-column-per-"),
                                 QStringLiteral("mj-outlook-group-fix"),
                                 QStringLiteral("pl-tmpl-section--wrap"),
                                 QStringLiteral("pl-tmpl-col"),
                                 QStringLiteral("mobile-outlook")};
  return words;
}

const QStringList &IconStripClassFragments()
{
  static const QStringList words{QStringLiteral("mcnimagegroup"),
                                 QStringLiteral("mcnfollow"),
                                 QStringLiteral("socialshare")};
  return words;
}

// "content" and "wrapper" make this list reach much wider than StructuredBuilderClassFragments;
// "content" alone also finds "content_padding".
const QStringList &LayoutWrapperClassFragments()
{
  static const QStringList words{QStringLiteral("stylingblock-content-wrapper"),
                                 QStringLiteral("socialshare-wrapper"),
                                 QStringLiteral("mj-column-per-"),
                                 QStringLiteral("mj-outlook-group-fix"),
                                 QStringLiteral("tableblock"),
                                 QStringLiteral("container"),
                                 QStringLiteral("wrapper"),
                                 QStringLiteral("content")};
  return words;
}

// These names contain "wrapper" or "container" in two of three cases, so as substrings they also
// hit LayoutWrapperClassFragments. The order in which a caller tests the two lists can matter.
const QStringList &MailSectionClassFragments()
{
  static const QStringList words{QStringLiteral("mcesection"),
                                 QStringLiteral("mcewrapperinner"),
                                 QStringLiteral("mcelayoutcontainer")};
  return words;
}

// Holds all entries of ColumnBuilderClassFragments plus five from BuilderBlockClassFragments. A
// new column class that both lists should find has to be added to each.
const QStringList &StructuredBuilderClassFragments()
{
  // "u-row " and " u-col" keep their blanks (see ColumnBuilderClassFragments).
  static const QStringList words{QStringLiteral("stylingblock-content-wrapper"),
                                 QStringLiteral("camarker-inner"),
                                 QStringLiteral("responsive-td"),
                                 QStringLiteral("socialshare-wrapper"),
                                 QStringLiteral("socialshare-innertable"),
                                 QStringLiteral("mj-column-per-"),
                                 QStringLiteral("mj-outlook-group-fix"),
                                 QStringLiteral("u-row-container"),
                                 QStringLiteral("u-row "),
                                 QStringLiteral(" u-col")};
  return words;
}

} // namespace kivHtml
