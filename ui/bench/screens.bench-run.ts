// The first open of every screen, in headless Chromium against the bridge over a real engine
// whose product holds 200 keywords with 30 days of ranks and 2,000 reviews: each open is the
// screen's first in a page that started on the overview a moment before (as a person clicks
// after a look at it), timed from the click's navigation to the screen drawn with its data.
import { expect, it } from 'vitest';
import { startBridge } from '../tests/browser/bridge';
import { launch } from '../tests/browser/harness';
import { pct } from './frames';

it('opens every screen for the first time', async () => {
  // QUORVIX_BENCH_PAGE names another built page to time, for a before and after.
  const bridge = await startBridge({ make: { keywords: 200, days: 30, reviews: 2000 }, page: process.env.QUORVIX_BENCH_PAGE });
  const browser = await launch();
  try {
    await bridge.call('settings.set', { onboarded: true });
    const library = await bridge.call<{ products: { id: number; name: string }[] }>('library');
    const id = library.products.find((p) => p.name === 'Sleep Well')!.id;
    const table = await bridge.call<{ rows: { queryId: number }[] }>('keywords', { product: id, country: 'us', platform: 'iphone' });
    const query = table.rows[0].queryId;
    // path, and what stands in the screen once it is drawn with its data
    const screens: [string, string][] = [
      ['/research?q=sleep%20sounds', '.d-research-table tbody tr'],
      ['/charts', '.d-frame h1'],
      ['/ideas', '.d-frame h1'],
      ['/alerts', '.d-frame h1'],
      [`/app/${id}/keyword/${query}`, '.d-history .a-linechart'],
      [`/app/${id}/summary`, '.d-summary'],
      [`/app/${id}/keywords`, '.a-vtable-row'],
      [`/app/${id}/reviews`, 'article.d-review'],
      [`/app/${id}/ratings`, '.d-ratings'],
      [`/app/${id}/charts`, '.d-frame h1'],
      [`/app/${id}/competitors`, '.d-frame h1'],
      ['/settings/general', '.d-frame h1'],
      ['/support', '.d-frame h1'],
    ];
    const lines = ['First open of each screen (3 fresh pages each, the page 1.5 s after the overview was drawn), viewport 1280 × 800'];
    for (const [path, ready] of screens) {
      const opens: number[] = [];
      for (let run = 0; run < 3; run++) {
        const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
        await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
        await page.goto(`${bridge.url}overview`);
        await page.locator('.d-frame h1', { hasText: 'Overview' }).waitFor();
        await page.waitForTimeout(1500);
        opens.push(
          await page.evaluate(
            ([to, sel]) =>
              new Promise<number>((done) => {
                const start = performance.now();
                window.history.pushState({}, '', to);
                window.dispatchEvent(new PopStateEvent('popstate'));
                const look = () => {
                  if (performance.now() - start > 8000) return done(-1);
                  const h1 = document.querySelector('.d-frame h1');
                  const drawn = h1 && h1.textContent !== 'Overview' && document.querySelector(sel) && !document.querySelector('.d-layout .d-wait');
                  if (drawn) done(performance.now() - start);
                  else requestAnimationFrame(look);
                };
                requestAnimationFrame(look);
              }),
            [path, ready] as const,
          ),
        );
        await page.close();
      }
      opens.sort((a, b) => a - b);
      const shown = path.replace(`/${id}/`, '/ID/').replace(`/${query}`, '/Q');
      if (opens[0] < 0) {
        lines.push(`  ${shown}: not drawn within 8 s`);
        continue;
      }
      lines.push(`  ${shown}: median ${pct(opens, 0.5).toFixed(0)} ms, max ${opens.at(-1)!.toFixed(0)} ms`);
      expect(opens).toHaveLength(3);
    }
    console.log(lines.join('\n'));
  } finally {
    await browser.close();
    await bridge.stop();
  }
}, 1_800_000);
