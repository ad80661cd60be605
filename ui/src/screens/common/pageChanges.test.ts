import { describe, expect, it } from 'vitest';
import { changeBody, changeIcon, changeTitle, screenshotsHint } from './pageChanges';

describe('page changes', () => {
  it.each([
    [{ what: 'version', after: '2.1' }, 'Version 2.1', 'storefront', null],
    [{ what: 'screenshots', after: '3 new or moved' }, 'Screenshots changed', 'image', 'hint'],
    [{ what: 'description', after: 'x' }, 'Description rewritten', 'note-pencil', 'folded'],
    [{ what: 'name', after: 'Focus Timer' }, 'Name is now “Focus Timer”', 'note-pencil', 'open'],
    [{ what: 'subtitle', after: null }, 'Subtitle is now “empty”', 'note-pencil', 'open'],
    [{ what: 'price', after: '$2.99' }, 'price is now “$2.99”', 'note-pencil', null],
  ])('%j', (change, title, icon, body) => {
    expect([changeTitle(change), changeIcon(change.what), changeBody(change.what)]).toEqual([title, icon, body]);
  });

  it.each([
    ['3 new or moved', '3 new or moved'],
    ['["a","b"]', '2 screenshots'],
    ['["a"]', '1 screenshot'],
    [null, ''],
  ])('hints %s under the screenshots as %s', (after, hint) => expect(screenshotsHint(after)).toBe(hint));
});
