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
        'M0.00,10.00 C5.00,10.00 5.00,0.00 10.00,0.00',
      ],
      [
        [{ x: 0, y: 1 }, { x: 2, y: 3 }, null, { x: 6, y: 1 / 3 }],
        'M0.00,1.00 C1.00,1.00 1.00,3.00 2.00,3.00 M6.00,0.33',
      ],
      [[null, null], ''],
    ];
    for (const [points, path] of cases) expect(smoothPath(points)).toBe(path);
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
