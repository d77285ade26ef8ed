// Lays Latin paragraphs out in headless Chromium and prints where each word went.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"text", "align", "width", "font"} per line. Output: one JSON array per line holding
// [left, top, right] of every word (words are separated by single spaces), relative to the box.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own fixtures.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 800 });
  for (const line of lines) {
    const { text, align, width, font } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>body{margin:0}</style></head><body>' +
      '<div id="c"></div></body></html>');
    const words = await page.evaluate((t, a, w, f) => {
      const c = document.getElementById('c');
      c.style.width = w + 'px';
      c.style.font = f;
      c.style.textAlign = a;
      c.style.whiteSpace = 'normal';
      c.textContent = t;
      const node = c.firstChild;
      const box = c.getBoundingClientRect();
      const out = [];
      let at = 0;
      for (const word of t.split(' ')) {
        const r = document.createRange();
        r.setStart(node, at);
        r.setEnd(node, at + word.length);
        const rect = r.getClientRects()[0];
        out.push([rect.left - box.left, rect.top - box.top, rect.right - box.left]);
        at += word.length + 1;
      }
      return out;
    }, text, align, width, font);
    process.stdout.write(JSON.stringify(words) + '\n');
  }
} finally {
  await browser.close();
}
