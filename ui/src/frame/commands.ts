// The page's named commands as keys, menu ids and zoom steps, apart from running them.

export const placeRoutes = ['/overview', '/research', '/charts', '/ideas', '/alerts'];
export const zoomSteps = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];
export const zoomKey = 'quorvix-zoom';

export function storedZoom(text: string | null): number {
  const n = Number(text);
  return text !== null && Number.isFinite(n) && n > 0 ? n : 1;
}

// The factor after a zoom key; past either end the factor stays.
export function zoomAfter(key: string, factor: number): number {
  if (key === '0') return 1;
  if (key === '-') return [...zoomSteps].reverse().find((s) => s < factor) ?? factor;
  return zoomSteps.find((s) => s > factor) ?? factor;
}

export interface KeyLike {
  key: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

// The command of a key press with the command modifier, or none; "zoom" for the zoom keys.
export function keyCommand(e: KeyLike, mac: boolean, inField: boolean): string | undefined {
  const modifier = mac ? e.metaKey : e.ctrlKey;
  if (!modifier || e.altKey) return undefined;
  const key = e.key.toLowerCase();
  if (['+', '=', '-', '0'].includes(key)) return 'zoom';
  if (e.shiftKey) return key === 'n' ? 'add-app' : undefined;
  const table: Record<string, string> = {
    k: 'search',
    n: 'add-keywords',
    r: 'refresh',
    ',': 'settings',
    l: 'countries',
    e: 'export',
    ']': 'next',
    '[': 'previous',
  };
  if (key === 'z') return inField ? undefined : 'undo';
  if (/^[1-5]$/.test(key)) return placeRoutes[Number(key) - 1];
  return table[key];
}

// One key press reaches the page both as a key and as the shell's menu accelerator.
export function menuRuns(id: string, last: { name: string; at: number }, now: number): boolean {
  return !(id === last.name && now - last.at <= 600);
}

// The recent places are the research screens' own list, which the palette shows.
export { recentPlaces, rememberPlace, type Place } from '../screens/common/places';

// The app after or before this one in library order, wrapping around.
export function neighbour(ids: readonly number[], current: number, step: 1 | -1): number | undefined {
  if (ids.length === 0) return undefined;
  const at = ids.indexOf(current);
  return ids[(((at < 0 ? 0 : at + step) % ids.length) + ids.length) % ids.length];
}

export interface Hit {
  kind: string;
  id: string | number | null;
  productId: number;
  country?: string | null;
  title: string;
  detail: string;
  app?: { icon?: string | null; name?: string } | null;
  rank?: { state: string; rank?: number; last?: number } | null;
}

export function hitPath(hit: Hit, query: string): string {
  const q = encodeURIComponent(query);
  switch (hit.kind) {
    case 'keyword':
      return `/app/${hit.productId}/keyword/${hit.id}`;
    case 'rival':
      return `/app/${hit.productId}/rival/${hit.id}`;
    case 'idea':
      return `/ideas/${hit.productId}`;
    case 'note':
      return `/app/${hit.productId}/summary`;
    case 'review':
      return `/app/${hit.productId}/reviews?q=${q}`;
    default:
      return `/app/${hit.productId}/keywords`;
  }
}

export const hitGroups: [string, string[]][] = [
  ['Keywords', ['keyword']],
  ['Apps', ['app', 'rival', 'idea']],
  ['Reviews and notes', ['review', 'note']],
];
