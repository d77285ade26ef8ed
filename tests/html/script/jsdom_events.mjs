// The browser side of the event runtime comparison: our own fixture pages (never mail) run in
// jsdom with their scripts, then the listed events are dispatched. For the dispatches the
// scripts make while loading and for each listed one it prints which listeners ran (phase,
// current target by data-k mark, "+c" for a capture listener), defaultPrevented, whether
// propagation was stopped, and the setCustomValidity messages.
// Usage: node jsdom_events.mjs <tools dir>, stdin {"pages": [{"html": "...",
//   "dispatches": [[type, mark, bubbles, cancelable], ...]}, ...]}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.argv[2], 'package.json'));
const { JSDOM, VirtualConsole } = require('jsdom');

const input = JSON.parse(readFileSync(0, 'utf8'));

function describe(n, window) {
  if (!n) return 'none';
  if (n === window) return 'window';
  if (n.nodeType === 9) return 'document';
  if (n.nodeType === 1) return n.getAttribute('data-k') ?? '<' + n.localName + '>';
  return '?';
}

function runPage(page) {
  const contexts = [];
  const startup = [];
  let hostDispatch = false;
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(String(e && e.message)));
  const dom = new JSDOM(page.html, {
    runScripts: 'dangerously',
    virtualConsole,
    beforeParse(window) {
      const proto = window.EventTarget.prototype;
      const add = proto.addEventListener;
      const remove = proto.removeEventListener;
      const dispatch = proto.dispatchEvent;
      const wrappers = new WeakMap();
      const captureOf = (o) => (typeof o === 'boolean' ? o : !!(o && o.capture));
      const wrapperOf = (callback, capture) => {
        if (!callback || (typeof callback !== 'function' && typeof callback !== 'object')) return callback;
        let pair = wrappers.get(callback);
        if (!pair) wrappers.set(callback, (pair = {}));
        const key = capture ? 'c' : 'n';
        if (!pair[key])
          pair[key] = function (e) {
            const ctx = contexts[contexts.length - 1];
            if (ctx) {
              const phase = e.eventPhase === 1 ? 'capture' : e.eventPhase === 2 ? 'target' : 'bubble';
              ctx.order.push(phase + ':' + describe(e.currentTarget, window) + (capture ? '+c' : ''));
            }
            return typeof callback === 'function' ? callback.call(this, e) : callback.handleEvent(e);
          };
        return pair[key];
      };
      proto.addEventListener = function (type, callback, options) {
        return add.call(this, type, wrapperOf(callback, captureOf(options)), options);
      };
      proto.removeEventListener = function (type, callback, options) {
        return remove.call(this, type, wrapperOf(callback, captureOf(options)), options);
      };
      proto.dispatchEvent = function (event) {
        const ctx = { order: [], stopped: false, immediate: false, validity: [] };
        contexts.push(ctx);
        let result;
        try {
          result = dispatch.call(this, event);
        } finally {
          contexts.pop();
        }
        const record = {
          type: event.type,
          target: describe(this, window),
          detail: event.detail === undefined || event.detail === null ? String(event.detail ?? '') : String(event.detail),
          order: ctx.order.join(' '),
          prevented: event.defaultPrevented,
          stopped: ctx.stopped,
          immediate: ctx.immediate,
          validity: ctx.validity.join('|'),
        };
        if (event.detail === null) record.detail = 'null';
        if (!hostDispatch) startup.push(record);
        else this.__kvRecord = record;
        return result;
      };
      const ev = window.Event.prototype;
      const stop = ev.stopPropagation;
      const stopImmediate = ev.stopImmediatePropagation;
      ev.stopPropagation = function () {
        const ctx = contexts[contexts.length - 1];
        if (ctx) ctx.stopped = true;
        return stop.call(this);
      };
      ev.stopImmediatePropagation = function () {
        const ctx = contexts[contexts.length - 1];
        if (ctx) ctx.stopped = ctx.immediate = true;
        return stopImmediate.call(this);
      };
      const bubble = Object.getOwnPropertyDescriptor(ev, 'cancelBubble');
      Object.defineProperty(ev, 'cancelBubble', {
        get: bubble.get,
        set(v) {
          const ctx = contexts[contexts.length - 1];
          if (ctx && v) ctx.stopped = true;
          bubble.set.call(this, v);
        },
        configurable: true,
      });
      for (const name of ['HTMLInputElement', 'HTMLButtonElement', 'HTMLSelectElement', 'HTMLTextAreaElement']) {
        const p = window[name].prototype;
        const set = p.setCustomValidity;
        p.setCustomValidity = function (message) {
          const ctx = contexts[contexts.length - 1];
          if (ctx) ctx.validity.push(describe(this, window) + '=' + message);
          return set.call(this, message);
        };
      }
    },
  });
  const { window } = dom;
  const dispatches = [];
  hostDispatch = true;
  for (const [type, mark, bubbles, cancelable] of page.dispatches) {
    const target = mark === 'window' ? window : mark === 'document' ? window.document
      : window.document.querySelector(`[data-k="${mark}"]`);
    const event = new window.Event(type, { bubbles, cancelable });
    target.dispatchEvent(event);
    dispatches.push(target.__kvRecord);
  }
  window.close();
  return { startup, dispatches, errors };
}

process.stdout.write(JSON.stringify(input.pages.map(runPage)));
