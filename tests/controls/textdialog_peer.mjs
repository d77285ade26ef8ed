// Reads one HTML page in headless Chromium and prints what a reader of the page sees: per word
// (text node, trimmed) the computed style of its element, the decorations drawn over it (the
// lines of every ancestor, since text-decoration is not inherited), the text-align and left
// margin of its block and its ancestors' names; beside that the number of some elements and
// the addresses of the links. One JSON object on stdout.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: the HTML on stdin.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const html = readFileSync(0, 'utf8');
// The sandbox needs user namespaces a root container lacks; the page is the test's own.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  // Nothing of the page may reach the network; a page that asks shows up in "requests".
  const requests = [];
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (r.isNavigationRequest() && r.frame() === page.mainFrame() && r.url() === 'about:blank') return r.continue();
    requests.push(r.url());
    r.abort();
  });
  await page.setContent(html);
  const result = await page.evaluate(() => {
    const blockOf = (e) => {
      for (; e && e !== document.body; e = e.parentElement) {
        const d = getComputedStyle(e).display;
        if (d !== 'inline' && d !== 'contents') return e;
      }
      return document.body;
    };
    const words = {};
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const word = t.data.trim();
      if (!word) continue;
      const el = t.parentElement;
      const s = getComputedStyle(el);
      const lines = new Set();
      const names = [];
      for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
        for (const l of getComputedStyle(e).textDecorationLine.split(' ')) if (l !== 'none') lines.add(l);
        if (e !== document.body) names.push(e.localName);
      }
      const block = getComputedStyle(blockOf(el));
      words[word] = {
        element: el.localName,
        fontWeight: s.fontWeight,
        fontStyle: s.fontStyle,
        fontFamily: s.fontFamily,
        fontSize: s.fontSize,
        color: s.color,
        verticalAlign: s.verticalAlign,
        decorations: [...lines].sort().join(' '),
        textAlign: block.textAlign,
        blockMarginLeft: block.marginLeft,
        blockPaddingLeft: block.paddingLeft,
        ancestors: names.join('>'),
      };
    }
    const counts = {};
    for (const name of ['ul', 'ol', 'li', 'h1', 'blockquote', 'sub', 'sup', 'hr', 'table', 'td', 'a'])
      counts[name] = document.querySelectorAll(name).length;
    const tables = [...document.querySelectorAll('table')].map((t) => t.querySelectorAll('td').length);
    const links = [...document.querySelectorAll('a[href]')].map((a) => ({ href: a.href, text: a.textContent.trim() }));
    return { words, counts, tables, links };
  });
  result.requests = requests;
  process.stdout.write(JSON.stringify(result) + '\n');
} finally {
  await browser.close();
}
