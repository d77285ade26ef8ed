// Answers the loader suite's peer questions with npm packages: tough-cookie (cookie storage and
// Cookie headers), data-urls (data: URL bytes and types), http-cache-semantics (storability and
// lifetimes) and content-disposition (file names). Reads one JSON object on stdin, writes one.
// Argument: the folder whose node_modules holds the packages.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(process.argv[2] + '/node_modules/');
const { CookieJar } = require('tough-cookie');
const parseDataURL = require('data-urls');
const CachePolicy = require('http-cache-semantics');
const contentDisposition = require('content-disposition');

const input = JSON.parse(readFileSync(0, 'utf8'));
const out = { cookies: [], dataUrls: [], dispositions: [], caches: [] };

for (const script of input.cookies ?? []) {
  const jar = new CookieJar();
  for (const s of script.sets) jar.setCookieSync(s.line, s.url, { ignoreError: true });
  const headers = script.asks.map((u) => jar.getCookieStringSync(u));
  const stored = jar.serializeSync().cookies.map((c) => ({
    name: c.key, value: c.value, domain: c.domain, path: c.path, hostOnly: !!c.hostOnly,
    secure: !!c.secure, httpOnly: !!c.httpOnly,
  }));
  out.cookies.push({ headers, stored });
}

for (const url of input.dataUrls ?? []) {
  const r = parseDataURL(url);
  out.dataUrls.push(r ? { ok: true, hex: Buffer.from(r.body).toString('hex'), essence: r.mimeType.essence } : { ok: false });
}

for (const header of input.dispositions ?? []) {
  try {
    const name = contentDisposition.parse(header).parameters.filename;
    out.dispositions.push(name === undefined ? { ok: false } : { ok: true, name });
  } catch {
    out.dispositions.push({ ok: false });
  }
}

for (const c of input.caches ?? []) {
  const now = Date.now();
  const policy = new CachePolicy({ method: 'GET', url: '/x', headers: {} }, { status: c.status, headers: c.headers });
  out.caches.push({ storable: policy.storable(), ttl: policy.timeToLive(), now });
}

process.stdout.write(JSON.stringify(out));
