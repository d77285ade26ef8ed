// The browser side of the layout agreement harness: headless Chromium lays out whole documents
// and reports the border box of every numbered element.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": text, "width": px, "png": path or ""} per line, elements numbered by a data-k
// attribute. Output per line: {"boxes": {k: [left, top, width, height, display]}, "height": px}
// of every numbered element that generates a box (display "" for those without client rects);
// with "png" a full-page screenshot is written there. Every network request is refused: the
// documents name images on hosts that do not exist, and images are sized from their markup.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own corpus.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  // One page for the run: setContent replaces the whole document, and a new page per case cost
  // more than a second each on a busy machine.
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on('request', (r) => (r.url().startsWith('data:') ? r.continue() : r.abort()));
  for (const line of lines) {
    const { html, width, png } = JSON.parse(line);
    await page.setViewport({ width, height: 800 });
    await page.setContent(html, { waitUntil: 'load' });
    const answer = await page.evaluate(() => {
      const boxes = {};
      for (const e of document.querySelectorAll('[data-k]')) {
        if (e.getClientRects().length === 0) continue;
        const r = e.getBoundingClientRect();
        boxes[e.getAttribute('data-k')] = [r.left + scrollX, r.top + scrollY, r.width, r.height, getComputedStyle(e).display];
      }
      const b = document.body.getBoundingClientRect();
      return { boxes, height: b.bottom + scrollY + (parseFloat(getComputedStyle(document.body).marginBottom) || 0) };
    });
    if (png) await page.screenshot({ path: png, fullPage: true });
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
} finally {
  await browser.close();
}
