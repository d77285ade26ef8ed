// Reads HTML pages in headless Chromium and prints, per page, the computed character style of
// the innermost element around every word: one JSON object per input line, keyed by the word.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<html>..."} per line.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  for (const line of lines) {
    const { html } = JSON.parse(line);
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
    process.stdout.write(JSON.stringify(styles) + '\n');
  }
} finally {
  await browser.close();
}
