// Scrolls the VirtualTable through 5,000 keyword rows in headless Chromium and reports the
// frame times, and the size of the page script compressed with brotli.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { expect, it } from 'vitest';
import { galleryDir, launch, serve } from '../tests/browser/harness';
import { fling, frameLine } from './frames';

const dist = resolve(fileURLToPath(new URL('../dist/assets', import.meta.url)));

function scriptSizes() {
  const name = readdirSync(dist).find((f) => /^index-.*\.js$/.test(f));
  if (!name) throw new Error('build the page first');
  const plain = readFileSync(join(dist, name));
  const packed = brotliCompressSync(plain, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: plain.length },
  });
  return { name, plain: plain.length, brotli: packed.length };
}

it('scrolls 5,000 rows', async () => {
  const [browser, site] = await Promise.all([launch(), serve(galleryDir)]);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${site.url}?rows=5000#table`);
    await page.locator('.a-vtable-row').first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
      return { script: m.ScriptDuration, layout: m.LayoutDuration, style: m.RecalcStyleDuration };
    };
    const size = scriptSizes();
    const lines = [`VirtualTable scroll through 5,000 rows (45 px each), viewport 1280 × 800`];
    // A fast fling (ten rows a frame) and a steady scroll (three rows a frame), top to bottom,
    // three times each: the machine's other work moves single runs.
    for (const rowsPerFrame of [10, 3]) {
      for (let run = 0; run < 3; run++) {
        const before = await metric();
        const frames = await fling(page, rowsPerFrame * 45);
        const after = await metric();
        const perFrame = (k: 'script' | 'layout' | 'style') =>
          (((after[k] - before[k]) * 1000) / frames.length).toFixed(2);
        lines.push(
          `  ${rowsPerFrame} rows a frame, run ${run + 1}, ${frameLine(frames)}`,
          `    work per frame: script ${perFrame('script')} ms, style ${perFrame('style')} ms, layout ${perFrame('layout')} ms`,
        );
        expect(frames.length).toBeGreaterThan(100);
      }
    }
    lines.push(`page script ${size.name}: ${size.plain} bytes plain, ${size.brotli} bytes brotli`);
    console.log(lines.join('\n'));
  } finally {
    await browser.close();
    await site.close();
  }
});
