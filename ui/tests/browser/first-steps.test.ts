// The first-start steps in Chromium, from an empty data folder to a first tracked keyword
// with its rank from the test store.
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;

type Table = { rows: { text: string; rank: { state: string; rank?: number } }[] };
type Library = { products: { id: number; name: string; countries: string[]; ios: { id: number } | null }[] };

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge();
});
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the first-start steps over the bridge', () => {
  it('lead from an empty data folder to a tracked keyword with its rank', async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
    await page.goto(bridge.url);
    await page.getByRole('heading', { name: 'Real ranks, straight from the App Store' }).waitFor();
    await shoot(page, 'first-steps-welcome');
    await page.getByRole('button', { name: 'Get started' }).click();

    await page.getByRole('radio', { name: /I have an app/ }).waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'Add your app' }).waitFor();
    expect(await page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);
    await page.getByRole('textbox', { name: 'Search for an app' }).fill('sleep');
    const apps = page.getByRole('listbox', { name: 'Apps' });
    await apps.getByRole('option').first().waitFor();
    const picked = (await apps.locator('b').first().textContent())!;
    await apps.getByRole('option').first().getByRole('button').click();
    await shoot(page, 'first-steps-app');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'Pick your countries' }).waitFor();
    await page.getByText('1 country. Ten keywords will take about 1 min to check.').waitFor();
    // The suggested countries in their own order, the settings' country first.
    const listed = await page.locator('.d-chooser-group, .d-chooser-name').allTextContents();
    expect(listed.slice(0, listed.indexOf('All countries'))).toEqual(['Suggested', 'United States', 'United Kingdom', 'Germany', 'France', 'Japan', 'Canada']);
    // A reload keeps the step and the product made.
    await page.reload();
    await page.getByRole('heading', { name: 'Pick your countries' }).waitFor();
    const library = await bridge.call<Library>('library');
    expect(library.products).toHaveLength(1);
    expect(library.products[0].ios).not.toBeNull();
    const id = library.products[0].id;
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'Choose your keywords' }).waitFor();
    await page.getByRole('textbox', { name: 'Keywords' }).fill('sleep sounds, white noise');
    await page.getByRole('textbox', { name: 'Keywords' }).press('Enter');
    await page.getByText('2 keywords in 1 country, less than a minute.').waitFor();
    await shoot(page, 'first-steps-words');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'How it works' }).waitFor();
    await page.getByRole('switch', { name: 'Share my results too' }).click();
    await shoot(page, 'first-steps-how');
    await page.getByRole('button', { name: 'Start checking' }).click();

    await expect.poll(() => new URL(page.url()).pathname).toBe(`/app/${id}/keywords`);
    const settings = (await bridge.call<{ settings: Record<string, unknown> }>('boot')).settings;
    expect(settings.onboarded).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('quorvix-first-steps'))).toBeNull();

    const table = () => bridge.call<Table>('keywords', { product: id, country: 'us', platform: 'iphone' });
    await expect
      .poll(async () => (await table()).rows.map((r) => r.rank.state), { timeout: 60_000, interval: 250 })
      .toEqual(['ranked', 'ranked']);
    const rows = (await table()).rows;
    for (const r of rows) await page.getByRole('row', { name: `${r.text}, rank ${r.rank.rank}` }).waitFor({ timeout: 15_000 });
    expect(picked.length).toBeGreaterThan(0);
    await shoot(page, 'first-steps-done');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('goes back from the countries to the app step for a product with only a Google Play app', async () => {
    const fresh = await startBridge();
    try {
      type Found = { app: { id: number; store: string; name: string } }[];
      const address = 'https://play.google.com/store/apps/details?id=app.test.focus';
      const play = (await fresh.call<Found>('find', { text: address, country: 'us' }))[0].app;
      expect(play.store).toBe('play');
      const made = await fresh.call<{ id: number }>('product.add', { name: play.name, ios: null, play: play.id, countries: ['us'] });
      const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      const progress = { step: 'countries', goal: 'app', product: made.id, countries: ['us'], words: [] };
      await page.addInitScript((p) => {
        localStorage.setItem('quorvix-asked', '1');
        localStorage.setItem('quorvix-first-steps', p);
      }, JSON.stringify(progress));
      await page.goto(fresh.url);
      await page.getByRole('heading', { name: 'Pick your countries' }).waitFor();
      await page.getByRole('button', { name: 'Back' }).click();
      await page.getByRole('heading', { name: 'Add your app' }).waitFor();
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await fresh.stop();
    }
  }, 60_000);
});

// What a person would see as out of place, by the check every screen of the page passes.
const misfitsCheck = readFileSync(fileURLToPath(new URL('../misfits.js', import.meta.url)), 'utf8');

describe('the first-start steps at the window sizes', () => {
  it('fit the steps and their preview into both sizes, in both looks', async () => {
    const fresh = await startBridge();
    try {
      const wrong: Record<string, string[]> = {};
      for (const size of [{ width: 1440, height: 900 }, { width: 1180, height: 720 }]) {
        const page = await browser.newPage({ viewport: size });
        const errors: string[] = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
        await page.goto(fresh.url);
        await page.getByRole('button', { name: 'Get started' }).click();
        await page.getByRole('radio', { name: /I have an app/ }).waitFor();
        const at = `${size.width}x${size.height}`;
        const found: string[] = [];
        await shoot(page, `first-steps-goal-${at}`, async (theme) => {
          found.push(...(await page.evaluate<string[]>(`(${misfitsCheck})()`)).map((m) => `${theme}: ${m}`));
        });
        found.push(...errors);
        if (found.length) wrong[at] = found;
        await page.close();
      }
      expect(wrong).toEqual({});
    } finally {
      await fresh.stop();
    }
  }, 60_000);
});
