// Headless Chromium at device scale 1 for the scene placement peer. Arguments: the npm tree
// holding puppeteer-core, the browser. Input: one JSON object per line:
//   {"html": "...", "width": w, "height": h, "out": "/path.png"}  -> screenshot of the top-left
//     w x h pixels on white, answers "ok";
//   {"html": "...", "rect": "#id"}                                -> the element's bounding client
//     rectangle as "left top right bottom";
//   {"matrix": "js expression giving a DOMMatrix"}                 -> "a b c d e f".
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
  await page.setViewport({ width: 400, height: 300, deviceScaleFactor: 1 });
  for (const line of lines) {
    const job = JSON.parse(line);
    if (job.matrix) {
      const m = await page.evaluate((expr) => { const m = eval(expr); return [m.a, m.b, m.c, m.d, m.e, m.f]; }, job.matrix);
      process.stdout.write(m.join(' ') + '\n');
      continue;
    }
    await page.setContent('<!doctype html><html><head><style>html,body{margin:0;padding:0;background:#fff}' +
      '</style></head><body>' + job.html + '</body></html>');
    await page.evaluate(() => Promise.all(Array.from(document.images).map((i) => i.decode().catch(() => {}))));
    if (job.rect) {
      const r = await page.evaluate((sel) => { const b = document.querySelector(sel).getBoundingClientRect();
        return [b.left, b.top, b.right, b.bottom]; }, job.rect);
      process.stdout.write(r.join(' ') + '\n');
    } else {
      await page.screenshot({ path: job.out, clip: { x: 0, y: 0, width: job.width, height: job.height },
        omitBackground: false });
      process.stdout.write('ok\n');
    }
  }
} finally {
  await browser.close();
}
