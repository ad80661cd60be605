import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordedAnswer } from '../../tests/recorded';
import type { Library } from '../engine';
import { shortName, timeLeftText, usingPrefix, compareBy, dayList, rankOf } from './common';
import { productChoices } from './productView';
import { makeUiState, uiDefaults } from './uiState';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('uiState', () => {
  it('ignores a stored state of version 0 and says so on the console', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem('quorvix-ui', JSON.stringify({ state: { narrow: true, platform: 'mac' }, version: 0 }));
    const s = makeUiState().getState();
    expect([s.narrow, s.platform, s.chartsCategory]).toEqual([false, 'iphone', '6007']);
    expect(error).toHaveBeenCalled();
  });

  it('merges a stored state of version 1 over the defaults, field by field', () => {
    localStorage.setItem('quorvix-ui', JSON.stringify({ state: { narrow: true, lastApp: 4 }, version: 1 }));
    const s = makeUiState().getState();
    expect([s.narrow, s.lastApp, s.chartsCategory, s.platform]).toEqual([true, 4, '6007', 'iphone']);
  });

  it('writes the whole state, and only its fields, on every change', () => {
    const store = makeUiState();
    store.getState().set({ country: { '3': 'de' } });
    expect(JSON.parse(localStorage.getItem('quorvix-ui')!)).toEqual({
      state: { ...uiDefaults, country: { '3': 'de' } },
      version: 1,
    });
  });
});

describe('productView', () => {
  const ui = (patch: Partial<typeof uiDefaults>) => ({ ...uiDefaults, ...patch });
  // A product with both stores, as the engine answers it.
  const recorded = recordedAnswer<Library>('library').products[0];
  const play = recorded.play;
  it.each([
    ['the stored country while it is still tracked', { countries: ['us', 'de'] }, { country: { '1': 'de' } }, 'de', ['ios']],
    ['the first country once the stored one was removed', { countries: ['gb', 'fr'] }, { country: { '1': 'de' } }, 'gb', ['ios']],
    ['"us" without countries', { countries: [] }, {}, 'us', ['ios']],
    ['only Google Play when the stored store is gone', { ios: null, play }, { stores: { '1': ['ios' as const] } }, 'us', ['play']],
    ['both stores when both are stored and there', { play }, { stores: { '1': ['ios' as const, 'play' as const] } }, 'us', ['ios', 'play']],
    ['"ios" for a product without apps', { ios: null }, {}, 'us', ['ios']],
  ])('gives %s', (_, product, stored, country, stores) => {
    const p = { ...recorded, id: 1, countries: ['us'], play: null, ...product };
    const view = productChoices(p, ui(stored));
    expect([view.country, view.stores, view.both]).toEqual([country, stores, stores.length === 2]);
  });
});

describe('common functions', () => {
  it.each([
    ['Habit Tracker - Streaks', 'Streaks'],
    ['Sleep Sounds: Rain', 'Rain'],
    ['Calm: Sleep & Meditation', 'Calm'],
    ['Notion – Notes, Docs', 'Notion'],
    ['Focus Timer | Pomodoro', 'Pomodoro'],
    ['Well-Being', 'Well-Being'],
    ['Plain title', 'Plain title'],
    [': Odd', ': Odd'],
  ])('shortName(%s) is %s', (title, brand) => expect(shortName(title)).toBe(brand));

  it.each([
    [0, 'less than a minute'],
    [59, 'less than a minute'],
    [60, 'about 1 min'],
    [5399, 'about 90 min'],
    [5400, 'about 2 hours'],
    [36_000, 'about 10 hours'],
  ])('timeLeftText(%i) is %s', (s, text) => expect(timeLeftText(s)).toBe(text));

  it.each([
    ['Which keywords moved?', 'Using Quorvix, which keywords moved?'],
    ['What does QUORVIX track for me?', 'What does QUORVIX track for me?'],
    ['Ask quorvix about ranks', 'Ask quorvix about ranks'],
  ])('usingPrefix(%s)', (q, out) => expect(usingPrefix(q)).toBe(out));

  it('lists days across a clock change without skipping one', () => {
    expect(dayList('2026-03-28', 3)).toEqual(['2026-03-28', '2026-03-29', '2026-03-30']);
    expect(dayList('2026-10-24', 3)).toEqual(['2026-10-24', '2026-10-25', '2026-10-26']);
  });

  it('sorts missing values last in both directions', () => {
    const rows = [{ v: 2 }, { v: null }, { v: 10 }, { v: undefined }, { v: 1 }];
    const values = (dir: string) => [...rows].sort(compareBy((r) => r.v, dir)).map((r) => r.v);
    expect(values('asc')).toEqual([1, 2, 10, null, undefined]);
    expect(values('desc')).toEqual([10, 2, 1, null, undefined]);
  });

  it('reads the shown rank of each rank state', () => {
    expect([
      rankOf({ state: 'ranked', rank: 3, total: 9 }),
      rankOf({ state: 'failed', last: 7 }),
      rankOf({ state: 'not_in_results', total: 9 }),
      rankOf({ state: 'never_checked' }),
    ]).toEqual([3, 7, undefined, undefined]);
  });
});
