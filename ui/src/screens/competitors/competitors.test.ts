import { describe, expect, it } from 'vitest';
import { addPicked } from './CompetitorsTab';
import {
  acrossRanks,
  aheadOf,
  averageGap,
  bestSharedRank,
  categoryTitle,
  darkWord,
  followedDeveloper,
  medians,
  metaAdsLink,
  offeredParts,
  offeredViews,
  rankPoints,
  rivalKeywordsCsv,
  rivalKeywordsFile,
  sharedKeywordRows,
  shownPart,
  shownView,
  textLength,
  titleWords,
  wideScreen,
  youAhead,
  type Chart,
  type SharedRow,
} from './logic';

const row = (over: Partial<SharedRow>): SharedRow => ({
  queryId: 1,
  text: 'sleep',
  country: 'us',
  popularity: { state: 'known', value: 50 },
  difficulty: null,
  tracked: true,
  mine: null,
  theirs: null,
  ...over,
});

describe('points and who is ahead', () => {
  it.each([
    [1, 30],
    [10, 21],
    [30, 1],
    [31, 0],
    [0, 0],
    [null, 0],
  ])('rankPoints(%j) is %i', (rank, points) => {
    expect(rankPoints(rank)).toBe(points);
  });

  it('bolds the best place and counts "You ahead" only against a checked competitor', () => {
    const rows = sharedKeywordRows([[row({ mine: 4, theirs: 0 })], []]);
    expect(rows[0].theirs).toEqual([0, null]);
    expect(bestSharedRank(rows[0])).toBe(4);
    expect(youAhead(rows, 0)).toBe(1);
    expect(youAhead(rows, 1)).toBe(0);
  });

  it('merges tracked rows by keyword, the most popular first', () => {
    const rows = sharedKeywordRows([
      [row({ queryId: 1, text: 'b', popularity: null, mine: 3, theirs: 2 }), row({ queryId: 2, text: 'a', mine: 1, theirs: 9 })],
      [row({ queryId: 1, text: 'b', mine: 3, theirs: 5 }), row({ queryId: 3, tracked: false })],
    ]);
    expect(rows.map((r) => [r.text, r.theirs])).toEqual([
      ['a', [9, null]],
      ['b', [2, 5]],
    ]);
  });

  it('orders contestants by points, then by first-10 places, the product first among equals', () => {
    const a = acrossRanks(
      [
        [row({ text: 'x', mine: 10, theirs: 1 }), row({ text: 'y', mine: 11, theirs: 31 }), row({ text: 'z', country: 'fr', mine: 1, theirs: 1 })],
        [row({ text: 'x', mine: 10, theirs: 11 }), row({ text: 'y', mine: 11, theirs: 10 })],
      ],
      ['us', 'gb'],
      ['me', 'r1', 'r2'],
    );
    expect(a.pairs).toBe(2);
    expect(a.countries).toEqual(['us']);
    // me: 21 + 20 = 41 (one first-10); r1: 30 + 0 = 30; r2: 20 + 21 = 41 (one first-10).
    expect(a.contestants.map((c) => [c.key, c.points, c.top10])).toEqual([
      ['me', 41, 1],
      ['r2', 41, 1],
      ['r1', 30, 1],
    ]);
    const tie = acrossRanks([[row({ mine: 12, theirs: 10 }), row({ text: 'q', mine: 10, theirs: 12 })], []], ['us'], ['me', 'r']);
    expect(tie.contestants.map((c) => c.key)).toEqual(['me', 'r']);
    const more = acrossRanks([[row({ mine: 11, theirs: 9 }), row({ text: 'q', mine: 9, theirs: 13 })]], ['us'], ['me', 'r']);
    expect(more.contestants.map((c) => [c.key, c.points, c.top10])).toEqual([
      ['me', 42, 1],
      ['r', 40, 1],
    ]);
  });

  it.each([
    [{ mine: 4, theirs: 0 }, 'mine'],
    [{ mine: 4, theirs: null }, 'mine'],
    [{ mine: 4, theirs: 9 }, 'mine'],
    [{ mine: 9, theirs: 4 }, 'theirs'],
    [{ mine: 0, theirs: 4 }, 'theirs'],
    [{ mine: 0, theirs: 0 }, null],
  ])('%j is ahead: %s', (ranks, who) => {
    expect(aheadOf(ranks)).toBe(who);
  });
});

describe('the views of the competitors tab', () => {
  const both = { hasIos: true, countries: 2, both: true, playOnly: false };
  const ios = { ...both, both: false };
  it('shows Numbers for Screenshots with both stores, and Screenshots again with one', () => {
    expect(shownView('shots', both)).toBe('numbers');
    expect(shownView('shots', ios)).toBe('shots');
    expect(shownView('similar', { ...ios, playOnly: true })).toBe('shots');
  });
  it('never offers Across countries with one country', () => {
    const one = { ...ios, countries: 1 };
    expect(offeredViews(one)).not.toContain('across');
    expect(shownView('across', one)).toBe('ranks');
    expect(offeredViews(both)).toEqual(['ranks', 'across', 'text', 'numbers', 'categories']);
    expect(offeredViews({ ...ios, playOnly: true })).not.toContain('similar');
  });

  it('adds picked apps one after the other in the picking order, past failures', async () => {
    const sent: unknown[] = [];
    const add = async <T,>(method: string, args: Record<string, unknown> = {}) => {
      sent.push([method, args.app]);
      if (args.app === 7) throw new Error('no');
      return undefined as T;
    };
    await addPicked(1, [9, 7, 3], add);
    expect(sent).toEqual([
      ['rival.add', 9],
      ['rival.add', 7],
      ['rival.add', 3],
    ]);
  });
});

describe('comparison sheets', () => {
  it('counts an astral emoji once and a 31-character name as 31', () => {
    expect(textLength('Calm 🌙')).toBe(6);
    expect(textLength('x'.repeat(31))).toBe(31);
  });

  it('draws a competitor word the product lacks dark, never the product own words', () => {
    const own = titleWords('Sleep Well: Night', 'Tracker & sounds');
    expect(own).toEqual(['sleep', 'well', 'night', 'tracker', 'sounds']);
    expect(darkWord('calm', own, false)).toBe(true);
    expect(darkWord('sleep', own, false)).toBe(false);
    expect(darkWord('calm', own, true)).toBe(false);
  });

  it.each([
    [4.31, 4.3, 'The same'],
    [4.2, 4.5, '0.30 lower'],
    [4.8, 4.5, '0.30 higher'],
    [null, 4.5, '–'],
  ])('Google Play %j against App Store %j reads %s', (play, ios, text) => {
    expect(averageGap(play, ios)).toBe(text);
  });

  const chart = (category: string, name: string, median: number | null): Chart => ({
    category,
    name,
    median,
    free: 3,
    paid: null,
    grossing: null,
    checked: true,
  });
  it('titles the second category row "Sub-category" when any side starts with Games', () => {
    expect(categoryTitle(0, [chart('6014', 'Games', 1)])).toBe('Category');
    expect(categoryTitle(1, [chart('6013', 'Health', 1), chart('6014', 'Games', 1)])).toBe('Sub-category');
    expect(categoryTitle(1, [chart('6013', 'Health', 1), undefined])).toBe('Second category');
  });

  it('lists each median category once, the first side winning, smallest first', () => {
    const list = medians([
      { charts: [chart('a', 'A', 900), chart('b', 'B', 100)] },
      { charts: [chart('a', 'A later', 5), chart('c', 'C', null)] },
    ]);
    expect(list.map((c) => [c.name, c.median])).toEqual([
      ['B', 100],
      ['A', 900],
    ]);
  });
});

describe('the competitor page', () => {
  it('offers a Google Play competitor Summary, Ratings, Reviews and Page history', () => {
    expect(offeredParts(true)).toEqual(['summary', 'ratings', 'reviews', 'page']);
    expect(shownPart('charts', true)).toBe('summary');
    expect(shownPart('charts', false)).toBe('charts');
    expect(shownPart(undefined, false)).toBe('summary');
  });

  it('is wide from 1280 px', () => {
    expect(wideScreen(1279)).toBe(false);
    expect(wideScreen(1280)).toBe(true);
  });

  it('names the keyword export after the competitor without file name characters', () => {
    expect(rivalKeywordsFile('Calm/Sleep?', 'us', new Date(2025, 2, 1))).toBe('Quorvix Calm Sleep keywords US 2025-03-01.csv');
  });

  it('writes "Not in results" for a product never checked and one not in the results', () => {
    const text = rivalKeywordsCsv(
      [row({ mine: 0, theirs: 3, difficulty: 40 }), row({ mine: null, theirs: 5, popularity: { state: 'none' }, tracked: false })],
      'Calm',
      'Sleep Well',
    );
    expect(text.split('\r\n')).toEqual([
      'Keyword,Country,Popularity,Difficulty,Calm rank,Sleep Well rank,In your list',
      'sleep,US,50,40,3,Not in results,Yes',
      'sleep,US,No Apple data,,5,Not in results,No',
    ]);
  });

  it('recognises a followed developer only by the App Store developer name', () => {
    const followed = [{ id: '284882218', name: 'Calm.com, Inc.' }];
    expect(followedDeveloper(followed, 'Calm.com, Inc.')?.id).toBe('284882218');
    expect(followedDeveloper(followed, 'Calm')).toBeUndefined();
  });

  it('builds the ad library address with its keys in order', () => {
    expect(metaAdsLink('Calm: Sleep & Meditate', 'gb')).toMatch(
      /\/ads\/library\/\?active_status=active&ad_type=all&country=GB&q=Calm&search_type=keyword_unordered&media_type=all$/,
    );
  });
});
