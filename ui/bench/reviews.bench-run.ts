// The reviews tab over 100,000 reviews of one app, stored by the engine's review writer: from
// opening the tab to the list drawn, and from a stars filter change to the new list drawn, in
// headless Chromium against the bridge over a real engine (its answers included).
import { expect, it } from 'vitest';
import { startBridge } from '../tests/browser/bridge';
import { launch } from '../tests/browser/harness';
import { pct } from './frames';

it('opens and filters 100,000 reviews', async () => {
  const making = performance.now();
  const bridge = await startBridge({ make: { keywords: 0, days: 0, reviews: 100_000 } });
  const made = performance.now() - making;
  const browser = await launch();
  try {
    await bridge.call('settings.set', { onboarded: true });
    const library = await bridge.call<{ products: { id: number; name: string }[] }>('library');
    const product = library.products.find((p) => p.name === 'Sleep Well')!;
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${bridge.url}overview`);
    await page.locator('.d-frame h1').waitFor();
    const lines = [
      `Reviews tab over 100,000 reviews (made in ${(made / 1000).toFixed(0)} s), bridge over a real engine, viewport 1280 × 800`,
    ];

    // With an empty page cache each time, so that the engine's answer is always waited for.
    const opens: number[] = [];
    for (let run = 0; run < 6; run++) {
      await page.goto(`${bridge.url}overview`);
      await page.locator('.d-frame h1', { hasText: 'Overview' }).waitFor();
      opens.push(
        await page.evaluate(
          (id) =>
            new Promise<number>((done) => {
              const start = performance.now();
              window.history.pushState({}, '', `/app/${id}/reviews`);
              window.dispatchEvent(new PopStateEvent('popstate'));
              const look = () =>
                document.querySelector('article.d-review') ? done(performance.now() - start) : requestAnimationFrame(look);
              requestAnimationFrame(look);
            }),
          product.id,
        ),
      );
    }
    opens.sort((a, b) => a - b);
    lines.push(`  open to list drawn: median ${pct(opens, 0.5).toFixed(0)} ms, max ${opens.at(-1)!.toFixed(0)} ms (aim under 200 ms)`);

    // Each change is to a filter not asked before, so no cached answer is drawn.
    const changes: number[] = [];
    const parts: { before: number; answer: number; after: number }[] = [];
    const choices = ['1 star', '5 stars', '3 stars', '1 and 2 stars', '4 and 5 stars', '1 to 5 stars'];
    for (const [i, choice] of choices.entries()) {
      const order = ['Lowest first', 'Highest first', 'Newest first'][i % 3];
      const answered = page.waitForResponse(
        (r) => r.url().endsWith('/engine/call') && (r.request().postData() ?? '').includes('"app.reviews"'),
      );
      await page.getByRole('button', { name: /^Order:/ }).click();
      await page.getByRole('option', { name: order }).click();
      await answered;
      await page.waitForTimeout(50);
      await page.getByRole('button', { name: /^Stars:/ }).click();
      const change = await page.evaluate(
          (label) =>
            new Promise<{ total: number; before: number; answer: number; after: number }>((done) => {
              const before = document.querySelector('.d-reviews-total')?.textContent;
              const first = document.querySelector('article.d-review');
              const option = [...document.querySelectorAll<HTMLElement>('[role="option"]')].find(
                (o) => o.textContent?.trim() === label,
              )!;
              const start = performance.now();
              option.click();
              const look = () => {
                const now = document.querySelector('article.d-review');
                const total = document.querySelector('.d-reviews-total')?.textContent;
                if (now && (now !== first || total !== before)) {
                  const end = performance.now();
                  // The engine's answer as the page waited for it: the longest call since the click.
                  const calls = performance
                    .getEntriesByType('resource')
                    .map((e) => e as PerformanceResourceTiming)
                    .filter((e) => e.name.endsWith('/engine/call') && e.startTime >= start)
                    .sort((a, b) => b.duration - a.duration);
                  const call = calls[0];
                  done({
                    total: end - start,
                    before: call ? call.startTime - start : 0,
                    answer: call ? call.duration : 0,
                    after: call ? end - call.responseEnd : 0,
                  });
                } else requestAnimationFrame(look);
              };
              requestAnimationFrame(look);
            }),
          choice,
        );
      changes.push(change.total);
      parts.push(change);
    }
    changes.sort((a, b) => a - b);
    lines.push(
      `  stars filter change to list drawn: median ${pct(changes, 0.5).toFixed(0)} ms, max ${changes.at(-1)!.toFixed(0)} ms (aim under 200 ms)`,
    );
    const share = (key: 'before' | 'answer' | 'after') => pct(parts.map((c) => c[key]).sort((a, b) => a - b), 0.5).toFixed(0);
    lines.push(
      `    of which: click to request sent ${share('before')} ms, the engine's answer over HTTP ${share('answer')} ms, answer to list drawn ${share('after')} ms (medians)`,
    );

    const answers: number[] = [];
    for (let run = 0; run < 5; run++) {
      const t = performance.now();
      await bridge.call('app.reviews', { app: (library.products[0] as unknown as { ios: { id: number } }).ios.id, filter: { stars: [run + 1], limit: 40 } });
      answers.push(performance.now() - t);
    }
    answers.sort((a, b) => a - b);
    lines.push(`  the engine's answer alone (one star value, 40 rows): median ${pct(answers, 0.5).toFixed(0)} ms`);
    expect(opens.length).toBe(6);
    console.log(lines.join('\n'));
  } finally {
    await browser.close();
    await bridge.stop();
  }
}, 1_800_000);
