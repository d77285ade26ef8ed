// Asks headless Chromium where the images and the text links of pages stand.
// Arguments: the npm tree holding puppeteer-core, the browser. Input (one JSON line):
// {"width": 600, "pages": ["<html>...", ...]}. Output (one JSON array, one entry per page): the
// boxes [{"kind": "img" | "text", "text", "left", "right"}] of every img and of every link
// without an image, in document order.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const input = JSON.parse(readFileSync(0, 'utf8'));
// The sandbox needs user namespaces a root container lacks; the pages are the test's own fixtures.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: input.width, height: 800 });
  const answers = [];
  for (const html of input.pages) {
    await page.setContent(html, { waitUntil: 'load' });
    answers.push(await page.evaluate(() => {
      const boxes = [];
      for (const e of document.querySelectorAll('img, a[href]')) {
        if (e.tagName === 'A' && e.querySelector('img')) continue;
        const r = e.getBoundingClientRect();
        boxes.push({ kind: e.tagName === 'IMG' ? 'img' : 'text', text: e.textContent.trim(), left: r.left, right: r.right });
      }
      return boxes;
    }));
  }
  process.stdout.write(JSON.stringify(answers) + '\n');
} finally {
  await browser.close();
}
