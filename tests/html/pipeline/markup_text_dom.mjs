// Reads HTML fragments in headless Chromium (as the inner HTML of a body, so the text ends where
// the fragment ends) and prints, per fragment, the body's text content and the local names of
// its elements in document order: one JSON object per input line.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON string per line.
// One browser serves the test program: see tests/common/browser_session.mjs.
import { serveBrowserSession } from '../../common/browser_session.mjs';

await serveBrowserSession({
  setUp: (page) => page.setContent('<!DOCTYPE html><html><head></head><body></body></html>'),
  answer: async (page, html) => {
    const result = await page.evaluate((h) => {
      document.body.innerHTML = h;
      return {
        text: document.body.textContent,
        elements: Array.from(document.body.querySelectorAll('*'), (e) => e.localName),
      };
    }, html);
    return JSON.stringify(result);
  },
});
