import { describe, expect, it } from 'vitest';
import {
  acrossLines,
  acrossNote,
  appId,
  appName,
  acrossPoints,
  activeFilterCount,
  barFill,
  countRows,
  countsLine,
  emptyFilter,
  makeBrandOf,
  readLook,
  rowFits,
  saveView,
  sortKeys,
  sortRows,
  tagNamed,
  type KeywordRow,
} from './logic';
import { playSummaryLine, timesIn, yesOrDash } from './play';
import {
  addHint,
  addedToast,
  assignRole,
  crashText,
  importHint,
  importLine,
  notifyShows,
  roleOf,
  shownBadRows,
  skipLabel,
} from './dialogs';

const row = (over: Partial<KeywordRow>): KeywordRow => ({
  id: 1, queryId: 1, text: 'habit tracker', translation: null, note: '', country: 'us', platform: 'iphone',
  tags: [], rank: { state: 'never_checked' }, change: null, total: null, popularity: { state: 'none' },
  difficulty: null, suggested: null, trend: [], top: [], checkedAt: null, checking: false, failure: null,
  ...over,
});
const noBrand = () => 'none' as const;

describe('rowFits', () => {
  const cases: [string, Partial<KeywordRow>, Partial<typeof emptyFilter>, boolean][] = [
    ['rank 1-10 hides a never checked row', {}, { rank: [1, 10] }, false],
    ['rank 1-10 hides a row not in results', { rank: { state: 'not_in_results', total: 40 } }, { rank: [1, 10] }, false],
    ['rank 1-10 keeps a failed row last seen at 7', { rank: { state: 'failed', last: 7 } }, { rank: [1, 10] }, true],
    ['text is found in the note, any case', { note: 'Moved to TITLE' }, { text: 'title' }, true],
    ['text is found in the translation', { translation: 'Gewohnheit' }, { text: 'gewohn' }, true],
    ['popularity range wants a known number', { popularity: { state: 'waiting' } }, { popularity: [10, 100] }, false],
    ['popularity range ends are included', { popularity: { state: 'known', value: 10 } }, { popularity: [10, 100] }, true],
    ['difficulty range without a difficulty', {}, { difficulty: [0, 50] }, false],
    ['tags want one of them', { tags: [3] }, { tags: [2, 3] }, true],
    ['up wants a positive change', { change: -2 }, { change: ['up'] }, false],
    ['new: not in results, then a rank', { trend: [null, 0, null, 12, null, 0, 8] }, { change: ['new'] }, true],
    ['left: a rank, then not in results', { trend: [4, null, 0] }, { change: ['left'] }, true],
    ['left does not hold for a rank after a rank', { trend: [4, 3] }, { change: ['left'] }, false],
  ];
  it.each(cases)('%s', (_, r, f, fits) => {
    expect(rowFits(row(r), { ...emptyFilter, ...f }, noBrand)).toBe(fits);
  });

  it('counts moved groups only; a range moved back to its ends no longer counts', () => {
    expect(activeFilterCount({ ...emptyFilter, popularity: [5, 100], tags: [1], text: 'a' })).toBe(3);
    expect(activeFilterCount({ ...emptyFilter, popularity: [0, 100] })).toBe(0);
  });
});

describe('sorting', () => {
  it('gives each column its sort value', () => {
    const r = row({
      suggested: { letters: 3, place: 2 },
      popularity: { state: 'known', value: 40 },
      rank: { state: 'failed', last: 9 },
      note: '',
      trend: [null, 0, 14, 6, 0],
    });
    expect(sortKeys.suggested(r)).toBe(302);
    expect(sortKeys.suggested(row({ suggested: { letters: null, place: null } }))).toBeUndefined();
    expect(sortKeys.popularity(r)).toBe(40);
    expect(sortKeys.popularity(row({ popularity: { state: 'not_covered' } }))).toBeUndefined();
    expect(sortKeys.rank(r)).toBe(9);
    expect(sortKeys.note(r)).toBeUndefined();
    expect(sortKeys.best(r)).toBe(6);
  });

  it('puts rows that never ranked first for Best descending and last ascending', () => {
    const rows = [row({ id: 1, trend: [0, null] }), row({ id: 2, trend: [5, 3] }), row({ id: 3, trend: [8] })];
    expect(sortRows(rows, { id: 'best', dir: 'asc' }).map((r) => r.id)).toEqual([2, 3, 1]);
    expect(sortRows(rows, { id: 'best', dir: 'desc' }).map((r) => r.id)).toEqual([1, 3, 2]);
  });

  it('breaks ties by popularity descending, then by text', () => {
    const rows = [
      row({ id: 1, text: 'b', popularity: { state: 'known', value: 20 } }),
      row({ id: 2, text: 'a', popularity: { state: 'none' } }),
      row({ id: 3, text: 'c', popularity: { state: 'known', value: 60 } }),
      row({ id: 4, text: 'a2', popularity: { state: 'known', value: 20 } }),
    ];
    expect(sortRows(rows, { id: 'rank', dir: 'asc' }).map((r) => r.id)).toEqual([3, 4, 1, 2]);
  });
});

describe('brandOf', () => {
  const product = {
    name: 'Acme: Notes and lists',
    iosName: 'Acme Notes - Lists',
    playName: null,
    rivals: [{ name: 'Beta Pro', iosName: 'Beta Pro: Tasks' }, { name: 'Zeta — planner' }],
  };
  const tags = [{ id: 7, name: 'Not brand' }, { id: 8, name: 'BRAND' }];
  const brandOf = makeBrandOf(product, tags);
  it.each([
    ['acme notes', [], 'mine'],
    ['acme notes', [7], 'none'],
    ['plain words', [8], 'mine'],
    ['beta pro tasks', [], 'none'],
    ['zeta app', [], 'rival'],
    ['acmes', [], 'none'],
  ] as const)('%s with tags %j is %s', (text, tagIds, brand) => {
    expect(brandOf(row({ text, tags: [...tagIds] }))).toBe(brand);
  });

  it('reads the names and ids of app records as the library gives them', () => {
    const ios = { id: 12, key: '1800000001', name: 'Sleepwell: Night Tracker', store: 'ios' };
    expect([appId(ios), appId(12), appId(null), appId({ key: 'x' })]).toEqual([12, 12, undefined, undefined]);
    expect([appName(ios), appName(12), appName(null)]).toEqual(['Sleepwell: Night Tracker', undefined, undefined]);
    const own = makeBrandOf({ name: 'Night', iosName: appName(ios), rivals: [] }, []);
    expect(own(row({ text: 'sleepwell alarm' }))).toBe('mine');
  });
});

describe('the stored look and saved views', () => {
  it('shows a column missing from a stored order after the stored ones', () => {
    const look = readLook({ order: ['rank', 'popularity', 'gone'], height: 'roomy' });
    expect(look.order.slice(0, 3)).toEqual(['rank', 'popularity', 'suggested']);
    expect(look.order).toHaveLength(10);
    expect(look.height).toBe('roomy');
    expect(look.sort).toEqual({ id: 'rank', dir: 'asc' });
  });

  it('replaces a view of the same name and moves it to the end', () => {
    const f = { ...emptyFilter, text: 'new' };
    const views = saveView([{ name: 'Top', filter: {} }, { name: 'Other', filter: {} }], ' Top ', f);
    expect(views.map((v) => v.name)).toEqual(['Other', 'Top']);
    expect(views[1].filter).toBe(f);
  });
});

describe('the toolbar counts', () => {
  it('reads the ranks, the waiting rows and the brand rows', () => {
    const rows = [
      row({ rank: { state: 'ranked', rank: 1, total: 9 }, checkedAt: 50 }),
      row({ rank: { state: 'ranked', rank: 30, total: 9 }, checkedAt: 90 }),
      row({ rank: { state: 'not_in_results', total: 9 } }),
      row({ rank: { state: 'never_checked' } }),
    ];
    const c = countRows(rows, (r) => (r.checkedAt === 50 ? 'mine' : 'none'));
    expect(c.last).toBe(90);
    expect(countsLine(c)).toEqual([
      '1 at number 1',
      '1 in the top 10',
      '2 ranked',
      '1 not in results',
      '1 waiting',
      '1 with your name',
      '3 without it',
    ]);
    // Nothing waiting and no brand rows: the line stops after the results.
    expect(countsLine(countRows([rows[0]], () => 'none'))).toEqual([
      '1 at number 1',
      '1 in the top 10',
      '1 ranked',
      '0 not in results',
    ]);
  });
});

describe('the keyword panel', () => {
  it('fills the bar fully for the first place and 4 % from 200 on', () => {
    expect(barFill(1)).toBe(1);
    expect(barFill(200)).toBeCloseTo(0.04);
    expect(barFill(5000)).toBe(0.04);
    expect(barFill(undefined)).toBe(0);
  });

  it('orders apps by points, then countries ranked, then best rank', () => {
    const { apps, read, max } = acrossPoints([
      { country: 'us', detail: { checkedAt: 1, top: [{ rank: 1, app: 10 }, { rank: 2, app: 20 }, { rank: 31, app: 30 }] } },
      { country: 'de', detail: { checkedAt: 1, top: [{ rank: 2, app: 30 }, { rank: 30, app: 20 }] } },
      { country: 'fr', waiting: true, detail: null },
    ]);
    expect(read).toEqual(['us', 'de']);
    expect(max).toBe(60);
    // 20: 29 + 1 = 30 in two countries beats 10: 30 in one.
    expect(apps.map((a) => [a.app, a.points])).toEqual([[20, 30], [10, 30], [30, 29]]);
  });

  it('keeps the first five and the watched apps wherever they stand, with their places', () => {
    const top = Array.from({ length: 30 }, (_, i) => ({ rank: i + 1, app: { id: 100 + i, name: `App ${i}` } }));
    const rows = ['us', 'de'].map((country) => ({ country, detail: { checkedAt: 1, top } }));
    const { apps } = acrossPoints([...rows, { country: 'fr', waiting: true }]);
    expect(apps[0].info?.name).toBe('App 0');
    const lines = acrossLines(apps, new Set([120, 103, 999]));
    expect(lines.map((l) => [l.place, l.app.app])).toEqual([[1, 100], [2, 101], [3, 102], [4, 103], [5, 104], [21, 120]]);
    // One read country of three shows nothing, so the note is only ever read from two on.
    expect(acrossNote(2, 3, 60)).toBe('30 points for first place, 1 for 30th, added up over 2 countries: 60 at most. 2 of 3 read so far.');
    expect(acrossNote(3, 3, 90)).toBe('30 points for first place, 1 for 30th, added up over 3 countries: 90 at most.');
  });

  it('finds a tag by name whatever its case', () => {
    expect(tagNamed([{ id: 4, name: 'brand' }], ' Brand ')?.id).toBe(4);
    expect(tagNamed([{ id: 4, name: 'brand' }], 'brands')).toBeUndefined();
  });
});

describe('Google Play texts', () => {
  it.each([
    ['things to do today', 'to do', 1],
    ['to to', 'to', 1],
    ['Focus, a FOCUS and focus!', 'focus', 3],
    ['', 'focus', 0],
    ['focused', 'focus', 0],
  ] as const)('timesIn(%j, %j) is %i', (text, keyword, count) => {
    expect(timesIn(text, keyword)).toBe(count);
  });

  it('writes yes, once, times and the summary line', () => {
    expect([yesOrDash(0), yesOrDash(1), yesOrDash(1, true), yesOrDash(2, true)]).toEqual(['–', 'Yes', 'Once', '2 times']);
    expect(playSummaryLine(3, 1200, { on: true, ranked: 4 })).toBe('4 of 1,200 in the first 30 on Google Play, 3 in your text.');
    expect(playSummaryLine(3, 5, { on: false, ranked: 0 })).toBe(
      '3 of 5 are in your text. Play ranks are off; turn them on in Settings, Checking.',
    );
  });
});

describe('the dialogs', () => {
  it.each([
    [2, 3, '2 keywords in 3 countries', '6 searches, about a minute'],
    [25, 1, '25 keywords in 1 country', '25 searches, about 3 minutes'],
    [0, 2, '0 keywords in 2 countries', 'Each keyword is one search in each country'],
  ])('%i words in %i countries', (words, countries, first, second) => {
    expect(addHint(words, countries)).toEqual([first, second]);
  });

  it('tells what was added and what was there', () => {
    expect(addedToast({ tracked: [], already: [1] })).toBe('Those keywords are already in your list');
    expect(addedToast({ tracked: [1, 2], already: [3] })).toBe('2 keywords added, 1 was already there');
    expect(addedToast({ tracked: [1], already: [3, 4] })).toBe('1 keyword added, 2 were already there');
    expect(importHint(undefined)).toBe('A CSV file from Astro or any other tool');
    expect(importHint(14)).toBe('14 searches, about 2 minutes');
  });

  it('moves a role to its new column and leaves the old one on Skip', () => {
    const guess = { keyword: 0, country: 1, tags: null, note: null };
    const next = assignRole(guess, 2, 'keyword');
    expect(next).toEqual({ keyword: 2, country: 1, tags: null, note: null });
    expect(roleOf(next, 0)).toBe('skip');
    expect(assignRole(next, 1, 'skip').country).toBeNull();
    expect(assignRole(null, 3, 'note')).toEqual({ keyword: null, country: null, tags: null, note: 3 });
  });

  it('offers to ask the store for numbers from another tool', () => {
    expect(['Popularity', 'DIFFICULTY', 'Rank (US)', 'Tags'].map(skipLabel)).toEqual([
      'Skip, we ask the store', 'Skip, we ask the store', 'Skip, we ask the store', 'Skip',
    ]);
  });

  it('says where keywords go and lists the first 50 of 75 bad rows', () => {
    expect(importLine({ keyword: null, country: null, tags: null, note: null }, 'us')).toBe('Choose which column has the keywords.');
    expect(importLine({ keyword: 0, country: null, tags: null, note: null }, 'de')).toMatch(/go to DE\./);
    const bad = Array.from({ length: 75 }, (_, i) => ({ line: i + 2, text: '', why: 'No keyword' }));
    expect(shownBadRows(bad).map((b) => b.line)).toEqual(bad.slice(0, 50).map((b) => b.line));
  });

  it.each([
    ['after a finished run with searches', false, { finished: 10, running: false, done: 3 }, true],
    ['once asked', true, { finished: 10, running: false, done: 3 }, false],
    ['while a run goes on', false, { finished: 10, running: true, done: 3 }, false],
    ['after a run without searches', false, { finished: 10, running: false, done: 0 }, false],
    ['before any run', false, { finished: null, running: false, done: 0 }, false],
  ])('asks about notices %s: %s', (_, asked, progress, shows) => {
    expect(notifyShows(asked, { progress })).toBe(shows);
  });

  it('writes a crash report without a stack as two blocks', () => {
    expect(crashText({ message: 'It broke' }, '1.2.0', 'linux')).toBe('It broke\n\nQuorvix 1.2.0, linux');
    expect(crashText({ message: 'It broke', stack: 'at x' }, '1.2.0', 'linux').split('\n\n')).toHaveLength(3);
  });
});
