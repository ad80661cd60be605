import { describe, expect, it } from 'vitest';
import { agoText, dayText, formats, plural } from '../src/format/formats';

// Local times in Europe/London (see setup.ts).
const at = (y: number, mo: number, d: number, h = 12, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s).getTime();

describe('formats', () => {
  it('writes numbers for the United States and dates for Britain', () => {
    const cases: [string, string, string][] = [
      ['n', formats.n(12345), '12,345'],
      ['n rounds', formats.n(1234.6), '1,235'],
      ['short', formats.short(12345), '12.3K'],
      ['short M', formats.short(1_500_000), '1.5M'],
      ['short small', formats.short(950), '950'],
      ['usd', formats.usd(123450), '$1,234.50'],
      ['usd 0', formats.usd(0), '$0.00'],
      ['one', formats.one(4.46), '4.5'],
      ['one whole', formats.one(4), '4.0'],
      ['day', formats.day(at(2025, 3, 5)), '5 Mar'],
      ['date', formats.date(at(2025, 3, 5)), '5 March 2025'],
      ['time', formats.time(at(2025, 3, 5, 9, 5)), '09:05'],
      ['time midnight', formats.time(at(2025, 3, 5, 0, 7)), '00:07'],
      ['plural 1', plural(1, 'keyword'), '1 keyword'],
      ['plural many', plural(1204, 'keyword'), '1,204 keywords'],
      ['plural 0', plural(0, 'keyword'), '0 keywords'],
      ['plural given', plural(3, 'country', 'countries'), '3 countries'],
    ];
    for (const [name, got, want] of cases) expect(got, name).toBe(want);
  });

  it('shows times in the computer zone', () => {
    // 12:00 UTC in July is 13:00 in London summer time.
    expect(formats.time(Date.UTC(2025, 6, 1, 12, 0))).toBe('13:00');
    expect(formats.time(Date.UTC(2025, 0, 1, 12, 0))).toBe('12:00');
  });
});

describe('dayText', () => {
  const now = at(2025, 3, 12, 15, 30);
  it.each([
    [at(2025, 3, 12, 0, 1), false, 'Today'],
    [at(2025, 3, 11, 23, 59), false, 'Yesterday'],
    [at(2025, 3, 10), false, '2 days ago'],
    [at(2025, 3, 6), false, '6 days ago'],
    [at(2025, 3, 5), false, '5 Mar'],
    [at(2024, 12, 31), false, '31 December 2024'],
    [at(2025, 3, 11, 14, 30), true, 'Yesterday, 14:30'],
    [at(2025, 3, 9, 9, 5), true, '9 Mar, 09:05'],
    [at(2025, 3, 20), false, '20 Mar'],
    [at(2026, 1, 2), false, '2 January 2026'],
  ])('%s with time %s is %s', (time, withTime, want) => {
    expect(dayText(time, now, withTime)).toBe(want);
  });

  it('counts whole days across a summer-time change', () => {
    // Clocks went forward at 01:00 UTC on 30 March 2025: that day had 23 hours.
    expect(dayText(at(2025, 3, 30, 0, 30), at(2025, 3, 31, 0, 30))).toBe('Yesterday');
    expect(dayText(at(2025, 3, 29, 23, 30), at(2025, 3, 31, 0, 30))).toBe('2 days ago');
    // And back at 01:00 UTC on 26 October 2025: 25 hours.
    expect(dayText(at(2025, 10, 26, 0, 10), at(2025, 10, 26, 23, 50))).toBe('Today');
    expect(dayText(at(2025, 10, 25, 23, 50), at(2025, 10, 27, 0, 10))).toBe('2 days ago');
  });
});

describe('agoText', () => {
  const now = at(2025, 3, 12, 15, 30);
  it.each([
    [now + 5000, 'just now'],
    [now - 59_000, 'just now'],
    [now - 60_000, '1 min ago'],
    [now - 3_599_000, '59 min ago'],
    [now - 3_600_000, '1 h ago'],
    [now - 86_399_000, '23 h ago'],
    [now - 86_400_000, 'yesterday'],
    [now - 3 * 86_400_000, '3 days ago'],
    [at(2025, 3, 5), 'on 5 mar'],
    [at(2024, 3, 5), 'on 5 march 2024'],
  ])('%s is %s', (time, want) => {
    expect(agoText(time, now)).toBe(want);
  });

  it('says yesterday for 24 hours that span the summer-time change', () => {
    expect(agoText(at(2025, 3, 30, 0, 30), at(2025, 3, 31, 1, 30))).toBe('yesterday');
  });
});

describe('times that are not times', () => {
  // Texts and numbers as an engine answer may carry them: a week's name, a day with a time
  // glued on, nothing at all, a number out of range.
  const bad: [string, unknown][] = [
    ['a week name', '2026-W01'],
    ['a week name made into a time', '2026-W01T12:00:00'],
    ['a month past December', '2026-13-01T12:00:00'],
    ['an empty text', ''],
    ['a word', 'soon'],
    ['NaN', Number.NaN],
    ['infinity', Number.POSITIVE_INFINITY],
    ['past the last day a date can hold', 8.64e15 + 1],
    ['an invalid date', new Date(Number.NaN)],
    ['null', null],
    ['undefined', undefined],
  ];
  const now = at(2025, 3, 12, 15, 30);
  const shown: [string, (t: never) => string][] = [
    ['day', (t) => formats.day(t)],
    ['date', (t) => formats.date(t)],
    ['time', (t) => formats.time(t)],
    ['dayText', (t) => dayText(t, now)],
    ['dayText with time', (t) => dayText(t, now, true)],
    ['dayText on a bad now', (t) => dayText(at(2025, 3, 5), t)],
    ['agoText', (t) => agoText(t, now)],
    ['agoText on a bad now', (t) => agoText(at(2025, 3, 5), t)],
  ];
  it.each(bad)('%s is written as a dash by every time format', (_, value) => {
    for (const [name, format] of shown) {
      // A now left out is the current time.
      if (value === undefined && name.endsWith('bad now')) continue;
      expect(format(value as never), name).toBe('–');
    }
  });

  it('still writes the first and the last moment a date can hold', () => {
    expect(formats.date(0)).toBe('1 January 1970');
    expect(formats.date(8.64e15)).toBe('13 September 275760');
  });
});
