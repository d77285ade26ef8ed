// Screenshots of whole compositing fixture pages in headless Chromium at device scale 1, for the
// viewer's painting peer. Arguments: the npm tree holding puppeteer-core, the browser. Input: one
// JSON object {"html": "<!doctype html>...", "width": w, "height": h, "out": "/path.png"} per
// line; the page is laid out in a w x h viewport and written as PNG. Output: "ok" per line.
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
    const { html, width, height, out } = JSON.parse(line);
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    await page.setContent(html);
    await page.screenshot({ path: out, clip: { x: 0, y: 0, width, height }, omitBackground: false });
    process.stdout.write('ok\n');
  }
} finally {
  await browser.close();
}
