// Mail-builder peers of the template probes.
// Arguments: the npm tree holding mjml, inky and puppeteer-core, the browser, the mode.
// Mode "mjml" or "inky": input one JSON string (a builder source) per line; output one JSON string
//   (the compiled HTML) per line.
// Mode "tables": input one JSON object {"original": html, "merged": html, "width": px} per line;
//   Chromium lays out both at the width and prints {"original": [[left, width], ...],
//   "merged": [[left, width], ...]}: the boxes of the tables marked data-peer-table, in order.
// Mode "fallback": input one JSON object {"original": html, "fallback": html, "width": px} per line;
//   Chromium lays out both at the width and prints {"original": [[left, top, width, height], ...],
//   "fallback": [...]}: the content boxes of the elements marked data-peer-item in the original,
//   and of the table cell holding (or being) each such element in the fallback, in order. Both
//   pages give table cells no padding, as the layout's own cell defaults do.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath, mode] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');

if (mode === 'mjml') {
  const mjml2html = require('mjml');
  for (const line of lines) {
    const r = await mjml2html(JSON.parse(line), { validationLevel: 'strict', minify: false });
    process.stdout.write(JSON.stringify(r.html) + '\n');
  }
  process.exit(0);
}
if (mode === 'inky') {
  const { Inky } = require('inky');
  const cheerio = require('cheerio');
  for (const line of lines) {
    const out = new Inky({}).releaseTheKraken(cheerio.load(JSON.parse(line)));
    process.stdout.write(JSON.stringify(out) + '\n');
  }
  process.exit(0);
}

const puppeteer = require('puppeteer-core');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  const boxes = () =>
    [...document.querySelectorAll('table[data-peer-table]')].map((e) => {
      const r = e.getBoundingClientRect();
      return [r.left, r.width];
    });
  const contentBoxes = (inCell) =>
    [...document.querySelectorAll('[data-peer-item]')].map((item) => {
      const e = inCell ? item.closest('td') : item;
      const r = e.getBoundingClientRect();
      const cs = getComputedStyle(e);
      const px = (p) => parseFloat(cs.getPropertyValue(p)) || 0;
      const left = r.left + px('padding-left') + px('border-left-width');
      const top = r.top + px('padding-top') + px('border-top-width');
      const width = r.width - px('padding-left') - px('padding-right') - px('border-left-width') - px('border-right-width');
      const height = r.height - px('padding-top') - px('padding-bottom') - px('border-top-width') - px('border-bottom-width');
      return [left, top, width, height];
    });
  for (const line of lines) {
    if (mode === 'fallback') {
      const { original, fallback, width } = JSON.parse(line);
      await page.setViewport({ width, height: 800 });
      const doc = (body) =>
        '<!doctype html><html><head><meta charset="utf-8"><style>td,th{padding:0}</style></head><body style="margin:0">' +
        body + '</body></html>';
      await page.setContent(doc(original));
      const a = await page.evaluate(contentBoxes, false);
      await page.setContent(doc(fallback));
      const b = await page.evaluate(contentBoxes, true);
      process.stdout.write(JSON.stringify({ original: a, fallback: b }) + '\n');
      continue;
    }
    const { original, merged, width } = JSON.parse(line);
    await page.setViewport({ width, height: 800 });
    const doc = (body) => '<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">' + body + '</body></html>';
    await page.setContent(doc(original));
    const a = await page.evaluate(boxes);
    await page.setContent(doc(merged));
    const b = await page.evaluate(boxes);
    process.stdout.write(JSON.stringify({ original: a, merged: b }) + '\n');
  }
} finally {
  await browser.close();
}
