import { describe, expect, it } from 'vitest';
import { offeredTabs, toggleStore } from './productTabs';

describe('offeredTabs', () => {
  it('follows the store app and the stores shown, always keeping the tab in view', () => {
    const cases: [string, boolean, ('ios' | 'play')[], string, string[]][] = [
      ['unreleased', false, ['ios'], 'keywords', ['velquat', 'summary', 'competitors', 'keywords', 'discover', 'copy']],
      ['Google Play only', true, ['play'], 'keywords', ['velquat', 'summary', 'ratings', 'reviews', 'competitors', 'keywords', 'copy']],
      ['Google Play only on charts', true, ['play'], 'charts', ['velquat', 'summary', 'charts', 'ratings', 'reviews', 'competitors', 'keywords', 'copy']],
      ['both stores', true, ['ios', 'play'], 'summary', ['velquat', 'summary', 'charts', 'ratings', 'reviews', 'competitors', 'keywords', 'discover', 'copy']],
    ];
    for (const [name, hasApp, stores, shown, tabs] of cases) expect(offeredTabs(hasApp, stores, shown), name).toEqual(tabs);
  });
});

describe('toggleStore', () => {
  it('keeps the last store on and puts the App Store first', () => {
    const cases: [string, ('ios' | 'play')[], 'ios' | 'play', ('ios' | 'play')[], ('ios' | 'play')[]][] = [
      ['the last store stays', ['ios'], 'ios', ['ios'], ['ios']],
      ['the last available store stays', ['ios', 'play'], 'play', ['play'], ['play']],
      ['off', ['ios', 'play'], 'ios', ['ios', 'play'], ['play']],
      ['App Store in front', ['play'], 'ios', ['ios', 'play'], ['ios', 'play']],
      ['Google Play at the end', ['ios'], 'play', ['ios', 'play'], ['ios', 'play']],
    ];
    for (const [name, chosen, store, available, out] of cases) expect(toggleStore(chosen, store, available), name).toEqual(out);
  });
});
