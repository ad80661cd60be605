// The page at the window's own sizes and in the desktop's light or dark look, over the
// bridge and a real engine whose product holds 40 keywords with 30 days of ranks, beside an
// App Store app of the fake store with two competitors and an idea with keywords.
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { productTabs } from '../../src/screens/common/productTabs';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: number;
let query: number;
let rival: number;
let idea: number;
let storeApp: number;
let storeName: string;

beforeAll(async () => {
  mkdirSync(screensDir, { recursive: true });
  browser = await launch();
  bridge = await startBridge({ make: { keywords: 40, days: 30, reviews: 50 } });
  await bridge.call('settings.set', { onboarded: true });
  const library = await bridge.call<{ products: { id: number; name: string; rivals: { id: number }[] }[] }>('library');
  const made = library.products.find((p) => p.name === 'Sleep Well')!;
  product = made.id;
  rival = made.rivals[0].id;
  const table = await bridge.call<{ rows: { queryId: number; text: string }[] }>('keywords', {
    product,
    country: 'us',
    platform: 'iphone',
  });
  query = table.rows.find((r) => r.text === 'sleep tracker app')!.queryId;
  const i = await bridge.call<{ id: number }>('product.add', {
    name: 'Bedtime stories for grown-ups',
    note: 'Calm stories read aloud, a new one each night',
    countries: ['us'],
    kind: 'idea',
  });
  idea = i.id;
  await bridge.call('keywords.add', { product: idea, text: 'bedtime stories\nsleep stories\nstorytelling for adults', countries: ['us'] });
  // An app the fake store serves whole: its store page, ratings and charts fill every family
  // of its tabs, and its two competitors theirs.
  type Found = { app: { id: number; name: string; store: string } }[];
  const found = (await bridge.call<Found>('find', { text: 'habit', country: 'us' })).filter((f) => f.app.store === 'ios').map((f) => f.app);
  const [own, ...others] = found.slice(0, 3);
  storeName = own.name;
  ({ id: storeApp } = await bridge.call<{ id: number }>('product.add', { ios: own.id, play: null, name: own.name, tagline: '', countries: ['us'] }));
  for (const r of others) await bridge.call('rival.add', { product: storeApp, app: r.id });
  await bridge.call('keywords.add', { product: storeApp, text: 'habit tracker\ndaily habits\nroutine planner', countries: ['us'] });
  for (const app of found.slice(0, 3)) await bridge.call('page', { app: app.id, country: 'us' });
  // The idea's keywords are checked, so that its table holds the top apps and the number 1.
  await bridge.call('pause', { on: false });
  type Idea = { rows: { top: unknown[] }[] };
  await vi.waitUntil(
    async () =>
      (await Promise.all([idea, storeApp].map((id) => bridge.call<Idea>('idea', { id, country: 'us' })))).every((a) =>
        a.rows.every((r) => r.top.length > 0),
      ),
    { timeout: 60_000, interval: 200 },
  );
  // And the store pages read on the way, so that every screen is drawn over settled data.
  type Status = { progress: { running: boolean; waitingPages: number } };
  await vi.waitUntil(
    async () => {
      const s = await bridge.call<Status>('status');
      return !s.progress.running && s.progress.waitingPages === 0;
    },
    { timeout: 120_000, interval: 200 },
  );
}, 240_000);
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

async function open(path: string, size: { width: number; height: number }) {
  const page = await browser.newPage({ viewport: size });
  page.setDefaultTimeout(15000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await page.goto(`${bridge.url}${path}`);
  return { page, errors };
}

// What a person would see as out of place, by the check the window tests run too.
const misfitsCheck = readFileSync(fileURLToPath(new URL('../misfits.js', import.meta.url)), 'utf8');
function misfits(page: Page): Promise<string[]> {
  return page.evaluate(`(${misfitsCheck})()`);
}

// A screen is looked at once what it waits for has come: no loader and no placeholder left
// in the content, or five seconds, whichever is first (some lines wait on the store for good).
async function settle(page: Page) {
  await page
    .waitForFunction(() => !document.querySelector('#page .a-loader, #page .a-skeleton'), undefined, { timeout: 5000 })
    .catch(() => undefined);
  await page.waitForTimeout(300);
}

const sizes = [
  { width: 1440, height: 900 },
  { width: 1180, height: 720 },
];

// Every route of the page, each with a text that shows once it is drawn, and the buttons
// that show the rest of its lists.
const routes = (): { name: string; path: string; shown: string; more?: RegExp }[] => [
  { name: 'overview', path: 'overview', shown: 'Moved up', more: /^Show \d+ more$/ },
  { name: 'research', path: 'research?q=habit%20tracker', shown: 'Difficulty' },
  { name: 'research-compare', path: 'research?q=sleep%20tracker%20app&tab=compare', shown: 'Compare countries' },
  { name: 'research-popular', path: 'research?tab=popular', shown: 'Week of 2026-W01' },
  { name: 'charts', path: 'charts', shown: 'Charts' },
  { name: 'ideas', path: 'ideas', shown: 'Bedtime stories for grown-ups' },
  { name: 'idea', path: `ideas/${idea}`, shown: 'bedtime stories' },
  { name: 'alerts', path: 'alerts', shown: 'Alerts' },
  { name: 'support', path: 'support', shown: 'Support' },
  { name: 'support-new', path: 'support/new', shown: 'Support' },
  ...['general', 'checking', 'ai', 'data', 'privacy'].map((id) => ({ name: `settings-${id}`, path: `settings/${id}`, shown: 'Settings' })),
  ...productTabs.map((tab) => ({ name: `app-${tab}`, path: `app/${product}/${tab}`, shown: 'Sleep Well' })),
  ...productTabs.map((tab) => ({ name: `store-app-${tab}`, path: `app/${storeApp}/${tab}`, shown: storeName })),
  { name: 'keywords-panel', path: `app/${product}/keywords?q=${query}`, shown: 'Across your countries' },
  { name: 'keyword-page', path: `app/${product}/keyword/${query}`, shown: 'sleep tracker app' },
  { name: 'competitor-page', path: `app/${product}/rival/${rival}`, shown: 'Your keywords, both ranks' },
];

describe('the page at the window sizes', () => {
  for (const size of sizes) {
    it(`draws every route, and fits it into ${size.width} × ${size.height}`, async () => {
      const wrong: Record<string, string[]> = {};
      for (const route of routes()) {
        const { page, errors } = await open(route.path, size);
        const found: string[] = [];
        try {
          await page.getByText(route.shown).filter({ visible: true }).first().waitFor();
          await settle(page);
          if (route.more) {
            const more = page.getByRole('button', { name: route.more });
            while (await more.count()) await more.first().click();
          }
          // In both looks: the colours of each are checked once its transitions have ended.
          await shoot(page, `size-${route.name}-${size.width}x${size.height}`, async (theme) => {
            found.push(...(await misfits(page)).map((m) => (m.startsWith('contrast') ? `${theme}: ${m}` : m)));
          });
        } catch (e) {
          found.push(`not drawn: ${(e as Error).message.split('\n')[0]}`);
          await shoot(page, `size-${route.name}-${size.width}x${size.height}`);
        }
        if (await page.getByText('This page could not be shown').count()) found.push('the error screen');
        found.push(...errors.map((e) => `page error: ${e}`));
        if (found.length) wrong[route.name] = [...new Set(found)];
        await page.close();
      }
      expect(wrong).toEqual({});
    }, 600_000);
  }
});

describe("the keyword page's side panel", () => {
  it("lists today's top apps by their whole names with their rating counts", async () => {
    type Detail = { top: { app: { name: string }; ratings: number | null }[] };
    const detail = await bridge.call<Detail>('keyword.detail', { query, product });
    const { page, errors } = await open(`app/${product}/keyword/${query}`, sizes[0]);
    const top = page.getByRole('complementary', { name: 'Today' }).locator('.d-top-list > li');
    await top.first().waitFor();
    const lines = await top.evaluateAll((items) =>
      items.map((li) => [li.querySelector('.d-top-name')?.textContent, li.querySelector('.d-top-ratings')?.textContent ?? null]),
    );
    expect(lines).toEqual(detail.top.slice(0, 8).map((e) => [e.app.name, e.ratings === null ? '' : e.ratings.toLocaleString('en-US')]));
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the look', () => {
  it('draws a tooltip above everything, wherever its anchor stands', async () => {
    const { page, errors } = await open(`app/${product}/keywords`, sizes[1]);
    // The menu button of a competitor stands at the sidebar's right edge: its label is wider
    // than the room to its right.
    const label = 'Menu of Night Owl Tracker';
    await page.getByText('Night Owl Tracker').first().hover();
    await page.getByRole('button', { name: label }).hover();
    const tip = page.getByText(label, { exact: true }).filter({ visible: true });
    await tip.waitFor();
    const box = (await tip.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(sizes[1].width);
    // No box around it cuts it off: every one that clips holds the label's whole box.
    const cut = await tip.evaluate((t) => {
      const box = t.getBoundingClientRect();
      const cutters = [];
      for (let e = t.parentElement; e; e = e.parentElement) {
        if (getComputedStyle(e).overflow === 'visible') continue;
        const r = e.getBoundingClientRect();
        if (box.left < r.left || box.right > r.right || box.top < r.top || box.bottom > r.bottom) cutters.push(e.className);
      }
      return cutters;
    });
    expect(cut).toEqual([]);
    await shoot(page, 'tooltip-sidebar');
    expect(errors).toEqual([]);
    await page.close();
  });

  it("follows the desktop's light or dark preference, and its change while the page is open", async () => {
    const page = await browser.newPage({ viewport: sizes[0], colorScheme: 'dark' });
    await page.goto(`${bridge.url}overview`);
    await page.getByRole('heading', { name: 'Overview' }).waitFor();
    const look = () =>
      page.evaluate(() => ({
        theme: document.documentElement.dataset.theme ?? null,
        page: getComputedStyle(document.body).backgroundColor,
      }));
    const dark = await look();
    expect(dark.theme).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(async () => (await look()).theme).toBe(null);
    const light = await look();
    expect(light.page).not.toBe(dark.page);
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(async () => (await look()).theme).toBe('dark');
    expect((await look()).page).toBe(dark.page);
    await page.close();
  });
});
