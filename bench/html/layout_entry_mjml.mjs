// Builds the MJML newsletter of kiv_bench_html_layout_entry: the sections of the golden
// newsletter templates (every *.mjml in the folder, in name order) one after the other in one
// mj-body, the whole sequence repeated until mjml's output reaches the wanted size.
// Arguments: the npm tree holding mjml, the templates' folder, the wanted size in bytes.
// Output: the compiled HTML on standard output; its size and the repeat count on standard error.
import { createRequire } from 'node:module';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, templateDir, wantedText] = process.argv.slice(2);
const wanted = Number(wantedText) || 100 * 1024;
const require = createRequire(resolve(nodeDir) + '/');
const mjml2html = require('mjml');

const heads = [];
const bodies = [];
for (const name of readdirSync(templateDir).filter((f) => f.endsWith('.mjml')).sort()) {
  const source = readFileSync(resolve(templateDir, name), 'utf8');
  const head = /<mj-head>([\s\S]*?)<\/mj-head>/.exec(source);
  const body = /<mj-body[^>]*>([\s\S]*?)<\/mj-body>/.exec(source);
  if (head) heads.push(head[1]);
  if (body) bodies.push(body[1]);
}
if (bodies.length === 0) {
  process.stderr.write(`no MJML template in ${templateDir}\n`);
  process.exit(2);
}

async function compile(copies) {
  const source =
    `<mjml><mj-head>${heads.join('\n')}</mj-head><mj-body background-color="#f4f4f4" width="600px">` +
    bodies.join('\n').repeat(copies) +
    '</mj-body></mjml>';
  const result = await mjml2html(source, { validationLevel: 'strict', minify: false });
  return result.html;
}

// mjml's output grows by the same amount per copy, apart from its head: one estimate, then
// single steps.
const one = await compile(1);
let copies = Math.max(1, Math.ceil(wanted / Buffer.byteLength(one)));
let html = await compile(copies);
while (Buffer.byteLength(html) < wanted) html = await compile(++copies);
process.stdout.write(html);
process.stderr.write(`mjml newsletter: ${Buffer.byteLength(html)} bytes, ${copies} copies of ${bodies.length} templates\n`);
