// From opening a product's keywords to the table drawn, and scrolling its 5,000 rows, in
// headless Chromium against the bridge over a real engine whose answers hold 90 days of
// ranks for each keyword, recorded by the engine's own writer.
import { expect, it } from 'vitest';
import { startBridge } from '../tests/browser/bridge';
import { launch } from '../tests/browser/harness';
import { fling, frameLine, pct } from './frames';

it('opens and scrolls 5,000 keywords', async () => {
  const making = performance.now();
  const bridge = await startBridge({ make: { keywords: 5000, days: 90 } });
  const made = performance.now() - making;
  const browser = await launch();
  try {
    const library = await bridge.call<{ products: { id: number; name: string }[] }>('library');
    const product = library.products.find((p) => p.name === 'Sleep Well')!;
    await bridge.call('settings.set', { onboarded: true });
    const table = await bridge.call<{ rows: { rank: { state: string } }[] }>('keywords', {
      product: product.id,
      country: 'us',
      platform: 'iphone',
    });
    const ranked = table.rows.filter((r) => r.rank.state === 'ranked').length;
    expect(ranked).toBeGreaterThan(4000);
    const lines = [
      `Keywords tab over 5,000 tracked keywords with 90 days of answers (${ranked} ranked; made in ${(made / 1000).toFixed(0)} s), bridge over a real engine, viewport 1280 × 800`,
    ];

    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${bridge.url}overview`);
    await page.locator('.d-frame h1').waitFor();
    // Opened from inside the page, as a click in the sidebar does; the engine's answer counts.
    const opens: number[] = [];
    let firstAnswer = { sent: 0, read: 0 };
    for (let run = 0; run < 8; run++) {
      await page.evaluate(() => window.history.pushState({}, '', '/overview'));
      await page.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate')));
      await page.locator('.d-frame h1', { hasText: 'Overview' }).waitFor();
      const { ms, answer } = await page.evaluate(
        (id) =>
          new Promise<{ ms: number; answer: { sent: number; read: number } }>((done) => {
            performance.clearResourceTimings();
            const start = performance.now();
            window.history.pushState({}, '', `/app/${id}/keywords`);
            window.dispatchEvent(new PopStateEvent('popstate'));
            const look = () => {
              if (!document.querySelector('.a-vtable-row')) return requestAnimationFrame(look);
              const ms = performance.now() - start;
              // The table's answer is the largest of the requests sent meanwhile.
              const calls = (performance.getEntriesByType('resource') as PerformanceResourceTiming[])
                .filter((e) => e.name.endsWith('/engine/call'))
                .sort((a, b) => b.encodedBodySize - a.encodedBodySize);
              const e = calls[0];
              done({ ms, answer: e ? { sent: e.startTime - start, read: e.responseEnd - start } : { sent: 0, read: 0 } });
            };
            requestAnimationFrame(look);
          }),
        product.id,
      );
      opens.push(ms);
      if (run === 0) firstAnswer = answer;
    }
    const warm = opens.slice(1).sort((a, b) => a - b);
    lines.push(
      `  open to table drawn: first ${opens[0].toFixed(0)} ms, then median ${pct(warm, 0.5).toFixed(0)} ms, max ${warm.at(-1)!.toFixed(0)} ms (aim under 300 ms)`,
      `    first open: the answer asked at ${firstAnswer.sent.toFixed(0)} ms and read at ${firstAnswer.read.toFixed(0)} ms (the engine's share ${(firstAnswer.read - firstAnswer.sent).toFixed(0)} ms), the page's own ${(opens[0] - firstAnswer.read + firstAnswer.sent).toFixed(0)} ms`,
    );
    // With nothing in the page's cache, so that the engine's answer is always waited for.
    const fresh: number[] = [];
    for (let run = 0; run < 5; run++) {
      await page.goto(`${bridge.url}overview`);
      await page.locator('.d-frame h1', { hasText: 'Overview' }).waitFor();
      fresh.push(
        await page.evaluate(
          (id) =>
            new Promise<number>((done) => {
              const start = performance.now();
              window.history.pushState({}, '', `/app/${id}/keywords`);
              window.dispatchEvent(new PopStateEvent('popstate'));
              const look = () =>
                document.querySelector('.a-vtable-row') ? done(performance.now() - start) : requestAnimationFrame(look);
              requestAnimationFrame(look);
            }),
          product.id,
        ),
      );
    }
    const answers: number[] = [];
    for (let run = 0; run < 5; run++) {
      const t = performance.now();
      await bridge.call('keywords', { product: product.id, country: 'us', platform: 'iphone' });
      answers.push(performance.now() - t);
    }
    fresh.sort((a, b) => a - b);
    answers.sort((a, b) => a - b);
    lines.push(
      `  open with an empty page cache: median ${pct(fresh, 0.5).toFixed(0)} ms, max ${fresh.at(-1)!.toFixed(0)} ms; the engine's answer alone: median ${pct(answers, 0.5).toFixed(0)} ms`,
    );

    for (const [name, rowsPerFrame] of [['fling', 10], ['steady', 3]] as const) {
      for (let run = 0; run < 3; run++) {
        const frames = await fling(page, rowsPerFrame * 45, 1500);
        lines.push(`  ${name} (${rowsPerFrame} rows a frame), run ${run + 1}, ${frameLine(frames)}`);
        expect(frames.length).toBeGreaterThan(100);
      }
    }
    console.log(lines.join('\n'));
  } finally {
    await browser.close();
    await bridge.stop();
  }
}, 1_800_000);
