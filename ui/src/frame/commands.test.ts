import { describe, expect, it } from 'vitest';
import { hitPath, keyCommand, menuRuns, neighbour, recentPlaces, rememberPlace, storedZoom, zoomAfter } from './commands';

const key = (k: string, o: Partial<{ shift: boolean; alt: boolean; ctrl: boolean; meta: boolean }> = {}) => ({
  key: k,
  shiftKey: !!o.shift,
  altKey: !!o.alt,
  ctrlKey: o.ctrl ?? true,
  metaKey: !!o.meta,
});

describe('the page commands', () => {
  it.each([
    ['=', 2, 2],
    ['-', 0.8, 0.8],
    ['0', 1.5, 1],
    ['=', 1, 1.1],
    ['+', 1.1, 1.25],
    ['-', 1.25, 1.1],
    ['-', 1.3, 1.25],
  ])('zooms %s from %d to %d', (k, from, to) => expect(zoomAfter(k, from)).toBe(to));

  it.each([
    [null, 1],
    ['1.5', 1.5],
    ['big', 1],
    ['-2', 1],
  ])('reads the stored zoom %s as %d', (text, factor) => expect(storedZoom(text)).toBe(factor));

  it.each([
    ['Ctrl+K', key('k'), false, false, 'search'],
    ['Ctrl+Shift+N', key('N', { shift: true }), false, false, 'add-app'],
    ['Ctrl+N', key('n'), false, false, 'add-keywords'],
    ['Ctrl+3', key('3'), false, false, '/charts'],
    ['Ctrl+Z outside a field', key('z'), false, false, 'undo'],
    ['Ctrl+Z in a field', key('z'), false, true, undefined],
    ['Ctrl+Alt+K', key('k', { alt: true }), false, false, undefined],
    ['K alone', key('k', { ctrl: false }), false, false, undefined],
    ['⌘K on a Mac', key('k', { ctrl: false, meta: true }), true, false, 'search'],
    ['Ctrl+K on a Mac', key('k'), true, false, undefined],
    ['Ctrl+=', key('='), false, false, 'zoom'],
  ])('maps %s', (_, e, mac, field, command) => expect(keyCommand(e, mac, field)).toBe(command));

  it('runs a menu command once when the key press came 600 ms before it', () => {
    const last = { name: 'search', at: 10_000 };
    expect(menuRuns('search', last, 10_600)).toBe(false);
    expect(menuRuns('search', last, 10_700)).toBe(true);
    expect(menuRuns('settings', last, 10_100)).toBe(true);
  });

  it('keeps six recent places, newest first, without repeats', () => {
    const place = (n: number) => ({ to: `/p/${n}`, title: `P${n}`, detail: '', icon: 'star' });
    localStorage.setItem('quorvix-recent', 'not json');
    expect(recentPlaces()).toEqual([]);
    for (let n = 1; n <= 7; n++) rememberPlace(place(n));
    expect(recentPlaces().map((p) => p.to)).toEqual(['/p/7', '/p/6', '/p/5', '/p/4', '/p/3', '/p/2']);
    rememberPlace(place(4));
    expect(recentPlaces().map((p) => p.to)).toEqual(['/p/4', '/p/7', '/p/6', '/p/5', '/p/3', '/p/2']);
    localStorage.removeItem('quorvix-recent');
  });

  it('goes to the next and previous app, wrapping around', () => {
    expect(neighbour([3, 5, 9], 9, 1)).toBe(3);
    expect(neighbour([3, 5, 9], 3, -1)).toBe(9);
    expect(neighbour([3, 5, 9], 5, 1)).toBe(9);
    expect(neighbour([], 5, 1)).toBeUndefined();
  });

  it('opens each kind of hit at its page', () => {
    const hit = { id: 12, productId: 4, title: 't', detail: 'd' };
    expect(hitPath({ ...hit, kind: 'keyword' }, 'x')).toBe('/app/4/keyword/12');
    expect(hitPath({ ...hit, kind: 'review' }, 'so slow')).toBe('/app/4/reviews?q=so%20slow');
    expect(hitPath({ ...hit, kind: 'idea' }, 'x')).toBe('/ideas/4');
    expect(hitPath({ ...hit, kind: 'app' }, 'x')).toBe('/app/4/keywords');
  });
});
