// The browser side of the form comparison: our own fixture forms (never mail) loaded in jsdom
// without scripts. Typed values are set through the value property (which marks them dirty);
// then it prints the validity flags of every element marked data-k, the form data set of the
// form marked "form" with the marked submitter (new FormData(form, submitter)) and its
// URL-encoded text (URLSearchParams).
// Usage: node form_jsdom.mjs <tools dir>, stdin {"pages": [{"html": "...",
//   "typed": [[mark, value], ...], "submitter": mark or ""}, ...]}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.argv[2], 'package.json'));
const { JSDOM } = require('jsdom');

const input = JSON.parse(readFileSync(0, 'utf8'));
const flagNames = ['valueMissing', 'typeMismatch', 'patternMismatch', 'tooLong', 'tooShort', 'rangeUnderflow',
  'rangeOverflow', 'stepMismatch', 'badInput', 'customError'];

function runPage(page) {
  const dom = new JSDOM(page.html);
  const doc = dom.window.document;
  const byMark = (m) => doc.querySelector(`[data-k="${m}"]`);
  for (const [mark, value] of page.typed || []) byMark(mark).value = value;
  const controls = {};
  for (const el of doc.querySelectorAll('[data-k]')) {
    if (!el.validity) continue;
    controls[el.getAttribute('data-k')] = {
      flags: flagNames.filter((f) => el.validity[f]),
      value: el.value,
      willValidate: el.willValidate,
    };
  }
  const out = { controls };
  const form = byMark('form');
  if (form) {
    const submitter = page.submitter ? byMark(page.submitter) : null;
    const data = submitter ? new dom.window.FormData(form, submitter) : new dom.window.FormData(form);
    out.entries = [];
    for (const [name, value] of data.entries()) {
      if (typeof value === 'string') out.entries.push([name, value]);
      else out.entries.push([name, value.name, value.type]);
    }
    out.query = new dom.window.URLSearchParams(data).toString();
  }
  return out;
}

process.stdout.write(JSON.stringify(input.pages.map(runPage)));
