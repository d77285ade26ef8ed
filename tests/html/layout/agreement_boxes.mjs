// The browser side of the layout agreement harness: headless Chromium lays out whole documents
// and reports the border box of every numbered element.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": text, "width": px, "png": path or ""} per line, elements numbered by a data-k
// attribute. Output per line: {"boxes": {k: [left, top, width, height, display]}, "height": px}
// of every numbered element that generates a box (display "" for those without client rects);
// with "png" a full-page screenshot is written there. Every network request is refused: the
// documents name images on hosts that do not exist, and images are sized from their markup.
// Lines are answered as they come, so one browser serves a whole test program: a line "{}" ends
// a case's documents, is answered "{}", and the next document gets a fresh page.
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

// The sandbox needs user namespaces a root container lacks; the pages are the tests' own corpus.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });

// One page per case: setContent replaces the whole document, and a new page per document cost
// more than a second each on a busy machine.
let page = null;
async function freshPage() {
  const p = await browser.newPage();
  await p.setRequestInterception(true);
  p.on('request', (r) => (r.url().startsWith('data:') ? r.continue() : r.abort()));
  return p;
}

try {
  for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
    if (line.trim() === '') continue;
    const request = JSON.parse(line);
    if (request.html === undefined) {
      if (page) await page.close();
      page = null;
      process.stdout.write('{}\n');
      continue;
    }
    const { html, width, png } = request;
    if (!page) page = await freshPage();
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
