// Runs our own fixture documents in jsdom with their scripts (fixtures only, never mail) and
// prints, for every document, the serialised document once the timers within the delay have
// fired. Input on stdin: {"delayMs": n, "documents": [html, ...]}; output: a JSON array.
// Argument: the npm tree holding jsdom.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const { JSDOM, VirtualConsole } = require('jsdom');

const request = JSON.parse(readFileSync(0, 'utf8'));
const out = [];
for (const html of request.documents) {
  const virtualConsole = new VirtualConsole();
  const errors = [];
  virtualConsole.on('jsdomError', (e) => errors.push(String(e && e.message)));
  const dom = new JSDOM(html, { runScripts: 'dangerously', virtualConsole, pretendToBeVisual: true });
  // Timers within the delay fire; the fixtures keep the others far beyond it.
  await new Promise((done) => setTimeout(done, request.delayMs + 100));
  out.push({ html: dom.window.document.documentElement.outerHTML, errors });
  dom.window.close();
}
process.stdout.write(JSON.stringify(out));
