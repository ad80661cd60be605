// What the overview shows of the "overview" answer, apart from drawing it.
import type { StoreApp } from '../../engine';

export type Slot = number | null;

export interface Move {
  trackedId: number;
  productId: number;
  queryId: number;
  text: string;
  country: string;
  before: Slot;
  now: Slot;
  change: Slot;
  trend: Slot[];
}

export interface SpreadEntry {
  productId: number;
  keywords: number;
  countries: number;
  first: number;
  top: number;
  ranked: number;
  out: number;
  waiting: number;
}

export interface ChartSpot {
  productId: number;
  country: string;
  free: Slot;
  grossing: Slot;
  paid: Slot;
}

export interface RivalChange {
  productId: number;
  rivalId: number;
  app: StoreApp;
  text: string;
  what: string;
  day: string;
}

export interface OverviewAnswer {
  entered: Move[];
  up: Move[];
  down: Move[];
  leftTop: Move[];
  gone: Move[];
  spread: SpreadEntry[];
  charts: ChartSpot[];
  rivals: RivalChange[];
}

export const moveSections = [
  { key: 'entered', title: 'Entered the top 10', brand: true },
  { key: 'up', title: 'Moved up' },
  { key: 'down', title: 'Moved down' },
  { key: 'leftTop', title: 'Left the top 10' },
  { key: 'gone', title: 'Left the results' },
] as const;

export const shownMoves = 6;

// The rows a section shows and the text of its button (none when all fit).
export function visibleMoves<T>(rows: readonly T[], open: boolean): { rows: readonly T[]; more: string | null } {
  if (rows.length <= shownMoves) return { rows, more: null };
  return open
    ? { rows, more: 'Show fewer' }
    : { rows: rows.slice(0, shownMoves), more: `Show ${rows.length - shownMoves} more` };
}

// The four parts of a spread bar as shares of the whole, in the order first, top, ranked,
// out + waiting; a part of 0 is left out.
export function spreadShares(e: Pick<SpreadEntry, 'first' | 'top' | 'ranked' | 'out' | 'waiting'>) {
  const parts = [
    { id: 'first', value: e.first },
    { id: 'top', value: e.top },
    { id: 'ranked', value: e.ranked },
    { id: 'out', value: e.out + e.waiting },
  ];
  const whole = e.first + e.top + e.ranked + e.out + e.waiting || 1;
  return parts.filter((p) => p.value > 0).map((p) => ({ ...p, share: p.value / whole }));
}

export function spreadLabel(e: SpreadEntry): string {
  return `${e.first} at number 1, ${e.top} more in the top 10, ${e.ranked} more ranked, ${e.out} not in the results`;
}

export function hasMoves(a: OverviewAnswer): boolean {
  return moveSections.some((s) => a[s.key].length > 0);
}

// The empty state of an answer without moves: whether anything was checked yet.
export function emptyKind(a: OverviewAnswer): 'still' | 'first' {
  return a.spread.some((e) => e.first + e.top + e.ranked + e.out > 0) ? 'still' : 'first';
}

// The spots of the chosen product (all when none) that hold a place, at most 12.
export function chartSpots(spots: readonly ChartSpot[], product: number | null): ChartSpot[] {
  return spots
    .filter((s) => product === null || s.productId === product)
    .filter((s) => s.free !== null || s.grossing !== null || s.paid !== null)
    .slice(0, 12);
}

export function overviewArgs(app: string, period: string) {
  return { product: app === 'all' ? null : Number(app), days: Number(period) };
}
