// One headless Chromium per test program for the browser peers of the tests (tests/common/
// kivBrowserPeer.h is the other end). A script names how a fresh page is set up and how one
// request line is answered; this runs the session. Arguments of the script: the npm tree holding
// puppeteer-core, the browser.
//
// Requests are read line by line and answered in order, one line each. A line "{}" ends a case:
// its page is closed, "{}" answers it, and the next request gets a fresh page, so cases share the
// browser but nothing of each other's documents. A request whose answer throws is answered
// "!error <text>" (its page is dropped) and the session serves the next case; the run still ends
// non-zero, so a caller that feeds everything at once and waits for the end (no "{}" at all: one
// case) sees the failure as before.
//
// Chromium talks over a pipe rather than a socket: when this process ends, however it ends, the
// browser loses the pipe and ends too, instead of staying behind in its own process group.
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';

export async function serveBrowserSession({ setUp, answer }) {
  const [nodeDir, browserPath] = process.argv.slice(2);
  const require = createRequire(resolve(nodeDir) + '/');
  const puppeteer = require('puppeteer-core');
  // The sandbox needs user namespaces a root container lacks; the pages are the tests' own.
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args, pipe: true });
  let closing = false;
  // A browser that crashed cannot answer the rest: end, and the test program starts a new one.
  browser.on('disconnected', () => {
    if (closing) return;
    process.stderr.write('browser_session: the browser ended\n');
    process.exit(3);
  });
  let page = null;
  const dropPage = async () => {
    const p = page;
    page = null;
    if (p) await p.close().catch(() => {});
  };
  try {
    for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
      const text = line.trim();
      if (text === '') continue;
      if (text === '{}') {
        await dropPage();
        process.stdout.write('{}\n');
        continue;
      }
      let out;
      try {
        if (!page) {
          page = await browser.newPage();
          if (setUp) await setUp(page);
        }
        out = String(await answer(page, JSON.parse(text)));
      } catch (e) {
        const why = String((e && e.stack) || e);
        process.stderr.write(`browser_session: ${why}\n`);
        process.exitCode = 1;
        out = '!error ' + String((e && e.message) || e).replace(/\s*\n\s*/g, ' | ');
        await dropPage();
      }
      process.stdout.write(out.replace(/\n/g, ' ') + '\n');
    }
  } finally {
    closing = true;
    await browser.close();
  }
}
