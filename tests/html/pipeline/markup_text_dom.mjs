// Reads HTML fragments in headless Chromium (as the inner HTML of a body, so the text ends where
// the fragment ends) and prints, per fragment, the body's text content and the local names of
// its elements in document order: one JSON object per input line.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON string per line.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const fragments = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '').map((l) => JSON.parse(l));
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setContent('<!DOCTYPE html><html><head></head><body></body></html>');
  for (const html of fragments) {
    const result = await page.evaluate((h) => {
      document.body.innerHTML = h;
      return {
        text: document.body.textContent,
        elements: Array.from(document.body.querySelectorAll('*'), (e) => e.localName),
      };
    }, html);
    process.stdout.write(JSON.stringify(result) + '\n');
  }
} finally {
  await browser.close();
}
