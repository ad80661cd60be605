// The first-start steps' progress and texts, apart from drawing.
import { plural } from '../format/formats';
import { timeLeftText } from '../state/common';

export const progressKey = 'quorvix-first-steps';
export const steps = ['welcome', 'goal', 'app', 'about', 'countries', 'words', 'how'] as const;
export type Step = (typeof steps)[number];
export type Goal = 'app' | 'rival' | 'idea';

export interface Progress {
  step: Step;
  goal: Goal;
  product: number | null;
  countries: string[];
  words: string[];
}

// The stored progress over the defaults; an unreadable value counts as empty, and a step
// that is none of the first six shows the last one.
export function readProgress(stored: string | null, country: string): Progress {
  let kept: Partial<Progress> = {};
  try {
    const value: unknown = stored ? JSON.parse(stored) : {};
    if (value && typeof value === 'object' && !Array.isArray(value)) kept = value as Partial<Progress>;
  } catch {
    kept = {};
  }
  const merged: Progress = { step: 'welcome', goal: 'app', product: null, countries: [country], words: [], ...kept };
  if (!steps.slice(0, 6).includes(merged.step)) merged.step = 'how';
  return merged;
}

export function countriesHint(n: number): string {
  return `${plural(n, 'country', 'countries')}. Ten keywords will take ${timeLeftText(Math.max(60, n * 60))} to check.`;
}

export function wordsHint(words: number, countries: number): string {
  if (words === 0) return 'Five to ten are a good start.';
  return `${plural(words, 'keyword')} in ${plural(countries, 'country', 'countries')}, ${timeLeftText(words * countries * 6)}.`;
}

export interface Starter {
  text: string;
  from: string;
}

export function starterGroups(starters: readonly Starter[], words: readonly string[]) {
  const known = new Set(starters.map((s) => s.text));
  return [
    { title: 'From the app’s name', words: starters.filter((s) => s.from !== 'store').map((s) => s.text).slice(0, 24) },
    { title: 'App Store suggestions', words: starters.filter((s) => s.from === 'store').map((s) => s.text).slice(0, 24) },
    { title: 'Added by you', words: words.filter((w) => !known.has(w)).slice(0, 24) },
  ].filter((g) => g.words.length > 0);
}

// A product of the library that already holds one of the picked apps.
export function existingProduct<P extends { ios?: { id: number } | null; play?: { id: number } | null }>(
  products: readonly P[],
  ids: readonly number[],
): P | undefined {
  return products.find((p) => ids.some((id) => id === p.ios?.id || id === p.play?.id));
}

export function suggestedCountries(country: string): string[] {
  return [...new Set([country, 'us', 'gb', 'de', 'fr', 'jp', 'ca'])];
}

export const tileRows = [
  '.....ooo##*oo',
  '.....oo*#oo..',
  '...ooo##ooo..',
  '...o.##oo....',
  '...o.#oo.....',
  '...#*oo......',
  '.##.o.o......',
  '##o..........',
];
