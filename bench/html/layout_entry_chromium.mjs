// Chromium's layout of the documents of kiv_bench_html_layout_entry, for reference.
// Arguments: the npm tree holding puppeteer-core, the browser, the rounds per document.
// Input: one JSON object {"name": text, "file": path of a UTF-8 HTML file} per line.
// Output per line: {"name", "layout": ms, "parseLayout": ms, "elements": count, "depth": levels}
//   layout: best over the rounds of a whole forced layout of the loaded document (the root is
//     taken out of the rendering and put back, then document.body.offsetHeight is read), timed in
//     the page with performance.now(): style, layout tree and layout, no parse;
//   parseLayout: best over the rounds of document.open/write/close of the same text followed by
//     the forced layout, timed in the page: the share comparable to a layout from the text;
//   elements, depth: the element count and deepest element level of Chromium's tree (its parser
//     stops nesting at 512 levels).
// Every network request is refused: the documents name images on hosts that do not exist.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath, roundsText] = process.argv.slice(2);
const rounds = Math.max(1, Number(roundsText) || 5);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the bench's own documents.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args, protocolTimeout: 0 });
try {
  for (const line of lines) {
    const { name, file } = JSON.parse(line);
    const html = readFileSync(file, 'utf8');
    // A fresh page per document, so no earlier document's memory or caches stay in the way.
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 800 });
    await page.setRequestInterception(true);
    page.on('request', (r) => (r.url().startsWith('data:') ? r.continue() : r.abort()));
    await page.setContent(html, { timeout: 0, waitUntil: 'load' });
    const answer = await page.evaluate(
      (text, n) => {
        const forcedLayout = () => {
          const root = document.documentElement;
          root.style.display = 'none';
          void (document.body || root).offsetHeight;
          root.style.removeProperty('display');
          const t0 = performance.now();
          void (document.body || root).offsetHeight;
          return performance.now() - t0;
        };
        let layout = Infinity;
        for (let i = 0; i < n; ++i) layout = Math.min(layout, forcedLayout());
        let parseLayout = Infinity;
        for (let i = 0; i < n; ++i) {
          const t0 = performance.now();
          document.open();
          document.write(text);
          document.close();
          void (document.body || document.documentElement).offsetHeight;
          parseLayout = Math.min(parseLayout, performance.now() - t0);
        }
        let elements = 0;
        let depth = 0;
        const todo = [[document.documentElement, 1]];
        while (todo.length) {
          const [e, d] = todo.pop();
          ++elements;
          depth = Math.max(depth, d);
          for (let c = e.firstElementChild; c; c = c.nextElementSibling) todo.push([c, d + 1]);
        }
        return { layout, parseLayout, elements, depth };
      },
      html,
      rounds
    );
    process.stdout.write(JSON.stringify({ name, ...answer }) + '\n');
    await page.close();
  }
} finally {
  await browser.close();
}
