import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { galleryDir, launch, screensDir, serve } from './harness';

let browser: Browser;
let site: Awaited<ReturnType<typeof serve>>;

beforeAll(async () => {
  [browser, site] = await Promise.all([launch(), serve(galleryDir)]);
  mkdirSync(screensDir, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
});

describe('kit gallery', () => {
  it.each(['light', 'dark'])('draws the whole kit in the %s look', async (theme) => {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${site.url}?theme=${theme}`);
    await page.getByRole('heading', { name: 'Overlays and toasts' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light')).toBe(theme);
    // Eager flags, so that the picture shows every one of them.
    await page.evaluate(() =>
      Promise.all(
        [...document.images].map((img) => {
          img.loading = 'eager';
          return img.decode().catch(() => undefined);
        }),
      ),
    );
    await page.screenshot({ path: join(screensDir, `gallery-${theme}.png`), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens a select inside a dialog and closes only the select with Escape', async () => {
    const page = await browser.newPage();
    await page.goto(site.url);
    await page.getByRole('button', { name: 'Open dialog' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add keywords' });
    await dialog.getByRole('button', { name: /^Country:/ }).click();
    const list = page.getByRole('listbox', { name: 'Country' });
    await list.waitFor();
    await page.keyboard.type('ecole');
    await expect(list.getByRole('option').allTextContents()).resolves.toEqual([
      expect.stringContaining('France'),
    ]);
    await page.keyboard.press('Escape');
    await expect(list.count()).resolves.toBe(0);
    await expect(dialog.isVisible()).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await expect(dialog.count()).resolves.toBe(0);
    await page.close();
  });
});
