// Lays out flex and grid fixtures in headless Chromium and prints the border boxes of the items.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<div id=\"c\">...</div>"} per line; the items carry class "i". Output: one JSON
// array per line of [left, top, width, height] per item, relative to #c, in document order.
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
    const { html } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>body{margin:0}*{box-sizing:border-box}' +
      '.i{min-width:0;min-height:0}</style></head><body>' + html + '</body></html>');
    const boxes = await page.evaluate(() => {
      const c = document.getElementById('c').getBoundingClientRect();
      return [...document.querySelectorAll('#c .i')].map((e) => {
        const r = e.getBoundingClientRect();
        return [r.left - c.left, r.top - c.top, r.width, r.height];
      });
    });
    process.stdout.write(JSON.stringify(boxes) + '\n');
  }
} finally {
  await browser.close();
}
