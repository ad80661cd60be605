import { describe, expect, it } from 'vitest';
import { searchText, titleParts, togglePick, type FindResult } from './finder';

const found = (id: number, store: 'ios' | 'play'): FindResult => ({ app: { id, store, key: String(id), name: `App ${id}` } });

describe('titleParts', () => {
  it('splits a store title into name and tagline', () => {
    const cases: [string, string, string][] = [
      ['Streaks: Habit Tracker', 'Streaks', 'Habit Tracker'],
      ['Calmly — Breathe and Sleep', 'Calmly', 'Breathe and Sleep'],
      ['Headspace', 'Headspace', ''],
    ];
    for (const [title, name, tagline] of cases) expect(titleParts(title), title).toEqual({ name, tagline });
  });
});

describe('togglePick', () => {
  it('keeps at most one app per store and takes a picked app back', () => {
    let picks = togglePick([], found(1, 'ios'));
    picks = togglePick(picks, found(2, 'ios'));
    expect(picks.map((p) => p.app.id)).toEqual([2]);
    picks = togglePick(picks, found(3, 'play'));
    expect(picks.map((p) => p.app.id)).toEqual([2, 3]);
    expect(togglePick(picks, found(2, 'ios')).map((p) => p.app.id)).toEqual([3]);
  });
});

describe('searchText', () => {
  it('turns a package name into its Google Play address only for Google Play', () => {
    const cases: [string, 'ios' | 'play' | undefined, string][] = [
      [' com.example.app ', 'play', 'https://play.google.com/store/apps/details?id=com.example.app'],
      ['Com.Example_2.App', 'play', 'https://play.google.com/store/apps/details?id=Com.Example_2.App'],
      ['com.example.app', 'ios', 'com.example.app'],
      ['https://play.google.com/store/apps/details?id=a.b', 'play', 'https://play.google.com/store/apps/details?id=a.b'],
      ['calm app', 'play', 'calm app'],
      ['1com.example', 'play', '1com.example'],
      ['example', 'play', 'example'],
    ];
    for (const [text, store, out] of cases) expect(searchText(text, store), text).toBe(out);
  });
});
