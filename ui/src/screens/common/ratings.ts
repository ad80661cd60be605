// Small functions of the ratings tab.
import type { SideRow, Slot } from '../../engine/answers';

export type { RatingsCountry, RatingsView, SideRow, Slot } from '../../engine/answers';

export const two = (v: Slot | undefined) => (v === null || v === undefined ? '–' : v.toFixed(2));

export function averageGap(a: Slot | undefined, b: Slot | undefined): string {
  if (a === null || a === undefined || b === null || b === undefined) return '–';
  const gap = Math.abs(a - b);
  if (gap < 0.005) return 'The same';
  return `${gap.toFixed(2)}${b < a ? ' lower' : ' higher'}`;
}

export const holdsNumber = (values: readonly Slot[] | undefined) =>
  !!values?.some((v) => v !== null && v !== undefined);

// Each star line's filled share: count / the largest count (at least 1).
export function starShares(stars: readonly number[]): number[] {
  const top = Math.max(1, ...stars);
  return stars.map((s) => s / top);
}

export function totalLabel(store: 'ios' | 'play', countries: readonly string[], name: (c: string) => string) {
  if (store === 'play') return 'ratings in the whole world';
  return countries.length === 1 ? `ratings in ${name(countries[0])}` : `ratings in your ${countries.length} countries`;
}

// The rows that have a rating count in the store, largest first, with their bar shares.
export function againstRows(rows: readonly SideRow[], store: 'ios' | 'play') {
  const withCount = rows
    .map((r) => ({ row: r, info: (store === 'ios' ? r.page : r.play)?.info ?? null }))
    .filter((r) => typeof r.info?.ratings === 'number')
    .sort((a, b) => (b.info!.ratings ?? 0) - (a.info!.ratings ?? 0));
  const top = Math.max(1, withCount[0]?.info?.ratings ?? 0);
  return withCount.map((r) => ({ ...r, share: (r.info!.ratings ?? 0) / top }));
}
