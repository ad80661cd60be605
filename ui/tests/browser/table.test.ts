import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { galleryDir, launch, serve } from './harness';

let browser: Browser;
let site: Awaited<ReturnType<typeof serve>>;

beforeAll(async () => {
  [browser, site] = await Promise.all([launch(), serve(galleryDir)]);
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
});

async function table(width: number, rows = 10000): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height: 700 } });
  await page.goto(`${site.url}?rows=${rows}#table`);
  await page.locator('.a-vtable-row').first().waitFor();
  return page;
}

const rowIndexes = (page: Page) =>
  page.$$eval('.a-vtable-row', (rows) => rows.map((r) => Number(r.getAttribute('aria-rowindex'))));
const headers = (page: Page) =>
  page.$$eval('.a-vtable-th', (cells) => cells.map((c) => c.textContent?.trim()));
const state = (page: Page, key: 'picked' | 'active') =>
  page.locator('#state').getAttribute(`data-${key}`);

describe('VirtualTable in Chromium', () => {
  it('keeps only the visible rows and the overscan in the document', async () => {
    const page = await table(1200);
    // (700 - 36 header) / 45 = 14.8 rows visible, then 12 more below.
    const visible = Math.ceil((700 - 36) / 45);
    let indexes = await rowIndexes(page);
    expect(indexes[0]).toBe(1);
    expect(indexes.length).toBe(visible + 12);

    await page.locator('.a-vtable').evaluate((el) => (el.scrollTop = 5000 * 45));
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.a-vtable-row')].some((r) => r.getAttribute('aria-rowindex') === '5001'),
    );
    // Row 5001 sits just under the header; row 5000 is still inside the scrolled box.
    indexes = await rowIndexes(page);
    expect(Math.min(...indexes)).toBe(5000 - 12);
    expect(indexes.length).toBeLessThanOrEqual(visible + 1 + 24);
    expect(Math.max(...indexes) - Math.min(...indexes) + 1).toBe(indexes.length);
    expect(await page.locator('.a-vtable-body').evaluate((el) => (el as HTMLElement).offsetHeight)).toBe(10000 * 45);
    await page.close();
  });

  it('picks ranges with Shift-click by the state the clicked row did not have', async () => {
    const page = await table(1200, 100);
    const cell = (i: number) =>
      page.locator(`.a-vtable-row[aria-rowindex="${i + 1}"] .a-vtable-td`).nth(1);
    await page.getByRole('checkbox', { name: 'Choose this row' }).nth(2).check();
    expect(await state(page, 'picked')).toBe('2');
    await cell(6).click({ modifiers: ['Shift'] });
    expect(await state(page, 'picked')).toBe('2,3,4,5,6');
    // From the anchor (6) back to 4, which was picked: all three are unpicked.
    await cell(4).click({ modifiers: ['Shift'] });
    expect(await state(page, 'picked')).toBe('2,3');
    await cell(9).click({ modifiers: ['Control'] });
    expect(await state(page, 'picked')).toBe('2,3,9');
    // A plain click opens the row and picks nothing.
    await cell(1).click();
    expect(await state(page, 'active')).toBe('1');
    expect(await state(page, 'picked')).toBe('2,3,9');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('x');
    expect(await state(page, 'active')).toBe('2');
    expect(await state(page, 'picked')).toBe('3,9');
    await page.close();
  });

  it('draws each row its own cells, picks and focus when rows scroll by', async () => {
    const page = await table(1200, 10000);
    const grid = page.getByRole('grid', { name: 'Keywords' });
    const box = page.getByRole('checkbox', { name: 'Choose this row' });
    await box.nth(2).check();
    expect(await state(page, 'picked')).toBe('2');
    const pickedRow = Number(await box.nth(2).evaluate((el) => el.closest('[role="row"]')!.getAttribute('aria-rowindex')));
    // The focus stays in that check box; the rows that scroll in never take it.
    expect(await box.nth(2).evaluate((el) => el === document.activeElement)).toBe(true);
    const drawn = () =>
      page.$$eval('.a-vtable-row', (rows) =>
        rows.map((r) => ({
          index: Number(r.getAttribute('aria-rowindex')),
          label: r.getAttribute('aria-label'),
          text: r.querySelectorAll('.a-vtable-td')[0]?.textContent,
          checked: (r.querySelector('input[type="checkbox"]') as HTMLInputElement).checked,
        })),
      );
    for (const [top, first] of [
      [40 * 45, 41],
      [3000 * 45, 3001],
      [0, 1],
    ] as const) {
      await page.locator('.a-vtable').evaluate((el, y) => (el.scrollTop = y), top);
      await page.waitForFunction(
        (i) => !!document.querySelector(`.a-vtable-row[aria-rowindex="${i}"]`),
        first,
      );
      const rows = await drawn();
      for (const r of rows) {
        expect(r.text, `row ${r.index}`).toBe(r.label);
        expect(r.checked, `row ${r.index}`).toBe(r.index === pickedRow);
      }
      expect(await grid.evaluate((el) => el === document.activeElement)).toBe(true);
    }
    await page.close();
  });

  it('leaves the drawn rows in their places in the document while it scrolls, and in reading order at rest', async () => {
    const page = await table(1200, 10000);
    // Ten rows a frame for thirty frames; a row element moved in the document is taken out
    // of it first, so any move shows as a removed node.
    const removed = await page.locator('.a-vtable').evaluate(
      (el) =>
        new Promise<number>((done) => {
          let count = 0;
          const tally = (records: MutationRecord[]) => {
            for (const r of records) count += r.removedNodes.length;
          };
          const seen = new MutationObserver(tally);
          seen.observe(el.querySelector('.a-vtable-body')!, { childList: true });
          let frames = 0;
          const step = () => {
            el.scrollTop += 10 * 45;
            if (++frames < 30) return requestAnimationFrame(step);
            requestAnimationFrame(() => {
              tally(seen.takeRecords());
              seen.disconnect();
              done(count);
            });
          };
          requestAnimationFrame(step);
        }),
    );
    expect(removed).toBe(0);
    await page.waitForFunction(
      () => {
        const indexes = [...document.querySelectorAll('.a-vtable-row')].map((r) => Number(r.getAttribute('aria-rowindex')));
        return indexes[0] > 250 && indexes.every((v, k) => k === 0 || v === indexes[k - 1] + 1);
      },
      undefined,
      { timeout: 3000 },
    );
    await page.close();
  });

  it('drops columns in their order as the window narrows', async () => {
    const page = await table(1200, 50);
    const all = ['Keyword', 'Rank', 'Change', 'Last 30 days', 'Popularity', 'Difficulty'];
    expect(await headers(page)).toEqual(all);
    const steps: [number, string[]][] = [
      [812, all],
      [811, all.filter((h) => h !== 'Difficulty')],
      [700, all.filter((h) => h !== 'Difficulty')],
      [690, all.filter((h) => h !== 'Difficulty')],
      [689, ['Keyword', 'Rank', 'Change', 'Popularity']],
      [500, ['Keyword', 'Rank', 'Popularity']],
      [300, ['Keyword', 'Rank', 'Popularity']],
    ];
    const scrollbar = await page
      .locator('.a-vtable')
      .evaluate((el) => (el as HTMLElement).offsetWidth - el.clientWidth);
    // need = 30 + (180 + 70 + 80 + 160 + 110 + 110) + 6 × 12 = 812
    for (const [width, shown] of steps) {
      await page.setViewportSize({ width: width + scrollbar, height: 700 });
      const seen = await page
        .waitForFunction(
          (want) =>
            [...document.querySelectorAll('.a-vtable-th')].map((c) => c.textContent).join('|') ===
            want,
          shown.join('|'),
          { timeout: 2000 },
        )
        .then(() => shown)
        .catch(() => headers(page));
      expect(seen, `at ${width}px`).toEqual(shown);
    }
    await page.close();
  });

  it('draws the flags of the rows as bitmaps of their drawn size, the same flag once', async () => {
    for (const scale of [1, 2]) {
      const page = await browser.newPage({ viewport: { width: 1200, height: 700 }, deviceScaleFactor: scale });
      await page.goto(`${site.url}?rows=200#table`);
      await page.locator('.a-vtable-row').first().waitFor();
      await page.waitForFunction(() =>
        [...document.querySelectorAll<HTMLImageElement>('.a-vtable-row .a-flag')].every(
          (f) => f.src.startsWith('blob:') && f.complete,
        ),
      );
      const flags = await page.$$eval('.a-vtable-row .a-flag', (all) =>
        (all as HTMLImageElement[]).map((f) => ({
          src: f.src,
          size: [f.naturalWidth, f.naturalHeight],
          box: [f.getBoundingClientRect().width, f.getBoundingClientRect().height],
        })),
      );
      expect(flags.length).toBeGreaterThan(10);
      for (const f of flags) expect(f.size, `at ${scale}×`).toEqual(f.box.map((n) => n * scale));
      // The fixture cycles through ten countries: one bitmap each.
      expect(new Set(flags.map((f) => f.src)).size).toBeLessThanOrEqual(10);
      await page.close();
    }
  });
  it('clips the cells whose text may run long, and leaves the meters and change arrows unclipped', async () => {
    const page = await table(1200, 200);
    // By column: pick, keyword, rank, change, trend, popularity, difficulty.
    const overflow = await page.$$eval('.a-vtable-row:first-child > [role="gridcell"]', (cells) =>
      cells.map((c) => getComputedStyle(c).overflowX),
    );
    expect(overflow).toEqual(['visible', 'hidden', 'hidden', 'visible', 'hidden', 'visible', 'visible']);
    // Every meter and change arrow stays inside its cell.
    const outside = await page.$$eval('.a-vtable-row .a-meter, .a-vtable-row .a-change', (all) =>
      all.filter((e) => {
        const cell = e.closest('[role="gridcell"]')!.getBoundingClientRect();
        const box = e.getBoundingClientRect();
        return box.left < cell.left || box.right > cell.right;
      }).length,
    );
    expect(outside).toBe(0);
    await page.close();
  });

  it('hides the words of its rows for assistive technology without a clip, unseen, unclickable and still read', async () => {
    const page = await table(1200, 200);
    // A positioned box with a clip in a row made every scrolled frame paint all drawn rows again.
    const clipped = await page.$$eval('.a-vtable-row *', (all) =>
      all
        .filter((e) => {
          const s = getComputedStyle(e);
          const positioned = s.position === 'absolute' || s.position === 'fixed';
          return positioned && (s.clip !== 'auto' || s.overflowX !== 'visible' || s.clipPath !== 'none');
        })
        .map((e) => e.outerHTML.slice(0, 80)),
    );
    expect(clipped).toEqual([]);
    const hidden = await page.$$eval('.a-vtable-row .a-hidden', (all) =>
      all.map((e) => {
        const s = getComputedStyle(e);
        return { text: e.textContent, unseen: s.opacity === '0', clickable: s.pointerEvents !== 'none' };
      }),
    );
    expect(hidden.some((h) => h.text === 'Up ' || h.text === 'Down ')).toBe(true);
    for (const h of hidden) expect(h, h.text ?? '').toMatchObject({ unseen: true, clickable: false });
    await expect.poll(() => page.getByRole('checkbox', { name: 'Choose this row' }).count()).toBeGreaterThan(10);
    await page.close();
  });
});
