// The reviews tab and the review topics in Chromium against the bridge over a real engine,
// with 100,000 reviews stored by the engine's review writer.
import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot, watchCalls } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: { id: number; ios: { id: number } };

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls = watchCalls(page);
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, calls };
}

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge({ make: { keywords: 0, days: 0, reviews: 100_000 } });
  await bridge.call('settings.set', { onboarded: true });
  const library = await bridge.call<{ products: (typeof product & { name: string })[] }>('library');
  product = library.products.find((p) => p.name === 'Sleep Well')!;
}, 300_000);
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the reviews tab over the bridge', () => {
  it('lists and filters 100,000 reviews through the engine', async () => {
    const { page, errors, calls } = await open(`app/${product.id}/reviews`);
    await page.getByText('100,000 reviews').waitFor();
    await page.getByRole('heading', { name: '100,000 in all your countries' }).waitFor();
    expect(await page.locator('article.d-review').count()).toBe(40);

    await page.getByRole('button', { name: /^Stars:/ }).click();
    await page.getByRole('option', { name: '4 and 5 stars' }).click();
    await expect
      .poll(() => calls.filter((c) => c.method === 'app.reviews').at(-1)?.args.filter)
      .toMatchObject({ stars: [4, 5], sort: 'new', limit: 40 });
    const fives = await bridge.call<{ total: number }>('app.reviews', {
      app: product.ios.id,
      filter: { stars: [4, 5] },
    });
    await page.getByText(`${fives.total.toLocaleString('en-US')} reviews`, { exact: true }).waitFor();
    const stars = await page.locator('article.d-review .d-stars').evaluateAll((els) =>
      els.map((e) => e.querySelectorAll('svg').length && e.getAttribute('aria-label')),
    );
    expect(stars.every((s) => s === '4 of 5 stars' || s === '5 of 5 stars')).toBe(true);

    await page.getByRole('button', { name: /^Order:/ }).click();
    await page.getByRole('option', { name: 'Lowest first' }).click();
    await expect.poll(() => page.locator('article.d-review .d-stars').first().getAttribute('aria-label')).toBe('4 of 5 stars');

    await page.getByLabel('Word in a review').fill('battery');
    await expect.poll(() => calls.filter((c) => c.method === 'app.reviews').at(-1)?.args.filter).toMatchObject({ text: 'battery' });
    await page.locator('article.d-review mark', { hasText: /battery/i }).first().waitFor();

    await page.getByRole('button', { name: 'Show more' }).click();
    await expect.poll(() => page.locator('article.d-review').count()).toBe(100);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a review holding markup as text', async () => {
    const { page, errors } = await open(`app/${product.id}/reviews`);
    await page.getByLabel('Word in a review').fill('onerror');
    const card = page.locator('article.d-review', { hasText: 'onerror' });
    await card.waitFor();
    expect(await card.locator('.d-review-body *:not(mark)').count()).toBe(0);
    expect(await card.locator('.d-review-body').textContent()).toContain('<b>Bold</b> <img src=x');
    expect(await page.title()).not.toBe('hacked');
    await page.getByLabel('Word in a review').fill('');
    await page.getByText('100,000 reviews').waitFor();
    await shoot(page, 'reviews-tab');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('compares review topics with the competitors and opens the reviews behind a number', async () => {
    const { page, errors, calls } = await open(`app/${product.id}/reviews?whose=rivals`);
    await page.getByRole('columnheader', { name: 'What people complain about' }).waitFor();
    const sent = calls.find((c) => c.method === 'topics')!.args;
    expect(sent.filter).toEqual({ stars: [1, 2], lang: 'en', newest: 1000, country: null });
    expect((sent.apps as number[]).length).toBe(3);
    await shoot(page, 'reviews-topics');
    const cell = page.locator('.d-topic-cell:not(:disabled)').first();
    await cell.click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('article.d-review').first().waitFor();
    await dialog.getByRole('button', { name: /^Ask your AI about these/ }).click();
    expect(await page.getByRole('menuitem', { name: 'Claude' }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.close();
  });
});
