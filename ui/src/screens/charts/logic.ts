// The charts screen's rules: titles, category names and search, and the texts of the moves.
import { formats } from '../../format/formats';
import { appCategories, gameCategories } from '../common/appCharts';

export type ListKind = 'free' | 'grossing' | 'paid';
export const listKinds: ListKind[] = ['free', 'grossing', 'paid'];
export const chartTitles: Record<ListKind, string> = { free: 'Top free', grossing: 'Top grossing', paid: 'Top paid' };

export const gamesId = '6014';
export const isGame = (id: string) => gameCategories.some((c) => c.id === id);

export function categoryLabel(id: string): string {
  const game = gameCategories.find((c) => c.id === id);
  if (game) return `Games, ${game.name}`;
  return appCategories.find((c) => c.id === id)?.name ?? 'Category';
}

export function categoryMatches(search: string) {
  const q = search.trim().toLowerCase();
  return {
    apps: appCategories.filter((c) => c.name.toLowerCase().includes(q)),
    games: gameCategories.filter((c) => c.name.toLowerCase().includes(q)),
    // A typed search shows the games column at once.
    gamesShown: (open: boolean) => open || q !== '',
  };
}

const dayStart = (text: string) => {
  const [y, m, d] = text.slice(0, 10).split('-').map(Number);
  return y && m && d ? Date.UTC(y, m - 1, d) : NaN;
};

export function fullDate(day: string): string {
  const t = dayStart(day);
  return Number.isNaN(t) ? day : formats.date(new Date(t + 12 * 3_600_000));
}

// What a new entry of a list says about the app's release.
export function newAppText(released: string | null | undefined, to: string): string {
  const start = released ? dayStart(released) : NaN;
  const end = dayStart(to);
  if (Number.isNaN(start) || Number.isNaN(end)) return 'Not in the list before';
  const d = Math.floor((end - start) / 86_400_000);
  if (d <= 0) return 'New app, out this day';
  if (d <= 30) return `New app, out ${d} ${d === 1 ? 'day' : 'days'} ago`;
  return `Out since ${fullDate(released!)}`;
}

export interface Mover {
  app: { id: number; name?: string; icon?: string | null; developer?: string; store?: string };
  now: number | null;
  before: number | null;
  released: string | null;
}

export function moverText(group: 'up' | 'new' | 'down' | 'gone', m: Mover, to: string): string {
  const now = m.now ?? 0;
  const before = m.before ?? 0;
  switch (group) {
    case 'up':
      return `Up ${before - now}, from ${before}`;
    case 'down':
      return `Down ${now - before}, from ${before}`;
    case 'gone':
      return `Was ${before}`;
    default:
      return newAppText(m.released, to);
  }
}

export function readNote(daysRead: number): string | null {
  return daysRead < 7 ? `Read on ${daysRead} days of the last 7. Places in between are not known.` : null;
}

export function foundText(found: { name: string; rank: number }[], ownApps: number, firstName: string): string | null {
  if (found.length) return found.map((f) => `${f.name} is ${f.rank}`).join(', ');
  if (ownApps === 0) return null;
  return ownApps === 1 ? `${firstName} is not here` : 'None of your apps is here';
}

export const shownEntries = <T,>(list: readonly T[], all: boolean) => (all ? list : list.slice(0, 50));

// What one column draws from the "charts" answer: a list only when it holds apps, since
// Apple answers some categories with an empty list; the loader only while that list was never
// read, as an empty list read today stays empty however long the others take.
export function columnOf<L extends { apps: readonly unknown[] }>(
  answer: (Partial<Record<ListKind, L | null>> & { waiting: boolean }) | undefined,
  kind: ListKind,
): { list: L | null; waiting: boolean } {
  const read = answer?.[kind] ?? null;
  return { list: read && read.apps.length > 0 ? read : null, waiting: !answer || (answer.waiting && !read) };
}
