// The competitors tab, a comparison sheet and the competitor page in Chromium against the
// bridge over a real engine, with checked keywords recorded by the engine's own writer.
import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: { id: number; rivals: { id: number; name: string }[] };

async function open(path: string, width = 1440) {
  const page = await browser.newPage({ viewport: { width, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls: { method: string; args: Record<string, unknown> }[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/engine/call')) calls.push(JSON.parse(r.postData() ?? '{}'));
  });
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, calls };
}

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge({ make: { keywords: 40, days: 3, reviews: 600 } });
  await bridge.call('settings.set', { onboarded: true });
  const library = await bridge.call<{ products: (typeof product & { name: string })[] }>('library');
  product = library.products.find((p) => p.name === 'Sleep Well')!;
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the competitors over the bridge', () => {
  it('sets the keyword ranks side by side and counts where the product is ahead', async () => {
    const { page, errors, calls } = await open(`app/${product.id}/competitors?tab=ranks`);
    const table = page.locator('table.d-sheet');
    await table.waitFor();
    await page.getByText(/keywords\. A bold number is the best place/).waitFor();
    const shared = calls.filter((c) => c.method === 'shared');
    expect(shared).toHaveLength(2);
    expect(shared[0].args).toMatchObject({ country: 'us', platform: 'iphone' });
    expect(await page.getByText(/^You ahead on \d+$/).count()).toBe(2);
    await shoot(page, 'competitors-tab');

    await page.getByRole('tab', { name: 'Across countries' }).click();
    await page.getByText(/keyword and country pairs you track/).waitFor();
    expect(calls.filter((c) => c.method === 'shared').at(-1)?.args.country).toBeNull();

    await page.getByRole('tab', { name: 'Numbers' }).click();
    await page.getByRole('rowheader', { name: 'Releases we saw' }).waitFor();
    await shoot(page, 'competitors-numbers');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a competitor page with both ranks, its keywords and its reviews', async () => {
    const rival = product.rivals[0];
    const { page, errors } = await open(`app/${product.id}/rival/${rival.id}`);
    await page.getByRole('heading', { name: rival.name }).waitFor();
    await page.getByText(`Competitor of Sleep Well`).waitFor();
    await page.getByText(/^Sleep Well is ahead on \d+, .+ on \d+$/).waitFor();
    // Wide: the outside links are buttons.
    expect(await page.getByRole('button', { name: /^Its Meta ads in/ }).count()).toBe(1);
    await shoot(page, 'competitor-page');

    await page.getByRole('tab', { name: 'Reviews' }).click();
    await page.getByText('300 reviews').waitFor();
    expect(page.url()).toContain('?tab=reviews');
    await page.getByRole('tab', { name: 'Keywords' }).click();
    await page.getByRole('tab', { name: /Where it shows up/ }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('puts the outside links in the More menu below 1280 px', async () => {
    const rival = product.rivals[0];
    const { page } = await open(`app/${product.id}/rival/${rival.id}`, 1279);
    await page.getByText('Competitor of Sleep Well').waitFor();
    expect(await page.getByRole('button', { name: /^Its Meta ads in/ }).count()).toBe(0);
    await page.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: /^Its Meta ads in/ }).waitFor();
    await page.getByRole('menuitem', { name: 'Remove competitor' }).waitFor();
    await page.close();
  });
});
