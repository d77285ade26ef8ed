#include "html/layout/kivHtml.LayoutTemplateWords.h"

namespace kivHtml {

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

const QString &BuilderBlockIdFragment()
{
  static const QString word = QStringLiteral("section");
  return word;
}

const QStringList &BuilderCellClassFragments()
{
  static const QStringList words{QStringLiteral("buttonblock"), QStringLiteral("socialshare"),
                                 QStringLiteral("stylingblock-content-wrapper"), QStringLiteral("camarker-inner"),
                                 QStringLiteral("responsive-td")};
  return words;
}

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

const QStringList &StyledRowOrCellStyleFragments()
{
  static const QStringList words{QStringLiteral("background-color"), QStringLiteral("background-image"),
                                 QStringLiteral("background:"),      QStringLiteral("border"),
                                 QStringLiteral("padding"),          QStringLiteral("text-align:center"),
                                 QStringLiteral("text-align: center")};
  return words;
}

const QStringList &SeparatorStyleFragments()
{
  static const QStringList words{QStringLiteral("background-color"), QStringLiteral("background:"),
                                 QStringLiteral("border-top"), QStringLiteral("border-bottom"),
                                 QStringLiteral("border:")};
  return words;
}

} // namespace kivHtml
