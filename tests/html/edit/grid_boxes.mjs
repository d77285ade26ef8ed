// Lays out tables in headless Chromium and prints, per table, the start row and column of every
// td/th (document order) read from the boxes: fixed layout, 10 px columns and 10 px rows.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<table>...", "columns": n} per line. Output: one JSON array of [row, column] per line.
// A line {"page": "<html>...", "png": path} instead renders the page to a PNG and prints [].
// One browser serves the test program: see tests/common/browser_session.mjs.
import { serveBrowserSession } from '../../common/browser_session.mjs';

await serveBrowserSession({
  answer: async (page, { html, columns, page: pageHtml, png }) => {
    if (png) {
      await page.setViewport({ width: 900, height: 600 });
      await page.setContent(pageHtml);
      await page.screenshot({ path: png, fullPage: true });
      return '[]';
    }
    const cols = '<colgroup>' + '<col style="width:10px">'.repeat(columns) + '</colgroup>';
    const table = html.replace(/^<table>/, `<table id="t">${cols}`);
    await page.setContent(
      '<!doctype html><html><head><style>' +
        `#t{table-layout:fixed;width:${columns * 10}px;border-spacing:0;border-collapse:separate}` +
        'td,th{padding:0;border:0;height:10px;font-size:0;line-height:0;overflow:hidden}tr{height:10px}' +
        'body{margin:0}</style></head><body>' + table + '</body></html>');
    const origins = await page.evaluate(() => {
      const t = document.getElementById('t').getBoundingClientRect();
      return [...document.querySelectorAll('#t td, #t th')].map((c) => {
        const r = c.getBoundingClientRect();
        return [Math.round((r.top - t.top) / 10), Math.round((r.left - t.left) / 10)];
      });
    });
    return JSON.stringify(origins);
  },
});
