// Presses Backspace or Delete in a contenteditable of headless Chromium and prints what is left,
// or segments a text into user-perceived characters with the browser's Intl.Segmenter.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"text": "...", "offset": n, "key": "Backspace"|"Delete"} per line (offset in UTF-16 code units,
// the caret collapsed there in the one text node), or {"segment": "..."}. Output per line:
// {"text": "...", "offset": n}, the text of the editable and the caret's offset afterwards, or
// {"boundaries": [0, ..., length]} in UTF-16 code units.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own texts.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  for (const line of lines) {
    const { text, offset, key, segment } = JSON.parse(line);
    if (segment !== undefined) {
      const boundaries = await page.evaluate((t) => {
        const b = [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(t)].map((s) => s.index);
        return [...b, t.length];
      }, segment);
      process.stdout.write(JSON.stringify({ boundaries }) + '\n');
      continue;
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
    process.stdout.write(JSON.stringify(after) + '\n');
  }
} finally {
  await browser.close();
}
