// Asks headless Chromium for the text of the whole selection (selectAll, then
// window.getSelection().toString()) of pages laid out at a width: what a user copying a page
// gets. Arguments: the npm tree holding puppeteer-core, the browser. Input (one JSON line):
// {"width": 600, "pages": ["<html>...", ...]}. Output (one JSON object): {"texts": [...]}.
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
  await page.setViewport({ width: input.width, height: 2000 });
  const texts = [];
  for (const html of input.pages) {
    await page.setContent(html, { waitUntil: 'load' });
    texts.push(await page.evaluate(() => {
      document.execCommand('selectAll');
      return window.getSelection().toString();
    }));
  }
  process.stdout.write(JSON.stringify({ texts }) + '\n');
} finally {
  await browser.close();
}
