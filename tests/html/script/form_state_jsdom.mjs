// The browser side of the form state comparison: our own fixture forms (never mail) load in jsdom
// without scripts, then the listed user actions run. After loading and after the actions it
// prints, for every control with a data-k mark: the mark of its form owner, its type, whether it
// matches :disabled, checkedness, value and the indexes of the selected options.
// Usage: node form_state_jsdom.mjs <tools dir>, stdin {"pages": [{"html": "...",
//   "actions": [["click", mark] | ["select", mark, index] | ["type", mark, text] | ["reset", mark]]}]}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.argv[2], 'package.json'));
const { JSDOM, VirtualConsole } = require('jsdom');

const input = JSON.parse(readFileSync(0, 'utf8'));

function describeControls(document) {
  const out = [];
  for (const el of document.querySelectorAll('input, button, select, textarea')) {
    const mark = el.getAttribute('data-k');
    if (!mark) continue;
    const selected = [];
    if (el.localName === 'select')
      for (let i = 0; i < el.options.length; i++) if (el.options[i].selected) selected.push(i);
    const checkable = el.localName === 'input' && (el.type === 'checkbox' || el.type === 'radio');
    out.push({
      mark,
      form: el.form ? el.form.getAttribute('data-k') ?? '?' : '',
      type: el.type,
      disabled: el.matches(':disabled'),
      checked: checkable ? el.checked : false,
      value: el.type === 'file' ? '' : el.value,
      selected: selected.join(','),
    });
  }
  return out;
}

function runPage(page) {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(String(e && e.message)));
  const dom = new JSDOM(page.html, { virtualConsole });
  const document = dom.window.document;
  const byMark = (m) => document.querySelector(`[data-k="${m}"]`);
  const loaded = describeControls(document);
  for (const [kind, mark, arg] of page.actions) {
    const el = byMark(mark);
    if (!el) {
      errors.push(`no element ${mark}`);
      continue;
    }
    if (kind === 'click') el.click();
    else if (kind === 'type') el.value = arg;
    else if (kind === 'reset') el.form.reset();
    else if (kind === 'select') {
      if (el.multiple) for (let i = 0; i < el.options.length; i++) el.options[i].selected = i === arg;
      else el.options[arg].selected = true;
    }
  }
  return { errors, loaded, acted: describeControls(document) };
}

process.stdout.write(JSON.stringify(input.pages.map(runPage)));
