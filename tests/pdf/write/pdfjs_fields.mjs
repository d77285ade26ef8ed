// pdf.js as a judge of form fields: prints getFieldObjects() reduced to name -> list of
// {type, value} (one entry per widget, as pdf.js lists them), as JSON on stdout.
// Usage: node pdfjs_fields.mjs <directory holding node_modules> <file.pdf>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [nodeDir, file] = process.argv.slice(2);
// pdf.js reports its warnings through console.log; stdout carries only the JSON.
const print = console.log;
console.log = console.warn = console.info = () => {};
const pdfjs = await import(pathToFileURL(join(nodeDir, 'node_modules/pdfjs-dist/legacy/build/pdf.mjs')).href);

const data = new Uint8Array(readFileSync(file));
const doc = await pdfjs.getDocument({ data, useSystemFonts: false, disableFontFace: true, verbosity: 0 }).promise;
const objects = (await doc.getFieldObjects()) ?? {};
const out = {};
for (const [name, widgets] of Object.entries(objects))
  out[name] = widgets.map((w) => ({ type: w.type ?? '', value: Array.isArray(w.value) ? w.value.join('|') : String(w.value ?? '') }));
print(JSON.stringify(out));
