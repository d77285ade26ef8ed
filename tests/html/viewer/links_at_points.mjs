// Asks headless Chromium which link lies at given points of a page, and where its links are.
// Arguments: the npm tree holding puppeteer-core, the browser. Input (one JSON line):
// {"html": "...", "width": 600, "points": [[x, y], ...]}. Output (one JSON object):
// {"atPoints": [href or "" per point], "linkCentres": [{"x", "y", "href"} per link box]}, the
// href being elementFromPoint(x, y).closest("a").href.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const input = JSON.parse(readFileSync(0, 'utf8'));
// The sandbox needs user namespaces a root container lacks; the page is the test's own fixture.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: input.width, height: 3000 });
  await page.setContent(input.html, { waitUntil: 'load' });
  const result = await page.evaluate((points) => {
    const hrefAt = (x, y) => {
      const e = document.elementFromPoint(x, y);
      const a = e && e.closest('a');
      return a ? a.href : '';
    };
    const atPoints = points.map(([x, y]) => hrefAt(x, y));
    const linkCentres = [];
    for (const a of document.querySelectorAll('a[href]')) {
      const img = a.querySelector('img');
      const rects = img ? [img.getBoundingClientRect()] : [...a.getClientRects()];
      for (const r of rects) {
        if (r.width < 2 || r.height < 2) continue;
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        linkCentres.push({ x, y, href: hrefAt(x, y) });
      }
    }
    return { atPoints, linkCentres };
  }, input.points);
  process.stdout.write(JSON.stringify(result) + '\n');
} finally {
  await browser.close();
}
