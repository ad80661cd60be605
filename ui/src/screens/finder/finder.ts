// The app finder's rules: store titles, picks and Google Play package names.
import { outsideSites, shortName } from '../../state';

export interface FoundApp {
  id: number;
  store: 'ios' | 'play';
  key: string;
  name: string;
  developer?: string;
  icon?: string | null;
}

export interface FindResult {
  app: FoundApp;
  info?: { ratings?: number | null; userRatingCount?: number; [key: string]: unknown } | null;
}

export function titleParts(title: string): { name: string; tagline: string } {
  const name = shortName(title);
  if (name === title) return { name, tagline: '' };
  return { name, tagline: title.slice(name.length).replace(/^[\s:–—|-]+/, '') };
}

// At most one App Store app and one Google Play app.
export function togglePick(picks: readonly FindResult[], result: FindResult): FindResult[] {
  if (picks.some((p) => p.app.id === result.app.id)) return picks.filter((p) => p.app.id !== result.app.id);
  return [...picks.filter((p) => p.app.store !== result.app.store), result];
}

const packageName = /^[a-z][a-z0-9_]*(\.[a-z0-9_]+)+$/i;

export const playDetails = (pkg: string) => `${outsideSites.googlePlay}/store/apps/details?id=${pkg}`;

// What the finder searches for the typed text in this store.
export function searchText(text: string, store?: 'ios' | 'play'): string {
  const t = text.trim();
  if (store === 'play' && !t.includes('://') && packageName.test(t)) return playDetails(t);
  return t;
}

export const isPlayAddress = (text: string) => /^https?:\/\/play\.google\.com\/store\/apps\/details\?/.test(text);
