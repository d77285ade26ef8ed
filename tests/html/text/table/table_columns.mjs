// Lays tables out in headless Chromium and prints the width of every cell of the first row and
// the height of every row. Arguments: the npm tree holding puppeteer-core, the browser. Input:
// one JSON object {"table": markup of the table} per line. Output: one JSON object
// {"cells": [widths], "rows": [heights]} per line.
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
  await page.setViewport({ width: 3000, height: 800 });
  for (const line of lines) {
    const { table } = JSON.parse(line);
    await page.setContent('<!doctype html><html><head><style>body{margin:0}' +
      'table{border-spacing:0;border:0}td{padding:0;border:0;font-size:0;vertical-align:top}' +
      'i{display:inline-block;height:4px;vertical-align:top}</style></head><body>' + table + '</body></html>');
    const boxes = await page.evaluate(() => ({
      cells: Array.from(document.querySelector('tr').cells).map((c) => c.getBoundingClientRect().width),
      rows: Array.from(document.querySelectorAll('tr')).map((r) => r.getBoundingClientRect().height),
    }));
    process.stdout.write(JSON.stringify(boxes) + '\n');
  }
} finally {
  await browser.close();
}
