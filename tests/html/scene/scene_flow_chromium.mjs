// Headless Chromium for the flow, stacking and intrinsic-width peers of the scene. Arguments: the
// npm tree holding puppeteer-core, the browser. Input: one JSON object per line, each answered by
// one line:
//   {"html": "...", "tops": ["#a", "#b"]}        -> the elements' bounding-client tops;
//   {"html": "...", "point": [x, y]}             -> the id of document.elementFromPoint(x, y);
//   {"html": "...", "widths": "#id"}             -> "min max": the element's width with width set to
//                                                   min-content, then to max-content.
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
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
  for (const line of lines) {
    const job = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>html,body{margin:0;padding:0}</style></head><body>' +
      job.html + '</body></html>');
    let out;
    if (job.tops) {
      out = await page.evaluate((sels) => sels.map((s) => document.querySelector(s).getBoundingClientRect().top)
        .join(' '), job.tops);
    } else if (job.point) {
      out = await page.evaluate((p) => { const e = document.elementFromPoint(p[0], p[1]); return e && e.id ? e.id : '-'; },
        job.point);
    } else {
      out = await page.evaluate((sel) => {
        const e = document.querySelector(sel);
        e.style.width = 'min-content';
        const min = e.getBoundingClientRect().width;
        e.style.width = 'max-content';
        return min + ' ' + e.getBoundingClientRect().width;
      }, job.widths);
    }
    process.stdout.write(String(out) + '\n');
  }
} finally {
  await browser.close();
}
