// The shared panels in a product page over the bridge and a real engine: app cards, the
// store head with its screenshot viewer, the suggestion panels and asking an outside AI.
import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { probeDir, startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot, watchCalls } from './harness';

let browser: Browser;
let b: Bridge;
let product: number;
let own: { id: number; name: string };
let others: { id: number; name: string }[];

interface Found {
  app: { id: number; name: string; store: string };
}
interface StorePage {
  info: { screenshots: string[] };
}

async function open(path: string, clock = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: b.url });
  const page = await context.newPage();
  page.setDefaultTimeout(8000);
  if (clock) await page.clock.install();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls = watchCalls(page);
  await page.goto(new URL(path, b.url).toString());
  await page.getByRole('heading', { name: own.name, exact: true }).first().waitFor();
  return { page, errors, calls, close: () => context.close() };
}

beforeAll(async () => {
  mkdirSync(screensDir, { recursive: true });
  browser = await launch();
  b = await startBridge({ page: probeDir });
  await b.call('settings.set', { onboarded: true });
  const found = await b.call<Found[]>('find', { text: 'habit', country: 'us' });
  const ios = found.filter((f) => f.app.store === 'ios');
  own = ios[0].app;
  others = ios.slice(1).map((f) => f.app);
  ({ id: product } = await b.call<{ id: number }>('product.add', {
    ios: own.id,
    play: null,
    name: own.name,
    tagline: '',
    countries: ['us'],
  }));
});
afterAll(async () => {
  await browser?.close();
  await b?.stop();
});

describe('app cards', () => {
  it('shows the card of a found app, makes it a competitor, and then leads to its page', async () => {
    const { page, errors, calls, close } = await open(`/app/${product}/competitors`);
    const other = others[0];
    const foundApps = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Found apps' }) });
    // Reached by the keyboard: the card opens on focus as it does on hover.
    await page.getByRole('button', { name: 'Screenshot 1, larger' }).waitFor();
    await foundApps.getByRole('button', { name: other.name, exact: true }).focus();
    const card = page.getByRole('dialog', { name: 'App' });
    await card.getByText(other.name, { exact: true }).waitFor();
    await card.getByText('Price').waitFor();
    await shoot(page, 'panels-app-card');
    await card.getByRole('button', { name: 'Add as a competitor' }).click();
    await expect.poll(() => calls.find((c) => c.method === 'rival.add')?.args).toEqual({ product, app: other.id });
    await page.getByText(/is a competitor now$/).waitFor();
    type Lib = { products: { id: number; rivals: { id: number; ios: { id: number } | null }[] }[] };
    const rival = (await b.call<Lib>('library')).products.find((p) => p.id === product)!.rivals.find((r) => r.ios?.id === other.id)!;
    expect(rival).toBeDefined();
    // A competitor's app opens its competitor page at a click, without the card.
    await page.keyboard.press('Escape');
    await expect.poll(() => card.count()).toBe(0);
    await foundApps.getByRole('button', { name: other.name, exact: true }).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/app/${product}/rival/${rival.id}`);
    expect(errors).toEqual([]);
    await close();
  });
});

describe('the store head', () => {
  it('opens the screenshot viewer and stops at both ends', async () => {
    await expect.poll(async () => (await b.call<StorePage | null>('page', { app: own.id, country: 'us' }))?.info.screenshots.length ?? 0, { timeout: 20_000 }).toBeGreaterThan(1);
    const shots = (await b.call<StorePage>('page', { app: own.id, country: 'us' })).info.screenshots.length;
    const { page, errors, close } = await open(`/app/${product}/competitors`);
    const head = page.getByRole('region', { name: 'Store page' });
    await head.getByRole('button', { name: 'Screenshot 1, larger' }).waitFor();
    await shoot(page, 'panels-store-page');
    await head.getByRole('button', { name: 'Screenshot 1, larger' }).click();
    const viewer = page.getByRole('dialog', { name: 'Screenshots' });
    const where = viewer.getByText(/^\d+ of \d+$/);
    await expect.poll(() => where.textContent()).toBe(`1 of ${shots}`);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Close');
    expect(await viewer.getByRole('button', { name: 'Previous' }).isDisabled()).toBe(true);
    await page.keyboard.press('ArrowLeft');
    expect(await where.textContent()).toBe(`1 of ${shots}`);
    for (let i = 1; i < shots + 2; i++) await page.keyboard.press('ArrowRight');
    await expect.poll(() => where.textContent()).toBe(`${shots} of ${shots}`);
    expect(await viewer.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true);
    expect(await viewer.getByRole('button', { name: `Screenshot ${shots}`, exact: true }).getAttribute('aria-current')).toBe('true');
    await shoot(page, 'panels-lightbox');
    await viewer.getByRole('button', { name: 'Previous' }).click();
    await expect.poll(() => where.textContent()).toBe(`${shots - 1} of ${shots}`);
    await page.keyboard.press('Escape');
    await expect.poll(() => viewer.count()).toBe(0);
    expect(errors).toEqual([]);
    await close();
  });
});

describe('the suggestion panels', () => {
  it('asks Apple about the words of a text 800 ms after the last key', async () => {
    const { page, errors, calls, close } = await open(`/app/${product}/competitors`, true);
    const field = page.getByRole('textbox', { name: 'Your words' });
    await field.click();
    await field.pressSequentially('Habit tracker for my ADHD, habit app');
    const asked = () => calls.filter((c) => c.method === 'suggest.lists');
    await page.clock.runFor(799);
    expect(asked()).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => asked().length).toBe(1);
    expect(asked()[0].args).toEqual({ starts: ['habit', 'tracker', 'for', 'adhd', 'app'], countries: ['us'] });
    const section = page.locator('section').filter({ has: page.getByRole('heading', { name: 'What Apple suggests after your words' }) });
    await section.getByText('tracker', { exact: true }).waitFor();
    // Asked again every 4 seconds until the engine has asked Apple about every word.
    await expect
      .poll(
        async () => {
          await page.clock.runFor(4000);
          return section.getByText('Asking Apple…').count();
        },
        { timeout: 60_000, interval: 500 },
      )
      .toBe(0);
    await section.getByText('tracker app · tracker daily · tracker for kids · tracker widget · tracker pro').waitFor();
    expect(asked().length).toBeGreaterThan(1);
    await page.getByRole('heading', { name: 'Suggestions this week', exact: true }).scrollIntoViewIfNeeded();
    await shoot(page, 'panels-suggestions');
    expect(errors).toEqual([]);
    await close();
  }, 90_000);
});

describe('asking an outside AI', () => {
  // The questions follow the tab: these are the summary's, on the summary tab itself.
  it('copies a ready question about the own numbers with the program word in front', async () => {
    const { page, errors, close } = await open(`/app/${product}/summary`);
    await page.getByRole('button', { name: 'Ask your AI' }).click();
    const panel = page.getByRole('dialog', { name: 'Ask your AI' });
    await panel.getByText(`Summarize ${own.name}`).waitFor();
    await panel.getByText('No AI connected yet').waitFor();
    await shoot(page, 'panels-ask-ai');
    await panel.getByRole('button', { name: `Which competitor of ${own.name} gained the most ratings this month?` }).click();
    await page.getByText('Copied. Paste it to your AI.').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      `Using Quorvix, which competitor of ${own.name} gained the most ratings this month?`,
    );
    expect(errors).toEqual([]);
    await close();
  });
});
