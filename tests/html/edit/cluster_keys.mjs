// Presses Backspace or Delete in a contenteditable of headless Chromium and prints what is left,
// or segments a text into user-perceived characters with the browser's Intl.Segmenter.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"text": "...", "offset": n, "key": "Backspace"|"Delete"} per line (offset in UTF-16 code units,
// the caret collapsed there in the one text node), or {"segment": "..."}. Output per line:
// {"text": "...", "offset": n}, the text of the editable and the caret's offset afterwards, or
// {"boundaries": [0, ..., length]} in UTF-16 code units. One browser serves the test program: see
// tests/common/browser_session.mjs.
import { serveBrowserSession } from '../../common/browser_session.mjs';

await serveBrowserSession({
  answer: async (page, { text, offset, key, segment }) => {
    if (segment !== undefined) {
      const boundaries = await page.evaluate((t) => {
        const b = [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(t)].map((s) => s.index);
        return [...b, t.length];
      }, segment);
      return JSON.stringify({ boundaries });
    }
    await page.setContent('<!doctype html><meta charset="utf-8"><div id="e" contenteditable>x</div>');
    await page.evaluate((t, o) => {
      const e = document.getElementById('e');
      e.firstChild.data = t;
      e.focus();
      getSelection().collapse(e.firstChild, o);
    }, text, offset);
    await page.keyboard.press(key);
    const after = await page.evaluate(() => {
      const s = getSelection();
      return { text: document.getElementById('e').textContent, offset: s.anchorOffset };
    });
    return JSON.stringify(after);
  },
});
