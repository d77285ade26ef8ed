// Screenshots of CSS boxes in headless Chromium at device scale 1, for the box painting peer.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<div ...></div>", "width": w, "height": h, "out": "/path.png"} per line; the box is
// placed at the page's top left on white and the top-left w x h pixels are written as PNG.
// Output: one line "ok" per input line.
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
    const { html, width, height, out } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>html,body{margin:0;padding:0;background:#fff}' +
      '</style></head><body>' + html + '</body></html>');
    await page.screenshot({ path: out, clip: { x: 0, y: 0, width, height }, omitBackground: false });
    process.stdout.write('ok\n');
  }
} finally {
  await browser.close();
}
