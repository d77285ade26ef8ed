#pragma once
// Helpers of the run-once script tests: a parsed document, elements by id, the body's HTML.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"

#include <QString>

#include <memory>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptDom.h"

namespace kivHtmlRunOnceTest {

using namespace kivHtml;

struct TTestDocument {
  explicit TTestDocument(const QString &AHtml) : Document(ParseHtmlDocument(AHtml)) {}
  THtmlNode *Root() const { return Document->Root(); }
  THtmlNode *ById(const QString &AId) const
  {
    return const_cast<THtmlNode *>(FindScriptElementById(Document->Root(), AId));
  }
  THtmlNode *Body() const { return const_cast<THtmlNode *>(QueryScriptSelectorFirst(Document->Root(), "body")); }
  // The inner HTML of the body (of the whole tree when there is none).
  QString BodyHtml() const
  {
    const THtmlNode *body = Body();
    QString out;
    for (const THtmlNode *c : (body ? body : Document->Root())->Children)
      out += SerializeHtmlNode(c, false);
    return out;
  }
  std::unique_ptr<THtmlDomDocument> Document;
};

} // namespace kivHtmlRunOnceTest
