// Judges sanitised HTML with DOMPurify on jsdom: for every input line (one JSON string of HTML)
// it prints one JSON array of what DOMPurify.sanitize would still remove, each entry
// "element:<tag>" or "attribute:<tag>@<name>=<value>".
// Argument: the npm tree holding dompurify and jsdom.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const { JSDOM } = require('jsdom');
const createDOMPurify = require('dompurify');

const window = new JSDOM('').window;
const purify = createDOMPurify(window);
const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
for (const line of lines) {
  const html = JSON.parse(line);
  purify.sanitize(html);
  const out = [];
  for (const r of purify.removed) {
    if (r.element) {
      const name = (r.element.nodeName || '').toLowerCase();
      // Text and comment nodes DOMPurify drops while re-parsing are no code.
      if (name === '#text') continue;
      out.push('element:' + name);
    } else if (r.attribute) {
      const from = r.from && r.from.nodeName ? r.from.nodeName.toLowerCase() : '?';
      out.push('attribute:' + from + '@' + r.attribute.name + '=' + r.attribute.value);
    }
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}
