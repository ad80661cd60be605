import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BarChart, barHeights } from '../src/charts/BarChart';
import { chartRange, gridLevels, markerLanes, xLabelIndices } from '../src/charts/LineChart';
import { smoothPath } from '../src/charts/smoothPath';
import { sparkPoints } from '../src/charts/Sparkline';

describe('smoothPath', () => {
  it('curves through the points and breaks at missing ones', () => {
    const cases: [Parameters<typeof smoothPath>[0], string][] = [
      [[], ''],
      [[{ x: 1, y: 2 }], 'M1.00,2.00'],
      [
        [
          { x: 0, y: 10 },
          { x: 10, y: 0 },
        ],
        'M0.00,10.00 L10.00,0.00',
      ],
      [
        [{ x: 0, y: 1 }, { x: 2, y: 3 }, null, { x: 6, y: 1 / 3 }],
        'M0.00,1.00 L2.00,3.00 M6.00,0.33',
      ],
      [
        // A turn at the middle point is flat there; the ends lean towards it.
        [
          { x: 0, y: 0 },
          { x: 3, y: 6 },
          { x: 6, y: 0 },
        ],
        'M0.00,0.00 C1.00,3.00 2.00,6.00 3.00,6.00 C4.00,6.00 5.00,3.00 6.00,0.00',
      ],
      [[null, null], ''],
    ];
    for (const [points, path] of cases) expect(smoothPath(points)).toBe(path);
  });

  // Every piece of the drawn path, sampled along its curve.
  function drawn(path: string): { from: number; to: number; ys: number[] }[] {
    const pieces: { from: number; to: number; ys: number[] }[] = [];
    let at = { x: 0, y: 0 };
    for (const [, cmd, args] of path.matchAll(/([MLC])([^MLC]*)/g)) {
      const n = args.trim().split(/[ ,]+/).map(Number);
      if (cmd === 'M') at = { x: n[0], y: n[1] };
      else {
        const [y1, y2, y3] = cmd === 'L' ? [at.y, n[1], n[1]] : [n[1], n[3], n[5]];
        const ys = Array.from({ length: 51 }, (_, k) => {
          const t = k / 50;
          const u = 1 - t;
          return u * u * u * at.y + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        });
        pieces.push({ from: at.y, to: y3, ys });
        at = { x: cmd === 'L' ? n[0] : n[4], y: y3 };
      }
    }
    return pieces;
  }

  it('never draws a rank line past first place or below the worst place it joins', () => {
    const series: [string, (number | null)[]][] = [
      ['a drop from first and back', [1, 1, 9, 1, 1, 2]],
      ['a zigzag', [3, 1, 4, 1, 5, 9, 2, 6]],
      ['a climb with a jump', [40, 38, 12, 11, 10, 1]],
      ['runs broken by days out of the list', [2, 1, null, 7, 1, 30, null, 5, 4]],
      ['a plateau between two steps', [10, 4, 4, 4, 12]],
    ];
    for (const [name, values] of series) {
      const { low, high } = chartRange([{ id: 's', label: 'S', values }], true);
      // The chart's own mapping: first place at the top (y 10), the worst at the bottom (y 210).
      const y = (v: number) => 10 + ((v - low) / (high - low)) * 200;
      const points = values.map((v, i) => (v === null ? null : { x: i * 40, y: y(v) }));
      const pieces = drawn(smoothPath(points));
      expect(pieces.length, name).toBe(values.filter((v, i) => v !== null && values[i - 1] != null && i > 0).length);
      for (const { from, to, ys } of pieces) {
        for (const v of ys) {
          expect(v, name).toBeGreaterThanOrEqual(Math.min(from, to) - 1e-6);
          expect(v, name).toBeLessThanOrEqual(Math.max(from, to) + 1e-6);
          expect(v, name).toBeGreaterThanOrEqual(y(low) - 1e-6);
          expect(v, name).toBeLessThanOrEqual(y(high) + 1e-6);
        }
      }
    }
  });
});

describe('Sparkline', () => {
  it('draws nothing for fewer than two values and a flat top line for a constant rank', () => {
    expect(sparkPoints([], 150, 18, true)).toEqual([]);
    expect(sparkPoints([5, null], 150, 18, true)).toEqual([]);
    const flat = sparkPoints([3, 3, 3], 100, 18, true);
    expect(flat.map((p) => p?.y)).toEqual([1, 1, 1]);
    expect(flat.map((p) => p?.x)).toEqual([0, 50, 100]);
    // Not inverted, a larger value sits higher.
    const up = sparkPoints([0, 10], 100, 18, false);
    expect(up[1]!.y).toBeLessThan(up[0]!.y);
  });
});

describe('LineChart layout', () => {
  const series = (values: (number | null)[]) => [{ id: 's', label: 'S', values }];

  it('keeps ranges readable', () => {
    const cases: [string, ReturnType<typeof chartRange>, { low: number; high: number }][] = [
      ['rank 1 every day', chartRange(series(Array(30).fill(1)), true), { low: 1, high: 4 }],
      ['ranks close together', chartRange(series([5, 6, null]), true), { low: 5, high: 8 }],
      ['ranks far apart', chartRange(series([2, 40]), true), { low: 2, high: 40 }],
      ['no values inverted', chartRange(series([null]), true), { low: 1, high: 4 }],
      ['flat plain', chartRange(series([7, 7]), false), { low: 6, high: 8 }],
      ['flat zero', chartRange(series([0, 0]), false), { low: 0, high: 1 }],
      ['given bounds', chartRange(series([3, 9]), false, 0, 100), { low: 0, high: 100 }],
    ];
    for (const [name, got, want] of cases) expect(got, name).toEqual(want);
    expect(gridLevels(1, 4, true)).toEqual([1, 2, 3, 4]);
    expect(gridLevels(0, 30, false)).toEqual([30, 20, 10, 0]);
    expect(gridLevels(1, 2, true)).toEqual([1, 2]);
  });

  it('writes the last x label without crowding the one before it', () => {
    expect(xLabelIndices(30, 660)).toEqual([0, 5, 10, 15, 20, 25, 29]);
    expect(xLabelIndices(27, 660)).toEqual([0, 5, 10, 15, 20, 26]);
    expect(xLabelIndices(1, 660)).toEqual([0]);
  });

  it('puts crowded markers into at most three lanes', () => {
    const markers = [0, 1, 2, 3, 20].map((index) => ({ index, label: 'Release' }));
    const { placed, lanes } = markerLanes(markers, 600, 30);
    expect(placed.map((p) => p.lane)).toEqual([0, 1, 2, 2, 0]);
    expect(lanes).toBe(3);
  });
});

describe('BarChart', () => {
  it('keeps every non-zero column visible at 2 % at least', () => {
    expect(barHeights([1, 1000, 0, null, 500])).toEqual([2, 100, null, null, 50]);
    expect(barHeights([0, 0])).toEqual([null, null]);
    expect(barHeights([null, 0.5])).toEqual([null, 50]);
  });

  it('draws the columns with their tips and the highlighted one in the brand fill', () => {
    const { container } = render(
      <BarChart label="Per day" values={[1, 1000, 0, null]} labels={['a', 'b', 'c', 'd']} highlight={1} />,
    );
    const cols = Array.from(container.querySelectorAll<HTMLElement>('.a-bars-col'));
    expect(cols.map((c) => c.style.height)).toEqual(['2%', '100%']);
    expect(cols[1].classList.contains('a-bars-on')).toBe(true);
    const tips = Array.from(container.querySelectorAll('[role="tooltip"]')).map((t) => t.textContent);
    expect(tips).toEqual(['a: 1', 'b: 1000', 'c: 0', 'd: no data']);
  });
});
