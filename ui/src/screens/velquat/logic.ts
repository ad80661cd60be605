// The Velquat table: a product's key numbers as elements of a periodic table, in families
// whose columns start at different heights.
import { formats } from '../../format/formats';
import { rankOf } from '../../state/common';
import type { KeywordRow } from '../../engine';

export interface Tile {
  symbol: string;
  value: string;
  label: string;
  tab: string;
  from: string;
  lit?: boolean;
}
export interface Family {
  name: string;
  row: number;
  tint: 'brand' | 'good' | 'plain' | 'warn';
  elements: Tile[];
}

export interface PageInfo {
  rating?: number | null;
  stars?: number[] | null;
  languages?: string[];
  screenshots?: string[];
  version?: string | null;
  updated?: string | null;
  released?: string | null;
  price?: string | null;
  iap?: boolean | null;
}

export interface VelquatInput {
  rows: readonly KeywordRow[];
  country: string;
  countryName: string;
  countries: readonly string[];
  page?: PageInfo | null;
  ratings?: { total?: number | null; newPerDay?: (number | null)[] } | null;
  charts?: {
    categoryName: string;
    countries: { country: string; free: number | null; paid: number | null; grossing: number | null }[];
  } | null;
  rivals: number;
  sides?: { rows: { app: { name?: string }; shared: number; ahead: number }[] } | null;
  topics?: { topics: { name: string }[]; apps: { counts: number[]; read: number; low: number }[] } | null;
  now: number;
}

const dayMs = 86_400_000;

export function daysSince(time: string | number | null | undefined, now: number): number | undefined {
  if (time === null || time === undefined || time === '') return undefined;
  const t = typeof time === 'number' ? time : Date.parse(time);
  return Number.isNaN(t) ? undefined : Math.floor((now - t) / dayMs);
}

export const popularityOrZero = (r: KeywordRow) => (r.popularity.state === 'known' ? (r.popularity.value ?? 0) : 0);

export function ageText(days: number): string {
  return days >= 365 ? `${Math.floor(days / 365)}y` : `${days}d`;
}

export function updatedElement(updated: string | null | undefined, now: number): Tile | undefined {
  const d = daysSince(updated, now);
  if (d === undefined) return undefined;
  const day = formats.day(new Date(Date.parse(updated!)));
  return {
    symbol: 'Ud',
    value: d === 0 ? 'Today' : String(d),
    label: d === 0 ? 'Updated today' : `${d === 1 ? 'Day' : 'Days'} since the update on ${day}`,
    tab: 'summary',
    from: 'Store page',
  };
}

const maxBy = <T,>(list: readonly T[], key: (t: T) => number): T | undefined =>
  list.reduce<T | undefined>((best, t) => (best === undefined || key(t) > key(best) ? t : best), undefined);

export function families(input: VelquatInput): Family[] {
  const { rows, country, countryName: C, page } = input;
  const here = rows.filter((r) => r.country === country);
  const ranks = rows.map((r) => rankOf(r.rank)).filter((n): n is number => n !== undefined);
  const ones = ranks.filter((n) => n === 1).length;
  const top = ranks.filter((n) => n <= 10).length;
  const out: Family[] = [];
  const family = (name: string, row: number, tint: Family['tint'], list: (Tile | undefined | null | false)[]) => {
    const elements = list.filter((e): e is Tile => !!e);
    out.push({ name, row, tint, elements });
  };

  if (rows.length > 0) {
    const popular = maxBy(
      here.filter((r) => r.popularity.state === 'known'),
      popularityOrZero,
    );
    const climbed = maxBy(
      here.filter((r) => (r.change ?? 0) > 0),
      (r) => r.change ?? 0,
    );
    family('Keywords', 0, 'brand', [
      { symbol: 'Kw', value: formats.n(new Set(rows.map((r) => r.text)).size), label: 'Keywords tracked', tab: 'keywords', from: `${input.countries.length} countries` },
      { symbol: 'N1', value: formats.n(ones), label: 'At number 1', tab: 'keywords', from: 'Every country', lit: ones > 0 },
      { symbol: 'Tt', value: formats.n(top), label: 'In the top 10', tab: 'keywords', from: 'Every country', lit: ones === 0 && top > 0 },
      popular && { symbol: 'Pp', value: String(popularityOrZero(popular)), label: `Most searched: ${popular.text}`, tab: 'keywords', from: `Apple, ${C}` },
      climbed && { symbol: 'Cl', value: `+${climbed.change}`, label: `Climbed most: ${climbed.text}`, tab: 'keywords', from: `Last check, ${C}` },
    ]);
  }

  const stars = page?.stars;
  const starSum = stars?.reduce((a, b) => a + b, 0) ?? 0;
  const week = (input.ratings?.newPerDay ?? []).slice(-7).filter((n): n is number => typeof n === 'number');
  family('Ratings', 1, 'good', [
    typeof page?.rating === 'number' && { symbol: 'Rt', value: page.rating.toFixed(2), label: 'Average rating', tab: 'ratings', from: `Store, ${C}` },
    (input.ratings?.total ?? 0) > 0 && { symbol: 'Rv', value: formats.short(input.ratings!.total!), label: 'Ratings', tab: 'ratings', from: 'Tracked countries' },
    week.length > 0 && { symbol: 'Nw', value: formats.n(week.reduce((a, b) => a + b, 0)), label: 'New this week', tab: 'ratings', from: 'Tracked countries' },
    stars && starSum > 0 && { symbol: 'Fv', value: `${Math.round((stars[0] / starSum) * 100)}%`, label: 'Five stars', tab: 'ratings', from: `Store, ${C}` },
  ]);

  if (input.charts) {
    const mine = input.charts.countries.find((c) => c.country === country);
    const places = mine ? [mine.free, mine.paid, mine.grossing].filter((p): p is number => typeof p === 'number' && p > 0) : [];
    const inCharts = input.charts.countries.filter((c) => [c.free, c.paid, c.grossing].some((p) => typeof p === 'number' && p > 0)).length;
    family('Charts', 3, 'brand', [
      places.length > 0 && { symbol: 'Ch', value: String(Math.min(...places)), label: `Chart place, ${input.charts.categoryName}`, tab: 'charts', from: `Apple, ${C}` },
      { symbol: 'Cc', value: `${inCharts}/${input.countries.length}`, label: 'Countries in the charts', tab: 'charts', from: 'Top 100 lists' },
    ]);
  }

  if (page) {
    family('Store page', 2, 'plain', [
      (page.languages?.length ?? 0) > 0 && { symbol: 'Lg', value: String(page.languages!.length), label: 'Languages', tab: 'summary', from: 'Store page' },
      (page.screenshots?.length ?? 0) > 0 && { symbol: 'Sc', value: String(page.screenshots!.length), label: 'Screenshots', tab: 'competitors', from: 'Store page' },
      !!page.price && { symbol: 'Pr', value: page.price, label: page.iap ? 'Price, with in-app purchases' : 'Price', tab: 'summary', from: 'Store page' },
    ]);
    const age = daysSince(page.released, input.now);
    family('Releases', 2, 'plain', [
      !!page.version && { symbol: 'Vr', value: page.version, label: 'Version', tab: 'summary', from: 'Store page' },
      updatedElement(page.updated, input.now),
      age !== undefined && { symbol: 'Ag', value: ageText(age), label: 'On the store', tab: 'summary', from: 'Store page' },
    ]);
  }

  if (input.rivals > 0) {
    const ahead = maxBy(
      (input.sides?.rows ?? []).filter((r) => r.shared > 0),
      (r) => r.shared - r.ahead,
    );
    family('Competitors', 1, 'warn', [
      { symbol: 'Ri', value: String(input.rivals), label: 'Competitors', tab: 'competitors', from: 'Followed' },
      ahead && { symbol: 'Ab', value: String(ahead.shared - ahead.ahead), label: `Keywords ${ahead.app.name ?? ''} ranks above you`, tab: 'competitors', from: C },
    ]);
  }

  const mineTopics = input.topics?.apps[0];
  if (input.topics && mineTopics) {
    let best = -1;
    mineTopics.counts.forEach((c, i) => {
      if (best < 0 || c > mineTopics.counts[best]) best = i;
    });
    if (best >= 0 && mineTopics.counts[best] > 0)
      family('Reviews', 0, 'warn', [
        { symbol: 'Tp', value: input.topics.topics[best]?.name ?? '', label: 'Named most in 1 and 2 star reviews', tab: 'reviews', from: `${formats.n(mineTopics.read)} reviews read` },
        { symbol: 'Lw', value: formats.n(mineTopics.low), label: 'Reviews with 1 or 2 stars', tab: 'reviews', from: 'Reviews read' },
      ]);
  }
  return out.filter((f) => f.elements.length > 0);
}

// A value is drawn smaller when it is a word rather than a number.
export const wordValue = (value: string) => /\p{L}{3}/u.test(value) && value.length > 6;

export interface CountryCell {
  country: string;
  best: number | undefined;
  top: number;
  rows: number;
}

export function countryCells(rows: readonly KeywordRow[], countries: readonly string[]): CountryCell[] {
  return countries.map((country) => {
    const mine = rows.filter((r) => r.country === country);
    const ranks = mine.map((r) => rankOf(r.rank)).filter((n): n is number => n !== undefined && n > 0);
    return { country, best: ranks.length ? Math.min(...ranks) : undefined, top: ranks.filter((n) => n <= 10).length, rows: mine.length };
  });
}
