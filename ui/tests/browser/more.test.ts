// The copy, discover and Velquat tabs, the charts screen and the ideas in Chromium, over a
// bridge whose engine checked the fake store once.
import { mkdirSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product = 0;
let idea = 0;
const texts = ['day planner', 'task list', 'focus timer'];

type Table = { rows: { checkedAt: number | null }[]; apps: Record<string, { key: string }> };
type Status = { progress: { running: boolean; waitingPages: number } };
const table = () => bridge.call<Table>('keywords', { product, country: 'us', platform: 'iphone' });

async function settled() {
  const waiting = { timeout: 60_000, interval: 200 };
  await vi.waitUntil(async () => (await table()).rows.every((r) => (r.checkedAt ?? 0) > 0), waiting);
  await vi.waitUntil(async () => {
    const s = await bridge.call<Status>('status');
    return !s.progress.running && s.progress.waitingPages === 0;
  }, waiting);
}

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls: { method: string; args: Record<string, unknown> }[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/engine/call')) calls.push(JSON.parse(r.postData() ?? '{}'));
  });
  await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, calls };
}

const done = async (page: Page, errors: string[]) => {
  expect(errors).toEqual([]);
  await page.close();
};

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge();
  await bridge.call('settings.set', { onboarded: true });
  const p = await bridge.call<{ id: number }>('product.add', { name: 'Planner', countries: ['us', 'gb'] });
  product = p.id;
  await bridge.call('keywords.add', { product, text: texts.join('\n'), countries: ['us'] });
  await bridge.call('check.product', { product });
  await settled();
  const first = await table();
  const idOf = (key: string) => Number(Object.entries(first.apps).find(([, a]) => a.key === key)![0]);
  await bridge.call('product.link', { id: product, app: idOf('1700000003') });
  await bridge.call('rival.add', { product, app: idOf('1700000006') });
  const i = await bridge.call<{ id: number }>('product.add', { name: 'Sleep sounds', countries: ['us'], kind: 'idea' });
  idea = i.id;
  await bridge.call('keywords.add', { product: idea, text: 'white noise\nrain sounds', countries: ['us'] });
}, 300_000);

afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the copy tab', () => {
  it('saves a typed draft once and reads it back after a reload', async () => {
    const { page, errors, calls } = await open(`app/${product}/copy`);
    const subtitle = page.getByRole('textbox', { name: /^Subtitle/ });
    await subtitle.waitFor();
    await page.getByText('Nothing is sent to the store.').first().waitFor();
    await subtitle.fill('');
    await subtitle.pressSequentially('Plan your calm day', { delay: 20 });
    const saves = () => calls.filter((c) => c.method === 'draft.save');
    await expect.poll(() => saves().length, { timeout: 10_000 }).toBe(1);
    expect(saves()[0].args).toMatchObject({ product, store: 'ios', lang: 'en-US', fields: { subtitle: 'Plan your calm day' } });
    expect(saves()[0].args.keep).toBeUndefined();
    await page.getByText(/^Saved /).first().waitFor();
    await expect.poll(() => page.getByText('18 of 30').count()).toBeGreaterThan(0);
    // The help of the subtitle asks the App Store what it suggests after the typed words.
    const suggested = page.locator('section').filter({ has: page.getByRole('heading', { name: 'What Apple suggests after your words' }) });
    await suggested.getByText(/calm app/).waitFor({ timeout: 30_000 });
    await shoot(page, 'copy-tab');

    await page.reload();
    await expect.poll(() => page.getByRole('textbox', { name: /^Subtitle/ }).inputValue()).toBe('Plan your calm day');
    const stored = await bridge.call<{ draft: { fields: Record<string, string> } }>('draft', { product, store: 'ios', lang: 'en-US' });
    expect(stored.draft.fields.subtitle).toBe('Plan your calm day');
    expect(saves()).toHaveLength(1);

    // Save keeps a version; the same text saved again keeps no second one.
    for (let i = 0; i < 2; i++) {
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await expect.poll(() => saves().filter((c) => c.args.keep === true).length).toBe(i + 1);
    }
    await page.getByRole('tab', { name: 'Versions 1' }).click();
    await page.getByText('Saved by you').waitFor();
    await done(page, errors);
  });
});

describe('the charts screen', () => {
  it('shows the lists the fake store served and the week view', async () => {
    const { page, errors } = await open('charts');
    await page.getByRole('heading', { name: 'Charts', exact: true }).waitFor();
    const free = page.getByRole('region', { name: 'Top free' });
    await free.locator('.d-charts-entry').first().waitFor({ timeout: 30_000 });
    const answer = await bridge.call<{ free: { apps: { rank: number; app: { name: string } }[] } }>('charts', {
      country: 'us',
      category: '6007',
    });
    const firstApp = answer.free.apps[0].app.name;
    expect(await free.locator('.d-charts-entry').first().textContent()).toContain(firstApp);
    // The fake store's top paid list is empty: once read it says so, and no column keeps loading.
    await page.getByRole('region', { name: 'Top paid' }).getByText('Apple returned no list').waitFor({ timeout: 30_000 });
    await page.getByRole('region', { name: 'Top grossing' }).locator('.d-charts-entry').first().waitFor({ timeout: 30_000 });
    await expect.poll(() => page.locator('.d-charts-wait').count()).toBe(0);
    await shoot(page, 'charts-screen');
    await page.getByRole('tab', { name: 'This week' }).click();
    await page.getByRole('region', { name: 'Top free' }).getByText(/Not enough days yet|Nothing moved|Climbed|New in the list/).first().waitFor();
    await shoot(page, 'charts-screen-week');
    // What opens with a field or a list takes the focus, so that typing goes there: the
    // first export item, the country search, the category search by a click and by Enter.
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    await page.getByRole('button', { name: 'Export' }).click();
    await expect.poll(focused).toBe('Top free');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: /^Country: / }).click();
    await expect.poll(focused).toBe('Search countries');
    await page.keyboard.press('Escape');
    const category = page.getByRole('button', { name: /^Category: / });
    const puzzle = page.getByRole('listbox', { name: 'Games' }).getByRole('option', { name: 'Puzzle' });
    await category.click();
    await expect.poll(focused).toBe('Search categories');
    await page.keyboard.type('puz');
    await puzzle.click();
    await expect.poll(() => category.getAttribute('aria-label')).toBe('Category: Games, Puzzle');
    await category.focus();
    await page.keyboard.press('Enter');
    await expect.poll(focused).toBe('Search categories');
    await page.keyboard.type('puz');
    await puzzle.waitFor();
    await page.keyboard.press('Escape');
    await done(page, errors);
  });
});

describe('the discover and Velquat tabs', () => {
  it('shows the discover table or its empty state', async () => {
    const { page, errors } = await open(`app/${product}/discover`);
    await page.getByRole('tablist', { name: 'Why a keyword is here' }).waitFor();
    await page
      .getByRole('grid', { name: 'Keywords you do not track' })
      .or(page.getByText(/Nothing new to show yet|Nothing fits/))
      .first()
      .waitFor({ timeout: 30_000 });
    await shoot(page, 'discover-tab');
    await done(page, errors);
  });

  it('shows the numbers of the product as elements', async () => {
    const { page, errors } = await open(`app/${product}/velquat`);
    await page.getByTitle('Keywords tracked. From: 2 countries').waitFor();
    await page.getByRole('group', { name: 'Velquats: the same app in each country' }).waitFor();
    const news = page.getByRole('region', { name: "Apple's suggestions this week" });
    await news.getByRole('heading', { name: /^Suggestions this week/ }).waitFor();
    await news.getByText('What Apple suggests after your keywords and names in United States', { exact: true }).waitFor();
    await news.locator('.d-suggest-news').waitFor();
    await shoot(page, 'velquat-tab');
    await news.scrollIntoViewIfNeeded();
    await shoot(page, 'velquat-suggestions');
    await done(page, errors);
  });
});

describe('the ideas', () => {
  it('shows an idea with its keywords, and the first idea for an unknown id', async () => {
    const { page, errors } = await open('ideas/999');
    await page.getByRole('navigation', { name: 'Ideas' }).getByRole('button', { name: /Sleep sounds/ }).waitFor();
    await page.getByRole('button', { name: 'white noise', exact: true }).waitFor();
    await page.getByRole('textbox', { name: 'Notes' }).waitFor();
    await shoot(page, 'ideas');
    await done(page, errors);
  });
});
