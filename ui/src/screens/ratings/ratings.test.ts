import { describe, expect, it } from 'vitest';
import { againstRows, averageGap, starShares, totalLabel } from '../common/ratings';

describe('ratings', () => {
  it.each([
    [4.504, 4.5, 'The same'],
    [4.6, 4.4, '0.20 lower'],
    [4.1, 4.6, '0.50 higher'],
    [null, 4.2, '–'],
    [4.2, undefined, '–'],
  ])('averageGap(%s, %s) is %s', (a, b, text) => expect(averageGap(a, b)).toBe(text));

  it('fills the star bars against the largest count, at least 1', () => {
    expect(starShares([10, 5, 0, 0, 0])).toEqual([1, 0.5, 0, 0, 0]);
    expect(starShares([0, 0, 0, 0, 0])).toEqual([0, 0, 0, 0, 0]);
  });

  it('names the total by store and countries', () => {
    const name = (c: string) => ({ us: 'United States' })[c] ?? c;
    expect(totalLabel('play', ['us', 'gb'], name)).toBe('ratings in the whole world');
    expect(totalLabel('ios', ['us'], name)).toBe('ratings in United States');
    expect(totalLabel('ios', ['us', 'gb', 'de'], name)).toBe('ratings in your 3 countries');
  });

  it('sorts the sides by count and leaves out those without one', () => {
    const row = (rivalId: number | null, ratings?: number) => ({ rivalId, app: null, page: { info: { ratings } }, play: null });
    const rows = againstRows([row(null, 50), row(2, 200), row(3)], 'ios');
    expect(rows.map((r) => [r.row.rivalId, r.share])).toEqual([[2, 1], [null, 0.25]]);
  });
});
