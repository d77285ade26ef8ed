// Validation messages of headless Chromium for our own fixture controls: each page is loaded,
// the listed texts are typed into their controls with the keyboard (so they count as user
// edits), and the validationMessage of every element marked data-k is printed.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: {"pages": [{"html": "...",
// "typed": [[mark, text], ...]}, ...]}. Output: one object {mark: message} per page, as an array.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const input = JSON.parse(readFileSync(0, 'utf8'));
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own forms.
const args = ['--lang=en-US'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args,
  env: { ...process.env, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' } });
const out = [];
try {
  const page = await browser.newPage();
  for (const p of input.pages) {
    await page.setContent('<!doctype html><html><body>' + p.html + '</body></html>');
    for (const [mark, text] of p.typed || []) await page.type(`[data-k="${mark}"]`, text);
    out.push(await page.evaluate(() => {
      const r = {};
      for (const el of document.querySelectorAll('[data-k]')) r[el.getAttribute('data-k')] = el.validationMessage;
      return r;
    }));
  }
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(out));
