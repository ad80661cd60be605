import { render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Highlight } from '../common/ReviewList';
import { comparedApps } from './ReviewTopics';
import {
  bestCells,
  chatText,
  csvField,
  csvText,
  emptyText,
  exportName,
  firstFilter,
  highlightParts,
  reviewsCsv,
  sentFilter,
  sharePercent,
  topicFilter,
  topicNumber,
  topicOrder,
  topicQuestion,
  topicsCsv,
  topicTone,
  type Review,
  type TopicsAnswer,
} from '../common/reviews';

const review = (over: Partial<Review> = {}): Review => ({
  id: 1,
  country: 'us',
  stars: 2,
  title: 'Great app!',
  body: 'It works',
  version: null,
  at: 1718409600,
  lang: 'en',
  isNew: false,
  topics: [],
  ...over,
});

describe('csv', () => {
  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['-3', "'-3"],
    ['+1', "'+1"],
    ['@me', "'@me"],
    ['\tx', "'\tx"],
    ['say "hi", now', '"say ""hi"", now"'],
    ['two\nlines', '"two\nlines"'],
    ['=a,b', `"'=a,b"`],
    [null, ''],
    [undefined, ''],
    [4, '4'],
  ])('csvField(%j) is %j', (value, field) => {
    expect(csvField(value)).toBe(field);
  });

  it('joins fields with commas and rows with CRLF, with no break at the end', () => {
    expect(csvText([['a', 'b'], ['c', null]])).toBe('a,b\r\nc,');
  });

  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });
  it('writes the review day in UTC whatever the zone', () => {
    process.env.TZ = 'Pacific/Auckland';
    // 23:00 UTC is already the next day in Auckland.
    const late = review({ at: 1718409600 + 23 * 3600 });
    const text = reviewsCsv([review({ title: 'Hi "there", you', version: null }), late], 'Notes');
    expect(text).toBe(
      'App,Date,Country,Stars,Title,Review,Version,Language\r\nNotes,2024-06-15,us,2,"Hi ""there"", you",It works,,en' +
        '\r\nNotes,2024-06-15,us,2,Great app!,It works,,en',
    );
  });

  it('names the file without folder characters', () => {
    expect(exportName('A/B: Notes reviews.csv')).toBe('A-B- Notes reviews.csv');
  });
});

describe('review list filter', () => {
  it.each([
    ['4,5', [4, 5]],
    ['all', []],
    ['3', [3]],
  ])('stars %s are sent as %j', (stars, sent) => {
    expect(sentFilter({ ...firstFilter(), stars }, '').stars).toEqual(sent);
  });

  it('sends the order, the word and the raised limit', () => {
    const f = { ...firstFilter(), order: 'lowest', limit: 100, country: 'gb' };
    expect(sentFilter(f, ' calm ')).toEqual({
      country: 'gb',
      stars: [],
      version: null,
      topic: null,
      text: 'calm',
      sort: 'lowest',
      offset: 0,
      limit: 100,
    });
  });

  it.each([
    [2, {}, '', 'Reading reviews', '2 countries are still in the queue. They show up here as they come in.'],
    [1, {}, '', 'Reading reviews', 'One country is still in the queue. They show up here as they come in.'],
    [2, { stars: '1' }, '', 'No review fits', 'Take a filter away to see more.'],
    [0, {}, 'x', 'No review fits', 'Take a filter away to see more.'],
    [0, { version: '2.1' }, '', 'No review fits', 'They are read once a day. Apps with few written reviews may have none in a country.'],
    [0, {}, '', 'No reviews yet', 'They are read once a day. Apps with few written reviews may have none in a country.'],
  ])('empty with %i waiting, %j and word %j: %s', (waiting, patch, word, title, text) => {
    const e = emptyText(waiting, { ...firstFilter(), ...patch }, word);
    expect([e.title, e.text]).toEqual([title, text]);
  });
});

describe('Highlight', () => {
  it('marks every case-insensitive occurrence', () => {
    expect(highlightParts('Great app! App', 'app')).toEqual([
      { text: 'Great ', marked: false },
      { text: 'app', marked: true },
      { text: '! ', marked: false },
      { text: 'App', marked: true },
    ]);
  });

  it('takes "a+" literally', () => {
    expect(highlightParts('aaa a+ b', 'a+')).toEqual([
      { text: 'aaa ', marked: false },
      { text: 'a+', marked: true },
      { text: ' b', marked: false },
    ]);
  });

  it('draws markup in a review as text', () => {
    const { container } = render(<Highlight text={'<img src=x onerror=alert(1)> bold'} word="bold" />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('mark')?.textContent).toBe('bold');
    expect(container.textContent).toBe('<img src=x onerror=alert(1)> bold');
  });
});

const topics = (apps: { low: number; read?: number; counts: number[] }[], counts = [5, 9, 5]): TopicsAnswer => ({
  lang: 'en',
  hasTopics: true,
  topics: counts.map((count, i) => ({ id: `own:${i}`, name: `T${i}`, count, own: false })),
  apps: apps.map((a, i) => ({
    app: { id: i + 1, store: 'ios', key: `k${i}`, name: `App ${i}` },
    read: a.read ?? a.low,
    low: a.low,
    counts: a.counts,
  })),
});

describe('review topics', () => {
  it.each([
    [1, 3, '33%'],
    [1, 400, '1%'],
    [0, 400, '–'],
    [2, 0, '1%'],
    [400, 400, '100%'],
  ])('%i of %i reads %s', (count, low, text) => {
    expect(sharePercent(count, low)).toBe(text);
  });

  it.each([
    ['own:12', 12],
    ['o1w2n3', 123],
    ['7', 7],
  ])('the topic id %s deletes number %i', (id, n) => {
    expect(topicNumber(id)).toBe(n);
  });

  it('reads the tone and the newest count from the choices', () => {
    expect(topicTone('4,5')).toBe('good');
    expect(topicTone('1,2,3')).toBe('low');
    expect(topicFilter('1,2', 'en', '0', 'all')).toEqual({ stars: [1, 2], lang: 'en', newest: null, country: null });
    expect(topicFilter('4,5', 'de', '200', 'gb')).toEqual({ stars: [4, 5], lang: 'de', newest: 200, country: 'gb' });
  });

  it('orders topics by count with ties kept, and marks every highest share', () => {
    const a = topics([
      { low: 10, counts: [5, 1, 0] },
      { low: 20, counts: [10, 2, 0] },
    ]);
    expect(topicOrder(a)).toEqual([1, 0, 2]);
    expect([...bestCells(a, 0)]).toEqual([0, 1]);
    expect([...bestCells(a, 2)]).toEqual([]);
  });

  it('exports a topic per row with each app count and low count', () => {
    const a = topics([{ low: 10, counts: [5, 1, 0] }]);
    expect(topicsCsv(a, (app) => app.name)).toBe('Topic,App 0,of low reviews\r\nT0,5,10\r\nT1,1,10\r\nT2,0,10');
  });

  it('sends the whole question under 6,000 characters, else its first paragraph', () => {
    const short = topicQuestion('Calm', 'Price', [review({ stars: 1, title: 'Costly', body: 'Too much' })]);
    expect(short).toBe(
      'These are public store reviews of Calm about “Price”. Group what people want and quote short examples.\n\n1★ Costly: Too much',
    );
    expect(chatText(short, 1)).toBe(short);
    // Counted in characters: 3,000 emojis are 3,000 of them, though 6,000 UTF-16 units.
    const moons = topicQuestion('Calm', 'Price', [review({ body: '🌙'.repeat(3000) })]);
    expect(chatText(moons, 1)).toBe(moons);
    const long = topicQuestion('Calm', 'Price', [review({ body: 'x'.repeat(6000) })]);
    expect(chatText(long, 1)).toBe(
      'These are public store reviews of Calm about “Price”. Group what people want and quote short examples.\n\n(I will paste the 1 reviews in the next message.)',
    );
  });

  it('compares the apps of the stores shown', () => {
    const sides = [
      { ios: { id: 1 }, play: { id: 2 } },
      { ios: null, play: { id: 3 } },
      { ios: { id: 4 }, play: null },
    ];
    expect(comparedApps(sides, ['ios', 'play'])).toEqual([1, 2, 3, 4]);
    expect(comparedApps(sides, ['play'])).toEqual([2, 3, 4]);
    expect(comparedApps(sides, ['ios'])).toEqual([1, 3, 4]);
  });
});
