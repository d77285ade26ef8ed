// Runs helper functions of mail scripts under Node.js for the helper-compilation comparison.
// Reads one JSON object on stdin: {"event": {...}, "cases": [{"helper": "function f(e, ...) {...}",
// "args": "<argument text after the event>"}]}; writes one JSON array of "kind:display text" or
// "fail" strings, in the notation of node_eval.mjs.
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(0, 'utf8'));

function kindAndText(v) {
  if (v === undefined) return 'undefined:undefined';
  if (v === null) return 'null:null';
  if (typeof v === 'boolean') return 'boolean:' + v;
  if (typeof v === 'number') return 'number:' + String(v);
  if (typeof v === 'string') return 'string:' + v;
  if (Array.isArray(v)) return 'array:?';
  return 'object:[object Object]';
}

const out = [];
for (const c of input.cases) {
  try {
    const helper = new Function('return (' + c.helper + ');')();
    const args = new Function('event', 'return [' + c.args + '];')(input.event);
    out.push(kindAndText(helper(input.event, ...args)));
  } catch (e) {
    out.push('fail');
  }
}
process.stdout.write(JSON.stringify(out));
