// Headless Chromium for the scene-block peer. Arguments: the npm tree holding puppeteer-core, the
// browser. Input: one JSON object {"html": "<!doctype html>...", "width": 600} per line; output
// one JSON array per line holding [id, left, top, width, height] for every element whose id
// starts with "k", in document order, from getBoundingClientRect at that viewport width.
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
  for (const line of lines) {
    const job = JSON.parse(line);
    await page.setViewport({ width: job.width, height: 800, deviceScaleFactor: 1 });
    // Images are never fetched: their boxes come from their attributes and styles alone.
    await page.setRequestInterception(true);
    page.removeAllListeners('request');
    page.on('request', (r) => (r.url().startsWith('data:') ? r.continue() : r.abort()));
    await page.setContent(job.html, { waitUntil: 'load' });
    const boxes = await page.evaluate(() => [...document.querySelectorAll('[id^="k"]')].map((e) => {
      const r = e.getBoundingClientRect();
      return [e.id, r.left, r.top + window.scrollY, r.width, r.height];
    }));
    process.stdout.write(JSON.stringify(boxes) + '\n');
  }
} finally {
  await browser.close();
}
