// pdf.js as a judge of tagged PDFs: prints, per page, the structure tree (roles, nesting, alt
// texts, marked-content ids) and the text of each marked-content id, as JSON on stdout.
// Usage: node pdfjs_struct.mjs <directory holding node_modules> <file.pdf>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [nodeDir, file] = process.argv.slice(2);
// pdf.js reports its warnings through console.log; stdout carries only the JSON.
console.log = console.warn = console.info = () => {};
const pdfjs = await import(pathToFileURL(join(nodeDir, 'node_modules/pdfjs-dist/legacy/build/pdf.mjs')).href);

const data = new Uint8Array(readFileSync(file));
const doc = await pdfjs.getDocument({ data, useSystemFonts: false, disableFontFace: true, verbosity: 0 }).promise;

// "p12R_mc3" -> 3
const mcidOf = (id) => {
  const m = /_mc(\d+)$/.exec(id || '');
  return m ? Number(m[1]) : null;
};

const simplify = (node) => {
  const out = { role: node.role ?? null };
  if (node.alt !== undefined) out.alt = node.alt;
  const kids = [];
  const mcids = [];
  for (const child of node.children ?? []) {
    if (child.type === 'content') mcids.push(mcidOf(child.id));
    else if (child.role !== undefined) kids.push(simplify(child));
  }
  out.kids = kids;
  out.mcids = mcids;
  return out;
};

const pages = [];
for (let i = 1; i <= doc.numPages; ++i) {
  const page = await doc.getPage(i);
  const tree = await page.getStructTree();
  const content = await page.getTextContent({ includeMarkedContent: true });
  const texts = {};
  const stack = [];
  for (const item of content.items) {
    if (item.type === 'beginMarkedContentProps' || item.type === 'beginMarkedContent') {
      stack.push(item.type === 'beginMarkedContentProps' ? mcidOf(item.id) : null);
    } else if (item.type === 'endMarkedContent') {
      stack.pop();
    } else if (item.str !== undefined) {
      const id = [...stack].reverse().find((x) => x !== null);
      if (id !== undefined) texts[id] = (texts[id] ?? '') + item.str;
    }
  }
  pages.push({ tree: tree ? simplify(tree) : null, texts });
}
process.stdout.write(JSON.stringify({ pages }));
