// Lays tables out in headless Chromium and prints the width of every cell of the first row and
// the height of every row. Arguments: the npm tree holding puppeteer-core, the browser. Input:
// one JSON object {"table": markup of the table} per line. Output: one JSON object
// {"cells": [widths], "rows": [heights]} per line (one browser serves the test program: see
// tests/common/browser_session.mjs).
import { serveBrowserSession } from '../../../common/browser_session.mjs';

await serveBrowserSession({
  setUp: (page) => page.setViewport({ width: 3000, height: 800 }),
  answer: async (page, { table }) => {
    await page.setContent('<!doctype html><html><head><style>body{margin:0}' +
      'table{border-spacing:0;border:0}td{padding:0;border:0;font-size:0;vertical-align:top}' +
      'i{display:inline-block;height:4px;vertical-align:top}</style></head><body>' + table + '</body></html>');
    const boxes = await page.evaluate(() => ({
      cells: Array.from(document.querySelector('tr').cells).map((c) => c.getBoundingClientRect().width),
      rows: Array.from(document.querySelectorAll('tr')).map((r) => r.getBoundingClientRect().height),
    }));
    return JSON.stringify(boxes);
  },
});
