// Loads table fixtures in headless Chromium and names the cell on top at a point.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<table>...</table>", "x": 50, "y": 25} per line, the page's body without margin.
// Output: one JSON object {"row": r, "cell": c} per line, the row and cell index of the table
// cell document.elementFromPoint finds there ({"row": -1, "cell": -1} when it finds none).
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
  await page.setViewport({ width: 800, height: 600 });
  for (const line of lines) {
    const { html, x, y } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>body{margin:0}td{padding:0;border:0}</style></head><body>' +
      html + '</body></html>');
    const hit = await page.evaluate((px, py) => {
      const e = document.elementFromPoint(px, py);
      const td = e ? e.closest('td') : null;
      if (!td) return { row: -1, cell: -1 };
      return { row: td.parentElement.rowIndex, cell: td.cellIndex };
    }, x, y);
    process.stdout.write(JSON.stringify(hit) + '\n');
  }
} finally {
  await browser.close();
}
