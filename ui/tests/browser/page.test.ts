import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { probeDir, startBridge, type Bridge } from './bridge';
import { galleryDir, launch, screensDir, serve, shoot } from './harness';

let browser: Browser;
const bridges: Bridge[] = [];

async function bridge(options?: Parameters<typeof startBridge>[0]) {
  const b = await startBridge(options);
  bridges.push(b);
  return b;
}

async function open(url: string) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  return { page, errors };
}

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await Promise.all(bridges.map((b) => b.stop()));
});

describe('the page over the bridge', () => {
  it('boots from a fresh data folder and hands over to the frame once onboarded', async () => {
    const b = await bridge();
    const { page, errors } = await open(b.url);
    // Until then the first-start steps stand in for the frame.
    await page.getByRole('heading', { name: 'Real ranks, straight from the App Store' }).waitFor();
    await expect.poll(() => page.getByRole('status', { name: 'Opening Quorvix' }).count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.dataset.os)).toBe('linux');
    // The first-start steps end by setting "onboarded"; its "settings" event refreshes the
    // boot answer and the frame follows without a reload.
    await b.call('settings.set', { onboarded: true });
    await page.getByRole('navigation', { name: 'Sidebar' }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/overview');
    await page.getByRole('heading', { name: 'Overview' }).waitFor();
    await shoot(page, 'frame');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a product and keywords added through the bridge module after the library event', async () => {
    const b = await bridge({ page: probeDir });
    const { page, errors } = await open(b.url);
    await page.locator('#probe').waitFor({ state: 'attached' });
    await expect.poll(() => page.locator('.probe-product').count()).toBe(0);
    const product = await page.evaluate(() =>
      window.probe.callEngine<{ id: number }>('product.add', { name: 'Focus Flow', countries: ['us'] }),
    );
    await expect.poll(() => page.locator('.probe-product').allTextContents()).toEqual(['Focus Flow: 0']);
    await page.evaluate(
      (id) => window.probe.callEngine('keywords.add', { product: id, text: 'focus timer, pomodoro', countries: ['us'] }),
      product.id,
    );
    await expect.poll(() => page.locator('.probe-product').allTextContents()).toEqual(['Focus Flow: 2']);
    // A failure of the engine reaches the page as its error object.
    const failure = await page.evaluate(() =>
      window.probe.callEngine('keywords.add', { product: 999, text: '' }).catch((e: Error & { code: string }) => [e.name, e.code]),
    );
    expect(failure).toEqual(['RequestError', 'VALIDATION_FAILED']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('refuses requests without the token, from a foreign origin and of another content type', async () => {
    const b = await bridge();
    const { page } = await open(b.url);
    const status = (init: RequestInit) =>
      page.evaluate(
        async ([url, i]) => (await fetch(url, i as RequestInit)).status,
        [`${b.url}engine/call`, init] as const,
      );
    const body = JSON.stringify({ method: 'status', args: {} });
    expect(await status({ method: 'POST', headers: { 'content-type': 'application/json' }, body })).toBe(200);
    expect(
      await status({ method: 'POST', headers: { 'content-type': 'application/json' }, body, credentials: 'omit' }),
    ).toBe(403);
    expect(await status({ method: 'POST', headers: { 'content-type': 'text/plain' }, body })).toBe(415);
    expect(await page.evaluate(async () => (await fetch('/engine/events', { credentials: 'omit', cache: 'no-store' })).status)).toBe(403);

    // Another page on this computer: the browser sends the cookie (same site) and its Origin.
    const site = await serve(galleryDir);
    const foreign = await browser.newPage();
    await foreign.goto(site.url);
    const intrude = JSON.stringify({ method: 'product.add', args: { name: 'Intruder', countries: ['us'] } });
    const answered = foreign.waitForResponse((r) => r.url().startsWith(`${b.url}engine/call`));
    await foreign.evaluate(
      ([url, text]) =>
        fetch(url, { method: 'POST', mode: 'no-cors', credentials: 'include', headers: { 'content-type': 'text/plain' }, body: text }).catch(
          () => undefined,
        ),
      [`${b.url}engine/call`, intrude] as const,
    );
    expect((await answered).status()).toBe(403);
    const library = await b.call<{ products: unknown[] }>('library');
    expect(library.products).toEqual([]);
    await foreign.close();
    await site.close();
    await page.close();
  });

  it('shows the rescue for a damaged data file and the open failure for another error', async () => {
    const damaged = await bridge({
      prepare: (data) => {
        mkdirSync(data, { recursive: true });
        writeFileSync(join(data, 'quorvix.db'), Buffer.alloc(20_000, 'not a database '));
      },
    });
    const rescue = await open(damaged.url);
    await rescue.page.getByRole('heading', { name: 'Your data file is damaged' }).waitFor();
    await rescue.page.getByText('Choose a backup to continue with. The damaged file is kept next to it.', { exact: false }).waitFor();
    await rescue.page.getByText('That did not work.').waitFor();
    await shoot(rescue.page, 'rescue');
    await rescue.page.close();

    const broken = await bridge({
      prepare: (data) => writeFileSync(data, 'a file where the data folder should be'),
    });
    const failed = await open(broken.url);
    await failed.page.getByRole('heading', { name: 'Quorvix could not open' }).waitFor();
    await failed.page.getByText('Something went wrong here. Nothing was lost.').waitFor();
    await shoot(failed.page, 'open-failed');
    await failed.page.close();
  });
});
