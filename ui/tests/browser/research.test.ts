// The research screen, the country comparison and the keyword page in Chromium, against the
// bridge over a real engine whose stores are played by the fake store.
import { mkdirSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot, watchCalls } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: number;

async function open(path: string, before?: (page: Page) => Promise<void>) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  page.setDefaultTimeout(10000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls = watchCalls(page);
  // The standing question after the first check would cover the screen.
  await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await before?.(page);
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, calls };
}

interface Detail {
  checkedAt: number | null;
  top: { rank: number; app: { id: number; name: string } }[];
}

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge();
  await bridge.call('settings.set', { onboarded: true, country: 'us' });
  product = (await bridge.call<{ id: number }>('product.add', { kind: 'unreleased', name: 'Habitry', countries: ['us', 'gb', 'de', 'jp'] })).id;
});
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the research screen over the bridge', () => {
  it('looks a keyword up in the fake store and shows its results and suggestions', async () => {
    const { page, errors, calls } = await open('research');
    const box = page.getByRole('searchbox', { name: 'Keyword' }).or(page.getByLabel('Keyword', { exact: true }));
    await page.getByText('How a missing number is written').waitFor();
    await box.fill('  Habit TRACKER ');
    await box.press('Enter');
    await expect.poll(() => new URL(page.url()).search).toBe('?q=habit+tracker');

    const results = page.locator('.d-research-table').first();
    await results.getByText('Lantern Works').first().waitFor();
    expect(await results.locator('tbody tr').count()).toBe(8);
    const research = calls.find((c) => c.method === 'research');
    expect(research?.args).toEqual({ text: 'habit tracker', country: 'us', platform: 'iphone' });

    const aside = page.getByRole('complementary', { name: 'Around this keyword' });
    await aside.getByRole('button', { name: 'habit tracker app' }).waitFor();
    await aside.getByRole('button', { name: 'best habit tracker' }).waitFor();
    // The keyword itself is not among its close words.
    expect(await aside.getByRole('button', { name: 'habit tracker', exact: true }).count()).toBe(0);
    await page.getByText(/^Checked today, \d\d:\d\d$/).waitFor();
    // The fake store answers as a working store does: no band says it can not be read.
    expect(await page.getByText('can not be read right now').count()).toBe(0);
    await shoot(page, 'research-results');

    // Hovering an app in the results shows its card.
    const first = results.locator('tbody tr').first().locator('.d-research-name');
    const name = (await first.textContent())!;
    await first.hover();
    const card = page.getByRole('dialog', { name: 'App' });
    await card.getByText(name, { exact: true }).waitFor();
    await card.getByRole('button', { name: 'Add as a competitor' }).waitFor();
    await shoot(page, 'research-app-card');
    await page.mouse.move(5, 5);
    await expect.poll(() => card.count()).toBe(0);

    // One product: "Track keyword" adds to it at once.
    await page.getByRole('button', { name: 'Track keyword' }).click();
    await page.getByText('“habit tracker” added').waitFor();
    const rows = await bridge.call<{ rows: { text: string }[] }>('keywords', { product, country: 'us', platform: 'iphone' });
    expect(rows.rows.map((r) => r.text)).toContain('habit tracker');

    // A close word opens its own research.
    await aside.getByRole('button', { name: 'best habit tracker' }).click();
    await expect.poll(() => new URL(page.url()).search).toBe('?q=best+habit+tracker');
    await results.getByText('Lantern Works').first().waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['3.0', '1e3', '"calm"'])('researches the address\'s %s as it was written', async (q) => {
    const { page, errors, calls } = await open(`research?q=${encodeURIComponent(q)}`);
    await expect.poll(() => calls.find((c) => c.method === 'research')?.args.text).toBe(q);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('asks the store for every compared country and stops asking once all are answered', async () => {
    const { page, errors, calls } = await open('research?q=sleep+sounds&tab=compare');
    const columns = ['United States', 'United Kingdom', 'Germany', 'Japan'];
    for (const name of columns) await page.getByRole('region', { name }).waitFor();
    const compares = () => calls.filter((c) => c.method === 'compare').length;
    // The searches were queued by the first answer; the page asks again every 3 s meanwhile.
    await expect.poll(() => page.locator('.d-compare-rank').count(), { timeout: 80000, interval: 500 }).toBe(4);
    expect(compares()).toBeGreaterThan(1);
    // Once no entry waits, the page asks no more: only the change of countries asks again.
    const settled = compares();
    expect(calls.find((c) => c.method === 'compare')?.args).toEqual({
      text: 'sleep sounds',
      countries: ['us', 'gb', 'de', 'jp'],
      platform: 'iphone',
    });
    await page.getByRole('heading', { name: 'Across 4 countries' }).waitFor();
    await page.getByRole('button', { name: 'Remove Japan' }).click();
    expect(await page.getByRole('region', { name: 'Japan' }).count()).toBe(0);
    await shoot(page, 'research-compare');
    await page.getByRole('heading', { name: 'Across 3 countries' }).waitFor();
    // The change of countries asks once; the engine's event of the last search may refresh once more.
    expect(compares()).toBeLessThanOrEqual(settled + 2);

    // An app in a column and in the strip shows its card on hover; the column's app sits near
    // the window's bottom, where the card opens above it and grows upwards as it fills in.
    const card = page.getByRole('dialog', { name: 'App' });
    const places: [string, ReturnType<Page['locator']>][] = [
      ['a column', page.getByRole('region', { name: 'Germany' }).locator('.d-top-app > span:last-child').nth(1)],
      ['the strip', page.getByRole('region', { name: 'Across the countries' }).locator('.d-across-name').first()],
    ];
    for (const [where, app] of places) {
      const name = (await app.textContent())!;
      await app.hover();
      await card.getByText(name, { exact: true }).waitFor();
      if (where === 'the strip') await shoot(page, 'research-compare-card');
      await page.mouse.move(5, 5);
      await expect.poll(() => card.count(), { message: where }).toBe(0);
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 100000);
});

describe('the keyword page over the bridge', () => {
  it('draws the compared app and makes a readable share picture', async () => {
    // Ranks are kept for the user's own apps and competitors: one of the store's apps becomes one.
    const found = await bridge.call<{ detail: Detail }>('research', { text: 'mood', country: 'us', platform: 'iphone' });
    const rival = found.detail.top[1].app;
    await bridge.call('rival.add', { product, app: rival.id });
    await bridge.call('keywords.add', { product, text: 'mood diary', countries: ['us'] });
    const table = await bridge.call<{ rows: { text: string; queryId: number }[] }>('keywords', {
      product,
      country: 'us',
      platform: 'iphone',
    });
    const query = table.rows.find((r) => r.text === 'mood diary')!.queryId;
    // The engine's own worker checks the new keyword against the fake store.
    await expect
      .poll(async () => (await bridge.call<Detail>('keyword.detail', { query, product })).checkedAt, { timeout: 60000 })
      .not.toBeNull();

    const { page, errors, calls } = await open(`app/${product}/keyword/${query}`);
    await page.getByRole('heading', { name: 'mood diary' }).waitFor();
    await page.getByText('Habitry, United States, iPhone').waitFor();
    // Without an App Store app nothing of its own is drawn yet.
    expect(await page.getByRole('button', { name: 'Share chart' }).isDisabled()).toBe(true);

    const second = rival;
    await page.getByRole('button', { name: 'Compare with' }).click();
    await page.getByRole('menuitem', { name: second.name }).click();
    await expect
      .poll(() => calls.filter((c) => c.method === 'keyword.history').at(-1)?.args.apps)
      .toEqual([second.id]);
    // Without an own app the compared one is the first line, which cannot be taken out.
    await page.locator('.d-history-chip', { hasText: second.name }).waitFor();
    expect(await page.getByRole('button', { name: `Take ${second.name} out` }).count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: 'Share chart' }).isEnabled()).toBe(true);
    await page.getByRole('tab', { name: '1 year' }).click();
    await expect.poll(() => calls.filter((c) => c.method === 'keyword.history').at(-1)?.args.days).toBe(365);
    await page.getByRole('button', { name: 'Share chart' }).click();
    const dialog = page.getByRole('dialog', { name: 'Share this chart' });
    await dialog.getByRole('img', { name: 'Preview of the picture' }).waitFor();

    // The picture is readable: no icon from another origin tainted it, the letter stands in.
    const probe = () =>
      page.evaluate(() => {
        const c = document.querySelector<HTMLCanvasElement>('canvas[aria-label="Preview of the picture"]')!;
        const ctx = c.getContext('2d')!;
        const at = (x: number, y: number) => Array.from(ctx.getImageData(x, y, 1, 1).data);
        return { size: [c.width, c.height], white: at(20, 20), tile: at(90, 94), mark: at(118, c.height - 120) };
      });
    await expect.poll(async () => (await probe()).size).toEqual([1600, 1200]);
    expect(await probe()).toMatchObject({ white: [255, 255, 255, 255], tile: [239, 239, 241, 255], mark: [255, 90, 31, 255] });
    await shoot(page, 'keyword-share');
    await dialog.getByRole('button', { name: 'Tall' }).click();
    await expect.poll(async () => (await probe()).size).toEqual([1080, 1620]);
    expect((await probe()).mark).toEqual([255, 90, 31, 255]);
    await dialog.getByRole('switch', { name: 'Quorvix mark' }).click();
    await expect.poll(async () => (await probe()).mark).toEqual([255, 255, 255, 255]);
    await page.keyboard.press('Escape');

    await page.getByRole('heading', { name: 'mood diary' }).waitFor();
    await shoot(page, 'keyword-page');

    // Asking an AI about the keyword's history: the questions of that page, for this product.
    await page.getByRole('button', { name: 'Ask your AI' }).click();
    const ask = page.getByRole('dialog', { name: 'Ask your AI' });
    await ask.getByRole('button', { name: /What happened to the ranks of Habitry in United States this week/ }).waitFor();
    await ask.getByRole('button', { name: /Which keywords of Habitry dropped out of the top 10 lately/ }).waitFor();
    await shoot(page, 'keyword-page-ask-ai');
    await page.keyboard.press('Escape');
    await expect.poll(() => ask.count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 100000);
});
