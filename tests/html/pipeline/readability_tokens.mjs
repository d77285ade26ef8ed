// The article text Readability finds, for the primary-content comparison. Usage:
//   node readability_tokens.mjs <tools dir>   with a JSON array of HTML documents on stdin
// Writes one JSON array: per document the sorted marker tokens (A<n> for article text, F<n> for
// page furniture) in the text of Readability's article, or "none" when it found no article.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.argv[2], 'package.json'));
const { JSDOM } = require('jsdom');
const { Readability } = require('@mozilla/readability');

const documents = JSON.parse(readFileSync(0, 'utf8'));
const out = documents.map((html) => {
  const { document } = new JSDOM(html, { url: 'https://example.org/article' }).window;
  const article = new Readability(document, { charThreshold: 200 }).parse();
  if (!article) return 'none';
  const tokens = new Set(article.textContent.match(/(?<![0-9])[AF][0-9]+/g) ?? []);
  return [...tokens].sort((a, b) => a.localeCompare(b, 'en', { numeric: true })).join(' ');
});
process.stdout.write(JSON.stringify(out) + '\n');
