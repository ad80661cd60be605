import { describe, expect, it } from 'vitest';
import { usingPrefix } from '../../state';
import { appDestination, storeAddress } from './AppCards';
import { aiChats, chatAddress, questionsFor, summaryQuestion } from './aiQuestions';
import { languageNames, shortDate, sizeText, titleWords } from './storePage';
import { placeIn, typedWords } from './suggestWords';

describe('titleWords', () => {
  it.each([
    ['Calm: Sleep & Meditation', 'Relax, breathe & focus', ['calm', 'sleep', 'meditation', 'relax', 'breathe', 'focus']],
    ['İstanbul Guide', null, ['istanbul', 'guide']],
    ["Don't Starve: Pocket", 'Survive the wild, pocket edition', ["don't", 'starve', 'pocket', 'survive', 'wild', 'edition']],
    ['Habit Tracker for You', 'A habit app, by your side', ['habit', 'tracker', 'app', 'side']],
    ['X 2 Go', 'Notes 3D', ['go', 'notes', '3d']],
    [undefined, undefined, []],
  ])('%s / %s', (name, subtitle, words) => {
    expect(titleWords({ name, subtitle })).toEqual(words);
  });
});

describe('store page texts', () => {
  it('names each language once whatever the case of its code, in English order', () => {
    expect(languageNames(['EN', 'en', 'de'])).toEqual(['English', 'German']);
    expect(languageNames(['fr', 'de-DE', 'ja'])).toEqual(['French', 'German (Germany)', 'Japanese']);
    expect(languageNames(['not a code'])).toEqual(['not a code']);
    expect(languageNames(undefined)).toEqual([]);
  });

  it.each([
    [sizeText(123_456_789), '123 MB'],
    [sizeText(499_999), '0 MB'],
    [sizeText(null), ''],
    [shortDate('2024-03-05T10:00:00Z'), '5 Mar 2024'],
    [shortDate('2024-06-30T10:00:00Z'), '30 Jun 2024'],
    [shortDate('no date'), ''],
  ])('%s is %s', (got, want) => expect(got).toBe(want));
});

describe('questionsFor', () => {
  const P = 'Streaks';
  const C = 'Germany';
  it('asks the keyword questions that fit what is tracked', () => {
    expect(questionsFor('keywords', P, C, null, { tracked: 0, ranked: 0 })).toEqual([
      'Suggest keywords for Streaks in Germany from the words my competitors rank for, with popularity and difficulty, and add the ones I pick.',
      'Which keyword starters for Streaks are worth tracking in Germany?',
    ]);
    const unranked = questionsFor('keywords', P, C, null, { tracked: 4, ranked: 0 });
    expect(unranked).toHaveLength(3);
    expect(unranked[0]).toBe(
      'Streaks has no rank in Germany for any keyword I track. Which apps hold the top places for them, and which words do their names and subtitles share?',
    );
    const ranked = questionsFor('keywords', P, C, null, { tracked: 4, ranked: 1 });
    expect(ranked[0]).toMatch(/^Group the keywords of Streaks in Germany by rank/);
    // Without numbers (not yet answered) the general keyword questions stand.
    expect(questionsFor('keywords', P, C, null)).toEqual(ranked);
  });

  it.each([
    ['competitors', null, 'Compare the store pages of Streaks and my competitors in Germany: name, subtitle, first screenshots and price.', 'Where does each competitor rank in Germany that Streaks does not?'],
    ['rival', 'Habitify', 'Compare the store pages of Streaks and Habitify in Germany: name, subtitle, first screenshots and price.', 'Where does Habitify rank in Germany that Streaks does not?'],
    ['discover', 'Habitify', 'Find words Habitify rank for in Germany and Streaks does not. Show popularity and difficulty.', 'Look at the top charts of my category in Germany and list words their names share.'],
    ['reviews', null, 'What do people complain about in the reviews of Streaks and my competitors? Compare by topic.', 'Read the newest reviews of Streaks in Germany and sort them by what they ask for.'],
    ['velquat', null, 'What changed for Streaks this week in Germany?', 'Write three subtitles under 30 characters for Streaks using my best keywords.'],
  ])('on the page %s with competitor %s', (page, rival, first, last) => {
    const qs = questionsFor(page, P, C, rival);
    expect(qs[0]).toBe(first);
    expect(qs.at(-1)).toBe(last);
  });

  it('leaves a question that names the program as it is and prefixes the rest', () => {
    const [copy] = questionsFor('copy', P, C, null);
    expect(usingPrefix(copy)).toBe(copy);
    const [charts] = questionsFor('charts', P, C, null);
    expect(usingPrefix(charts)).toBe('Using Quorvix, where does Streaks stand in the charts of its category in Germany, and who is around it?');
  });

  it('writes summaries for one app and for several, and puts them into the chat address', () => {
    expect(summaryQuestion(['Calm'], ['https://s/1', 'https://s/2'], true)).toMatch(/ complain about\. Calm: https:\/\/s\/1 https:\/\/s\/2$/);
    expect(summaryQuestion(['A', 'B'], ['https://a', 'https://b'], false)).toMatch(/complain about\. A: https:\/\/a ; B: https:\/\/b$/);
    expect(aiChats.map((c) => c.name)).toEqual(['ChatGPT', 'Claude', 'Gemini']);
    const url = new URL(chatAddress(aiChats[1], 'Is 1 & 2 = 3?'));
    expect(url.pathname).toBe('/new');
    expect(url.searchParams.get('q')).toBe('Is 1 & 2 = 3?');
    expect(chatAddress(aiChats[0], 'a b')).toMatch(/\?q=a%20b$/);
  });
});

describe('suggestion words', () => {
  it.each([
    ['Habit tracker for my ADHD, habit app', ['habit', 'tracker', 'for', 'adhd', 'app']],
    ['one two three four five six seven eight', ['one', 'two', 'three', 'four', 'five', 'six']],
    ['Schlaf-Tracker für Kinder', ['schlaf', 'tracker', 'für', 'kinder']],
    ['a b c', []],
  ])('%s', (text, words) => expect(typedWords(text)).toEqual(words));

  it('finds a text in a suggestion list trimmed and in any case, and leaves it out of the others', () => {
    expect(placeIn(['sleep sounds', 'Sleep', 'sleep app'], 'Sleep ')).toEqual({ place: 2, others: ['sleep sounds', 'sleep app'] });
    expect(placeIn(['sleep sounds'], 'calm')).toEqual({ place: null, others: ['sleep sounds'] });
  });
});

describe('appDestination', () => {
  const product = {
    id: 4,
    name: 'Calm',
    countries: ['us'],
    ios: { id: 10 },
    play: { id: 11 },
    rivals: [{ id: 7, ios: { id: 20 }, play: null }],
  };
  it.each([
    [10, '/app/4/summary'],
    [11, '/app/4/summary'],
    [20, '/app/4/rival/7'],
    [30, null],
  ])('app %s leads to %s', (app, to) => expect(appDestination(product, { id: app })).toBe(to));
  it('opens the card without a product', () => expect(appDestination(undefined, { id: 10 })).toBeNull());
});

describe('storeAddress', () => {
  const app = { id: 1, store: 'ios' as const, key: '42' };
  it.each([
    ['https://apps.apple.com/us/app/x/id42', 'https://apps.apple.com/us/app/x/id42'],
    ['javascript:alert(1)', 'https://apps.apple.com/gb/app/id42'],
    ['http://apps.apple.com/us/app/id42', 'https://apps.apple.com/gb/app/id42'],
    [null, 'https://apps.apple.com/gb/app/id42'],
  ])('%s opens %s', (url, want) => expect(storeAddress(url, app, 'gb')).toBe(want));
});
