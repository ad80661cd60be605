import { describe, expect, it } from 'vitest';
import { categoryOptions, chartDayLabels, chartLines, countryNote, type ChartLine } from '../common/appCharts';

const line = (kind: ChartLine['kind'], points: (number | null)[]): ChartLine => ({ kind, points, now: points.at(-1) ?? null, checked: true });

describe('chart lines', () => {
  it.each([
    ['a free app with only grossing places keeps free as main', [line('free', [0, null]), line('grossing', [40, 38])], ['free', 'grossing'], 'free'],
    ['a paid app whose free line holds places takes free', [line('free', [12, 0]), line('paid', [null, null]), line('grossing', [])], ['free', 'grossing'], 'free'],
    ['a paid app placed only in top paid takes paid', [line('free', [0, 0]), line('paid', [5, 4]), line('grossing', [80, 0])], ['paid', 'grossing'], 'paid'],
  ])('%s', (_, lines, ids, main) => {
    const series = chartLines(lines);
    expect(series.map((s) => s.id)).toEqual(ids);
    expect(series.find((s) => s.main)?.id).toBe(main);
    expect(series.find((s) => s.id === 'grossing')?.colour).toBe('var(--text-primary)');
  });

  it('draws 0 as a gap', () => {
    expect(chartLines([line('free', [3, 0, null, 2])])[0].values).toEqual([3, null, null, 2]);
  });

  it('labels the days and the last one as today', () => {
    expect(chartDayLabels('2026-03-28', 3)).toEqual(['28 Mar', '29 Mar', 'Today']);
  });

  it('tells a country not read from one read but in neither list', () => {
    const c = { country: 'us', free: null, paid: null, grossing: null, freeChange: null, paidChange: null, grossingChange: null };
    expect(countryNote({ ...c, checked: false })).toBe('Waiting');
    expect(countryNote({ ...c, checked: true })).toBe('Not in the top 100');
    expect(countryNote({ ...c, checked: true, grossing: 9 })).toBeNull();
  });

  it('lists the app categories and then the games in a group', () => {
    expect(categoryOptions[0]).toEqual({ value: '36', label: 'All apps' });
    expect(categoryOptions.filter((o) => 'group' in o)).toHaveLength(16);
    expect(categoryOptions.at(-1)).toEqual({ value: '7019', label: 'Word', group: 'Games' });
  });
});
