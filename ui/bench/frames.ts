// The fling shared with the window's timing, and how the benches sum up what they time.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';

const flingScript = readFileSync(new URL('./fling.js', import.meta.url), 'utf8');

// The intervals between the frames of one fling of the page's virtual table.
export function fling(page: Page, px: number, most = 100_000): Promise<number[]> {
  return page.evaluate(`(${flingScript})(${px}, ${most})`) as Promise<number[]>;
}

// The value at the share `p` of sorted numbers.
export const pct = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

// Frames come in whole refreshes, so p95 is 16.7 or 33.3: the mean and the share of late
// frames say how far from the line it stands.
export function frameLine(frames: readonly number[]) {
  const sorted = [...frames].sort((a, b) => a - b);
  const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
  const late = frames.filter((f) => f > 17.5).length / frames.length;
  return `${frames.length} frames: median ${pct(sorted, 0.5).toFixed(2)} ms, p95 ${pct(sorted, 0.95).toFixed(2)} ms (aim 16.7 ms), mean ${mean.toFixed(2)} ms, ${(late * 100).toFixed(1)} % late (aim at most 2 %)`;
}
