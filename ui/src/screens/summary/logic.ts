// The summary tab's pure parts: release markers, keyword tiles and field lengths.
import type { Marker } from '../../charts/LineChart';

export const happeningIcons: Record<string, string> = {
  version: 'storefront',
  chart: 'list-numbers',
  rating: 'star',
  keyword: 'magnifying-glass',
  text: 'note-pencil',
  rival: 'storefront',
};
export const happeningIcon = (kind: string) => happeningIcons[kind] ?? 'storefront';

const dayNumber = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return Date.UTC(y, m - 1, d) / 86_400_000;
};

// One marker per version, at its newest change (the changes come newest first), on the days
// the chart covers.
export function releaseMarkers(
  changes: readonly { what: string; after?: string | null; day: string }[],
  from: string,
  days: number,
): Marker[] {
  const met = new Set<string>();
  const out: Marker[] = [];
  for (const c of changes) {
    if (c.what !== 'version' || !c.after || met.has(c.after)) continue;
    met.add(c.after);
    const index = Math.round(dayNumber(c.day) - dayNumber(from));
    if (index >= 0 && index < days) out.push({ index, label: c.after });
  }
  return out;
}

// How many keywords one tile stands for and the tiles of each group.
export function keywordTiles(counts: readonly number[]): { per: number; tiles: number[] } {
  const per = Math.max(1, Math.ceil(Math.max(0, ...counts) / 24));
  return { per, tiles: counts.map((c) => Math.ceil(c / per)) };
}

export { fieldLength, fieldLimits } from '../common/fieldLengths';
