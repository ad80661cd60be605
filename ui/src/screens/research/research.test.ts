import { describe, expect, it } from 'vitest';
import { acrossPoints } from '../common/keywordLists';
import { canCompareMore, chartGaps, chartMarkers, compareCandidates, historyDayIndex } from './history';
import {
  acrossShown,
  addTargets,
  appsHere,
  askText,
  closeWords,
  defaultCountries,
  halves,
  weekText,
  readHint,
  researchCountry,
  researchSearch,
  suggestionLine,
  trackText,
  userApps,
  type LibraryProduct,
} from './logic';
import { makeResearchQueue, type QueueItem } from '../common/researchQueue';
import { dayLabelIndexes, fitText, legendLabel, rankLine, shareFileName, shareScale } from './share';
import { bestSharedRank, onlyShownFor, pickedWords, sharedKeywordRows, type SharedEntry } from '../common/sharedKeywords';

describe('the research address', () => {
  it.each([
    ['  Habit TRACKER ', 'keyword', '/research?q=habit+tracker'],
    ['habit tracker', 'compare', '/research?q=habit+tracker&tab=compare'],
    ['', 'popular', '/research?tab=popular'],
    ['', 'keyword', '/research'],
    ['café & co', 'keyword', '/research?q=caf%C3%A9+%26+co'],
  ])('%j in the %s way opens %s', (typed, tab, path) => {
    expect(researchSearch(askText(typed), tab)).toBe(path);
  });

  it('takes the country from the address, then the stored choice, then the settings', () => {
    expect(researchCountry('fr', 'de', 'us')).toBe('fr');
    expect(researchCountry(undefined, 'de', 'us')).toBe('de');
    expect(researchCountry(undefined, null, 'gb')).toBe('gb');
    // The address is built from q and tab only: a country in it is dropped on the next move.
    expect(new URLSearchParams(researchSearch('sleep', 'keyword').split('?')[1]).has('country')).toBe(false);
  });

  it('sends a keyword with a comma as one keyword', () => {
    expect(trackText('sleep, sounds')).toBe('sleep  sounds');
    expect(trackText('a,b,c')).toBe('a b c');
  });

  it('offers the last shown product first in the "Add to" menu', () => {
    const ps = [{ id: 1 }, { id: 2 }, { id: 3 }];
    expect(addTargets(ps, 2).map((p) => p.id)).toEqual([2, 1, 3]);
    expect(addTargets(ps, 9).map((p) => p.id)).toEqual([1, 2, 3]);
  });
});

describe('the keyword way', () => {
  const product = (id: number, ios: number | null, rivals: { name: string; ios: number | null }[] = []): LibraryProduct => ({
    id, kind: 'app', name: `P${id}`, ios: ios === null ? null : { id: ios, name: `App ${ios}` }, countries: [], rivals,
  });

  it('lists own apps first, then competitors, each app once', () => {
    const { apps, own, rivals } = userApps([
      product(1, 10, [{ name: 'R', ios: 20 }, { name: 'Dup', ios: 10 }]),
      product(2, null, [{ name: 'S', ios: 30 }]),
    ]);
    expect(apps.map((a) => [a.id, a.name])).toEqual([[10, 'P1'], [20, 'R'], [30, 'S']]);
    expect([...own]).toEqual([10]);
    expect([...rivals].sort()).toEqual([10, 20, 30]);
  });

  it('sorts the apps here by rank, the unranked last in their order, at most 12', () => {
    const apps = Array.from({ length: 14 }, (_, i) => ({ id: i }));
    const ranks: Record<number, number> = { 5: 3, 2: 1, 9: 40 };
    const shown = appsHere(apps, (id) => ranks[id]);
    expect(shown.map((a) => a.id).slice(0, 5)).toEqual([2, 5, 9, 0, 1]);
    expect(shown).toHaveLength(12);
  });

  it('leaves the keyword itself out of its close words', () => {
    expect(closeWords(['Habit Tracker ', 'habit app', 'habits'], 'habit tracker')).toEqual(['habit app', 'habits']);
  });
});

describe('the country comparison', () => {
  it.each([
    [undefined, 'fr', ['fr', 'us', 'gb', 'de', 'jp']],
    [[], 'us', ['us', 'gb', 'de', 'jp']],
    [['gb', 'it'], 'fr', ['gb', 'it']],
  ])('own countries %j with %s compare %j', (own, country, list) => {
    expect(defaultCountries(own, country)).toEqual(list);
  });

  const column = (country: string, apps: number[], checked = true) => ({
    country,
    waiting: false,
    detail: checked ? { checkedAt: 1, top: apps.map((app, i) => ({ rank: i + 1, app })) } : null,
  });

  it('shows an own app in 14th place as the eleventh entry with its place', () => {
    const apps = Array.from({ length: 20 }, (_, i) => 100 + i);
    const { apps: order } = acrossPoints([column('us', apps), column('gb', apps)]);
    const shown = acrossShown(order, 113);
    expect(shown).toHaveLength(11);
    expect(shown[10]).toMatchObject({ place: 14, app: { app: 113 } });
    // One inside the ten is not added again.
    expect(acrossShown(order, 103)).toHaveLength(10);
  });

  it('counts the countries read so far', () => {
    const { read } = acrossPoints([column('us', [1]), column('gb', [1]), column('de', [], false)]);
    expect(readHint(read.length, 3)).toBe('30 points for first place, 1 for 30th, added up. 2 of 3 countries read so far.');
    expect(readHint(3, 3)).toBe('30 points for first place, 1 for 30th, added up.');
  });

  it('finds the keyword in a country’s suggestions and lists the others', () => {
    expect(suggestionLine(null, 'sleep').line).toBe('Asking Apple for suggestions…');
    expect(suggestionLine(['sleep sounds', ' Sleep', 'sleep app'], 'Sleep ')).toEqual({
      line: 'Apple suggests it, number 2',
      others: ['sleep sounds', 'sleep app'],
    });
    expect(suggestionLine(['sleep sounds'], 'sleep').line).toBe('Apple does not suggest it typed whole');
  });

  it('splits popular rows 3 and 2 with places counting on', () => {
    const [left, right] = halves(['a', 'b', 'c', 'd', 'e']);
    expect(left.map((r) => r.place)).toEqual([1, 2, 3]);
    expect(right.map((r) => [r.row, r.place])).toEqual([['d', 4], ['e', 5]]);
  });

  it.each([
    ['2026-03-05', '5 Mar'],
    ['2026-W01', '2026-W01'],
    ['2026-13-40', '2026-13-40'],
    ['week one', 'week one'],
  ])('writes the week %s as %s', (week, shown) => {
    expect(weekText(week)).toBe(shown);
  });
});

describe('the share picture', () => {
  it.each([
    [[3, 8], 3, 8],
    [[5, 9], 4, 9],
    [[10, 12], 9, 13],
    [[1, 2], 1, 5],
  ])('ranks %j scale from %i to %i', (values, lo, hi) => {
    expect(shareScale(values, 30)).toMatchObject({ lo, hi });
  });

  it('puts day labels at 0, 10, 19 and 29 of 30', () => {
    expect(dayLabelIndexes(30)).toEqual([0, 10, 19, 29]);
    expect(dayLabelIndexes(2)).toEqual([0, 1]);
  });

  it('cuts a legend label of 23 characters to 21 and "…"', () => {
    expect(legendLabel('abcdefghijklmnopqrstuvw')).toBe('abcdefghijklmnopqrstu…');
    expect(legendLabel('abcdefghijklmnopqrstuv')).toBe('abcdefghijklmnopqrstuv');
    // Counted and cut in characters: an emoji is one and never split.
    expect(legendLabel('🌙'.repeat(22))).toBe('🌙'.repeat(22));
    expect(legendLabel('🌙'.repeat(23))).toBe(`${'🌙'.repeat(21)}…`);
  });

  it('writes the rank line and fits a long title with "…"', () => {
    expect(rankLine([null, 7, 5, null, 3])).toBe('7 to 3');
    expect(rankLine([null, 12])).toBe('Number 12');
    expect(rankLine([null])).toBeNull();
    // 10 px a character: 924 px hold 92 characters and the "…".
    const fitted = fitText('x'.repeat(120), 924, (t) => t.length * 10);
    expect(fitted).toHaveLength(92);
    expect(fitted.endsWith('…')).toBe(true);
    // The last character is dropped whole, so no half of an emoji is drawn.
    const loneHalf = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    for (const width of [195, 200, 205, 210]) {
      const moons = fitText('🌙'.repeat(40), width, (t) => t.length * 5);
      expect(moons).not.toMatch(loneHalf);
      expect(moons.length * 5).toBeLessThanOrEqual(width);
    }
  });

  it('names the file without the characters paths use', () => {
    expect(shareFileName('Calm: Sleep/Relax', 'white\\noise', true)).toBe('Calm- Sleep-Relax white-noise.png');
    expect(shareFileName('Calm', 'secret', false)).toBe('Calm rank.png');
  });
});

describe('the keyword page', () => {
  const history = {
    from: '2026-03-01',
    markers: [
      { kind: 'gap', day: '2026-03-11', text: '2026-03-15' },
      { kind: 'note', day: '2026-03-05', text: 'Launch', id: 4 },
      { kind: 'version', day: '2026-02-20', text: '2.0' },
      { kind: 'version', day: '2026-03-29', text: '2.1' },
    ],
  };

  it('shades a gap up to the day before checking resumed', () => {
    expect(historyDayIndex('2026-03-01', '2026-03-29')).toBe(28);
    expect(chartGaps(history)).toEqual([{ from: 10, to: 13 }]);
  });

  it('draws the markers inside the span only', () => {
    expect(chartMarkers(history)).toEqual([
      { index: 4, label: 'Launch', note: true, icon: 'note-pencil' },
      { index: 28, label: '2.1', note: false, icon: 'storefront' },
    ]);
  });

  it('offers competitors then top apps, each once, without the own and compared apps', () => {
    const rivals = [{ id: 2, name: 'B' }, { id: 3, name: 'C' }];
    const top = [{ id: 1, name: 'Own' }, { id: 3, name: 'C' }, { id: 4, name: 'D' }, { id: 5, name: 'E' }];
    expect(compareCandidates(rivals, top, 1, [4]).map((a) => a.id)).toEqual([2, 3, 5]);
    const many = Array.from({ length: 30 }, (_, i) => ({ id: 100 + i, name: String(i) }));
    expect(compareCandidates([], many, undefined, [])).toHaveLength(14);
  });

  it('hides "Compare with" at 6 apps asked', () => {
    expect(canCompareMore(5, 3)).toBe(true);
    expect(canCompareMore(6, 3)).toBe(false);
    expect(canCompareMore(2, 0)).toBe(false);
  });
});

describe('the research queue', () => {
  function setup() {
    const asked: string[] = [];
    const ends: (() => void)[] = [];
    let refreshed = 0;
    const queue = makeResearchQueue(
      (item) => {
        asked.push(item.text);
        return new Promise<void>((done) => ends.push(done));
      },
      () => refreshed++,
    );
    const finish = async () => {
      ends.shift()!();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    return { queue, asked, finish, refreshes: () => refreshed };
  }
  const item = (text: string, country = 'us'): QueueItem => ({ text, country, platform: 'iphone' });

  it('adds an item only once, whether waiting or under way', async () => {
    const { queue, asked, finish } = setup();
    queue.add([item('a'), item('b'), item('a')]);
    queue.add([item('a'), item('b'), item('a', 'gb')]);
    expect(queue.status(item('a'))).toBe('now');
    expect(queue.status(item('b'))).toBe('waiting');
    expect(queue.snapshot().waiting.map((i) => `${i.text}/${i.country}`)).toEqual(['b/us', 'a/gb']);
    await finish();
    await finish();
    await finish();
    expect(asked).toEqual(['a', 'b', 'a']);
    expect(queue.snapshot()).toEqual({ waiting: [], now: null });
  });

  it('lets the look-up under way finish and refresh on Stop, and runs nothing further', async () => {
    const { queue, asked, finish, refreshes } = setup();
    queue.add([item('a'), item('b'), item('c')]);
    queue.stop();
    expect(queue.status(item('a'))).toBe('now');
    await finish();
    expect(refreshes()).toBe(1);
    expect(asked).toEqual(['a']);
    expect(queue.snapshot().now).toBeNull();
  });

  it('goes on after a failed look-up', async () => {
    const asked: string[] = [];
    const queue = makeResearchQueue(
      async (i) => {
        asked.push(i.text);
        if (i.text === 'a') throw new Error('offline');
      },
      () => undefined,
    );
    queue.add([item('a'), item('b')]);
    await expect.poll(() => queue.snapshot().now).toBeNull();
    expect(asked).toEqual(['a', 'b']);
  });
});

describe('the shared pieces', () => {
  it.each([
    ['  Dark Mode! ', 'dark mode'],
    ['“sleep\t\tsounds”', 'sleep sounds'],
    ['a', 'a'],
  ])('picks %j as %j', (text, picked) => {
    expect(pickedWords(text)).toBe(picked);
  });

  it('keeps the rows shown for every given app', () => {
    const rows = [{ places: [1, 0] }, { places: [2, 3] }, { places: [0, 5] }];
    expect(onlyShownFor(rows, [])).toHaveLength(3);
    expect(onlyShownFor(rows, [0, 1])).toEqual([{ places: [2, 3] }]);
  });

  it('merges two competitors’ lists into one row per query', () => {
    const e = (queryId: number, text: string, theirs: number | null, value?: number, tracked = true): SharedEntry => ({
      tracked, queryId, text, theirs, mine: 4, popularity: value === undefined ? null : { state: 'known', value },
    });
    const rows = sharedKeywordRows([
      [e(1, 'sleep', 3, 40), e(2, 'calm', 7), e(9, 'untracked', 1, 90, false)],
      [e(1, 'sleep', 5, 40), e(3, 'alpha', 2)],
    ]);
    expect(rows.map((r) => [r.text, r.theirs])).toEqual([
      ['sleep', [3, 5]],
      ['alpha', [null, 2]],
      ['calm', [7, null]],
    ]);
    expect(bestSharedRank(rows[1])).toBe(2);
    expect(bestSharedRank({ ...rows[1], mine: null, theirs: [null, null] })).toBeGreaterThan(1000);
  });
});
