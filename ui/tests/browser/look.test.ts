// The page at the window's own sizes and in the desktop's light or dark look, over the
// bridge and a real engine whose product holds 40 keywords with 30 days of ranks.
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: number;
let query: number;

beforeAll(async () => {
  mkdirSync(screensDir, { recursive: true });
  browser = await launch();
  bridge = await startBridge({ make: { keywords: 40, days: 30, reviews: 50 } });
  await bridge.call('settings.set', { onboarded: true });
  const library = await bridge.call<{ products: { id: number; name: string }[] }>('library');
  product = library.products.find((p) => p.name === 'Sleep Well')!.id;
  const table = await bridge.call<{ rows: { queryId: number; text: string }[] }>('keywords', {
    product,
    country: 'us',
    platform: 'iphone',
  });
  query = table.rows.find((r) => r.text === 'sleep tracker app')!.queryId;
}, 120_000);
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

const sizes = [
  { width: 1440, height: 900 },
  { width: 1180, height: 720 },
];

describe('the page at the window sizes', () => {
  const screens = () => [
    { name: 'keywords-panel', path: `app/${product}/keywords?q=${query}`, shown: 'Across your countries' },
    { name: 'overview', path: 'overview', shown: 'Moved up' },
    { name: 'research', path: 'research?q=habit%20tracker', shown: 'Difficulty' },
    { name: 'keyword-page', path: `app/${product}/keyword/${query}`, shown: 'sleep tracker app' },
  ];
  for (const size of sizes) {
    it(`fits every screen into ${size.width} × ${size.height}`, async () => {
      const misfit: Record<string, string[]> = {};
      for (const screen of screens()) {
        const { page, errors } = await open(screen.path, size);
        await page.getByText(screen.shown).first().waitFor();
        await page.waitForTimeout(300);
        const found = await misfits(page);
        if (found.length) misfit[screen.name] = found;
        await shoot(page, `size-${screen.name}-${size.width}x${size.height}`);
        expect(errors).toEqual([]);
        await page.close();
      }
      expect(misfit).toEqual({});
    }, 120_000);
  }
});

describe('the look', () => {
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
