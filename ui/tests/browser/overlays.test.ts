// Every kind of overlay as a person who works by the keyboard meets it, over the bridge and a
// real engine: opened by a click and by Enter, where the focus goes, what Tab does and where
// Escape leaves the focus.
import { mkdirSync } from 'node:fs';
import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;
let product: number;
let query: number;

type Status = { progress: { finished: number | null; running: boolean; done: number } };

beforeAll(async () => {
  mkdirSync(screensDir, { recursive: true });
  browser = await launch();
  bridge = await startBridge({ make: { keywords: 12, days: 5 } });
  await bridge.call('settings.set', { onboarded: true });
  const library = await bridge.call<{ products: { id: number; name: string }[] }>('library');
  product = library.products.find((p) => p.name === 'Sleep Well')!.id;
  const table = await bridge.call<{ rows: { queryId: number; text: string }[] }>('keywords', {
    product,
    country: 'us',
    platform: 'iphone',
  });
  query = table.rows[0].queryId;
  // One finished check with searches, so that the question after the first check is due.
  await bridge.call('pause', { on: true });
  await bridge.call('keywords.add', { product, text: 'quiet hours', countries: ['us'] });
  await bridge.call('check.all', {});
  await bridge.call('pause', { on: false });
  await vi.waitUntil(
    async () => {
      const { progress } = await bridge.call<Status>('status');
      return !!progress.finished && !progress.running && progress.done > 0;
    },
    { timeout: 60_000, interval: 200 },
  );
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

async function open(path: string, asked = true) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  page.setDefaultTimeout(8000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (asked) await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await page.goto(`${bridge.url}${path}`);
  return { page, errors };
}

// Where the focus is: on the control that opened the layer, inside the layer, on the page's
// body (lost), or on some other element of the page.
const focusAt = (page: Page) =>
  page.evaluate(() => {
    const at = document.activeElement;
    if (!at || at === document.body) return 'body';
    if (at.hasAttribute('data-opener')) return 'opener';
    if (at.closest('[data-layer]')) return 'inside';
    return 'elsewhere';
  });

interface Case {
  kind: string;
  name: string;
  path: () => string;
  opener: (page: Page) => Locator;
  layer: (page: Page) => Locator;
  // A modal layer and a popover that holds a form keep the focus within; menus and selects close.
  tab: 'stays' | 'closes';
  // Dialogs say nothing on their openers; a popover, menu or select says when it is open.
  expands: boolean;
}

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Sidebar' });
const cases: Case[] = [
  {
    kind: 'dialog',
    name: 'Add keywords',
    path: () => `app/${product}/keywords`,
    opener: (page) => page.locator('#page').getByRole('button', { name: 'Add keywords', exact: true }),
    layer: (page) => page.getByRole('dialog', { name: 'Add keywords' }),
    tab: 'stays',
    expands: false,
  },
  {
    kind: 'dialog',
    name: 'New idea',
    path: () => 'ideas',
    opener: (page) => page.locator('#page').getByRole('button', { name: 'New idea' }).first(),
    layer: (page) => page.getByRole('dialog', { name: 'New idea' }),
    tab: 'stays',
    expands: false,
  },
  {
    kind: 'dialog',
    name: 'Add a note',
    path: () => `app/${product}/keyword/${query}`,
    opener: (page) => page.getByRole('button', { name: 'Add a note' }),
    layer: (page) => page.getByRole('dialog', { name: 'Add a note' }),
    tab: 'stays',
    expands: false,
  },
  {
    kind: 'question',
    name: 'Delete everything',
    path: () => 'settings/data',
    opener: (page) => page.getByRole('button', { name: 'Delete', exact: true }),
    layer: (page) => page.getByRole('alertdialog', { name: 'Delete everything?' }),
    tab: 'stays',
    expands: false,
  },
  {
    kind: 'palette',
    name: 'Search',
    path: () => 'overview',
    opener: (page) => sidebar(page).getByTitle('Search', { exact: true }),
    layer: (page) => page.getByRole('dialog', { name: 'Search' }),
    tab: 'stays',
    expands: false,
  },
  {
    kind: 'popover with a form',
    name: 'Filter',
    path: () => `app/${product}/keywords`,
    opener: (page) => page.getByRole('toolbar').getByRole('button', { name: /^Filter/ }),
    layer: (page) => page.getByRole('dialog', { name: 'Filter' }),
    tab: 'stays',
    expands: true,
  },
  {
    kind: 'popover with a form',
    name: 'Columns',
    path: () => `app/${product}/keywords`,
    opener: (page) => page.getByRole('button', { name: 'Columns', exact: true }),
    layer: (page) => page.getByRole('dialog', { name: 'Columns' }),
    tab: 'stays',
    expands: true,
  },
  {
    kind: 'popover with a form',
    name: 'Ask your AI',
    path: () => `app/${product}/keywords`,
    opener: (page) => page.getByRole('button', { name: 'Ask your AI' }),
    layer: (page) => page.getByRole('dialog', { name: 'Ask your AI' }),
    tab: 'stays',
    expands: true,
  },
  {
    kind: 'menu',
    name: 'Menu of Sleep Well',
    path: () => 'overview',
    opener: (page) => sidebar(page).getByRole('button', { name: 'Menu of Sleep Well' }),
    layer: (page) => page.getByRole('menu', { name: 'Menu of Sleep Well' }),
    tab: 'closes',
    expands: true,
  },
  {
    kind: 'select',
    name: 'How far back',
    path: () => 'overview',
    opener: (page) => page.getByRole('button', { name: /^How far back: / }),
    layer: (page) => page.getByRole('dialog', { name: 'How far back' }),
    tab: 'closes',
    expands: true,
  },
  {
    kind: 'select with search',
    name: 'App',
    path: () => 'overview',
    opener: (page) => page.getByRole('button', { name: /^App: / }),
    layer: (page) => page.getByRole('dialog', { name: 'App' }),
    tab: 'closes',
    expands: true,
  },
];

interface Seen {
  kind: string;
  name: string;
  by: string;
  onOpen: string;
  expanded: string | null;
  afterTab: string;
  afterEscape: string;
}

async function walk(c: Case, by: 'click' | 'Enter'): Promise<Seen> {
  const { page, errors } = await open(c.path());
  try {
    const opener = c.opener(page);
    await opener.waitFor();
    await opener.evaluate((e) => e.setAttribute('data-opener', ''));
    const layer = c.layer(page);
    const show = async () => {
      if (by === 'click') await opener.click();
      else {
        await opener.focus();
        await page.keyboard.press('Enter');
      }
      await layer.waitFor();
      // The whole floating piece, with the search box of a select, counts as inside.
      await layer.evaluate((e) => (e.closest('.a-popover') ?? e).setAttribute('data-layer', ''));
      // The focus may move in once the panel is placed, a frame later.
      await page.waitForFunction(() => document.activeElement?.closest('[data-layer]'), undefined, { timeout: 1000 }).catch(() => undefined);
    };
    await show();
    const onOpen = await focusAt(page);
    const expanded = await opener.getAttribute('aria-expanded');
    if (by === 'click' && c.kind !== 'dialog') await shoot(page, `overlay-${c.name.toLowerCase().replace(/\W+/g, '-')}`);
    let afterTab: string;
    if (c.tab === 'stays') {
      for (let i = 0; i < 14; i++) await page.keyboard.press('Tab');
      for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Tab');
      afterTab = `${(await layer.count()) ? 'open' : 'closed'}, focus ${await focusAt(page)}`;
    } else {
      await page.keyboard.press('Tab');
      await layer.waitFor({ state: 'detached', timeout: 1000 }).catch(() => undefined);
      afterTab = `${(await layer.count()) ? 'open' : 'closed'}, focus ${await focusAt(page)}`;
      await show();
    }
    await page.keyboard.press('Escape');
    await layer.waitFor({ state: 'detached', timeout: 1000 }).catch(() => undefined);
    const afterEscape = `${(await layer.count()) ? 'open' : 'closed'}, focus ${await focusAt(page)}`;
    if (errors.length) throw new Error(errors.join('\n'));
    return { kind: c.kind, name: c.name, by, onOpen, expanded, afterTab, afterEscape };
  } finally {
    await page.close();
  }
}

describe('the overlays by the keyboard', () => {
  it('take the focus on opening, keep it or close on Tab, and give it back on Escape', async () => {
    const seen: Seen[] = [];
    const want: Seen[] = [];
    for (const c of cases) {
      for (const by of ['click', 'Enter'] as const) {
        seen.push(
          await walk(c, by).catch((e: Error) => ({ kind: c.kind, name: c.name, by, failed: e.message.split('\n')[0] }) as unknown as Seen),
        );
        want.push({
          kind: c.kind,
          name: c.name,
          by,
          onOpen: 'inside',
          expanded: c.expands ? 'true' : null,
          // A menu or a select closes, and the focus goes on from its opener to the next control.
          afterTab: c.tab === 'stays' ? 'open, focus inside' : 'closed, focus elsewhere',
          afterEscape: 'closed, focus opener',
        });
      }
    }
    expect(seen).toEqual(want);
  }, 240_000);

  it('answers the question under the search palette only once the palette is closed', async () => {
    const { page, errors } = await open('overview', false);
    const question = page.getByRole('alertdialog', { name: 'Your first check is done' });
    await question.waitFor();
    // The question is modal: it holds the focus and Tab walks its own buttons only.
    await expect.poll(() => question.evaluate((q) => q.contains(document.activeElement))).toBe(true);
    for (let i = 0; i < 5; i++) await page.keyboard.press('Tab');
    expect(await question.evaluate((q) => q.contains(document.activeElement))).toBe(true);
    const sets: unknown[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/engine/call') && JSON.parse(r.postData() ?? '{}').method === 'settings.set') sets.push(r.postData());
    });
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Search' });
    await palette.waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    expect(await question.count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem('quorvix-asked'))).toBe(null);
    expect(sets).toEqual([]);
    // The focus is back in the question, and Escape now answers it.
    expect(await question.evaluate((q) => q.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    await expect.poll(() => sets.length).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
