// Headless Chromium for the flow, stacking and intrinsic-width peers of the scene. Arguments: the
// npm tree holding puppeteer-core, the browser. Input: one JSON object per line, each answered by
// one line (one browser serves the test program: see tests/common/browser_session.mjs):
//   {"html": "...", "tops": ["#a", "#b"]}        -> the elements' bounding-client tops;
//   {"html": "...", "point": [x, y]}             -> the id of document.elementFromPoint(x, y);
//   {"html": "...", "widths": "#id"}             -> "min max": the element's width with width set to
//                                                   min-content, then to max-content.
import { serveBrowserSession } from '../../common/browser_session.mjs';

await serveBrowserSession({
  setUp: (page) => page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 }),
  answer: async (page, job) => {
    await page.setContent('<!doctype html><html><head><style>html,body{margin:0;padding:0}</style></head><body>' +
      job.html + '</body></html>');
    if (job.tops) {
      return page.evaluate((sels) => sels.map((s) => document.querySelector(s).getBoundingClientRect().top)
        .join(' '), job.tops);
    }
    if (job.point) {
      return page.evaluate((p) => { const e = document.elementFromPoint(p[0], p[1]); return e && e.id ? e.id : '-'; },
        job.point);
    }
    return page.evaluate((sel) => {
      const e = document.querySelector(sel);
      e.style.width = 'min-content';
      const min = e.getBoundingClientRect().width;
      e.style.width = 'max-content';
      return min + ' ' + e.getBoundingClientRect().width;
    }, job.widths);
  },
});
