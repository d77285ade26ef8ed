// Chromium's side of the viewer's road bench: the time from navigating to a mail file to its
// first screenshot, images blocked, minus the same for an empty page.
// Arguments: the npm tree holding puppeteer-core, the browser, the mail file, an empty file, rounds.
// Output: one JSON line {"mail": ms, "empty": ms, "net": ms}: the best over the rounds of each,
// every round in a fresh page of a 1280 x 800 viewport, and mail minus empty.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [nodeDir, browserPath, mailFile, emptyFile, roundsText] = process.argv.slice(2);
const rounds = Math.max(1, Number(roundsText) || 3);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

// The sandbox needs user namespaces a root container lacks; the pages are the bench's own files.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args, protocolTimeout: 0 });
const shot = async (file) => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.setRequestInterception(true);
  // Images blocked, as the viewer shows a mail: only the file itself loads.
  page.on('request', (r) => (r.url().startsWith('file:') ? r.continue() : r.abort()));
  const t0 = performance.now();
  await page.goto('file://' + resolve(file), { timeout: 0, waitUntil: 'load' });
  await page.screenshot({ type: 'png' });
  const ms = performance.now() - t0;
  await page.close();
  return ms;
};
try {
  let mail = Infinity;
  let empty = Infinity;
  for (let i = 0; i < rounds; ++i) {
    empty = Math.min(empty, await shot(emptyFile));
    mail = Math.min(mail, await shot(mailFile));
  }
  process.stdout.write(JSON.stringify({ mail, empty, net: mail - empty }) + '\n');
} finally {
  await browser.close();
}
