// The MJML peer of the inline-block fallback tables.
// Arguments: the npm tree holding mjml and puppeteer-core, the browser, the mode.
// Mode "compile": input one JSON string (an MJML source) per line; output one JSON string (the
//   compiled HTML) per line.
// Mode "measure": input one JSON object {"original": html, "rewrite": table, "width": px,
//   "png": path or ""} per line; Chromium lays out both at the width and prints
//   {"original": [[left, width], ...], "rewrite": [[left, width], ...]}: the boxes of the
//   template's column divs and of the first row's cells of the fallback table, in page pixels.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath, mode] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');

if (mode === 'compile') {
  const mjml2html = require('mjml');
  for (const line of lines) {
    const r = await mjml2html(JSON.parse(line), { validationLevel: 'strict', minify: false });
    process.stdout.write(JSON.stringify(r.html) + '\n');
  }
  process.exit(0);
}

const puppeteer = require('puppeteer-core');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  for (const line of lines) {
    const { original, rewrite, width, png } = JSON.parse(line);
    await page.setViewport({ width, height: 800 });
    await page.setContent(original);
    const orig = await page.evaluate(() =>
      [...document.querySelectorAll('div[class*="mj-column-"]')].map((e) => {
        const r = e.getBoundingClientRect();
        return [r.left, r.width];
      }));
    if (png) await page.screenshot({ path: png + '-original.png', fullPage: true });
    await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">' + rewrite + '</body></html>');
    const ours = await page.evaluate(() => {
      const t = document.querySelector('table[data-htmlviewer-inlineblock-fallback]');
      if (!t) return [];
      return [...t.rows[0].cells].map((c) => {
        const r = c.getBoundingClientRect();
        return [r.left, r.width];
      });
    });
    if (png) await page.screenshot({ path: png + '-rewrite.png', fullPage: true });
    process.stdout.write(JSON.stringify({ original: orig, rewrite: ours }) + '\n');
  }
} finally {
  await browser.close();
}
