import { describe, expect, it } from 'vitest';
import { categoryLabel, categoryMatches, columnOf, foundText, moverText, newAppText, readNote, shownEntries } from './logic';

describe('new entries of a list', () => {
  it.each([
    ['2026-11-19', '2026-12-19', 'New app, out 30 days ago'],
    ['2026-11-18', '2026-12-19', 'Out since 18 November 2026'],
    ['2026-12-18', '2026-12-19', 'New app, out 1 day ago'],
    ['2026-12-19', '2026-12-19', 'New app, out this day'],
    ['2026-12-25', '2026-12-19', 'New app, out this day'],
    [null, '2026-12-19', 'Not in the list before'],
    ['soon', '2026-12-19', 'Not in the list before'],
  ])('released %s, to %s → %s', (released, to, text) => expect(newAppText(released, to)).toBe(text));

  it('counts missing places as 0 in the moves', () => {
    const app = { id: 1 };
    expect(moverText('up', { app, now: 3, before: 10, released: null }, '2026-12-19')).toBe('Up 7, from 10');
    expect(moverText('down', { app, now: 40, before: 12, released: null }, '2026-12-19')).toBe('Down 28, from 12');
    expect(moverText('gone', { app, now: null, before: 55, released: null }, '2026-12-19')).toBe('Was 55');
  });
});

describe('the week note', () => {
  it.each([
    [3, 'Read on 3 days of the last 7. Places in between are not known.'],
    [7, null],
  ])('%i days', (days, text) => expect(readNote(days)).toBe(text));
});

describe('categories', () => {
  it('a typed search shows matching games without opening the column', () => {
    const m = categoryMatches('puz');
    expect(m.games.map((c) => c.name)).toEqual(['Puzzle']);
    expect(m.apps).toEqual([]);
    expect(m.gamesShown(false)).toBe(true);
    expect(categoryMatches('').gamesShown(false)).toBe(false);
  });
  it.each([
    ['7012', 'Games, Puzzle'],
    ['6014', 'Games'],
    ['6007', 'Productivity'],
    ['1', 'Category'],
  ])('%s → %s', (id, label) => expect(categoryLabel(id)).toBe(label));
});

describe('a chart column', () => {
  it('shows the first 50 of 100 until all are asked for, and all of 40', () => {
    const list = Array.from({ length: 100 }, (_, i) => i);
    expect(shownEntries(list, false)).toHaveLength(50);
    expect(shownEntries(list, true)).toHaveLength(100);
    expect(shownEntries(list.slice(0, 40), false)).toHaveLength(40);
  });
  it.each([
    [[{ name: 'Calm', rank: 4 }, { name: 'Rest', rank: 9 }], 2, 'Calm is 4, Rest is 9'],
    [[], 1, 'Calm is not here'],
    [[], 2, 'None of your apps is here'],
    [[], 0, null],
  ])('%j of %i apps', (found, own, text) => expect(foundText(found, own, 'Calm')).toBe(text));
});

describe('what a column draws from the answer', () => {
  const full = { apps: [1, 2, 3] };
  const empty = { apps: [] };
  it.each([
    ['no answer yet', undefined, { list: null, waiting: true }],
    ['a list not read yet while the engine reads', { waiting: true, paid: null }, { list: null, waiting: true }],
    ['an empty list read while others are still read', { waiting: true, paid: empty }, { list: null, waiting: false }],
    ['an empty list once all are read', { waiting: false, paid: empty }, { list: null, waiting: false }],
    ['no list and nothing read any more', { waiting: false, paid: null }, { list: null, waiting: false }],
    ['a list while others are read', { waiting: true, paid: full }, { list: full, waiting: false }],
  ])('%s', (_, answer, drawn) => expect(columnOf(answer as never, 'paid')).toEqual(drawn));
});
