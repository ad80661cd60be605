// The competitor screens' rules without React: which view shows, points and who is ahead,
// the sheets' texts, and the competitor page's parts, links and export.
import { plural } from '../../format/formats';
import { shortName } from '../../state/common';
import { csvText } from '../common/reviews';

export interface Popularity {
  state: string;
  value?: number;
}

export interface SharedRow {
  queryId: number;
  text: string;
  country: string;
  popularity: Popularity | null;
  difficulty: number | null;
  tracked: boolean;
  mine: number | null;
  theirs: number | null;
}

export const popValue = (p: Popularity | null | undefined) => (p?.state === 'known' ? (p.value ?? -1) : -1);

// 30 points for first place down to 1 for 30th; nothing below or without a place.
export function rankPoints(rank: number | null | undefined): number {
  return rank !== null && rank !== undefined && rank >= 1 && rank <= 30 ? 31 - rank : 0;
}

// ---- the competitors tab's views ----

export type ViewId = 'ranks' | 'across' | 'shots' | 'text' | 'numbers' | 'categories' | 'similar';

export const views: { id: ViewId; label: string }[] = [
  { id: 'ranks', label: 'Keyword ranks' },
  { id: 'across', label: 'Across countries' },
  { id: 'shots', label: 'Screenshots' },
  { id: 'text', label: 'Store text' },
  { id: 'numbers', label: 'Numbers' },
  { id: 'categories', label: 'Categories' },
  { id: 'similar', label: 'Similar apps' },
];

export interface ViewContext {
  hasIos: boolean;
  countries: number;
  both: boolean;
  playOnly: boolean;
}

export function offeredViews(c: ViewContext): ViewId[] {
  return views
    .map((v) => v.id)
    .filter((id) => {
      if (id === 'across') return c.hasIos && c.countries > 1;
      if (id === 'shots') return !c.both;
      if (id === 'similar') return !c.both && !c.playOnly;
      return true;
    });
}

export const firstView = (tab: unknown): ViewId => (tab === 'ranks' || tab === 'across' ? tab : 'shots');

export function shownView(chosen: ViewId, c: ViewContext): ViewId {
  if (c.both && (chosen === 'shots' || chosen === 'similar')) return 'numbers';
  if (c.playOnly && chosen === 'similar') return 'shots';
  if (chosen === 'across' && !offeredViews(c).includes('across')) return 'ranks';
  return chosen;
}

// ---- keyword ranks ----

export interface MergedRow {
  queryId: number;
  text: string;
  popularity: Popularity | null;
  mine: number | null;
  theirs: (number | null)[];
}

// The tracked rows of every competitor's answer merged by keyword.
export function sharedKeywordRows(answers: readonly (readonly SharedRow[] | undefined)[]): MergedRow[] {
  const byId = new Map<number, MergedRow>();
  answers.forEach((rows, i) => {
    for (const r of rows ?? []) {
      if (!r.tracked) continue;
      let row = byId.get(r.queryId);
      if (!row) {
        row = { queryId: r.queryId, text: r.text, popularity: r.popularity, mine: r.mine, theirs: answers.map(() => null) };
        byId.set(r.queryId, row);
      }
      row.theirs[i] = r.theirs;
    }
  });
  return [...byId.values()].sort(
    (a, b) => popValue(b.popularity) - popValue(a.popularity) || a.text.localeCompare(b.text, 'en'),
  );
}

// The smallest place above 0 of the row.
export function bestSharedRank(row: MergedRow): number | null {
  const places = [row.mine, ...row.theirs].filter((r): r is number => r !== null && r > 0);
  return places.length ? Math.min(...places) : null;
}

// Rows where the product has a place and beats the competitor or the competitor has none.
export function youAhead(rows: readonly MergedRow[], competitor: number): number {
  return rows.filter((r) => {
    const theirs = r.theirs[competitor];
    return r.mine !== null && r.mine > 0 && theirs !== null && (theirs === 0 || theirs > r.mine);
  }).length;
}

export const rankText = (rank: number | null) => (rank === null ? 'Not checked' : rank === 0 ? 'Not in results' : String(rank));

// ---- across countries ----

export interface Contestant {
  key: string;
  points: number;
  top10: number;
  byCountry: Record<string, number>;
}

export interface Across {
  pairs: number;
  countries: string[];
  perCountry: Record<string, number>;
  contestants: Contestant[];
}

export function acrossRanks(
  answers: readonly (readonly SharedRow[] | undefined)[],
  countries: readonly string[],
  keys: readonly string[],
): Across {
  const pairs = new Map<string, { country: string; mine: number | null; theirs: (number | null)[] }>();
  answers.forEach((rows, i) => {
    for (const r of rows ?? []) {
      if (!r.tracked || !countries.includes(r.country)) continue;
      const key = `${r.country}\u0000${r.text}`;
      let pair = pairs.get(key);
      if (!pair) {
        pair = { country: r.country, mine: r.mine, theirs: answers.map(() => null) };
        pairs.set(key, pair);
      }
      pair.theirs[i] = r.theirs;
    }
  });
  const contestants: Contestant[] = keys.map((key) => ({ key, points: 0, top10: 0, byCountry: {} }));
  const perCountry: Record<string, number> = {};
  for (const pair of pairs.values()) {
    perCountry[pair.country] = (perCountry[pair.country] ?? 0) + 1;
    [pair.mine, ...pair.theirs].forEach((r, i) => {
      const c = contestants[i];
      if (!c) return;
      const p = rankPoints(r);
      c.points += p;
      c.byCountry[pair.country] = (c.byCountry[pair.country] ?? 0) + p;
      if (r !== null && r >= 1 && r <= 10) c.top10 += 1;
    });
  }
  // A stable sort keeps the product first among equals.
  contestants.sort((a, b) => b.points - a.points || b.top10 - a.top10);
  return { pairs: pairs.size, countries: countries.filter((c) => perCountry[c]), perCountry, contestants };
}

// ---- comparison sheets ----

// Unicode code points, so an emoji outside the basic plane counts once.
export const textLength = (text: string | null | undefined) => [...(text ?? '')].length;

export function titleWords(name: string | null | undefined, subtitle: string | null | undefined): string[] {
  const words = `${name ?? ''} ${subtitle ?? ''}`
    .toLocaleLowerCase('en')
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w.length > 0);
  return [...new Set(words)];
}

// A competitor's word the product's own name and subtitle lack; never on the product's side.
export function darkWord(word: string, own: readonly string[], isProduct: boolean): boolean {
  return !isProduct && !own.includes(word);
}

// Google Play shows its average to one decimal, so a gap under 0.05 cannot be told apart.
export function averageGap(play: number | null | undefined, ios: number | null | undefined): string {
  if (play === null || play === undefined || ios === null || ios === undefined || !play || !ios) return '–';
  const gap = play - ios;
  if (Math.abs(gap) < 0.05) return 'The same';
  return `${Math.abs(gap).toFixed(2)} ${gap < 0 ? 'lower' : 'higher'}`;
}

export interface Chart {
  category: string;
  name: string;
  median: number | null;
  free: number | null;
  paid: number | null;
  grossing: number | null;
  checked: boolean;
}

export function categoryTitle(row: number, firstCharts: readonly (Chart | undefined)[]): string {
  if (row === 0) return 'Category';
  return firstCharts.some((c) => c?.name === 'Games') ? 'Sub-category' : 'Second category';
}

// Each charted category with a median once (the first side's entry wins), smallest first.
export function medians(sides: readonly { charts: readonly Chart[] }[]): Chart[] {
  const seen = new Map<string, Chart>();
  for (const s of sides) {
    for (const c of s.charts) if (c.median !== null && !seen.has(c.category)) seen.set(c.category, c);
  }
  return [...seen.values()].sort((a, b) => (a.median ?? 0) - (b.median ?? 0));
}

export const placeText = (place: number | null, checked: boolean) =>
  place !== null && place > 0 ? `#${place}` : checked ? 'Not in the top 100' : 'Waiting';

export const sizeText = (bytes: number | null | undefined) =>
  bytes ? `${Math.round(bytes / 1_000_000).toLocaleString('en-US')} MB` : '–';

export const keywordCount = (n: number) => plural(n, 'keyword');

// ---- the competitor page ----

export type RivalPart = 'summary' | 'charts' | 'ratings' | 'reviews' | 'keywords' | 'page';

export const rivalParts: { id: RivalPart; label: string }[] = [
  { id: 'summary', label: 'Summary' },
  { id: 'charts', label: 'Charts' },
  { id: 'ratings', label: 'Ratings' },
  { id: 'reviews', label: 'Reviews' },
  { id: 'keywords', label: 'Keywords' },
  { id: 'page', label: 'Page history' },
];

export function offeredParts(playShown: boolean): RivalPart[] {
  return rivalParts.map((p) => p.id).filter((id) => !playShown || (id !== 'charts' && id !== 'keywords'));
}

export function shownPart(tab: unknown, playShown: boolean): RivalPart {
  const offered = offeredParts(playShown);
  return offered.includes(tab as RivalPart) ? (tab as RivalPart) : 'summary';
}

export const wideScreen = (width: number) => width >= 1280;

// Who is ahead on a shared row: the product, the competitor, or nobody.
export function aheadOf(row: Pick<SharedRow, 'mine' | 'theirs'>): 'mine' | 'theirs' | null {
  const { mine, theirs } = row;
  if (mine !== null && mine > 0 && (theirs === null || theirs === 0 || theirs > mine)) return 'mine';
  if (theirs !== null && theirs > 0) return 'theirs';
  return null;
}

export function bothRanksOrder(rows: readonly SharedRow[]): SharedRow[] {
  const best = (r: SharedRow) => Math.min(r.mine && r.mine > 0 ? r.mine : 999, r.theirs && r.theirs > 0 ? r.theirs : 999);
  return [...rows].sort((a, b) => popValue(b.popularity) - popValue(a.popularity) || best(a) - best(b));
}

export interface Developer {
  id: string;
  name: string;
}

// A developer counts as followed only under the exact App Store developer name.
export function followedDeveloper(followed: readonly Developer[], developer: string | null | undefined) {
  return followed.find((d) => d.name === developer);
}

export function rivalKeywordsCsv(rows: readonly SharedRow[], competitor: string, product: string): string {
  return csvText([
    ['Keyword', 'Country', 'Popularity', 'Difficulty', `${competitor} rank`, `${product} rank`, 'In your list'],
    ...rows.map((r) => [
      r.text,
      r.country.toUpperCase(),
      r.popularity?.state === 'known' ? r.popularity.value : 'No Apple data',
      r.difficulty,
      r.theirs && r.theirs > 0 ? r.theirs : 'Not in results',
      r.mine && r.mine > 0 ? r.mine : 'Not in results',
      r.tracked ? 'Yes' : 'No',
    ]),
  ]);
}

const pad = (n: number) => String(n).padStart(2, '0');

export function rivalKeywordsFile(competitor: string, country: string, now = new Date()): string {
  const name = competitor.replace(/[\\/:*?"<>|]+/g, ' ').trim();
  const date = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return `Quorvix ${name} keywords ${country.toUpperCase()} ${date}.csv`;
}

const query = (pairs: [string, string][]) => pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');

export const outsideHosts = {
  paywalls: 'https://www.paywallscreens.com/',
  meta: 'https://www.facebook.com',
  tiktok: 'https://ads.tiktok.com',
  sensorTower: 'https://app.sensortower.com',
};

export const paywallsLink = (name: string) => `${outsideHosts.paywalls}?${query([['search', shortName(name)]])}`;

export const metaAdsLink = (name: string, country: string) =>
  `${outsideHosts.meta}/ads/library/?${query([
    ['active_status', 'active'],
    ['ad_type', 'all'],
    ['country', country.toUpperCase()],
    ['q', shortName(name)],
    ['search_type', 'keyword_unordered'],
    ['media_type', 'all'],
  ])}`;

export const tiktokAdsLink = (country: string) =>
  `${outsideHosts.tiktok}/business/creativecenter/inspiration/topads/pc/en?${query([
    ['period', '30'],
    ['region', country.toUpperCase()],
  ])}`;

export const sensorTowerLink = (key: string, country: string) =>
  `${outsideHosts.sensorTower}/overview/${encodeURIComponent(key)}?${query([['country', country.toUpperCase()]])}`;
