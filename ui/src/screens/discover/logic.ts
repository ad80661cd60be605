// The discover tab's rules: reasons, the shown rows, and what the picked bar sends.
import { compareBy } from '../../state/common';
import { plural } from '../../format/formats';
import { onlyShownFor } from '../common/sharedKeywords';
import type { QueueItem } from '../common/researchQueue';
import type { Popularity } from '../../engine';

export type Reason = 'yours' | 'rivals' | 'text' | 'store';

export interface DiscoverRow {
  text: string;
  why: Reason[];
  popularity: Popularity;
  difficulty: number | null;
  places: (number | null)[];
}

export const reasonLabels: Record<Reason, string> = {
  yours: 'You rank, not tracked',
  rivals: 'Competitors rank, you don’t',
  text: 'In the store texts',
  store: 'App Store suggestion',
};
export const reasonTabs: Record<Reason, string> = { ...reasonLabels, text: 'In store texts', store: 'Store suggestions' };
export const reasonOrder: Reason[] = ['rivals', 'yours', 'text', 'store'];

export interface View {
  reason: 'all' | Reason;
  filter: string;
  sort: { id: string; dir: 'asc' | 'desc' } | null;
  chosen: readonly number[];
}

const sortKeys: Record<string, (r: DiscoverRow) => string | number | null | undefined> = {
  text: (r) => r.text,
  popularity: (r) => (r.popularity.state === 'known' ? r.popularity.value : undefined),
  difficulty: (r) => r.difficulty,
};

export function shownRows(rows: readonly DiscoverRow[], view: View): DiscoverRow[] {
  const q = view.filter.trim().toLowerCase();
  const kept = onlyShownFor(rows, view.chosen).filter(
    (r) => (view.reason === 'all' || r.why.includes(view.reason)) && r.text.includes(q),
  );
  return view.sort ? kept.sort(compareBy(sortKeys[view.sort.id], view.sort.dir)) : kept;
}

// Picked rows still to look up: not looked up, and neither being looked up nor waiting.
export function toLookUp(
  picked: readonly DiscoverRow[],
  item: (text: string) => QueueItem,
  status: (item: QueueItem) => 'now' | 'waiting' | undefined,
): QueueItem[] {
  return picked.filter((r) => r.difficulty === null || r.difficulty === undefined).map((r) => item(r.text)).filter((i) => !status(i));
}

export function addArgs(
  product: { id: number; countries: readonly string[] },
  texts: readonly string[],
  where: 'here' | 'all',
  country: string,
  platform: string,
) {
  return {
    product: product.id,
    text: texts.join(','),
    countries: where === 'all' ? [...product.countries] : [country],
    platform,
  };
}

export const keywordCount = (n: number) => plural(n, 'keyword');
