// Lays out the cell-test fixtures in headless Chromium at 1000 px.
// Arguments: the npm tree holding puppeteer-core, the browser, the mode.
// Mode "flow": input lines {"html": ...} holding an image with id "img"; output per line "1" when
// the image's box shares a line with a text box (a text rectangle overlapping it vertically),
// else "0".
// Mode "box": input lines {"html": ...} holding a table with id "e"; output per line the JSON
// array [left, width, containerWidth] of the table's border box, relative to the content box of
// its parent element (the containing block).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath, mode] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own fixtures.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  for (const line of lines) {
    const { html } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>body{margin:0;font:16px sans-serif}</style></head><body>' +
      html + '</body></html>');
    const answer = await page.evaluate((m) => {
      if (m === 'flow') {
        const img = document.getElementById('img').getBoundingClientRect();
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let t = walker.nextNode(); t; t = walker.nextNode()) {
          if (t.data.trim() === '') continue;
          const range = document.createRange();
          range.selectNodeContents(t);
          for (const r of range.getClientRects()) {
            const overlap = Math.min(r.bottom, img.bottom) - Math.max(r.top, img.top);
            if (r.width > 0 && overlap > 1) return 1;
          }
        }
        return 0;
      }
      const e = document.getElementById('e');
      const p = e.parentElement;
      const pr = p.getBoundingClientRect();
      const cs = getComputedStyle(p);
      const left = pr.left + parseFloat(cs.paddingLeft) + parseFloat(cs.borderLeftWidth);
      const width = pr.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) -
        parseFloat(cs.borderLeftWidth) - parseFloat(cs.borderRightWidth);
      const r = e.getBoundingClientRect();
      return [r.left - left, r.width, width];
    }, mode);
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
} finally {
  await browser.close();
}
