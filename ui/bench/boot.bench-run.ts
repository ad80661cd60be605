// From navigation to the first screen drawn, against the HTTP bridge over a real engine
// whose library holds 5,000 keywords, and the size of the page script with brotli.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { expect, it } from 'vitest';
import { startBridge } from '../tests/browser/bridge';
import { launch } from '../tests/browser/harness';
import { pct } from './frames';

const dist = resolve(fileURLToPath(new URL('../dist/assets', import.meta.url)));

it('draws the first screen over 5,000 keywords', async () => {
  const bridge = await startBridge();
  const browser = await launch();
  try {
    for (let p = 0; p < 5; p++) {
      const product = await bridge.call<{ id: number }>('product.add', { name: `App ${p}`, countries: ['us', 'gb'] });
      const words = Array.from({ length: 1000 }, (_, i) => `keyword ${p} ${i}`).join('\n');
      await bridge.call('keywords.add', { product: product.id, text: words, countries: ['us', 'gb'] });
    }
    await bridge.call('settings.set', { onboarded: true });
    const library = await bridge.call<{ products: { keywords: number }[] }>('library');
    const tracked = library.products.reduce((n, p) => n + p.keywords, 0);

    const times: number[] = [];
    for (let run = 0; run < 12; run++) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      await page.goto(`${bridge.url}overview`, { waitUntil: 'commit' });
      const drawn = await page.waitForFunction(
        () => (document.querySelector('.d-frame h1') ? performance.now() : null),
        null,
        { polling: 'raf' },
      );
      times.push((await drawn.jsonValue()) as number);
      await page.close();
    }
    // The first run fills the browser's caches; the rest are what a reload costs.
    const warm = times.slice(1).sort((a, b) => a - b);
    const name = readdirSync(dist).find((f) => /^index-.*\.js$/.test(f))!;
    const plain = readFileSync(join(dist, name));
    const packed = brotliCompressSync(plain, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    console.log(
      [
        `Navigation to the first screen drawn, bridge over a library of ${tracked} keywords in 5 products (2 countries each)`,
        `  first load ${times[0].toFixed(0)} ms; then median ${pct(warm, 0.5).toFixed(0)} ms, p90 ${pct(warm, 0.9).toFixed(0)} ms, max ${warm.at(-1)!.toFixed(0)} ms (${warm.length} loads)`,
        `Page script ${name}: ${(plain.length / 1024).toFixed(0)} KiB, brotli ${(packed.length / 1024).toFixed(0)} KiB`,
      ].join('\n'),
    );
    expect(times).toHaveLength(12);
  } finally {
    await browser.close();
    await bridge.stop();
  }
});
