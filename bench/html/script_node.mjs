// Reference timing for kiv_bench_html_script: the same listener-like expressions under Node.js.
// Reads {"prelude": "...", "expressions": [...], "rounds": n} on stdin, compiles each expression
// once into a function (as a JavaScript engine would keep it) and prints the best time of the
// rounds for one pass over all expressions, in milliseconds.
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(0, 'utf8'));
const event = { type: 'click', detail: 3, bubbles: true };
const fns = input.expressions.map((e) => new Function('event', input.prelude + '\nreturn (' + e + ');'));
let best = Infinity;
let sink = 0;
for (let r = 0; r < input.rounds; r++) {
  const t0 = process.hrtime.bigint();
  for (const f of fns) if (f(event)) sink++;
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  best = Math.min(best, ms);
}
process.stdout.write(JSON.stringify({ best, sink }));
