// The keywords table's pure rules: filter, sort, brand classes, the stored look, saved views,
// the toolbar counts, and the numbers of the keyword panel.
import { compareBy, rankOf } from '../../state/common';
import { formats, plural } from '../../format/formats';
import type { Range } from '../../kit/fields';
import type { KeywordRow } from '../../engine/answers';

export type { KeywordRow, Popularity, Suggested } from '../../engine/answers';
export type { CompareRow, TopAppInfo } from '../../engine/answers';
export { acrossLines, acrossNote, acrossPoints, appId, barFill, keywordCount, type AcrossApp } from '../common/keywordLists';

export interface Tag {
  id: number;
  name: string;
  count?: number;
}

export interface TableApp {
  id: number;
  name: string;
  icon?: string | null;
  [key: string]: unknown;
}

export interface KeywordTable {
  rows: KeywordRow[];
  tags: Tag[];
  apps: Record<string, TableApp>;
}

export type Change = 'up' | 'down' | 'new' | 'left';
export type Brand = 'mine' | 'rival' | 'none';

export interface Filter {
  text: string;
  popularity: Range;
  difficulty: Range;
  rank: Range;
  change: Change[];
  tags: number[];
  brand: Brand[];
}

export const emptyFilter: Filter = {
  text: '',
  popularity: [0, 100],
  difficulty: [0, 100],
  rank: [1, 200],
  change: [],
  tags: [],
  brand: [],
};

const moved = (range: Range, empty: Range) => range[0] !== empty[0] || range[1] !== empty[1];

export function activeFilterCount(f: Filter): number {
  return [
    f.text !== '',
    moved(f.popularity, emptyFilter.popularity),
    moved(f.difficulty, emptyFilter.difficulty),
    moved(f.rank, emptyFilter.rank),
    f.change.length > 0,
    f.tags.length > 0,
    f.brand.length > 0,
  ].filter(Boolean).length;
}

// The last two checked days of the trend tell whether the app came in or went out.
export function lastMoves(trend: readonly (number | null)[]): { entered: boolean; left: boolean } {
  const seen = trend.filter((v): v is number => v !== null && v !== undefined);
  if (seen.length < 2) return { entered: false, left: false };
  const [before, after] = seen.slice(-2);
  return { entered: before === 0 && after > 0, left: before > 0 && after === 0 };
}

const within = (v: number | undefined | null, [low, high]: Range) =>
  v !== undefined && v !== null && v >= low && v <= high;

export function rowFits(row: KeywordRow, f: Filter, brandOf: (row: KeywordRow) => Brand): boolean {
  if (f.text !== '') {
    const hay = `${row.text} ${row.translation ?? ''} ${row.note}`.toLowerCase();
    if (!hay.includes(f.text.toLowerCase())) return false;
  }
  if (moved(f.popularity, emptyFilter.popularity)) {
    if (row.popularity.state !== 'known' || !within(row.popularity.value, f.popularity)) return false;
  }
  if (moved(f.difficulty, emptyFilter.difficulty) && !within(row.difficulty?.value, f.difficulty)) return false;
  if (moved(f.rank, emptyFilter.rank) && !within(rankOf(row.rank), f.rank)) return false;
  if (f.tags.length > 0 && !row.tags.some((t) => f.tags.includes(t))) return false;
  if (f.brand.length > 0 && !f.brand.includes(brandOf(row))) return false;
  if (f.change.length > 0) {
    const change = row.change ?? 0;
    const moves = lastMoves(row.trend);
    const holds: Record<Change, boolean> = {
      up: change > 0,
      down: change < 0,
      new: moves.entered,
      left: moves.left,
    };
    if (!f.change.some((c) => holds[c])) return false;
  }
  return true;
}

// Smaller than no rank: a row that never ranked sorts as if its best were past every rank.
const neverRanked = Number.MAX_SAFE_INTEGER;

export function bestOf(row: KeywordRow): number | undefined {
  const ranks = row.trend.filter((v): v is number => typeof v === 'number' && v > 0);
  return ranks.length ? Math.min(...ranks) : undefined;
}

export const sortKeys: Record<string, (row: KeywordRow) => string | number | null | undefined> = {
  text: (r) => r.text,
  popularity: (r) => (r.popularity.state === 'known' ? r.popularity.value : undefined),
  difficulty: (r) => r.difficulty?.value,
  suggested: (r) => (r.suggested?.letters ? r.suggested.letters * 100 + (r.suggested.place ?? 0) : undefined),
  rank: (r) => rankOf(r.rank),
  change: (r) => r.change,
  total: (r) => r.total,
  checked: (r) => r.checkedAt,
  best: (r) => bestOf(r) ?? neverRanked,
  note: (r) => (r.note ? r.note : undefined),
};

const textOrder = new Intl.Collator('en-US');
const byPopularity = compareBy<KeywordRow>(sortKeys.popularity, 'desc');

export function sortRows(rows: readonly KeywordRow[], sort: { id: string; dir: string }): KeywordRow[] {
  const main = compareBy<KeywordRow>(sortKeys[sort.id] ?? sortKeys.rank, sort.dir);
  return [...rows].sort((a, b) => main(a, b) || byPopularity(a, b) || textOrder.compare(a.text, b.text));
}

// Lower case, compatibility decomposition without the combining marks, every run of other
// characters than letters and digits as one space.
export function brandForm(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

export function brandWords(names: readonly (string | null | undefined)[]): string[] {
  const words = new Set<string>();
  for (const name of names) {
    if (!name) continue;
    const head = name.split(/[:\-–—|]/)[0];
    const word = brandForm(head);
    if (word.length >= 3) words.add(word);
  }
  return [...words];
}

export const hasBrandWord = (folded: string, word: string) => ` ${folded} `.includes(` ${word} `);

export interface BrandSource {
  name: string;
  iosName?: string | null;
  playName?: string | null;
  rivals: { name: string; iosName?: string | null; playName?: string | null }[];
}

export function makeBrandOf(source: BrandSource, tags: readonly Tag[]): (row: KeywordRow) => Brand {
  const own = brandWords([source.name, source.iosName, source.playName]);
  const rival = brandWords(source.rivals.flatMap((r) => [r.name, r.iosName, r.playName])).filter(
    (w) => !own.includes(w) && !w.includes(' '),
  );
  const names = new Map(tags.map((t) => [t.id, t.name.toLowerCase()]));
  return (row) => {
    const tagNames = row.tags.map((t) => names.get(t));
    if (tagNames.includes('not brand')) return 'none';
    const folded = brandForm(row.text);
    if (tagNames.includes('brand') || own.some((w) => hasBrandWord(folded, w))) return 'mine';
    if (rival.some((w) => hasBrandWord(folded, w))) return 'rival';
    return 'none';
  };
}

export interface Look {
  order: string[];
  hidden: string[];
  height: 'compact' | 'normal' | 'roomy';
  sort: { id: string; dir: 'asc' | 'desc' };
}

export const columnIds = [
  'popularity', 'suggested', 'difficulty', 'rank', 'total', 'trend', 'top', 'checked', 'best', 'note',
];

export const defaultLook: Look = {
  order: columnIds,
  hidden: ['checked', 'best', 'note'],
  height: 'normal',
  sort: { id: 'rank', dir: 'asc' },
};

export const rowHeights = { compact: 36, normal: 45, roomy: 56 };

// A stored look over the defaults; ids it does not know follow its order in default order.
export function readLook(stored: unknown): Look {
  const s = (typeof stored === 'object' && stored !== null ? stored : {}) as Partial<Look>;
  const order = (Array.isArray(s.order) ? s.order : []).filter((id) => columnIds.includes(id));
  return {
    ...defaultLook,
    ...s,
    order: [...new Set([...order, ...columnIds])],
    hidden: Array.isArray(s.hidden) ? s.hidden : defaultLook.hidden,
  };
}

export interface SavedView {
  name: string;
  filter: Partial<Filter>;
}

export const viewsKey = (product: number) => `quorvix-views-${product}`;

export function readViews(text: string | null): SavedView[] {
  try {
    const list = JSON.parse(text ?? '[]');
    return Array.isArray(list) ? list.filter((v) => typeof v?.name === 'string') : [];
  } catch {
    return [];
  }
}

// A view of the same name goes, and the new one joins at the end.
export function saveView(views: readonly SavedView[], name: string, filter: Filter): SavedView[] {
  const trimmed = name.trim();
  if (!trimmed) return [...views];
  return [...views.filter((v) => v.name !== trimmed), { name: trimmed, filter }];
}

export const applyView = (view: SavedView): Filter => ({ ...emptyFilter, ...view.filter });

export interface Counts {
  first: number;
  top10: number;
  ranked: number;
  absent: number;
  waiting: number;
  mine: number;
  shown: number;
  last: number | undefined;
}

export function countRows(rows: readonly KeywordRow[], brandOf: (row: KeywordRow) => Brand): Counts {
  const c: Counts = { first: 0, top10: 0, ranked: 0, absent: 0, waiting: 0, mine: 0, shown: rows.length, last: undefined };
  for (const row of rows) {
    const n = rankOf(row.rank);
    if (n !== undefined && n !== null) {
      if (n === 1) c.first++;
      if (n <= 10) c.top10++;
      c.ranked++;
    } else if (row.rank.state === 'not_in_results') c.absent++;
    else c.waiting++;
    if (brandOf(row) === 'mine') c.mine++;
    if (row.checkedAt && (c.last === undefined || row.checkedAt > c.last)) c.last = row.checkedAt;
  }
  return c;
}

const n = formats.n;

// The toolbar's counts, one piece per count, so that no number runs into the words before it.
export function countsLine(c: Counts): string[] {
  const parts = [
    `${n(c.first)} at number 1`,
    `${n(c.top10)} in the top 10`,
    `${n(c.ranked)} ranked`,
    `${n(c.absent)} not in results`,
  ];
  if (c.waiting > 0) parts.push(`${n(c.waiting)} waiting`);
  if (c.mine > 0) parts.push(`${n(c.mine)} with your name`, `${n(c.shown - c.mine)} without it`);
  return parts;
}

export const searchCount = (count: number) => plural(count, 'search', 'searches');

export function appName(v: unknown): string | undefined {
  const name = (v as { name?: unknown } | null | undefined)?.name;
  return typeof v === 'object' && typeof name === 'string' ? name : undefined;
}

// The product's tag named like the text, whatever the case.
export function tagNamed(tags: readonly Tag[], text: string): Tag | undefined {
  const wanted = text.trim().toLowerCase();
  return tags.find((t) => t.name.toLowerCase() === wanted);
}
