// Generates the browser-agreement corpus: real mail builders compile sources written here, and
// hand-made documents cover one cause each. The generated HTML files are kept beside this script
// in corpus/ (the tests read them without npm); run again after changing a source:
//   node tests/html/layout/agreement/generate.mjs build/node/tools
// MJML sources are combined from the sections below (every section alone, then pairs and whole
// newsletters), Inky sources get the Foundation for Emails style sheet inlined by juice.
import { createRequire } from 'node:module';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.argv[2] || join(here, '../../../../build/node/tools');
const require = createRequire(resolve(nodeDir) + '/');
const mjml2html = require('mjml');
const { Inky } = require('inky');
const cheerio = require('cheerio');
const juice = require('juice');
const { readFileSync } = require('node:fs');
const foundationCss = readFileSync(require.resolve('foundation-emails/dist/foundation-emails.css'), 'utf8');

const out = join(here, 'corpus');
mkdirSync(out, { recursive: true });
for (const f of readdirSync(out)) if (f.endsWith('.html')) rmSync(join(out, f));
const docs = [];
const add = (name, html) => docs.push([name, html]);

// ---- MJML ---------------------------------------------------------------------------------
const lorem = 'Unsere neue Kollektion ist da: leichte Stoffe, klare Farben und faire Preise für den ganzen Sommer.';
const mjSections = {
  text: `<mj-section><mj-column><mj-text font-size="16px" line-height="24px">${lorem}</mj-text></mj-column></mj-section>`,
  heading: `<mj-section><mj-column><mj-text font-size="28px" font-weight="bold" align="center">Sommer-Angebote</mj-text>
    <mj-text align="center" color="#555555">${lorem}</mj-text></mj-column></mj-section>`,
  button: `<mj-section><mj-column><mj-button href="https://example.test/shop" background-color="#e85034" border-radius="4px">Jetzt entdecken</mj-button></mj-column></mj-section>`,
  buttonLeft: `<mj-section><mj-column><mj-button align="left" href="https://example.test/a" inner-padding="12px 30px">Mehr lesen</mj-button></mj-column></mj-section>`,
  image: `<mj-section padding="0"><mj-column><mj-image src="https://example.test/banner.png" width="600px" height="200px" alt="Banner"></mj-image></mj-column></mj-section>`,
  imageSmall: `<mj-section><mj-column><mj-image src="https://example.test/logo.png" width="120px" height="40px" alt="Logo"></mj-image></mj-column></mj-section>`,
  twoColumns: `<mj-section><mj-column><mj-image src="https://example.test/p1.png" width="250px" height="160px"></mj-image><mj-text>Produkt eins mit kurzer Beschreibung.</mj-text></mj-column>
    <mj-column><mj-image src="https://example.test/p2.png" width="250px" height="160px"></mj-image><mj-text>Produkt zwei mit kurzer Beschreibung.</mj-text></mj-column></mj-section>`,
  threeColumns: `<mj-section><mj-column><mj-text align="center">Eins</mj-text></mj-column><mj-column><mj-text align="center">Zwei</mj-text></mj-column><mj-column><mj-text align="center">Drei</mj-text></mj-column></mj-section>`,
  fixedColumns: `<mj-section><mj-column width="200px"><mj-text>Links schmal</mj-text></mj-column><mj-column width="400px"><mj-text>${lorem}</mj-text></mj-column></mj-section>`,
  hero: `<mj-hero mode="fixed-height" height="300px" background-width="600px" background-height="300px" background-url="https://example.test/hero.jpg" background-color="#2a3448" padding="40px 0">
    <mj-text align="center" color="#ffffff" font-size="32px">Willkommen</mj-text><mj-button href="https://example.test/">Los geht's</mj-button></mj-hero>`,
  social: `<mj-section><mj-column><mj-social font-size="15px" icon-size="30px" mode="horizontal">
    <mj-social-element name="facebook" href="https://example.test/f">Facebook</mj-social-element>
    <mj-social-element name="twitter" href="https://example.test/t">Twitter</mj-social-element></mj-social></mj-column></mj-section>`,
  navbar: `<mj-section background-color="#eeeeee"><mj-column><mj-navbar base-url="https://example.test">
    <mj-navbar-link href="/a">Neu</mj-navbar-link><mj-navbar-link href="/b">Damen</mj-navbar-link><mj-navbar-link href="/c">Herren</mj-navbar-link></mj-navbar></mj-column></mj-section>`,
  spacer: `<mj-section><mj-column><mj-text>Oben</mj-text><mj-spacer height="40px"></mj-spacer><mj-text>Unten</mj-text></mj-column></mj-section>`,
  divider: `<mj-section><mj-column><mj-divider border-color="#cccccc" border-width="1px"></mj-divider></mj-column></mj-section>`,
  raw: `<mj-raw><div style="display:none;max-height:0;overflow:hidden;mso-hide:all">Vorschautext, der nur im Posteingang steht</div></mj-raw>`,
  rawTable: `<mj-section><mj-column><mj-raw><table width="100%"><tr><td style="padding:8px">Roh A</td><td style="padding:8px">Roh B</td></tr></table></mj-raw></mj-column></mj-section>`,
  background: `<mj-section background-color="#f4f4f4" padding="30px"><mj-column background-color="#ffffff" padding="10px"><mj-text>Karte auf grauem Grund</mj-text></mj-column></mj-section>`,
  table: `<mj-section><mj-column><mj-table><tr style="border-bottom:1px solid #ecedee;text-align:left"><th>Artikel</th><th>Menge</th><th>Preis</th></tr>
    <tr><td>Hemd</td><td>2</td><td>39,90</td></tr><tr><td>Hose</td><td>1</td><td>59,90</td></tr></mj-table></mj-column></mj-section>`,
  list: `<mj-section><mj-column><mj-text><h2>Ihre Vorteile</h2><p>Darum lohnt es sich:</p><ul><li>Kostenloser Versand</li><li>30 Tage Rückgabe</li></ul><p>Bis bald!</p></mj-text></mj-column></mj-section>`,
  group: `<mj-section><mj-group><mj-column><mj-text>Gruppe A</mj-text></mj-column><mj-column><mj-text>Gruppe B</mj-text></mj-column></mj-group></mj-section>`,
  wrapper: `<mj-wrapper background-color="#dddddd" padding="20px"><mj-section background-color="#ffffff"><mj-column><mj-text>Im Wrapper</mj-text></mj-column></mj-section></mj-wrapper>`,
  accordion: `<mj-section><mj-column><mj-text font-size="12px" color="#999999" align="center">Sie erhalten diese E-Mail, weil Sie sich angemeldet haben. <a href="https://example.test/u">Abmelden</a></mj-text></mj-column></mj-section>`,
};
const mjHead = (extra = '') => `<mj-head><mj-title>Newsletter</mj-title><mj-preview>Die Vorschau im Posteingang</mj-preview>
  <mj-attributes><mj-all font-family="Arial, sans-serif"></mj-all></mj-attributes>${extra}</mj-head>`;
const mjDoc = (body, head = mjHead(), width = '600px') => `<mjml>${head}<mj-body width="${width}">${body}</mj-body></mjml>`;
const mjStyle = `<mj-style>@media (max-width:480px){.stack td{display:block!important;width:100%!important}} .cta a{letter-spacing:1px}</mj-style>`;

const mjSources = [];
for (const [k, v] of Object.entries(mjSections)) mjSources.push([`mjml-${k}`, mjDoc(v)]);
const keys = Object.keys(mjSections);
for (let i = 0; i < keys.length; ++i) {
  const a = keys[i], b = keys[(i * 7 + 3) % keys.length];
  if (a !== b) mjSources.push([`mjml-pair-${a}-${b}`, mjDoc(mjSections[a] + mjSections[b])]);
}
const newsletters = [
  ['mjml-newsletter-shop', ['raw', 'imageSmall', 'hero', 'heading', 'twoColumns', 'button', 'divider', 'social', 'accordion']],
  ['mjml-newsletter-digest', ['navbar', 'heading', 'text', 'list', 'buttonLeft', 'spacer', 'threeColumns', 'accordion']],
  ['mjml-newsletter-invoice', ['imageSmall', 'heading', 'table', 'button', 'text', 'accordion']],
  ['mjml-newsletter-cards', ['background', 'wrapper', 'group', 'fixedColumns', 'rawTable', 'accordion']],
];
for (const [name, parts] of newsletters) {
  const body = parts.map((p) => mjSections[p]).join('');
  mjSources.push([name, mjDoc(body)]);
  mjSources.push([name + '-styled', mjDoc(body, mjHead(mjStyle))]);
  mjSources.push([name + '-480', mjDoc(body, mjHead(), '480px')]);
}
for (const [name, src] of mjSources) {
  const r = await mjml2html(src, { validationLevel: 'soft', minify: false });
  add(name, r.html);
}

// ---- Foundation for Emails (Inky) ---------------------------------------------------------
const inkyWrap = (body) => `<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<style>${foundationCss.replace(/@media[^{]*\{([^{}]*\{[^{}]*\})*[^{}]*\}/g, '')}</style></head><body>
<span class="preheader">Die Vorschau dieser Ausgabe</span>
<table class="body"><tr><td class="center" align="center" valign="top"><center>${body}</center></td></tr></table></body></html>`;
const inkySources = {
  basic: `<container><row><columns small="12" large="12"><h1>Hallo Anna,</h1><p class="lead">${lorem}</p><p>${lorem}</p>
    <button class="large expand" href="https://example.test">Zum Konto</button></columns></row></container>`,
  columns: `<container><row><columns small="12" large="6"><h4>Links</h4><p>${lorem}</p></columns><columns small="12" large="6"><h4>Rechts</h4><p>${lorem}</p></columns></row></container>`,
  three: `<container><row><columns large="4"><p>Eins</p></columns><columns large="4"><p>Zwei</p></columns><columns large="4"><p>Drei</p></columns></row></container>`,
  menu: `<container><row><columns><menu><item href="https://example.test/a">Start</item><item href="https://example.test/b">Blog</item><item href="https://example.test/c">Kontakt</item></menu></columns></row></container>`,
  spacer: `<container><spacer size="16"></spacer><row><columns><p>Nach dem Abstand</p></columns></row><spacer size="32"></spacer><row><columns><p>Ende</p></columns></row></container>`,
  callout: `<container><row><columns><callout class="primary"><p>Wichtige Mitteilung: ${lorem}</p></callout></columns></row></container>`,
  centered: `<container><row><columns><center><img src="https://example.test/logo.png" width="200" height="50" alt="Logo"></center>
    <center><button href="https://example.test/x">Zentriert</button></center></columns></row></container>`,
  list: `<container><row><columns><h3>Neuigkeiten</h3><ul><li>Erster Punkt</li><li>Zweiter Punkt</li></ul><ol><li>Schritt</li><li>Noch ein Schritt</li></ol><p>Schluss</p></columns></row></container>`,
  hr: `<container><row><columns><p>Über der Linie</p><hr><p>Unter der Linie</p></columns></row></container>`,
  wrapper: `<wrapper class="header" bgcolor="#8a8a8a"><container><row><columns><h2 class="text-center">Kopf</h2></columns></row></container></wrapper><container><row><columns><p>${lorem}</p></columns></row></container>`,
  image: `<container><row><columns><img src="https://example.test/hero.jpg" alt="Hero" width="580" height="300"><p>${lorem}</p></columns></row></container>`,
  blockGrid: `<container><block-grid up="3"><td>Eins</td><td>Zwei</td><td>Drei</td></block-grid></container>`,
};
for (const [name, src] of Object.entries(inkySources)) {
  const compiled = new Inky({}).releaseTheKraken(cheerio.load(inkyWrap(src)));
  add(`inky-${name}`, juice(compiled, { applyWidthAttributes: true, preserveMediaQueries: true }));
}

// ---- hand-made, one cause each ------------------------------------------------------------
const page = (body, style = '', head = '') =>
  `<!doctype html><html><head><meta charset="utf-8"><style>body{font-family:sans-serif}${style}</style>${head}</head><body>${body}</body></html>`;
const hand = {
  'preheader-display-none': page(`<div style="display:none">Versteckter Vorschautext</div><p>${lorem}</p>`),
  'preheader-max-height': page(`<div style="display:none;font-size:1px;color:#fff;line-height:1px;max-height:0;max-width:0;opacity:0;overflow:hidden;mso-hide:all">Vorschau</div><h1>Titel</h1><p>${lorem}</p>`),
  'preheader-class': page(`<span class="pre">Vorschau per Klasse</span><p>${lorem}</p>`, '.pre{display:none!important;visibility:hidden;mso-hide:all;max-height:0;overflow:hidden}'),
  'hidden-table': page(`<table style="display:none"><tr><td>Weg</td></tr></table><p>Sichtbar</p><div hidden>Auch weg</div><p>Ende</p>`),
  'margins-headings': page(`<h1>Überschrift</h1><p>${lorem}</p><h2>Zweite</h2><p>${lorem}</p><h3>Dritte</h3><p>Kurz.</p>`),
  'margins-lists': page(`<p>Vor der Liste</p><ul><li>Eins</li><li>Zwei</li><li>Drei</li></ul><ol><li>Erstens</li><li>Zweitens</li></ol><p>Nach der Liste</p>`),
  'margins-collapse': page(`<div style="margin:20px 0"><p style="margin:30px 0">Innen</p></div><p style="margin-top:10px">Danach</p><div style="margin-bottom:40px">A</div><div style="margin-top:15px">B</div>`),
  'margins-inline-style': page(`<p style="margin:0 0 12px">Eins</p><p style="margin:0 0 12px">Zwei</p><h2 style="margin:24px 0 8px">Kopf</h2><p style="margin:0">Drei</p>`),
  'button-table-center': page(`<table width="100%"><tr><td align="center"><table border="0" cellpadding="0" cellspacing="0"><tr><td bgcolor="#e85034" style="border-radius:4px"><a href="https://example.test" style="display:inline-block;padding:12px 24px;color:#fff;text-decoration:none">Jetzt kaufen</a></td></tr></table></td></tr></table>`),
  'button-table-align': page(`<p>Davor</p><table align="center" cellpadding="0" cellspacing="0"><tr><td style="background:#333;padding:10px 20px"><a href="https://example.test" style="color:#fff">Anmelden</a></td></tr></table><p>Danach</p>`),
  'button-margin-auto': page(`<table style="margin:0 auto" cellpadding="0" cellspacing="0"><tr><td style="background:#0a7;border-radius:3px"><a href="#" style="display:block;padding:14px 28px;color:#fff">Bestätigen</a></td></tr></table>`),
  'image-attributes': page(`<p>Bilder ohne Daten:</p><img src="https://example.test/a.png" width="120" height="60" alt="A"><p>Mitte</p><img src="https://example.test/b.png" style="width:300px;height:100px;display:block" alt="B"><p>Ende</p>`),
  'image-max-width': page(`<div style="max-width:600px;margin:0 auto"><img src="https://example.test/c.png" width="600" height="200" style="display:block;width:100%;max-width:600px;height:auto" alt="C"></div>`),
  'image-in-table': page(`<table width="600" align="center" cellpadding="0" cellspacing="0"><tr><td><img src="https://example.test/d.png" width="600" height="250" style="display:block" alt="D"></td></tr><tr><td style="padding:20px">Text unter dem Bild</td></tr></table>`),
  'container-max-width': page(`<div style="max-width:600px;margin:0 auto;background:#fff"><h1>Zentriert</h1><p>${lorem}</p></div>`, 'body{background:#eee;margin:0}'),
  'container-width-auto': page(`<div style="width:500px;margin:0 auto;padding:20px;border:1px solid #ccc"><p>${lorem}</p></div>`),
  'media-narrow': page(`<div class="wrap"><div class="col">Spalte eins</div><div class="col">Spalte zwei</div></div>`,
    '.wrap{max-width:900px;margin:0 auto}.col{width:50%;float:left}@media (max-width:700px){.col{width:100%!important;float:none!important}}'),
  'media-hide-mobile': page(`<p class="desk">Nur breit</p><p class="mob">Nur schmal</p>`, '.mob{display:none}@media screen and (max-width:700px){.desk{display:none!important}.mob{display:block!important}}'),
  'media-padding': page(`<div class="box"><p>${lorem}</p></div>`, '.box{padding:40px}@media only screen and (max-width:800px){.box{padding:10px!important}}'),
  'fluid-table': page(`<table role="presentation" width="100%" style="max-width:600px" align="center" cellpadding="0" cellspacing="0"><tr><td style="padding:20px;background:#fafafa"><h1 style="margin:0 0 10px">Hybrid</h1><p style="margin:0">${lorem}</p></td></tr></table>`),
  'blockquote-pre': page(`<blockquote>Ein Zitat über zwei Zeilen, das etwas länger ist als eine einzelne Zeile im Fenster.</blockquote><pre>code  mit   Abstand</pre><hr><p>Ende</p>`),
};
for (const [name, html] of Object.entries(hand)) add(`hand-${name}`, html);

for (const [name, html] of docs) writeFileSync(join(out, name + '.html'), html);
process.stdout.write(`${docs.length} documents written to ${out}\n`);
