// Lays out whole documents in headless Chromium at 1000 px for the layout walk checks.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<!doctype html>..."} per line, elements numbered by a data-k attribute. Output per
// line: {"boxes": [k...] of the numbered elements that generate a box, "cells": {k: [column, row]}
// of every td/th from its border box in its table (10 px columns and rows), "body": [left, width]
// of the body's content box}. Lines are answered as they come, so one browser serves a whole test
// program: a line "{}" ends a case's documents, is answered "{}", and the next document gets a
// fresh page.
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

// The sandbox needs user namespaces a root container lacks; the pages are the tests' own fixtures.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
let page = null;
try {
  for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
    if (line.trim() === '') continue;
    const { html } = JSON.parse(line);
    if (html === undefined) {
      if (page) await page.close();
      page = null;
      process.stdout.write('{}\n');
      continue;
    }
    if (!page) {
      page = await browser.newPage();
      await page.setViewport({ width: 1000, height: 800 });
    }
    await page.setContent(html);
    const answer = await page.evaluate(() => {
      const boxes = [...document.querySelectorAll('[data-k]')]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => e.getAttribute('data-k'));
      const cells = {};
      for (const c of document.querySelectorAll('td[data-k],th[data-k]')) {
        const t = c.closest('table').getBoundingClientRect();
        const r = c.getBoundingClientRect();
        cells[c.getAttribute('data-k')] = [Math.round((r.left - t.left) / 10), Math.round((r.top - t.top) / 10)];
      }
      const b = document.body;
      const s = getComputedStyle(b);
      const r = b.getBoundingClientRect();
      const px = (v) => parseFloat(v) || 0;
      const left = r.left + px(s.borderLeftWidth) + px(s.paddingLeft);
      const width = r.width - px(s.borderLeftWidth) - px(s.paddingLeft) - px(s.paddingRight) - px(s.borderRightWidth);
      return { boxes, cells, body: [left, width] };
    });
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
} finally {
  await browser.close();
}
