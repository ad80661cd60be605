// The competitors tab, a comparison sheet and the competitor page in Chromium against the
// bridge over a real engine, with checked keywords recorded by the engine's own writer.
import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: { id: number; ios: { id: number } | null; rivals: { id: number; name: string; ios: { id: number } | null }[] };

async function open(path: string, width = 1440, on?: Bridge) {
  const page = await browser.newPage({ viewport: { width, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls: { method: string; args: Record<string, unknown> }[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/engine/call')) calls.push(JSON.parse(r.postData() ?? '{}'));
  });
  await page.goto(`${(on ?? bridge).url}${path}`);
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
    // Where Apple suggests each side's name, the searched name as its tooltip.
    type Brand = { own: boolean; rivalId: number | null; name: string };
    const brands = await bridge.call<Brand[]>('suggest.brands', { product: product.id, country: 'us' });
    const searched = [brands.find((b) => b.own)!, ...product.rivals.map((r) => brands.find((b) => b.rivalId === r.id)!)];
    const suggested = page.getByRole('row', { name: /^Name suggested at/ }).getByRole('cell');
    await expect.poll(() => suggested.locator('[title]').count()).toBe(searched.length);
    expect(await suggested.locator('[title]').evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual(
      searched.map((b) => `“${b.name}”`),
    );
    expect(calls.find((c) => c.method === 'suggest.brands')?.args).toEqual({ product: product.id, country: 'us' });
    await shoot(page, 'competitors-numbers');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a competitor page with both ranks, its keywords and its reviews', async () => {
    const rival = product.rivals[0];
    const { page, errors } = await open(`app/${product.id}/rival/${rival.id}`);
    await page.getByRole('heading', { name: rival.name, exact: true, level: 1 }).waitFor();
    await page.getByText(`Competitor of Sleep Well`).waitFor();
    await page.getByText(/^Sleep Well is ahead on \d+, .+ on \d+$/).waitFor();
    // Wide: the outside links are buttons.
    expect(await page.getByRole('button', { name: /^Its Meta ads in/ }).count()).toBe(1);
    await shoot(page, 'competitor-page');

    // Both store marks in the switch, and the questions of this page for an outside AI.
    expect(await page.getByRole('group', { name: 'Stores' }).locator('svg.a-brand').count()).toBe(2);
    await page.getByRole('button', { name: 'Ask your AI' }).click();
    const ask = page.getByRole('dialog', { name: 'Ask your AI' });
    await ask.getByRole('heading', { name: `Summarize ${rival.name}` }).waitFor();
    await ask.getByRole('button', { name: new RegExp(`^Compare the store pages of Sleep Well and ${rival.name} in United States`) }).waitFor();
    await page.keyboard.press('Escape');
    const recent = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvix-recent') ?? '[]'));
    expect(recent[0]).toEqual({
      to: `/app/${product.id}/rival/${rival.id}`,
      title: rival.name,
      detail: 'Competitor of Sleep Well',
      icon: 'storefront',
    });

    // A keyword of both ranks leads to its page.
    const both = page.locator('table.d-sheet');
    const keyword = both.locator('tbody th button').first();
    await keyword.click();
    await expect.poll(() => new URL(page.url()).pathname).toMatch(new RegExp(`^/app/${product.id}/keyword/\\d+$`));
    await page.goBack();
    await page.getByText(/^Sleep Well is ahead on \d+, .+ on \d+$/).waitFor();

    await page.getByRole('tab', { name: 'Reviews' }).click();
    await page.getByText('300 reviews').waitFor();
    expect(page.url()).toContain('?tab=reviews');
    await page.getByRole('tab', { name: 'Keywords' }).click();
    await page.getByRole('tab', { name: /Where it shows up/ }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('lists the apps that rank for most of the keywords, each with its icon, when adding a competitor', async () => {
    const { page, errors } = await open(`app/${product.id}/competitors`);
    await page.getByRole('button', { name: 'Add competitor', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add competitors to Sleep Well' });
    const known = dialog.locator('section').filter({ has: page.getByRole('heading', { name: 'They rank for the most of your keywords' }) });
    const rows = known.getByRole('button');
    await rows.first().waitFor({ timeout: 20_000 });
    const sizes = await rows.evaluateAll((els) =>
      els.map((e) => {
        const icon = e.querySelector('.a-apptile')?.getBoundingClientRect();
        return icon ? [icon.width, icon.height] : null;
      }),
    );
    expect(sizes.length).toBeGreaterThan(0);
    for (const size of sizes) expect(size).toEqual([32, 32]);
    await shoot(page, 'add-rival-known');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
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

// Apps the fake store knows, so that their store pages, pictures and similar apps are served.
describe('the sheets and the competitor page over store pages', () => {
  let fake: Bridge;
  let mine = 0;
  let own: { id: number; name: string };
  let rivals: { id: number; name: string }[] = [];
  let rivalId = 0;
  beforeAll(async () => {
    fake = await startBridge();
    await fake.call('settings.set', { onboarded: true });
    const found = await fake.call<{ app: { id: number; name: string; store: string } }[]>('find', { text: 'habit', country: 'us' });
    const ios = found.filter((f) => f.app.store === 'ios').map((f) => f.app);
    [own, ...rivals] = ios.slice(0, 3);
    ({ id: mine } = await fake.call<{ id: number }>('product.add', { ios: own.id, play: null, name: own.name, tagline: '', countries: ['us'] }));
    for (const r of rivals) await fake.call('rival.add', { product: mine, app: r.id });
    type Lib = { products: { id: number; rivals: { id: number }[] }[] };
    rivalId = (await fake.call<Lib>('library')).products.find((p) => p.id === mine)!.rivals[0].id;
  }, 120_000);
  afterAll(async () => {
    await fake?.stop();
  });

  it('shows the competitor page’s store head beside the product’s rating, and the searches with its name', async () => {
    const { page, errors } = await open(`app/${mine}/rival/${rivalId}`, 1440, fake);
    const head = page.getByRole('region', { name: 'Store page' });
    await head.getByRole('button', { name: 'Screenshot 1, larger' }).waitFor({ timeout: 20_000 });
    await head.getByText(own.name, { exact: true }).waitFor();
    await head.getByText(/^\d\.\d\d from [\d,]+ ratings$/).waitFor();
    await page.getByRole('heading', { name: 'Searches with its name' }).waitFor();
    await shoot(page, 'competitor-page-head');
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('shows each side’s screenshots through the picture route, and cards of the similar apps', async () => {
    // The sides' store pages, read by the engine from the fake store as a store head would.
    for (const app of [own, ...rivals]) await fake.call('page', { app: app.id, country: 'us' });
    const { page, errors } = await open(`app/${mine}/competitors`, 1440, fake);
    const rows = page.locator('section.d-shot-row');
    await expect.poll(() => rows.count(), { timeout: 20_000 }).toBe(3);
    await expect
      .poll(() => page.locator('section.d-shot-row').filter({ has: page.getByRole('button', { name: 'Screenshot 1, larger' }) }).count(), {
        timeout: 30_000,
      })
      .toBe(3);
    await expect
      .poll(() =>
        page.evaluate(() =>
          [...document.querySelectorAll<HTMLImageElement>('section.d-shot-row img')].every((i) => i.complete && i.naturalWidth > 0),
        ),
      )
      .toBe(true);
    expect(await rows.first().locator('.d-shots img').count()).toBe(5);
    await rows.first().getByText('5 screenshots').waitFor();
    await rows.first().getByRole('button', { name: 'Summarize with ChatGPT' }).waitFor();
    await shoot(page, 'competitors-shots');

    await page.getByRole('tab', { name: 'Similar apps' }).click();
    const similar = page.locator('section').filter({ has: page.getByRole('heading', { name: `Apple shows these next to ${own.name}` }) });
    const first = similar.locator('.d-similar-line').first();
    await first.waitFor({ timeout: 20_000 });
    const name = (await first.locator('b').textContent())!;
    await first.hover();
    const card = page.getByRole('dialog', { name: 'App' });
    await card.getByText(name, { exact: true }).first().waitFor();
    await shoot(page, 'competitors-similar');
    expect(errors).toEqual([]);
    await page.close();
  }, 120_000);

  it('sets what each side writes under its name in both stores side by side', async () => {
    type Found = { app: { id: number; store: string; name: string } }[];
    const ios = (await fake.call<Found>('find', { text: 'sleep', country: 'us' })).filter((f) => f.app.store === 'ios').map((f) => f.app);
    const taken = new Set([own.id, ...rivals.map((r) => r.id)]);
    const [mineIos, rivalIos] = ios.filter((a) => !taken.has(a.id));
    const address = 'https://play.google.com/store/apps/details?id=app.test.both';
    const play = (await fake.call<Found>('find', { text: address, country: 'us' }))[0].app;
    const both = await fake.call<{ id: number }>('product.add', { name: 'Both', ios: mineIos.id, play: play.id, countries: ['us'] });
    await fake.call('rival.add', { product: both.id, app: rivalIos.id });
    for (const app of [mineIos.id, play.id, rivalIos.id]) await fake.call('page', { app, country: 'us' });

    const { page, errors } = await open(`app/${both.id}/competitors?tab=numbers`, 1440, fake);
    await page.getByRole('group', { name: 'Stores' }).getByRole('button', { name: 'Google Play' }).click();
    await page.getByText('Both stores, United States').waitFor();
    const sheet = page.locator('table.d-sheet');
    const group = sheet.getByRole('row', { name: /^What they write under the name/ });
    await group.waitFor();
    expect(await group.locator('td').allTextContents()).toEqual(['Subtitle, 30 characters', 'Short description, 80 characters']);
    expect(await group.locator('td').evaluateAll((cells) => cells.map((c) => (c as HTMLTableCellElement).colSpan))).toEqual([3, 5]);
    const mine = sheet.locator('tbody').nth(1).getByRole('row').nth(1);
    await mine.getByRole('cell', { name: 'Plan the day on Android' }).waitFor({ timeout: 20_000 });
    expect(await mine.getByRole('rowheader').textContent()).toBe('Both');
    expect((await mine.locator('.a-apptile').boundingBox())?.width).toBe(22);
    const theirs = sheet.locator('tbody').nth(1).getByRole('row').nth(2);
    expect(await theirs.getByRole('cell').nth(1).textContent()).toBe('–');
    await sheet.getByText('What they write under the name').scrollIntoViewIfNeeded();
    await shoot(page, 'competitors-numbers-both');
    expect(errors).toEqual([]);
    await page.close();
  }, 120_000);
});
