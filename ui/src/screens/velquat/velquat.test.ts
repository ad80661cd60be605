import { describe, expect, it } from 'vitest';
import type { KeywordRow } from '../../engine';
import { families, type VelquatInput } from './logic';

const now = Date.parse('2026-12-19T12:00:00Z');
const row = (text: string, rank: number | null, extra: Partial<KeywordRow> = {}): KeywordRow =>
  ({
    id: 1,
    queryId: 1,
    text,
    note: '',
    country: 'us',
    platform: 'iphone',
    tags: [],
    rank: rank === null ? { state: 'never_checked' } : { state: 'ranked', rank, total: 200 },
    popularity: { state: 'none' },
    trend: [],
    top: [],
    checking: false,
    ...extra,
  }) as KeywordRow;

const input = (over: Partial<VelquatInput>): VelquatInput => ({
  rows: [],
  country: 'us',
  countryName: 'United States',
  countries: ['us', 'gb'],
  rivals: 0,
  now,
  ...over,
});
const tile = (fs: ReturnType<typeof families>, symbol: string) =>
  fs.flatMap((f) => f.elements).find((e) => e.symbol === symbol);

describe('the keywords family', () => {
  it('lights N1 for two keywords at number 1 and leaves Tt unlit', () => {
    const fs = families(input({ rows: [row('a', 1), row('b', 1), row('c', 7)] }));
    expect(tile(fs, 'N1')).toMatchObject({ value: '2', lit: true });
    expect(tile(fs, 'Tt')).toMatchObject({ value: '3', lit: false });
  });
  it('lights Tt when none is at 1 and three are in the top 10', () => {
    const fs = families(input({ rows: [row('a', 2), row('b', 5), row('c', 10), row('d', 11)] }));
    expect(tile(fs, 'N1')).toMatchObject({ value: '0', lit: false });
    expect(tile(fs, 'Tt')).toMatchObject({ value: '3', lit: true });
  });
  it('takes the most searched and the best climber of the current country', () => {
    const fs = families(
      input({
        rows: [
          row('calm', 4, { popularity: { state: 'known', value: 44 }, change: 3 }),
          row('sleep', 9, { popularity: { state: 'known', value: 61 }, change: -2 }),
          row('rest', 9, { popularity: { state: 'known', value: 90 }, country: 'gb', change: 8 }),
        ],
      }),
    );
    expect(tile(fs, 'Pp')).toMatchObject({ value: '61', label: 'Most searched: sleep', from: 'Apple, United States' });
    expect(tile(fs, 'Cl')).toMatchObject({ value: '+3', label: 'Climbed most: calm' });
  });
  it('vanishes without rows while the other families stay', () => {
    const fs = families(input({ page: { rating: 4.567, version: '2.1' } }));
    expect(fs.map((f) => f.name)).toEqual(['Ratings', 'Releases']);
    expect(tile(fs, 'Rt')?.value).toBe('4.57');
  });
});

describe('the releases family', () => {
  const day = (d: number) => new Date(now - d * 86_400_000).toISOString();
  it.each([
    [0, 'Today', 'Updated today'],
    [1, '1', 'Day since the update on 18 Dec'],
    [5, '5', 'Days since the update on 14 Dec'],
  ])('updated %i days ago', (d, value, label) =>
    expect(tile(families(input({ page: { updated: day(d) } })), 'Ud')).toMatchObject({ value, label }),
  );
  it.each([
    [800, '2y'],
    [365, '1y'],
    [364, '364d'],
    [200, '200d'],
  ])('released %i days ago shows %s', (d, value) =>
    expect(tile(families(input({ page: { released: day(d) } })), 'Ag')?.value).toBe(value),
  );
});

describe('the other families', () => {
  it('shows no competitors family for a product without competitors', () => {
    const sides = { rows: [{ app: { name: 'Rival' }, shared: 5, ahead: 1 }] };
    expect(families(input({ sides })).some((f) => f.name === 'Competitors')).toBe(false);
    expect(tile(families(input({ sides, rivals: 2 })), 'Ab')).toMatchObject({ value: '4', label: 'Keywords Rival ranks above you' });
  });
  it('gives the five-star share and the week of new ratings', () => {
    const fs = families(input({ page: { stars: [60, 20, 10, 5, 5] }, ratings: { total: 12_400, newPerDay: [1, null, 2, 3, null, 4, 5, 6, 7] } }));
    expect(tile(fs, 'Fv')?.value).toBe('60%');
    expect(tile(fs, 'Rv')?.value).toBe('12.4K');
    expect(tile(fs, 'Nw')?.value).toBe('27');
  });
});
