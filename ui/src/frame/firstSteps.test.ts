import { describe, expect, it } from 'vitest';
import { countriesHint, existingProduct, readProgress, starterGroups, suggestedCountries, wordsHint } from './firstSteps';

describe('the first-start steps', () => {
  it.each([
    ['nothing stored', null, { step: 'welcome', goal: 'app', product: null, countries: ['de'], words: [] }],
    ['an unreadable value', '{oops', { step: 'welcome', goal: 'app', product: null, countries: ['de'], words: [] }],
    [
      'the progress before a reload',
      JSON.stringify({ step: 'words', goal: 'idea', product: 7, countries: ['us', 'gb'], words: ['a'] }),
      { step: 'words', goal: 'idea', product: 7, countries: ['us', 'gb'], words: ['a'] },
    ],
    ['the last step', JSON.stringify({ step: 'how' }), { step: 'how', goal: 'app', product: null, countries: ['de'], words: [] }],
    ['a step that is not known', JSON.stringify({ step: 'later' }), { step: 'how', goal: 'app', product: null, countries: ['de'], words: [] }],
  ])('resumes from %s', (_, stored, progress) => expect(readProgress(stored, 'de')).toEqual(progress));

  it.each([
    [3, 2, '3 keywords in 2 countries, less than a minute.'],
    [20, 2, '20 keywords in 2 countries, about 4 min.'],
    [1, 1, '1 keyword in 1 country, less than a minute.'],
    [0, 3, 'Five to ten are a good start.'],
  ])('says how long %d words in %d countries take', (words, countries, text) =>
    expect(wordsHint(words, countries)).toBe(text),
  );

  it.each([
    [1, '1 country. Ten keywords will take about 1 min to check.'],
    [5, '5 countries. Ten keywords will take about 5 min to check.'],
  ])('says how long ten keywords in %d countries take', (n, text) => expect(countriesHint(n)).toBe(text));

  it('groups the starter words and the words added by hand', () => {
    const starters = [
      { text: 'sleep', from: 'name' },
      { text: 'sleep sounds', from: 'store' },
      { text: 'rain', from: 'subtitle' },
    ];
    expect(starterGroups(starters, ['sleep', 'white noise'])).toEqual([
      { title: 'From the app’s name', words: ['sleep', 'rain'] },
      { title: 'App Store suggestions', words: ['sleep sounds'] },
      { title: 'Added by you', words: ['white noise'] },
    ]);
    expect(starterGroups([], [])).toEqual([]);
  });

  it('reuses a product that already holds a picked app', () => {
    const products = [
      { id: 1, ios: { id: 10 }, play: null },
      { id: 2, ios: null, play: { id: 20 } },
    ];
    expect(existingProduct(products, [99, 20])?.id).toBe(2);
    expect(existingProduct(products, [10])?.id).toBe(1);
    expect(existingProduct(products, [30])).toBeUndefined();
  });

  it('suggests the settings country first, without repeats', () => {
    expect(suggestedCountries('gb')).toEqual(['gb', 'us', 'de', 'fr', 'jp', 'ca']);
  });
});
