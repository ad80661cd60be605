import { describe, expect, it } from 'vitest';
import { makeResearchQueue, type QueueItem } from '../common/researchQueue';
import { addArgs, shownRows, toLookUp, type DiscoverRow } from './logic';

const row = (text: string, places: (number | null)[], extra: Partial<DiscoverRow> = {}): DiscoverRow => ({
  text,
  why: ['rivals'],
  popularity: { state: 'none' },
  difficulty: null,
  places,
  ...extra,
});

const rows = [
  row('sleep sounds', [3, 7, 0], { popularity: { state: 'known', value: 40 }, why: ['yours', 'store'] }),
  row('white noise', [5, 2, 9], { popularity: { state: 'known', value: 60 }, difficulty: 30 }),
  row('rain', [0, 4, 1]),
  row('calm night', [null, 8, 2], { why: ['text'] }),
];
const all = { reason: 'all' as const, filter: '', sort: null, chosen: [] };

describe('shown rows', () => {
  it.each([
    [[], ['sleep sounds', 'white noise', 'rain', 'calm night']],
    [[0, 1], ['sleep sounds', 'white noise']],
    [[1, 2], ['white noise', 'rain', 'calm night']],
    [[0, 2], ['white noise']],
  ])('only the rows every chosen app %j shows up in', (chosen, texts) =>
    expect(shownRows(rows, { ...all, chosen }).map((r) => r.text)).toEqual(texts),
  );

  it('keeps the reason and the trimmed, lower-cased filter, and sorts with unknown values last', () => {
    expect(shownRows(rows, { ...all, reason: 'store' }).map((r) => r.text)).toEqual(['sleep sounds']);
    expect(shownRows(rows, { ...all, filter: '  NOI ' }).map((r) => r.text)).toEqual(['white noise']);
    expect(shownRows(rows, { ...all, sort: { id: 'popularity', dir: 'desc' } }).map((r) => r.text)).toEqual([
      'white noise',
      'sleep sounds',
      'rain',
      'calm night',
    ]);
  });
});

describe('looking up the picked rows', () => {
  const item = (text: string): QueueItem => ({ text, country: 'us', platform: 'iphone' });
  it('leaves out the looked-up rows and those already queued, and the queue takes an item once', async () => {
    const looked: string[] = [];
    let finish: () => void = () => {};
    const queue = makeResearchQueue(
      (i) => {
        looked.push(i.text);
        return new Promise<void>((done) => (finish = done));
      },
      () => undefined,
    );
    queue.add([item('sleep sounds')]);
    queue.add([item('rain')]);
    const picked = rows;
    const next = toLookUp(picked, item, queue.status);
    expect(next.map((i) => i.text)).toEqual(['calm night']);
    queue.add([...next, item('rain'), item('sleep sounds')]);
    expect(queue.snapshot().waiting.map((i) => i.text)).toEqual(['rain', 'calm night']);
    expect(toLookUp(picked.filter((r) => r.difficulty !== null), item, queue.status)).toEqual([]);
    finish();
    expect(looked).toEqual(['sleep sounds']);
  });
});

describe('adding', () => {
  const product = { id: 7, countries: ['us', 'gb', 'de'] };
  it.each([
    ['here', ['gb']],
    ['all', ['us', 'gb', 'de']],
  ] as const)('with %s sends the countries %j', (where, countries) =>
    expect(addArgs(product, ['rain', 'calm night'], where, 'gb', 'ipad')).toEqual({
      product: 7,
      text: 'rain,calm night',
      countries,
      platform: 'ipad',
    }),
  );
});
