// Compiles the newsletter templates of the golden tests with real mail builders.
// Arguments: the npm tree holding mjml, inky, juice and foundation-emails.
// Input: one JSON object per line {"kind": "mjml" | "inky" | "juice", "source": text, "css": text}.
//   mjml: compiled by mjml (its output inlines its own styles);
//   inky: compiled by inky, then the Foundation for Emails style sheet inlined by juice;
//   juice: the source's own style sheet ("css") inlined by juice.
// Output: one JSON string (the HTML) per line.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const mjml2html = require('mjml');
const { Inky } = require('inky');
const cheerio = require('cheerio');
const juice = require('juice');
const foundationCss = readFileSync(require.resolve('foundation-emails/dist/foundation-emails.css'), 'utf8');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
for (const line of lines) {
  const { kind, source, css } = JSON.parse(line);
  let html;
  if (kind === 'mjml') {
    html = (await mjml2html(source, { validationLevel: 'strict', minify: false })).html;
  } else if (kind === 'inky') {
    const compiled = new Inky({}).releaseTheKraken(cheerio.load(source));
    html = juice.inlineContent('<!doctype html>' + compiled, foundationCss, { applyWidthAttributes: true });
  } else {
    html = juice.inlineContent(source, css, { applyWidthAttributes: true });
  }
  process.stdout.write(JSON.stringify(html) + '\n');
}
