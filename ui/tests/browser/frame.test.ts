// The sidebar, top band and product page frame over the bridge and a real engine.
import { mkdirSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let b: Bridge;

interface Library {
  products: { id: number; name: string; folderId: number | null }[];
  folders: { id: number; name: string }[];
}

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 } });
  page.setDefaultTimeout(8000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(new URL(path, b.url).toString());
  await page.getByRole('navigation', { name: 'Sidebar' }).waitFor();
  return { page, errors };
}

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Sidebar' });

beforeAll(async () => {
  mkdirSync(screensDir, { recursive: true });
  browser = await launch();
  b = await startBridge();
  await b.call('settings.set', { onboarded: true });
  const add = (name: string, tagline: string, kind = 'unreleased') =>
    b.call<{ id: number }>('product.add', { kind, name, tagline, countries: ['us', 'gb'] });
  const folder = await b.call<{ id: number }>('folder.add', { name: 'Wellness' });
  const calm = await add('Calmling', 'A virtual pet that breathes with you');
  const sleep = await add('Sleep Sounds', 'Rain for the night');
  await add('Focus Flow', 'Deep work timer');
  await add('Recipe swap', 'Trade dinners with neighbours', 'idea');
  await b.call('product.move', { id: calm.id, folder: folder.id, before: null });
  await b.call('product.move', { id: sleep.id, folder: folder.id, before: null });
});
afterAll(async () => {
  await browser?.close();
  await b?.stop();
});

describe('the sidebar', () => {
  it('moves a dragged app into the folder it is dropped on', async () => {
    const { page, errors } = await open('/overview');
    const side = sidebar(page);
    await side.getByRole('button', { name: 'Focus Flow', exact: true }).waitFor();
    await shoot(page, 'sidebar');
    await side.getByRole('button', { name: 'Focus Flow', exact: true }).dragTo(side.getByRole('button', { name: /^Wellness/ }));
    await expect
      .poll(async () => {
        const lib = await b.call<Library>('library');
        return lib.products.find((p) => p.name === 'Focus Flow')?.folderId;
      })
      .toBe((await b.call<Library>('library')).folders.find((f) => f.name === 'Wellness')?.id);
    // Onto another app: into that app's folder, just before it.
    await side.getByRole('button', { name: 'Focus Flow', exact: true }).dragTo(side.getByRole('button', { name: 'Calmling', exact: true }));
    await expect
      .poll(async () => (await b.call<Library>('library')).products.filter((p) => p.folderId !== null).map((p) => p.name))
      .toEqual(['Focus Flow', 'Calmling', 'Sleep Sounds']);
    await b.call('product.move', {
      id: (await b.call<Library>('library')).products.find((p) => p.name === 'Focus Flow')!.id,
      folder: null,
      before: null,
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('groups the app menu with separators above Rename and Remove only', async () => {
    const { page, errors } = await open('/overview');
    await sidebar(page).getByRole('button', { name: 'Menu of Focus Flow', exact: true }).click();
    const menu = page.getByRole('menu', { name: 'Menu of Focus Flow' });
    await menu.getByRole('menuitem', { name: 'Move to Wellness' }).waitFor();
    const separated = await menu.locator('.a-menu-sep').allTextContents();
    expect(separated).toEqual(['Rename', 'Remove from Quorvix']);
    await shoot(page, 'sidebar-menu');
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens a new folder in rename mode and keeps its name on Escape', async () => {
    const { page, errors } = await open('/overview');
    const side = sidebar(page);
    await side.getByRole('button', { name: 'Menu of Focus Flow', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Move to a new folder' }).click();
    const field = side.getByRole('textbox', { name: 'Folder name' });
    await field.waitFor();
    expect(await field.evaluate((e: HTMLInputElement) => [e.value, e.selectionStart, e.selectionEnd, document.activeElement === e])).toEqual([
      'New folder',
      0,
      10,
      true,
    ]);
    await field.press('Escape');
    await side.getByRole('button', { name: /^New folder/ }).waitFor();
    expect(await side.getByRole('textbox', { name: 'Folder name' }).count()).toBe(0);
    const lib = await b.call<Library>('library');
    const made = lib.folders.find((f) => f.name === 'New folder');
    expect(made).toBeDefined();
    expect(lib.products.find((p) => p.name === 'Focus Flow')?.folderId).toBe(made!.id);
    // Renaming saves on Enter with the trimmed text.
    await side.getByRole('button', { name: 'Menu of New folder', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    await field.fill('  Work  ');
    await field.press('Enter');
    await expect.poll(async () => (await b.call<Library>('library')).folders.map((f) => f.name)).toContain('Work');
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the product page frame', () => {
  it('offers the tabs of an unreleased app and says when a product is gone', async () => {
    const lib = await b.call<Library>('library');
    const calm = lib.products.find((p) => p.name === 'Calmling')!;
    const { page, errors } = await open(`/app/${calm.id}/summary`);
    await page.getByRole('heading', { name: 'Calmling', exact: true }).waitFor();
    await page.getByText('Not released yet').waitFor();
    const tabs = page.getByRole('tablist', { name: 'Parts of the app' });
    expect(await tabs.getByRole('tab').allTextContents()).toEqual(['Velquat', 'Summary', 'Competitors', 'Keywords', 'Discover', 'ASO copy']);
    expect(await tabs.getByRole('tab', { selected: true }).textContent()).toBe('Summary');
    // The sidebar shows its competitors, none yet.
    await sidebar(page).getByText('None yet for Calmling').waitFor();
    await shoot(page, 'product-page');
    await tabs.getByRole('tab', { name: 'Competitors' }).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/app/${calm.id}/competitors`);
    // An unknown tab shows the keywords tab.
    await page.goto(new URL(`/app/${calm.id}/nothing`, b.url).toString());
    await page.getByRole('heading', { name: /^No .*keywords in/ }).waitFor();
    await page.goto(new URL('/app/999/summary', b.url).toString());
    await page.getByRole('heading', { name: 'This app was removed' }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the app finder', () => {
  it('adds the picked competitors that can be added and keeps the failed one', async () => {
    const lib = await b.call<Library>('library');
    const calm = lib.products.find((p) => p.name === 'Calmling')!;
    const { page, errors } = await open(`/app/${calm.id}/competitors`);
    await sidebar(page).getByRole('button', { name: 'Add a competitor to Calmling', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add competitors to Calmling' });
    await dialog.getByRole('textbox', { name: 'Search for an app' }).fill('breathe');
    const apps = dialog.getByRole('listbox', { name: 'Apps' });
    await apps.getByRole('option').first().waitFor();
    // The test store answers the same eight apps for every search, in its own order.
    const shown = await apps.locator('b').allTextContents();
    expect(shown).toHaveLength(8);
    await shoot(page, 'app-finder');
    const three = shown.slice(0, 3);
    for (const name of three) await apps.getByRole('option').filter({ hasText: name }).getByRole('button').click();
    // Meanwhile the second becomes a competitor elsewhere, so adding it fails.
    const found = await b.call<{ app: { id: number; name: string } }[]>('find', { text: 'breathe', country: 'us', product: calm.id });
    await b.call('rival.add', { product: calm.id, app: found.find((r) => r.app.name === three[1])!.app.id });
    await dialog.getByRole('button', { name: 'Add 3 competitors' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'already a competitor' }).waitFor();
    const rivals = (await b.call<{ products: { id: number; rivals: { name: string }[] }[] }>('library')).products.find(
      (p) => p.id === calm.id,
    )!.rivals;
    expect(rivals.map((r) => r.name).sort()).toEqual([...three].sort());
    // The failed pick stays, ready to be tried again.
    await dialog.getByRole('button', { name: 'Add competitor' }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await sidebar(page).getByRole('button', { name: three[2], exact: true }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the product dialogs', () => {
  it('asks what an idea is about in a text area, and what an unreleased app is about in one line', async () => {
    const { page, errors } = await open('/ideas');
    await page.getByRole('button', { name: 'New idea' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'New idea' });
    const about = dialog.getByLabel('What is it about?');
    await about.waitFor();
    expect(await about.evaluate((e) => [e.tagName, (e as HTMLTextAreaElement).maxLength])).toEqual(['TEXTAREA', 500]);
    await about.fill('Who swaps what.\nAnd when.');
    await shoot(page, 'new-idea');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await sidebar(page).getByRole('button', { name: 'Add an app', exact: true }).click();
    const app = page.getByRole('dialog', { name: 'Add an app' });
    await app.getByRole('tab', { name: 'Not released yet' }).click();
    const line = app.getByLabel('What is it about?');
    expect(await line.evaluate((e) => [e.tagName, (e as HTMLInputElement).maxLength])).toEqual(['INPUT', 120]);
    await app.getByRole('button', { name: 'Cancel' }).click();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the top band', () => {
  const states: [string, Record<string, unknown>, Record<string, unknown> | null, string][] = [
    ['offline', { online: false }, null, 'You are offline'],
    ['slowed', { slowed: [{ source: 'apple_search', label: 'App Store search', until: 1_900_000_000 }] }, null, 'The App Store asked us to slow down'],
    ['broken', { broken: ['App Store pages', 'Google Play'] }, null, 'App Store pages and Google Play can not be read right now'],
    ['too-old', {}, { minVersion: '999.0.0' }, 'This version of Quorvix is too old'],
    ['notice', {}, { notice: { title: 'Planned work on Sunday', text: 'Checks pause for an hour.', url: 'https://quorvix.app/news' } }, 'Planned work on Sunday'],
  ];
  it('shows each condition from the engine status and configuration', async () => {
    for (const [name, status, config, title] of states) {
      const page = await browser.newPage({ viewport: { width: 1200, height: 500 } });
      page.setDefaultTimeout(8000);
      // The engine's own answers, changed on the way to the page.
      const calm = { online: true, slowed: [], broken: [], ...status };
      await page.route('**/engine/call', async (route) => {
        const { method } = JSON.parse(route.request().postData() ?? '{}') as { method: string };
        if (method !== 'boot' && method !== 'status') return route.continue();
        const res = await route.fetch();
        const body = (await res.json()) as Record<string, unknown>;
        const patched =
          method === 'status'
            ? { ...body, ...calm }
            : { ...body, status: { ...(body.status as object), ...calm }, config };
        return route.fulfill({ response: res, json: patched });
      });
      await page.goto(new URL('/overview', b.url).toString());
      const band = page.getByRole('status').filter({ hasText: title });
      await band.waitFor();
      await shoot(page, `band-${name}`);
      await page.close();
    }
  });
});
