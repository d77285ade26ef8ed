// Evaluates mail-script expressions under Node.js for the comparison test. Reads one JSON array
// on stdin: {"prelude": "<declarations>", "event": {...}, "expressions": ["...", ...]}; writes one
// JSON array of "kind:display text" or "fail" strings, in the test's own notation.
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(0, 'utf8'));

function numberText(n) { return String(n); }

function literal(v) {
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') return numberText(v);
  if (typeof v === 'string')
    return '"' + v.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\r/g, '\\r').replace(/\n/g, '\\n')
      .replace(/\t/g, '\\t') + '"';
  if (Array.isArray(v)) return arrayText(v);
  if (v instanceof Set) return 'new Set(' + arrayText([...v]) + ')';
  if (v instanceof Map) return 'new Map(' + arrayText([...v].map(([k, x]) => [k, x])) + ')';
  if (v instanceof Error) return 'new ' + v.name + '("' + v.message.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '")';
  return '?';
}

function arrayText(a) {
  const parts = [];
  for (let i = 0; i < a.length; i++) parts.push(i in a ? literal(a[i]) : '');
  return '[' + parts.join(',') + ']';
}

function kindAndText(v) {
  if (v === undefined) return 'undefined:undefined';
  if (v === null) return 'null:null';
  if (typeof v === 'boolean') return 'boolean:' + v;
  if (typeof v === 'number') return 'number:' + numberText(v);
  if (typeof v === 'string') return 'string:' + v;
  if (typeof v === 'function') return 'builtin:' + v.name;
  if (Array.isArray(v)) return 'array:' + arrayText(v);
  if (v instanceof Error) return 'error:' + String(v);
  if (v instanceof Set) return 'set:[object Set]';
  if (v instanceof Map) return 'map:[object Map]';
  const tag = Object.prototype.toString.call(v);
  if (tag.endsWith(' Iterator]')) return 'iterator:' + tag;
  return 'object:[object Object]';
}

const out = [];
for (const expression of input.expressions) {
  try {
    const f = new Function('event', input.prelude + '\nreturn (' + expression + '\n);');
    const v = f(input.event);
    out.push(kindAndText(v));
  } catch (e) {
    out.push('fail');
  }
}
process.stdout.write(JSON.stringify(out));
