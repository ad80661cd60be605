import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  charCount,
  copyAllText,
  coverOrder,
  coverWords,
  createAutosave,
  fieldsFromPage,
  measureCountry,
  missingText,
} from './logic';

describe('autosave', () => {
  afterEach(() => vi.useRealTimers());
  it('saves once, 800 ms after the last of a run of edits, with the last fields', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const a = createAutosave(save);
    for (const text of ['S', 'Sl', 'Sle', 'Slee', 'Sleep']) {
      a.edit({ name: text });
      vi.advanceTimersByTime(300);
    }
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(499);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith({ name: 'Sleep' });
    a.edit({ name: 'x' });
    a.cancel();
    vi.advanceTimersByTime(2000);
    expect(save).toHaveBeenCalledTimes(1);
  });
});

describe('copy all', () => {
  it('writes label and text per field, empty lines between fields and stores', () => {
    const fields = { ios: { name: 'Sleep Well', keywords: 'sleep,rest' }, play: { title: 'Sleep Well' } };
    const text = copyAllText(['ios', 'play'], (s) => fields[s]);
    expect(text).toBe(
      'Name\nSleep Well\n\nSubtitle\n\n\nKeyword field\nsleep,rest\n\nPromotional text\n\n\nDescription\n\n\nWhat’s new\n\n\n' +
        'Name\nSleep Well\n\nShort description\n\n\nFull description\n\n\nWhat’s new\n',
    );
  });
});

describe('coverage', () => {
  const words = coverWords('ios', { name: 'Sleep Well: Calm', subtitle: 'night sounds', keywords: 'rain,white-noise' });
  it.each([
    ['sleep sounds', 'Missing: the whole phrase'],
    ['deep sleep', 'Missing: deep'],
    ['white noise machine', 'Missing: machine'],
    ['baby lullaby baby', 'Missing: baby, lullaby'],
  ])('%s → %s', (keyword, text) => expect(missingText(keyword, words)).toBe(text));

  it('orders not covered first, then by popularity, unknown last', () => {
    const order = coverOrder(
      { fields: [], repeats: [], covered: ['a', 'b'], missing: ['c', 'd'] },
      (t) => ({ a: 10, b: 50, c: -1, d: 30 })[t] ?? -1,
    );
    expect(order.map((r) => r.text)).toEqual(['d', 'c', 'b', 'a']);
  });

  it('counts an emoji as one character', () => expect(charCount('Sleep 😴')).toBe(7));
});

describe('the country a language is measured against', () => {
  it.each([
    ['fr-CA', ['us', 'ca'], 'ca'],
    ['fr-CA', ['de', 'us'], 'de'],
    ['fr-CA', [], 'us'],
    ['en-GB', ['us', 'gb'], 'gb'],
  ])('%s with %j → %s', (lang, countries, country) => expect(measureCountry(lang, countries)).toBe(country));
});

describe('fields from the store page', () => {
  it('maps the page texts per store and gives nothing without a page', () => {
    const page = { name: 'N', subtitle: 'S', description: 'D', whatsNew: null };
    expect(fieldsFromPage('ios', page)).toEqual({ name: 'N', subtitle: 'S', description: 'D', whats_new: '' });
    expect(fieldsFromPage('play', page)).toEqual({ title: 'N', short: 'S', full: 'D', whats_new: '' });
    expect(fieldsFromPage('ios', null)).toEqual({});
  });
});
