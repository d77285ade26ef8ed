// The browser-side answers for the script DOM comparison, from jsdom. Usage:
//   node jsdom_lookups.mjs <tools dir>   with one JSON object on stdin:
//   {"html": "...", "queries": [["all"|"first"|"closest"|"id"|"nav", from, argument], ...]}
//     -> one JSON array of node descriptions (comma-joined for "all")
//   {"html": "...", "scripts": ["...", ...]}
//     -> one JSON array per script of the listeners its addEventListener calls left registered
// A node is described by its data-k mark, else "#document", "#doctype", "#comment",
// "#text:<trimmed text>" or "<tag>"; no node is "none".
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.argv[2], 'package.json'));
const { JSDOM } = require('jsdom');

const input = JSON.parse(readFileSync(0, 'utf8'));

function describe(n, window) {
  if (!n) return 'none';
  if (window && n === window) return 'window';
  switch (n.nodeType) {
    case 9: return '#document';
    case 10: return '#doctype';
    case 8: return '#comment';
    case 3: return '#text:' + n.data.trim();
    case 1: return n.getAttribute('data-k') ?? '<' + n.localName + '>';
    default: return '?';
  }
}

function byMark(document, mark) {
  if (mark === 'document') return document;
  return document.querySelector(`[data-k="${mark}"]`);
}

function lookups() {
  const { document } = new JSDOM(input.html).window;
  return input.queries.map(([op, from, arg]) => {
    const node = byMark(document, from);
    try {
      switch (op) {
        case 'all': return [...node.querySelectorAll(arg)].map((n) => describe(n)).join(',');
        case 'first': return describe(node.querySelector(arg));
        case 'closest': return describe(node.closest(arg));
        case 'id': return describe(document.getElementById(arg));
        case 'nav': return describe(node[arg]);
      }
    } catch (e) {
      return 'error:' + e.name;
    }
    return '?';
  });
}

// Runs each script in a fresh document with a recording addEventListener. Registration follows
// the DOM rules: a duplicate (same target, type, callback, capture) is ignored, an already aborted
// signal adds nothing, removeEventListener and a later abort() take the listener away.
function listeners() {
  return input.scripts.map((script) => {
    const dom = new JSDOM(input.html, { runScripts: 'outside-only' });
    const { window } = dom;
    const entries = [];
    const proto = window.EventTarget.prototype;
    const add = proto.addEventListener;
    const remove = proto.removeEventListener;
    const captureOf = (o) => (typeof o === 'boolean' ? o : !!(o && o.capture));
    proto.addEventListener = function (type, callback, options) {
      const capture = captureOf(options);
      const obj = options && typeof options === 'object' ? options : {};
      const signal = obj.signal;
      // jsdom's selector engine registers listeners of its own (functions of Node's realm)
      const fromScript = callback instanceof window.Function || (callback && typeof callback === 'object');
      if (fromScript && !(signal && signal.aborted) &&
          !entries.some((e) => !e.removed && e.target === this && e.type === type && e.callback === callback &&
                               e.capture === capture))
        entries.push({ target: this, type, callback, capture, once: !!obj.once, passive: !!obj.passive, signal,
                       removed: false });
      return add.call(this, type, callback, options);
    };
    proto.removeEventListener = function (type, callback, options) {
      const capture = captureOf(options);
      for (const e of entries)
        if (e.target === this && e.type === type && e.callback === callback && e.capture === capture) e.removed = true;
      return remove.call(this, type, callback, options);
    };
    try {
      window.eval(script);
    } catch (e) {
      return ['error:' + e.name + ':' + e.message];
    }
    const signals = [];
    const out = [];
    for (const e of entries) {
      if (e.removed || (e.signal && e.signal.aborted)) continue;
      let signal = '-';
      if (e.signal) {
        if (!signals.includes(e.signal)) signals.push(e.signal);
        signal = 'signal' + signals.indexOf(e.signal);
      }
      const target = e.target === window.document ? 'document' : describe(e.target, window);
      out.push([target, e.type, e.capture ? 'capture' : '-', e.once ? 'once' : '-', e.passive ? 'passive' : '-',
                signal].join(' '));
    }
    window.close();
    return out;
  });
}

process.stdout.write(JSON.stringify(input.queries ? lookups() : listeners()) + '\n');
