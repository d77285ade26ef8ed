// Lays out whole documents in headless Chromium at 1000 px for the layout walk checks.
// Arguments: the npm tree holding puppeteer-core, the browser. Input: one JSON object
// {"html": "<!doctype html>..."} per line, elements numbered by a data-k attribute. Output per
// line: {"boxes": [k...] of the numbered elements that generate a box, "cells": {k: [column, row]}
// of every td/th from its border box in its table (10 px columns and rows), "body": [left, width]
// of the body's content box}.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [nodeDir, browserPath] = process.argv.slice(2);
const require = createRequire(resolve(nodeDir) + '/');
const puppeteer = require('puppeteer-core');

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
// The sandbox needs user namespaces a root container lacks; the pages are the tests' own fixtures.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch({ executablePath: browserPath, headless: 'shell', args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  for (const line of lines) {
    const { html } = JSON.parse(line);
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
