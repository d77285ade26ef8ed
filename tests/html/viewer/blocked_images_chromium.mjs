// Headless Chromium lays out mail documents whose images cannot be loaded (every http and https
// request is refused, as a blocked remote image never arrives). Arguments: the npm tree holding
// puppeteer-core, the browser. Input: one JSON string (a whole document) per line. Output: one
// JSON object per line: {"sections": [{"top", "height", "images": [{"left", "top", "width",
// "height", "statedWidth", "statedHeight"}]}]}, the sections being the children of the body's
// wrapper (body > div > div, as mail builders write them), in document order, at 600 px.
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
  await page.setViewport({ width: 600, height: 800, deviceScaleFactor: 1 });
  await page.setRequestInterception(true);
  page.on('request', (r) => (/^https?:/i.test(r.url()) ? r.abort() : r.continue()));
  for (const line of lines) {
    await page.setContent(JSON.parse(line), { waitUntil: 'load' });
    const result = await page.evaluate(() => {
      // A size counts as stated when an attribute or the inline style gives a length (not auto).
      const stated = (img, name) => {
        const styled = img.style.getPropertyValue(name).trim();
        if (styled !== '' && styled !== 'auto') return true;
        const attr = (img.getAttribute(name) || '').trim();
        return /^[0-9.]+(px|%)?$/i.test(attr) && parseFloat(attr) > 0;
      };
      const sections = [];
      for (const s of document.querySelectorAll('body > div > div')) {
        const b = s.getBoundingClientRect();
        const images = [];
        for (const img of s.querySelectorAll('img')) {
          const r = img.getBoundingClientRect();
          images.push({ left: r.left, top: r.top, width: r.width, height: r.height,
            statedWidth: stated(img, 'width'), statedHeight: stated(img, 'height') });
        }
        sections.push({ top: b.top, height: b.height, images });
      }
      return { sections };
    });
    process.stdout.write(JSON.stringify(result) + '\n');
  }
} finally {
  await browser.close();
}
