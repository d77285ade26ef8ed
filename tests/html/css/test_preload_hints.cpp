// Preload hints: typical documents and their hint lists, and ResolvePreloadUrl against the normal and abnormal
// examples of RFC 3986 section 5.4.
#include <gtest/gtest.h>

#include "html/css/kivHtml.PreloadHints.h"

using namespace kivHtml;
using K = THtmlBrowserPreloadKind;

namespace {

// Each call starts with an empty list, so hints from one document cannot leak into the next check.
// With the default empty base, the URLs found come back as written, which lets many cases compare
// against the bare reference.
THtmlBrowserPreloadHints Hints(const QString &AHtml, const QString &ABase = QString())
{
  THtmlBrowserPreloadHints h;
  ExtractHtmlPreloadHints(AHtml, ABase, h);
  return h;
}

} // namespace

TEST(PreloadHints, Rfc3986ReferenceResolution)
{
  // The base has path /b/c/d;p and query q. A relative path replaces everything after the last
  // slash, so "../g" merges to /b/c/../g and reduces to /b/g. Surplus ".." steps stop at the root:
  // "../../../g" gives /g.
  const QString base = "http://a/b/c/d;p?q";
  struct TCase {
    const char *Ref, *Want;
  } cases[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"}, {"../", "http://a/b/"},
      {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"}, {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  // The reference is streamed into the message because all rows share one assertion line, and the
  // loop carries on after a mismatch.
  for (const auto &c : cases)
    EXPECT_EQ(ResolvePreloadUrl(base, c.Ref), c.Want) << c.Ref;
  EXPECT_EQ(ResolvePreloadUrl("", "g"), "g");
  // A blank reference yields an empty string, not the base URL.
  EXPECT_EQ(ResolvePreloadUrl(base, "  "), "");
  // A reference with its own scheme skips the merge with the base and keeps its letter case.
  EXPECT_EQ(ResolvePreloadUrl(base, "JavaScript:alert(1)"), "JavaScript:alert(1)");
  EXPECT_EQ(ResolvePreloadUrl(base, "mailto:x@y"), "mailto:x@y");
  EXPECT_THROW(ResolvePreloadUrl("not a url", "g"), EHtmlPreloadBaseUrlError);
  // The error for a base without a scheme must also pass out through the extraction, not only out
  // of the resolver.
  EXPECT_THROW(Hints("<img src=\"a.png\">", "relative/only"), EHtmlPreloadBaseUrlError);
}

TEST(PreloadHints, TypicalDocuments)
{
  auto h = Hints("<link rel=\"stylesheet\" href=\"a.css\" media=\"print\">", "https://ex.com/m/index.html");
  // The size checks are ASSERT so that a short list ends the test before h[0] is read out of
  // range.
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Url, "https://ex.com/m/a.css");
  EXPECT_EQ(h[0].Kind, K::hbpkStylesheet);
  EXPECT_EQ(h[0].Media, "print");

  h = Hints("<link rel=\"preload\" as=\"font\" href=\"/f.woff2\" type=\"font/woff2\">", "https://ex.com/m/x");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Kind, K::hbpkFont);
  EXPECT_EQ(h[0].MimeType, "font/woff2");
  EXPECT_EQ(h[0].Url, "https://ex.com/f.woff2");

  // Each srcset candidate becomes its own hint, with the 1x and 2x descriptors cut off.
  h = Hints("<link rel=\"preload\" as=\"image\" imagesrcset=\"a.png 1x, b.png 2x\">");
  ASSERT_EQ(h.size(), 2);
  EXPECT_EQ(h[0].Url, "a.png");
  EXPECT_EQ(h[1].Url, "b.png");
  EXPECT_EQ(h[1].Kind, K::hbpkImage);

  // x.png occurs in both src and srcset but is reported once, so three mentions give two hints.
  h = Hints("<img src=\"x.png\" srcset=\"x.png 1x, x-2x.png 2x\">");
  ASSERT_EQ(h.size(), 2);
  EXPECT_EQ(h[1].Url, "x-2x.png");

  h = Hints("<div style=\"background:url('bg.jpg')\">");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Url, "bg.jpg");
  EXPECT_EQ(h[0].Kind, K::hbpkImage);

  // Three url() values give two hints: the enclosing rule decides the kind, and "#clip" is dropped
  // because it points into the same document.
  h = Hints("<style>@import url(\"theme.css\"); @font-face { src: url(f.woff) } .c { clip-path: url(#clip) }</style>");
  ASSERT_EQ(h.size(), 2);
  EXPECT_EQ(h[0].Url, "theme.css");
  EXPECT_EQ(h[0].Kind, K::hbpkStylesheet);
  EXPECT_EQ(h[1].Url, "f.woff");
  EXPECT_EQ(h[1].Kind, K::hbpkFont);

  h = Hints("<script src=\"app.js\"></script>");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Kind, K::hbpkImage);

  // The data URL must stay intact although a base is given.
  h = Hints("<img src=\"data:image/png;base64,AAAA\">", "https://ex.com/");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Url, "data:image/png;base64,AAAA");

  h = Hints("<link rel=\"stylesheet\" href=\"A.CSS\"><link rel=\"stylesheet\" href=\"a.css\">");
  EXPECT_EQ(h.size(), 1);
  // The entity &amp; is decoded before the URL is stored.
  h = Hints("<img src=\"a.png?x=1&amp;y=2\">");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].Url, "a.png?x=1&y=2");
  EXPECT_TRUE(Hints("   ").isEmpty());

  EXPECT_EQ(PreloadKindFromUrl("a.css?v=2"), K::hbpkUnknown);
  // Surrounding spaces and letter case do not matter in the as value.
  EXPECT_EQ(PreloadKindFromAsValue(" Script "), K::hbpkScript);
  EXPECT_EQ(GetTagAttributeValue("<a x = \"two words\">", "x"), "two words");
  // The name is found at a word boundary, so a prefixed attribute earlier in the tag answers first.
  EXPECT_EQ(GetTagAttributeValue("<a data-x='1' x='2'>", "x"), "1");
  // An unquoted value ends at the closing bracket.
  EXPECT_EQ(GetTagAttributeValue("<a x=bare>", "x"), "bare");
  EXPECT_EQ(GetTagAttributeValue("<a y=1>", "x"), "");
}
