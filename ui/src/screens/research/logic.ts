// What the research screens work out from the route, the library and the engine's answers.
import { formats } from '../../format/formats';
import { appIdOf, type AppRef } from '../common/apps';
import type { AcrossApp } from '../common/keywordLists';

export type Way = 'keyword' | 'compare' | 'popular';

export interface TopApp {
  rank: number;
  app: { id: number; name: string; developer?: string; icon?: string | null };
  rating?: number | null;
  ratings?: number | null;
  inName?: boolean;
}

export interface ResearchDetail {
  queryId: number;
  text?: string;
  country?: string;
  popularity: { state: string; value?: number };
  difficulty: { value: number; fromRatings: number; fromNames: number } | null;
  total: number | null;
  checkedAt: number | null;
  source?: string | null;
  top: TopApp[];
  countries: { country: string; rank: { state: string; rank?: number; last?: number; total?: number }; popularity?: { state: string; value?: number } }[];
}

export interface ResearchAnswer {
  detail: ResearchDetail | null;
  suggestions: string[];
}

export interface CompareEntry {
  country: string;
  waiting: boolean;
  detail: ResearchDetail | null;
}

export interface SuggestList {
  country: string;
  list: string[] | null;
}

export interface PopularAnswer {
  rows: [string, number][];
  week: string | null;
  covered: boolean | null;
}


export interface LibraryProduct {
  id: number;
  kind: string;
  name: string;
  ios: AppRef;
  countries: string[];
  rivals: unknown[];
}

// The search of "/research": q only when not empty, tab only when it is not the keyword way.
// The country parameter is never written.
export function researchSearch(q: string, tab: string): string {
  const p = new URLSearchParams();
  if (q) p.set('q', q);
  if (tab && tab !== 'keyword') p.set('tab', tab);
  const s = p.toString();
  return s ? `/research?${s}` : '/research';
}

export const askText = (text: string) => text.trim().toLowerCase();

export function wayOf(tab: string | undefined): Way {
  return tab === 'compare' || tab === 'popular' ? tab : 'keyword';
}

export function researchCountry(param: string | undefined, stored: string | null, settings: string | undefined) {
  return param || stored || settings || 'us';
}

export function ownProduct<P extends { id: number }>(products: readonly P[], lastApp: number | null): P | undefined {
  return products.find((p) => p.id === lastApp) ?? products[0];
}

// The keyword as "keywords.add" takes it: a comma would split it in two.
export const trackText = (text: string) => text.replace(/,/g, ' ');

// The products in the order of the "Add to" menu: the last one shown first.
export function addTargets<P extends { id: number }>(products: readonly P[], lastApp: number | null): P[] {
  const first = products.find((p) => p.id === lastApp);
  return first ? [first, ...products.filter((p) => p !== first)] : [...products];
}

export function researchLoading(store: string, country: string, keyword: string) {
  return `Asking the ${store === 'mac' ? 'Mac App Store' : 'App Store'} in ${country} for “${keyword}”`;
}

export function noPopularityTitle(state: string, country: string): string {
  if (state === 'not_covered') return `Apple gives no popularity for ${country}`;
  if (state === 'waiting') return 'Popularity is not here yet';
  return 'Apple has no number for this keyword';
}

interface NamedApp {
  id: number;
  name: string;
  icon?: string | null;
}

// The App Store apps of the products, then those of their competitors, each app once.
export function userApps(products: readonly LibraryProduct[]): { apps: NamedApp[]; own: Set<number>; rivals: Set<number> } {
  const apps: NamedApp[] = [];
  const seen = new Set<number>();
  const own = new Set<number>();
  const rivals = new Set<number>();
  const put = (ref: AppRef, name: string, into: Set<number>) => {
    const id = appIdOf(ref);
    if (id === null) return;
    into.add(id);
    if (seen.has(id)) return;
    seen.add(id);
    apps.push({ id, name, icon: typeof ref === 'object' ? ref?.icon : undefined });
  };
  for (const p of products) put(p.ios, p.name, own);
  for (const p of products) {
    for (const r of p.rivals as { name?: string; ios?: AppRef }[]) put(r.ios, r.name ?? '', rivals);
  }
  return { apps, own, rivals };
}

// The user's apps by their rank here, those without one last in their order, at most 12.
export function appsHere<A extends { id: number }>(
  apps: readonly A[],
  rankOf: (id: number) => number | undefined,
): (A & { rank: number | undefined })[] {
  return apps
    .map((a) => ({ ...a, rank: rankOf(a.id) }))
    .sort((x, y) => (x.rank ?? 999) - (y.rank ?? 999))
    .slice(0, 12);
}

export function closeWords(suggestions: readonly string[], keyword: string): string[] {
  const k = askText(keyword);
  return suggestions.filter((s) => askText(s) !== k);
}

// The compared countries before the user changes them.
export function defaultCountries(own: readonly string[] | undefined, country: string): string[] {
  if (own?.length) return [...own];
  return [...new Set([country, 'us', 'gb', 'de', 'jp'])];
}

// The apps the across strip shows: the first ten and the own app where it stands further down.
export function acrossShown(apps: readonly AcrossApp[], own: number | undefined): { app: AcrossApp; place: number }[] {
  const shown = apps.slice(0, 10).map((app, i) => ({ app, place: i + 1 }));
  const at = own === undefined ? -1 : apps.findIndex((a) => a.app === own);
  if (at >= 10) shown.push({ app: apps[at], place: at + 1 });
  return shown;
}

export function readHint(read: number, all: number): string {
  const base = '30 points for first place, 1 for 30th, added up.';
  return read < all ? `${base} ${read} of ${all} countries read so far.` : base;
}

// The week of the popular list as the server names it: a day is written as one, any other
// name as it stands.
export function weekText(week: string): string {
  const day = /^\d{4}-\d{2}-\d{2}$/.test(week) ? formats.day(`${week}T12:00:00`) : '–';
  return day === '–' ? week : day;
}

// Two halves side by side, the first holding the odd one; places count on across them.
export function halves<T>(rows: readonly T[]): { row: T; place: number }[][] {
  const cut = Math.ceil(rows.length / 2);
  const placed = rows.map((row, i) => ({ row, place: i + 1 }));
  return [placed.slice(0, cut), placed.slice(cut)];
}

// The line of one country's suggestions for the keyword.
export function suggestionLine(list: readonly string[] | null | undefined, text: string): { line: string; others: string[] } {
  if (!list) return { line: 'Asking Apple for suggestions…', others: [] };
  const wanted = askText(text);
  const at = list.findIndex((s) => askText(s) === wanted);
  return {
    line: at >= 0 ? `Apple suggests it, number ${at + 1}` : 'Apple does not suggest it typed whole',
    others: list.filter((s) => askText(s) !== wanted).slice(0, 6),
  };
}

// Rank of the own app in one compared country.
export function compareRank(detail: ResearchDetail, own: number | undefined, country: string) {
  if (own === undefined) return undefined;
  const top = detail.top.find((t) => t.app.id === own);
  if (top) return top.rank;
  const c = detail.countries.find((x) => x.country === country)?.rank;
  return c?.state === 'ranked' ? c.rank : c?.state === 'failed' ? c.last : undefined;
}
