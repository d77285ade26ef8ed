// Reads HTML pages in headless Chromium and prints, per page, the computed character style of
// the innermost element around every word: one JSON object per input line, keyed by the word.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<html>..."} per line. One browser serves the test program: see
// tests/common/browser_session.mjs (fed all at once and closed, it answers one case and ends).
import { serveBrowserSession } from '../common/browser_session.mjs';

await serveBrowserSession({
  answer: async (page, { html }) => {
    await page.setContent(html);
    const styles = await page.evaluate(() => {
      const out = {};
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const word = t.data.trim();
        if (!word) continue;
        const s = getComputedStyle(t.parentElement);
        out[word] = {
          element: t.parentElement.localName,
          fontFamily: s.fontFamily,
          fontSize: s.fontSize,
          color: s.color,
          backgroundColor: s.backgroundColor,
          verticalAlign: s.verticalAlign,
          ancestors: (() => {
            const names = [];
            for (let e = t.parentElement; e && e !== document.body; e = e.parentElement) names.push(e.localName);
            return names.join('>');
          })(),
        };
      }
      return out;
    });
    return JSON.stringify(styles);
  },
});
