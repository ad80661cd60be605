// The keywords tab in Chromium against the bridge over a real engine.
import { mkdirSync, readFileSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot, watchCalls } from './harness';

let browser: Browser;
let bridge: Bridge;

async function product(name: string, count: number, countries = ['us', 'gb']) {
  const p = await bridge.call<{ id: number }>('product.add', { name, countries });
  const words = Array.from({ length: count }, (_, i) => `${name.toLowerCase()} word ${i}`).join('\n');
  await bridge.call('keywords.add', { product: p.id, text: words, countries: ['us'] });
  return p.id;
}

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 860 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls = watchCalls(page);
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, calls };
}

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge();
  await bridge.call('settings.set', { onboarded: true });
  // Thousands of keywords stay unchecked here, so that what the rows say holds still.
  await bridge.call('pause', { on: true });
});
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the keywords tab over the bridge', () => {
  it('shows 2,000 keywords, counts the filter and sends the picked bar requests', async () => {
    const id = await product('Focus', 2000);
    const { page, errors, calls } = await open(`app/${id}/keywords`);
    const table = page.getByRole('grid', { name: 'Keywords of Focus' });
    await table.waitFor();
    await page.getByText('0 at number 1 · 0 in the top 10 · 0 ranked · 0 not in results · 2,000 waiting').waitFor();
    // Only the visible rows and their margin are drawn.
    expect(await table.getByRole('row').count()).toBeLessThan(60);

    await page.getByRole('button', { name: 'Filter' }).click();
    await page.getByLabel('Word contains').fill('word 19');
    await page.getByRole('button', { name: 'Up', exact: true }).click();
    await expect.poll(() => page.getByRole('button', { name: /^Filter/ }).textContent()).toContain('2');
    await page.getByRole('button', { name: 'Up', exact: true }).click();
    await expect.poll(() => page.getByText('111 of 2,000 keywords').count()).toBe(1);
    await page.keyboard.press('Escape');

    const rows = table.getByRole('row', { name: /word 19/ });
    await rows.nth(0).getByRole('checkbox').click();
    await rows.nth(1).getByRole('checkbox').click();
    const bar = page.getByRole('toolbar', { name: 'What to do with the picked keywords' });
    await bar.getByText('2 keywords picked').waitFor();
    await bar.getByRole('button', { name: 'Check now' }).click();
    await expect.poll(() => calls.find((c) => c.method === 'check.tracked')?.args.ids).toHaveLength(2);
    await expect.poll(() => bar.count()).toBe(0);

    await rows.nth(0).getByRole('checkbox').click();
    await page.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => calls.find((c) => c.method === 'keywords.delete')?.args.ids).toHaveLength(1);
    await page.getByText('1 keyword removed').waitFor();
    await expect
      .poll(async () => (await bridge.call<{ rows: unknown[] }>('keywords', { product: id, country: 'us', platform: 'iphone' })).rows.length)
      .toBe(1999);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('never shows the detail of the row before in the panel', async () => {
    const id = await product('Calm', 30);
    const { page, errors, calls } = await open(`app/${id}/keywords`);
    const table = page.getByRole('grid', { name: 'Keywords of Calm' });
    await table.waitFor();
    await table.getByRole('row', { name: 'calm word 3, not ranked' }).click();
    const panel = page.getByRole('complementary', { name: 'Keyword' });
    await panel.getByRole('heading', { name: 'calm word 3' }).waitFor();
    const first = await panel.locator('.d-kpanel').getAttribute('data-query');
    await table.getByRole('row', { name: 'calm word 7, not ranked' }).click();
    await panel.getByRole('heading', { name: 'calm word 7' }).waitFor();
    const second = await panel.locator('.d-kpanel').getAttribute('data-query');
    expect(second).not.toBe(first);
    await expect
      .poll(() => calls.filter((c) => c.method === 'keyword.detail').map((c) => String(c.args.query)))
      .toEqual([first, second]);
    await panel.getByText('Waiting for its first check').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('adds the keywords of a file through the import dialog', async () => {
    const id = await product('Notes', 2);
    const { page, errors } = await open(`app/${id}/keywords`);
    await page.getByRole('grid', { name: 'Keywords of Notes' }).waitFor();
    await page.getByRole('button', { name: 'Add keywords' }).first().click();
    await page.getByRole('dialog', { name: 'Add keywords' }).getByRole('button', { name: 'From a file' }).click();
    const dialog = page.getByRole('dialog', { name: 'Bring keywords in' });
    const chooser = page.waitForEvent('filechooser');
    await dialog.getByRole('button', { name: /Choose a CSV file/ }).click();
    const csv = 'Keyword,Popularity,Country\nsticky notes,40,us\nnotes word 0,12,us\nquick memo,30,us\n,5,us\n';
    await (await chooser).setFiles({ name: 'other-tool.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await dialog.getByText('other-tool.csv').waitFor();
    await dialog.getByRole('button', { name: 'What Popularity is' }).waitFor();
    expect(await dialog.getByRole('button', { name: 'What Popularity is' }).textContent()).toContain('Skip, we ask the store');
    await dialog.getByRole('button', { name: 'Add 2 keywords' }).waitFor();
    await shoot(page, 'keywords-import');
    await dialog.getByRole('button', { name: 'Add 2 keywords' }).click();
    await page.getByText('2 keywords added').waitFor();
    const table = await bridge.call<{ rows: { text: string }[] }>('keywords', { product: id, country: 'us', platform: 'iphone' });
    expect(table.rows.map((r) => r.text).sort()).toEqual(['notes word 0', 'notes word 1', 'quick memo', 'sticky notes']);
    await page.getByRole('row', { name: 'sticky notes, not ranked' }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('saves the exported keywords with one byte-order mark', async () => {
    const id = await product('Marks', 3);
    const { page, errors } = await open(`app/${id}/keywords`);
    await page.getByRole('grid', { name: 'Keywords of Marks' }).waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export', exact: true }).click(),
    ]);
    const bytes = readFileSync((await download.path())!);
    expect([...bytes.subarray(0, 4)]).toEqual([0xef, 0xbb, 0xbf, 'A'.charCodeAt(0)]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('writes a note from the keyword page on that keyword, whichever country is open', async () => {
    // Two keywords in two countries: tracked rows, queries and keywords are counted apart.
    const p = await bridge.call<{ id: number }>('product.add', { name: 'Notes', countries: ['us', 'gb'] });
    await bridge.call('keywords.add', { product: p.id, text: 'alpha, beta', countries: ['us', 'gb'] });
    const queries = async (country: string) => {
      const table = await bridge.call<{ rows: { text: string; queryId: number }[] }>('keywords', { product: p.id, country });
      return Object.fromEntries(table.rows.map((r) => [r.text, r.queryId]));
    };
    const [us, gb] = [await queries('us'), await queries('gb')];
    const notes = async (query: number) => {
      const history = await bridge.call<{ markers: { kind: string; text: string }[] }>('keyword.history', {
        query, product: p.id, days: 1,
      });
      return history.markers.filter((m) => m.kind === 'note').map((m) => m.text);
    };
    const { page, errors } = await open(`app/${p.id}/keyword/${gb.alpha}`);
    await page.getByRole('heading', { name: 'alpha' }).waitFor();
    await page.getByRole('button', { name: 'Add a note' }).click();
    await page.getByLabel('What did you change?').fill('alpha in the subtitle');
    await page.getByRole('button', { name: 'Save note' }).click();
    await page.getByText('Note added').waitFor();
    expect(await notes(gb.alpha)).toEqual(['alpha in the subtitle']);
    expect(await notes(us.alpha)).toEqual(['alpha in the subtitle']);
    expect(await notes(gb.beta)).toEqual([]);
    expect(await notes(us.beta)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the ranks that the fake store served after a check by the engine', async () => {
    const own = await startBridge();
    try {
      await own.call('settings.set', { onboarded: true });
      const p = await own.call<{ id: number }>('product.add', { name: 'Ranker', countries: ['us'] });
      const texts = ['river maps', 'trail log'];
      await own.call('keywords.add', { product: p.id, text: texts.join(','), countries: ['us'] });
      type Table = { rows: { text: string; checkedAt: number | null; top: number[]; rank: { state: string; rank?: number } }[] };
      const table = () => own.call<Table>('keywords', { product: p.id, country: 'us', platform: 'iphone' });
      const page = await browser.newPage({ viewport: { width: 1440, height: 860 } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      // The question after the first check was answered before, so that it covers no button.
      await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
      await page.goto(`${own.url}app/${p.id}/keywords`);
      await page.getByTitle('Check this app now').click();
      await expect.poll(async () => (await table()).rows.every((r) => r.checkedAt), { timeout: 60_000 }).toBe(true);
      // The searches stored the apps they found; the product takes the third app of the first
      // keyword's answer as its own, and the next check reads its place in every answer.
      const first = await table();
      const apps = await own.call<Table & { apps: Record<string, { key: string }> }>('keywords', { product: p.id, country: 'us', platform: 'iphone' });
      const mine = first.rows[0].top[2];
      const place = Number(apps.apps[String(mine)].key) - 1700000001;
      expect(first.rows.map((r) => r.top.length)).toEqual([5, 5]);
      await own.call('product.link', { id: p.id, app: Number(mine) });
      await page.getByTitle('Check this app now').click();
      const served = (text: string) => {
        const sum = [...Buffer.from(text)].reduce((a, b) => a + b, 0);
        return ((((place - sum) % 8) + 8) % 8) + 1;
      };
      await expect
        .poll(async () => (await table()).rows.map((r) => [r.text, r.rank.rank]), { timeout: 60_000 })
        .toEqual(texts.map((t) => [t, served(t)]).sort());
      for (const t of texts) await page.getByRole('row', { name: `${t}, rank ${served(t)}` }).waitFor({ timeout: 10_000 });
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await own.stop();
    }
  }, 150_000);

  it('draws 5,000 keywords with the panel open', async () => {
    const id = await product('Sleep', 5000);
    const { page, errors } = await open(`app/${id}/keywords`);
    const table = page.getByRole('grid', { name: 'Keywords of Sleep' });
    await table.waitFor();
    await page.getByText(/5,000 waiting/).waitFor();
    await shoot(page, 'keywords-waiting');
    await table.getByRole('row', { name: 'sleep word 10, not ranked' }).click();
    await page.getByRole('complementary', { name: 'Keyword' }).getByRole('heading', { name: 'sleep word 10' }).waitFor();
    await shoot(page, 'keywords-waiting-panel');
    expect(errors).toEqual([]);
    await page.close();
  });
});

type Made = { rows: { id: number; queryId: number; text: string; rank: { state: string; rank?: number } }[] };

describe('the keywords tab over ranks stored by the engine', () => {
  let made: Bridge;
  let id: number;
  beforeAll(async () => {
    // 5,000 keywords with three days of answers each, recorded by the engine's own writer.
    made = await startBridge({ make: { keywords: 5000, days: 3 } });
    await made.call('settings.set', { onboarded: true });
    const library = await made.call<{ products: { id: number; name: string }[] }>('library');
    id = library.products.find((p) => p.name === 'Sleep Well')!.id;
  }, 300_000);
  afterAll(async () => {
    await made?.stop();
  });

  const openMade = async (search = '', viewport = { width: 1440, height: 860 }) => {
    const page = await browser.newPage({ viewport });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${made.url}app/${id}/keywords${search}`);
    return { page, errors };
  };

  it('counts and orders the 5,000 ranks as the engine stored them', async () => {
    const stored = await made.call<Made>('keywords', { product: id, country: 'us', platform: 'iphone' });
    const ranks = stored.rows.map((r) => r.rank.rank).filter((n): n is number => n !== undefined);
    const absent = stored.rows.filter((r) => r.rank.state === 'not_in_results').length;
    expect(ranks.length + absent).toBe(5000);
    const n = (v: number) => v.toLocaleString('en-US');
    const line = [
      `${n(ranks.filter((r) => r === 1).length)} at number 1`,
      `${n(ranks.filter((r) => r <= 10).length)} in the top 10`,
      `${n(ranks.length)} ranked`,
      `${n(absent)} not in results`,
    ].join(' · ');
    const { page, errors } = await openMade();
    const table = page.getByRole('grid', { name: 'Keywords of Sleep Well' });
    await page.getByText(line, { exact: true }).waitFor();
    // Sorted by rank: the first row is a keyword at number 1.
    await expect.poll(async () => (await table.getByRole('row').nth(1).getAttribute('aria-label')) ?? '').toMatch(/, rank 1$/);
    await shoot(page, 'keywords-table');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens the panel with the other countries, the places across them and why the difficulty', async () => {
    const stored = await made.call<Made>('keywords', { product: id, country: 'us', platform: 'iphone' });
    const first = stored.rows.find((r) => r.text === 'sleep tracker app')!;
    expect(first.rank.rank).toBe(1);
    // Opened through the address, as the keyword's row is far down the table.
    const { page, errors } = await openMade(`?q=${first.queryId}`);
    const panel = page.getByRole('complementary', { name: 'Keyword' });
    await panel.getByRole('heading', { name: 'sleep tracker app' }).waitFor();
    // The product's own app leads the top apps, and its line of ranks is drawn.
    await expect.poll(() => panel.locator('.d-top-list li.d-own').allInnerTexts()).toEqual([expect.stringContaining('Sleep Well')]);
    await panel.getByTitle('Open the whole history').waitFor();
    // Germany at 10 before the United Kingdom at 42; across the three countries the product
    // earns 30 in the United States and 21 in Germany.
    const others = panel.locator('.d-other-country');
    await expect.poll(() => others.allInnerTexts()).toEqual([expect.stringMatching(/Germany\s*10/), expect.stringMatching(/United Kingdom\s*42/)]);
    await panel.getByText('30 points for first place, 1 for 30th, added up over 3 countries: 90 at most.').waitFor();
    await panel.getByTitle('51 of 90 points').waitFor();
    await panel.getByRole('heading', { name: /^Why difficulty is \d+/ }).waitFor();
    await shoot(page, 'keywords-panel');
    await panel.getByRole('heading', { name: 'Across your countries' }).scrollIntoViewIfNeeded();
    await shoot(page, 'keywords-panel-across');
    await panel.getByRole('button', { name: 'How difficulty is counted' }).click();
    const why = page.getByRole('dialog', { name: 'Difficulty' });
    await expect.poll(() => why.locator('tbody tr').count()).toBe(10);
    await shoot(page, 'keywords-difficulty');
    expect(errors).toEqual([]);
    await page.close();
  });
  it('keeps the table drawn beside a panel taller than the window', async () => {
    const stored = await made.call<Made>('keywords', { product: id, country: 'us', platform: 'iphone' });
    const first = stored.rows.find((r) => r.text === 'sleep tracker app')!;
    const { page, errors } = await openMade(`?q=${first.queryId}`, { width: 1280, height: 640 });
    const panel = page.getByRole('complementary', { name: 'Keyword' });
    await panel.getByRole('heading', { name: 'Across your countries' }).waitFor();
    const table = page.getByRole('grid', { name: 'Keywords of Sleep Well' });
    // The row drawn at the middle of the window over the table, if any.
    const rowAtMiddle = () =>
      page.evaluate(() => {
        const t = document.querySelector('.a-vtable')!.getBoundingClientRect();
        const hit = document.elementFromPoint(t.left + t.width / 2, window.innerHeight / 2);
        return Number(hit?.closest('.a-vtable-row')?.getAttribute('aria-rowindex') ?? 0);
      });
    const overflow = () =>
      page.evaluate(() => {
        const over = (el: Element) => el.scrollHeight - el.clientHeight;
        return {
          window: over(document.scrollingElement!),
          content: over(document.querySelector('.d-content')!),
          contentTop: document.querySelector('.d-content')!.scrollTop,
          panel: over(document.querySelector('.d-kpanel')!),
        };
      });
    const before = await overflow();
    expect(before).toMatchObject({ window: 0, content: 0, contentTop: 0 });
    expect(before.panel).toBeGreaterThan(200);
    expect(await rowAtMiddle()).toBeGreaterThan(0);

    // The wheel over the panel scrolls the panel alone.
    const box = (await panel.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.wheel(0, 3000);
    await expect.poll(() => panel.locator('.d-kpanel').evaluate((el) => el.scrollTop)).toBeGreaterThan(200);
    expect((await overflow()).contentTop).toBe(0);
    expect(await rowAtMiddle()).toBeGreaterThan(0);
    await shoot(page, 'keywords-panel-scrolled');

    // And the table goes on drawing the rows that scroll into it.
    const tableBox = (await table.boundingBox())!;
    await page.mouse.move(tableBox.x + tableBox.width / 2, tableBox.y + 200);
    await page.mouse.wheel(0, 4500);
    await expect.poll(rowAtMiddle).toBeGreaterThan(90);
    expect((await overflow()).contentTop).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('keeps the both-stores head line over its columns when the table scrolls sideways', async () => {
    const { page, errors } = await openMade('', { width: 1280, height: 800 });
    await page.getByRole('group', { name: 'Stores' }).getByRole('button', { name: /Google Play/ }).click();
    const table = page.getByRole('grid', { name: 'Keywords in both stores' });
    await table.waitFor();
    const [apple, play] = [page.locator('.d-kw-both-group').nth(0), page.locator('.d-kw-both-group').nth(1)];
    await expect.poll(() => apple.innerText()).toMatch(/^App Store\s+\d[\d,]* of 5,000 keywords ranked$/);
    expect(await play.innerText()).toMatch(/^Google Play\s+/);
    // Each group starts over its first column: the App Store rank, then the Google Play name
    // (or its rank when Google Play ranks are on).
    const heads = table.getByRole('columnheader');
    const lefts = async () => ({
      apple: (await apple.boundingBox())!.x,
      play: (await play.boundingBox())!.x,
      appleColumn: (await heads.nth(2).boundingBox())!.x,
      playColumn: (await heads.nth(6).boundingBox())!.x,
    });
    // How far each group's start stands from its column's start, in whole pixels.
    const gaps = async () => {
      const l = await lefts();
      return [Math.round(l.apple - l.appleColumn), Math.round(l.play - l.playColumn)];
    };
    const start = await lefts();
    expect(await gaps()).toEqual([0, 0]);
    expect(await table.evaluate((el) => el.scrollWidth - el.clientWidth)).toBeGreaterThan(200);
    await shoot(page, 'keywords-both-stores');

    const box = (await table.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.wheel(240, 0);
    await expect.poll(() => table.evaluate((el) => el.scrollLeft)).toBeGreaterThan(100);
    await expect.poll(gaps).toEqual([0, 0]);
    const moved = await lefts();
    expect(moved.appleColumn).toBeLessThan(start.appleColumn - 100);
    await shoot(page, 'keywords-both-stores-scrolled');
    expect(errors).toEqual([]);
    await page.close();
  });
});
