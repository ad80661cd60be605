// The numbers of the keyword lists that several screens show: a rank's share of the bar, an
// app's id in the library's records, and the first places over countries.
import type { CompareRow, TopAppInfo } from '../../engine/answers';
import { plural } from '../../format/formats';

export const keywordCount = (count: number) => plural(count, 'keyword');

// A rank's share of the bar: full for the first place, never under 4 %.
export function barFill(rank: number | null | undefined): number {
  if (!rank) return 0;
  return Math.max(0.04, 1 - Math.log(rank) / Math.log(200));
}

// The library gives the apps of a product and of its competitors as records with their ids.
export function appId(v: unknown): number | undefined {
  if (typeof v === 'number') return v;
  const id = (v as { id?: unknown } | null | undefined)?.id;
  return typeof id === 'number' ? id : undefined;
}

export interface AcrossApp {
  app: number;
  info?: TopAppInfo;
  points: number;
  ranks: Record<string, number>;
  best: number;
}

export function acrossPoints(rows: readonly CompareRow[]): { apps: AcrossApp[]; read: string[]; max: number } {
  const read = rows.filter((r) => r.detail?.checkedAt);
  const apps = new Map<number, AcrossApp>();
  for (const row of read) {
    for (const entry of row.detail?.top ?? []) {
      if (entry.rank > 30) continue;
      const id = typeof entry.app === 'number' ? entry.app : entry.app.id;
      const a = apps.get(id) ?? { app: id, points: 0, ranks: {}, best: Infinity };
      if (typeof entry.app !== 'number') a.info = entry.app;
      a.points += 31 - entry.rank;
      a.ranks[row.country] = entry.rank;
      a.best = Math.min(a.best, entry.rank);
      apps.set(id, a);
    }
  }
  const list = [...apps.values()].sort(
    (x, y) =>
      y.points - x.points || Object.keys(y.ranks).length - Object.keys(x.ranks).length || x.best - y.best,
  );
  return { apps: list, read: read.map((r) => r.country), max: 30 * read.length };
}

// The lines of the across list: the first five, and the product's own and its competitors'
// apps wherever they stand, each with its place in the whole order.
export function acrossLines(apps: readonly AcrossApp[], keep: ReadonlySet<number>): { place: number; app: AcrossApp }[] {
  return apps.flatMap((app, i) => (i < 5 || keep.has(app.app) ? [{ place: i + 1, app }] : []));
}

// The note over the across list; the unread part only while some countries are unread.
export function acrossNote(read: number, all: number, max: number): string {
  const note = `30 points for first place, 1 for 30th, added up over ${read} countries: ${max} at most.`;
  return read < all ? `${note} ${read} of ${all} read so far.` : note;
}
