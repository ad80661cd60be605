// The page's running animations in Chromium: the moments at which they change what is drawn.
// Inside the program every such moment makes the web view compose the whole window again,
// which costs a machine without a graphics card tens of milliseconds of several cores, so
// the animations move in steps that fall on a few shared beats.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { galleryDir, launch, serve } from './harness';

let browser: Browser;
let bridge: Bridge;
let gallery: Awaited<ReturnType<typeof serve>>;

beforeAll(async () => {
  [browser, bridge, gallery] = await Promise.all([launch(), startBridge(), serve(galleryDir)]);
});
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
  await gallery?.close();
});

interface Motion {
  moments: number; // distinct moments of change in the window, a frame's length apart at least
  smooth: string[]; // animations that change on every frame
}

// The moments, in the `span` ms from the start of the earliest of the page's animations
// whose selector matches, at which one of them changes what it draws.
function motion(page: Page, selector: string, span: number): Promise<Motion> {
  return page.evaluate(
    ({ selector, span }) => {
      const running = document
        .getAnimations()
        .filter((a) => {
          const target = (a.effect as KeyframeEffect | null)?.target;
          return target instanceof Element && target.matches(selector);
        }) as CSSAnimation[];
      const now = Number(document.timeline.currentTime ?? 0);
      const from = Math.min(...running.map((a) => Number(a.startTime ?? now)));
      const times: number[] = [];
      const smooth = new Set<string>();
      // Where in a keyframe interval (0 to 1) a steps() easing jumps.
      const jumps = (easing: string): number[] | null => {
        const named: Record<string, string> = { 'step-end': 'steps(1, end)', 'step-start': 'steps(1, start)' };
        const m = /^steps\((\d+)(?:,\s*([a-z-]+))?\)$/.exec(named[easing] ?? easing);
        if (!m) return null;
        const n = Number(m[1]);
        const position = m[2] ?? 'end';
        const at = (js: number[]) => js.map((j) => j / n);
        const all = Array.from({ length: n + 1 }, (_, j) => j);
        if (position === 'start' || position === 'jump-start') return at(all.slice(0, n));
        if (position === 'jump-none') return at(all.slice(1, n));
        if (position === 'jump-both') return at(all);
        return at(all.slice(1));
      };
      for (const a of running) {
        const effect = a.effect as KeyframeEffect;
        const timing = effect.getComputedTiming();
        const duration = Number(timing.duration);
        const keyframes = effect.getKeyframes();
        const start = Number(a.startTime ?? now) + Number(timing.delay);
        const iterations = Number.isFinite(timing.iterations)
          ? Number(timing.iterations)
          : Math.ceil((from + span - start) / duration) + 1;
        for (let i = 0; i < iterations; i++) {
          for (let k = 0; k + 1 < keyframes.length; k++) {
            const lo = Number(keyframes[k].computedOffset);
            const hi = Number(keyframes[k + 1].computedOffset);
            if (hi <= lo) continue;
            const steps = jumps(String(keyframes[k].easing));
            if (!steps) {
              smooth.add(a.animationName);
              continue;
            }
            for (const x of steps) times.push(start + (i + lo + (hi - lo) * x) * duration);
          }
        }
      }
      const inside = times.filter((t) => t >= from - 1 && t <= from + span).sort((x, y) => x - y);
      let moments = 0;
      let last = -Infinity;
      for (const t of inside) {
        if (t - last < 16) continue;
        moments++;
        last = t;
      }
      return { moments, smooth: [...smooth] };
    },
    { selector, span },
  );
}

// The welcome step, with the icon that the scan panel turns while checks run.
async function openWithTurningIcon(page: Page) {
  await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
  await page.goto(bridge.url);
  await page.locator('.d-steps-tiles rect').first().waitFor();
  await page.evaluate(() => {
    const icon = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    icon.setAttribute('class', 'a-icon d-turning');
    document.body.append(icon);
  });
}

describe('the page’s running animations', () => {
  it('bring the welcome step’s tiles in on the beat of their starts', async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.addInitScript(() => localStorage.setItem('quorvix-asked', '1'));
    await page.goto(bridge.url);
    await page.locator('.d-steps-tiles rect').first().waitFor();
    // 23 starts 180 ms apart, the last one 3,960 ms in, and two steps of each tile.
    const tiles = await motion(page, '.d-steps-tiles rect', 6000);
    expect(tiles).toEqual({ moments: 24, smooth: [] });
    await page.close();
  });

  it.each([
    // Nine tiles lit 0.2 s apart in a 1.8 s cycle: five moments a second.
    { what: 'the kit’s loader', selector: '.a-loader-tile', most: 50 },
    // A quarter turn each second while checks run.
    { what: 'the turning check icon', selector: '.d-turning', most: 10 },
  ])('let $what change the picture at most $most times in 10 s', async ({ selector, most }) => {
    const page = await browser.newPage();
    if (selector === '.a-loader-tile') await page.goto(gallery.url);
    else await openWithTurningIcon(page);
    await page.locator(selector).first().waitFor();
    const seen = await motion(page, selector, 10_000);
    expect(seen.smooth).toEqual([]);
    expect(seen.moments).toBeGreaterThan(0);
    expect(seen.moments).toBeLessThanOrEqual(most);
    await page.close();
  });

  it('stops the tiles and the turning icon for a user who asks for less motion', async () => {
    const page = await browser.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openWithTurningIcon(page);
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    await page.close();
  });
});
