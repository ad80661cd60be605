// The overview and the product's summary, charts and ratings tabs in Chromium, over a bridge
// whose engine checked the fake store on each of fifteen days (its clock moved back).
import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { probeDir, startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product = 0;
let ownApp = 0;
const texts = ['day planner', 'task list', 'focus timer'];

type Row = { text: string; checkedAt: number | null; top: number[]; rank: { state: string; rank?: number } };
type Table = { rows: Row[]; apps: Record<string, { key: string }> };
const table = () => bridge.call<Table>('keywords', { product, country: 'us', platform: 'iphone' });
type Status = { progress: { running: boolean; waitingPages: number } };

// One check of the product on the moved day, waited for until every keyword and the queue are done.
async function checkOn(days: number) {
  await bridge.moveDays(days);
  const since = Math.floor(Date.now() / 1000) + days * 86_400 - 60;
  await bridge.call('check.product', { product });
  const waiting = { timeout: 60_000, interval: 200 };
  await vi.waitUntil(async () => (await table()).rows.every((r) => (r.checkedAt ?? 0) >= since), waiting);
  await vi.waitUntil(async () => {
    const s = await bridge.call<Status>('status');
    return !s.progress.running && s.progress.waitingPages === 0;
  }, waiting);
}

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The question after the first check was answered before.
  await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await page.goto(`${bridge.url}${path}`);
  return { page, errors };
}

// Every rank the engine holds today for the product's keywords.
const ranks = async () => Object.fromEntries((await table()).rows.map((r) => [r.text, r.rank.rank]));

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  // The probe page is the page itself, and can show the store page changes alone.
  bridge = await startBridge({ page: probeDir });
  await bridge.call('settings.set', { onboarded: true });
  // Moved back first, so that no check of the product is ever newer than the moved days.
  await bridge.moveDays(-15);
  const p = await bridge.call<{ id: number }>('product.add', { name: 'Planner', countries: ['us', 'gb'] });
  product = p.id;
  await bridge.call('keywords.add', { product, text: texts.join('\n'), countries: ['us'] });
  // The first check finds the store's apps; the product then takes one as its own and
  // another as its competitor, and every later day records their places and pages.
  await checkOn(-15);
  const first = await table();
  const idOf = (key: string) => Number(Object.entries(first.apps).find(([, a]) => a.key === key)![0]);
  ownApp = idOf('1700000003');
  await bridge.call('product.link', { id: product, app: ownApp });
  await bridge.call('rival.add', { product, app: idOf('1700000006') });
  for (let d = -14; d <= 0; d++) await checkOn(d);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the overview over fifteen days of checks', () => {
  it('lists the moves that the runner recorded, and sends the chosen period and app', async () => {
    const today = await ranks();
    const overview = await bridge.call<{ up: { text: string; now: number }[]; down: { text: string; now: number }[] }>('overview', {
      product: null,
      days: 7,
    });
    const moved = [...overview.up, ...overview.down];
    expect(moved.length).toBeGreaterThan(0);
    const { page, errors } = await open('overview');
    const calls: Record<string, unknown>[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/engine/call')) calls.push(JSON.parse(r.postData() ?? '{}'));
    });
    for (const m of moved) {
      const section = page.getByRole('region', { name: overview.up.includes(m as never) ? 'Moved up' : 'Moved down' });
      const line = section.getByRole('button', { name: m.text });
      await line.waitFor();
      expect(m.now).toBe(today[m.text]);
      expect(await line.textContent()).toContain(String(m.now));
    }
    await page.getByRole('complementary', { name: 'All numbers' }).getByRole('button', { name: /Planner/ }).first().waitFor();
    await page.getByText('Store charts').waitFor();
    await shoot(page, 'overview');

    await page.getByRole('button', { name: 'How far back: Last 7 days' }).click();
    await page.getByRole('option', { name: 'Since yesterday' }).click();
    await expect.poll(() => calls.some((c) => c.method === 'overview' && (c.args as { days: number }).days === 1)).toBe(true);
    await page.getByRole('button', { name: 'App: All apps' }).click();
    await page.getByRole('option', { name: 'Planner' }).click();
    await expect
      .poll(() => calls.some((c) => c.method === 'overview' && (c.args as { product: unknown }).product === product))
      .toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the summary with the engine\'s ratings, chart places and keywords', async () => {
    const { page, errors } = await open(`app/${product}/summary`);
    const ratings = await bridge.call<{ countries: { country: string; count: number }[] }>('app.ratings', {
      app: ownApp,
      countries: ['us', 'gb'],
      days: 30,
    });
    const us = ratings.countries.find((c) => c.country === 'us')!;
    expect(us.count).toBeGreaterThan(0);
    await page.getByRole('heading', { name: 'Store charts and releases' }).waitFor();
    await page.getByRole('img', { name: 'Place in the store charts' }).waitFor();
    await page.getByText(`${texts.length} of ${texts.length} ranked`).waitFor();
    await page.getByText(new Intl.NumberFormat('en-US').format(us.count)).first().waitFor();
    // Beside the lists, what Apple suggests after the product's name.
    const side = page.getByRole('complementary', { name: 'Lately' });
    await side.getByRole('heading', { name: 'Searches with your name' }).waitFor();
    await side.getByText(/^What Apple suggests after “/).waitFor();
    await shoot(page, 'summary');

    // The country names of the small lists fit, or are cut with an ellipsis where the room
    // runs out; never cut short without one.
    const names = page.locator('.d-summary-three .d-country-name');
    const fit = () =>
      names.evaluateAll((els) =>
        els.map((e) => ({
          text: e.textContent,
          fits: e.scrollWidth <= e.clientWidth,
          ellipsis: getComputedStyle(e).textOverflow === 'ellipsis',
        })),
      );
    await expect.poll(async () => (await fit()).map((n) => n.text)).toEqual(
      expect.arrayContaining(['United States', 'United Kingdom']),
    );
    for (const [width, allFit] of [
      [1440, true],
      [1100, false],
    ] as const) {
      await page.setViewportSize({ width, height: 900 });
      const shown = await fit();
      expect(shown.length).toBeGreaterThanOrEqual(4);
      for (const n of shown) {
        if (allFit) expect(n, `${n.text} at ${width}`).toMatchObject({ fits: true });
        else expect(n.fits || n.ellipsis, `${n.text} at ${width}`).toBe(true);
      }
      await page.locator('.d-summary-three').scrollIntoViewIfNeeded();
      await shoot(page, allFit ? 'summary-lists' : 'summary-lists-narrow');
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the charts tab with the places of each list and the apps around', async () => {
    const { page, errors } = await open(`app/${product}/charts`);
    await page.getByRole('img', { name: 'Place in Productivity' }).waitFor();
    await page.getByRole('complementary', { name: 'Around you' }).getByText('Around you, top free').waitFor();
    await page.getByRole('cell', { name: /United Kingdom/ }).waitFor();
    await shoot(page, 'charts-tab');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the ratings tab with new ratings a day and the competitor beside the product', async () => {
    const { page, errors } = await open(`app/${product}/ratings`);
    await page.getByRole('img', { name: 'New ratings a day' }).waitFor();
    const against = page.getByRole('complementary', { name: 'Against competitors' });
    await expect.poll(() => against.locator('.d-against').count()).toBe(2);
    await shoot(page, 'ratings-tab');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('sets the two store pages of a product side by side', async () => {
    // An App Store app from the search and a Google Play app from its store link, both as
    // the engine finds them; the product's first check stores their pages.
    type Found = { app: { id: number; store: string; name: string } }[];
    const ios = (await bridge.call<Found>('find', { text: 'focus', country: 'us' })).find(
      (f) => f.app.store === 'ios' && f.app.id !== ownApp,
    )!.app;
    const play = (await bridge.call<Found>('find', { text: 'https://play.google.com/store/apps/details?id=app.test.focus', country: 'us' }))[0].app;
    expect(play.store).toBe('play');
    const both = await bridge.call<{ id: number }>('product.add', { name: 'Focus', ios: ios.id, play: play.id, countries: ['us'] });
    type Page = { info: { screenshots: string[] } } | null;
    for (const app of [ios.id, play.id])
      await expect
        .poll(async () => (await bridge.call<Page>('page', { app, country: 'us' }))?.info.screenshots.length, { timeout: 60_000 })
        .toBe(5);

    const { page, errors } = await open(`app/${both.id}/summary`);
    await page.getByRole('group', { name: 'Stores' }).getByRole('button', { name: 'Google Play' }).click();
    const sheet = page.locator('.d-sheet-both');
    for (const store of ['App Store', 'Google Play'])
      await sheet.getByRole('columnheader', { name: store }).getByRole('button', { name: 'Open' }).waitFor();
    await sheet.getByRole('row', { name: /^Name/ }).getByRole('cell', { name: /Play app\.test\.focus/ }).waitFor();
    const row = sheet.getByRole('row', { name: /Screenshots/ });
    await row.getByRole('rowheader', { name: 'Screenshots First five' }).waitFor();
    // Five screenshots on each side, and every picture loaded.
    for (const cell of [1, 2]) {
      const shots = row.getByRole('cell').nth(cell - 1).locator('img');
      await expect.poll(() => shots.count()).toBe(5);
      await expect.poll(() => shots.evaluateAll((imgs) => imgs.every((i) => (i as HTMLImageElement).naturalWidth > 0))).toBe(true);
      expect(await shots.first().evaluate((i) => i.getBoundingClientRect().height)).toBe(240);
    }
    await sheet.getByRole('cell', { name: /Plan the day on Android/ }).waitFor();
    // Each row holds one cell per store, side by side.
    const description = sheet.getByRole('row', { name: /Description/ }).getByRole('cell');
    expect(await description.count()).toBe(2);
    const [left, right] = await description.evaluateAll((cells) => cells.map((c) => c.getBoundingClientRect()));
    expect(right.left).toBeGreaterThanOrEqual(left.right - 1);
    expect(right.top).toBe(left.top);
    await shoot(page, 'summary-both-stores');
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);

  it('says on a Google Play summary how its keyword ranks are read', async () => {
    type Found = { app: { id: number; store: string; name: string } }[];
    const address = 'https://play.google.com/store/apps/details?id=app.test.notes';
    const play = (await bridge.call<Found>('find', { text: address, country: 'us' }))[0].app;
    const made = await bridge.call<{ id: number }>('product.add', { name: 'Notes', ios: null, play: play.id, countries: ['us'] });
    const { page, errors } = await open(`app/${made.id}/summary`);
    const side = page.getByRole('complementary', { name: 'Lately' });
    await side.getByRole('heading', { name: 'Keyword ranks on Google Play' }).waitFor();
    await side
      .getByText(
        'Quorvix reads your place in the first 30 Google Play results only if you allow it, in Settings, Checking. Keywords also shows which words your text and your competitors’ texts use. Ratings, reviews and changes work as usual.',
      )
      .waitFor();
    await page.getByRole('heading', { name: 'Ratings on Google Play' }).waitFor();
    await shoot(page, 'summary-google-play');
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('lists the store page changes with their versions', async () => {
    const changes = await bridge.call<{ what: string; after: string }[]>('page.changes', { app: ownApp, limit: 300 });
    const version = changes.find((c) => c.what === 'version');
    expect(version).toBeDefined();
    const { page, errors } = await open(`?history=${ownApp}`);
    await page.getByRole('heading', { name: new RegExp(`^Version ${version!.after.replace('.', '\\.')}`) }).first().waitFor();
    await shoot(page, 'page-changes');
    expect(errors).toEqual([]);
    await page.close();
  });
});
